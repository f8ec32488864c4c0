/*
 * Splits opcode names into a kind, their numbers and a pattern hash, and folds alternative
 * spellings into canonical ones. Folding depends on the header scope: names are lowercased in
 * every scope, control names have one further rule, and region names pass through foldTrailingCc
 * once and then applyRegionRule until no rule matches. The rules parse a name with NameCursor and
 * build a new string with concat. The Opcode constructor does not fold by itself;
 * withCanonicalName folds first and then constructs, so the derived fields describe the canonical
 * name.
 */
#include "tamsel/parser/Opcode.h"

#include "tamsel/parser/TextChars.h"

#include <initializer_list>
#include <optional>

namespace sfz
{
// Helpers live in a namespace of their own so that unity builds of the library never see two
// files' helpers of one name.
namespace opcode_impl
{
bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size test comes first, as the subtraction would wrap for a text shorter than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Only a name ending in digits can be a controller opcode: "cutoff_oncc74" has the stem
// "cutoff_oncc" and is OnCc, while "cutoff1" is Plain. The suffixes are lower case, so an
// upper-case name stays Plain until it has been canonicalised.
OpcodeKind kindOfName(std::string_view name)
{
    std::size_t end = name.size();
    while (end > 0 && text::isDigit(name[end - 1]))
        --end;
    if (end == name.size())
        return OpcodeKind::Plain;
    const std::string_view stem = name.substr(0, end);
    if (endsWith(stem, "_oncc") || endsWith(stem, "_cc"))
        return OpcodeKind::OnCc;
    if (endsWith(stem, "_curvecc"))
        return OpcodeKind::CurveCc;
    if (endsWith(stem, "_stepcc"))
        return OpcodeKind::StepCc;
    if (endsWith(stem, "_smoothcc"))
        return OpcodeKind::SmoothCc;
    return OpcodeKind::Plain;
}

/// Walks a name left to right for the whole-name patterns of the canonical rules. Every match
/// advances the cursor only on success.
class NameCursor
{
  public:
    explicit NameCursor(std::string_view name) : name_(name) {}

    bool literal(std::string_view text)
    {
        // The cursor never passes the end of the name, so substr cannot throw; it cuts a short
        // remainder, which then fails the comparison.
        if (name_.substr(pos_, text.size()) != text)
            return false;
        pos_ += text.size();
        return true;
    }

    /// The first alternative that follows (no alternative of one call is a prefix of another).
    std::optional<std::string_view> oneOf(std::initializer_list<std::string_view> alternatives)
    {
        for (std::string_view alternative : alternatives)
        {
            if (literal(alternative))
                return alternative;
        }
        return std::nullopt;
    }

    /// One or more digits, or nothing.
    std::optional<std::string_view> digits()
    {
        std::size_t end = pos_;
        while (end < name_.size() && text::isDigit(name_[end]))
            ++end;
        if (end == pos_)
            return std::nullopt;
        const std::string_view run = name_.substr(pos_, end - pos_);
        pos_ = end;
        return run;
    }

    /// Digits that run to the end of the name.
    std::optional<std::string_view> finalDigits()
    {
        const std::size_t start = pos_;
        auto run = digits();
        if (!run || !atEnd())
        {
            // digits() has already moved the cursor when text follows the number, as in "12_x", so
            // it is put back.
            pos_ = start;
            return std::nullopt;
        }
        return run;
    }

    bool atEnd() const { return pos_ == name_.size(); }
    std::string_view rest() const { return name_.substr(pos_); }
    std::string_view consumed() const { return name_.substr(0, pos_); }

  private:
    // A view, not a copy: the name must outlive the cursor and stay unchanged while it is in use.
    std::string_view name_;
    std::size_t pos_{0};
};

std::string concat(std::initializer_list<std::string_view> pieces)
{
    std::size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    std::string result;
    result.reserve(size);
    for (std::string_view piece : pieces)
        result.append(piece);
    return result;
}

/// `X_cc N` (to the end of the name) -> `X_oncc N`, the last `_cc` before the final digits.
std::optional<std::string> foldTrailingCc(std::string_view name)
{
    std::size_t end = name.size();
    while (end > 0 && text::isDigit(name[end - 1]))
        --end;
    // The underscore is part of the test, so "on_locc64" and "cutoff_curvecc1" are left alone.
    if (end == name.size() || !endsWith(name.substr(0, end), "_cc"))
        return std::nullopt;
    // For "cutoff_cc74", end is 9: the first 6 characters, "_oncc" and "74" make "cutoff_oncc74".
    return concat({name.substr(0, end - 3), "_oncc", name.substr(end)});
}

/// (amp|pitch|fil) <family> (alternatives) cc N -> the same with "_oncc" N.
std::optional<std::string> foldEnvelopeOrLfoCc(std::string_view name, std::string_view family,
                                               std::initializer_list<std::string_view> targets)
{
    NameCursor c{name};
    if (!c.oneOf({"amp", "pitch", "fil"}) || !c.literal(family) || !c.oneOf(targets))
        return std::nullopt;
    // Taken before "cc" is read, so "ampeg_attackcc20" keeps the head "ampeg_attack" and becomes
    // "ampeg_attack_oncc20". That result does not match again, since "_oncc" follows the target.
    const std::string_view head = c.consumed();
    if (!c.literal("cc"))
        return std::nullopt;
    const auto n = c.finalDigits();
    if (!n)
        return std::nullopt;
    return concat({head, "_oncc", *n});
}

/// One application of the first region rule that matches the whole name.
std::optional<std::string> applyRegionRule(std::string_view name)
{
    // The order of the rules matters where an exact name also fits a later prefix rule. Each block
    // starts a fresh cursor, so a rule that fails halfway leaves no trace for the next.
    if (auto folded = foldEnvelopeOrLfoCc(name, "lfo_", {"depth", "fade", "freq"}))
        return folded;
    if (auto folded = foldEnvelopeOrLfoCc(
            name, "eg_", {"attack", "decay", "delay", "hold", "release", "start", "sustain"}))
        return folded;
    {
        NameCursor c{name};
        if (c.oneOf({"amp", "pitch", "fil"}) && c.literal("eg_"))
        {
            const std::string_view head = c.consumed();
            // The rest is carried over unread: "ampeg_vel2attack" becomes "ampeg_veltoattack".
            if (c.literal("vel2"))
                return concat({head, "velto", c.rest()});
        }
    }
    {
        NameCursor c{name};
        if (c.literal("bend"))
        {
            if (auto which = c.oneOf({"up", "down", "step"}); which && c.atEnd())
                return concat({"bend_", *which});
        }
    }
    if (name == "cutoff")
        return std::string{"cutoff1"};
    // Must come before the "cutoff_" prefix rule, which would give "cutoff1_random".
    if (name == "cutoff_random")
        return std::string{"fil_random"};
    {
        NameCursor c{name};
        if (c.literal("cutoff"))
        {
            // "cutoff2_random" becomes "fil2_random"; the number is required here.
            if (auto n = c.digits(); n && c.literal("_random") && c.atEnd())
                return concat({"fil", *n, "_random"});
        }
    }
    {
        NameCursor c{name};
        if (c.literal("cutoff_"))
            return concat({"cutoff1_", c.rest()});
    }
    {
        NameCursor c{name};
        if (c.literal("eq"))
        {
            if (auto n = c.digits(); n && c.literal("_"))
            {
                // Remembered because the next test may move the cursor further; the velocity test
                // restarts from this point. "eq2_gaincc7" becomes "eq2_gain_oncc7", and
                // "eq1_vel2freq" becomes "eq1_veltofreq".
                const std::size_t afterUnderscore = c.consumed().size();
                if (auto what = c.oneOf({"bw", "freq", "gain"}); what && c.literal("cc"))
                {
                    if (auto m = c.finalDigits())
                        return concat({"eq", *n, "_", *what, "_oncc", *m});
                }
                NameCursor v{name.substr(afterUnderscore)};
                if (v.literal("vel2"))
                    return concat({"eq", *n, "_velto", v.rest()});
            }
        }
    }
    for (std::string_view family : {std::string_view{"eg"}, std::string_view{"lfo"}})
    {
        NameCursor c{name};
        if (!c.literal(family))
            continue;
        auto n = c.digits();
        if (!n || !c.literal("_"))
            continue;
        // A missing filter number becomes 1: "eg1_cutoff" gives "eg1_cutoff1" and
        // "lfo2_resonance_oncc5" gives "lfo2_resonance1_oncc5". In "eg1_cutoff2" a digit follows,
        // so the name stays as it is.
        if (auto what = c.oneOf({"cutoff", "resonance"}))
        {
            if (c.atEnd())
                return concat({family, *n, "_", *what, "1"});
            if (c.literal("_"))
                return concat({family, *n, "_", *what, "1_", c.rest()});
        }
        else if (family == "lfo")
        {
            // These get a 1 only as the whole ending: "lfo1_wave" becomes "lfo1_wave1", while
            // "lfo1_wave2" is kept.
            if (auto which = c.oneOf({"offset", "ratio", "scale", "wave"}); which && c.atEnd())
                return concat({name, "1"});
        }
    }
    {
        NameCursor c{name};
        if (c.literal("fil"))
        {
            if (auto n = c.digits(); n && c.literal("type") && c.atEnd())
                return concat({"fil", *n, "_type"});
        }
    }
    if (name == "filtype")
        return std::string{"fil1_type"};
    {
        NameCursor c{name};
        if (c.literal("fil_"))
            return concat({"fil1_", c.rest()});
    }
    if (name == "gain")
        return std::string{"volume"};
    // Has to precede the "gain_" prefix rule, which would turn it into "volume_random".
    if (name == "gain_random")
        return std::string{"amp_random"};
    {
        NameCursor c{name};
        if (c.literal("gain_"))
            return concat({"volume_", c.rest()});
    }
    {
        NameCursor c{name};
        if (auto side = c.oneOf({"hi", "lo"}); side && c.literal("realcc"))
        {
            // "hirealcc5" becomes "hihdcc5".
            if (auto n = c.finalDigits())
                return concat({*side, "hdcc", *n});
        }
    }
    {
        NameCursor c{name};
        if (c.literal("loop_length"))
        {
            // The "_cc" spelling needs no case of its own, as foldTrailingCc has already made it
            // "_oncc". A plain "loop_length" matches no rule and keeps its name.
            if (c.literal("cc") || c.literal("_oncc"))
            {
                if (auto n = c.finalDigits())
                    return concat({"loop_end_oncc", *n});
            }
        }
    }
    {
        NameCursor c{name};
        if (c.literal("loop_startcc"))
        {
            if (auto n = c.finalDigits())
                return concat({"loop_start_oncc", *n});
        }
    }
    {
        NameCursor c{name};
        if (c.literal("loop"))
        {
            // "loopstart" becomes "loop_start". The underscore keeps the result from matching
            // again.
            if (auto which = c.oneOf({"end", "mode", "start"}); which && c.atEnd())
                return concat({"loop_", *which});
        }
    }
    {
        NameCursor c{name};
        if (c.literal("off"))
        {
            if (auto which = c.oneOf({"by", "mode"}); which && c.atEnd())
                return concat({"off_", *which});
        }
    }
    {
        NameCursor c{name};
        if (c.literal("on_"))
        {
            if (auto side = c.oneOf({"hi", "lo"}))
            {
                if (auto cc = c.oneOf({"cc", "hdcc"}))
                {
                    // "on_locc64" becomes "start_locc64" and "on_hihdcc1" becomes "start_hihdcc1".
                    if (auto n = c.finalDigits())
                        return concat({"start_", *side, *cc, *n});
                }
            }
        }
    }
    if (name == "polyphony_group")
        return std::string{"group"};
    if (name == "resonance")
        return std::string{"resonance1"};
    {
        NameCursor c{name};
        if (c.literal("resonance_"))
            return concat({"resonance1_", c.rest()});
    }
    if (name == "tune")
        return std::string{"pitch"};
    {
        NameCursor c{name};
        // Keeps whatever follows, so "tune_oncc5" becomes "pitch_oncc5".
        if (c.literal("tune_"))
            return concat({"pitch_", c.rest()});
    }
    return std::nullopt;
}
} // namespace opcode_impl

// kind is computed from the trimmed member name, so name has to be declared before kind in the
// class.
Opcode::Opcode(std::string_view rawName, std::string_view rawValue)
    : name(text::trim(rawName)), value(text::trim(rawValue)), kind(opcode_impl::kindOfName(name))
{
    // Numbers enter the hash as a single '&' and go into parameters instead: "eq2_gain_oncc7"
    // hashes as "eq&_gain_oncc&" with parameters 2 and 7. Names that differ only in such numbers
    // therefore share a hash.
    std::uint64_t hash = fnvOffsetBasis;
    const std::string_view text{name};
    std::size_t i = 0;
    while (i < text.size())
    {
        if (text::isDigit(text[i]))
        {
            std::size_t end = i;
            while (end < text.size() && text::isDigit(text[end]))
                ++end;
            // A run whose value passes 32 bits is no number: it adds nothing to the hash.
            std::uint64_t number = 0;
            bool fits = true;
            for (std::size_t d = i; d < end && fits; ++d)
            {
                number = number * 10 + static_cast<std::uint64_t>(text[d] - '0');
                // The loop stops as soon as the value passes 32 bits, so the 64-bit sum cannot
                // overflow however long the run is.
                fits = number <= 0xffffffffu;
            }
            if (fits)
            {
                // Only the low 16 bits are kept: 65537 is stored as 1.
                parameters.push_back(static_cast<std::uint16_t>(number & 0xffffu));
                hash = hashByte(hash, '&');
            }
            i = end;
        }
        else
        {
            // A literal '&' is left out of the hash, or "cutoff&" would hash like "cutoff1".
            if (text[i] != '&')
                hash = hashByte(hash, static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    patternHash = hash;
}

Opcode Opcode::withCanonicalName(HeaderScope scope) const
{
    // Going through the constructor derives the numbers anew: "cutoff" has no parameters, but its
    // region form "cutoff1" has the parameter 1.
    return Opcode{canonicalOpcodeName(name, scope), value};
}

std::string canonicalOpcodeName(std::string_view rawName, HeaderScope scope)
{
    std::string name{rawName};
    for (char& c : name)
        c = text::toLowerAscii(c);

    if (scope == HeaderScope::Control)
    {
        opcode_impl::NameCursor c{name};
        // Replaces the 6 characters of "realcc" after "set_", so "set_realcc7" becomes
        // "set_hdcc7". The cursor views this string and must not be used after the change.
        if (c.literal("set_realcc") && c.finalDigits())
            name.replace(4, 6, "hdcc");
        return name;
    }
    if (scope != HeaderScope::Region)
        return name;

    // Runs before the rules, some of which expect "_oncc". "GAIN_CC7" goes through "gain_cc7" and
    // "gain_oncc7" to "volume_oncc7".
    if (auto folded = opcode_impl::foldTrailingCc(name))
        name = std::move(*folded);
    // Every rule's result is matched by at most one further rule (cutoff_random -> fil_random ->
    // fil1_random); the bound only guards against a rule table that would cycle.
    for (int pass = 0; pass < 8; ++pass)
    {
        auto next = opcode_impl::applyRegionRule(name);
        if (!next)
            break;
        name = std::move(*next);
    }
    return name;
}

std::string namePattern(std::string_view name)
{
    std::string pattern;
    pattern.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size())
    {
        if (text::isDigit(name[i]))
        {
            pattern.push_back('&');
            // The whole run gives one '&', whatever its length or value: "eq12_gain" becomes
            // "eq&_gain".
            while (i < name.size() && text::isDigit(name[i]))
                ++i;
        }
        else
        {
            pattern.push_back(name[i++]);
        }
    }
    return pattern;
}
} // namespace sfz

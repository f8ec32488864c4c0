/*
 * Parses SCL scales and KBM keyboard mappings, and combines one of each into tables that give
 * every key index a log2 frequency ratio, a plain ratio and a scale degree. Both readers are state
 * machines fed by readLine; they keep the text they read and throw TuningError on malformed or
 * incomplete input. The Tuning constructor works on copies of the scale and mapping, anchors the
 * reference key at the reference pitch and places the other keys relative to it. Numbers are read
 * and written in the classic locale, so the user's locale cannot change the decimal point.
 */
#include "tuning/Tunings.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace Tunings
{
namespace
{
constexpr double ln2{0.6931471805599453};

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// The leading decimal integer of `text`: leading white space skipped, an optional sign, then the
/// digits up to the first other character; 0 when there are none. None when the value does not
/// fit in [lo, hi].
std::optional<std::int64_t> leadingInteger(std::string_view text, std::int64_t lo, std::int64_t hi)
{
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a negative number, whose range holds the most negative value too.
    std::int64_t value = 0;
    // For positive text the bound is -hi, which always fits; negating lo instead would overflow
    // for the most negative 64-bit value.
    const std::int64_t limit = negative ? lo : -hi;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const int digit = text[i] - '0';
        // Tests whether value * 10 - digit would pass the limit before computing it, so the
        // multiplication cannot overflow. With limit -2147483648 and value -214748364, digit 8
        // compares against -214748364 and is accepted, while digit 9 compares against -214748363
        // and is refused.
        if (value < (limit + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
        if (value < limit)
            return std::nullopt;
    }
    return negative ? value : -value;
}

/// A 32-bit leading integer that saturates: KBM values far out of range still fail where they
/// are used (a map size no text can fill, a key entry beyond the scale bound).
std::int32_t saturatedInt32(std::string_view text)
{
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    if (const auto v = leadingInteger(text, lo, hi))
        return static_cast<std::int32_t>(*v);
    // The failed parse does not say which bound was passed, so the sign is looked up again:
    // "99999999999" gives 2147483647, and with a leading minus it gives -2147483648.
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    return i < text.size() && text[i] == '-' ? lo : hi;
}

// Division rounding down, where C++ rounds toward zero. Keys below the root need this: -1 / 12 is
// 0 in C++ but -1 here, which makes floorMod(-1, 12) equal 11. The divisor must not be zero; the
// callers pass a scale or map size that is at least 1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::int64_t floorMod(std::int64_t a, std::int64_t b)
{
    return a - floorDiv(a, b) * b;
}

std::string trimSpacesAndTabs(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

std::string toneError(std::int32_t lineNumber, std::string_view working)
{
    std::string m = "Invalid tone in SCL file.";
    // A negative line number means the tone did not come from a numbered line, so the message
    // leaves it out.
    if (lineNumber >= 0)
        m += "Line " + std::to_string(lineNumber) + ".";
    m += " Line is '";
    m += working;
    m += "'.";
    return m;
}

std::string classicNumberText(double value)
{
    // The stream's default precision applies, so the text holds at most six significant digits.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

const char* kbmStateText(int state)
{
    // The numbers follow the State enum in readKeyboardMapping and must change together with it;
    // only the states before the key list are reported.
    switch (state)
    {
    case 0:
        return "map size.";
    case 1:
        return "first midi note.";
    case 2:
        return "last midi note.";
    case 3:
        return "scale zero note.";
    case 4:
        return "scale reference note.";
    case 5:
        return "scale reference frequency.";
    case 6:
        return "scale degree.";
    default:
        return "unknown state";
    }
}

bool isKbmCharacter(char c)
{
    // There is no minus sign, tab or '!' here, so a data line can neither hold a negative number
    // nor end in a comment. An unmapped key is written as "x", which the reader handles before
    // this test.
    return c == ' ' || (c >= '0' && c <= '9') || c == '.' || c == '\n' || c == '\r';
}
} // namespace

// ---- Reading ----------------------------------------------------------------------------------

std::istream& readLine(std::istream& in, std::string& line)
{
    line.clear();
    auto* buffer = in.rdbuf();
    // A stream that merely reached its end goes on to the read below, which then marks it failed.
    // One that failed for another reason is returned as it is, with an empty line.
    if (!in.good() && !in.eof())
        return in;
    if (buffer == nullptr)
    {
        in.setstate(std::ios::failbit);
        return in;
    }
    using Traits = std::istream::traits_type;
    for (;;)
    {
        const auto c = buffer->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof()))
        {
            // A last line without a line break sets only eofbit, so the stream still tests true
            // and the caller handles that line. For "a\nb" the second call returns "b" with
            // eofbit, and the third finds nothing and sets failbit, which ends the loop.
            in.setstate(line.empty() ? (std::ios::eofbit | std::ios::failbit) : std::ios::eofbit);
            return in;
        }
        const char ch = Traits::to_char_type(c);
        if (ch == '\n')
            return in;
        // LF, CR and CR LF each end one line. The LF after a CR is swallowed here, as it would
        // otherwise appear as an extra empty line and shift the line count.
        if (ch == '\r')
        {
            if (Traits::eq_int_type(buffer->sgetc(), Traits::to_int_type('\n')))
                buffer->sbumpc();
            return in;
        }
        line.push_back(ch);
    }
}

double textToDouble(std::string_view text)
{
    // Reads the leading number and ignores what follows it. Text without a number, or with one too
    // large for a double, gives 0 rather than an error.
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    if (in.fail())
        return 0.0;
    return value;
}

Tone parseTone(const std::string& line, std::int32_t lineNumber)
{
    Tone t;
    t.text = line;
    t.lineNumber = lineNumber;
    // Anything from '!' on is a remark. A dot in the rest, and nothing else, decides between cents
    // and ratio: "702." is cents, while "702" is the ratio 702/1.
    const std::string working = line.substr(0, line.find('!'));
    if (working.find('.') != std::string::npos)
    {
        t.kind = Tone::CENTS;
        t.cents = textToDouble(working);
    }
    else
    {
        t.kind = Tone::RATIO;
        constexpr auto lo = std::numeric_limits<std::int64_t>::min();
        constexpr auto hi = std::numeric_limits<std::int64_t>::max();
        std::optional<std::int64_t> numerator, denominator;
        const auto slash = working.find('/');
        if (slash != std::string::npos)
        {
            numerator = leadingInteger(std::string_view(working).substr(0, slash), lo, hi);
            denominator = leadingInteger(std::string_view(working).substr(slash + 1), lo, hi);
        }
        else
        {
            numerator = leadingInteger(working, lo, hi);
            denominator = 1;
        }
        // Text without digits parses as 0, so this test refuses it along with true zeros, which
        // would break the division or the logarithm. An empty result means the number did not fit
        // in 64 bits.
        if (!numerator || !denominator || *numerator == 0 || *denominator == 0)
            throw TuningError(toneError(lineNumber, working));
        t.numerator = *numerator;
        t.denominator = *denominator;
        const double q = static_cast<double>(t.numerator) / static_cast<double>(t.denominator);
        // Dividing by ln2 turns the natural logarithm into octaves: 3/2 gives 0.58496 octaves, or
        // about 701.955 cents.
        t.cents = 1200.0 * std::log(q) / ln2;
    }
    // Stored as octaves plus 1, so 700 cents is 1.58333. Code that needs the pitch itself has to
    // subtract 1.0, as the Tuning constructor does.
    t.octaveValue = t.cents / 1200.0 + 1.0;
    return t;
}

Scale readScale(std::istream& in)
{
    enum State
    {
        READ_HEADER = 0,
        READ_COUNT = 1,
        READ_NOTES = 2,
        COMPLETE = 3
    };
    Scale res;
    State state = READ_HEADER;
    std::int32_t lineCount = 0;
    bool nameTaken = false;
    std::string line;
    while (readLine(in, line))
    {
        // The text is collected before any line is interpreted, so it also holds comments and
        // trailing lines, with every line ending turned into '\n'.
        res.text += line;
        res.text += '\n';
        ++lineCount;
        const bool comment = !line.empty() && line[0] == '!';
        // The first comment line, wherever it stands, names the scale; it is also kept among the
        // comments.
        if (comment && !nameTaken)
        {
            res.name = trimSpacesAndTabs(std::string_view(line).substr(1));
            nameTaken = true;
            res.comments.push_back(line);
            continue;
        }
        // Empty lines are skipped only among the notes. Earlier ones count as data: an empty
        // description is valid, but an empty count line reads as 0 and is refused below.
        if ((state == READ_NOTES && line.empty()) || comment)
        {
            res.comments.push_back(line);
            continue;
        }
        switch (state)
        {
        case READ_HEADER:
            res.description = line;
            state = READ_COUNT;
            break;
        case READ_COUNT:
        {
            const auto count = leadingInteger(line, std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max());
            state = READ_NOTES;
            if (!count || *count < 1)
                throw TuningError("Invalid SCL note count.");
            res.count = static_cast<std::int32_t>(*count);
            break;
        }
        case READ_NOTES:
            res.tones.push_back(parseTone(line, lineCount));
            // Once the announced count is reached, further lines are kept in the text but no
            // longer parsed as tones.
            if (static_cast<std::int64_t>(res.tones.size()) == res.count)
                state = COMPLETE;
            break;
        case COMPLETE:
            break;
        }
    }
    // The input ended before a count was known. The next test covers a count that was read but not
    // followed by enough tones.
    if (state == READ_HEADER || state == READ_COUNT)
        throw TuningError("Incomplete SCL content. Only able to read " + std::to_string(lineCount) +
                          " lines of data. Found content up to " +
                          (state == READ_HEADER ? "reading header." : "reading scale count."));
    if (state == READ_NOTES)
        throw TuningError(
            "Read fewer notes than count in file. Count = " + std::to_string(res.count) +
            " notes. Array size = " + std::to_string(res.tones.size()));
    return res;
}

Scale readScaleFromText(const std::string& text)
{
    std::istringstream in(text);
    Scale s = readScale(in);
    // Replaces the name that readScale took from the first comment.
    s.name = "Scale from patch";
    return s;
}

KeyboardMapping::KeyboardMapping()
{
    // Writes the member defaults one per line in the order readKeyboardMapping expects them, so
    // the text describes the same mapping.
    text = "! Default KBM file\n";
    for (const auto v : {mapSize, firstMidiNote, lastMidiNote, middleNote, tuningConstantNote})
        text += std::to_string(v) + "\n";
    text += classicNumberText(referenceFrequency) + "\n";
    text += std::to_string(formalOctaveDegree) + "\n";
}

KeyboardMapping readKeyboardMapping(std::istream& in)
{
    enum State
    {
        MAP_SIZE = 0,
        FIRST_MIDI = 1,
        LAST_MIDI = 2,
        MIDDLE = 3,
        REFERENCE = 4,
        FREQUENCY = 5,
        DEGREE = 6,
        KEYS = 7,
        COMPLETE = 8
    };
    KeyboardMapping res;
    // The default constructor has already filled the text, so it is cleared before the lines read
    // here are appended.
    res.keys.clear();
    res.text.clear();
    int state = MAP_SIZE;
    std::int32_t lineCount = 0;
    std::string line;
    while (readLine(in, line))
    {
        res.text += line;
        res.text += '\n';
        ++lineCount;
        if (!line.empty() && line[0] == '!')
            continue;
        // An unmapped key becomes -1, which the Tuning constructor recognises by its sign. The
        // copy in res.text keeps the "x", since it was appended before this replacement.
        if (line == "x")
        {
            line = "-1";
        }
        else if (state != COMPLETE)
        {
            // Data lines are checked only until the mapping is complete; whatever follows is kept
            // in the text and not judged.
            bool valid = !line.empty();
            char bad = 0;
            for (const char c : line)
            {
                if (!isKbmCharacter(c))
                {
                    valid = false;
                    bad = c;
                    break;
                }
            }
            if (!valid)
            {
                // A missing character (an empty line) is reported by its code alone.
                std::string m = "Invalid line ";
                m.append(std::to_string(lineCount)).append(". line='").append(line);
                m.append("'. Bad character is '");
                if (bad != 0)
                    m.push_back(bad);
                m.append("/").append(std::to_string(static_cast<unsigned char>(bad))).append("'");
                throw TuningError(m);
            }
        }
        // Each line is parsed both as an integer and as a real number, and the state picks the one
        // it needs; only the frequency uses the real one.
        const std::int32_t i = saturatedInt32(line);
        const double v = textToDouble(line);
        switch (state)
        {
        case MAP_SIZE:
            res.mapSize = i;
            break;
        case FIRST_MIDI:
            res.firstMidiNote = i;
            break;
        case LAST_MIDI:
            res.lastMidiNote = i;
            break;
        case MIDDLE:
            res.middleNote = i;
            break;
        case REFERENCE:
            res.tuningConstantNote = i;
            break;
        case FREQUENCY:
            res.referenceFrequency = v;
            // The pitch is kept as a ratio to MIDI note 0, so its base-2 logarithm is directly in
            // octaves above that note.
            res.referencePitch = v / midi0Frequency;
            break;
        case DEGREE:
            res.formalOctaveDegree = i;
            break;
        case KEYS:
            res.keys.push_back(i);
            break;
        default:
            break;
        }
        // The header advances one state per data line. After the formal octave degree, a map size
        // of 0 means a linear mapping with no key list, so reading is complete at once; otherwise
        // keys are collected until there are mapSize of them.
        if (state >= MAP_SIZE && state <= FREQUENCY)
            ++state;
        else if (state == DEGREE)
            state = res.mapSize == 0 ? COMPLETE : KEYS;
        else if (state == KEYS && static_cast<std::int64_t>(res.keys.size()) == res.mapSize)
            state = COMPLETE;
    }
    if (state < KEYS)
        throw TuningError("Incomplete KBM stream. Only able to read " + std::to_string(lineCount) +
                          " lines. Read up to " + kbmStateText(state));
    // Catches a list that ends early, and also sizes that no list can match: a saturated
    // 2147483647, or the -1 that an "x" in the size line gives.
    if (static_cast<std::int64_t>(res.keys.size()) != res.mapSize)
        throw TuningError("Different number of keys than mapping file indicates. Count is " +
                          std::to_string(res.mapSize) + " and we parsed " +
                          std::to_string(res.keys.size()) + " keys.");
    return res;
}

KeyboardMapping readKeyboardMappingFromText(const std::string& text)
{
    std::istringstream in(text);
    KeyboardMapping m = readKeyboardMapping(in);
    // Overrides the name, as readScaleFromText does for scales.
    m.name = "Mapping from patch";
    return m;
}

// ---- Tables -----------------------------------------------------------------------------------

Tuning::Tuning(const Scale& s, const KeyboardMapping& k) : scale(s), keyboardMapping(k)
{
    // The count serves as a divisor and as an index bound below, so an empty scale, or one whose
    // count differs from its tones, has to stop here.
    if (s.count < 1)
        throw TuningError("Unable to tune to a scale with no notes. Your scale provided " +
                          std::to_string(s.count) + " notes.");
    if (static_cast<std::int64_t>(s.tones.size()) != s.count)
        throw TuningError("Scale count " + std::to_string(s.count) + " differs from its " +
                          std::to_string(s.tones.size()) + " tones.");

    // Stretching changes only these copies; the scale and keyboardMapping members keep what the
    // caller passed.
    Scale work = s;
    KeyboardMapping map = k;

    // Entries beyond the scale stretch it by whole repetitions of itself.
    std::int64_t repeats = 1;
    for (const auto key : map.keys)
    {
        // Entry 14 on a 12-note scale needs ceil(14 / 12) = 2 repetitions. Entry 12 needs just
        // one, because degree 12 is the scale's last tone. Negative entries, the unmapped keys,
        // never ask for more.
        const double needed = std::ceil(static_cast<double>(key) / static_cast<double>(s.count));
        if (needed > static_cast<double>(repeats))
        {
            // Compared as doubles before any conversion, so a huge key entry is refused before it
            // can overflow the count or reserve a huge list.
            if (needed * static_cast<double>(s.count) > static_cast<double>(maxExtendedScaleSize))
                throw TuningError("Mapping KBM note " + std::to_string(key) +
                                  " needs a scale longer than " +
                                  std::to_string(maxExtendedScaleSize) +
                                  " notes; scale count=" + std::to_string(s.count));
            repeats = static_cast<std::int64_t>(needed);
        }
    }
    if (repeats > 1)
    {
        const double periodCents = s.tones.back().cents;
        work.count = static_cast<std::int32_t>(s.count * repeats);
        work.tones.reserve(static_cast<std::size_t>(work.count));
        for (std::int64_t i = 1; i < repeats; ++i)
        {
            // Walks the original tones, not the growing copy. On a 12-note scale with a 1200-cent
            // period, the second round turns the 200-cent tone into 1400 cents, which becomes
            // degree 14.
            for (const auto& tone : s.tones)
            {
                Tone t = tone;
                // The shifted tone no longer matches its numerator and denominator, so it is
                // marked as cents.
                t.kind = Tone::CENTS;
                t.cents = tone.cents + static_cast<double>(i) * periodCents;
                t.octaveValue = t.cents / 1200.0 + 1.0;
                work.tones.push_back(std::move(t));
            }
        }
        // The formal octave degree is stretched by the same factor, and 0, meaning the scale size,
        // becomes the new size. The product is formed in 64 bits and clamped because it may exceed
        // 32.
        map.formalOctaveDegree =
            map.formalOctaveDegree == 0
                ? work.count
                : static_cast<std::int32_t>(std::clamp<std::int64_t>(
                      static_cast<std::int64_t>(map.formalOctaveDegree) * repeats,
                      std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max()));
    }

    const std::int64_t n = work.count;
    const std::int64_t formal = map.formalOctaveDegree;
    // Also keeps tones[formal - 1] within the list in the key loop below.
    if (formal > n)
        throw TuningError("Unable to apply mapping of size " + std::to_string(formal) +
                          " to smaller scale of size " + std::to_string(n));

    const auto& tones = work.tones;
    const double period = tones[static_cast<std::size_t>(n - 1)].octaveValue - 1.0;
    // Log-pitch in octaves of scale degree d above degree 0.
    auto logPitch = [&](std::int64_t d)
    {
        // Splits the degree into whole periods and a rest from 0 to n - 1. With twelve equal
        // tones, d = -1 gives q = -1 and r = 11, so -1 + 11/12 = -1/12 octave. A rest of 0 adds
        // nothing, since degree 0 has no tone of its own.
        const std::int64_t q = floorDiv(d, n);
        const std::int64_t r = d - q * n;
        double l = static_cast<double>(q) * period;
        if (r > 0)
            l += tones[static_cast<std::size_t>(r - 1)].octaveValue - 1.0;
        return l;
    };

    const std::int64_t mapSize = map.mapSize;
    // readKeyboardMapping already ensures this; the test protects the indexing below for mappings
    // filled in by other means.
    if (mapSize > 0 && static_cast<std::int64_t>(map.keys.size()) < mapSize)
        throw TuningError("Different number of keys than mapping file indicates. Count is " +
                          std::to_string(mapSize) + " and we parsed " +
                          std::to_string(map.keys.size()) + " keys.");
    const std::int64_t constantNote = map.tuningConstantNote;
    const std::int64_t middle = map.middleNote;
    // Moves the middle note by whole map lengths until it is at or less than one map below the
    // reference key. With middle 60 and 12 keys, reference 75 gives root 72 and reference 57 gives
    // root 48. The reference key therefore lies in repetition 0.
    const std::int64_t root =
        mapSize > 0 ? constantNote - floorMod(constantNote - middle, mapSize) : middle;
    std::int64_t referenceDegree = 0;
    if (mapSize > 0)
    {
        const std::int64_t position = floorMod(constantNote - root, mapSize);
        referenceDegree = map.keys[static_cast<std::size_t>(position)];
        // An unmapped reference key has no scale degree, so nothing could be anchored to the
        // reference frequency.
        if (referenceDegree < 0)
            throw TuningError(
                "Keyboard mapping is tuning an unmapped key. Your tuning mapping is mapping key " +
                std::to_string(map.tuningConstantNote) +
                " as the tuning constant note, but that is scale note " + std::to_string(position) +
                " given your scale root of " + std::to_string(map.middleNote) +
                " which your mapping does not assign. Please set your tuning constant note to a "
                "mapped key.");
    }
    else
    {
        referenceDegree = constantNote - middle;
    }
    // Subtracted from every mapped key's pitch, so that the scale is shifted as a whole until the
    // reference key lands on logReference.
    const double referenceOffset = logPitch(referenceDegree);
    const double logReference = std::log2(map.referencePitch);

    for (int index = 0; index < tableSize; ++index)
    {
        const std::int64_t key = index - tableSize / 2;
        double logRatio = 0.0;
        std::int64_t degree = 0;
        // The reference key takes its pitch directly, free of rounding from adding and subtracting
        // the offset.
        if (key == constantNote)
        {
            logRatio = logReference;
            degree = floorMod(referenceDegree, n);
        }
        else if (mapSize == 0)
        {
            // Without a key list, each key is one scale degree. With twelve equal tones, middle 60
            // and reference 69, key 60 comes out at logReference + 0 - 0.75.
            const std::int64_t d = key - root;
            logRatio = logReference + logPitch(d) - referenceOffset;
            degree = floorMod(d, n);
        }
        else
        {
            const std::int64_t d = key - root;
            const std::int64_t position = floorMod(d, mapSize);
            const std::int64_t repetition = floorDiv(d, mapSize);
            const std::int64_t v = map.keys[static_cast<std::size_t>(position)];
            if (v < 0)
            {
                // Degree -1 marks the key for withUnmappedKeysInterpolated. The ratio, one octave
                // below the reference, is a finite placeholder.
                degree = -1;
                logRatio = logReference - 1.0;
            }
            else if (v > n)
            {
                throw TuningError("Mapping KBM note longer than scale; key=" + std::to_string(v) +
                                  " scale count=" + std::to_string(n));
            }
            else if (formal <= 0 || formal == mapSize)
            {
                // Each repetition of the map moves up by mapSize scale degrees: with 12 keys,
                // entry 4 in repetition 1 is degree 16, which on a 12-note scale is one period
                // plus tone 4.
                const std::int64_t degreeAbove = repetition * mapSize + v;
                logRatio = logReference + logPitch(degreeAbove) - referenceOffset;
                degree = floorMod(degreeAbove, n);
            }
            else if (v == 0)
            {
                // The map repeats at its own formal octave: position 0 plays that degree of the
                // repetition below.
                logRatio = logReference + static_cast<double>(repetition - 1) * period +
                           (tones[static_cast<std::size_t>(formal - 1)].octaveValue - 1.0) -
                           referenceOffset;
                degree = floorMod(formal, n);
            }
            else
            {
                // The entry lies between 1 and n here, and tone v sits at index v - 1 because
                // degree 0 is not stored.
                logRatio = logReference + static_cast<double>(repetition) * period +
                           (tones[static_cast<std::size_t>(v - 1)].octaveValue - 1.0) -
                           referenceOffset;
                degree = floorMod(v, n);
            }
        }
        const auto i = static_cast<std::size_t>(index);
        // The three tables share one index, key + tableSize / 2, and are written together so that
        // they describe the same key.
        logFrequencyRatios[i] = logRatio;
        frequencyRatios[i] = std::pow(2.0, logRatio);
        scaleDegrees[i] = static_cast<std::int32_t>(degree);
    }
}

Tuning Tuning::withUnmappedKeysInterpolated() const
{
    // Neighbours are looked up in this object and results go to the copy, so an interpolated key
    // never serves as a neighbour for another. The copy's scaleDegrees keep -1 for such keys.
    Tuning res = *this;
    // The first and last entries are left out, as neither can have a neighbour on both sides.
    for (int i = 1; i < tableSize - 1; ++i)
    {
        if (scaleDegrees[static_cast<std::size_t>(i)] != -1)
            continue;
        int lo = i - 1;
        while (lo >= 0 && scaleDegrees[static_cast<std::size_t>(lo)] < 0)
            --lo;
        int hi = i + 1;
        while (hi < tableSize && scaleDegrees[static_cast<std::size_t>(hi)] < 0)
            ++hi;
        if (lo < 0 || hi >= tableSize)
            continue; // no mapped neighbour on one side: the key keeps its value
        const float f = static_cast<float>(i - lo) / static_cast<float>(hi - lo);
        // Interpolating the logarithms spaces the gap evenly in pitch, not in frequency. Between
        // mapped entries 316 at 5.0 and 319 at 5.25, entry 317 has f = 1/3 and gets about 5.0833.
        const double logRatio =
            (1.0 - static_cast<double>(f)) * logFrequencyRatios[static_cast<std::size_t>(lo)] +
            static_cast<double>(f) * logFrequencyRatios[static_cast<std::size_t>(hi)];
        res.logFrequencyRatios[static_cast<std::size_t>(i)] = logRatio;
        res.frequencyRatios[static_cast<std::size_t>(i)] = std::pow(2.0, logRatio);
    }
    return res;
}
} // namespace Tunings

/*
 * Converts the modulation-source settings into button texts, pixel rectangles and engine messages,
 * and reads typed rates back. A phasor's rate exists here in three forms: the stored ratio, an
 * exponent of two, and text. ratioExponent and ratioForExponent link the first two and
 * quantizeRatio chains them, while rateExponentText and readTypedRate link the exponent with text.
 * No state is kept between calls. Sending a whole record goes through its JSON writer and then
 * sendRecord, which puts the zone flag in front.
 */
#include "sidebar-logic/MiscPanelLogic.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>

#include <tao/json/value.hpp>

#include "json_records/ModulatorStorageJson.h"

#include "editor-responses/EditorSends.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
using Division = PhasorStorage::Division;
using Style = klvn::modulation::modulators::RandomStorage::Style;
using Source = klvn::modulation::modulators::EnvFollowerStorage::Source;

// The leading decimal integer of a text: leading blanks and a sign accepted, 0 without digits,
// held within the long long range.
long long leadingInteger(std::string_view t)
{
    std::size_t i = 0;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i])))
        ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    long long n = 0;
    // While n is below this cap, n * 10 + 9 still fits a long long. Once n reaches it, further
    // digits are consumed but dropped, so a long run of digits can overflow neither the sum nor
    // the negation at the end.
    constexpr long long cap = std::numeric_limits<long long>::max() / 10 - 9;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
        if (n < cap)
            n = n * 10 + (t[i] - '0');
    return negative ? -n : n;
}

bool containsEither(std::string_view t, char a, char b)
{
    return t.find(a) != std::string_view::npos || t.find(b) != std::string_view::npos;
}

// The clamp comes before the cast, so a finite exponent of any size converts to an int without
// overflow.
int clampExponent(double e)
{
    return static_cast<int>(
        std::clamp(e, double{minimumRateExponent}, double{maximumRateExponent}));
}

RectI rect(int x, int y, int w, int h)
{
    // A panel narrower than the fixed columns makes some widths negative; they become empty
    // rectangles here, while x and y are passed on unchanged.
    return {x, y, std::max(w, 0), std::max(h, 0)};
}

void sendRecord(EditorSends& sends, ClientToEngineMessageId id, bool forZone,
                const tao::json::value& record)
{
    sends.send(id, tao::json::value::array({forZone, record}));
}
} // namespace

// The limits sit 0.001 above each quarter, so a stored 0.25 that is slightly off still reads as
// +90. The tests run upwards, which gives 0.1 the +90 text too. Between 0.751 and 0.999 no suffix
// is shown.
std::string phaseSuffix(float phase)
{
    const double p = phase;
    if (p < 0.001)
        return {};
    if (p < 0.251)
        return " +90\xC2\xB0";
    if (p < 0.501)
        return " +180\xC2\xB0";
    if (p < 0.751)
        return " +270\xC2\xB0";
    if (p > 0.999)
        return " RND";
    return {};
}

std::string phasorModeText(const PhasorStorage& p, bool forZone)
{
    const auto suffix = phaseSuffix(p.phase);
    switch (p.syncMode)
    {
    case PhasorStorage::SyncMode::sp:
        return "SONG" + suffix;
    case PhasorStorage::SyncMode::vp:
        return (forZone ? "VOICE" : "GROUP") + suffix;
    }
    return suffix;
}

std::optional<std::string> divisionText(Division d)
{
    switch (d)
    {
    case Division::n:
        return "NOTE";
    case Division::t:
        return "TRIP";
    case Division::d:
        return "DOT";
    case Division::op:
        return "x BPM";
    }
    return std::nullopt;
}

std::optional<std::string> randomStyleText(Style s)
{
    static constexpr std::array<const char*, 7> texts{
        "UNIFORM UNIPOLAR", "UNIFORM BIPOLAR", "NORMAL", "HALF NORMAL",
        "BOOLEAN+",         "BOOLEAN-",        "TERNARY"};
    const auto i = static_cast<std::int32_t>(s);
    // The style is checked before it is used as an index, because a record may hold a number
    // outside the list. The texts must stay in the order of the enumerators.
    if (i < 0 || i >= static_cast<std::int32_t>(texts.size()))
        return std::nullopt;
    return texts[static_cast<std::size_t>(i)];
}

int ratioExponent(std::int32_t numerator, std::int32_t denominator)
{
    // For 3 / 8 the logarithm is about -1.415, which rounds to -1, or 1 / 2. A zero member gives
    // an infinity or a NaN, caught below before the cast to int.
    const float l = std::log2(static_cast<float>(numerator) / static_cast<float>(denominator));
    if (!std::isfinite(l))
        return fallbackRateExponent;
    return static_cast<int>(std::clamp(std::round(l), -1.0e6f, 1.0e6f));
}

std::pair<std::int32_t, std::int32_t> ratioForExponent(int exponent)
{
    // Exponents beyond the rate range would overflow the members.
    const int e = std::clamp(exponent, -30, 30);
    if (e >= 0)
        return {std::int32_t{1} << e, 1};
    return {1, std::int32_t{1} << -e};
}

void quantizeRatio(PhasorStorage& p)
{
    // Division values up to 2 are the note, triplet and dotted ones. Leaving here keeps a free
    // ratio such as 3 / 8, which would otherwise become 1 / 2.
    if (static_cast<std::int32_t>(p.division) > 2)
        return;
    std::tie(p.numerator, p.denominator) =
        ratioForExponent(ratioExponent(p.numerator, p.denominator));
}

std::string rateExponentText(float exponent)
{
    // The limit of 30 keeps the shifts below within an int. An exponent of 2.4 rounds to 2 and
    // reads "4 Wh"; -3 reads "1 / 8".
    const int a = static_cast<int>(std::clamp(std::round(exponent), -30.f, 30.f));
    if (a >= 0)
        return std::to_string(1 << a) + " Wh";
    return "1 / " + std::to_string(1 << -a);
}

// The result starts at the fallback rate with no division, and each branch overwrites what it can
// read. "1/8d" gives exponent -3 and the dotted division. Empty text returns the start values.
TypedRate readTypedRate(const std::string& text)
{
    TypedRate r;
    if (text.empty())
        return r;
    const std::string_view t{text};
    if (const auto slash = t.find('/'); slash != std::string_view::npos)
    {
        const auto a = leadingInteger(t.substr(0, slash));
        const auto b = leadingInteger(t.substr(slash + 1));
        if (a != 1)
            return r; // no division letters are read
        // Truncation goes towards zero, so "1/6" (-2.58) becomes -2, a quarter. "1/200" is held at
        // -6, and "1/0" keeps the fallback but still has its letters read.
        if (b > 0)
            r.exponent = clampExponent(std::trunc(std::log2(1.0 / static_cast<double>(b))));
    }
    else if (const auto n = leadingInteger(t); n > 0)
    {
        const double e = std::trunc(std::log2(static_cast<double>(n)));
        // A whole number above the range falls back instead of being clamped: "16" gives 4, but
        // "32" gives -2. "3" truncates to 1, or two whole notes.
        r.exponent = e > maximumRateExponent ? fallbackRateExponent : clampExponent(e);
    }
    // The letters are looked for anywhere in the text, d before t before n, so "dot" is dotted
    // although it also holds a t.
    if (containsEither(t, 'd', 'D'))
        r.division = Division::d;
    else if (containsEither(t, 't', 'T'))
        r.division = Division::t;
    else if (containsEither(t, 'n', 'N'))
        r.division = Division::n;
    return r;
}

MiscPanelRects miscPanelRects(int W, int H)
{
    MiscPanelRects r;
    // Five rows and the four gaps of 5 between them fill the height: H = 120 gives rows of 20,
    // starting 25 apart.
    const int rowH = (H - 20) / 5;
    const int P = static_cast<int>(static_cast<float>(W) * 0.65f - 6.f - 3.f);
    const int R = static_cast<int>(static_cast<float>(W) * 0.35f - 6.f - 3.f);
    r.phasorWidth = P;
    r.randomWidth = R;
    r.rowHeight = rowH;
    r.phasorsLabel = rect(0, 0, P, rowH);
    r.divider = rect(P + 3, 0, 3, H);
    r.randomLabel = rect(P + 9, 0, R, 20);
    for (int i = 0; i < MiscSourceStorage::phasorCount; ++i)
    {
        // Row 0 is the label, so phasor i sits in row i + 1. The columns right of the mode button
        // are placed back from the right edge P, and the mode button takes the width that is left.
        const int y = (i + 1) * (rowH + 5);
        auto& row = r.phasors[static_cast<std::size_t>(i)];
        row.letter = rect(0, y, 20, rowH);
        row.mode = rect(23, y, P - 155, rowH);
        row.numerator = rect(P - 124, y, 20, rowH);
        row.slash = rect(P - 101, y, 15, rowH);
        row.denominator = rect(P - 83, y, 20, rowH);
        // Covers the numerator, slash and denominator together (20 + 3 + 15 + 3 + 20 = 61), so it
        // takes their place when the rate is shown as one value. A change to any of the three must
        // be made here too.
        row.quantised = rect(P - 124, y, 61, rowH);
        row.division = rect(P - 60, y, 60, rowH);
    }
    for (int i = 0; i < MiscSourceStorage::randomCount; ++i)
    {
        // The label here is a fixed 20 high, so the rows start at 25 whatever the row height, and
        // line up with the phasor rows when that height is 20.
        const int y = 25 + i * (rowH + 5);
        auto& row = r.randoms[static_cast<std::size_t>(i)];
        row.letter = rect(P + 9, y, 20, rowH);
        row.mode = rect(P + 32, y, R - 23, rowH);
    }
    return r;
}

void sendMiscSources(EditorSends& sends, bool forZone, const MiscSourceStorage& s)
{
    tao::json::value record = tao::json::empty_object;
    json::miscSourceStorageToJson(record, s);
    sendRecord(sends, ClientToEngineMessageId::DoMiscmodUpdate, forZone, record);
}

void sendAudioSources(EditorSends& sends, bool forZone, const AudioSourceStorage& s)
{
    tao::json::value record = tao::json::empty_object;
    json::audioSourceStorageToJson(record, s);
    sendRecord(sends, ClientToEngineMessageId::DoAudioModUpdate, forZone, record);
}

void sendAudioSourceFloat(EditorSends& sends, bool forZone, std::int64_t position, float value)
{
    sends.send(ClientToEngineMessageId::UpdateAudiomodStorageElement,
               std::make_tuple(forZone, position, value));
}

void sendAudioSourceBeginEdit(EditorSends& sends, bool forZone)
{
    sends.send(ClientToEngineMessageId::BeginEdit,
               std::make_tuple(std::int32_t{7}, forZone, std::int32_t{-1}));
}

std::string followerSourceLabel(Source s)
{
    switch (s)
    {
    case Source::prep:
        return "Pre-Proc";
    case Source::pop:
        return "Post-Proc";
    }
    return "?";
}
} // namespace klvn::ui::app::edit_screen

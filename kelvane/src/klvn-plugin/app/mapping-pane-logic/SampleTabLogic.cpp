/*
 * Holds the logic behind a tab that shows and edits the sample variants of a zone, up to 16 of
 * them. A JSON record is parsed into VariantPoints, which the waveform view, the peak columns and
 * the handles turn into pixels; a marker drag turns pixels back into frames and writes the points.
 * A field edit changes the points first, then sendVariantFieldUpdate copies the member into the
 * kept record and sends that variant to the engine, so points and record have to stay in step.
 * Drags and edits of several fields are bracketed by beginVariantEdit and endVariantEdit. Loading,
 * copying, pasting and region actions send a message and leave the points alone.
 */
#include "mapping-pane-logic/SampleTabLogic.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <system_error>
#include <tuple>

#include <tao/json/value.hpp>

#include "browser/Browser.h"
#include "infrastructure/PathText.h"
#include "sample/SampleAnalysis.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
/// A double as an integer of the given range, saturating; NaN gives lo.
std::int64_t saturate(double v, std::int64_t lo, std::int64_t hi) noexcept
{
    // The range is tested before the cast because converting a NaN or an out-of-range double to an
    // integer is undefined behaviour. In range the fraction is cut off, so 12.9 gives 12.
    if (std::isnan(v) || v <= static_cast<double>(lo))
        return lo;
    if (v >= static_cast<double>(hi))
        return hi;
    return static_cast<std::int64_t>(v);
}

int toPixel(double v) noexcept
{
    // The cap of a million either way keeps extreme zooms from overflowing int when the view's
    // offset is added afterwards.
    return static_cast<int>(saturate(v, -1000000, 1000000));
}

bool isValidUtf8(std::string_view s) noexcept
{
    // Decodes one code point per round: the lead byte gives the number of continuation bytes and
    // the first payload bits, and each continuation byte adds six more. Empty text is valid.
    std::size_t i = 0;
    while (i < s.size())
    {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        // Lead bytes 0xc0 and 0xc1 could only start overlong two-byte forms, and those from 0xf5
        // up would pass U+10FFFF, so they fall through to the rejection.
        if (c < 0x80)
            cp = c;
        else if (c >= 0xc2 && c <= 0xdf)
            extra = 1, cp = c & 0x1fu;
        else if (c >= 0xe0 && c <= 0xef)
            extra = 2, cp = c & 0x0fu;
        else if (c >= 0xf0 && c <= 0xf4)
            extra = 3, cp = c & 0x07u;
        else
            return false;
        // Catches a sequence cut off by the end of the text: a three-byte lead at i = 0 in a text
        // of two bytes gives 0 + 2 >= 2 and is refused before s[i + k] would read past the end.
        if (i + extra >= s.size() && extra > 0)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

const tao::json::value* variantArray(const tao::json::value& record)
{
    // The result points into the record and is null for a record of any other shape, so callers
    // test it before reading.
    if (!record.is_object())
        return nullptr;
    const auto* a = record.find("variants");
    return a != nullptr && a->is_array() ? a : nullptr;
}

std::int64_t readInt64(const tao::json::value& v, const char* key, std::int64_t fallback)
{
    const auto* p = v.find(key);
    if (p == nullptr)
        return fallback;
    // An integer can sit in the value as signed or unsigned, so both are read; unsigned values
    // above the signed maximum are capped. A floating-point number gives the fallback.
    if (p->is_signed())
        return p->get_signed();
    if (p->is_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(
            p->get_unsigned(),
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    return fallback;
}

float readFloat(const tao::json::value& v, const char* key, float fallback)
{
    const auto* p = v.find(key);
    if (p == nullptr || !p->is_number())
        return fallback;
    // Integers convert too, so 1 and 1.0 read alike.
    const double d = p->as<double>();
    return std::isfinite(d) ? static_cast<float>(d) : fallback;
}

bool readBool(const tao::json::value& v, const char* key, bool fallback)
{
    const auto* p = v.find(key);
    return p != nullptr && p->is_boolean() ? p->get_boolean() : fallback;
}
} // namespace

// ---- Frames and zero crossings -------------------------------------------------------------

float SampleFrames::value(int c, std::int64_t i) const noexcept
{
    const auto k = static_cast<std::size_t>(i);
    // 16-bit data wins when a channel has both kinds. Dividing by 32767 maps 32767 to 1.0 and lets
    // -32768 fall just under -1. Nothing is range-checked here: the channel and the frame have to
    // exist.
    if (int16Data[c] != nullptr)
        return static_cast<float>(int16Data[c][k]) / 32767.f;
    return floatData[c] != nullptr ? floatData[c][k] : 0.f;
}

double SampleFrames::channelSum(std::int64_t i) const noexcept
{
    // 16-bit frames are added unscaled, unlike in value(), as the place of a zero crossing does
    // not depend on the scale. Left 300 and right -300 add up to 0, so a stereo sum can be zero
    // while neither channel is.
    double sum = 0.0;
    const auto k = static_cast<std::size_t>(i);
    for (int c = 0; c < std::min(channels, 2); ++c)
    {
        if (int16Data[c] != nullptr)
            sum += int16Data[c][k];
        else if (floatData[c] != nullptr)
            sum += floatData[c][k];
    }
    return sum;
}

std::int64_t SampleFrames::nearestZeroCrossing(std::int64_t p, std::int64_t lo,
                                               std::int64_t hi) const noexcept
{
    // A negative result means no crossing; callers then keep the position they had.
    if (!usable())
        return -1;
    return sample::analysis::findZeroCrossingIn([this](std::int64_t i) { return channelSum(i); },
                                                frameCount, p, lo, hi);
}

// ---- Variant points ------------------------------------------------------------------------

namespace
{
// The index of a name in these tables is the number kept in VariantPoints, and the caption
// functions use the same numbers. Reordering a table would silently change what a stored mode
// means. Entry 0 is also what unknown input becomes.
constexpr std::array<std::string_view, 2> playModeNames{"normal", "onrelease"};
constexpr std::array<std::string_view, 3> loopModeNames{"during_voice", "while_gated", "for_count"};
constexpr std::array<std::string_view, 2> loopDirectionNames{"forward", "alternate"};
constexpr std::array<std::string_view, 5> interpolationNames{"sinc", "lin", "zaa", "zoh", "cub"};
constexpr std::array<std::string_view, 5> variantPlaybackNames{"frr", "truerand", "truenorep",
                                                               "randcyc", "unison"};

// An enumerated member as the record stores it, {"e": name}, the name plain or qualified
// ("...::alternate"); an unknown name reads as 0.
template <std::size_t N>
std::int32_t readEnum(const tao::json::value& v, const char* key,
                      const std::array<std::string_view, N>& names)
{
    const auto* o = v.find(key);
    const auto* e = o != nullptr && o->is_object() ? o->find("e") : nullptr;
    if (e == nullptr || !e->is_string())
        return 0;
    std::string_view name = e->get_string();
    // Cuts off a qualifier: in "a::alternate" the last "::" is at 1, three characters go, and
    // "alternate" is found at index 1 of its table.
    if (const auto colon = name.rfind("::"); colon != std::string_view::npos)
        name.remove_prefix(colon + 2);
    for (std::size_t i = 0; i < N; ++i)
        if (name == names[i])
            return static_cast<std::int32_t>(i);
    return 0;
}

template <std::size_t N>
tao::json::value enumValue(std::int32_t i, const std::array<std::string_view, N>& names)
{
    // An index outside the table writes the first name, mirroring readEnum's 0 for unknown names,
    // so the record does not get a name the reader cannot find. The name is written without a
    // qualifier.
    const auto n =
        i >= 0 && static_cast<std::size_t>(i) < N ? names[static_cast<std::size_t>(i)] : names[0];
    return tao::json::value({{"e", std::string(n)}});
}
} // namespace

VariantPoints VariantPoints::fromJson(const tao::json::value& v)
{
    VariantPoints p;
    // Parsing does not fail: a value that is no object gives the defaults, and a missing or
    // mistyped number keeps its default.
    if (!v.is_object())
        return p;
    p.active = readBool(v, "active", false);
    p.startSample = readInt64(v, "startSample", p.startSample);
    p.endSample = readInt64(v, "endSample", p.endSample);
    p.startLoop = readInt64(v, "startLoop", p.startLoop);
    p.endLoop = readInt64(v, "endLoop", p.endLoop);
    p.loopFade = readInt64(v, "loopFade", p.loopFade);
    p.loopActive = readBool(v, "loopActive", false);
    p.playReverse = readBool(v, "playReverse", false);
    p.loopDirection = readEnum(v, "loopDirection", loopDirectionNames);
    // Derived from loopDirection; whoever changes one has to change the other, as setLoopMode and
    // copyMember do.
    p.loopForward = p.loopDirection == 0;
    p.loopCurve = readFloat(v, "loopCurve", p.loopCurve);
    p.normalizationAmplitude = readFloat(v, "normalizationAmplitude", p.normalizationAmplitude);
    p.interpolationType = readEnum(v, "interpolationType", interpolationNames);
    p.playMode = readEnum(v, "playMode", playModeNames);
    p.loopMode = readEnum(v, "loopMode", loopModeNames);
    // Clamped while still 64 bits wide, so 3000000000 becomes 2147483647 instead of wrapping to a
    // negative count.
    p.loopCountWhenCounted = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(readInt64(v, "loopCountWhenCounted", 0), 0, 2147483647));
    p.pitchOffset = readFloat(v, "pitchOffset", p.pitchOffset);
    p.amplitude = readFloat(v, "amplitude", p.amplitude);
    p.pan = readFloat(v, "pan", p.pan);
    return p;
}

std::int64_t VariantPoints::loopFadeMargin() const noexcept
{
    if (!loopActive)
        return 0;
    // The fade that really fits: it may be longer neither than the loop nor than the stretch
    // between start and loop. With fade 500, start 800 and loop 1000 to 1300 the candidates are
    // 500, 300 and 200, so the margin is 200. Points in the wrong order give a negative difference
    // and end as 0.
    const auto d = std::min(
        {std::max<std::int64_t>(loopFade, 0), endLoop - startLoop, startLoop - startSample});
    return std::max<std::int64_t>(d, 0);
}

std::int64_t& VariantPoints::point(SnapPoint p) noexcept
{
    switch (p)
    {
    case SnapPoint::start:
        return startSample;
    case SnapPoint::end:
        return endSample;
    case SnapPoint::loopStart:
        return startLoop;
    // The loop end leaves through the return below the switch, so a reference comes back on every
    // path.
    case SnapPoint::loopEnd:
        break;
    }
    return endLoop;
}

std::int64_t VariantPoints::point(SnapPoint p) const noexcept
{
    // The cast only reuses the switch; the other overload writes nothing, and the position is
    // returned by value.
    return const_cast<VariantPoints*>(this)->point(p);
}

std::int64_t constrainSamplePoint(SnapPoint which, std::int64_t value, const VariantPoints& v,
                                  std::int64_t frameCount)
{
    // The margin comes from the points as they were before this edit. With start 100, loop 1000 to
    // 2000 and fade 300 it is min(300, 1000, 900) = 300: the start may go up to 700, the loop
    // start from 400 to 1700, and the loop end down to 1300.
    const auto D = v.loopFadeMargin();
    std::int64_t r = value;
    switch (which)
    {
    case SnapPoint::start:
        r = std::min(value, v.endSample);
        if (D > 0)
            r = std::min(r, v.startLoop - D);
        break;
    case SnapPoint::end:
        // The end is held back by the start alone; the loop points do not limit it.
        r = std::max(value, v.startSample);
        break;
    case SnapPoint::loopStart:
        r = std::max(std::min(value, v.endLoop), v.startSample);
        // The lower bound is applied last and would win, but the two do not cross: the margin is
        // at most startLoop - startSample and at most endLoop - startLoop.
        if (D > 0)
            r = std::max(std::min(r, v.endLoop - D), v.startSample + D);
        break;
    case SnapPoint::loopEnd:
        r = std::max(value, v.startLoop);
        if (D > 0)
            r = std::max(r, v.startLoop + D);
        break;
    }
    // The frame count itself is allowed, one past the last frame. A negative count is treated as 0
    // because std::clamp needs ordered bounds.
    return std::clamp<std::int64_t>(r, 0, std::max<std::int64_t>(frameCount, 0));
}

std::int64_t samplePointFromDouble(double value, std::int64_t frameCount) noexcept
{
    return saturate(value, 0, std::max<std::int64_t>(frameCount, 0));
}

std::optional<std::int64_t> samplePointFromText(std::string_view text, std::int64_t frameCount)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // std::from_chars takes neither leading blanks nor a plus sign, so both are removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text has to be a number: "120x", a lone "+" and empty text give no value rather
    // than a partial one.
    if (text.empty() || end != text.data() + text.size() ||
        (ec != std::errc{} && ec != std::errc::result_out_of_range))
        return std::nullopt;
    // from_chars leaves v untouched when a number is out of range, so a value past the end is
    // supplied for the clamp: "1e999" becomes the frame count and "-1e999" becomes 0.
    if (ec == std::errc::result_out_of_range)
        v = (!text.empty() && text.front() == '-') ? -1.0 : 1.0e300;
    return samplePointFromDouble(v, frameCount);
}

// ---- Peak pyramid --------------------------------------------------------------------------

SamplePeakPyramid::SamplePeakPyramid(const SampleFrames& f) : frames(f)
{
    // With unusable frames there are no levels, and range() then answers with a flat line.
    const int channels = frames.usable() ? std::min(frames.channels, 2) : 0;
    levels.resize(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
    {
        auto& lv = levels[static_cast<std::size_t>(c)];
        std::vector<std::pair<float, float>> base;
        base.reserve(static_cast<std::size_t>(frames.frameCount / baseBucket + 1));
        // Only full buckets are stored. The frames after the last full one have no entry, so
        // range() reads them one by one.
        for (std::int64_t b = 0; b + baseBucket <= frames.frameCount; b += baseBucket)
        {
            float lo = frames.value(c, b), hi = lo;
            for (std::int64_t i = b + 1; i < b + baseBucket; ++i)
            {
                const float x = frames.value(c, i);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            base.emplace_back(lo, hi);
        }
        lv.push_back(std::move(base));
        // Each level joins fanOut entries of the one below, until a level is too short to join.
        // With a fan-out of 4, for example, 18 base entries would give 4 and then 1; the two left
        // over stay reachable in the base level.
        while (lv.back().size() >= static_cast<std::size_t>(fanOut))
        {
            // This reference goes into lv and may dangle once the new level is pushed, so its last
            // use has to come before that.
            const auto& below = lv.back();
            std::vector<std::pair<float, float>> up;
            up.reserve(below.size() / fanOut);
            for (std::size_t i = 0; i + fanOut <= below.size(); i += fanOut)
            {
                auto m = below[i];
                for (std::size_t k = 1; k < static_cast<std::size_t>(fanOut); ++k)
                {
                    m.first = std::min(m.first, below[i + k].first);
                    m.second = std::max(m.second, below[i + k].second);
                }
                up.push_back(m);
            }
            lv.push_back(std::move(up));
        }
    }
}

std::pair<float, float> SamplePeakPyramid::range(int c, std::int64_t from,
                                                 std::int64_t to) const noexcept
{
    // An unknown channel or an empty range gives 0, 0, which keeps the extreme start values of lo
    // and hi from being returned.
    if (c < 0 || static_cast<std::size_t>(c) >= levels.size())
        return {0.f, 0.f};
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, frames.frameCount);
    if (to <= from)
        return {0.f, 0.f};
    const auto& lv = levels[static_cast<std::size_t>(c)];
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();
    // Reads single frames up to a bucket border, then the widest buckets that fit, then single
    // frames again. If base buckets held 8 frames and the fan-out were 4, the range 5 to 70 would
    // be read as frames 5 to 7, buckets at 8, 16 and 24, one bucket of 32 frames at 32, and frames
    // 64 to 69.
    std::int64_t i = from;
    while (i < to)
    {
        if (i % baseBucket == 0 && i + baseBucket <= to)
        {
            // The widest bucket that starts here and ends inside the range.
            std::size_t level = 0;
            std::int64_t size = baseBucket;
            // A wider bucket needs three things: i on its border, its end within the range, and an
            // entry in the level above, which holds full groups only.
            while (level + 1 < lv.size() && i % (size * fanOut) == 0 && i + size * fanOut <= to &&
                   static_cast<std::size_t>(i / (size * fanOut)) < lv[level + 1].size())
            {
                size *= fanOut;
                ++level;
            }
            const auto idx = static_cast<std::size_t>(i / size);
            if (idx < lv[level].size())
            {
                lo = std::min(lo, lv[level][idx].first);
                hi = std::max(hi, lv[level][idx].second);
                i += size;
                continue;
            }
        }
        const float x = frames.value(c, i);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        ++i;
    }
    return {lo, hi};
}

const SamplePeakPyramid& SamplePeakCache::pyramidFor(const std::string& sampleKey,
                                                     const SampleFrames& frames)
{
    // A hit needs the same frames as well as the same key, so a sample replaced under its old key
    // gets a new pyramid. A hit does not move the entry, which makes the eviction below go by age
    // of building and not by last use.
    for (const auto& [key, pyramid] : entries)
        if (key == sampleKey && pyramid->builtFrom(frames))
            return *pyramid;
    // Dropping the outdated entry before the size test keeps a rebuild from pushing out another
    // sample.
    forget(sampleKey);
    // Bounded, oldest first out: stepping through a folder would otherwise keep a pyramid of
    // every file ever shown.
    if (entries.size() >= maxEntries)
        entries.erase(entries.begin());
    entries.emplace_back(sampleKey, std::make_shared<SamplePeakPyramid>(frames));
    // The reference lasts until the entry is forgotten or pushed out. Entries moving within the
    // container do not disturb it, as the pyramid itself is held by pointer.
    return *entries.back().second;
}

void SamplePeakCache::forget(const std::string& sampleKey)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const auto& e) { return e.first == sampleKey; }),
                  entries.end());
}

// ---- Waveform view -------------------------------------------------------------------------

int WaveformView::sampleToPixel(std::int64_t frame, bool clamp, const VariantPoints& v,
                                std::int64_t frameCount) const noexcept
{
    if (frameCount <= 0)
        return -1;
    double f = static_cast<double>(frame) / static_cast<double>(frameCount);
    // In reverse playback the waveform is mirrored, so frame 0 lies at the right end.
    if (v.playReverse)
        f = 1.0 - f;
    const int W = drawWidth();
    // With a draw width of 400, hStart 0.25 and hZoom 2, frame 500 of 1000 gives 400 * (0.5 -
    // 0.25) * 2 = 200.
    int p = toPixel(W * (f - hStart) * hZoom);
    if (clamp)
        p = std::clamp(p, 0, W);
    return x0 + p + 2;
}

std::int64_t WaveformView::pixelToSample(double x, const VariantPoints& v,
                                         std::int64_t frameCount) const noexcept
{
    if (frameCount <= 0)
        return -1;
    // Undoes sampleToPixel: with width 400, hZoom 2 and hStart 0.25, 200 pixels into the view give
    // 200 / 800 + 0.25 = 0.5, which is frame 500 of 1000. A pixel can cover several frames, so
    // going there and back need not return the same frame. The result is held between 0 and
    // frameCount.
    const double span = drawWidth() * hZoom;
    double f = span > 0 ? (x - (x0 + 2)) / span + hStart : hStart;
    if (v.playReverse)
        f = 1.0 - f;
    return saturate(f * static_cast<double>(frameCount), 0, frameCount);
}

std::vector<std::vector<PeakColumn>> buildPeakColumns(const WaveformView& view,
                                                      const VariantPoints& v,
                                                      const SamplePeakPyramid& peaks,
                                                      int channelsShown)
{
    std::vector<std::vector<PeakColumn>> out(static_cast<std::size_t>(std::max(channelsShown, 0)));
    const auto L = peaks.frameCount();
    const int W = view.drawWidth();
    // The zoom test is written as a negation so that a NaN is refused as well. The result still
    // has one empty list for each channel asked for.
    if (L <= 0 || W <= 0 || !(view.hZoom > 0))
        return out;
    double a = view.hStart, b = view.hStart + 1.0 / view.hZoom;
    // Mirroring swaps the ends of the visible stretch; min and max below put them back in order.
    if (v.playReverse)
    {
        a = 1.0 - a;
        b = 1.0 - b;
    }
    const double lo = std::min(a, b) * static_cast<double>(L);
    const double hi = std::max(a, b) * static_cast<double>(L);
    // Ten extra frames on either side let the drawn shape run past the edges of the view.
    // Saturating first keeps a view far off the sample from overflowing the integers.
    const std::int64_t first =
        std::clamp<std::int64_t>(saturate(std::floor(lo), -20, L) - 10, 0, L);
    const std::int64_t last =
        std::clamp<std::int64_t>(saturate(std::ceil(hi), -20, L + 20) + 10, 0, L);
    // Frames per column, not rounded to a whole number, and at least one: 1000 visible frames on
    // 400 pixels give 2.5.
    const double s = std::max(std::ceil(hi - lo) / W, 1.0);
    const double gain = std::isfinite(v.normalizationAmplitude) ? v.normalizationAmplitude : 1.0;
    for (int c = 0; c < channelsShown; ++c)
    {
        auto& cols = out[static_cast<std::size_t>(c)];
        cols.reserve(static_cast<std::size_t>((last - first) / s) + 2);
        // Maps 1 to the top, 0 to the middle and -1 to the bottom of the channel's lane. With two
        // channels each lane is half as high and the second starts at 0.5. Scroll and zoom are
        // applied last.
        const auto yOf = [&](float value)
        {
            double g = (1.0 - value * gain) * (channelsShown == 2 ? 0.25 : 0.5);
            if (channelsShown == 2)
                g += 0.5 * c;
            return static_cast<float>(toPixel(view.vZoom * (g - view.vStart) * view.height));
        };
        // The border advances by the fractional width, so rounding does not add up. From frame 0
        // with 2.5 frames a column, the borders 2.5, 5, 7.5 and 10 end the buckets at frames 2, 4,
        // 7 and 9: three and two frames by turns.
        double boundary = static_cast<double>(first) + s;
        std::int64_t current = first;
        while (current < last)
        {
            // Taking at least current gives every column one frame or more, so the loop moves on.
            const auto j = std::max(current, static_cast<std::int64_t>(std::ceil(boundary)) - 1);
            if (j >= last)
                break; // the last incomplete bucket is dropped
            const auto [mn, mx] = peaks.range(c, current, j + 1);
            // Not clamped, so columns outside the view keep their own place instead of piling up
            // at the edge. The maximum comes before the minimum because louder positive values lie
            // higher, at a smaller y.
            cols.push_back(
                {static_cast<float>(view.sampleToPixel(j, false, v, L)), yOf(mx), yOf(mn)});
            current = j + 1;
            boundary += s;
        }
    }
    return out;
}

WaveformHandles WaveformHandles::build(const WaveformView& view, const VariantPoints& v,
                                       std::int64_t L)
{
    WaveformHandles hs;
    if (L <= 0)
        return hs;
    const bool rev = v.playReverse;
    // P is held inside the view, so a handle whose point is scrolled out waits at the edge and can
    // still be grabbed. The fade handles use U and leave the view with their frames.
    const auto P = [&](std::int64_t f) { return view.sampleToPixel(f, true, v, L); };
    const auto U = [&](std::int64_t f) { return view.sampleToPixel(f, false, v, L); };
    const int Hp = view.height >= 5 ? view.height - 4 : 0;
    // The boxes of 10 by 10 pixels lie on the inner side of their marker: right of the start and
    // left of the end, and the other way round in reverse. Sample points sit at the bottom and
    // loop points at the top, so a start and a loop start on the same frame do not cover each
    // other unless the view is very low.
    hs.start = {P(v.startSample) - (rev ? 10 : 0), view.y0 + Hp - 8, 10, 10};
    hs.end = {P(v.endSample) - (rev ? 0 : 10), view.y0 + Hp - 8, 10, 10};
    hs.loopStart = {P(v.startLoop) - (rev ? 10 : 0), view.y0 + 2, 10, 10};
    hs.loopEnd = {P(v.endLoop) - (rev ? 0 : 10), view.y0 + 2, 10, 10};
    if (v.loopActive)
    {
        // Gives the same length as loopFadeMargin(). The test for a negative limit is needed
        // because std::clamp is undefined when its upper bound is below the lower one.
        const auto limit = std::min(v.endLoop - v.startLoop, v.startLoop - v.startSample);
        const auto D = limit < 0 ? 0 : std::clamp<std::int64_t>(v.loopFade, 0, limit);
        hs.loopStartFade = {U(v.startLoop - D) - 5, view.y0 + Hp / 2 - 3, 10, 10};
        hs.loopEndFade = {U(v.endLoop - D) - 5, view.y0 + Hp / 2 - 3, 10, 10};
    }
    return hs;
}

// ---- Marker drags --------------------------------------------------------------------------

namespace
{
const VariantMember& memberOfTarget(int target)
{
    using namespace variant_members;
    // Targets 1 to 4 are start, end, loop start and loop end; 5 and 6 are the fade handles before
    // the loop start and the loop end, which both edit the one loopFade member.
    switch (target)
    {
    case 1:
        return startSample;
    case 2:
        return endSample;
    case 3:
        return startLoop;
    case 4:
        return endLoop;
    default:
        return loopFade;
    }
}

std::int64_t crossfadeLimit(const VariantPoints& v) noexcept
{
    // Floored at 0 so that points in the wrong order still give mouseDrag a valid clamp range.
    return std::max<std::int64_t>(std::min(v.endLoop - v.startLoop, v.startLoop - v.startSample),
                                  0);
}
} // namespace

bool WaveformMarkerDrag::mouseDown(int x, int y, const PointerModifiers& mods,
                                   const WaveformHandles& handles, const WaveformView& view,
                                   VariantPoints& v, std::int64_t frameCount, VariantEditSink& sink)
{
    // Cleared first, so a press that hits nothing leaves no old drag behind.
    dragTarget = 0;
    grabOffset = 0.f;
    if (mods.middle || mods.right)
        return false;
    // The first hit wins where handles overlap, so the start comes before the end and the plain
    // markers before the fades. Alt on a loop marker grabs the crossfade on that side instead.
    if (handles.start.contains(x, y))
        dragTarget = 1;
    else if (handles.end.contains(x, y))
        dragTarget = 2;
    else if (handles.loopStart.contains(x, y))
        dragTarget = mods.alt ? 5 : 3;
    else if (handles.loopEnd.contains(x, y))
        dragTarget = mods.alt ? 6 : 4;
    else if (handles.loopEndFade.contains(x, y))
        dragTarget = 6;
    else if (handles.loopStartFade.contains(x, y))
        dragTarget = 5;
    if (dragTarget == 0)
        return false;
    const auto P = [&](std::int64_t f) { return view.sampleToPixel(f, true, v, frameCount); };
    // Targets 1 to 4 become a SnapPoint by subtracting one, so that enum has to keep the order
    // start, end, loop start, loop end. The offset stops the marker from jumping to the pointer:
    // pressed 3 pixels to the right of it, the pointer stays 3 pixels ahead.
    if (dragTarget <= 4)
        grabOffset = static_cast<float>(x - P(v.point(static_cast<SnapPoint>(dragTarget - 1))));
    else
    {
        const auto marker = dragTarget == 5 ? v.startLoop : v.endLoop;
        // For a fade the offset is measured from the frame where the fade begins, not from the
        // loop marker. The height and the curve at the press are kept because the drag can also
        // bend the curve.
        grabOffset = static_cast<float>(x - P(marker - v.loopFadeMargin()));
        pressY = static_cast<float>(y);
        pressCurve = v.loopCurve;
    }
    // Opened only once a handle is hit; mouseUp closes it.
    sink.beginVariantEdit();
    return true;
}

void WaveformMarkerDrag::mouseDrag(double px, double py, const PointerModifiers& mods,
                                   const WaveformView& view, VariantPoints& v,
                                   const SampleFrames* sample, VariantEditSink& sink)
{
    if (dragTarget == 0 || sample == nullptr || sample->frameCount <= 0)
        return;
    const auto L = sample->frameCount;
    const double x = px - grabOffset;
    std::int64_t s = view.pixelToSample(x, v, L);
    if (dragTarget >= 5)
    {
        const auto marker = dragTarget == 5 ? v.startLoop : v.endLoop;
        // The fade is the distance from the pointer back to the loop marker: marker 5000 and
        // pointer at frame 4800 give 200. With the pointer past the marker it is 0.
        v.loopFade = std::clamp<std::int64_t>(marker - s, 0, crossfadeLimit(v));
        sink.sendVariantFieldUpdate(variant_members::loopFade);
        if (v.loopForward)
        {
            // A very low view would divide by zero, hence the floor of 1. The curve is computed
            // from the press and not from the last move: with curve 0.5, a height of 104 and 20
            // pixels upwards it is 0.5 + 1.5 * 20 / 100 = 0.8.
            const double span = view.height - 4 >= 2 ? view.height - 4 : 1;
            const auto curve =
                static_cast<float>(std::clamp(pressCurve + 1.5 * (pressY - py) / span, 0.0, 1.5));
            // A purely sideways move leaves the curve as it is and sends nothing for it.
            if (curve != v.loopCurve)
            {
                v.loopCurve = curve;
                sink.sendVariantFieldUpdate(variant_members::loopCurve);
            }
        }
        return;
    }
    const auto which = static_cast<SnapPoint>(dragTarget - 1);
    if (mods.shift)
    {
        // Shift searches 12 pixels to either side, so zooming in narrows the search. In reverse
        // the left pixel has the higher frame, hence min and max below.
        const auto a = view.pixelToSample(x - 12, v, L);
        const auto b = view.pixelToSample(x + 12, v, L);
        if (s >= 0)
            if (const auto r = sample->nearestZeroCrossing(s, std::min(a, b), std::max(a, b));
                r >= 0)
                s = r;
    }
    else
    {
        // Without shift the marker catches on snap points within 4 pixels. The best distance is
        // cut to whole pixels, and a later point has to beat that: after one at 3.7, one at 3.2
        // loses and one at 2.9 wins.
        double best = 2.0 * view.width;
        for (const auto& [pixel, frame] : snapPoints)
        {
            const double d = std::abs(pixel - x);
            if (d <= 4 && d < best)
            {
                s = frame;
                best = std::trunc(d);
            }
        }
    }
    // Constrained after snapping, so neither a zero crossing nor a snap point can carry a marker
    // beyond its limits.
    v.point(which) = constrainSamplePoint(which, s, v, L);
    sink.sendVariantFieldUpdate(memberOfTarget(dragTarget));
}

void WaveformMarkerDrag::mouseUp(VariantEditSink& sink)
{
    // Without a running drag no edit was begun, so none is ended.
    if (dragTarget == 0)
        return;
    // The final values go out once more before the edit closes. The target is cleared last because
    // memberOfTarget and the fade test still need it.
    sink.sendVariantFieldUpdate(memberOfTarget(dragTarget));
    if (dragTarget >= 5)
        sink.sendVariantFieldUpdate(variant_members::loopCurve);
    sink.endVariantEdit();
    dragTarget = 0;
}

// ---- Variant edits -------------------------------------------------------------------------

void VariantEditModel::setVariants(const tao::json::value& record)
{
    // The whole record is kept, including members that VariantPoints does not hold, since an
    // update sends a variant's entry back complete.
    variantView = record;
    // Emptied first, so that slots beyond a shorter list fall back to defaults instead of showing
    // old variants.
    points = {};
    if (const auto* a = variantArray(variantView))
    {
        const auto& list = a->get_array();
        for (std::size_t i = 0; i < std::min<std::size_t>(list.size(), 16); ++i)
            points[i] = VariantPoints::fromJson(list[i]);
    }
}

void VariantEditModel::beginVariantEdit()
{
    // Each call has to be matched by endVariantEdit after the updates that belong together.
    sends.send(ClientToEngineMessageId::BeginEdit,
               std::make_tuple(std::int32_t{2}, true, std::int32_t{-1}));
}

void VariantEditModel::endVariantEdit()
{
    sends.send(ClientToEngineMessageId::EndEdit, true);
}

namespace
{
// The member's value in a variant, as the record stores it.
tao::json::value memberValue(const VariantPoints& p, const std::string& key)
{
    // A key listed here has to be listed in copyMember too, or an edit of all variants would
    // change the record and not the points. Floats are widened to double for the record.
    if (key == "startSample")
        return p.startSample;
    if (key == "endSample")
        return p.endSample;
    if (key == "startLoop")
        return p.startLoop;
    if (key == "endLoop")
        return p.endLoop;
    if (key == "loopFade")
        return p.loopFade;
    if (key == "loopCurve")
        return static_cast<double>(p.loopCurve);
    if (key == "loopActive")
        return p.loopActive;
    if (key == "playReverse")
        return p.playReverse;
    if (key == "loopCountWhenCounted")
        return static_cast<std::int64_t>(p.loopCountWhenCounted);
    if (key == "pitchOffset")
        return static_cast<double>(p.pitchOffset);
    if (key == "amplitude")
        return static_cast<double>(p.amplitude);
    if (key == "pan")
        return static_cast<double>(p.pan);
    if (key == "interpolationType")
        return enumValue(p.interpolationType, interpolationNames);
    if (key == "playMode")
        return enumValue(p.playMode, playModeNames);
    if (key == "loopMode")
        return enumValue(p.loopMode, loopModeNames);
    if (key == "loopDirection")
        return enumValue(p.loopDirection, loopDirectionNames);
    // An unknown key gives null, which callers take as a sign to leave the record alone.
    return tao::json::null;
}

// Copies one member from a variant to another (both the points and the record).
void copyMember(const VariantPoints& from, VariantPoints& to, const std::string& key)
{
    // Writes the points alone; callers set the record's entry themselves.
    if (key == "startSample")
        to.startSample = from.startSample;
    else if (key == "endSample")
        to.endSample = from.endSample;
    else if (key == "startLoop")
        to.startLoop = from.startLoop;
    else if (key == "endLoop")
        to.endLoop = from.endLoop;
    else if (key == "loopFade")
        to.loopFade = from.loopFade;
    else if (key == "loopCurve")
        to.loopCurve = from.loopCurve;
    else if (key == "loopActive")
        to.loopActive = from.loopActive;
    else if (key == "playReverse")
        to.playReverse = from.playReverse;
    else if (key == "loopCountWhenCounted")
        to.loopCountWhenCounted = from.loopCountWhenCounted;
    else if (key == "pitchOffset")
        to.pitchOffset = from.pitchOffset;
    else if (key == "amplitude")
        to.amplitude = from.amplitude;
    else if (key == "pan")
        to.pan = from.pan;
    else if (key == "interpolationType")
        to.interpolationType = from.interpolationType;
    else if (key == "playMode")
        to.playMode = from.playMode;
    else if (key == "loopMode")
        to.loopMode = from.loopMode;
    else if (key == "loopDirection")
    {
        // Both go together because loopForward is derived from the direction.
        to.loopDirection = from.loopDirection;
        to.loopForward = from.loopForward;
    }
}

bool isSamplePoint(const std::string& key)
{
    // A frame position has a meaning only within its own sample, so these keys are left out when
    // an edit is spread over all variants.
    return key == "startSample" || key == "endSample" || key == "startLoop" || key == "endLoop" ||
           key == "loopFade";
}
} // namespace

void VariantEditModel::sendVariantFieldUpdate(const VariantMember& member)
{
    // The caller has already put the new value into the points of the selected variant. The
    // remainder keeps the index inside the 16 slots.
    const auto i = selectedVariation % 16;
    auto* a = variantView.is_object() ? variantView.find("variants") : nullptr;
    if (a == nullptr || !a->is_array() || a->get_array().size() <= i ||
        !a->get_array()[i].is_object())
        return;
    auto& list = a->get_array();
    const std::string key = member.key;
    const auto value = memberValue(points[i], key);
    if (value.is_null())
        return;
    // The record is changed before the send because the message carries the variant's whole entry,
    // list[i].
    list[i][key] = value;
    // The other active variants are brought in step here, while the message holds the selected
    // one's entry and the editAll flag.
    if (editAll && !isSamplePoint(key))
        for (std::size_t j = 0; j < std::min<std::size_t>(list.size(), 16); ++j)
            if (j != i && points[j].active && list[j].is_object())
            {
                copyMember(points[i], points[j], key);
                list[j][key] = value;
            }
    sends.send(ClientToEngineMessageId::UpdateVariantField,
               tao::json::value::array(
                   {static_cast<std::uint64_t>(i), editAll, member.offset, member.size, list[i]}));
    if (onFieldUpdateSent)
        onFieldUpdateSent();
}

void VariantEditModel::setVariantsKeeping(const tao::json::value& record,
                                          const std::vector<std::string>& keys)
{
    // Copied before setVariants overwrites the points, as these are the values to keep.
    const auto before = points;
    setVariants(record);
    auto* a = variantView.is_object() ? variantView.find("variants") : nullptr;
    if (a == nullptr || !a->is_array())
        return;
    auto& list = a->get_array();
    const auto i = selectedVariation % 16;
    for (const auto& key : keys)
        for (std::size_t j = 0; j < std::min<std::size_t>(list.size(), 16); ++j)
        {
            // The same choice as in sendVariantFieldUpdate: the selected variant, and with editAll
            // the others that were active, except for sample points. If pan was set to 0.3 here
            // and the incoming record says 0, keeping "pan" leaves 0.3 and takes the other members
            // from the record.
            const bool written = j == i || (editAll && !isSamplePoint(key) && before[j].active);
            // A slot that the new record shows as inactive takes nothing over from before.
            if (!written || !points[j].active || !list[j].is_object())
                continue;
            copyMember(before[j], points[j], key);
            if (const auto value = memberValue(points[j], key); !value.is_null())
                list[j][key] = value;
        }
}

void VariantEditModel::shiftVariantMarker(std::int32_t point, std::int64_t amount)
{
    // The points stay as they are; the shift is left to the receiver of the message.
    sends.send(
        ClientToEngineMessageId::ShiftVariantMarker,
        std::make_tuple(point, amount, static_cast<std::uint64_t>(selectedVariation), editAll));
}

int VariantEditModel::leadingActiveCount() const noexcept
{
    // Stops at the first gap, unlike activeCount(): with slots 0, 1 and 3 active this gives 2 and
    // the other gives 3.
    int n = 0;
    while (n < 16 && points[static_cast<std::size_t>(n)].active)
        ++n;
    return n;
}

int VariantEditModel::activeCount() const noexcept
{
    return static_cast<int>(
        std::count_if(points.begin(), points.end(), [](const auto& p) { return p.active; }));
}

std::size_t VariantEditModel::selectVariation(std::size_t requested, bool allowEmpty)
{
    // The count is also the index of the first free slot. With three active variants a request for
    // 5 ends at 2, or at 3 if an empty slot is allowed; with none active it ends at 0. The 15
    // covers a full set, where no slot is free.
    int n = leadingActiveCount();
    if (!allowEmpty && points[0].active)
        --n;
    selectedVariation = std::min<std::size_t>({requested, static_cast<std::size_t>(n), 15});
    return selectedVariation;
}

std::vector<std::pair<std::string, std::size_t>> VariantEditModel::tabs() const
{
    std::vector<std::pair<std::string, std::size_t>> out;
    for (std::size_t i = 0; i < 16; ++i)
        if (points[i].active)
            out.emplace_back(std::to_string(i + 1), i);
    // The plus tab asks for slot 15, which selectVariation with allowEmpty lowers to the first
    // free slot. It is left out when all 16 are in use.
    if (out.size() < 16)
        out.emplace_back("+", 15);
    return out;
}

std::int32_t VariantEditModel::variantPlaybackMode() const
{
    return variantView.is_object()
               ? readEnum(variantView, "variantPlaybackMode", variantPlaybackNames)
               : 0;
}

bool VariantEditModel::anyNormalized() const noexcept
{
    // A factor of exactly 1 counts as not normalized, and inactive slots are not looked at.
    return std::any_of(points.begin(), points.end(),
                       [](const auto& p)
                       { return p.active && !(p.normalizationAmplitude == 1.f); });
}

bool VariantEditModel::copyVariant()
{
    // Refuses an empty slot, such as the one behind the plus tab: three active variants and
    // selection 3 give false.
    if (activeCount() <= static_cast<int>(selectedVariation))
        return false;
    sends.send(ClientToEngineMessageId::CopyVariant, static_cast<std::int32_t>(selectedVariation));
    return true;
}

bool VariantEditModel::cutVariant()
{
    // The copy is sent first, as a deleted variant could no longer be copied.
    if (!copyVariant())
        return false;
    sends.send(ClientToEngineMessageId::DeleteVariant,
               static_cast<std::int32_t>(selectedVariation));
    return true;
}

bool VariantEditModel::pasteVariant(bool clipboardHoldsVariant)
{
    if (!clipboardHoldsVariant)
        return false;
    // The message names the old selection, while the selection itself moves to the slot after it,
    // or to the first free one if it was beyond the variants. With three variants, 1 becomes 2 and
    // 3 stays 3. With all 16 in use it does not move.
    const auto old = selectedVariation;
    const auto n = static_cast<std::size_t>(activeCount());
    if (n <= 15)
        selectedVariation = old >= n ? n : old + 1;
    sends.send(ClientToEngineMessageId::PasteVariant, static_cast<std::int32_t>(old));
    return true;
}

void VariantEditModel::setPlayMode(std::int32_t mode)
{
    selected().playMode = mode;
    sendVariantFieldUpdate(variant_members::playMode);
}

void VariantEditModel::setLoopMode(std::int32_t mode, std::int32_t direction)
{
    // All three members are set before the first send, and the two updates share one edit so that
    // mode and direction change together.
    auto& v = selected();
    v.loopMode = mode;
    v.loopDirection = direction;
    v.loopForward = direction == 0;
    beginVariantEdit();
    sendVariantFieldUpdate(variant_members::loopMode);
    sendVariantFieldUpdate(variant_members::loopDirection);
    endVariantEdit();
}

void VariantEditModel::setInterpolation(std::int32_t type)
{
    selected().interpolationType = type;
    sendVariantFieldUpdate(variant_members::interpolationType);
}

void VariantEditModel::setVariantPlaybackMode(std::int32_t mode)
{
    // Checked up front, because enumValue would write the first name for a bad mode while the
    // message carried the raw number.
    if (mode < 0 || mode >= 5)
        return;
    // This mode belongs to the record as a whole and not to one variant, so it does not go through
    // sendVariantFieldUpdate.
    if (variantView.is_object())
        variantView["variantPlaybackMode"] = enumValue(mode, variantPlaybackNames);
    sends.send(ClientToEngineMessageId::UpdateZoneVariantsInt16TValue,
               std::make_tuple(variant_members::variantPlaybackModeOffset,
                               static_cast<std::int16_t>(mode)));
}

void VariantEditModel::applyRegionAction(std::int32_t action)
{
    sends.send(ClientToEngineMessageId::ApplyVariantRegionAction,
               std::make_tuple(action, static_cast<std::uint64_t>(selectedVariation), editAll));
}

void VariantEditModel::normalize(std::int64_t index)
{
    sends.send(ClientToEngineMessageId::NormalizeVariantAmplitude,
               std::make_tuple(static_cast<std::uint64_t>(index), true));
}

void VariantEditModel::clearNormalization(std::int64_t index)
{
    sends.send(ClientToEngineMessageId::ClearVariantAmplitudeNormalization,
               static_cast<std::uint64_t>(index));
}

void VariantEditModel::deleteVariantAt(std::int32_t index)
{
    // Unlike cutVariant, this takes the index as given, looks at neither the selection nor the
    // active count, and copies nothing first.
    sends.send(ClientToEngineMessageId::DeleteVariant, index);
}

void VariantEditModel::copyVariantAt(std::int32_t index)
{
    sends.send(ClientToEngineMessageId::CopyVariant, index);
}

void VariantEditModel::pasteVariantAfter(std::int32_t index)
{
    sends.send(ClientToEngineMessageId::PasteVariant, index);
}

bool VariantEditModel::snapToZeroCrossings(const std::vector<SnapPoint>& list,
                                           const SampleFrames* sample)
{
    if (selectedVariation > 15 || sample == nullptr || !sample->usable())
        return false;
    auto& v = selected();
    if (!v.active)
        return false;
    const auto F = sample->frameCount;
    bool changed = false;
    for (const auto p : list)
    {
        // Taken anew for each point, because an earlier snap in the list can have changed the room
        // for the fade.
        const auto D = v.loopFadeMargin();
        std::int64_t pos = 0, lo = 0, hi = 0;
        const VariantMember* member = nullptr;
        // The search limits follow constrainSamplePoint, since the result is stored without
        // passing through it. With end 3000, loop start 1000 and margin 300, the start is searched
        // from 0 to 700.
        switch (p)
        {
        case SnapPoint::start:
            pos = v.startSample;
            hi = v.endSample;
            if (D > 0)
                hi = std::min(hi, v.startLoop - D);
            hi = std::max<std::int64_t>(hi, 0);
            member = &variant_members::startSample;
            break;
        case SnapPoint::end:
            pos = v.endSample;
            lo = v.startSample;
            hi = F;
            member = &variant_members::endSample;
            break;
        case SnapPoint::loopStart:
            pos = v.startLoop;
            lo = std::max(v.startSample, std::min<std::int64_t>(0, v.endLoop));
            hi = std::max(v.endLoop, v.startSample);
            if (D > 0)
            {
                // Both limits are pushed between startSample + D and endLoop - D, so that the fade
                // still fits on either side of the loop start.
                lo = std::max(std::min(lo, v.endLoop - D), v.startSample + D);
                hi = std::max(std::min(hi, v.endLoop - D), v.startSample + D);
            }
            member = &variant_members::startLoop;
            break;
        case SnapPoint::loopEnd:
            pos = v.endLoop;
            lo = D > 0 ? std::max(v.startLoop, v.startLoop + D) : v.startLoop;
            hi = F;
            member = &variant_members::endLoop;
            break;
        default:
            continue;
        }
        const auto r = sample->nearestZeroCrossing(pos, lo, hi);
        // No crossing, or already on one: the point is left alone and nothing is sent.
        if (r < 0 || r == pos)
            continue;
        // The edit is opened by the first real change, so a run that moves nothing sends nothing.
        if (!changed)
            beginVariantEdit();
        changed = true;
        v.point(p) = r;
        sendVariantFieldUpdate(*member);
    }
    if (changed)
        endVariantEdit();
    return changed;
}

bool VariantEditModel::loadFilesIntoSlots(const std::vector<std::string>& utf8Paths, int slot)
{
    const auto& lead = copies.leadZoneAddress;
    // Without a lead zone there is no address to load into.
    if (slot < 0 || !lead)
        return false;
    auto entries = tao::json::value::array({});
    for (const auto& p : utf8Paths)
    {
        // Files take consecutive slots: three files from slot 14 fill 14 and 15, and the third is
        // left out.
        if (slot >= 16)
            break; // the rest find no slot
        entries.push_back(tao::json::value::array({p, slot++}));
    }
    sends.send(ClientToEngineMessageId::LoadSampleSetIntoZone,
               tao::json::value::array(
                   {entries, tao::json::value::array({}), lead->part, lead->group, lead->zone}));
    return true;
}

std::optional<SampleTabError>
VariantEditModel::dropBrowserRows(const std::vector<VariantDropRow>& rows, bool severalRows,
                                  int slot, int used)
{
    const auto notSingle = [](const std::string& path) -> SampleTabError
    {
        return {"Variant Not Single Sample",
                "You tried to load '" + path +
                    "' into a variant slot, but this is not a single sample."};
    };
    const auto isSample = [](const std::string& path)
    { return browser::Browser::isLoadableSingleSample(infrastructure::pathFromUtf8Text(path)); };
    // The engine answers a missing lead zone with its own report.
    const auto lead = copies.leadZoneAddress.value_or(WireZoneAddress{-1, -1, -1});
    // A single row goes to the given slot. An element is preferred to a path, and a row with
    // neither sends nothing. An empty result means no error, not that something was loaded.
    if (!severalRows)
    {
        if (rows.empty())
            return std::nullopt;
        const auto& row = rows.front();
        if (row.element)
            sends.send(
                ClientToEngineMessageId::LoadCompoundElementIntoZone,
                tao::json::value::array({*row.element, lead.part, lead.group, lead.zone, slot}));
        else if (row.path)
        {
            if (!isSample(*row.path))
                return notSingle(*row.path);
            sends.send(ClientToEngineMessageId::LoadSamplesIntoZone,
                       std::make_tuple(*row.path, lead.part, lead.group, lead.zone,
                                       static_cast<std::int32_t>(slot)));
        }
        return std::nullopt;
    }
    const auto n = static_cast<int>(rows.size());
    // Several rows ignore the slot argument and are added behind the used ones. 5 rows and 12
    // variants make 17 and are refused as a whole.
    if (n + used > 16)
        return SampleTabError{"Too many samples", "You tried to load " + std::to_string(n) +
                                                      " samples into a zone which already has " +
                                                      std::to_string(used) + " variants"};
    // The paths are tested before anything is sent, so one wrong file does not leave the set half
    // loaded. Elements are not tested here.
    for (const auto& row : rows)
        if (!row.element && row.path && !isSample(*row.path))
            return notSingle(*row.path);
    auto paths = tao::json::value::array({});
    auto elements = tao::json::value::array({});
    int s = used;
    // Both lists share one running slot number, which keeps the order of the rows: with 3 used,
    // the rows path, element, path give slots 3 and 5 in paths and 4 in elements.
    for (const auto& row : rows)
    {
        if (row.element)
            elements.push_back(tao::json::value::array({*row.element, s}));
        else if (row.path)
            paths.push_back(tao::json::value::array({*row.path, s}));
        ++s;
    }
    sends.send(ClientToEngineMessageId::LoadSampleSetIntoZone,
               tao::json::value::array({paths, elements, lead.part, lead.group, lead.zone}));
    return std::nullopt;
}

std::string normalizationDecibelsText(float gain)
{
    // Computed in double: in float arithmetic a gain of 2 would read 6.0206003.
    const auto db = static_cast<float>(20.0 * std::log10(static_cast<double>(gain)));
    std::array<char, 32> text{};
    // std::to_chars writes the shortest text that reads back as the same float, "6.0206" for a
    // gain of 2. It adds no terminating null, hence the length from r.ptr. A gain of 0 gives
    // "-inf".
    const auto r = std::to_chars(text.data(), text.data() + text.size(), db);
    return std::string(text.data(), r.ptr);
}

std::string fileFactsLine(const FileFacts& f)
{
    std::ostringstream count;
    // A locale of its own groups the digits whatever the user's settings are. std::locale counts
    // the references to its facets, so there is no delete to match the new.
    count.imbue(std::locale(std::locale::classic(), new detail::comma_numpunct(',', "\003")));
    count << f.frameCount;
    const double rate = f.sampleRate;
    // A rate of 0 gives a length of 0 seconds instead of a division by zero.
    const double seconds = rate != 0.0 ? static_cast<double>(f.frameCount) / rate : 0.0;
    std::array<char, 256> text{};
    // 96000 frames at 48000 with two channels and the format "WAV" read "48.0kHz 2-chan WAV.
    // 96,000 samples (2.000s)". Longer text is cut to the buffer and still ends with a null.
    std::snprintf(text.data(), text.size(), "%.1fkHz %d-chan %s. %s samples (%.3fs)", rate / 1000.0,
                  f.channels, f.format.c_str(), count.str().c_str(), seconds);
    return text.data();
}

std::string playModeCaption(std::int32_t playMode)
{
    static constexpr std::array<const char*, 2> c{"NORMAL", "ON RELEASE"};
    // As in the other captions, a number outside the table gives empty text.
    return playMode >= 0 && playMode < 2 ? c[static_cast<std::size_t>(playMode)] : "";
}

std::string loopModeCaption(std::int32_t loopMode, std::int32_t loopDirection)
{
    // The arrow marks the alternating direction; a counted loop does not show it.
    const std::string suffix = loopDirection == 1 ? " \u2194" : "";
    switch (loopMode)
    {
    case 0:
        return "LOOP" + suffix;
    case 1:
        return "LOOP UNTIL REL" + suffix;
    case 2:
        return "COUNT";
    default:
        return "";
    }
}

std::string variantPlaybackCaption(std::int32_t mode)
{
    static constexpr std::array<const char*, 5> c{"ROUND ROBIN", "RANDOM", "RAND NO RPT",
                                                  "EXCL RAND", "UNISON"};
    return mode >= 0 && mode < 5 ? c[static_cast<std::size_t>(mode)] : "";
}

std::string interpolationCaption(std::int32_t type)
{
    static constexpr std::array<const char*, 5> c{"SINC", "LIN", "ZAA", "ZOH", "CUB"};
    return type >= 0 && type < 5 ? c[static_cast<std::size_t>(type)] : "";
}

bool VariantEditModel::jogSampleFile(const std::filesystem::path& samplePath, bool forward)
{
    if (!copies.leadZoneAddress)
        return false;
    // In a folder with one loadable file the neighbour is that file itself, which is then loaded
    // again.
    const auto next = neighbouringSampleFile(samplePath, forward);
    if (!next)
        return false;
    const auto& lead = *copies.leadZoneAddress;
    sends.send(ClientToEngineMessageId::LoadSamplesIntoZone,
               std::make_tuple(next->string(), lead.part, lead.group, lead.zone,
                               static_cast<std::int32_t>(selectedVariation)));
    return true;
}

std::optional<std::filesystem::path> neighbouringSampleFile(const std::filesystem::path& current,
                                                            bool forward)
{
    namespace fs = std::filesystem;
    // A bare file name has no folder to search and gives no neighbour.
    const auto folder = current.parent_path();
    if (folder.empty())
        return std::nullopt;
    std::vector<std::string> paths;
    std::error_code ec;
    // The error_code overloads are used for the walk, so an unreadable folder ends in an empty
    // result and not in an exception.
    fs::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(ec))
    {
        if (ec)
            return std::nullopt;
        // A separate code, so that one unreadable entry is skipped without ending the walk.
        std::error_code statusError;
        if (!it->is_regular_file(statusError) || statusError)
            continue;
        const auto& path = it->path();
        // The path's bytes are its text on this platform; a name that is not UTF-8 cannot be
        // sent to the engine as text and is skipped.
        if (!isValidUtf8(path.native()) || !browser::Browser::isLoadableSingleSample(path))
            continue;
        paths.push_back(path.native());
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop, so ec has
    // to be looked at again here.
    if (ec || paths.empty())
        return std::nullopt;
    // directory_iterator gives no particular order. Sorting by bytes makes the steps repeatable
    // and puts "B" before "a".
    std::sort(paths.begin(), paths.end());
    const auto n = paths.size();
    // Compared as text, so current has to be spelled as the iterator spells it, which is its
    // parent path followed by the file name.
    const auto found = std::find(paths.begin(), paths.end(), current.native());
    const auto p = static_cast<std::size_t>(found - paths.begin());
    // Wraps at both ends: of four files, the one after index 3 is 0 and the one before 0 is 3. The
    // test for p == 0 avoids subtracting from an unsigned 0.
    const std::size_t next = forward ? (p + 1) % n : (p == 0 ? n - 1 : p - 1);
    return fs::path(paths[next]);
}
} // namespace klvn::ui::app::edit_screen

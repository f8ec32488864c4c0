// The granular engine's modes that read the recording: granular (windowed, transposed and
// placed grains), looping delay (a smoothed delay that loops a section while frozen) and the
// pitch shifter (two overlapping read heads spliced where the sign patterns match best).
#include <nxa/effects/nimbus/GranularEngine.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "NimbusTables.h"

namespace nxa::effects::nimbus
{
namespace
{
/// `x` truncated toward zero to a multiple of 1/4,096.
float quantised(float x) noexcept
{
    return std::trunc(x * 4096.f) / 4096.f;
}

// Uses floor, not truncation, so t stays in 0 to 1 for negative positions too: -1.25 gives k = -2
// and t = 0.75.
void splitPosition(float r, int& k, float& t) noexcept
{
    const float f = std::floor(r);
    k = static_cast<int>(f);
    t = r - f;
}
} // namespace

// ---- granular ----

void GranularEngine::runGranular(const Frame*, Frame* wet, int n) noexcept
{
    auto& s = granular;
    const auto& p = parameters;
    const float density = p.density;
    // Density works outward from its centre: below 0.5 grains start at regular intervals, above it
    // at random. Between 0.47 and 0.53 amount stays 0 and no grains start.
    const bool periodic = density < 0.5f;
    float amount = 0.f;
    if (density >= 0.53f)
        amount = (density - 0.53f) * 2.12f;
    else if (density <= 0.47f)
        amount = (0.47f - density) * 2.12f;
    const float w = p.texture < 0.75f ? 1.333f * p.texture : 1.f;
    const int m = s.grains;

    // The number of grains meant to overlap, cubed for fine control at the low end. With 40 slots
    // and density 0.75, amount is 0.466 and lambda about 4.
    const float lambda = static_cast<float>(m) * amount * amount * amount;
    // Starting one grain every length / lambda samples keeps about lambda grains sounding. With
    // lambda at 0 the period is infinite and the test below fails.
    const float period = s.smoothedLength / lambda;
    float probability = -1.f;
    if (!periodic)
    {
        probability = lambda / s.smoothedLength;
        // Set far below zero so that the period test does not trigger random grains; starting a
        // grain puts the counter back to 0.
        s.sinceLastGrain = -1000.f;
    }
    std::array<int, 64> free{};
    int freeCount = 0;
    for (int i = 0; i < m; ++i)
        if (!s.slots[static_cast<std::size_t>(i)].active)
            free[static_cast<std::size_t>(freeCount++)] = i;
    const auto& rec = record[0];
    for (int j = 0; j < n; ++j)
    {
        s.sinceLastGrain += 1.f;
        const float r = random.uniform();
        // A start needs a free slot. The first test serves periodic grains; the second draws at
        // random and holds back while the smoothed count is at lambda or more. In periodic mode
        // the probability of -1 disables it.
        if (freeCount > 0 &&
            (s.sinceLastGrain >= period || (r < probability && s.activeCount < lambda)))
        {
            // Quality follows load: with 40 slots, a grain gets cubic interpolation while more
            // than 30 are free and linear otherwise. It keeps that choice until it ends.
            const int interpolation = freeCount > s.linearThreshold ? 2 : 1;
            // The chunk is already recorded, so head - n + j is the write position at frame j.
            // Passing j as the delay starts the grain on that exact frame.
            startGrain(
                s.slots[static_cast<std::size_t>(free[static_cast<std::size_t>(--freeCount)])], j,
                rec.head - n + j, interpolation, w);
            s.sinceLastGrain = 0.f;
        }
    }
    for (int i = 0; i < n; ++i)
        wet[i] = {0.f, 0.f};
    for (int i = 0; i < m; ++i)
        if (s.slots[static_cast<std::size_t>(i)].active)
            renderGrain(s.slots[static_cast<std::size_t>(i)], wet, n);

    // Counts the slots busy at the start of the chunk plus the new grains. The smoothed count
    // rises quickly and falls slowly, so the level drops promptly when grains pile up and recovers
    // gently.
    const float x = static_cast<float>(m - freeCount) - s.activeCount;
    s.activeCount += x > 0.f ? x * 0.9f : x * 0.2f;
    // Overlapping grains add up roughly by power, so the sum is scaled by 1 / sqrt(count - 1): 5
    // grains give 0.5. At 2 this meets the fixed gain of 1 without a jump.
    const float norm = s.activeCount > 2.f ? fastInverseSqrt(s.activeCount - 1.f) : 1.f;
    const float target = norm * (1.f + std::min(2.f * w, 1.f) * amount);
    for (int i = 0; i < n; ++i)
    {
        s.gain += (target - s.gain) * 0.01f;
        wet[i][0] *= s.gain;
        wet[i][1] *= s.gain;
    }
}

// Fixes everything a grain needs for its whole life, so later parameter changes affect new grains
// and not sounding ones.
void GranularEngine::startGrain(GrainSlot& g, int delay, int position, int interpolation,
                                float w) noexcept
{
    const auto& p = parameters;
    const auto& t = detail::tables();
    const int size = record[0].size;
    const float at = std::clamp(p.size * 256.f, 0.f, 256.f);
    const int li = std::min(static_cast<int>(at), 255);
    float length = t.grainLength[static_cast<std::size_t>(li)] +
                   (t.grainLength[static_cast<std::size_t>(li + 1)] -
                    t.grainLength[static_cast<std::size_t>(li)]) *
                       (at - static_cast<float>(li));
    const float up = semitoneRatio(p.pitch), down = semitoneRatio(-p.pitch);

    // Pan position, spread at random around the centre; with no spread, u is 0.5.
    const float u = (random.uniform() - 0.5f) * p.spread + 0.5f;
    if (channels == 1)
    {
        // A quarter turn spans 256 entries, so the two gains are a sine and cosine of one angle
        // and their squares sum to 1. At the centre both are about 0.707.
        g.leftGain = sineAt(256.f * u);
        g.rightGain = sineAt(256.f * u + 256.f);
    }
    else if (u < 0.5f)
    {
        // Stereo balances instead of panning: u = 0.25 keeps left at 1 and lowers right to 0.5.
        // renderGrain then adds the part taken from one side to the other, so nothing is lost.
        g.leftGain = 1.f;
        g.rightGain = 2.f * u;
    }
    else
    {
        g.leftGain = 2.f * (1.f - u);
        g.rightGain = 1.f;
    }
    // A grain transposed upward reads up * length samples. The limit keeps that within a quarter
    // of the recording.
    if (up > 1.f)
        length = std::min(length, 0.25f * static_cast<float>(size) * down);
    // An even length of at least 2 also keeps the window step below finite.
    g.length = static_cast<int>(length) & ~1;
    if (g.length < 2)
        g.length = 2;
    // Keeps the read and write positions from crossing during the grain. With length 1,000 and up
    // = 2, position 0 starts 2,000 samples back, enough for a read at double speed, and position 1
    // starts size - 1,000 back, just out of reach of the writer coming round.
    const int behind = static_cast<int>(
        p.position * (static_cast<float>(size) - up * length - length) + up * length);
    // position can be negative when head has just wrapped; the second modulo brings a negative
    // remainder back into 0 to size - 1.
    g.start = (((size + position - behind) % size) + size) % size;
    // Positions are fixed point with 16 fractional bits; 1.5 becomes 98,304.
    g.increment = static_cast<int>(up * 65536.f);
    g.offset = 0;
    g.windowPhase = 0.f;
    // The phase runs from 0 to 2 over the grain, with the peak at 1.
    g.windowStep = 2.f / static_cast<float>(g.length);
    // The raised-cosine blend above w = 0.5; at and below it the trapezoid, whose slope at
    // exactly 0.5 is 0.5 / 0.51 (the blend rule would give a window of 0 throughout there, and
    // the grain would hold its slot without sounding).
    if (w > 0.5f)
    {
        g.blend = (w - 0.5f) * 2.f;
        g.slope = 0.f;
    }
    else
    {
        g.blend = 0.f;
        // The 0.01 avoids a division by zero and leaves a short ramp at w = 0, where the slope is
        // 50. At w = 0.25 it is about 1.92, so the window is flat once e passes 0.52.
        g.slope = 0.5f / (w + 0.01f);
    }
    g.delay = delay;
    g.interpolation = interpolation;
    g.active = true;
    // Feeds the grain spacing in runGranular, which therefore adapts to a new size over several
    // grains.
    granular.smoothedLength += (length - granular.smoothedLength) * 0.1f;
}

// Adds one grain to the chunk and frees its slot when the window ends. Phase and offset live in
// the slot, so a grain continues across chunks.
void GranularEngine::renderGrain(GrainSlot& g, Frame* wet, int n) noexcept
{
    int j = 0;
    if (g.delay != 0)
    {
        // Skips the frames before the grain's start; a delay longer than the chunk carries over to
        // the next.
        const int skip = std::min(g.delay, n);
        j = skip;
        g.delay -= skip;
    }
    const auto& rc = detail::tables().raisedCosine;
    const auto& r0 = record[0];
    const auto& r1 = record[channels == 2 ? 1 : 0];
    for (; j < n; ++j)
    {
        const float ph = g.windowPhase;
        // Folds the phase into a triangle, 0 at both ends and 1 in the middle.
        const float e = ph >= 1.f ? 2.f - ph : ph;
        float v;
        if (g.blend != 0.f)
        {
            // Grains on linear interpolation also skip the window table and use the plain
            // triangle, saving work under load.
            if (g.interpolation == 2)
            {
                const float x = std::clamp(e * 4096.f, 0.f, 4096.f);
                const int i = std::min(static_cast<int>(x), 4095);
                const float c =
                    rc[static_cast<std::size_t>(i)] +
                    (rc[static_cast<std::size_t>(i + 1)] - rc[static_cast<std::size_t>(i)]) *
                        (x - static_cast<float>(i));
                v = e + (c - e) * g.blend;
            }
            else
                v = e;
        }
        else
            v = std::min(1.f, e * g.slope);
        g.windowPhase += g.windowStep;
        if (g.windowPhase >= 2.f)
        {
            g.active = false;
            return;
        }
        const int k = g.start + (g.offset >> 16);
        const float t = static_cast<float>(g.offset & 65535) / 65536.f;
        g.offset += g.increment;
        if (channels == 1)
        {
            const float s = g.interpolation == 2 ? r0.cubic(k, t) : r0.linear(k, t);
            wet[j][0] += v * s * g.leftGain;
            wet[j][1] += v * s * g.rightGain;
        }
        else
        {
            const float sl = g.interpolation == 2 ? r0.cubic(k, t) : r0.linear(k, t);
            const float sr = g.interpolation == 2 ? r1.cubic(k, t) : r1.linear(k, t);
            wet[j][0] += v * (sl * g.leftGain + sr * (1.f - g.rightGain));
            wet[j][1] += v * (sr * g.rightGain + sl * (1.f - g.leftGain));
        }
    }
}

// ---- looping delay ----

void GranularEngine::runLoopingDelay(Frame* wet, int n) noexcept
{
    auto& s = loopingDelay;
    const auto& p = parameters;
    const int size = record[0].size;
    const int head = record[0].head;
    // The longest delay, 64 samples short of the full recording to leave a margin before the write
    // position.
    const float c = static_cast<float>(size - 64);
    const int last = channels == 2 ? 1 : 0;
    if (!p.freeze)
    {
        const float target = p.position * c;
        for (int i = 0; i < n; ++i)
        {
            // Glides with a time constant of 20,000 samples, so moving the position bends the
            // pitch briefly instead of clicking.
            s.delay += (target - s.delay) * 0.00005f;
            // The 3 allows for the four points cubic reads: with no delay, the last of them is
            // frame i itself and not a sample beyond it.
            const float r = static_cast<float>(head - n + i + size - 3) - quantised(s.delay);
            int k;
            float t;
            splitPosition(r, k, t);
            const float l = record[0].cubic(k, t);
            wet[i] = {l, last ? record[1].cubic(k, t) : l};
        }
        // A phase of 0 makes the first frozen frame set up a new loop.
        s.phase = 0.f;
        return;
    }
    // Loop length grows with the cube of size, from 1 percent of c to all of it; size 0.5 gives
    // about 13.4 percent.
    const float d = (0.99f * p.size * p.size * p.size + 0.01f) * c;
    const float e = semitoneRatio(p.pitch);
    const float l = p.position * c * 15.f * 0.0625f + 64.f;
    // If the loop would reach back further than c, it is moved forward to end exactly there,
    // keeping its length.
    const float start = c > l + d ? l : c - d;
    for (int i = 0; i < n; ++i)
    {
        // Start and length are taken over here, at the loop boundary, so changes to the controls
        // cannot jump the read position in mid-loop.
        if (s.phase == 0.f || s.phase >= s.loopLength)
        {
            if (s.phase >= s.loopLength)
                s.previousEndPhase = s.loopLength;
            float h = s.previousEndPhase;
            if (h >= s.loopLength)
                h = s.previousEndPhase = s.loopLength;
            // Distance behind head at which the previous pass stopped. After a complete pass this
            // equals the old loopStart, and the fade-out reads on from there.
            s.previousTail = s.loopLength - h + s.loopStart;
            // Measured in phase, which advances by e per frame: at e = 0.5 it is 32 and lasts 64
            // frames, at e = 2 it is 64 and lasts 32.
            s.crossfadeLength = std::min(64.f * e, 64.f);
            s.loopStart = start;
            s.loopLength = d;
            s.phase = 0.f;
        }
        s.phase += e;
        const float fade =
            s.crossfadeLength == 0.f ? 1.f : std::clamp(s.phase / s.crossfadeLength, 0.f, 1.f);
        int k;
        float t;
        // Head stands still while frozen, so distances from it mark fixed places in the recording.
        splitPosition(static_cast<float>(head + size - 4) -
                          quantised(s.loopStart + s.loopLength - s.phase),
                      k, t);
        float vl = record[0].cubic(k, t) * fade;
        float vr = last ? record[1].cubic(k, t) * fade : vl;
        if (fade < 1.f)
        {
            splitPosition(static_cast<float>(head + size - 4) - quantised(s.previousTail - s.phase),
                          k, t);
            const float ql = record[0].cubic(k, t);
            vl += ql * (1.f - fade);
            vr += (last ? record[1].cubic(k, t) : ql) * (1.f - fade);
        }
        wet[i] = {vl, vr};
    }
}

// ---- pitch shifter ----

void Correlator::step() noexcept
{
    // Tests one candidate offset per call. The search can be spread over many calls, and
    // bestOffset holds the best result so far at any point.
    if (done)
        return;
    const int n = bitCount / 32;
    const int word = candidate >> 5, shift = candidate & 31;
    int score = 0;
    for (int i = 0; i < n; ++i)
    {
        const int w = word + i;
        std::uint32_t b = w < words ? pattern2[w] : 0u;
        // Joins two words to line up the candidate: 37 means word 1 shifted by 5 bits. A shift of
        // 0 is left out because shifting a 32-bit value by 32 is undefined.
        if (shift != 0)
        {
            const std::uint32_t next = w + 1 < words ? pattern2[w + 1] : 0u;
            b = (b << shift) | (next >> (32 - shift));
        }
        // Counts the positions where both patterns have the same sign.
        score += std::popcount(~(pattern1[i] ^ b));
    }
    // Strictly greater, so the earliest of equally good offsets is kept.
    if (score > bestScore)
    {
        bestOffset = candidate;
        bestScore = score;
    }
    ++candidate;
    done = candidate >= bitCount;
}

// Reduces the audio around the splice to sign bits, one per step, and restarts the search. It runs
// once per splice: correlatorPrepared stays set until startHead uses the result.
void GranularEngine::prepareCorrelator() noexcept
{
    auto& s = pitchShifter;
    const int a = s.windowLength;
    // Samples per bit in 16.16 fixed point. Longer windows and higher ratios use coarser steps:
    // ratio 1 gives 1.25 at a window of 2,048 and 2.5 at 4,096.
    const int step = static_cast<int>(
        std::max(1.25f, s.ratio) * std::clamp(static_cast<float>(a) / 2048.f, 1.f, 2.f) * 65536.f);
    const int size = record[0].size;
    auto pattern = [&](std::uint32_t* bits, int from, int span)
    {
        std::fill(bits, bits + Correlator::words, 0u);
        int count = 0;
        for (long long q = 0; (q >> 16) < span && count < Correlator::words * 32;
             q += step, ++count)
        {
            const int k = from + static_cast<int>(q >> 16);
            const float t = static_cast<float>(q & 65535) / 65536.f;
            float v = record[0].linear(k, t);
            if (channels == 2)
                v += record[1].linear(k, t);
            // The first sample goes into the highest bit, matching the left shift in
            // Correlator::step.
            if (v > 0.f)
                bits[count >> 5] |= 0x80000000u >> (count & 31);
        }
        // Rounded up to whole words, since the search compares word by word.
        return (count + 31) / 32 * 32;
    };
    const int bits1 = pattern(correlator.pattern1, s.spliceCentre, a);
    int from2 = s.searchTarget - a;
    if (from2 < 0)
        from2 += size;
    // Twice the window is captured, so that a full window can still be compared at later offsets.
    pattern(correlator.pattern2, from2, 2 * a);
    // The window centre for offset 0. startHead subtracts half a window, which lands on from2,
    // where the second pattern begins.
    correlator.base = s.searchTarget + a / 2 - a;
    correlator.rate = step;
    correlator.bitCount = bits1;
    correlator.candidate = 0;
    correlator.bestScore = 0;
    correlator.bestOffset = 0;
    correlator.done = false;
    s.correlatorPrepared = true;
}

// Starts a head at the best splice point, then sets the window, ratio and search area for the next
// one. The order matters: this head must use the window and ratio that the correlator worked with.
void GranularEngine::startHead(PitchHead& head) noexcept
{
    auto& s = pitchShifter;
    const int size = record[0].size;
    // Converts the offset from bits to samples, shifting by 16 in two stages: a rate of 81,920, or
    // 1.25, with offset 100 gives 125.
    const long long g =
        correlator.base +
        ((static_cast<long long>(correlator.rate >> 4) * correlator.bestOffset) >> 12);
    s.correlatorPrepared = false;
    const int h = s.windowLength;
    head.start = static_cast<int>((((g - h / 2 + size) % size) + size) % size);
    head.increment = static_cast<int>(s.ratio * 65536.f);
    head.phase = 0;
    head.windowStep = 2.f / static_cast<float>(h);
    head.done = head.halfWay = head.startedOther = false;

    // Approaches the target by at most 12 semitones per head, so a larger jump takes several
    // splices.
    const float diff = s.pitchTarget - s.smoothedPitch;
    s.smoothedPitch += (diff > 0.f   ? 1.f
                        : diff < 0.f ? -1.f
                                     : 0.f) *
                       std::min(12.f, std::fabs(diff));
    s.ratio = semitoneRatio(s.smoothedPitch);
    const float down = semitoneRatio(-s.smoothedPitch);

    // The window spans five octaves: 128 samples at size 0 and 4,096 at size 1.
    const int target = static_cast<int>(4096.f * semitoneRatio(60.f * (s.size - 1.f)));
    // Differences up to 64 are ignored. Larger ones close by 1/32 per head, in multiples of four:
    // from 2,048 toward 4,096 the first step reaches 2,112.
    if (std::abs(target - s.windowLength) >= 65)
    {
        const int moved =
            s.windowLength +
            static_cast<int>(std::floor(static_cast<float>(target - s.windowLength) / 32.f));
        s.windowLength = std::max(4, moved / 4 * 4);
    }
    const int hw = s.windowLength;
    // This head reads the sample at g when it is halfway, the moment the other head starts, so the
    // next comparison begins there.
    s.spliceCentre = static_cast<int>(g);
    const int room =
        std::max(0, size - (static_cast<int>(2.f * static_cast<float>(hw) * down) + 2 * hw));
    s.searchTarget = record[0].head - hw - static_cast<int>(static_cast<float>(room) * s.position);
}

void GranularEngine::runPitchShifter(Frame* wet, int n) noexcept
{
    auto& s = pitchShifter;
    const auto& p = parameters;
    s.positionBlend = std::min(1.f, s.positionBlend + s.positionBlendRate);
    // Starts from the far end, 1, and moves to the requested position as the blend reaches 1.
    s.position = (1.f - p.position) * (1.f - s.positionBlend) + p.position;
    s.pitchTarget = p.pitch;
    s.size = p.size;
    if (s.a.done && s.b.done)
    {
        // Keeps the finished head's halfWay flag from restarting head a below.
        s.b.startedOther = true;
        startHead(s.a);
    }
    const auto& r0 = record[0];
    const auto& r1 = record[channels == 2 ? 1 : 0];
    for (int i = 0; i < n; ++i)
    {
        wet[i] = {0.f, 0.f};
        for (PitchHead* h : {&s.a, &s.b})
        {
            if (h->done)
                continue;
            const int k = h->phase >> 16;
            // The window follows the distance read and not the time: a window of 2,048 at ratio 2
            // lasts 1,024 frames.
            float u = static_cast<float>(k) * h->windowStep;
            h->done = u >= 2.f;
            h->halfWay = u >= 1.f;
            // The falling half of one triangle overlaps the rising half of the other, so the two
            // weights add up to about 1.
            if (u >= 1.f)
                u = 2.f - u;
            const float t = static_cast<float>(h->phase & 65535) / 65536.f;
            const float l = r0.cubic(h->start + k, t);
            if (channels == 1)
            {
                wet[i][0] += u * l;
                wet[i][1] += u * l;
            }
            else
            {
                wet[i][0] += u * l;
                wet[i][1] += u * r1.cubic(h->start + k, t);
            }
            h->phase += h->increment;
        }
        // At its peak a head starts the other one, and startedOther limits that to once per run.
        // The new head sounds from the next frame.
        if (s.a.halfWay && !s.a.startedOther)
        {
            s.a.startedOther = true;
            startHead(s.b);
        }
        if (s.b.halfWay && !s.b.startedOther)
        {
            s.b.startedOther = true;
            startHead(s.a);
        }
    }
}
} // namespace nxa::effects::nimbus

#include "tamsel/voice/VoiceLanes.h"

#include "tamsel/concurrency/CpuFeatures.h"
#include "tamsel/voice/Voice.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAMSEL_VOICE_LANES 1
#endif

namespace sfz
{
namespace
{
#if defined(TAMSEL_VOICE_LANES)
const bool lanesSupported = CpuFeatures::detect()->hasAVX();

/// The coefficients of a lane without a voice: a section that passes its input.
constexpr BiquadCoefficients passing{};

/// Sections in one 256-bit vector of doubles; the lanes run two such groups side by side.
constexpr std::size_t groupLanes = 4;
static_assert(VoiceLanes::numLanes == 2 * groupLanes);

/// The biquad section's coefficients of a group's four lanes, lane l in element l.
struct LaneCoefficients
{
    __m256d b0, b1, b2, a1, a2;
};

__attribute__((target("avx"), always_inline)) inline LaneCoefficients
laneCoefficients(const BiquadCoefficients* const c[groupLanes]) noexcept
{
    return {_mm256_setr_pd(c[0]->b0, c[1]->b0, c[2]->b0, c[3]->b0),
            _mm256_setr_pd(c[0]->b1, c[1]->b1, c[2]->b1, c[3]->b1),
            _mm256_setr_pd(c[0]->b2, c[1]->b2, c[2]->b2, c[3]->b2),
            _mm256_setr_pd(c[0]->a1, c[1]->a1, c[2]->a1, c[3]->a1),
            _mm256_setr_pd(c[0]->a2, c[1]->a2, c[2]->a2, c[3]->a2)};
}

/// One sample of each lane through its section (transposed direct form II, the steps of the
/// filter's own loop in the same order): x in, y out, z0 and z1 the states.
__attribute__((target("avx"), always_inline)) inline __m128
biquadStep(const LaneCoefficients& c, __m128 input, __m256d& z0, __m256d& z1) noexcept
{
    const __m256d x = _mm256_cvtps_pd(input);
    const __m256d y = _mm256_add_pd(_mm256_mul_pd(c.b0, x), z0);
    z0 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(c.b1, x), _mm256_mul_pd(c.a1, y)), z1);
    z1 = _mm256_sub_pd(_mm256_mul_pd(c.b2, x), _mm256_mul_pd(c.a2, y));
    return _mm256_cvtpd_ps(y);
}

/// A voice's output stage for the lanes' block: its constants as vectors, and the running
/// sums of its envelope (for the block's average, summed as Voice sums it: eight partial sums,
/// then the frames past the last eight, then the partial sums in order).
struct LaneOutput
{
    __m256 base, baseVolume, amplitude, steady, panLeft, panRight;
    __m256 partial;
    float tail;
};

__attribute__((target("avx"), always_inline)) inline LaneOutput
laneOutput(const VoiceLanes::Entry& e) noexcept
{
    return {_mm256_set1_ps(e.base),      _mm256_set1_ps(e.baseVolume),
            _mm256_set1_ps(e.amplitude), _mm256_set1_ps(e.steadyGain),
            _mm256_set1_ps(e.panLeft),   _mm256_set1_ps(e.panRight),
            _mm256_setzero_ps(),         0.0f};
}

/// The voice's gain, pan law and sends over `count` filtered frames, which are frames
/// `start`.. of its block: for each frame x = y g, then x gl and x gr, each times a send's
/// gain, added into the send (the voice's own output stage, eight frames at a time).
template <bool oneSend, bool steady>
__attribute__((target("avx"), always_inline)) inline void
emitFrames(const VoiceLanes::Entry& e, const VoiceSend* sends, LaneOutput& o, const float* filtered,
           std::size_t start, std::size_t count) noexcept
{
    const float* envelope = e.envelope + start;
    float* const oneLeft = sends[0].left + start;
    float* const oneRight = sends[0].right + start;
    const __m256 oneGain = _mm256_set1_ps(sends[0].gain);
    // In a local, so that the stores into the sends do not make it go through memory.
    __m256 partial = o.partial;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        __m256 g = o.steady;
        if constexpr (!steady)
        {
            const __m256 level = _mm256_loadu_ps(envelope + i);
            partial = _mm256_add_ps(partial, level);
            g = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(o.base, level), o.baseVolume),
                              o.amplitude);
        }
        const __m256 x = _mm256_mul_ps(_mm256_load_ps(filtered + i), g);
        const __m256 l = _mm256_mul_ps(x, o.panLeft);
        const __m256 r = _mm256_mul_ps(x, o.panRight);
        if constexpr (oneSend)
        {
            _mm256_storeu_ps(oneLeft + i, _mm256_add_ps(_mm256_loadu_ps(oneLeft + i),
                                                        _mm256_mul_ps(l, oneGain)));
            _mm256_storeu_ps(oneRight + i, _mm256_add_ps(_mm256_loadu_ps(oneRight + i),
                                                         _mm256_mul_ps(r, oneGain)));
        }
        else
            for (std::size_t s = 0; s < e.numSends; ++s)
            {
                float* left = sends[s].left + start + i;
                float* right = sends[s].right + start + i;
                const __m256 gain = _mm256_set1_ps(sends[s].gain);
                _mm256_storeu_ps(left,
                                 _mm256_add_ps(_mm256_loadu_ps(left), _mm256_mul_ps(l, gain)));
                _mm256_storeu_ps(right,
                                 _mm256_add_ps(_mm256_loadu_ps(right), _mm256_mul_ps(r, gain)));
            }
    }
    o.partial = partial;
    for (; i < count; ++i)
    {
        float g = e.steadyGain;
        if constexpr (!steady)
        {
            o.tail += envelope[i];
            g = e.base * envelope[i] * e.baseVolume * e.amplitude;
        }
        const float x = filtered[i] * g;
        const float l = x * e.panLeft;
        const float r = x * e.panRight;
        for (std::size_t s = 0; s < e.numSends; ++s)
        {
            sends[s].left[start + i] += l * sends[s].gain;
            sends[s].right[start + i] += r * sends[s].gain;
        }
    }
}

template <bool oneSend>
__attribute__((target("avx"), always_inline)) inline void
emitFrames(const VoiceLanes::Entry& e, const VoiceSend* sends, LaneOutput& o, const float* filtered,
           std::size_t start, std::size_t count) noexcept
{
    if (e.envelope != nullptr)
        emitFrames<oneSend, false>(e, sends, o, filtered, start, count);
    else
        emitFrames<oneSend, true>(e, sends, o, filtered, start, count);
}

/// The voice's average envelope of the block from the sums its output stage made (or, for a
/// voice without sends, of its own).
__attribute__((target("avx"))) void setAverageEnvelope(const VoiceLanes::Entry& e, LaneOutput& o,
                                                       std::size_t frames) noexcept
{
    if (e.envelope == nullptr || !e.averagesEnvelope)
        return;
    if (e.numSends == 0)
    {
        std::size_t i = 0;
        for (; i + 8 <= frames; i += 8)
            o.partial = _mm256_add_ps(o.partial, _mm256_loadu_ps(e.envelope + i));
        for (; i < frames; ++i)
            o.tail += e.envelope[i];
    }
    alignas(32) float partial[8];
    _mm256_store_ps(partial, o.partial);
    float sum = o.tail;
    for (const float p : partial)
        sum += p;
    e.voice->setAverageEnvelope(sum / static_cast<float>(frames));
}

/// The lanes' block: every `Filter::updateInterval` frames the gliding filters work out their
/// coefficients, the sections run over those frames, and each voice's frames go out.
/// Entry l's source is `inputs[l]`, its sends sendSets[entry.sendSet]. Lanes past `entries`
/// run the first voice's input through a section that passes it, and are not read. A filter
/// that glides as the one in `previous` (an earlier group's) takes its steps; when `keep`, the
/// last filter that works out its own is kept in `next`.
struct RecordUse
{
    bool taken{false}; ///< a filter took the steps of `previous`
    bool kept{false};  ///< `next` holds a filter's steps
};
__attribute__((target("avx"))) RecordUse
runLanes(std::span<const VoiceLanes::Entry> entries, const float* const* inputs,
         const VoiceLanes::SendSet* sendSets, std::size_t frames, const FilterGlideRecord& previous,
         FilterGlideRecord& next, bool keep) noexcept
{
    constexpr std::size_t lanes = VoiceLanes::numLanes;
    constexpr std::size_t interval = Filter::updateInterval;
    const std::size_t used = entries.size();
    // The second group runs only when a voice is in it.
    const std::size_t groups = used > groupLanes ? 2 : 1;
    std::array<const float*, lanes> in{};
    std::array<const BiquadCoefficients*, lanes> coefficients{};
    alignas(32) double z0s[lanes]{};
    alignas(32) double z1s[lanes]{};
    // The filters that glide through the block, worked out together before each run.
    std::array<Filter*, lanes> gliders{};
    std::array<Filter::Glide, lanes> glides{};
    std::size_t numGliding = 0;
    for (std::size_t l = 0; l < lanes; ++l)
    {
        in[l] = inputs[l < used ? l : 0];
        coefficients[l] = &passing;
        if (l >= used)
            continue;
        Filter& filter = *entries[l].filter;
        coefficients[l] = &filter.sectionCoefficients();
        const double* state = filter.sectionState();
        z0s[l] = state[0];
        z1s[l] = state[1];
        if (entries[l].glide.gliding)
        {
            gliders[numGliding] = &filter;
            glides[numGliding++] = entries[l].glide;
        }
    }
    __m256d z0[2] = {_mm256_load_pd(z0s), _mm256_load_pd(z0s + groupLanes)};
    __m256d z1[2] = {_mm256_load_pd(z1s), _mm256_load_pd(z1s + groupLanes)};
    std::array<std::size_t, lanes> twins{};
    Filter::findTwins(gliders.data(), glides.data(), numGliding, twins.data());
    std::size_t recorded = lanes;
    RecordUse use;
    for (std::size_t g = 0; g < numGliding; ++g)
        if (twins[g] == g)
        {
            if (gliders[g]->glidesLike(previous, glides[g], static_cast<unsigned>(frames)))
            {
                twins[g] = Filter::fromRecord;
                use.taken = true;
            }
            else if (keep)
                recorded = g;
        }
    if (recorded < lanes)
    {
        gliders[recorded]->startRecord(next, glides[recorded], static_cast<unsigned>(frames));
        use.kept = true;
    }
    LaneCoefficients c[2];
    for (std::size_t h = 0; h < groups; ++h)
        c[h] = laneCoefficients(coefficients.data() + groupLanes * h);
    alignas(32) float filtered[lanes][interval];
    std::array<LaneOutput, lanes> outputs;
    bool oneSend = true;
    for (std::size_t l = 0; l < used; ++l)
    {
        outputs[l] = laneOutput(entries[l]);
        oneSend = oneSend && entries[l].numSends == 1;
    }

    for (std::size_t start = 0; start < frames; start += interval)
    {
        const std::size_t count = std::min(interval, frames - start);
        if (numGliding > 0)
        {
            Filter::glideTo(gliders.data(), glides.data(), twins.data(), numGliding,
                            static_cast<unsigned>(start + count), static_cast<unsigned>(frames),
                            previous, next, recorded);
            for (std::size_t h = 0; h < groups; ++h)
                c[h] = laneCoefficients(coefficients.data() + groupLanes * h);
        }
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4)
            // The groups' frames one after the other: each group's frames wait for its last
            // ones, not for the other group's.
            for (std::size_t h = 0; h < groups; ++h)
            {
                // Four frames of each lane, turned into each frame's four lanes and back.
                const float* const* gin = in.data() + groupLanes * h;
                __m128 f0 = _mm_loadu_ps(gin[0] + start + i);
                __m128 f1 = _mm_loadu_ps(gin[1] + start + i);
                __m128 f2 = _mm_loadu_ps(gin[2] + start + i);
                __m128 f3 = _mm_loadu_ps(gin[3] + start + i);
                _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
                f0 = biquadStep(c[h], f0, z0[h], z1[h]);
                f1 = biquadStep(c[h], f1, z0[h], z1[h]);
                f2 = biquadStep(c[h], f2, z0[h], z1[h]);
                f3 = biquadStep(c[h], f3, z0[h], z1[h]);
                _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
                float(*gout)[interval] = filtered + groupLanes * h;
                _mm_store_ps(gout[0] + i, f0);
                _mm_store_ps(gout[1] + i, f1);
                _mm_store_ps(gout[2] + i, f2);
                _mm_store_ps(gout[3] + i, f3);
            }
        for (; i < count; ++i)
        {
            const std::size_t at = start + i;
            for (std::size_t h = 0; h < groups; ++h)
            {
                const float* const* gin = in.data() + groupLanes * h;
                alignas(16) float y[groupLanes];
                _mm_store_ps(
                    y, biquadStep(c[h], _mm_setr_ps(gin[0][at], gin[1][at], gin[2][at], gin[3][at]),
                                  z0[h], z1[h]));
                for (std::size_t l = 0; l < groupLanes; ++l)
                    filtered[groupLanes * h + l][i] = y[l];
            }
        }
        for (std::size_t l = 0; l < used; ++l)
        {
            const VoiceSend* sends = sendSets[entries[l].sendSet].data();
            if (oneSend)
                emitFrames<true>(entries[l], sends, outputs[l], filtered[l], start, count);
            else if (entries[l].numSends > 0)
                emitFrames<false>(entries[l], sends, outputs[l], filtered[l], start, count);
        }
    }

    for (std::size_t h = 0; h < 2; ++h)
    {
        _mm256_store_pd(z0s + groupLanes * h, z0[h]);
        _mm256_store_pd(z1s + groupLanes * h, z1[h]);
    }
    for (std::size_t l = 0; l < used; ++l)
    {
        Filter& filter = *entries[l].filter;
        double* state = filter.sectionState();
        state[0] = z0s[l];
        state[1] = z1s[l];
        filter.endGlide(entries[l].glide);
        setAverageEnvelope(entries[l], outputs[l], frames);
    }
    return use;
}

/// One voice alone: its filter's own block (the same samples), then its output stage.
__attribute__((target("avx"))) void runOne(const VoiceLanes::Entry& e, float* input,
                                           const VoiceSend* sends, std::size_t frames) noexcept
{
    constexpr std::size_t interval = Filter::updateInterval;
    e.filter->processMono(input, input, e.glide.cutoff, e.glide.resonanceDb, e.glide.gainDb,
                          static_cast<unsigned>(frames));
    LaneOutput output = laneOutput(e);
    if (e.numSends > 0)
        for (std::size_t start = 0; start < frames; start += interval)
        {
            const std::size_t count = std::min(interval, frames - start);
            if (e.numSends == 1)
                emitFrames<true>(e, sends, output, input + start, start, count);
            else
                emitFrames<false>(e, sends, output, input + start, start, count);
        }
    setAverageEnvelope(e, output, frames);
}
#else
const bool lanesSupported = false;
#endif
} // namespace

VoiceLanes::VoiceLanes()
{
    setSamplesPerBlock(1024);
}

void VoiceLanes::setSamplesPerBlock(std::size_t frames)
{
    inputs_.assign((numLanes - 1) * stride(frames) + lineFloats, 0.0f);
    const auto address = reinterpret_cast<std::uintptr_t>(inputs_.data());
    first_ = inputs_.data() + (lineFloats - address / sizeof(float) % lineFloats) % lineFloats;
    blockSize_ = frames;
    for (FilterGlideRecord& record : records_)
        record.setSamplesPerBlock(frames);
    count_ = 0;
    enabled_ = supported() && frames > 0;
}

bool VoiceLanes::supported() noexcept
{
    return lanesSupported;
}

void VoiceLanes::join(const Entry& entry, float* input, std::span<const VoiceSend> sends,
                      std::size_t frames) noexcept
{
    if (count_ == 0)
    {
        firstInput_ = input;
        numSendSets_ = 0;
    }
    // A voice with the sends of the voice before it shares its set.
    auto same = [&](const SendSet& set) noexcept
    {
        for (std::size_t s = 0; s < sends.size(); ++s)
            if (set[s].left != sends[s].left || set[s].right != sends[s].right ||
                std::bit_cast<std::uint32_t>(set[s].gain) !=
                    std::bit_cast<std::uint32_t>(sends[s].gain))
                return false;
        return true;
    };
    if (numSendSets_ == 0 || entries_[count_ - 1].numSends != sends.size() ||
        !same(sendSets_[numSendSets_ - 1]))
        std::copy(sends.begin(), sends.end(), sendSets_[numSendSets_++].begin());
    Entry& joined = entries_[count_++];
    joined = entry;
    joined.numSends = static_cast<std::uint8_t>(sends.size());
    joined.sendSet = static_cast<std::uint8_t>(numSendSets_ - 1);
    frames_ = frames;
}

void VoiceLanes::finish() noexcept
{
    if (count_ == 0)
        return;
    const std::size_t count = std::exchange(count_, 0);
#if defined(TAMSEL_VOICE_LANES)
    // A voice alone runs its filter's own block: the lanes would cost as much as for four.
    if (count == 1)
        runOne(entries_[0], firstInput_, sendSets_[0].data(), frames_);
    else
    {
        std::array<const float*, numLanes> inputs{firstInput_};
        for (std::size_t l = 1; l < count; ++l)
            inputs[l] = first_ + (l - 1) * stride(frames_);
        // Keeping a glide costs a copy per step: whether this group keeps one is decided
        // before its filters find out whether they take the kept steps.
        const bool keep = recordKeeping_.nextMissKeeps();
        const auto use = runLanes({entries_.data(), count}, inputs.data(), sendSets_.data(),
                                  frames_, records_[record_], records_[record_ ^ 1], keep);
        if (use.taken)
            recordKeeping_.found();
        else
            recordKeeping_.missed();
        if (use.kept)
            record_ ^= 1;
    }
#endif
    for (std::size_t l = 0; l < count; ++l)
        if (entries_[l].voice->toBeCleanedUp())
            entries_[l].voice->reset();
}
} // namespace sfz

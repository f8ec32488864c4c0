// The voice's processor slot step, parallel combinations and the seven routing paths.
#include "voice/ProcessorRouting.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "dsp/processor/Processor.h"

namespace klvn::voice
{
namespace
{
// Four float lanes as the compiler's vector type: lane by lane the separate multiplies and adds
// of the scalar expressions (never fused). The slot's loops run four samples at a time through
// them, reading each group of four before writing it, so that a destination that is the source
// itself (a serial slot) is computed as sample by sample, without the compiler's overlap test
// falling back to one sample at a time.
using Lanes4 = float __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Lanes4 load4(const float* p) noexcept
{
    Lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store4(float* p, Lanes4 v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}
// The wet signal mixed with the dry one: mix x wet + (1 - mix) x dry.
[[gnu::always_inline]] inline Lanes4 mixed4(Lanes4 mix, Lanes4 wet, Lanes4 dry) noexcept
{
    return mix * wet + (1.f - mix) * dry;
}
} // namespace

bool ProcessorSlot::active() const noexcept
{
    return processor && !processor->bypassed;
}

namespace
{
// A mono slot's wet signal mixed with the dry one and then given the output gain, in one pass.
template <int N>
[[gnu::always_inline]] inline void mixMonoSlot(const ProcessorSlot& slot, const float* wet,
                                               const float* dry, float* destination) noexcept
{
    for (int k = 0; k < N; k += 4)
        _mm_storeu_ps(destination + k, mixMonoSlot4(slot, wet, dry, k));
}

// A slot's stereo output: its processor's `wetLeft` and `wetRight` signals mixed with the dry
// `left` and `right` ones into `destinationLeft` and `destinationRight` (may be the dry ones),
// then times the output gain, each in a pass of its own.
template <int N>
[[gnu::always_inline]] inline void mixStereoSlot(const ProcessorSlot& slot, const float* wetLeft,
                                                 const float* wetRight, const float* left,
                                                 const float* right, float* destinationLeft,
                                                 float* destinationRight) noexcept
{
    const float* mix = slot.mixRamp.line;
    const float* gain = slot.outputRamp.line;
    for (int k = 0; k < N; k += 4)
    {
        const Lanes4 m = load4(mix + k);
        const Lanes4 l = mixed4(m, load4(wetLeft + k), load4(left + k));
        const Lanes4 r = mixed4(m, load4(wetRight + k), load4(right + k));
        store4(destinationLeft + k, l);
        store4(destinationRight + k, r);
    }
    for (int k = 0; k < N; k += 4)
        store4(destinationLeft + k, load4(destinationLeft + k) * load4(gain + k));
    for (int k = 0; k < N; k += 4)
        store4(destinationRight + k, load4(destinationRight + k) * load4(gain + k));
}

// The slot keeps a mono signal mono.
bool keepsMonoSignal(const ProcessorSlot& slot, const VoiceSignal& source) noexcept
{
    return source.mono && slot.canProcessMono && !slot.processor->makesStereoFromMono();
}
} // namespace

template <int N>
bool runProcessorSlot(ProcessorSlot& slot, const ProcessorSlotTarget& target, VoiceSignal& source,
                      VoiceSignal& destination, float pitch) noexcept
{
    if (!slot.active())
        return false;
    auto* p = slot.processor;
    slot.floatValues = target.floatParams;
    slot.restsOnTargets = false;
    auto& mixRamp = slot.mixRamp;
    mixRamp.setTarget(target.mix, N);
    const float* mix = mixRamp.line;

    alignas(16) float wet[2][N];
    float* sl = source.channel[0];
    float* sr = source.channel[1];
    float* dl = destination.channel[0];
    float* dr = destination.channel[1];
    const bool mono = source.mono;
    auto& gainRamp = slot.outputRamp;
    gainRamp.setTarget(processorOutputGain(target.outputLevel), N);
    const float* gain = gainRamp.line;

    static_assert(N % 4 == 0);
    if (keepsMonoSignal(slot, source))
    {
        p->processMonoToMono(sl, wet[0], pitch);
        mixMonoSlot<N>(slot, wet[0], sl, dl);
        destination.mono = true;
        return true;
    }
    if (mono && slot.canProcessMono)
    {
        p->processMonoToStereo(sl, wet[0], wet[1], pitch);
        for (int k = 0; k < N; k += 4)
        {
            const Lanes4 dry = load4(sl + k);
            const Lanes4 m = load4(mix + k);
            store4(dl + k, mixed4(m, load4(wet[0] + k), dry));
            store4(dr + k, mixed4(m, load4(wet[1] + k), dry));
        }
    }
    else
    {
        // A processor without a mono path hears the mono signal on both inputs.
        if (mono)
            std::memcpy(sr, sl, sizeof(float) * N);
        p->processStereo(sl, sr, wet[0], wet[1], pitch);
        mixStereoSlot<N>(slot, wet[0], wet[1], sl, sr, dl, dr);
        destination.mono = false;
        return true;
    }

    for (int k = 0; k < N; k += 4)
        store4(dl + k, load4(dl + k) * load4(gain + k));
    for (int k = 0; k < N; k += 4)
        store4(dr + k, load4(dr + k) * load4(gain + k));
    destination.mono = false;
    return true;
}

namespace
{
// The sum of `count` branches, each scaled by `scale`, into `out`; a mono branch feeds both
// sides of a stereo result. `mono` decides the result's form.
template <int N>
void sumRoutingBranches(const VoiceSignal* const* branches, int count, float scale, bool mono,
                        VoiceSignal& out) noexcept
{
    for (int k = 0; k < N; ++k)
    {
        float l{0.f};
        float r{0.f};
        for (int b = 0; b < count; ++b)
        {
            l += branches[b]->channel[0][k];
            r += branches[b]->mono ? branches[b]->channel[0][k] : branches[b]->channel[1][k];
        }
        out.channel[0][k] = l * scale;
        if (!mono)
            out.channel[1][k] = r * scale;
    }
    out.mono = mono;
}

// Bit s: slot s is active. A slot outside `built` is not, and its line is not read.
std::uint8_t activeSlots(const ProcessorSlots& slots, std::uint8_t built) noexcept
{
    std::uint8_t active{0};
    for (unsigned m = built & 0x0fu; m != 0; m &= m - 1)
    {
        const int s = std::countr_zero(m);
        if (slots[static_cast<std::size_t>(s)].active())
            active = static_cast<std::uint8_t>(active | (1u << s));
    }
    return active;
}

// The slots of `members` in parallel, each from the signal into a branch of its own; the
// signal becomes the average of the branches that ran. Unchanged when none ran (or none of
// `members` is in `active`).
template <int N>
void runRoutingParallel(std::initializer_list<int> members, ProcessorSlots& slots,
                        const ProcessorSlotTargets& targets, VoiceSignal& signal, float pitch,
                        std::uint8_t active) noexcept
{
    VoiceSignal branch[4];
    const VoiceSignal* ran[4]{};
    int n{0};
    bool allMono{true};
    for (int s : members)
    {
        if (!((active >> s) & 1u))
            continue;
        auto& b = branch[n];
        if (!runProcessorSlot<N>(slots[s], targets[s], signal, b, pitch))
            continue;
        allMono = allMono && b.mono;
        ran[n] = &b;
        ++n;
    }
    if (n == 0)
        return;
    sumRoutingBranches<N>(ran, n, 1.f / static_cast<float>(n), allMono, signal);
}

template <int N>
void runRoutingSerial(ProcessorSlots& slots, const ProcessorSlotTargets& targets, int s,
                      VoiceSignal& x, float pitch, std::uint8_t active) noexcept
{
    if ((active >> s) & 1u)
        runProcessorSlot<N>(slots[s], targets[s], x, x, pitch);
}

template <int N>
void runRoutingSerialBranches(ProcessorSlots& slots, const ProcessorSlotTargets& targets,
                              VoiceSignal& signal, float pitch, std::uint8_t active) noexcept
{
    const bool aActive = (active & 0x3u) != 0;
    const bool bActive = (active & 0xcu) != 0;
    if (!aActive && !bActive)
        return;
    VoiceSignal a;
    VoiceSignal b;
    const VoiceSignal* ran[2]{};
    int n{0};
    if (aActive)
    {
        a = signal;
        runRoutingSerial<N>(slots, targets, 0, a, pitch, active);
        runRoutingSerial<N>(slots, targets, 1, a, pitch, active);
        ran[n++] = &a;
    }
    if (bActive)
    {
        b = signal;
        runRoutingSerial<N>(slots, targets, 2, b, pitch, active);
        runRoutingSerial<N>(slots, targets, 3, b, pitch, active);
        ran[n++] = &b;
    }
    // A branch without an active slot adds silence but keeps the signal's form.
    const bool mono = (aActive ? a.mono : signal.mono) && (bActive ? b.mono : signal.mono);
    sumRoutingBranches<N>(ran, n, n == 2 ? 0.5f : 1.f, mono, signal);
}
} // namespace

template <int N>
void routeProcessors(std::int32_t path, ProcessorSlots& slots, const ProcessorSlotTargets& targets,
                     VoiceSignal& signal, float pitch, std::uint8_t built) noexcept
{
    // Which slots run is asked once, of the slots that hold a processor alone: each slot's
    // line is read only when it may run.
    const std::uint8_t a = activeSlots(slots, built);
    if (a == 0)
        return;
    switch (path)
    {
    case 0: // linear
        for (int s = 0; s < 4; ++s)
            runRoutingSerial<N>(slots, targets, s, signal, pitch, a);
        break;
    case 1: // two parallel pairs in series
        runRoutingParallel<N>({0, 1}, slots, targets, signal, pitch, a);
        runRoutingParallel<N>({2, 3}, slots, targets, signal, pitch, a);
        break;
    case 2: // one, a parallel pair, one
        runRoutingSerial<N>(slots, targets, 0, signal, pitch, a);
        runRoutingParallel<N>({1, 2}, slots, targets, signal, pitch, a);
        runRoutingSerial<N>(slots, targets, 3, signal, pitch, a);
        break;
    case 3: // all four in parallel
        runRoutingParallel<N>({0, 1, 2, 3}, slots, targets, signal, pitch, a);
        break;
    case 4: // two serial branches in parallel
        runRoutingSerialBranches<N>(slots, targets, signal, pitch, a);
        break;
    case 5: // three in parallel, then the fourth
        runRoutingParallel<N>({0, 1, 2}, slots, targets, signal, pitch, a);
        runRoutingSerial<N>(slots, targets, 3, signal, pitch, a);
        break;
    default: // bypass
        break;
    }
}

void BatchedSlot::findCandidate(const ProcessorSlots& slots, std::uint8_t built) noexcept
{
    candidate = -1;
    candidateLinear = false;
    stereoCandidate = -1;
    const std::uint8_t a = activeSlots(slots, built);
    if (!std::has_single_bit(a))
        return;
    const int s = std::countr_zero(a);
    const auto& slot = slots[static_cast<std::size_t>(s)];
    stereoCandidate = slot.processor->batchesStereoBlocks() ? static_cast<std::int8_t>(s) : -1;
    if (!slot.canProcessMono || slot.processor->makesStereoFromMono())
        return;
    candidate = static_cast<std::int8_t>(s);
    candidateLinear = slot.processor->linearInSignal();
}

namespace detail
{
// Out of line: most blocks find both ramps' lines holding the targets already. (Inlined into
// the batched path, the ramps' loops draw a false warning.)
template <int N>
[[gnu::noinline]] void drawSlotRamps(ProcessorSlot& slot, float mix, float gain) noexcept
{
    slot.mixRamp.setTarget(mix, N);
    slot.outputRamp.setTarget(gain, N);
    slot.restsOnTargets = slot.mixRamp.steadyFrames == N && slot.outputRamp.steadyFrames == N;
}

template <int N>
void mixMonoSlotInto(const ProcessorSlot& slot, const float* wet, float* signal) noexcept
{
    mixMonoSlot<N>(slot, wet, signal, signal);
}

template void drawSlotRamps<16>(ProcessorSlot&, float, float) noexcept;
template void drawSlotRamps<32>(ProcessorSlot&, float, float) noexcept;
template <int N>
void mixStereoSlotInto(const ProcessorSlot& slot, const float* wetLeft, const float* wetRight,
                       float* left, float* right) noexcept
{
    mixStereoSlot<N>(slot, wetLeft, wetRight, left, right, left, right);
}

template void mixMonoSlotInto<16>(const ProcessorSlot&, const float*, float*) noexcept;
template void mixMonoSlotInto<32>(const ProcessorSlot&, const float*, float*) noexcept;
template void mixStereoSlotInto<16>(const ProcessorSlot&, const float*, const float*, float*,
                                    float*) noexcept;
template void mixStereoSlotInto<32>(const ProcessorSlot&, const float*, const float*, float*,
                                    float*) noexcept;
} // namespace detail

template <int N>
void finishBatchedSlot(ProcessorSlots& slots, VoiceSignal& signal, BatchedSlot& waiting) noexcept
{
    auto& slot = slots[static_cast<std::size_t>(waiting.slot)];
    float* l = signal.channel[0];
    if (waiting.stereo)
    {
        float* r = signal.channel[1];
        float* wetLeft = waiting.wet;
        float* wetRight = waiting.wet + VoiceSignal::maxFrames;
        slot.processor->finishBatchedStereo(wetLeft, wetRight);
        mixStereoSlot<N>(slot, wetLeft, wetRight, l, r, l, r);
        waiting.endStereoWait();
        return;
    }
    slot.batched.finish(*slot.processor, waiting.wet);
    mixMonoSlot<N>(slot, waiting.wet, l, l);
    waiting.endWait();
}

template void finishBatchedSlot<16>(ProcessorSlots&, VoiceSignal&, BatchedSlot&) noexcept;
template void finishBatchedSlot<32>(ProcessorSlots&, VoiceSignal&, BatchedSlot&) noexcept;
template bool runProcessorSlot<16>(ProcessorSlot&, const ProcessorSlotTarget&, VoiceSignal&,
                                   VoiceSignal&, float) noexcept;
template bool runProcessorSlot<32>(ProcessorSlot&, const ProcessorSlotTarget&, VoiceSignal&,
                                   VoiceSignal&, float) noexcept;
template void routeProcessors<16>(std::int32_t, ProcessorSlots&, const ProcessorSlotTargets&,
                                  VoiceSignal&, float, std::uint8_t) noexcept;
template void routeProcessors<32>(std::int32_t, ProcessorSlots&, const ProcessorSlotTargets&,
                                  VoiceSignal&, float, std::uint8_t) noexcept;
} // namespace klvn::voice

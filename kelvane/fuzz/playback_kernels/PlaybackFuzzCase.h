// One playback case decoded from bytes: a tiny sample (1 to 40 frames), any of the 32 kernel
// indices (the general kernel or one made for an interpolation, which may differ from the
// playhead's, copying a one-channel output into the right one or not), hostile markers, rates (0,
// huge, negative), directions, fades, curves, block sizes and interpolation values, run for up to
// 64 blocks with the caller's loop flag and marker edits in between. `runPlaybackFuzzCase` returns
// a description of the first broken promise, or null: positions inside [0, frames], fractions of 24
// bits, finite and bounded output, nothing written past the block. Each case runs twice, its
// channels (with their 8 zero frames on each side) flush against an inaccessible page after them
// and then before them, so a stray read of either type faults in any build; float channels also
// fill the rest of their page with NaN, so a stray read on the other side shows in the output.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#include "../../tests/support/guard_page_buffer.h"
#include "dsp/SamplePlayback.h"
#include "dsp/SincTable.h"

namespace playback_fuzz
{
class ByteReader
{
  public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() noexcept { return at_ < size_ ? data_[at_++] : 0; }
    std::int64_t int64() noexcept
    {
        std::uint64_t v{0};
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | byte();
        return static_cast<std::int64_t>(v);
    }
    /// A value in [lo, hi].
    std::int32_t range(std::int32_t lo, std::int32_t hi) noexcept
    {
        const auto span = static_cast<std::uint32_t>(hi - lo + 1);
        const std::uint32_t v = (static_cast<std::uint32_t>(byte()) << 8) | byte();
        return lo + static_cast<std::int32_t>(v % span);
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_{0};
};

using Guarded = klvn::test::GuardPageBuffer::Guarded;

template <typename T> struct FuzzChannel
{
    T* data{nullptr};

    FuzzChannel(const klvn::test::GuardPageBuffer& memory, Guarded side, int frames, ByteReader& in)
    {
        const T outside = std::is_same_v<T, float> ? std::numeric_limits<T>::quiet_NaN() : T{};
        std::fill_n(memory.pageStart<T>(), memory.pageElements<T>(), outside);
        T* padded = memory.place<T>(static_cast<std::size_t>(frames) + 16, side);
        std::fill_n(padded, frames + 16, T{});
        data = padded + 8;
        for (int j = 0; j < frames; ++j)
        {
            const auto v = static_cast<std::int16_t>((in.byte() << 8) | in.byte());
            if constexpr (std::is_same_v<T, float>)
                data[j] = static_cast<float>(v) / 32768.f;
            else
                data[j] = v;
        }
    }
};

/// Which kernel a case runs: the general one, or the one made for the playhead's interpolation
/// or for another, with or without the copy of a one-channel output into the right one.
struct KernelChoice
{
    bool madeForInterpolation{false};
    bool anotherInterpolation{false};
    bool copyMonoToRight{false};
};

template <typename T>
const char* runTyped(ByteReader& in, Guarded side, int frames, int index, bool rawFields,
                     KernelChoice choice)
{
    static const klvn::test::GuardPageBuffer memory[2];
    FuzzChannel<T> c0(memory[0], side, frames, in);
    FuzzChannel<T> c1(memory[1], side, frames, in);
    const bool looping = (index & 4) != 0;

    klvn::dsp::SamplePlayhead ph;
    klvn::dsp::PlayheadStart s;
    s.start = in.range(-3, frames + 3);
    s.end = in.range(-3, frames + 3);
    s.loopStart = in.range(-3, frames + 3);
    s.loopEnd = in.range(-3, frames + 3);
    s.looping = looping;
    s.reverse = (in.byte() & 1) != 0;
    s.loopFade = in.range(-4, 60);
    s.loopCurve = static_cast<float>(in.range(-100, 300)) / 100.f;
    s.interpolation = in.range(-1, 6);
    const std::uint8_t rateKind = in.byte() % 4;
    if (rateKind == 0)
        s.increment = in.int64(); // anything, including 0 and the extremes
    else
        s.increment = static_cast<std::int64_t>(in.range(-20 * 256, 20 * 256)) << 16;
    s.blockSize = static_cast<std::int16_t>(in.range(0, 32));
    klvn::dsp::startPlayhead(ph, s, frames);
    if (rawFields)
    {
        // Fields as a careless caller might leave them: markers and position off the sample.
        ph.position = in.range(-50, frames + 50);
        ph.loopStart = in.range(-50, frames + 50);
        ph.loopEnd = in.range(-50, frames + 50);
        ph.playEnd = in.range(-50, frames + 50);
        ph.direction = static_cast<std::int16_t>(in.range(-1, 1));
    }

    klvn::dsp::PlaybackBuffers b;
    b.channel0 = c0.data;
    b.channel1 = c1.data;
    b.sampleFrames = frames;
    b.copyMonoToRight = choice.copyMonoToRight;
    float left[40];
    float right[40];
    const auto kernel = !choice.madeForInterpolation ? klvn::dsp::playbackKernelAt(index)
                        : choice.anotherInterpolation
                            ? klvn::dsp::playbackKernelAt(index, (s.interpolation + 2) % 5)
                            : klvn::dsp::playbackKernelAt(index, s.interpolation);
    const int blocks = 1 + in.range(0, 63);
    for (int k = 0; k < blocks; ++k)
    {
        for (int i = 0; i < 40; ++i)
            left[i] = right[i] = 1234.f;
        b.outputLeft = left;
        b.outputRight = right;
        const std::uint8_t flags = in.byte();
        ph.keepLooping = (flags & 1) != 0;
        if ((flags & 6) == 6)
        {
            auto clampFrame = [&](std::int32_t v) { return v < 0 ? 0 : (v > frames ? frames : v); };
            klvn::dsp::updatePlaybackBounds(
                ph, clampFrame(in.range(-3, frames + 3)), clampFrame(in.range(-3, frames + 3)),
                clampFrame(in.range(-3, frames + 3)), clampFrame(in.range(-3, frames + 3)), looping,
                (index & 2) != 0, (index & 1) != 0);
        }
        ph.recomputeDerived();
        kernel(ph, b);
        const bool stereo = (index & 16) != 0;
        for (int i = 0; i < 40; ++i)
        {
            const bool written = i < ph.blockSize;
            if (written)
            {
                if (!std::isfinite(left[i]) || std::fabs(left[i]) > 8.f)
                    return "left output not finite or out of range (a read outside the buffer?)";
                if (stereo && (!std::isfinite(right[i]) || std::fabs(right[i]) > 8.f))
                    return "right output not finite or out of range";
                if (!stereo && !choice.copyMonoToRight && right[i] != 1234.f)
                    return "a one-channel kernel wrote the right output";
                if (!stereo && choice.copyMonoToRight &&
                    std::memcmp(&left[i], &right[i], sizeof(float)) != 0)
                    return "a one-channel kernel's copy differs from its left output";
            }
            else if (left[i] != 1234.f || right[i] != 1234.f)
            {
                return "a kernel wrote past its block";
            }
        }
        if (ph.position < 0 || ph.position > frames)
            return "position left the sample";
        if (ph.fraction < 0 || ph.fraction > 0xFFFFFF)
            return "fraction outside 24 bits";
    }
    return nullptr;
}

inline const char* runPlaybackFuzzCase(const std::uint8_t* data, std::size_t size)
{
    klvn::dsp::sincTable.initialize();
    for (const Guarded side : {Guarded::after, Guarded::before})
    {
        ByteReader in(data, size);
        const std::uint8_t shape = in.byte();
        const int frames = (shape & 0x80) ? 1 + in.range(0, 39) : 1 + (shape & 7);
        const int index = in.byte() & 31;
        const bool rawFields = (shape & 0x40) != 0;
        const int kernelBits = (shape >> 3) & 3;
        KernelChoice choice;
        choice.madeForInterpolation = kernelBits != 0;
        choice.anotherInterpolation = kernelBits == 3;
        choice.copyMonoToRight = (kernelBits & 1) != 0;
        const char* broken =
            (index & 8) ? runTyped<float>(in, side, frames, index, rawFields, choice)
                        : runTyped<std::int16_t>(in, side, frames, index, rawFields, choice);
        if (broken)
            return broken;
    }
    return nullptr;
}
} // namespace playback_fuzz

// The granular engine's spectral mode: 4,096-point frames a hop of 1,024 apart, their
// magnitudes kept in a few snapshots read back at the position, warped, transposed, shaped,
// glitched while frozen and resynthesised with advancing phases by overlap-add.
#include <nxa/effects/nimbus/GranularEngine.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "NimbusTables.h"

namespace nxa::effects::nimbus
{
namespace
{
constexpr int N = SpectralChannel::frameLength;
constexpr int H = SpectralChannel::hop;
constexpr int B = SpectralChannel::bins;
constexpr int ringLength = SpectralChannel::ringLength;

// Length of the complex transform that carries a real frame of N, and the offset of the sine half
// in a spectrum. The twiddle and bit-reversal tables hold 2,048 entries, so N cannot change alone.
constexpr int M = N / 2;

/// In-place radix-2 transform of 2,048 complex values, e^(-2 pi i k n / M).
void transform(float* re, float* im) noexcept
{
    const auto& t = detail::tables();
    for (int i = 0; i < M; ++i)
    {
        const int j = t.bitReversed[static_cast<std::size_t>(i)];
        // Each pair is swapped once; acting on j < i too would swap it back.
        if (j > i)
        {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int half = 1; half < M; half <<= 1)
    {
        // The stages sit end to end in the tables: half = 4 uses entries 4 to 7.
        const float* wr = t.stageCos.data() + half;
        const float* wi = t.stageSin.data() + half;
        for (int i = 0; i < M; i += 2 * half)
        {
            float* ar = re + i;
            float* ai = im + i;
            float* br = ar + half;
            float* bi = ai + half;
            for (int j = 0; j < half; ++j)
            {
                const float xr = br[j] * wr[j] - bi[j] * wi[j];
                const float xi = br[j] * wi[j] + bi[j] * wr[j];
                br[j] = ar[j] - xr;
                bi[j] = ai[j] - xi;
                ar[j] += xr;
                ai[j] += xi;
            }
        }
    }
}

/// p[k] = sum y[n] cos(2 pi k n / N) (k = 0 .. N/2), p[N/2 + k] = sum y[n] sin(...) (k = 1 ..
/// N/2 - 1): the even and odd samples as one complex sequence of half the length, split after.
void forward(const float* y, float* p, float* re, float* im) noexcept
{
    const auto& t = detail::tables();
    for (int n = 0; n < M; ++n)
    {
        re[n] = y[2 * n];
        im[n] = y[2 * n + 1];
    }
    transform(re, im);
    for (int k = 0; k <= M / 2; ++k)
    {
        // The mask sends k = 0 to itself. Otherwise k = 1 pairs with 2,047, so one pass over half
        // the range yields both bins.
        const int q = (M - k) & (M - 1);
        // E = (Z[k] + conj Z[q]) / 2, O = (Z[k] - conj Z[q]) / 2i; X[k] = E + W^k O, and
        // X[M - k] = conj(E - W^k O).
        const float er = 0.5f * (re[k] + re[q]), ei = 0.5f * (im[k] - im[q]);
        const float orr = 0.5f * (im[k] + im[q]), oi = -0.5f * (re[k] - re[q]);
        const float wr = t.splitCos[static_cast<std::size_t>(k)];
        const float wi = t.splitSin[static_cast<std::size_t>(k)];
        const float tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
        // X[k] = (er + tr) + i (ei + ti); the sine sums are minus the imaginary parts.
        p[k] = er + tr;
        if (k > 0)
            p[M + k] = -(ei + ti);
        if (k > 0 && k < M / 2)
        {
            p[M - k] = er - tr;
            p[M + (M - k)] = (ei - ti);
        }
        if (k == 0)
            p[M] = er - tr;
    }
}

/// y[n] = p[0] + p[N/2] (-1)^n + 2 sum (p[k] cos + p[N/2 + k] sin); unnormalised (N times the
/// signal of a forward transform).
void inverse(const float* p, float* y, float* re, float* im) noexcept
{
    const auto& t = detail::tables();
    auto X = [&](int k, float& r, float& i)
    {
        // The two end bins are real. For k = 0 the sine slot would be p[M], which holds the last
        // bin, and for k = M it would lie past the end.
        if (k == 0 || k == M)
        {
            r = p[k];
            i = 0.f;
            return;
        }
        r = p[k];
        i = -p[M + k];
    };
    // Z'[k] = (X[k] + conj X[M - k]) + i (X[k] - conj X[M - k]) W^-k, conjugated so that the
    // forward transform inverts it.
    for (int k = 0; k < M; ++k)
    {
        float ar, ai, br, bi;
        X(k, ar, ai);
        X(M - k, br, bi);
        bi = -bi;
        const float sr = ar + br, si = ai + bi;
        const float dr = ar - br, di = ai - bi;
        // W^-k = e^(2 pi i k / N); beyond k = M / 2 from its mirror, cos(pi - x) = -cos x.
        const int kk = k <= M / 2 ? k : M - k;
        const float wre = k <= M / 2 ? t.splitCos[static_cast<std::size_t>(kk)]
                                     : -t.splitCos[static_cast<std::size_t>(kk)];
        const float wi = -t.splitSin[static_cast<std::size_t>(kk)];
        const float odr = dr * wre - di * wi, odi = dr * wi + di * wre;
        // Z' = S + i O.
        re[k] = sr - odi;
        im[k] = -(si + odr);
    }
    transform(re, im);
    for (int n = 0; n < M; ++n)
    {
        y[2 * n] = re[n];
        y[2 * n + 1] = -im[n];
    }
}

/// The angle of (re, im) in 16-bit units (65,536 a turn), from the arcsine table.
std::uint16_t angleOf(float re, float im, float magnitude) noexcept
{
    const auto& as = detail::tables().arcSine;
    const float ar = std::fabs(re), ai = std::fabs(im);
    // The table is entered with the smaller leg, so the ratio stays near or below 0.707, where the
    // arcsine is not steep. magnitude must not be zero.
    const float small = std::min(ar, ai);
    const int j = std::clamp(static_cast<int>(small / magnitude * 512.f + 0.5f), 0, 512);
    int angle = as[static_cast<std::size_t>(j)];
    // The octant unfolds in two steps. For (-3, 4) with magnitude 5, the entry for 0.6 is about
    // 6,707; the larger im makes it 9,677, and the negative re makes it 23,091, about 126.8
    // degrees.
    if (ai > ar)
        angle = 16384 - angle;
    if (re >= 0.f)
        angle = im >= 0.f ? angle : -angle;
    else
        angle = im >= 0.f ? 32768 - angle : 32768 + angle;
    return static_cast<std::uint16_t>(angle);
}

// Cubics, highest power first, from a frequency in 0..1 to the one that is read for it. Row 2 is
// the identity, and row 5 repeats row 4 so that row + 1 exists at the end of the range.
constexpr float warpRows[6][4] = {{10.5882f, -14.8824f, 5.29412f, 0.f},
                                  {-7.3333f, 9.f, -1.79167f, 0.125f},
                                  {0.f, 0.f, 1.f, 0.f},
                                  {0.f, 0.5f, 0.5f, 0.f},
                                  {-7.3333f, 9.5f, -2.41667f, 0.25f},
                                  {-7.3333f, 9.5f, -2.41667f, 0.25f}};
} // namespace

void GranularEngine::layOutSpectral() noexcept
{
    const bool stereo = channels == 2;
    std::byte* storage[2] = {memoryA, stereo ? memoryB : memoryA};
    const std::size_t bytes[2] = {stereo ? memoryBSize : sizeA, stereo ? sizeB : sizeA};
    // Stereo gives each channel its own block with one of the two work buffers in front; mono puts
    // both, 16,384 bytes each, at the start of memoryA.
    spectralW1 = reinterpret_cast<float*>(storage[0]);
    spectralW2 = reinterpret_cast<float*>(storage[channels - 1] + (stereo ? 0 : 16384));
    // Each channel: its rings after the transform buffers it holds, then its slots.
    int slots = 7;
    std::size_t offsets[2]{};
    for (int c = 0; c < channels; ++c)
    {
        const std::size_t used = (stereo ? 16384 : 32768) + 24576;
        offsets[c] = used;
        slots = std::min(slots, static_cast<int>((bytes[c] - used) / (B * sizeof(float))));
    }
    for (int c = 0; c < 2; ++c)
    {
        auto& s = spectral[static_cast<std::size_t>(c)];
        s = SpectralChannel{};
        // Drops a frame that is part worked, as its buffers are being laid out afresh.
        spectralStage = 0;
        if (c >= channels)
            continue;
        std::byte* base = storage[c] + (stereo ? 16384 : 32768);
        s.inputRing = reinterpret_cast<std::int16_t*>(base);
        s.outputRing = s.inputRing + ringLength;
        std::memset(base, 0, 2 * ringLength * sizeof(std::int16_t));
        // One slot is held back for phase and increment, which at 16 bits each fill the space of B
        // floats together. Seven slots thus give six snapshots; spectralProcess needs at least
        // one.
        s.snapshots = slots - 1;
        std::byte* slot = storage[c] + offsets[c];
        for (int k = 0; k < s.snapshots; ++k)
        {
            s.snapshot[static_cast<std::size_t>(k)] = reinterpret_cast<float*>(slot);
            std::memset(slot, 0, B * sizeof(float));
            slot += B * sizeof(float);
        }
        // Phases and increments start at zero, so that a re-entered mode does not resynthesise
        // with angles left from what the storage held before.
        s.phase = reinterpret_cast<std::uint16_t*>(slot);
        s.increment = s.phase + B;
        std::memset(slot, 0, 2 * B * sizeof(std::uint16_t));
    }
}

void GranularEngine::runSpectral(const Frame* in, Frame* wet, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        auto& s = spectral[static_cast<std::size_t>(c)];
        for (int i = 0; i < n; ++i)
        {
            s.inputRing[s.ringIndex] = saturate16(in[i][c] * 32768.f);
            // The factor is 1 / 16,384, not 1 / 32,768: inverse returns 4,096 times the signal and
            // the overlap-add divides by 8,192, so the extra 2 restores the level, windows aside.
            wet[i][c] = static_cast<float>(s.outputRing[s.ringIndex]) * 6.1035156e-05f;
            s.ringIndex = s.ringIndex + 1 == ringLength ? 0 : s.ringIndex + 1;
            if (++s.sinceFrame == H)
            {
                s.sinceFrame = 0;
                // A count and not a flag, so a frame that comes due while another is being worked
                // waits its turn.
                ++s.framesReady;
            }
        }
    }
}

// A due frame is worked in four steps on four successive chunks (window and forward transform,
// the bin work, the inverse transform, the overlap-add), one channel after the other, so that
// no chunk carries the whole of it. The frame's result is first read a hop after it was due, far
// later than its eighth chunk, so the output is the same as if it were worked at once.
void GranularEngine::spectralStep() noexcept
{
    if (spectralStage == 0)
    {
        // Both channels share the two work buffers, so the next one is chosen only after the
        // previous frame has gone through all four steps. Step 1 then runs in this same call.
        for (int c = 0; c < channels && spectralStage == 0; ++c)
        {
            const auto& s = spectral[static_cast<std::size_t>(c)];
            if (s.inputRing && s.framesReady != s.framesDone)
            {
                spectralBusy = c;
                spectralStage = 1;
            }
        }
        if (spectralStage == 0)
            return;
    }
    auto& s = spectral[static_cast<std::size_t>(spectralBusy)];
    const auto& window = detail::tables().window;
    float* w1 = spectralW1;
    float* w2 = spectralW2;
    // The frame in the ring, as the two runs before and after its wrap.
    const int firstRun = std::min(N, ringLength - s.analysisStart);
    // The buffers trade places from step to step: samples in w1, their spectrum in w2, the new
    // spectrum in w1, the new samples in w2.
    switch (spectralStage)
    {
    case 1:
        for (int i = 0; i < firstRun; ++i)
            w1[i] = static_cast<float>(s.inputRing[s.analysisStart + i]) *
                    window[static_cast<std::size_t>(i)];
        for (int i = firstRun; i < N; ++i)
            w1[i] = static_cast<float>(s.inputRing[s.analysisStart + i - ringLength]) *
                    window[static_cast<std::size_t>(i)];
        forward(w1, w2, fftReal.data(), fftImag.data());
        break;
    case 2:
        spectralProcess(s, w2, w1);
        break;
    case 3:
        inverse(w1, w2, fftReal.data(), fftImag.data());
        break;
    default:
        for (int i = 0; i < N; ++i)
        {
            const int at = i < firstRun ? s.analysisStart + i : s.analysisStart + i - ringLength;
            float v = std::trunc(w2[i] * window[static_cast<std::size_t>(i)] / 8192.f);
            // The first N - H samples add to what earlier frames left there. The last H replace
            // what the ring still holds from its previous round.
            if (i < N - H)
                v += static_cast<float>(s.outputRing[at]);
            s.outputRing[at] = saturate16(v);
        }
        ++s.framesDone;
        s.analysisStart = (s.analysisStart + H) % ringLength;
        spectralStage = 0;
        return;
    }
    ++spectralStage;
}

void GranularEngine::spectralProcess(SpectralChannel& c, float* p, float* d) noexcept
{
    const auto& prm = parameters;
    const float shaping = prm.texture;
    const float u = 0.99f * prm.density + 0.01f;
    // Amount of phase scatter, by the distance of density from its middle: 0 at 0.5, 1 at either
    // end. finish takes off another 0.05, so from about 0.35 to 0.65 the phases are left alone.
    const float scramble =
        std::clamp(4.2f * (prm.density - 0.5f) * (prm.density - 0.5f) - 0.05f, 0.f, 1.f);
    const float sz = prm.size - 0.5f;
    // Sizes of 0, 0.5 and 1 map to themselves, and the cube keeps the values between close to 0.5,
    // the unwarped setting.
    const float warpIndex = 4.f * sz * sz * sz + 0.5f;

    p[0] = 0.f;
    p[N / 2] = 0.f;
    const float r = semitoneRatio(prm.pitch);
    const int S = c.snapshots;
    // With six snapshots and position 0.5, e is 2.5, so snapshots 2 and 3 share the writing and
    // reading equally. At position 1 both pointers name the last one and frac is 0.
    const float e = static_cast<float>(S - 1) * prm.position;
    const int j = std::clamp(static_cast<int>(e), 0, S - 1);
    const float frac = e - static_cast<float>(j);
    float* A = c.snapshot[static_cast<std::size_t>(j)];
    float* Bs = c.snapshot[static_cast<std::size_t>(std::min(j + 1, S - 1))];

    // While frozen the new spectrum is ignored: snapshots and increments stay as they are, and
    // only the phases advance, in finish.
    if (!prm.freeze)
    {
        for (int k = 1; k < B; ++k)
        {
            const float re = p[k], im = p[N / 2 + k];
            const float m2 = re * re + im * im;
            float magnitude = 0.f;
            std::uint16_t angle = 0;
            // Zero would divide by zero in angleOf, and a value that is not finite would persist
            // in the snapshots, as they are updated from themselves.
            if (m2 != 0.f && std::isfinite(m2))
            {
                magnitude = m2 * fastInverseSqrt(m2);
                angle = angleOf(re, im, magnitude);
            }
            p[k] = magnitude;
            // Measured from the phase as finish left it after advancing. The 16-bit difference
            // wraps, so from 65,000 to 100 is 636.
            c.increment[k] = static_cast<std::uint16_t>(angle - c.phase[k]);
            c.phase[k] = angle;
        }
        const float w1 = 1.f - frac, w2 = frac;
        if (u < 0.5f)
        {
            // Each bin updates by chance: at u = 0.25 about one in four, and towards 0.5 nearly
            // all, which meets the next branch at v = 0.
            const auto threshold = static_cast<std::uint32_t>((2.f * u) * (2.f * u) * 65535.f);
            for (int k = 0; k < B; ++k)
                if ((random.step() >> 16) <= threshold)
                {
                    A[k] += (p[k] - A[k]) * w1;
                    Bs[k] += (p[k] - Bs[k]) * w2;
                }
        }
        else if (const float v = (u - 0.5f) * 2.f; v < 0.5f)
        {
            for (int k = 0; k < B; ++k)
            {
                A[k] += (p[k] - A[k]) * (1.f - v) * w1;
                Bs[k] += (p[k] - Bs[k]) * (1.f - v) * w2;
            }
        }
        else
        {
            // Starts from z = g = 0.5, matching the branch before. At v = 1, z is 0.85 and g is
            // 0.745, so with w1 = 1 a steady magnitude builds up to 0.745 / 0.15, about five times
            // its input.
            const float z = (v - 0.5f) * 0.7f + 0.5f;
            const float g = 2.f * (z - 0.5f) * (z - 0.5f) + 0.5f;
            for (int k = 0; k < B; ++k)
            {
                A[k] = A[k] * (1.f - w1 * (1.f - z)) + g * w1 * p[k];
                Bs[k] = Bs[k] * (1.f - w2 * (1.f - z)) + g * w2 * p[k];
            }
        }
    }

    // Read back at the position.
    for (int k = 0; k < B; ++k)
        d[k] = A[k] + (Bs[k] - A[k]) * frac;

    // Warp along the frequency axis.
    {
        const float x4 = std::clamp(warpIndex * 4.f, 0.f, 4.f);
        const int row = std::min(static_cast<int>(x4), 4);
        const float f = x4 - static_cast<float>(row);
        float a[4];
        for (int i = 0; i < 4; ++i)
            a[i] = warpRows[row][i] + (warpRows[row + 1][i] - warpRows[row][i]) * f;
        float x = 0.f;
        const float dx = 1.f / static_cast<float>(B);
        p[0] = d[0];
        for (int k = 1; k < B; ++k)
        {
            x += dx;
            float at = static_cast<float>(B) * (((a[0] * x + a[1]) * x + a[2]) * x + a[3]);
            at = std::clamp(at, 0.f, static_cast<float>(B - 2));
            const int i = static_cast<int>(at);
            p[k] = d[i] + (d[i + 1] - d[i]) * (at - static_cast<float>(i));
        }
    }

    // Transpose.
    auto& q = transposeScratch;
    if (r == 1.f)
        std::copy(p, p + B, q.begin());
    else if (r > 1.f)
    {
        q[0] = p[0];
        for (int k = 1; k < B; ++k)
        {
            // Going up, each output bin fetches its source, so no gaps open between them: at r =
            // 2, bin 9 takes bin 5.
            const float t = 1.f + static_cast<float>(k - 1) / r;
            const int i = std::min(static_cast<int>(t), B - 2);
            q[static_cast<std::size_t>(k)] = p[i] + (p[i + 1] - p[i]) * (t - static_cast<float>(i));
        }
    }
    else
    {
        // Going down, each source bin is shared between two targets and summed, since fetching
        // would skip some. The sums need a cleared q.
        std::fill(q.begin(), q.end(), 0.f);
        for (int k = 1; k < B; ++k)
        {
            const float t = 1.f + static_cast<float>(k - 1) * r;
            const int i = std::min(static_cast<int>(t), B - 1);
            const float f = t - static_cast<float>(i);
            q[static_cast<std::size_t>(i)] += (1.f - f) * p[k];
            q[static_cast<std::size_t>(i + 1)] += f * p[k];
        }
    }
    std::copy(q.begin(), q.begin() + B, d);

    auto glitch = [&]
    {
        switch (c.glitchKind)
        {
        case 0:
        {
            float held = 0.f;
            for (int k = 0; k < B; ++k)
            {
                // On average one bin in 16 is picked, and those after it repeat the pick, 1%
                // louder each step. Bins before the first pick are silent.
                if (((random.step() >> 16) & 15u) == 0)
                    held = d[k];
                d[k] = held;
                held *= 1.01f;
            }
            break;
        }
        case 1:
        {
            const float s = static_cast<float>((random.step() >> 16) & 7u) * 0.25f + 1.f;
            float reader = 0.f;
            for (int k = 0; k < B; ++k)
            {
                // Works in place, reading ahead of the write: at s = 2, bin 10 takes bin 20. Once
                // reader wraps, it meets bins already changed.
                d[k] = d[static_cast<int>(reader)];
                reader += s;
                if (reader >= static_cast<float>(B))
                    reader = 0.f;
            }
            break;
        }
        case 2:
        {
            int top = 0;
            for (int k = 1; k < B; ++k)
                if (d[k] > d[top])
                    top = k;
            d[top] = 0.f;
            top = 0;
            for (int k = 1; k < B; ++k)
                if (d[k] > d[top])
                    top = k;
            d[top] *= 8.f;
            break;
        }
        default:
            for (int k = 0; k < B; ++k)
                if (((random.step() >> 16) & 15u) == 0)
                    d[k] *= static_cast<float>(k) / 16.f;
            break;
        }
    };

    auto finish = [&]
    {
        if (shaping <= 0.48f)
        {
            // Rounds magnitudes towards zero in coarse steps. At shaping 0 the ratio is 1 / 512
            // and a step is 512 x 8,192, about 4.2 million; at 0.48 it is about 13,400, so fewer
            // weak bins vanish.
            const float t2 = 2.f * shaping;
            const float qs = semitoneRatio(-108.f * (1.f - t2 * t2)) * 0.5f / static_cast<float>(N);
            for (int k = 0; k < B; ++k)
                d[k] = std::trunc(d[k] * qs) / qs;
        }
        else if (shaping >= 0.52f)
        {
            float M = 0.f;
            for (int k = 0; k < B; ++k)
                M = std::max(M, d[k]);
            for (int k = 1; k < B; ++k)
            {
                // The small addend keeps a silent frame from dividing by zero.
                const float b = d[k] / (M + 0.0001f);
                const float o = 1.f - b;
                // Lifts weak bins and lowers strong ones: at shaping 1, b = 0.25 becomes about
                // 0.415 and b = 1 becomes 0.04.
                d[k] = ((shaping - 0.52f) * 2.f * (4.f * b * o * o * o - b) + b) * M;
            }
        }
        std::array<std::uint16_t, B>& angles = outputAngles;
        for (int k = 0; k < B; ++k)
        {
            // Taken before the advance, so an unfrozen frame starts from its own analysed angle.
            angles[static_cast<std::size_t>(k)] = c.phase[k];
            c.phase[k] = static_cast<std::uint16_t>(
                c.phase[k] + static_cast<int>(static_cast<float>(c.increment[k]) * r));
        }
        const float f = std::clamp((scramble - 0.05f) * 1.06f, 0.f, 1.f);
        const int s = static_cast<int>(f * f * 32768.f);
        for (int k = 0; k < B; ++k)
        {
            // At the full s of 32,768 the offset spans a whole turn either way, and the product,
            // at most 2^30, still fits an int.
            const auto state = static_cast<std::int32_t>(random.step());
            angles[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(
                angles[static_cast<std::size_t>(k)] + ((s * (state >> 16)) >> 14));
        }
        for (int k = 1; k < B; ++k)
        {
            // The table has 1,024 steps a turn, and 256 more is the quarter turn that gives the
            // cosine.
            const int t = angles[static_cast<std::size_t>(k)] >> 6;
            const float m = d[k];
            d[k] = m * sineEntry(t + 256);
            d[N / 2 + k] = m * sineEntry(t);
        }
        // d is the buffer that held the windowed input, and inverse reads all bins up to N / 2, so
        // those from B on must be cleared.
        for (int k = B; k < N / 2; ++k)
        {
            d[k] = 0.f;
            d[N / 2 + k] = 0.f;
        }
    };

    if (prm.gate)
    {
        // glitch works on magnitudes, so it has to run before finish turns them into cosine and
        // sine parts.
        glitch();
        finish();
    }
    else
    {
        finish();
        // Drawn only while the gate is off, so one kind lasts for as long as the gate is held.
        c.glitchKind = static_cast<int>((random.step() >> 16) & 3u);
    }
    // These slots still hold a magnitude and an old input sample, which inverse would add as a
    // constant and an alternating tone.
    d[0] = 0.f;
    d[N / 2] = 0.f;
}
} // namespace nxa::effects::nimbus

// The stages after the granular engine's mode: the diffuser (four allpasses a side), the
// delay-line pitch shifter of the looping delay, the two tone filters and the reverb (an
// allpass input chain into two cross-coupled damped loops, one modulated).
#include <nxa/effects/nimbus/GranularEngine.h>

#include <algorithm>
#include <cmath>

namespace nxa::effects::nimbus
{
void GranularEngine::diffuse(Frame* wet, int n) noexcept
{
    // Mode 0 brings the diffuser in over the last quarter of texture: 0.875 gives 0.5. The chains
    // run even at 0, so the ring is already filled when amount rises.
    const float amount =
        mode == 0 ? (parameters.texture > 0.75f ? (parameters.texture - 0.75f) * 4.f : 0.f)
                  : parameters.density;
    constexpr float k = 0.625f;
    constexpr int left[4][2] = {{0, 125}, {127, 306}, {308, 576}, {578, 1021}};
    constexpr int right[4][2] = {{1023, 1173}, {1175, 1379}, {1381, 1625}, {1627, 2031}};
    float* ring = diffuserRing;
    for (int i = 0; i < n; ++i)
    {
        // The index runs backwards, so index + d is what was written d frames ago. Each section is
        // {write, read}: {0, 125} delays by 125. The two sides use separate ranges of one ring.
        diffuserIndex = diffuserIndex == 0 ? 2047 : diffuserIndex - 1;
        auto chain = [&](const int(&sections)[4][2], float x)
        {
            for (const auto& s : sections)
            {
                const float u = ring[(diffuserIndex + s[1]) & 2047];
                const float v = x + k * u;
                ring[(diffuserIndex + s[0]) & 2047] = v;
                x = u - k * v;
            }
            return x;
        };
        const float x = wet[i][0], y = wet[i][1];
        const float l = chain(left, x), r = chain(right, y);
        wet[i][0] = x + (l - x) * amount;
        wet[i][1] = y + (r - y) * amount;
    }
}

void GranularEngine::shiftPitch(Frame* wet, int n) noexcept
{
    const float ratio = semitoneRatio(parameters.pitch);
    const float sz = parameters.size;
    // Moves 5% of the way to the target on each call, so its speed depends on the block length.
    // The target ends at 2,047 because each side has only 2,048 frames of the ring.
    shifterWindow += (1919.f * sz * sz * sz + 128.f - shifterWindow) * 0.05f;
    const float window = shifterWindow;
    std::int16_t* ring = shifterRing;
    for (int i = 0; i < n; ++i)
    {
        shifterIndex = shifterIndex == 0 ? 4095 : shifterIndex - 1;
        // At ratio 2 the delay shrinks by one frame per frame, so the sound is read twice as fast.
        shifterPhase += (1.f - ratio) / window;
        if (shifterPhase >= 1.f)
            shifterPhase -= 1.f;
        if (shifterPhase <= 0.f)
            shifterPhase += 1.f;
        const float d1 = shifterPhase * window;
        float d2 = d1 + 0.5f * window;
        if (d2 >= window)
            d2 -= window;
        const float phase = shifterPhase >= 0.5f ? 1.f - shifterPhase : shifterPhase;
        // Weight of the tap at d1: 0 where its delay jumps by a window, and 1 half way, where d2
        // jumps instead.
        const float tri = 2.f * phase;
        for (int c = 0; c < 2; ++c)
        {
            // The right side writes half a ring away from the left, using the same index.
            const int flip = c == 0 ? 0 : 2048;
            ring[shifterIndex ^ flip] = saturate16(wet[i][c] * 32768.f);
            auto tap = [&](float d)
            {
                const int whole = static_cast<int>(d);
                const float f = d - static_cast<float>(whole);
                const float a = ring[((shifterIndex + whole) & 4095) ^ flip];
                const float b = ring[((shifterIndex + whole + 1) & 4095) ^ flip];
                return (a + (b - a) * f) * 3.0517578e-05f;
            };
            wet[i][c] = tap(d2) * (1.f - tri) + tap(d1) * tri;
        }
    }
}

void GranularEngine::toneFilter(Frame* wet, int n) noexcept
{
    const float t = parameters.texture, fb = parameters.feedback;
    // Below 0.5 the low pass closes, down to about 0.001 of the rate at 0; above, it stays open
    // while the high pass climbs to 0.25.
    float fl = t < 0.5f ? 0.5f * semitoneRatio(216.f * (t - 0.5f)) : 0.5f;
    float fh = t < 0.5f ? 0.25f * semitoneRatio(-108.f) : 0.25f * semitoneRatio(216.f * (t - 1.f));
    // The tangent has no bound at 0.5, so both stop just short of it.
    fl = std::clamp(fl, 0.f, 0.499f);
    fh = std::clamp(fh, 0.f, 0.499f);
    const float gl = tangentApprox(fl);
    // Damping of the low pass: with fl near 0, it is 0.4 at feedback 0 and 1 at feedback 1, so
    // more feedback means less resonance.
    const float rl = 1.f / ((0.5f - fl) * 3.f * (1.f - fb) + 1.f);
    const float hl = 1.f / (1.f + rl * gl + gl * gl);
    const float gh = tangentApprox(fh);
    const float hh = 1.f / (1.f + gh + gh * gh);
    for (int c = 0; c < 2; ++c)
    {
        auto& lp = toneLowPass[static_cast<std::size_t>(c)];
        auto& hp = toneHighPass[static_cast<std::size_t>(c)];
        for (int i = 0; i < n; ++i)
        {
            float x = wet[i][c];
            {
                // hl solves the loop for this sample, so h already allows for the b and l computed
                // from it. The two states are then carried on from these results.
                const float h = (x - rl * lp.s1 - gl * lp.s1 - lp.s2) * hl;
                const float b = gl * h + lp.s1;
                const float l = gl * b + lp.s2;
                lp.s1 = b + gl * h;
                lp.s2 = l + gl * b;
                x = l;
            }
            {
                const float h = (x - hp.s1 - gh * hp.s1 - hp.s2) * hh;
                const float b = gh * h + hp.s1;
                const float l = gh * b + hp.s2;
                hp.s1 = b + gh * h;
                hp.s2 = l + gh * b;
                x = h;
            }
            wet[i][c] = x;
        }
    }
}

void GranularEngine::reverberate(Frame* wet, int n) noexcept
{
    const auto& p = parameters;
    const float o =
        std::clamp((2.f - p.feedback) * p.feedback * frozen + 0.95f * p.reverb, 0.f, 1.f);
    // decay reaches 0.98 at most, so the loops die away even at full amount.
    const float amount = 0.54f * o, decay = 0.35f + 0.63f * o, c = 0.7f, inputGain = 0.2f;
    const float damping = 0.6f + 0.37f * p.feedback;
    std::int16_t* ring = reverbRing;
    // At 4,096 a unit the ring has room for values up to 8 before put saturates.
    auto S = [&](int x)
    { return static_cast<float>(ring[(reverbIndex + x) & 16383]) * 2.4414062e-4f; };
    auto put = [&](int x, float v) { ring[(reverbIndex + x) & 16383] = saturate16(v * 4096.f); };
    auto read = [&](int base, float m)
    {
        const int i = static_cast<int>(m);
        const float a = S(base + i);
        return a + (S(base + i + 1) - a) * (m - static_cast<float>(i));
    };
    for (int i = 0; i < n; ++i)
    {
        reverbIndex = reverbIndex == 0 ? 16383 : reverbIndex - 1;
        // Both oscillators step once in 32 frames, by a two-term recurrence that needs no sine
        // call.
        if ((reverbIndex & 31) == 0)
            for (Oscillator* q : {&oscA, &oscB})
            {
                const float next = q->k * q->q - q->p;
                q->p = q->q;
                q->q = next;
            }
        // Replaces the sample at offset 100 by one written 10 to 70 frames ago, while oscA.p keeps
        // within 0.5. It reaches the read at 112 twelve frames later, so the first allpass delays
        // by 22 to 82 frames.
        put(100, read(0, 10.f + 60.f * (oscA.p + 0.5f)));

        float x = (wet[i][0] + wet[i][1]) * inputGain;
        constexpr int input[4][2] = {{0, 112}, {114, 275}, {277, 517}, {519, 917}};
        for (const auto& s : input)
        {
            const float u = S(s[1]);
            const float v = x + c * u;
            put(s[0], v);
            x = u - c * v;
        }

        // Left loop, its tail the right loop's output through the modulated delay.
        {
            // With oscB.p within 0.5 the furthest read is 11,602 + 4,780 + 1 = 16,383, the last
            // offset in the ring.
            const float tail = read(11602, 4680.f + 100.f * (oscB.p + 0.5f));
            // One-pole low pass inside the loop; a higher damping value lets more treble through.
            dampA += (decay * tail + x - dampA) * damping;
            float u = S(2571);
            float v = dampA - c * u;
            put(919, v);
            float z = u + c * v;
            u = S(4610);
            v = z + c * u;
            put(2573, v);
            z = u - c * v;
            put(4612, z);
            wet[i][0] += (2.f * z - wet[i][0]) * amount;
        }
        {
            // The left loop's z, written at 4,612, arrives here 3,410 frames later and closes the
            // cross-coupling.
            const float tail = S(8022);
            dampB += (decay * tail + x - dampB) * damping;
            float u = S(9936);
            float v = dampB + c * u;
            put(8024, v);
            float z = u - c * v;
            u = S(11600);
            v = z - c * u;
            put(9938, v);
            z = u + c * v;
            put(11602, z);
            wet[i][1] += (2.f * z - wet[i][1]) * amount;
        }
    }
}
} // namespace nxa::effects::nimbus

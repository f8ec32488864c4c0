// Fingerprints of the rendered sound, so that work on the render code's speed cannot move a
// single bit of it unnoticed. A fixed, varied performance (strikes across the keyboard, steals
// with their fades, the pedal, releases, re-strikes, ramps of every parameter, the per-note
// corrections switched on and off) runs through the engine at several rates and block patterns;
// a 64-bit FNV-1a hash covers every output float and, after every render call, the double state
// of every voice and circuit. The voice and the circuit chain are also fingerprinted alone, on
// their double outputs.
//
// The constants were recorded from the render code as it stood before its speed work; a change
// that alters any floating-point result (reordered sums, contracted multiply-adds, a different
// libm call) changes them. They hold for x86-64 with glibc's libm: another maths library may
// round its exponentials differently, which is not a fault of this code.

#include "engine/CircuitChain.h"
#include "engine/PianoEngine.h"
#include "voice/PianoVoice.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace varnolo
{
namespace
{

struct Fnv1a
{
    uint64_t h = 14695981039346656037ull;

    void bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
        {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    void f32(float v) { bytes(&v, sizeof v); }
    void f64(double v) { bytes(&v, sizeof v); }
    void u64(uint64_t v) { bytes(&v, sizeof v); }
    template <size_t N> void f64s(const std::array<double, N>& a)
    {
        for (double v : a)
            f64(v);
    }
};

std::string hex(uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64 "ull", v);
    return text;
}

// Flush-to-zero and denormals-are-zero, as the plug-in framework sets them around process.
struct FlushDenormals
{
    unsigned saved = _mm_getcsr();
    explicit FlushDenormals(bool on) { _mm_setcsr(on ? (saved | 0x8040u) : (saved & ~0x8040u)); }
    ~FlushDenormals() { _mm_setcsr(saved); }
};

void hashVoice(Fnv1a& h, const PianoVoice& v)
{
    for (const ReedMode& m : v.reed.modes)
    {
        h.f64(m.x);
        h.f64(m.y);
        h.f64(m.envelope);
    }
    h.u64(v.reed.sampleIndex);
    h.f64(v.reed.damperCount);
    h.u64(v.reed.damperRampDone);
    h.f64(v.pickup.hpOut);
    h.f64(v.pickup.prevSignal);
    h.f64(v.pickup.prevCap);
    h.f64(v.noise.noiseAmp);
    h.u64(v.noise.noiseRemaining);
    h.u64(v.noise.noiseState);
    h.f64(v.noise.noiseFilter.getS1());
    h.f64(v.noise.noiseFilter.getS2());
}

void hashChain(Fnv1a& h, const CircuitChain& c)
{
    const TremoloOscillator& osc = c.tremolo.oscillator();
    h.f64s(osc.x);
    h.f64s(osc.iPorts);
    h.f64s(osc.iPortsPrev);
    h.u64(osc.iterations);
    h.f64(c.tremolo.getLightLevel());
    h.f64(c.tremolo.getLdrResistance());
    h.f64s(c.preamp.getNodeV());
    h.f64s(c.preamp.getPortV());
    h.f64s(c.preamp.getDevI());
    h.f64(c.preamp.getLdrR());
    h.f64(c.volumeLp);
    h.f64(c.volumeAlpha);
    for (const Oversampler2x::Chain* chain : {&c.oversampler.getUpA(), &c.oversampler.getUpB(),
                                              &c.oversampler.getDownA(), &c.oversampler.getDownB()})
        for (const AllpassSection& s : *chain)
            h.f64(s.s);
    h.f64(c.oversampler.getDelay());
    h.f64(c.speaker.thermalState());
    h.f64(c.speaker.getCharacter());
    h.f64(c.speaker.getHighPass().getS1());
    h.f64(c.speaker.getHighPass().getS2());
    h.f64(c.speaker.getLowPass().getS1());
    h.f64(c.speaker.getLowPass().getS2());
}

void hashEngineState(Fnv1a& h, const PianoEngine& engine)
{
    for (const VoiceSlot& slot : engine.getSlots())
    {
        h.u64(uint64_t(slot.state));
        h.u64(slot.fadeRemaining);
        h.u64(slot.voice.has_value() + 2 * slot.fadeVoice.has_value());
        if (slot.voice)
            hashVoice(h, *slot.voice);
        if (slot.fadeVoice)
            hashVoice(h, *slot.fadeVoice);
    }
    hashChain(h, engine.getChain());
    h.f64(engine.volumeRamp.current);
    h.f64(engine.depthRamp.current);
    h.f64(engine.speakerRamp.current);
}

// One event of the performance, at a host sample position.
struct Event
{
    enum Kind
    {
        On,
        Off,
        Pedal,
        Volume,
        Depth,
        Speaker,
        Trim,
        Mlp
    } kind;
    uint32_t at;
    int note = 0;
    double value = 0.0;
};

constexpr uint32_t kScriptSamples = 12000;

// Seventy strikes: forty spread over the first 2000 samples, thirty more while the slots are
// full (so that at least six are stolen and fade out), with the pedal held across the middle,
// re-strikes of sustained notes, notes outside the keyboard (clamped) and every ramp moved, some
// while they are still travelling.
std::vector<Event> performance()
{
    std::vector<Event> e;
    uint32_t lcg = 12345u;
    auto next = [&lcg](uint32_t mod)
    {
        lcg = lcg * 1103515245u + 12345u;
        return (lcg >> 8) % mod;
    };
    for (int k = 0; k < 40; ++k)
    {
        const int note = k == 7 ? 20 : (k == 23 ? 110 : 33 + int(next(64)));
        e.push_back({Event::On, uint32_t(k * 50 + next(40)), note,
                     0.05 + 0.95 * double(next(1000)) / 999.0});
    }
    e.push_back({Event::Volume, 1500, 0, 0.3});
    e.push_back({Event::Depth, 2000, 0, 0.9});
    e.push_back({Event::Pedal, 2500, 0, 1.0});
    e.push_back({Event::Mlp, 2600, 0, 1.0});
    for (int k = 0; k < 12; ++k)
        e.push_back({Event::Off, uint32_t(2700 + 40 * k), 33 + int(next(64)), 0.0});
    e.push_back({Event::Speaker, 3500, 0, 0.6});
    e.push_back({Event::Speaker, 3600, 0, 0.2}); // while the first ramp still moves
    for (int k = 0; k < 30; ++k)
    {
        const int note = k % 5 == 0 ? 60 : 33 + int(next(64)); // re-strikes of one key
        e.push_back(
            {Event::On, uint32_t(3000 + k * 130 + next(60)), note, double(next(1001)) / 1000.0});
    }
    e.push_back({Event::Mlp, 5000, 0, 0.0});
    e.push_back({Event::Volume, 6000, 0, 1.0});
    e.push_back({Event::Trim, 6500, 0, 12000.0});
    e.push_back({Event::Depth, 7000, 0, 0.0});
    e.push_back({Event::Pedal, 8000, 0, 0.0});
    e.push_back({Event::Speaker, 9000, 0, 1.0});
    for (int note = 33; note <= 96; note += 3)
        e.push_back({Event::Off, uint32_t(9000 + 40 * (note - 33)), note, 0.0});
    std::stable_sort(e.begin(), e.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    return e;
}

void apply(PianoEngine& engine, const Event& ev)
{
    switch (ev.kind)
    {
    case Event::On:
        engine.noteOn(uint8_t(ev.note), float(ev.value));
        break;
    case Event::Off:
        engine.noteOff(uint8_t(ev.note));
        break;
    case Event::Pedal:
        engine.setSustain(ev.value > 0.5);
        break;
    case Event::Volume:
        engine.volumeRamp.retarget(ev.value);
        break;
    case Event::Depth:
        engine.depthRamp.retarget(ev.value);
        break;
    case Event::Speaker:
        engine.speakerRamp.retarget(ev.value);
        break;
    case Event::Trim:
        engine.trimRamp.retarget(ev.value);
        break;
    case Event::Mlp:
        engine.mlpEnabled = ev.value > 0.5;
        break;
    }
}

struct Fingerprint
{
    uint64_t output = 0;
    uint64_t state = 0;
    int steals = 0;    // fades that started
    float peak = 0.0f; // of the output
};

// Renders the performance in blocks from `pattern` (cycled), each cut short at the next event as
// a sample-accurate host does.
Fingerprint play(PianoEngine& engine, const std::vector<uint32_t>& pattern)
{
    engine.mlpEnabled = false;
    engine.trimRamp.retarget(PianoEngine::kTrimOhms);
    engine.volumeRamp.retarget(0.8);
    engine.depthRamp.retarget(0.5);
    engine.speakerRamp.retarget(0.0);
    engine.reset();

    const std::vector<Event> events = performance();
    Fnv1a out, state;
    std::vector<float> buffer(*std::max_element(pattern.begin(), pattern.end()));
    Fingerprint f;
    size_t nextEvent = 0, nextBlock = 0;
    for (uint32_t pos = 0; pos < kScriptSamples;)
    {
        while (nextEvent < events.size() && events[nextEvent].at <= pos)
        {
            const int fadingBefore = [&]
            {
                int n = 0;
                for (const VoiceSlot& s : engine.getSlots())
                    n += s.fadeVoice.has_value();
                return n;
            }();
            apply(engine, events[nextEvent++]);
            int fadingAfter = 0;
            for (const VoiceSlot& s : engine.getSlots())
                fadingAfter += s.fadeVoice.has_value();
            f.steals += fadingAfter > fadingBefore;
        }
        uint32_t n = std::min(pattern[nextBlock++ % pattern.size()], kScriptSamples - pos);
        if (nextEvent < events.size())
            n = std::min(n, events[nextEvent].at - pos);
        engine.render(buffer.data(), n);
        for (uint32_t i = 0; i < n; ++i)
        {
            out.f32(buffer[i]);
            f.peak = std::max(f.peak, std::fabs(buffer[i]));
        }
        hashEngineState(state, engine);
        pos += n;
    }
    f.output = out.h;
    f.state = state.h;
    return f;
}

struct EngineCase
{
    double rate;
    std::vector<uint32_t> blocks;
    bool flushDenormals;
    uint64_t output;
    uint64_t state;
};

TEST(OutputFingerprint, EnginePerformanceRendersTheRecordedBits)
{
    const std::vector<uint32_t> ragged = {1, 7, 64, 191, 500, 1024, 3};
    const EngineCase cases[] = {
        {44100.0, {32}, true, 0xb77fb8b45aab31b6ull, 0xe1da3fce34a4faf8ull},
        {44100.0, {256}, true, 0x69b4d4b525028f1bull, 0x6fbc5fbaf6843598ull},
        {44100.0, ragged, true, 0x69b4d4b525028f1bull, 0x837186323d4ac16aull},
        {44100.0, {256}, false, 0x69b4d4b525028f1bull, 0x2d4038dfdeba0970ull},
        {48000.0, {32}, true, 0xafe64221146eba7full, 0x50caded0c2dd1e6aull},
        {48000.0, {1024}, true, 0xafe64221146eba7full, 0xce85e157cec96092ull},
        {48000.0, ragged, true, 0xafe64221146eba7full, 0xeb8a5c3b3b75885dull},
        {96000.0, {32}, true, 0x04faf7441561c2daull, 0xf645ca6124483079ull},
        {96000.0, {256}, true, 0x04faf7441561c2daull, 0xcefc3f50dfdaed00ull},
        {96000.0, ragged, true, 0x04faf7441561c2daull, 0xf029b1a7a71e2a7bull},
    };
    std::unique_ptr<PianoEngine> engine;
    for (const EngineCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, first block " << c.blocks[0]
                                        << (c.flushDenormals ? "" : ", denormals kept"));
        FlushDenormals ftz(c.flushDenormals);
        if (!engine || engine->hostRate() != c.rate)
            engine = std::make_unique<PianoEngine>(c.rate);
        engine->reserve(1024);
        const Fingerprint f = play(*engine, c.blocks);
        EXPECT_GE(f.steals, 6) << "the performance no longer fills the slots";
        EXPECT_GT(f.peak, 0.05f);
        EXPECT_EQ(f.output, c.output) << hex(f.output);
        EXPECT_EQ(f.state, c.state) << hex(f.state);
    }
}

TEST(OutputFingerprint, VoicesRenderTheRecordedBits)
{
    struct VoiceCase
    {
        uint8_t note;
        double velocity;
        bool mlp;
    };
    // Every pickup table, both polarities, soft, medium and full strikes (the onset window's
    // power, square and plain forms), the undamped top notes and the per-note corrections.
    const VoiceCase voices[] = {{33, 0.05, false}, {40, 1.0, false},   {46, 0.7, true},
                                {50, 0.3, false},  {52, 0.9995, true}, {53, 0.5, false},
                                {60, 0.7, false},  {67, 0.0005, true}, {74, 0.85, false},
                                {75, 0.6, true},   {88, 1.0, false},   {96, 0.4, false}};
    const struct
    {
        double rate;
        uint64_t expected;
    } rates[] = {{44100.0, 0xeed7b967ac08296dull},
                 {48000.0, 0xc977298eb0e659b5ull},
                 {96000.0, 0xd61f04cbd9031c8full}};
    const uint32_t blocks[] = {1, 13, 256, 700, 64, 2048, 5};
    for (const auto& r : rates)
    {
        SCOPED_TRACE(r.rate);
        Fnv1a h;
        std::vector<double> out(2048);
        uint32_t seed = 7;
        for (const VoiceCase& vc : voices)
        {
            PianoVoice v = PianoVoice::start(vc.note, vc.velocity, r.rate, seed++, vc.mlp);
            uint32_t done = 0;
            for (int b = 0; done < 9000; ++b)
            {
                // The damper starts part-way, and once more during its ramp.
                if (b == 3 || b == 5)
                    v.release();
                const uint32_t n = blocks[size_t(b) % std::size(blocks)];
                v.render(out.data(), n);
                for (uint32_t i = 0; i < n; ++i)
                    h.f64(out[i]);
                done += n;
            }
            hashVoice(h, v);
        }
        EXPECT_EQ(h.h, r.expected) << hex(h.h);
    }
}

TEST(OutputFingerprint, CircuitChainRendersTheRecordedBits)
{
    FlushDenormals ftz(true);
    const struct
    {
        double rate;
        uint64_t expected;
    } rates[] = {{44100.0, 0xf5c29c06326dc79aull},
                 {48000.0, 0xea13575afedefc8aull},
                 {96000.0, 0xbca456386c2ed501ull}};
    for (const auto& r : rates)
    {
        SCOPED_TRACE(r.rate);
        const uint32_t length = ParamRamp::lengthForRate(r.rate);
        ParamRamp depth = ParamRamp::at(0.5, length), volume = ParamRamp::at(0.8, length);
        ParamRamp trim = ParamRamp::at(PianoEngine::kTrimOhms, length),
                  speaker = ParamRamp::at(0.0, length);
        CircuitChain chain(r.rate, 0.5);

        // A chord's voice sum, loud enough to drive the preamp and the power amp into their
        // curves, with one block far louder still.
        std::vector<double> input(1000), model(2000), chainOut(1000);
        std::vector<float> out(1000);
        std::vector<PianoVoice> voices;
        uint32_t seed = 3;
        for (uint8_t n : {36, 48, 55, 60, 64, 71, 79})
            voices.push_back(PianoVoice::start(n, 0.9, r.rate, seed++, false));
        std::vector<double> one(1000);
        Fnv1a h;
        for (int b = 0; b < 12; ++b)
        {
            if (b == 2)
                depth.retarget(1.0);
            if (b == 4)
                speaker.retarget(0.7);
            if (b == 6)
                volume.retarget(1.0);
            if (b == 8)
                depth.retarget(0.1);
            const uint32_t n = b % 3 == 0 ? 1000 : 333;
            std::fill(input.begin(), input.end(), 0.0);
            for (PianoVoice& v : voices)
            {
                v.render(one.data(), n);
                for (uint32_t i = 0; i < n; ++i)
                    input[i] += (b == 9 ? 40.0 : 4.0) * one[i];
            }
            chain.process(input.data(), n, ChainRamps{depth, volume, trim, speaker}, model.data(),
                          chainOut.data(), out.data());
            for (uint32_t i = 0; i < n; ++i)
            {
                h.f64(chainOut[i]);
                h.f32(out[i]);
            }
            hashChain(h, chain);
        }
        EXPECT_EQ(h.h, r.expected) << hex(h.h);
    }
}

} // namespace
} // namespace varnolo

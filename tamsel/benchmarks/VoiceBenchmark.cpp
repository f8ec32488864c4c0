// Voice rendering cost: eight voices play a looped stereo sample a little off its key (so every
// frame is interpolated) in blocks of 256 frames, as the engine's render drives them: each voice
// adds its frames into an effect bus's input pair, which is cleared before every block. The
// "per_voice_sample" counter is the time of one voice for one output frame.
#include "tamsel/EngineResources.h"
#include "tamsel/files/FilePool.h"
#include "tamsel/layer/Layer.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/modulation/ModMatrix.h"
#include "tamsel/modulation/sources/Sources.h"
#include "tamsel/utility/RealtimeLog.h"
#include "tamsel/voice/VoiceManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The engine, the voices and the bench's four buffers all take this one size, so a block never
// runs past a buffer.
constexpr int blockSize = 256;
constexpr int numVoices = 8;
// One second at the 48000 Hz written in the header; loop_end below must stay under this count.
constexpr std::size_t sampleFrames = 48000;

// Writes the value in the host's byte order, which matches RIFF's little-endian fields on a
// little-endian machine.
void put16(std::ofstream& out, std::uint16_t v)
{
    out.write(reinterpret_cast<const char*>(&v), 2);
}
void put32(std::ofstream& out, std::uint32_t v)
{
    out.write(reinterpret_cast<const char*>(&v), 4);
}

/// A stereo 32-bit float WAV of two detuned sines with a little noise.
void writeSample(const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary);
    // Two channels of 4-byte floats: 48000 * 2 * 4 = 384000 bytes.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(sampleFrames * 2 * 4);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, so 384036 here.
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    // Format code 3 means IEEE float, which has to agree with the 32 bits per sample below.
    put16(out, 3);
    put16(out, 2);
    put32(out, 48000);
    put32(out, 48000 * 8);
    put16(out, 8);
    put16(out, 32);
    out.write("data", 4);
    put32(out, dataBytes);
    // A fixed seed, so repeated runs of one build read the same noise.
    std::minstd_rand random(7);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (std::size_t i = 0; i < sampleFrames; ++i)
    {
        const double t = static_cast<double>(i) / 48000.0;
        // One pass per channel, which interleaves the frame: 440 Hz goes left, 441 Hz right.
        for (double f : {440.0, 441.0})
        {
            const float v =
                0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * f * t)) + noise(random);
            out.write(reinterpret_cast<const char*>(&v), 4);
        }
    }
}

class VoiceBench
{
  public:
    // Setup order matters: the file exists before the pool preloads it, the region is complete
    // before it is wired, and the matrix is ready before a voice starts. The random suffix keeps
    // concurrent runs out of each other's folder.
    VoiceBench(int quality, bool shaped)
        : folder_(std::filesystem::temp_directory_path() /
                  ("tamsel-voice-bench-" + std::to_string(std::random_device{}()))),
          controllers_(resources_, manager_), lfos_(manager_), flexEGs_(manager_), adsr_(manager_)
    {
        std::filesystem::create_directories(folder_);
        writeSample(folder_ / "loop.wav");
        sfz::FilePool& pool = resources_.getFilePool();
        pool.setSampleRoot(folder_);
        pool.setPreloadSize(1 << 17);
        resources_.setSampleRate(48000.0f);
        resources_.setSamplesPerBlock(blockSize);
        resources_.getSynthConfig().liveSampleQuality = quality;

        layer_ = std::make_unique<sfz::Layer>(0, "", resources_.getMidiState());
        sfz::Region& region = layer_->getRegion();
        // The loop runs from frame 4800 to the last frame, 47999, so it lasts 43200 frames or 0.9
        // s and the voices keep sounding however many blocks are timed.
        std::vector<std::pair<std::string, std::string>> opcodes{
            {"sample", "loop.wav"}, {"loop_mode", "loop_continuous"}, {"loop_start", "4800"},
            {"loop_end", "47999"},  {"pitch_keycenter", "60"},        {"ampeg_release", "1"}};
        if (shaped)
            opcodes.insert(opcodes.end(), {{"fil_type", "lpf_2p"},
                                           {"cutoff", "2000"},
                                           {"resonance", "3"},
                                           {"ampeg_attack", "0.5"},
                                           {"ampeg_decay", "2"},
                                           {"ampeg_sustain", "50"},
                                           {"pitchlfo_freq", "5"},
                                           {"pitchlfo_depth", "20"}});
        for (const auto& [name, value] : opcodes)
            region.parseOpcode(sfz::Opcode(name, value));
        layer_->initializeSwitches();
        pool.preloadHead(*region.sampleId, 0);
        // This link is added by hand, and before wire(), which passes on only the connections the
        // region holds at that moment.
        region
            .getOrCreateConnection(sfz::ModKey(sfz::ModId::AmpEG, 0),
                                   sfz::ModKey(sfz::ModId::MasterAmplitude, 0))
            .sourceDepth = 1.0f;
        wire(region);

        manager_.requireNumVoices(numVoices, resources_);
        for (auto& voice : manager_)
        {
            voice->setSampleRate(48000.0f);
            voice->setSamplesPerBlock(blockSize);
            // Room for filters and the pitch LFO follows the parsed region, so the plain variant
            // does not pay for the shaped one's.
            voice->setMaxFiltersPerVoice(region.filters.size());
            voice->setPitchLFOEnabledPerVoice(region.pitchLFO.has_value());
        }
        // Keys 61 to 68 against a key centre of 60 give ratios from about 1.059 to 1.587, so no
        // voice plays at the sample's own pitch.
        for (int i = 0; i < numVoices; ++i)
        {
            sfz::Voice* voice = manager_.findFreeVoice();
            voice->startVoice(*layer_, 0, {sfz::VoiceTrigger::Type::NoteOn, 61 + i, 0.8f});
        }
        // The tails stream before timing starts, so the voices read the streamed data.
        pool.waitForPendingLoads();
        left_.resize(blockSize);
        right_.resize(blockSize);
        busLeft_.resize(blockSize);
        busRight_.resize(blockSize);
    }

    ~VoiceBench()
    {
        // Members are destroyed in reverse order, layer_ before manager_, so the voices are reset
        // while the layer they were started on still exists.
        manager_.reset();
        sfz::drainRealtimeLog();
        // The error_code overload reports a failed delete here instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The matrix calls nest: one cycle around the block, one voice bracket around each render. The
    // voices share the scratch pair in turn, while the bus gathers their sum.
    void renderBlock()
    {
        sfz::ModMatrix& matrix = resources_.getModMatrix();
        matrix.beginCycle(blockSize);
        std::fill(busLeft_.begin(), busLeft_.end(), 0.0f);
        std::fill(busRight_.begin(), busRight_.end(), 0.0f);
        const sfz::VoiceSend send{busLeft_.data(), busRight_.data(), 1.0f};
        for (auto& voice : manager_)
        {
            matrix.beginVoice(voice->getId(), 0, voice->getTriggerEvent().value);
            voice->renderBlock(sfz::AudioSpan<float>({left_.data(), right_.data()}, blockSize),
                               std::span<const sfz::VoiceSend>(&send, 1));
            matrix.endVoice();
        }
        matrix.endCycle();
        // Moves the MIDI clock on by the block just rendered, so the next block starts 256 frames
        // later.
        resources_.getMidiState().advanceClock(blockSize);
        // Keeps the compiler from discarding a mix that nothing else reads.
        benchmark::DoNotOptimize(busLeft_.data());
        benchmark::DoNotOptimize(busRight_.data());
    }

  private:
    // Source and target are registered first because connect() takes the indices they return;
    // init() follows once every connection is in.
    void wire(const sfz::Region& region)
    {
        sfz::ModMatrix& matrix = resources_.getModMatrix();
        for (const auto& c : region.connections)
        {
            sfz::ModGenerator* generator = nullptr;
            switch (c.source.id())
            {
            case sfz::ModId::Controller:
                generator = &controllers_;
                break;
            case sfz::ModId::PitchLFO:
                generator = &lfos_;
                break;
            case sfz::ModId::AmpEG:
                generator = &adsr_;
                break;
            // Any source without a case of its own goes to the flex envelopes, so a new kind of
            // source in the opcodes needs a case here.
            default:
                generator = &flexEGs_;
                break;
            }
            const int s = matrix.registerSource(c.source, generator);
            const int t = matrix.registerTarget(c.target);
            matrix.connect(s, t, c.sourceDepth, c.sourceDepthMod, c.velToDepth);
        }
        matrix.init();
    }

    std::filesystem::path folder_;
    // Declared ahead of the sources, whose constructors take references to these two.
    sfz::EngineResources resources_;
    sfz::VoiceManager manager_;
    sfz::ControllerSource controllers_;
    sfz::LFOSource lfos_;
    sfz::FlexEnvelopeSource flexEGs_;
    sfz::ADSREnvelopeSource adsr_;
    std::unique_ptr<sfz::Layer> layer_;
    std::vector<float> left_; // the voices' scratch pair
    std::vector<float> right_;
    std::vector<float> busLeft_;
    std::vector<float> busRight_;
};

void renderVoices(benchmark::State& state)
{
    // Built outside the timed loop, so writing, loading and starting voices are not measured.
    VoiceBench bench(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        bench.renderBlock();
    // An inverted rate: seconds per voice-sample (printed with an SI prefix, "n" for ns).
    state.counters["per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize * numVoices,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// Ten qualities, each plain and shaped, make 20 runs; quality 9 is not among them.
BENCHMARK(renderVoices)
    ->ArgNames({"quality", "shaped"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 10}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// An engine's worth of voices for the voice tests: resources, a voice manager with the six
// modulation generators, generated sample files in a temporary folder, layers built from opcodes
// and wired into the matrix as loading wires them, and a render loop that drives the matrix and
// the MIDI state as the engine's block render does.
#pragma once

#include "../audio/AudioTestFiles.h"
#include "../dsp/Measure.h"

#include "tamsel/EngineResources.h"
#include "tamsel/buffers/BufferPool.h"
#include "tamsel/dsp/Tuning.h"
#include "tamsel/files/FilePool.h"
#include "tamsel/layer/Layer.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/modulation/ModMatrix.h"
#include "tamsel/modulation/sources/Sources.h"
#include "tamsel/utility/RealtimeLog.h"
#include "tamsel/voice/VoiceManager.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace voice_test
{
using OpcodeList = std::vector<std::pair<std::string, std::string>>;
using audio_test::Bytes;
using audio_test::ByteVector;

inline constexpr float sampleRate = 48000.0f;
inline constexpr int blockSize = 256;

/// A 32-bit float WAV of the given channels (equal lengths).
inline ByteVector floatWav(const std::vector<std::vector<float>>& channels, uint32_t rate)
{
    const auto numChannels = static_cast<uint32_t>(channels.size());
    Bytes fmt;
    // Format code 3 marks IEEE float samples. The byte rate and frame size follow from four bytes
    // per sample: stereo at 48000 gives 384000 bytes per second and 8 bytes per frame.
    fmt.le16(3)
        .le16(numChannels)
        .le32(rate)
        .le32(rate * numChannels * 4)
        .le16(numChannels * 4)
        .le16(32);
    Bytes data;
    // Samples are interleaved frame by frame. The first channel sets the length, so there must be
    // at least one channel, and no other may be shorter.
    for (std::size_t i = 0; i < channels.front().size(); ++i)
    {
        for (const auto& channel : channels)
        {
            uint32_t bits;
            // Copying the bytes gives the float's bit pattern without breaking the aliasing rules;
            // le32 then writes it in file order.
            std::memcpy(&bits, &channel[i], 4);
            data.le32(bits);
        }
    }
    return audio_test::riff(
        {audio_test::chunk("fmt ", fmt.data, false), audio_test::chunk("data", data.data, false)});
}

inline std::vector<float> sineCycles(double frequency, double rate, std::size_t frames,
                                     float amplitude = 0.5f)
{
    std::vector<float> out(frames);
    // The phase is computed from the frame index each time, so no rounding error builds up over
    // long signals. At 480 Hz and a rate of 48000 the wave repeats every 100 frames.
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency *
                                                         static_cast<double>(i) / rate));
    return out;
}

struct Rendered
{
    std::vector<float> left;
    std::vector<float> right;
};

// A test writes samples, makes layers from opcodes, sends notes and controllers, then renders. The
// matrix, MIDI state and file pool all belong to one shared resources object, so the helpers see
// each other's effects.
class VoiceTest : public testing::Test
{
  protected:
    VoiceTest()
        : controllers(resources, manager), lfos(manager), flexEGs(manager), adsr(manager),
          channelAftertouch(manager, resources.getMidiState()),
          polyAftertouch(manager, resources.getMidiState())
    {
        // Layers name their samples by bare file name, so the pool's root has to be the folder
        // that writeSample fills.
        resources.getFilePool().setSampleRoot(files.path(""));
        // Heads long enough for every test sample, so rendering never waits for streaming.
        resources.getFilePool().setPreloadSize(1 << 17);
        resources.setSampleRate(sampleRate);
        resources.setSamplesPerBlock(blockSize);
        // The envelope source's blocks, as the engine sizes them.
        adsr.setSamplesPerBlock(blockSize);
        setNumVoices(4);
    }
    // The voices are reset here, while the layers they play still exist. Members are destroyed in
    // reverse order, so the layers would otherwise go before the manager and its voices.
    ~VoiceTest() override
    {
        manager.reset();
        sfz::drainRealtimeLog();
    }

    void setNumVoices(int count)
    {
        manager.requireNumVoices(count, resources);
        for (auto& voice : manager)
        {
            voice->setSampleRate(sampleRate);
            voice->setSamplesPerBlock(blockSize);
            // These limits are fixed and not derived from the layers, so a test's opcodes should
            // stay within two filters, bands, LFOs and flexible envelopes per voice unless it
            // raises them.
            voice->setMaxFiltersPerVoice(2);
            voice->setMaxEQsPerVoice(2);
            voice->setMaxLFOsPerVoice(2);
            voice->setMaxFlexEGsPerVoice(2);
            voice->setPitchEGEnabledPerVoice(true);
            voice->setFilterEGEnabledPerVoice(true);
            voice->setAmplitudeLFOEnabledPerVoice(true);
            voice->setPitchLFOEnabledPerVoice(true);
            voice->setFilterLFOEnabledPerVoice(true);
        }
    }

    void writeSample(const std::string& name, const std::vector<std::vector<float>>& channels,
                     uint32_t rate = 48000)
    {
        files.write(name, floatWav(channels, rate));
    }

    /// A layer with the opcodes (region number = its position among the layers made), its head
    /// preloaded, its connections (and the amplitude envelope's, and with `defaultControllers`
    /// those of controllers 7, 10 and 11) wired into the matrix.
    sfz::Layer& makeLayer(const OpcodeList& opcodes, bool defaultControllers = false)
    {
        // The same number goes into the layer and into every key built below. It has to match the
        // region id that render passes to beginVoice, or the modulations would not reach the
        // voice.
        const int number = static_cast<int>(layers.size());
        auto layer = std::make_unique<sfz::Layer>(number, "", resources.getMidiState());
        sfz::Region& region = layer->getRegion();
        for (const auto& [name, value] : opcodes)
            EXPECT_TRUE(region.parseOpcode(sfz::Opcode(name, value))) << name << "=" << value;
        // Comes after parsing, so that the switches start from the conditions the opcodes have
        // set.
        layer->initializeSwitches();
        const std::string& sample = region.sampleId->filename();
        // Names starting with '*', such as *sine, are generated, so there is no file whose head
        // could be loaded.
        if (!sample.empty() && sample.front() != '*')
            resources.getFilePool().preloadHead(*region.sampleId,
                                                static_cast<uint32_t>(region.offset));
        // Exactly one envelope drives the master amplitude: the flexible one the region chose, or
        // else its ampeg.
        if (region.flexAmpEG)
            region
                .getOrCreateConnection(sfz::ModKey(sfz::ModId::Envelope, number, *region.flexAmpEG),
                                       sfz::ModKey(sfz::ModId::MasterAmplitude, number))
                .sourceDepth = 1.0f;
        else
            region
                .getOrCreateConnection(sfz::ModKey(sfz::ModId::AmpEG, number),
                                       sfz::ModKey(sfz::ModId::MasterAmplitude, number))
                .sourceDepth = 1.0f;
        if (defaultControllers)
        {
            // Volume, pan and expression, as loading connects them when the instrument leaves
            // those controllers unused.
            region
                .getOrCreateConnection(sfz::ModKey::createCC(7, 4, 10, 0.0f),
                                       sfz::ModKey(sfz::ModId::Amplitude, number))
                .sourceDepth = 1.0f;
            region
                .getOrCreateConnection(sfz::ModKey::createCC(10, 1, 10, 0.0f),
                                       sfz::ModKey(sfz::ModId::Pan, number))
                .sourceDepth = 1.0f;
            region
                .getOrCreateConnection(sfz::ModKey::createCC(11, 4, 10, 0.0f),
                                       sfz::ModKey(sfz::ModId::Amplitude, number))
                .sourceDepth = 1.0f;
        }
        wire(region);
        // The list holds pointers, so the returned reference stays valid when more layers are
        // added.
        layers.push_back(std::move(layer));
        return *layers.back();
    }

    // Registers both ends of each connection, then connects them by index. A failed assertion
    // returns from this function only, so makeLayer carries on with the test already marked as
    // failed.
    void wire(const sfz::Region& region)
    {
        sfz::ModMatrix& matrix = resources.getModMatrix();
        for (const auto& connection : region.connections)
        {
            sfz::ModKey source = connection.source;
            if (source.id() == sfz::ModId::Controller)
            {
                auto p = source.parameters();
                // The opcode's step is in units of the target, while the source runs before the
                // depth is applied. Dividing converts it: a step of 10 at depth 50 becomes 0.2. A
                // depth of zero or less gives 0, which also avoids dividing by zero.
                p.step = connection.sourceDepth > 0.0f ? p.step / connection.sourceDepth : 0.0f;
                source = sfz::ModKey::withParameters(source.id(), source.region(), p);
            }
            const int s = matrix.registerSource(source, generatorFor(source.id()));
            const int t = matrix.registerTarget(connection.target);
            ASSERT_GE(s, 0);
            ASSERT_GE(t, 0);
            ASSERT_TRUE(matrix.connect(s, t, connection.sourceDepth, connection.sourceDepthMod,
                                       connection.velToDepth));
        }
        // Runs once per layer, after all its connections are in place, so the matrix is ready to
        // render after each makeLayer.
        matrix.init();
    }

    sfz::ModGenerator* generatorFor(sfz::ModId id)
    {
        using sfz::ModId;
        // Several kinds share one generator: all LFO types go to one object and the three classic
        // envelopes to another. Kinds not listed here have no generator and give null.
        switch (id)
        {
        case ModId::Controller:
        case ModId::PerVoiceController:
            return &controllers;
        case ModId::Envelope:
            return &flexEGs;
        case ModId::LFO:
        case ModId::AmpLFO:
        case ModId::PitchLFO:
        case ModId::FilLFO:
            return &lfos;
        case ModId::AmpEG:
        case ModId::PitchEG:
        case ModId::FilEG:
            return &adsr;
        case ModId::ChannelAftertouch:
            return &channelAftertouch;
        case ModId::PolyAftertouch:
            return &polyAftertouch;
        default:
            return nullptr;
        }
    }

    /// Starts a voice for a note on (velocity 0..1) through the manager.
    sfz::Voice* noteOn(sfz::Layer& layer, int note, float velocity = 1.0f, int delay = 0)
    {
        const sfz::VoiceTrigger trigger{sfz::VoiceTrigger::Type::NoteOn, note, velocity};
        resources.getMidiState().recordNoteOn(delay, note, velocity);
        // Polyphony is enforced before looking for a voice. Null comes back when no voice is free
        // or when the chosen voice declines to start, so tests should check the result.
        manager.enforcePolyphony(layer.getRegion(), delay, trigger);
        sfz::Voice* voice = manager.findFreeVoice();
        if (voice == nullptr)
            return nullptr;
        voice->reset();
        return voice->startVoice(layer, delay, trigger) ? voice : nullptr;
    }

    void noteOff(int note, int delay = 0)
    {
        resources.getMidiState().recordNoteOff(delay, note, 0.0f);
        // Every voice is told, whatever it plays; each decides by the note number whether the
        // event concerns it.
        for (auto& voice : manager)
            voice->noteOffReceived(delay, note, 0.0f);
    }

    void controller(int cc, float value, int delay = 0)
    {
        for (auto& voice : manager)
            voice->updatePedalState(delay, cc, value);
        resources.getMidiState().recordController(delay, cc, value);
    }

    /// Renders `frames` frames of every voice, summed, in blocks as the engine does; voices
    /// that finish are reset at the end of their block.
    Rendered render(std::size_t frames)
    {
        // Both channels start at zero because the voices are added into them.
        Rendered out{std::vector<float>(frames), std::vector<float>(frames)};
        std::vector<float> left(blockSize), right(blockSize);
        sfz::ModMatrix& matrix = resources.getModMatrix();
        for (std::size_t done = 0; done < frames;)
        {
            // The last block may be shorter: 600 frames are rendered as 256, 256 and 88. The type
            // is spelled out because blockSize is an int.
            const std::size_t n = std::min<std::size_t>(blockSize, frames - done);
            matrix.beginCycle(static_cast<unsigned>(n));
            for (auto& voice : manager)
            {
                if (voice->isFree())
                    continue;
                matrix.beginVoice(voice->getId(), voice->getRegion()->id,
                                  voice->getTriggerEvent().value);
                // The two scratch buffers are shared by all voices and not cleared in between, so
                // the sum relies on renderBlock overwriting all n frames.
                voice->renderBlock(sfz::AudioSpan<float>({left.data(), right.data()}, n));
                matrix.endVoice();
                for (std::size_t i = 0; i < n; ++i)
                {
                    out.left[done + i] += left[i];
                    out.right[done + i] += right[i];
                }
                // Checked after the samples are added, so a voice's last block is still heard
                // before it is reset.
                if (voice->toBeCleanedUp())
                    voice->reset();
            }
            matrix.endCycle();
            resources.getMidiState().advanceClock(static_cast<int>(n));
            done += n;
        }
        return out;
    }

    // Declaration order is construction order: the resources and the manager must come before the
    // sources that are given them in the constructor.
    audio_test::TempDir files;
    sfz::EngineResources resources;
    sfz::VoiceManager manager;
    sfz::ControllerSource controllers;
    sfz::LFOSource lfos;
    sfz::FlexEnvelopeSource flexEGs;
    sfz::ADSREnvelopeSource adsr;
    sfz::ChannelAftertouchSource channelAftertouch;
    sfz::PolyAftertouchSource polyAftertouch;
    // Owns the layers for the whole test; voices and callers refer to them without owning them.
    std::vector<std::unique_ptr<sfz::Layer>> layers;
};

inline std::span<const float> slice(const std::vector<float>& v, std::size_t begin, std::size_t end)
{
    // Covers begin up to but not including end, so 100 and 356 give 256 values. It is a view, so
    // the vector must outlive it, and begin must not exceed end nor end the vector's size.
    return std::span<const float>(v).subspan(begin, end - begin);
}

/// A test name from a case's `name` text.
template <class Case> std::string caseName(const testing::TestParamInfo<Case>& info)
{
    std::string out;
    // GoogleTest accepts only letters, digits and underscores in such names. Two case names that
    // differ only in punctuation, such as "a b" and "a-b", would both become a_b and clash. The
    // cast is needed because isalnum is undefined for negative char values.
    for (const char c : std::string(info.param.name))
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

inline double rmsDb(std::span<const float> v)
{
    return dsptest::toDb(dsptest::rms(v));
}
} // namespace voice_test

#pragma once

// Plug-in objects for the framework's tests.

#include "framework/ScopedFlushDenormals.h"
#include "framework/Plugin.h"
#include "framework/Text.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace fwtest
{

using namespace framework;

// Declares the electric piano's six parameters and records every call it gets.
class RecordingPlugin : public Plugin
{
  public:
    struct Piece
    {
        uint32_t frames;
        std::vector<Event> events;
        float volume; // parameter values at the start of the piece
        float noiseGain;
        bool mlp;
        bool ftz;
        int resetsBefore; // resets so far
    };

    static std::string percentText(float v)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%.0f", double(v) * 100.0);
        return b;
    }
    static std::optional<float> percentValue(std::string_view t)
    {
        while (!t.empty() && (t.back() == '%' || t.back() == ' '))
            t.remove_suffix(1);
        const auto v = text::parseFloat(t);
        if (!v)
            return std::nullopt;
        return *v / 100.0f;
    }

    FloatParam volume{"volume", "Volume", 0.0f, 1.0f, 0.8f, {" %", percentText, percentValue}};
    FloatParam tremDepth{
        "trem_depth", "Tremolo Depth", 0.0f, 1.0f, 0.5f, {" %", percentText, percentValue}};
    FloatParam speaker{
        "speaker", "Speaker Character", 0.0f, 1.0f, 0.0f, {" %", percentText, percentValue}};
    BoolParam mlp{"mlp", "MLP Corrections", false};
    BoolParam noiseEnable{"noise_enable", "Authentic Noise", false};
    FloatParam noiseGain{"noise_gain",
                         "Noise Level",
                         0.0f,
                         30.0f,
                         1.0f,
                         {"\xC3\x97",
                          [](float v)
                          {
                              char b[32];
                              std::snprintf(b, sizeof b, "%.1f", double(v));
                              return std::string(b);
                          },
                          {}}};

    std::vector<Param*> getParams() override
    {
        return {&volume, &tremDepth, &speaker, &mlp, &noiseEnable, &noiseGain};
    }

    bool initialize(float sampleRate, uint32_t maxBlockSize) override
    {
        initializeCalls.push_back({sampleRate, maxBlockSize, volume.value()});
        if (duringInitialize)
            duringInitialize();
        return initializeResult;
    }
    void prepareRestore(const std::vector<float>& plainValues) override
    {
        preparedVolumes.push_back(plainValues[0]);
        if (duringPrepareRestore)
            duringPrepareRestore();
    }
    void reset() override
    {
        ++resetCalls;
        resetFtz = ScopedFlushDenormals::active();
    }
    ProcessStatus process(AudioBuffer& output, EventList events) override
    {
        if (recordPieces)
            pieces.push_back({output.getFrames(),
                              {events.begin(), events.end()},
                              volume.value(),
                              noiseGain.value(),
                              mlp.isOn(),
                              ScopedFlushDenormals::active(),
                              resetCalls});
        // Each channel gets a ramp starting at the running frame count, so tests can see
        // which samples landed where.
        for (uint32_t c = 0; c < output.getChannelCount(); ++c)
            for (uint32_t i = 0; i < output.getFrames(); ++i)
                output.channel(c)[i] = float(rendered + i) + 1000.0f * c;
        rendered += output.getFrames();
        return ProcessStatus::Normal;
    }

    struct Init
    {
        float rate;
        uint32_t block;
        float volume; // the parameter's value when called
    };
    std::vector<Init> initializeCalls;
    std::vector<float> preparedVolumes; // the volume of every prepared restore
    // Called inside initialize (with the plug-in lock held) and inside prepareRestore, so that
    // a test can hold a thread there.
    std::function<void()> duringInitialize;
    std::function<void()> duringPrepareRestore;
    bool initializeResult = true;
    int resetCalls = 0;
    bool resetFtz = false;
    bool recordPieces = true; // off for the allocation tests
    std::vector<Piece> pieces;
    uint32_t rendered = 0;
};

inline PluginRegistration recordingRegistration()
{
    PluginInfo info;
    info.name = "Framework Test";
    info.vendor = "Instruments";
    info.version = "0.9.0";
    info.url = "https://example.invalid/framework-test";
    info.manualUrl = "https://example.invalid/framework-test/manual";
    info.supportUrl = "https://example.invalid/framework-test/support";
    info.clapId = "org.instruments.framework-test";
    info.clapDescription = "Framework test plug-in";
    info.clapFeatures = {"instrument", "synthesizer"};
    info.vst3ClassId = {0x46, 0x57, 0x54, 0x65, 0x73, 0x74, 0x50, 0x6c,
                        0x75, 0x67, 0x69, 0x6e, 0x30, 0x30, 0x30, 0x31};
    info.vst3SubCategories = {"Instrument", "Synth"};
    info.midiControllers = true;
    return {info, [] { return std::make_unique<RecordingPlugin>(); }};
}

/// The state document of a new recording plug-in, as the state writer produces it.
inline constexpr const char* kDefaultState =
    "{\"version\":\"0.9.0\",\"params\":{\"mlp\":{\"bool\":false},\"noise_enable\":{\"bool\":false},"
    "\"noise_gain\":{\"f32\":1.0},\"speaker\":{\"f32\":0.0},\"trem_depth\":{\"f32\":0.5},"
    "\"volume\":{\"f32\":0.8}},"
    "\"fields\":{}}";

} // namespace fwtest

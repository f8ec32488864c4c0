// framework-test-synth: a small polyphonic sine instrument built on the plug-in framework, so
// that hosts and tests can check the framework's CLAP and VST3 faces end to end.
//
// Parameters: "gain" (0..1, shown in percent) and "octave" (on/off: one octave up). Controller
// 64 holds released notes until it is let go.

#include "framework/Export.h"
#include "framework/Plugin.h"
#include "framework/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace
{

using namespace framework;

// Renders up to sixteen sine voices and changes them as events arrive. For each block, process
// lets render write the frames before an event with the voices as they stand, then lets apply
// change them, so a note starts on its own frame. Both work on the same voice array, and apply
// also keeps the sustain flag; reset clears the two together. The pitch step divides by the rate
// that initialize stores, so that call belongs before the first block. The static registration at
// the end hands the export macro the plug-in's description and a way to make instances.
class FrameworkTestSynth final : public Plugin
{
  public:
    FloatParam gain{"gain",
                    "Gain",
                    0.0f,
                    1.0f,
                    0.5f,
                    {" %",
                     [](float v)
                     {
                         char b[32];
                         // The number is written without its unit, which is given separately
                         // above: 0.5 becomes "50".
                         std::snprintf(b, sizeof b, "%.0f", double(v) * 100.0);
                         return std::string(b);
                     },
                     [](std::string_view t) -> std::optional<float>
                     {
                         t = text::trim(t);
                         // Accepts text with or without the unit: "50 % " is trimmed to "50 %",
                         // loses its sign and space here, and parses to 50, which returns 0.5.
                         while (!t.empty() && (t.back() == '%' || t.back() == ' '))
                             t.remove_suffix(1);
                         const auto v = text::parseFloat(t);
                         if (!v)
                             return std::nullopt;
                         return *v / 100.0f;
                     }}};
    BoolParam octave{"octave", "Octave Up", false};

    std::vector<Param*> getParams() override { return {&gain, &octave}; }

    bool initialize(float sampleRate, uint32_t) override
    {
        hostRate = double(sampleRate);
        return true;
    }

    void reset() override
    {
        // Clears notes and sustain only; the host rate and the parameters keep their values.
        for (Voice& v : voices)
            v = {};
        sustain = false;
    }

    ProcessStatus process(AudioBuffer& output, EventList events) override
    {
        const uint32_t frames = output.getFrames();
        float* out = output.channel(0);
        // The factor 0.2 leaves room for chords: at full gain and velocity, five voices in step
        // add up to 1.0. Gain and octave are read once, so they hold for the whole block.
        const double level = double(gain.value()) * 0.2;
        const double octave = this->octave.isOn() ? 2.0 : 1.0;
        uint32_t pos = 0;
        for (const Event& e : events)
        {
            // Times past the block are clamped to its end. With 512 frames and an event at 100,
            // frames 0 to 99 are rendered first and 412 remain. An event at or before pos renders
            // nothing and is applied at once, so simultaneous events work.
            const uint32_t until = std::min(e.time, frames);
            if (until > pos)
            {
                render(out + pos, until - pos, level, octave);
                pos = until;
            }
            apply(e);
        }
        if (pos < frames)
            render(out + pos, frames - pos, level, octave);
        // The voices are rendered once, since a second render would advance their phases; other
        // channels get copies.
        for (uint32_t c = 1; c < output.getChannelCount(); ++c)
            for (uint32_t i = 0; i < frames; ++i)
                output.channel(c)[i] = out[i];
        return ProcessStatus::Normal;
    }

  private:
    struct Voice
    {
        bool active = false;
        // True while the key is down. A voice that is active but not held is sounding only because
        // of sustain.
        bool held = false;
        uint8_t note = 0;
        double velocity = 0.0;
        double phase = 0.0;
    };

    void apply(const Event& e)
    {
        switch (e.type)
        {
        case EventType::NoteOn:
            for (Voice& v : voices)
            {
                // Takes the first free slot. When all sixteen are active the new note is dropped,
                // and a repeated note gets a second voice.
                if (!v.active)
                {
                    v = {true, true, e.number, double(e.value), 0.0};
                    return;
                }
            }
            return;
        case EventType::NoteOff:
            // Releases one voice per note-off, so a note struck twice needs two. Checking held
            // skips voices already released but still sustained.
            for (Voice& v : voices)
                if (v.active && v.held && v.note == e.number)
                {
                    v.held = false;
                    if (!sustain)
                        v.active = false;
                    return;
                }
            return;
        case EventType::ControlChange:
            if (e.number != 64)
                return;
            sustain = e.value >= 0.5f;
            // Letting go of the controller ends the voices whose keys are already up; held ones
            // play on.
            if (!sustain)
                for (Voice& v : voices)
                    if (!v.held)
                        v.active = false;
            return;
        }
    }

    void render(float* out, uint32_t count, double level, double octave)
    {
        // Voices are added to the buffer, so it must start at zero; this also gives silence when
        // none is active.
        for (uint32_t i = 0; i < count; ++i)
            out[i] = 0.0f;
        for (Voice& v : voices)
        {
            if (!v.active)
                continue;
            // Cycles per sample: note 69 gives 440 Hz and note 81 gives 880 Hz, doubled when the
            // octave switch is on.
            const double step =
                440.0 * std::pow(2.0, (double(v.note) - 69.0) / 12.0) * octave / hostRate;
            for (uint32_t i = 0; i < count; ++i)
            {
                out[i] += float(std::sin(6.283185307179586 * v.phase) * v.velocity * level);
                v.phase += step;
                // Keeps the phase in 0 to 1 so precision does not fade on long notes. It stays in
                // the voice, so the wave runs on unbroken across events and blocks.
                v.phase -= std::floor(v.phase);
            }
        }
    }

    double hostRate = 44100.0;
    bool sustain = false;
    std::array<Voice, 16> voices{};
};

const PluginRegistration& registration()
{
    // Built on the first call and kept for the life of the module, so the returned reference stays
    // valid.
    static const PluginRegistration r = []
    {
        PluginInfo info;
        info.name = "Framework Test Synth";
        info.vendor = "Instruments";
        info.version = "0.9.0";
        info.url = "https://example.invalid/framework-test-synth";
        info.manualUrl = "https://example.invalid/framework-test-synth/manual";
        info.supportUrl = "https://example.invalid/framework-test-synth/support";
        info.clapId = "org.instruments.test.framework-synth";
        info.clapDescription = "Sine test instrument built on the plug-in framework";
        info.clapFeatures = {"instrument", "synthesizer"};
        // Exactly sixteen characters, the size of a VST3 class id. Hosts find the plug-in by it,
        // so changing it breaks saved projects.
        info.vst3ClassId = {'F', 'r', 'a', 'm', 'e', 'w', 'o', 'r',
                            'k', 'T', 'e', 's', 't', 'S', 'y', 'n'};
        info.vst3SubCategories = {"Instrument", "Synth"};
        info.midiControllers = true;
        return PluginRegistration{info, [] { return std::make_unique<FrameworkTestSynth>(); }};
    }();
    return r;
}

} // namespace

FRAMEWORK_EXPORT_PLUGIN(registration)

// A CLAP plug-in that records what reaches it, for the wrapper's tests: two output ports (main
// stereo, aux mono), one note port (CLAP and MIDI), a continuous and a stepped parameter, a
// text state, a timer, the render modes it is set to, and an edit gesture sent out when it
// receives a note on key 100. It offers the layout of MIDI controllers that a test sets.
#pragma once

#include <clap/clap.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/render.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/factory/plugin-factory.h>
#include <clap/wrapper/host-information.h>
#include <clap/wrapper/vst3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace clap_to_vst3::test
{

struct RecordedEvent
{
    std::uint16_t type;
    std::uint32_t time;
    std::int32_t noteId = -1;
    std::int16_t channel = -1, key = -1;
    double value = 0.0;   // velocity, parameter or expression value
    std::uint32_t id = 0; // parameter id or expression id
    std::uint8_t midi[3] = {};
};

struct Recording
{
    std::string wrapperFormat, hostName;
    std::vector<RecordedEvent> events;
    std::vector<std::uint32_t> frames;
    std::uint32_t transportFlags = 0;
    double tempo = 0.0;
    double gain = 5.0; // parameter 7, 0..10
    double mode = 0.0; // parameter 9, stepped 0..3
    int timerCalls = 0;
    bool timerRegistered = false;
    bool sendGesture = false;
    std::vector<clap_plugin_render_mode> renderModes; // as set, in order
    std::function<void()> duringProcess;              // called inside the next process call
};

// The one live instance's recording (the tests create one plug-in at a time).
Recording& recording();
// The controller layout the next plug-in created offers the wrapper; none: no such extension.
std::optional<clap_midi_controllers_as_vst3_t>& offeredMidiLayout();
extern const clap_plugin_entry_t recordingEntry;

} // namespace clap_to_vst3::test

#pragma once
// The timed input of a render: notes from a score text or a standard MIDI file, and parameter
// settings from the command line, all in seconds until the renderer turns them into frames.

#include "PluginModule.h"

#include <string>
#include <vector>

namespace plugin_host
{

struct TimedEvent
{
    double seconds = 0.0;
    InputEvent event;
};

// Parses a score: one note per line, "start_seconds key velocity_0_to_127 length_seconds
// [channel]", blank lines and '#' comments ignored. Returns note-on and note-off events. Throws
// std::runtime_error naming the line for anything malformed or out of range.
std::vector<TimedEvent> parseScore(const std::string& text);
std::vector<TimedEvent> readScoreFile(const std::string& path);

// Reads a standard MIDI file (format 0 or 1, tempo map honoured): note on/off and controller
// events of every track. Every length is checked; a truncated or foreign file throws.
std::vector<TimedEvent> readMidiFile(const std::string& path);
std::vector<TimedEvent> parseMidiBytes(const std::vector<uint8_t>& bytes);

// Sorts by time, keeping the given order for events at one time except that note-offs come
// before note-ons (so a note struck again at the moment it ends sounds again).
void sortTimeline(std::vector<TimedEvent>& events);

// The time the last event happens, 0 for none.
double timelineEnd(const std::vector<TimedEvent>& events);

} // namespace plugin_host

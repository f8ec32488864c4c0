/*
 * Turns note text and MIDI bytes into one list of events stamped in seconds. The score path builds
 * a note-on and note-off pair per line, with times taken directly from the text. The MIDI path
 * first gathers events by tick across the tracks, then converts ticks to seconds, because a tempo
 * change in one track applies to the others too. Both paths finish in sortTimeline, which fixes
 * the order of simultaneous events, and both report bad input by throwing std::runtime_error.
 */
#include "Score.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace plugin_host
{
namespace
{
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Narrowing to int16_t loses nothing here: callers pass keys 0..127 and channels 0..15. The MIDI
// path passes 0 seconds and fills the time in once the tempo map is known.
TimedEvent noteEvent(double seconds, InputEvent::Kind kind, int key, double velocity, int channel)
{
    TimedEvent t;
    t.seconds = seconds;
    t.event.kind = kind;
    t.event.key = int16_t(key);
    t.event.channel = int16_t(channel);
    t.event.velocity = velocity;
    return t;
}
} // namespace

std::vector<TimedEvent> parseScore(const std::string& text)
{
    std::vector<TimedEvent> events;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line))
    {
        ++lineNumber;
        // The comment is cut off before splitting, so a line holding just a comment yields no
        // words and is skipped, yet still counts towards the line number in messages.
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;)
            words.push_back(w);
        if (words.empty())
            continue;
        auto fail = [&](const std::string& why)
        { throw std::runtime_error("score line " + std::to_string(lineNumber) + ": " + why); };
        if (words.size() < 4 || words.size() > 5)
            fail("expected 'start key velocity length [channel]'");
        // The fifth entry stays 0 when the line has no channel, so channel 0 is the default.
        double numbers[5] = {0, 0, 0, 0, 0};
        for (size_t i = 0; i < words.size(); ++i)
        {
            // std::stod stops at the first character it cannot use, so the consumed length is
            // compared with the word: "12x" gives 2 against 3 and is refused. A conversion that
            // throws leaves 0, which no word's size equals, and ends in the same message. The
            // finite test matters because stod accepts "nan", and a NaN start would pass the range
            // checks below.
            size_t used = 0;
            try
            {
                numbers[i] = std::stod(words[i], &used);
            }
            catch (const std::exception&)
            {
                used = 0;
            }
            if (used != words[i].size() || !std::isfinite(numbers[i]))
                fail("'" + words[i] + "' is not a number");
        }
        const double start = numbers[0], length = numbers[3];
        const double key = numbers[1], velocity = numbers[2], channel = numbers[4];
        if (start < 0 || length < 0)
            fail("start and length must not be negative");
        if (key != std::floor(key) || key < 0 || key > 127)
            fail("key must be a whole number 0..127");
        if (velocity < 0 || velocity > 127)
            fail("velocity must be 0..127");
        if (channel != std::floor(channel) || channel < 0 || channel > 15)
            fail("channel must be a whole number 0..15");
        // Velocity is scaled from 0..127 to 0..1, so 127 becomes 1.0. Pairs are added in line
        // order, which is not time order when notes overlap.
        events.push_back(
            noteEvent(start, InputEvent::Kind::NoteOn, int(key), velocity / 127.0, int(channel)));
        events.push_back(
            noteEvent(start + length, InputEvent::Kind::NoteOff, int(key), 0.0, int(channel)));
    }
    sortTimeline(events);
    return events;
}

std::vector<TimedEvent> readScoreFile(const std::string& path)
{
    return parseScore(readFile(path));
}

std::vector<TimedEvent> parseMidiBytes(const std::vector<uint8_t>& bytes)
{
    auto fail = [](const std::string& why) { throw std::runtime_error("MIDI file: " + why); };
    // Reads four bytes, high byte first, without a bounds check: callers make sure that at + 4 is
    // within the data.
    auto be32 = [&](size_t at)
    {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
               uint32_t(bytes[at + 2]) << 8 | uint32_t(bytes[at + 3]);
    };
    // 14 bytes are the tag, the length field and the six header bytes read below. The test also
    // keeps the subtraction of 8 in the next check from wrapping.
    if (bytes.size() < 14 || std::string(bytes.begin(), bytes.begin() + 4) != "MThd")
        fail("not a standard MIDI file");
    const uint32_t headerLength = be32(4);
    if (headerLength < 6 || headerLength > bytes.size() - 8)
        fail("bad header length");
    const uint16_t format = uint16_t(bytes[8] << 8 | bytes[9]);
    const uint16_t trackCount = uint16_t(bytes[10] << 8 | bytes[11]);
    const uint16_t division = uint16_t(bytes[12] << 8 | bytes[13]);
    if (format > 1)
        fail("only formats 0 and 1 are supported");
    // Ticks per quarter note, or (top bit set) frames per second and ticks per frame.
    if (division == 0 || ((division & 0x8000) && (division & 0xFF) == 0))
        fail("division is zero");

    // Raw events by tick, collected from all tracks; tempo changes kept separately.
    struct Raw
    {
        uint64_t tick;
        size_t order;
        TimedEvent event;
    };
    std::vector<Raw> raw;
    std::map<uint64_t, uint32_t> tempos; // tick -> microseconds per quarter
    // Steps by the stated header length, so a header longer than six bytes is skipped in full.
    size_t pos = 8 + headerLength;
    size_t order = 0;
    for (uint16_t t = 0; t < trackCount; ++t)
    {
        if (pos + 8 > bytes.size())
            fail("truncated track header");
        if (std::string(bytes.begin() + long(pos), bytes.begin() + long(pos) + 4) != "MTrk")
            fail("expected a track chunk");
        const uint32_t length = be32(pos + 4);
        pos += 8;
        // Compared by subtraction: pos is at most bytes.size() here, so nothing can wrap, whatever
        // length the file claims.
        if (length > bytes.size() - pos)
            fail("truncated track");
        const size_t end = pos + length;
        uint64_t tick = 0;
        uint8_t status = 0;
        // Seven bits per byte, high part first, with the top bit meaning that more follow: 0x81
        // 0x48 gives (1 << 7) | 0x48 = 200. Four bytes is the limit, so the value fits in 28 bits.
        auto readVarLen = [&]()
        {
            uint32_t value = 0;
            for (int i = 0; i < 4; ++i)
            {
                if (pos >= end)
                    fail("truncated variable-length number");
                const uint8_t b = bytes[pos++];
                value = (value << 7) | (b & 0x7F);
                if (!(b & 0x80))
                    return value;
            }
            fail("variable-length number too long");
            return value;
        };
        // Must run before the bytes are read. It relies on pos never passing end, which holds
        // because each advance is checked first.
        auto need = [&](size_t n)
        {
            if (n > end - pos)
                fail("truncated event");
        };
        while (pos < end)
        {
            tick += readVarLen();
            need(1);
            // A byte without the top bit is already data: pos stays on it and the previous status
            // applies again. Meta and system-exclusive events set status back to 0, so running
            // status cannot continue across them.
            uint8_t b = bytes[pos];
            if (b & 0x80)
            {
                status = b;
                ++pos;
            }
            else if (status == 0 || status >= 0xF0)
                fail("running status without a status byte");
            if (status == 0xFF)
            {
                need(1);
                const uint8_t type = bytes[pos++];
                const uint32_t len = readVarLen();
                need(len);
                // Three bytes, high first, give microseconds per quarter note: 07 A1 20 is 500000.
                // A later change at the same tick replaces the earlier one.
                if (type == 0x51 && len == 3)
                    tempos[tick] =
                        uint32_t(bytes[pos] << 16 | bytes[pos + 1] << 8 | bytes[pos + 2]);
                pos += len;
                if (type == 0x2F)
                    break;
                status = 0;
                continue;
            }
            if (status == 0xF0 || status == 0xF7)
            {
                const uint32_t len = readVarLen();
                need(len);
                pos += len;
                status = 0;
                continue;
            }
            const uint8_t kind = status & 0xF0;
            const int channel = status & 0x0F;
            // Program change and channel pressure carry one data byte, the other channel messages
            // two. The bytes are consumed even for kinds that are dropped below, which keeps the
            // reader in step.
            const size_t dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            need(dataBytes);
            const uint8_t d1 = bytes[pos] & 0x7F;
            const uint8_t d2 = dataBytes > 1 ? bytes[pos + 1] & 0x7F : 0;
            pos += dataBytes;
            TimedEvent e;
            // A note-on with velocity 0 is a note-off by MIDI convention, so it falls through to
            // the next branch.
            if (kind == 0x90 && d2 > 0)
                e = noteEvent(0, InputEvent::Kind::NoteOn, d1, d2 / 127.0, channel);
            else if (kind == 0x80 || kind == 0x90)
                e = noteEvent(0, InputEvent::Kind::NoteOff, d1, d2 / 127.0, channel);
            else if (kind == 0xB0)
            {
                e.event.kind = InputEvent::Kind::ControlChange;
                e.event.channel = int16_t(channel);
                e.event.key = d1;
                e.event.value = d2;
            }
            else
                continue;
            raw.push_back({tick, order++, e});
        }
        // An end-of-track event may leave bytes unread; the next track starts where the chunk
        // length says.
        pos = end;
    }

    // Events were gathered track by track. A stable sort merges them by tick and keeps track
    // order, then file order, for equal ticks.
    std::stable_sort(raw.begin(), raw.end(),
                     [](const Raw& a, const Raw& b) { return a.tick < b.tick; });
    const bool smpte = division & 0x8000;
    // The high byte is a negative frame rate in two's complement: 0xE728 means 25 frames of 40
    // ticks, so a tick lasts 1 / (25 * 40) = 0.001 s. Tempo changes play no part in this mode.
    const double smpteTickSeconds =
        smpte ? 1.0 / (double(-int8_t(division >> 8)) * double(division & 0xFF)) : 0.0;
    std::vector<TimedEvent> events;
    events.reserve(raw.size());
    uint64_t lastTick = 0;
    double seconds = 0.0;
    // The MIDI default of 120 beats per minute, in force until the first tempo change.
    uint32_t tempo = 500000;
    auto nextTempo = tempos.begin();
    for (const Raw& r : raw)
    {
        if (smpte)
            seconds = double(r.tick) * smpteTickSeconds;
        else
        {
            // Walk through the tempo changes between the previous event and this one.
            while (nextTempo != tempos.end() && nextTempo->first <= r.tick)
            {
                // The stretch before a change is timed at the old tempo. With division 480 and a
                // change to 250000 at tick 480, an event at tick 960 lands at 0.5 + 0.25 = 0.75 s.
                // A tempo of 0 is ignored and the previous one kept.
                seconds += double(nextTempo->first - lastTick) * tempo * 1e-6 / division;
                lastTick = nextTempo->first;
                tempo = nextTempo->second ? nextTempo->second : tempo;
                ++nextTempo;
            }
            seconds += double(r.tick - lastTick) * tempo * 1e-6 / division;
            lastTick = r.tick;
        }
        TimedEvent e = r.event;
        e.seconds = seconds;
        events.push_back(e);
    }
    sortTimeline(events);
    return events;
}

std::vector<TimedEvent> readMidiFile(const std::string& path)
{
    const std::string text = readFile(path);
    return parseMidiBytes(std::vector<uint8_t>(text.begin(), text.end()));
}

void sortTimeline(std::vector<TimedEvent>& events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b)
                     {
                         if (a.seconds != b.seconds)
                             return a.seconds < b.seconds;
                         const bool aOff = a.event.kind == InputEvent::Kind::NoteOff;
                         const bool bOff = b.event.kind == InputEvent::Kind::NoteOff;
                         // True just for a note-off against something else; other pairs at one
                         // time compare equal, and the stable sort leaves them as given.
                         return aOff && !bOff;
                     });
}

double timelineEnd(const std::vector<TimedEvent>& events)
{
    // Takes the maximum, so the list need not be sorted.
    double end = 0.0;
    for (const auto& e : events)
        end = std::max(end, e.seconds);
    return end;
}

} // namespace plugin_host

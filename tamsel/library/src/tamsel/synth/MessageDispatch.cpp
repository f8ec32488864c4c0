/*
 * The message dispatcher: reply helpers, pattern matching, the engine, MIDI-state and voice
 * paths, and the key table over all entries (the region paths live in MessageDispatchRegion.cpp).
 *
 * The key table is built once, when the library's statics are initialised: one key per entry,
 * sorted, so that a message is found by one binary search. Nothing here allocates.
 */
#include "tamsel/synth/MessageDispatch.h"

#include "tamsel/api/EngineApi.h"
#include "tamsel/buffers/Buffer.h"
#include "tamsel/files/FilePool.h"
#include "tamsel/messages/MessageCodec.h"
#include "tamsel/midi/Curve.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/parser/OpcodeValue.h"
#include "tamsel/synth/SynthImpl.h"
#include "tamsel/utility/Debug.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cmath>
#include <cstring>

namespace sfz
{
// Named namespaces rather than anonymous ones: in unity builds this file shares one unit with
// others, and their file-local names must not meet these.
namespace message_replies
{
// Client's single-value replies all end here. The argument array lives in this stack frame, so the
// pointer given to receive holds only during the call, and a receiver that wants the value later
// has to copy it. Without a receive function the reply is dropped.
void replyOne(Client& client, int delay, const char* path, const char* tags,
              MessageArgument argument) noexcept
{
    if (client.receive == nullptr)
        return;
    const MessageArgument arguments[1]{argument};
    client.receive(client.data, delay, path, tags, arguments);
}

// Clears the 64-bit member, so that a reply that carries no value, or one that then fills a
// narrower member such as i or f, starts from a defined argument instead of an uninitialised one.
MessageArgument zeroArgument() noexcept
{
    MessageArgument argument;
    argument.h = 0;
    return argument;
}
} // namespace message_replies

// The tag alone carries the answer here, as in replyTrue and replyNil; the zero argument only
// gives receive a valid array to point at.
void Client::replyFalse(Client& client, int delay, const char* path) noexcept
{
    message_replies::replyOne(client, delay, path, "F", message_replies::zeroArgument());
}

void Client::replyTrue(Client& client, int delay, const char* path) noexcept
{
    message_replies::replyOne(client, delay, path, "T", message_replies::zeroArgument());
}

void Client::replyNil(Client& client, int delay, const char* path) noexcept
{
    message_replies::replyOne(client, delay, path, "N", message_replies::zeroArgument());
}

void Client::replyBlob(Client& client, int delay, const char* path,
                       const MessageBlob* blob) noexcept
{
    // Only the pointer is stored, so the blob and the bytes behind it must stay alive until
    // receive returns.
    MessageArgument argument = message_replies::zeroArgument();
    argument.b = blob;
    message_replies::replyOne(client, delay, path, "b", argument);
}

void Client::replyFloat(Client& client, int delay, const char* path, float value) noexcept
{
    MessageArgument argument = message_replies::zeroArgument();
    argument.f = value;
    message_replies::replyOne(client, delay, path, "f", argument);
}

void Client::replyInt64(Client& client, int delay, const char* path, std::int64_t value) noexcept
{
    // Needs no zeroArgument, as h, the member which that helper clears, is written straight away.
    MessageArgument argument;
    argument.h = value;
    message_replies::replyOne(client, delay, path, "h", argument);
}

void Client::replyInt32(Client& client, int delay, const char* path, std::int32_t value) noexcept
{
    MessageArgument argument = message_replies::zeroArgument();
    argument.i = value;
    message_replies::replyOne(client, delay, path, "i", argument);
}

void Client::replyString(Client& client, int delay, const char* path, const char* value) noexcept
{
    MessageArgument argument = message_replies::zeroArgument();
    argument.s = value;
    message_replies::replyOne(client, delay, path, "s", argument);
}

// ----------------------------------------------------------------------------------------------
// Context helpers.

Region* MessageContext::region() const noexcept
{
    // Layer numbers start at 0 and the first index of the path selects one: with 5 layers, 4 is
    // the last that gives a region, and 5 gives null. Callers have to test for null before using
    // the result.
    if (indices[0] >= impl.layers.size())
        return nullptr;
    return &impl.layers[indices[0]]->getRegion();
}

int MessageContext::ccIndex(std::size_t position) const noexcept
{
    // The position must be that of a number the matched pattern really has. Path numbers are
    // unsigned 32-bit, so one above INT_MAX, such as 3000000000, becomes -1 here instead of
    // wrapping to some other negative value.
    const std::uint32_t number = indices[position];
    return number <= static_cast<std::uint32_t>(INT_MAX) ? static_cast<int>(number) : -1;
}

void MessageContext::replyEmpty() const noexcept
{
    // An empty tag string goes with a null argument pointer, so the receiver must read the tags
    // before it touches the arguments.
    if (client.receive != nullptr)
        client.receive(client.data, delay, path, "", nullptr);
}

void MessageContext::replyFlag(bool value) const noexcept
{
    if (value)
        Client::replyTrue(client, delay, path);
    else
        Client::replyFalse(client, delay, path);
}

void MessageContext::replyNil() const noexcept
{
    Client::replyNil(client, delay, path);
}

void MessageContext::replyFloat(float value) const noexcept
{
    Client::replyFloat(client, delay, path, value);
}

void MessageContext::replyInt32(std::int32_t value) const noexcept
{
    Client::replyInt32(client, delay, path, value);
}

void MessageContext::replyTruncated(float value) const noexcept
{
    // A float outside the 32-bit range (or not a number) has no defined conversion; saturate.
    const double wide = static_cast<double>(value);
    // The limits are compared as doubles because INT32_MAX is exact in a double but not in a
    // float. The cast drops the fraction towards zero: 3.9 gives 3 and -2.7 gives -2, while 3e9
    // gives INT32_MAX and not-a-number gives 0.
    std::int32_t result{0};
    if (std::isnan(wide))
        result = 0;
    else if (wide >= static_cast<double>(INT32_MAX))
        result = INT32_MAX;
    else if (wide <= static_cast<double>(INT32_MIN))
        result = INT32_MIN;
    else
        result = static_cast<std::int32_t>(wide);
    replyInt32(result);
}

void MessageContext::replyInt64(std::int64_t value) const noexcept
{
    Client::replyInt64(client, delay, path, value);
}

void MessageContext::replyString(const char* text) const noexcept
{
    // A null text is sent as an empty string, so the receiver of an "s" reply from here gets a
    // readable pointer.
    Client::replyString(client, delay, path, text != nullptr ? text : "");
}

void MessageContext::replyBytes(const std::uint8_t* bytes, std::uint32_t size) const noexcept
{
    // The blob is a local that borrows the caller's bytes; it works because receive is called
    // before this returns.
    const MessageBlob blob{bytes, size};
    Client::replyBlob(client, delay, path, &blob);
}

void MessageContext::replyFloatPair(float low, float high) const noexcept
{
    // Pair replies bypass replyOne, which sends one argument only, so each has to make its own
    // test for a missing receive function.
    if (client.receive == nullptr)
        return;
    MessageArgument arguments[2]{message_replies::zeroArgument(), message_replies::zeroArgument()};
    arguments[0].f = low;
    arguments[1].f = high;
    client.receive(client.data, delay, path, "ff", arguments);
}

void MessageContext::replyInt32Pair(std::int32_t low, std::int32_t high) const noexcept
{
    if (client.receive == nullptr)
        return;
    MessageArgument arguments[2]{message_replies::zeroArgument(), message_replies::zeroArgument()};
    arguments[0].i = low;
    arguments[1].i = high;
    client.receive(client.data, delay, path, "ii", arguments);
}

void MessageContext::replyInt64Pair(std::int64_t low, std::int64_t high) const noexcept
{
    if (client.receive == nullptr)
        return;
    // Left uncleared, since both 64-bit members are assigned before the array is read.
    MessageArgument arguments[2];
    arguments[0].h = low;
    arguments[1].h = high;
    client.receive(client.data, delay, path, "hh", arguments);
}

// ----------------------------------------------------------------------------------------------
// Pattern matching.

bool matchMessagePattern(const char* pattern, const char* path, MessageIndices& indices) noexcept
{
    if (pattern == nullptr || path == nullptr)
        return false;
    // Each pass consumes one '&' of the pattern and the number facing it. With "/cc&/value" and
    // "/cc74/value", the literal "/cc" is compared over 3 characters, 74 is stored as index 0, and
    // both pointers then stand at "/value" for the final comparison. A failed match may leave some
    // indices written, so they count only when the result is true.
    std::size_t taken{0};
    while (true)
    {
        const char* ampersand = std::strchr(pattern, '&');
        if (ampersand == nullptr)
            break;
        // A pattern with more '&' than there are slots fails here, before anything is written past
        // the end of indices.
        if (taken == maxMessageIndices)
            return false;
        const auto literal = static_cast<std::size_t>(ampersand - pattern);
        // strncmp stops at the end of the path, so a short path cannot be over-read.
        if (std::strncmp(pattern, path, literal) != 0)
            return false;
        path += literal;
        std::uint64_t number{0};
        std::size_t digits{0};
        // Takes as many digits as there are, so a pattern with a literal digit right after '&'
        // could not match. Leading zeros are accepted: "007" reads as 7.
        while (path[digits] >= '0' && path[digits] <= '9')
        {
            // The running number is at most UINT32_MAX before this step, so ten times it plus a
            // digit fits in 64 bits and the test below sees the true value. 4294967295 passes and
            // 4294967296 fails the match.
            number = number * 10 + static_cast<std::uint64_t>(path[digits] - '0');
            if (number > UINT32_MAX)
                return false;
            ++digits;
        }
        // A '&' stands for at least one digit, so "/cc/value" does not match "/cc&/value".
        if (digits == 0)
            return false;
        indices[taken++] = static_cast<std::uint32_t>(number);
        pattern = ampersand + 1;
        path += digits;
    }
    // What is left of both strings must be equal to the end, which rejects trailing text in the
    // path. A pattern without '&' gets here at once and is compared whole.
    return std::strcmp(pattern, path) == 0;
}

// ----------------------------------------------------------------------------------------------
// Engine, MIDI-state and voice paths.

namespace engine_paths
{
using Context = MessageContext;

// Packs the set eight flags to a byte, lowest number in the lowest bit: flag 10 lands in byte 1 as
// the value 4. The reply has N / 8 bytes even when no flag is set, so its size tells nothing about
// the content.
template <std::size_t N> void replyBits(const Context& c, const std::bitset<N>& bits) noexcept
{
    static_assert(N % 8 == 0);
    std::array<std::uint8_t, N / 8> bytes{};
    for (std::size_t n = 0; n < N; ++n)
        if (bits.test(n))
            bytes[n / 8] = static_cast<std::uint8_t>(bytes[n / 8] | (1u << (n % 8)));
    c.replyBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// A number in range without a label is answered with an empty string, whereas the entries that
// call this stay silent for a number out of range.
void replyLabel(const Context& c, const std::string* label) noexcept
{
    c.replyString(label != nullptr ? label->c_str() : "");
}

/// The voice addressed by index 0 when it is within the voice count and not idle.
const Voice* activeVoice(const Context& c) noexcept
{
    const std::uint32_t n = c.indices[0];
    const auto& manager = c.impl.voiceManager;
    // The sign test comes first because a negative numVoices cast to unsigned would turn into a
    // huge limit. The manager's size is tested as well, since it bounds the indexing below.
    if (c.impl.numVoices <= 0 || n >= static_cast<std::uint32_t>(c.impl.numVoices) ||
        n >= manager.size())
        return nullptr;
    const Voice& voice = manager[n];
    return voice.isFree() ? nullptr : &voice;
}

/// The integer argument of an "i" setter, through a spec with a plain default.
int checkedQuality(const Context& c, int defaultValue, int upperBound) noexcept
{
    // A message without arguments sets the default instead of leaving the setting as it was.
    if (c.arguments == nullptr)
        return defaultValue;
    // The last 0 means no flags, so a value outside 0 to upperBound is rejected rather than
    // clamped, and value_or then puts the default in its place: "/sample_quality" with 11 stores
    // 2, not 10.
    const OpcodeValueSpec<std::int32_t> spec{defaultValue, 0, upperBound, 0};
    return applyValueSpec(spec, static_cast<std::int64_t>(c.arguments[0].i)).value_or(defaultValue);
}

const MidiState& midi(const Context& c) noexcept
{
    return c.impl.resources.getMidiState();
}
SynthConfig& synthConfig(const Context& c) noexcept
{
    return c.impl.resources.getSynthConfig();
}

// A row is a pattern, the exact argument tags it takes, and the action to run. Tags are part of
// the identity, so a path can appear twice: "/cc&/value" reads with no tags and writes with "f".
// The order of rows is free, as buildKeyTable sorts them. Rows that set something send no reply,
// and an index out of range ends an action without one. Being constexpr, the array is ready before
// the key table is built during static initialisation.
constexpr MessageEntry engineEntries[] = {
    {"/hello", "", [](Context& c) noexcept { c.replyEmpty(); }},
    {"/num_regions", "",
     [](Context& c) noexcept { c.replyInt32(static_cast<std::int32_t>(c.impl.layers.size())); }},
    {"/num_groups", "",
     [](Context& c) noexcept { c.replyInt32(static_cast<std::int32_t>(c.impl.numGroups)); }},
    {"/num_masters", "",
     [](Context& c) noexcept { c.replyInt32(static_cast<std::int32_t>(c.impl.numMasters)); }},
    {"/num_curves", "",
     [](Context& c) noexcept
     { c.replyInt32(static_cast<std::int32_t>(c.impl.resources.getCurves().size())); }},
    {"/num_samples", "",
     [](Context& c) noexcept
     { c.replyInt32(static_cast<std::int32_t>(c.impl.resources.getFilePool().getNumFiles())); }},
    {"/num_outputs", "",
     [](Context& c) noexcept
     { c.replyInt32(static_cast<std::int32_t>(std::max<std::uint32_t>(c.impl.numOutputs, 1))); }},
    {"/num_active_voices", "",
     [](Context& c) noexcept
     { c.replyInt32(static_cast<std::int32_t>(c.impl.voiceManager.getActiveVoices().size())); }},
    {"/root_path", "", [](Context& c) noexcept { c.replyString(c.impl.rootPath.c_str()); }},
    {"/image", "", [](Context& c) noexcept { c.replyString(c.impl.image.c_str()); }},
    {"/image_controls", "",
     [](Context& c) noexcept { c.replyString(c.impl.imageControls.c_str()); }},
    {"/note_offset", "", [](Context& c) noexcept { c.replyInt32(c.impl.noteOffset); }},
    {"/octave_offset", "", [](Context& c) noexcept { c.replyInt32(c.impl.octaveOffset); }},
    {"/key/slots", "", [](Context& c) noexcept { replyBits(c, c.impl.keySlots); }},
    {"/sw/last/slots", "", [](Context& c) noexcept { replyBits(c, c.impl.lastKeyswitchSlots); }},
    {"/sustain_or_sostenuto/slots", "",
     [](Context& c) noexcept { replyBits(c, c.impl.pedalControllerSlots); }},
    {"/cc/slots", "", [](Context& c) noexcept { replyBits(c, c.impl.usedControllers); }},
    {"/cc/changed", "", [](Context& c) noexcept { replyBits(c, c.impl.changedControllers); }},
    {"/cc/changed~", "",
     [](Context& c) noexcept { replyBits(c, c.impl.changedControllersLastCycle); }},
    {"/key&/label", "",
     [](Context& c) noexcept
     {
         if (c.indices[0] < config::numKeys)
             replyLabel(c, c.impl.findKeyLabel(static_cast<int>(c.indices[0])));
     }},
    {"/sw/last/&/label", "",
     [](Context& c) noexcept
     {
         if (c.indices[0] < config::numKeys)
             replyLabel(c, c.impl.findKeyswitchLabel(static_cast<int>(c.indices[0])));
     }},
    {"/sw/last/current", "",
     [](Context& c) noexcept
     {
         // Having no current keyswitch is answered with nil rather than silence, so a client can
         // tell it from a path that is not known.
         if (c.impl.hasCurrentKeyswitch)
             c.replyInt32(c.impl.currentKeyswitch);
         else
             c.replyNil();
     }},
    {"/cc&/label", "",
     [](Context& c) noexcept
     {
         if (c.indices[0] < config::numCCs)
             replyLabel(c, c.impl.findCCLabel(static_cast<int>(c.indices[0])));
     }},
    {"/cc&/default", "",
     [](Context& c) noexcept
     {
         if (c.indices[0] < config::numCCs)
             c.replyFloat(c.impl.defaultCCValues[c.indices[0]]);
     }},
    {"/cc&/value", "",
     [](Context& c) noexcept
     {
         if (c.indices[0] < config::numCCs)
             c.replyFloat(midi(c).controllerValue(static_cast<int>(c.indices[0])));
     }},
    {"/cc&/value", "f",
     [](Context& c) noexcept
     {
         // A negative delay is raised to 0 before the event is recorded, so -5 lands at the start.
         // The value itself is handed on as it came.
         if (c.indices[0] < config::numCCs && c.arguments != nullptr)
             c.impl.resources.getMidiState().recordController(
                 std::max(c.delay, 0), static_cast<int>(c.indices[0]), c.arguments[0].f);
     }},
    {"/aftertouch", "",
     [](Context& c) noexcept { c.replyFloat(midi(c).channelAftertouchValue()); }},
    {"/poly_aftertouch/&", "",
     [](Context& c) noexcept
     {
         if (c.indices[0] <= 127)
             c.replyFloat(midi(c).polyAftertouchValue(static_cast<int>(c.indices[0])));
     }},
    {"/pitch_bend", "", [](Context& c) noexcept { c.replyFloat(midi(c).pitchBendValue()); }},
    {"/mem/buffers", "",
     [](Context& c) noexcept { c.replyInt64(BufferCounter::counter().getTotalBytes()); }},
    {"/sample_quality", "i",
     [](Context& c) noexcept { synthConfig(c).liveSampleQuality = checkedQuality(c, 2, 10); }},
    {"/oscillator_quality", "i",
     [](Context& c) noexcept { synthConfig(c).liveOscillatorQuality = checkedQuality(c, 1, 3); }},
    {"/freewheeling_sample_quality", "i",
     [](Context& c) noexcept
     { synthConfig(c).freewheelingSampleQuality = checkedQuality(c, 10, 10); }},
    {"/freewheeling_oscillator_quality", "i",
     [](Context& c) noexcept
     { synthConfig(c).freewheelingOscillatorQuality = checkedQuality(c, 3, 3); }},
    {"/sustain_cancels_release", "T",
     [](Context& c) noexcept { synthConfig(c).sustainCancelsRelease = true; }},
    {"/sustain_cancels_release", "F",
     [](Context& c) noexcept { synthConfig(c).sustainCancelsRelease = false; }},
    {"/voice&/trigger_type", "",
     [](Context& c) noexcept
     {
         // An idle or nonexistent voice gets no reply at all, here and in the voice paths below.
         // Every trigger type other than Controller is reported as "note_on".
         if (const Voice* voice = activeVoice(c))
             c.replyString(voice->getTriggerEvent().type == VoiceTrigger::Type::Controller
                               ? "cc"
                               : "note_on");
     }},
    {"/voice&/trigger_number", "",
     [](Context& c) noexcept
     {
         if (const Voice* voice = activeVoice(c))
             c.replyInt32(voice->getTriggerEvent().number);
     }},
    {"/voice&/trigger_value", "",
     [](Context& c) noexcept
     {
         if (const Voice* voice = activeVoice(c))
             c.replyFloat(voice->getTriggerEvent().value);
     }},
    {"/voice&/remaining_delay", "",
     [](Context& c) noexcept
     {
         if (const Voice* voice = activeVoice(c))
             c.replyInt32(voice->getRemainingDelay());
     }},
    {"/voice&/source_position", "",
     [](Context& c) noexcept
     {
         if (const Voice* voice = activeVoice(c))
             c.replyInt32(voice->getSourcePosition());
     }},
};

// ----------------------------------------------------------------------------------------------
// The key table over every entry.

struct KeyedEntry
{
    std::uint64_t key;
    // Points into one of the two entry arrays, which have to outlive the table; the table copies
    // no entry.
    const MessageEntry* entry;
};

/// Room for every entry of both lists; the region list's length is checked when filling.
constexpr std::size_t keyTableRoom = 320;

struct KeyTable
{
    std::array<KeyedEntry, keyTableRoom> entries{};
    std::size_t size{0};
};

KeyTable buildKeyTable() noexcept
{
    KeyTable table;
    auto add = [&table](const MessageEntry& entry)
    {
        // Adding entries beyond keyTableRoom means raising that constant first. The test after the
        // assertion keeps the write inside the array whatever the assertion does, but an entry
        // that finds no room is left out and its path goes unanswered.
        TAMSEL_ASSERT(table.size < keyTableRoom);
        if (table.size < keyTableRoom)
            table.entries[table.size++] = {messageKey(entry.pattern, entry.tags), &entry};
    };
    for (const auto& entry : engineEntries)
        add(entry);
    for (std::size_t i = 0; i < numRegionMessageEntries; ++i)
        add(regionMessageEntries[i]);
    // Only the filled part is sorted and searched. The unused slots behind it hold key 0 and a
    // null entry, and would come first if they were sorted in.
    const auto begin = table.entries.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(table.size);
    // Ascending order of keys is what the lower_bound in dispatchMessage depends on. It also
    // brings equal keys next to each other, which the adjacent_find below needs.
    std::sort(begin, end, [](const KeyedEntry& a, const KeyedEntry& b) { return a.key < b.key; });
    // Every entry must have its own key; a clash would hide one of the two paths.
    TAMSEL_ASSERT(std::adjacent_find(begin, end,
                                     [](const KeyedEntry& a, const KeyedEntry& b)
                                     { return a.key == b.key; }) == end);
    return table;
}

const KeyTable& keyTable() noexcept
{
    // A function-local static is built by whichever call comes first, so the table is complete
    // even if something asks for it before keyTableAtStart is initialised.
    static const KeyTable table = buildKeyTable();
    return table;
}

// Built while the library's statics are initialised, so that no message pays for it.
[[maybe_unused]] const KeyTable& keyTableAtStart = keyTable();
} // namespace engine_paths

// Looks the message up by key, confirms the match on the text, then runs the entry's action with
// the numbers taken from the path. A null path, an unknown path or tags that no entry has end here
// without a reply.
void Synth::dispatchMessage(Client& client, int delay, const char* path, const char* sig,
                            const MessageArgument* args) noexcept
{
    if (path == nullptr)
        return;
    const char* tags = sig != nullptr ? sig : "";
    // The lookup relies on messageKey giving a path such as "/cc74/value" the same key as its
    // pattern "/cc&/value". A change to how keys are formed must keep that for every pattern in
    // both lists.
    const std::uint64_t key = messageKey(path, tags);

    using namespace engine_paths;
    const KeyTable& table = keyTable();
    const auto begin = table.entries.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(table.size);
    const auto found = std::lower_bound(
        begin, end, key, [](const KeyedEntry& entry, std::uint64_t k) { return entry.key < k; });
    // lower_bound stops at the first key not below the wanted one, so the end and a larger key
    // both have to be ruled out.
    if (found == end || found->key != key)
        return;
    const MessageEntry& entry = *found->entry;

    // Holds the client by reference and the path and arguments by pointer, and lives for this call
    // only, so an action must not keep it.
    MessageContext context{*impl_, client, delay, path, args};
    // Does two jobs: it fills the indices the action reads, and it rejects a path whose key merely
    // happens to equal that of another pattern.
    if (!matchMessagePattern(entry.pattern, path, context.indices))
        return;
    // The same check for the tags, compared exactly. It lets an action read arguments[0] as the
    // member its tags name, without looking at the tags again.
    if (std::strcmp(entry.tags, tags) != 0)
        return;
    entry.action(context);
}
} // namespace sfz

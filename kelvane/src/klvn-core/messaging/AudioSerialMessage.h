/*
 * The fixed-size record carried by the three lock-free rings between the serialization thread,
 * the audio thread and the host event queue, and the callback pair that hands an edit to the
 * audio thread.
 *
 * Threads: records are plain data, copied by value into and out of the rings on any thread.
 * `AudioCallbackPair` records are created and destroyed on the serialization thread only; the
 * audio thread only calls the audio half of a pair it finds in the serial-to-audio ring.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>

namespace klvn::engine
{
class Engine;
}

namespace klvn::messaging
{
/// Kinds of the serial-to-audio ring. Kinds 3 to 6 are also the kinds of the audio-to-host ring.
enum class SerialToAudioKind : std::int32_t
{
    runWithoutLock = 1,      // payload: callback pair; audio half runs without the engine mutex
    runUnderEngineMutex = 2, // payload: callback pair; audio half runs holding the engine mutex
    hostParamGesture = 3,    // payload: hostParam (begin flag, parameter id, value)
    hostParamValue = 4,      // payload: hostParam (parameter id, value in 0..1)
    hostRescanParams = 5,    // no payload
    hostMarkDirty = 6,       // no payload
};

/// Kinds of the audio-to-serial ring.
enum class AudioToSerialKind : std::int32_t
{
    callbackReturned = 1,         // payload: the pair whose audio half ran
    structureChanged = 2,         // no payload
    selectionRefresh = 3,         // payload: ints (for-zone flag, processor slot); not read
    macroChanged = 4,             // payload: ints (part 0..15, macro 0..15)
    destroyObject = 5,            // payload: owned (object, its deleter, class number 0 or 1)
    purgeUnreferencedSamples = 6, // no payload
    partStructureChanged = 7,     // payload: ints (part)
    noteLearned = 8,              // payload: ints (key)
    deferredLog = 9,              // payload: deferredLog (the function that logs, two values)
};

/// One half of a callback pair. The audio half may change the engine; the serial half sees it
/// read-only. Halves run without a failure boundary on the audio thread and must not throw.
using AudioHalf = std::function<void(engine::Engine&)>;
using SerialHalf = std::function<void(const engine::Engine&)>;

/// Two callables handed to the audio thread: the audio half runs at the next block boundary,
/// the serial half afterwards on the serialization thread. Either may be empty. Records are
/// recycled through the controller's free list and keep their last callables until reused.
struct AudioCallbackPair
{
    AudioHalf audioHalf;
    SerialHalf serialHalf;
};

/// Destroys an object that an audio half took out of the tree. A plain function pointer, so
/// posting it from the audio thread allocates nothing.
using ObjectDeleter = void (*)(void* object) noexcept;

/// Writes one log line about something the audio thread saw, from two values it recorded; run
/// on the serialization thread, so the audio thread never formats text or logs.
using DeferredLogFn = void (*)(std::int32_t a, std::int32_t b);

/// One slot of any ring: a kind and a payload whose form follows the kind.
struct AudioSerialMessage
{
    struct HostParam
    {
        std::int32_t begin;    // hostParamGesture: non-zero begins, zero ends the gesture
        std::uint32_t paramId; // the plug-in's macro parameter id
        float value;
    };
    struct OwnedObject
    {
        void* object;
        ObjectDeleter deleter;
        std::int32_t classNumber; // 0 zone, 1 group; anything else leaves the object alone
    };
    struct Ints
    {
        std::int32_t a;
        std::int32_t b;
    };
    struct DeferredLog
    {
        DeferredLogFn log;
        std::int32_t a;
        std::int32_t b;
    };
    union Payload
    {
        DeferredLog deferredLog;
        AudioCallbackPair* callbackPair;
        OwnedObject owned;
        Ints ints;
        HostParam hostParam;
    };

    std::int32_t kind{0};
    Payload payload{};

    static AudioSerialMessage make(SerialToAudioKind k) noexcept
    {
        AudioSerialMessage m;
        m.kind = static_cast<std::int32_t>(k);
        return m;
    }
    static AudioSerialMessage make(AudioToSerialKind k) noexcept
    {
        AudioSerialMessage m;
        m.kind = static_cast<std::int32_t>(k);
        return m;
    }
    static AudioSerialMessage withInts(AudioToSerialKind k, std::int32_t a,
                                       std::int32_t b = 0) noexcept
    {
        auto m = make(k);
        m.payload.ints = {a, b};
        return m;
    }
    static AudioSerialMessage withDeferredLog(DeferredLogFn log, std::int32_t a,
                                              std::int32_t b = 0) noexcept
    {
        auto m = make(AudioToSerialKind::deferredLog);
        m.payload.deferredLog = {log, a, b};
        return m;
    }
    static AudioSerialMessage withPair(std::int32_t k, AudioCallbackPair* pair) noexcept
    {
        AudioSerialMessage m;
        m.kind = k;
        m.payload.callbackPair = pair;
        return m;
    }

    bool is(SerialToAudioKind k) const noexcept { return kind == static_cast<std::int32_t>(k); }
    bool is(AudioToSerialKind k) const noexcept { return kind == static_cast<std::int32_t>(k); }
};

static_assert(std::is_trivially_copyable_v<AudioSerialMessage>,
              "ring slots are copied with plain stores on the audio thread");
} // namespace klvn::messaging

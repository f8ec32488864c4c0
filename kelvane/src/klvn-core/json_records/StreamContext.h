/*
 * The per-thread stream context that the JSON readers and writers consult: why the engine is
 * being streamed, and whether (and at which stream version) a stored document is being read.
 *
 * Stream versions are 64-bit numbers whose hexadecimal digits spell a date, 0xYYYYMMDD, compared
 * as plain integers. Version rules of the readers apply only inside a versioned read: editor
 * messages, undo steps and the clipboard are read with the flag clear.
 *
 * Threads: the context is thread-local; each thread sees only its own openers. Openers are
 * scoped objects that restore every field they saved when they end, also on an exception.
 */
#pragma once

#include <cstdint>
#include <string>

namespace klvn::messaging
{
class MessageController;
}

namespace klvn::json
{
/// The stream version this build writes.
inline constexpr uint64_t currentStreamVersion{0x20261014};

/// "{:04x}-{:02x}-{:02x}" of the version's year, month and day digits: 0x20261014 is
/// "2026-10-14".
std::string streamVersionText(uint64_t version);

enum struct StreamReason : int32_t
{
    IN_PROCESS = 0, // undo steps, clipboard, editor messages
    MULTI = 1,      // a multi file
    PART = 2,       // one part as a unit
    DAW = 3,        // the state the host keeps in its project
    LISTING = 4     // listing a part or multi file's contents for the browser
};

struct StreamContext
{
    bool versionedRead{false};
    StreamReason reason{StreamReason::IN_PROCESS};
    uint64_t streamVersion{0}; // meaningful only while versionedRead is set
};

/// The calling thread's context.
StreamContext& streamContext() noexcept;

/// True inside a versioned read of a stream at or below `version`.
inline bool isVersionedReadAtMost(uint64_t version) noexcept
{
    const auto& c = streamContext();
    return c.versionedRead && c.streamVersion <= version;
}

/// True inside a versioned read of a stream older than `version`.
inline bool isVersionedReadOlderThan(uint64_t version) noexcept
{
    const auto& c = streamContext();
    return c.versionedRead && c.streamVersion < version;
}

/// A stream newer than this build is read on as far as it is understood; the user is told once
/// per read ("Saved by a newer Kelvane", a warning). A version at or below the current one is
/// silent.
void warnIfNewerStream(messaging::MessageController& controller, uint64_t version);

/// Sets the stream reason for its lifetime.
class ScopedStreamReason
{
  public:
    explicit ScopedStreamReason(StreamReason reason) noexcept : saved(streamContext())
    {
        streamContext().reason = reason;
    }
    ~ScopedStreamReason() { streamContext() = saved; }
    ScopedStreamReason(const ScopedStreamReason&) = delete;
    ScopedStreamReason& operator=(const ScopedStreamReason&) = delete;

  private:
    StreamContext saved;
};

/// Marks a versioned read of a stream of `version` for its lifetime.
class ScopedVersionedRead
{
  public:
    explicit ScopedVersionedRead(uint64_t version) noexcept : saved(streamContext())
    {
        streamContext().versionedRead = true;
        streamContext().streamVersion = version;
    }
    ~ScopedVersionedRead() { streamContext() = saved; }
    ScopedVersionedRead(const ScopedVersionedRead&) = delete;
    ScopedVersionedRead& operator=(const ScopedVersionedRead&) = delete;

  private:
    StreamContext saved;
};
} // namespace klvn::json

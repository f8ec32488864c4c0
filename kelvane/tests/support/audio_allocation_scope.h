// The audio-thread mark and the allocation and lock counts of audio_allocation_counter.h, for the
// other source files of a test program (the counter itself goes in exactly one).
#pragma once

#include <atomic>

namespace klvn::test
{
inline thread_local bool onAudioThread{false};
inline std::atomic<int> audioAllocations{0};
/// Blocks freed while the current thread was marked as the audio thread.
inline std::atomic<int> audioFrees{0};
/// Mutex, read-write lock and condition-variable waits begun while the current thread was
/// marked as the audio thread (counted in builds without sanitizers).
inline std::atomic<int> audioLocks{0};
/// A mutex whose lock and try-lock are not counted: the engine mutex, which the audio thread
/// tries in order to run the audio half of a structure edit.
inline std::atomic<const void*> audioLockAllowed{nullptr};

/// Marks the current thread as the audio thread for the scope's lifetime.
struct AudioScope
{
    AudioScope() { onAudioThread = true; }
    ~AudioScope() { onAudioThread = false; }
    AudioScope(const AudioScope&) = delete;
    AudioScope& operator=(const AudioScope&) = delete;
};
} // namespace klvn::test

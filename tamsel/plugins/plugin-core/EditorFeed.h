/*
 * What the processor hands the editor: note events, the peak level of each output channel and
 * the engine's replies to the editor's messages. The audio thread writes them without locks or
 * allocation, into fixed rings and atomics, and only while an editor is open; what does not fit
 * is dropped. The main thread drains them when the editor's view polls (one "EditorPoll" message
 * per tick of its timer) and answers with one "EditorUpdate" message, so the updates come at the
 * poll's rate whatever the block size.
 */
#pragma once

#include "tamsel/concurrency/SpscRingBuffer.h"
#include "tamsel/messages/MessageCodec.h"
#include "vst3/Messages.h"
#include "vst3/helpers/Ptr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tamsel
{
inline constexpr const char* kMessageEditorPoll = "EditorPoll";
inline constexpr const char* kMessageEditorClosed = "EditorClosed";
inline constexpr const char* kMessageEditorUpdate = "EditorUpdate";
// Attributes of "EditorUpdate".
inline constexpr const char* kAttributeNotes = "Notes";   // binary: {int32 key, float velocity}...
inline constexpr const char* kAttributeLevels = "Levels"; // binary: one float per output channel
inline constexpr const char* kAttributeReplies = "Replies"; // binary: {uint32 size, packet}...
inline constexpr const char* kAttributeVoices = "Voices";   // int: active voices

/// A new message of the host's when it makes them, else one of ours; none when out of memory.
vst3::Ptr<vst3::IMessage> allocateMessage(vst3::IHostApplication* host);

class EditorFeed
{
  public:
    static constexpr int kMaxChannels = 16;
    static constexpr std::uint32_t kMaxNotesPerUpdate = 512;
    static constexpr std::uint32_t kMaxReplySize = 2048;

    struct Note
    {
        std::int32_t key;
        float velocity; // 0 for a note off
    };
    struct Update
    {
        std::vector<Note> notes;
        std::array<float, kMaxChannels> levels{};
        int channels{0};
        std::vector<std::uint8_t> replies;
        int voices{0};
    };

    /// Main thread: an editor polls (opens the feed) or has closed (closes it and drops what
    /// waits).
    void setOpen(bool open);
    bool isOpen() const noexcept { return open_.load(std::memory_order_relaxed); }

    // Audio thread.
    void note(int key, float velocity) noexcept;
    /// The peaks of a block, one per channel (at most kMaxChannels).
    void levels(const float* peaks, int channels) noexcept;
    void reply(const char* path, const char* signature,
               const sfz::MessageArgument* arguments) noexcept;

    /// Main thread: what came since the last drain; `keyswitch` (the engine's last keyswitch,
    /// -1 for none) is added as a "/sw/last/current" reply when it changed since then.
    void drain(Update& update, int keyswitch);

    static void writeUpdate(vst3::IAttributeList& attributes, const Update& update);
    /// Reads what writeUpdate wrote; false for a malformed update (nothing then is used).
    static bool readUpdate(vst3::IAttributeList& attributes, Update& update);

  private:
    std::atomic<bool> open_{false};
    sfz::SpscRingBuffer notes_{kMaxNotesPerUpdate * sizeof(Note)};
    sfz::SpscRingBuffer replies_{65536};
    std::array<std::atomic<float>, kMaxChannels> peaks_{};
    std::atomic<int> channels_{0};
    std::array<std::uint8_t, kMaxReplySize> packet_{}; // audio thread
    int sentKeyswitch_{-2};                            // main thread; -2: nothing sent yet
};
} // namespace tamsel

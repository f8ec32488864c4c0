/*
 * klvn::ui::app::InboundQueue: the editor's queue of encoded engine messages between the
 * serialization thread and the user-interface thread.
 *
 * `receiver()` is what the editor registers with the message controller: on the serialization
 * thread it copies a message into the queue under the queue's mutex and, when the queue was empty,
 * posts one drain to the user-interface thread (`post`); a drain takes everything queued by the
 * time it runs, so one posted call serves a whole burst. The posted call and the receiver hold the
 * queue's state only weakly, and that state is made here, on the user-interface thread, before the
 * receiver exists. A drain may leave out the messages of its batch that `superseded` marks (whose
 * effect a later message of the same batch replaces); they count as handled. After `close()` (the
 * editor going) a drain that was still posted does nothing, and a message that still arrives is
 * dropped.
 *
 * Threads: construction, `drain` and `close` on the user-interface thread; the receiver on any
 * one thread at a time (the controller calls it under its client mutex).
 */
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace klvn::ui::app
{
class InboundQueue
{
  public:
    using Post = std::function<void(std::function<void()>)>;
    using Handle = std::function<void(const std::string&)>;
    using Superseded = std::function<std::vector<bool>(const std::deque<std::string>&)>;

    InboundQueue(Post post, Handle handle, Superseded superseded = {});
    ~InboundQueue();
    InboundQueue(const InboundQueue&) = delete;
    InboundQueue& operator=(const InboundQueue&) = delete;

    std::function<void(const std::string&)> receiver() const;
    /// Handles every queued message in arrival order; the mutex is not held while handling.
    void drain();
    /// From now on posted drains do nothing and messages are dropped.
    void close();

    std::uint64_t handled() const noexcept { return handledCount; }

  private:
    struct Shared
    {
        std::mutex mutex;
        std::deque<std::string> messages; // guarded by mutex
        bool open{true};                  // guarded by mutex
        InboundQueue* owner{nullptr};     // user-interface thread only
    };

    std::shared_ptr<Shared> shared;
    Post post;
    Handle handle;
    Superseded superseded;
    std::uint64_t handledCount{0};
};
} // namespace klvn::ui::app

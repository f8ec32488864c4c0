/*
 * Carries encoded messages from the receiver to `handle` in batches. Only the swap that takes a
 * batch needs the mutex, so handling never blocks the sender.
 */
#include "editor-responses/InboundQueue.h"

#include <utility>

namespace klvn::ui::app
{
InboundQueue::InboundQueue(Post p, Handle h, Superseded s)
    : shared(std::make_shared<Shared>()), post(std::move(p)), handle(std::move(h)),
      superseded(std::move(s))
{
    shared->owner = this;
}

InboundQueue::~InboundQueue()
{
    close();
}

std::function<void(const std::string&)> InboundQueue::receiver() const
{
    std::weak_ptr<Shared> weak = shared;
    // Copied, so that the receiver does not reach into this object, which may be gone by then.
    const auto poster = post;
    return [weak, poster](const std::string& encoded)
    {
        const auto s = weak.lock();
        if (!s)
            return;
        bool wasEmpty;
        {
            std::lock_guard lock(s->mutex);
            if (!s->open)
                return;
            wasEmpty = s->messages.empty();
            s->messages.push_back(encoded);
        }
        // One wake-up per batch: a posted drain takes everything queued until it runs.
        if (wasEmpty)
            poster(
                [weak]
                {
                    // After `close` the state can still be alive, and then the null `owner` stops
                    // the drain.
                    if (const auto q = weak.lock(); q && q->owner)
                        q->owner->drain();
                });
    };
}

void InboundQueue::drain()
{
    std::deque<std::string> taken;
    {
        std::lock_guard lock(shared->mutex);
        // The queue is left empty, so a message that arrives during handling posts a new drain.
        taken.swap(shared->messages);
    }
    const auto skipped = superseded ? superseded(taken) : std::vector<bool>{};
    for (std::size_t i = 0; i < taken.size(); ++i)
    {
        // Messages beyond the end of a short or empty mark list are handled.
        if (i >= skipped.size() || !skipped[i])
            handle(taken[i]);
        ++handledCount;
    }
}

void InboundQueue::close()
{
    {
        std::lock_guard lock(shared->mutex);
        shared->open = false;
        shared->messages.clear();
    }
    shared->owner = nullptr;
}
} // namespace klvn::ui::app

/*
 * Shows a long-operation status in the client for the lifetime of a scope: engine-to-client
 * message 3 with (1, text) when constructed and (0, "") when destroyed, also when the scope is
 * left through an exception. Nested guards each send their own start and end.
 *
 * Thread: the serialization thread (loads, saves, imports, the engine-state load).
 */
#pragma once

#include <string_view>

namespace klvn::messaging
{
class MessageController;

class LongOperationGuard
{
  public:
    LongOperationGuard(MessageController& controller, std::string_view text);
    ~LongOperationGuard();

    LongOperationGuard(const LongOperationGuard&) = delete;
    LongOperationGuard& operator=(const LongOperationGuard&) = delete;

  private:
    MessageController& controller;
};
} // namespace klvn::messaging

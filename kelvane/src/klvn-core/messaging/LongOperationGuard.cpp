#include "messaging/LongOperationGuard.h"

#include "messaging/MessageController.h"

namespace klvn::messaging
{
LongOperationGuard::LongOperationGuard(MessageController& c, std::string_view text) : controller(c)
{
    controller.sendLongOperationStatus(text, 1);
}

LongOperationGuard::~LongOperationGuard()
{
    try
    {
        controller.sendLongOperationStatus("", 0);
    }
    catch (...)
    {
        // A destructor must not throw; the send reports its own encoding failures.
    }
}
} // namespace klvn::messaging

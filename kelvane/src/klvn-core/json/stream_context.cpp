#include "json/stream_context.h"

namespace klvn::json
{
StreamContext& streamContext() noexcept
{
    thread_local StreamContext context;
    return context;
}
} // namespace klvn::json

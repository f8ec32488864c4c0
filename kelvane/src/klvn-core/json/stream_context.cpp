/*
 * Gives each thread its own context, created on first use.
 */
#include "json/StreamContext.h"

namespace klvn::json
{
StreamContext& streamContext() noexcept
{
    thread_local StreamContext context;
    return context;
}
} // namespace klvn::json

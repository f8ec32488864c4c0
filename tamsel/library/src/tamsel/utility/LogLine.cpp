/*
 * Text gathers in memory, and the destructor hands it over in one write.
 */
#include "tamsel/utility/LogLine.h"

#include <iomanip>

namespace sfz
{
LogLine::LogLine(logging::Level level) : level_(level)
{
    stream_ << std::fixed << std::setprecision(2);
}

LogLine::~LogLine()
{
    logging::write(level_, stream_.view());
}
} // namespace sfz

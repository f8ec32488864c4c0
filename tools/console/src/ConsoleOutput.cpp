/*
 * Holds one flag for the tools: showDetailedLog sets it together with the log's sink, and
 * detailedLogShown reads it back. The environment is consulted only in detailedLogRequested, whose
 * answer the caller passes on.
 */
#include "console/ConsoleOutput.h"

#include <cstdlib>
#include <cstring>

#include "logging/Log.h"

namespace console
{
namespace
{
bool shown = false;
}

bool detailedLogRequested()
{
    const char* value = std::getenv(detailedLogVariable);
    // Only the exact text "0" declines; "00" or "no" counts as a request.
    return value && *value && std::strcmp(value, "0") != 0;
}

void showDetailedLog(bool detailedLog)
{
    shown = detailedLog;
    if (detailedLog)
    {
        logging::setSink({});
        logging::setLevel(logging::Level::debug);
    }
    else
        logging::setSink([](logging::Level, std::string_view) {});
}

bool detailedLogShown()
{
    return shown;
}

void writeLine(std::FILE* out, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}
} // namespace console

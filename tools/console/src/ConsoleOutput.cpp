#include "console/ConsoleOutput.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace console
{
namespace
{
bool shown = false;
}

bool detailedLogRequested()
{
    const char* value = std::getenv(detailedLogVariable);
    return value && *value && std::strcmp(value, "0") != 0;
}

std::FILE* takeStandardOutput(bool detailedLog)
{
    shown = detailedLog;
    std::fflush(stdout);
    const int own = ::dup(STDOUT_FILENO);
    if (own < 0)
        return stdout;
    std::FILE* ownStream = ::fdopen(own, "w");
    if (!ownStream)
    {
        ::close(own);
        return stdout;
    }
    const int target = detailedLog ? STDERR_FILENO : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool moved = target >= 0 && ::dup2(target, STDOUT_FILENO) >= 0;
    if (target >= 0 && target != STDERR_FILENO)
        ::close(target);
    if (!moved)
    {
        std::fclose(ownStream);
        return stdout;
    }
    return ownStream;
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

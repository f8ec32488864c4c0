#include "editor/PlatformOperations.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tamsel
{
using namespace VSTGUI;

namespace
{
// The calls not yet run, with their owners (user-interface thread only).
std::vector<std::pair<const void*, CVSTGUITimer*>>& pendingCalls()
{
    static std::vector<std::pair<const void*, CVSTGUITimer*>> pending;
    return pending;
}

void dropPending(CVSTGUITimer* timer)
{
    auto& pending = pendingCalls();
    std::erase_if(pending, [timer](const auto& p) { return p.second == timer; });
}
} // namespace

void callLater(std::function<void()> function, uint32_t milliseconds, const void* owner)
{
    // The timer holds itself until its first tick: it stops, releases itself and runs the
    // function once.
    auto* timer = new CVSTGUITimer(
        [f = std::move(function)](CVSTGUITimer* t) mutable
        {
            t->stop();
            dropPending(t);
            auto run = std::move(f);
            t->forget();
            if (run)
                run();
        },
        milliseconds, true);
    pendingCalls().emplace_back(owner, timer);
}

void cancelLaterCalls(const void* owner)
{
    std::vector<CVSTGUITimer*> cancelled;
    for (const auto& [o, timer] : pendingCalls())
        if (o == owner)
            cancelled.push_back(timer);
    for (CVSTGUITimer* timer : cancelled)
    {
        dropPending(timer);
        timer->stop();
        timer->forget();
    }
}

std::filesystem::path moduleResourceFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&moduleResourceFolder), &info) || !info.dli_fname)
        return {};
    std::error_code ec;
    std::filesystem::path module = std::filesystem::weakly_canonical(info.dli_fname, ec);
    if (ec)
        module = info.dli_fname;
    return module.parent_path().parent_path() / "Resources";
}

std::filesystem::path resourceFolder()
{
    auto& factory = getPlatformFactory();
    if (factory.getResourceBasePath().empty())
        factory.setResourceBasePath(moduleResourceFolder().string());
    return std::filesystem::path(factory.getResourceBasePath());
}

SharedPointer<CBitmap> loadImageFile(const std::string& path)
{
    auto bitmap = owned(new CBitmap(path.empty() || path.front() != '/' ? "/" + path : path));
    if (!bitmap->isLoaded())
        return nullptr;
    return bitmap;
}

void fitBitmap(CBitmap& bitmap, const CPoint& size)
{
    const double bw = bitmap.getPixelWidth(), bh = bitmap.getPixelHeight();
    if (size.x > 0 && size.y > 0 && (bw > size.x || bh > size.y))
        bitmap.setScaleFactor(std::max(bw / size.x, bh / size.y));
    else
        bitmap.setScaleFactor(1);
}

namespace
{
ProgramLauncher& launcherOverride()
{
    static ProgramLauncher launcher;
    return launcher;
}

// Starts the program without a shell; a thread of its own waits for its end, so that the
// editor never blocks on it and it leaves no zombie.
bool spawnProgram(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv.front().empty())
        return false;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    std::thread(
        [pid]
        {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
    return true;
}

bool inPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}
} // namespace

void setProgramLauncher(ProgramLauncher launcher)
{
    launcherOverride() = std::move(launcher);
}

bool launchProgram(const std::vector<std::string>& argv)
{
    if (const auto& launcher = launcherOverride())
        return launcher(argv);
    return spawnProgram(argv);
}

std::string textHandlerIn(const std::string& mimeapps)
{
    std::stringstream lines(mimeapps);
    bool defaults = false;
    for (std::string line; std::getline(lines, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[')
        {
            defaults = line == "[Default Applications]";
            continue;
        }
        const std::string key = "text/plain=";
        if (defaults && line.rfind(key, 0) == 0)
        {
            std::string value = line.substr(key.size());
            value = value.substr(0, value.find(';'));
            if (value.size() > 8 && value.compare(value.size() - 8, 8, ".desktop") == 0 &&
                value.find('/') == std::string::npos)
                return value;
        }
    }
    return {};
}

namespace
{
// At most the first 64 KiB of a system file.
std::string readHead(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text(65536, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    return text;
}

std::string trimmed(std::string s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    s = s.substr(first);
    s.erase(s.find_last_not_of(" \t\r") + 1);
    return s;
}
} // namespace

std::string hostProgramName()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    return std::filesystem::path(std::string(path, std::size_t(n))).filename().string();
}

std::string operatingSystemNameIn(const std::string& osRelease)
{
    std::stringstream lines(osRelease);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("PRETTY_NAME=", 0) != 0)
            continue;
        std::string value = trimmed(line.substr(12));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
        {
            const char quote = value.front();
            std::string unquoted;
            for (std::size_t i = 1; i + 1 < value.size(); ++i)
            {
                if (value[i] == '\\' && quote == '"' && i + 2 < value.size())
                    ++i;
                unquoted += value[i];
            }
            value = unquoted;
        }
        if (!value.empty())
            return value;
    }
    return "Linux (unknown)";
}

std::string operatingSystemName()
{
    std::string text = readHead("/etc/os-release");
    if (text.empty())
        text = readHead("/usr/lib/os-release");
    return operatingSystemNameIn(text);
}

std::string processorNameIn(const std::string& cpuinfo)
{
    std::stringstream lines(cpuinfo);
    for (std::string line; std::getline(lines, line);)
    {
        const auto colon = line.find(':');
        if (colon == std::string::npos || trimmed(line.substr(0, colon)) != "model name")
            continue;
        const std::string value = trimmed(line.substr(colon + 1));
        if (!value.empty())
            return value;
    }
    return "Unknown";
}

std::string processorName()
{
    return processorNameIn(readHead("/proc/cpuinfo"));
}

bool openInTextEditor(const std::string& path)
{
    // The user's text/plain handler, when the desktop names one and can start it by name.
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/')
        config = c;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::string(home) + "/.config";
    if (!config.empty())
    {
        std::ifstream in(config + "/mimeapps.list");
        std::stringstream text;
        text << in.rdbuf();
        const std::string handler = textHandlerIn(text.str());
        if (!handler.empty() && inPath("gtk-launch") &&
            launchProgram({"gtk-launch", handler.substr(0, handler.size() - 8), path}))
            return true;
    }
    return launchProgram({"xdg-open", path});
}

bool openFolder(const std::string& path)
{
    return launchProgram({"xdg-open", path});
}

bool openUrl(const std::string& url)
{
    return launchProgram({"xdg-open", url});
}
} // namespace tamsel

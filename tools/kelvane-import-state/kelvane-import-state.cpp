// kelvane-import-state <file.sf2> <preset> <state-out> [<sfz-out>]
// kelvane-import-state <file.sfz> <state-out>
//
// Builds a sampler engine whose user folders live in a temporary folder, imports one preset of an
// SF2 file (or a whole SFZ file) into part 0 and writes the host state the plug-in would save for
// it (compact JSON text), so a host can restore the imported instrument with `--state-in`.
//
// The preset is named as a player names it: "bank:program" (0:0 is a General MIDI bank's piano,
// 128:0 its standard drum kit), or the preset's name; a plain number is the index of the preset
// header in the file; "*" imports every preset of the file into the part, as the sampler's own
// import of a whole file does. A missing file or preset is one error line and exit code 1; a
// failed import names on that line what the importer reported as its reason.
//
// With <sfz-out> the imported part is also written through the sampler's SFZ export (the file and
// a folder of its samples beside it), so that an SFZ player can play the same preset.
//
// A state longer than the plug-in loads is refused in the same way, and nothing is written.
//
// Standard output gets one line per file written; the engine's detailed log goes to standard
// error only with INSTRUMENTS_VERBOSE=1 in the environment.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <tao/json/msgpack/from_string.hpp>
#include <tao/json/value.hpp>

#include "console/ConsoleOutput.h"
#include "engine/Engine.h"
#include "file_saves/SaveTarget.h"
#include "infrastructure/PathText.h"
#include "infrastructure/PlatformPaths.h"
#include "json/EngineState.h"
#include "json/StateSizeLimits.h"
#include "json_records/StreamContext.h"
#include "messaging/MessageController.h"
#include "client/EngineServicesFactory.h"
#include "import_support/BankImports.h"
#include "sample/loaders/ContainerStructure.h"
#include "sfz_support/SFZExport.h"
#include "sfz_support/SFZImport.h"

namespace
{
namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: kelvane-import-state <file.sf2> <preset> <state-out> "
                               "[<sfz-out>]\n"
                               "       kelvane-import-state <file.sfz> <state-out>\n"
                               "<preset> is bank:program (0:0), a preset name, or the index of "
                               "the preset header in the file, or * for every preset of the file\n"
                               "INSTRUMENTS_VERBOSE=1 shows the engine's detailed log on "
                               "standard error\n";

// One line for the user: what failed, then exit code 1.
struct Failure
{
    std::string text;
};

// A folder of this process's own below the system's temporary folder, removed on every exit.
struct ScratchFolder
{
    ScratchFolder()
        : path(fs::temp_directory_path() / ("kelvane-import-state-" + std::to_string(::getpid())))
    {
        fs::remove_all(path);
        for (const char* sub : {"host/plugins", "docs", "tmp"})
            fs::create_directories(path / sub);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    fs::path path;
};

// The error reports the engine sends while it imports, as the editor would receive them: the
// reasons a failed import gives. Kept as "title: text", each once, on one line.
class ErrorReports
{
  public:
    klvn::messaging::MessageController::ClientCallback receiver()
    {
        return [this](const std::string& encoded)
        {
            try
            {
                const auto message = tao::json::msgpack::from_string(encoded);
                if (message.at("id").as<std::int64_t>() != userReportId)
                    return;
                const auto& report = message.at("object").get_array();
                if (report.at(0).as<std::int64_t>() != errorSeverity)
                    return;
                add(report.at(1).get_string() + ": " + report.at(2).get_string());
            }
            catch (const std::exception&)
            {
                // Not a report this tool can read; the failure line goes without it.
            }
        };
    }

    // The first reports joined with "; ", and how many more there were.
    std::string summary() const
    {
        std::lock_guard lock(mutex);
        std::string text;
        for (std::size_t i = 0; i < reports.size() && i < maxShown; ++i)
            text += (i ? "; " : "") + reports[i];
        if (reports.size() > maxShown)
            text += " (and " + std::to_string(reports.size() - maxShown) + " more errors)";
        return text;
    }

  private:
    static constexpr std::int64_t userReportId{0};
    static constexpr std::int64_t errorSeverity{0};
    static constexpr std::size_t maxShown{3};

    void add(std::string report)
    {
        std::replace_if(
            report.begin(), report.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        std::lock_guard lock(mutex);
        if (std::find(reports.begin(), reports.end(), report) == reports.end())
            reports.push_back(std::move(report));
    }

    mutable std::mutex mutex;
    std::vector<std::string> reports;
};

std::optional<int> wholeNumber(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A preset name as a player shows it: without the spaces that pad it.
std::string trimmed(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The index of the preset header `spec` names: a header index, bank:program, or a name (exact,
// else ignoring case). The headers come from the sampler's own SF2 reader, which refuses a
// damaged file before anything in it is trusted.
int presetIndex(const fs::path& sf2, const std::string& spec)
{
    if (spec == "*")
        return -1; // the importer's whole-file path
    const auto where = klvn::infrastructure::pathToUtf8(sf2);
    std::string problem;
    const auto presets = klvn::sample::sf2PresetHeaders(sf2, problem);
    if (!problem.empty())
        throw Failure{"cannot read " + where + ": " + problem};
    const int count = static_cast<int>(presets.size());
    const auto colon = spec.find(':');
    const auto index = wholeNumber(spec);
    const auto bank =
        colon == std::string::npos ? std::nullopt : wholeNumber(spec.substr(0, colon));
    const auto program =
        colon == std::string::npos ? std::nullopt : wholeNumber(spec.substr(colon + 1));
    std::optional<int> found;
    std::optional<int> ignoringCase;
    for (int i = 0; i < count && !found; ++i)
    {
        const auto& preset = presets[static_cast<std::size_t>(i)];
        const auto name = trimmed(preset.name);
        if (index)
            found = *index == i ? std::optional<int>(i) : std::nullopt;
        else if (bank && program)
            found = preset.bank == *bank && preset.program == *program ? std::optional<int>(i)
                                                                       : std::nullopt;
        else if (name == spec)
            found = i;
        else if (!ignoringCase && lowered(name) == lowered(spec))
            ignoringCase = i;
    }
    if (!found)
        found = ignoringCase;
    if (!found)
        throw Failure{"no preset " + spec + " in " + where + " (" + std::to_string(count) +
                      " presets)"};
    return *found;
}

bool isSfz(const fs::path& file)
{
    return lowered(file.extension().string()) == ".sfz";
}

void run(const fs::path& instrument, const std::optional<std::string>& preset, const fs::path& out,
         const std::optional<fs::path>& sfzOut)
{
    std::error_code ec;
    if (!fs::is_regular_file(instrument, ec))
        throw Failure{"no such file: " + klvn::infrastructure::pathToUtf8(instrument)};
    const int index = preset ? presetIndex(instrument, *preset) : -1;

    ScratchFolder scratch;
    auto services = klvn::messaging::client::makeEngineServices();
    services.options.userDataFileSystem =
        std::make_shared<klvn::infrastructure::PlatformUserDataFileSystem>(
            scratch.path / "host" / "plugins" / "kelvane.clap", scratch.path / "docs",
            scratch.path / "tmp");
    // Outlives the engine, which may still report while it shuts down.
    ErrorReports errors;
    klvn::engine::Engine engine(std::move(services));
    // No audio runs here: the import and the save happen on this thread under the engine mutex.
    engine.messageController->stop();
    engine.messageController->registerClient(errors.receiver());

    std::string text;
    {
        std::lock_guard lock(engine.engineMutex);
        const bool imported = preset ? klvn::sample::importSF2(instrument, engine, index)
                                     : klvn::sfz_support::importSFZ(instrument, engine);
        if (!imported)
        {
            const auto reason = errors.summary();
            throw Failure{"importing " + (preset ? "preset " + *preset + " of " : std::string()) +
                          klvn::infrastructure::pathToUtf8(instrument) + " failed" +
                          (reason.empty() ? std::string() : ": " + reason)};
        }
        klvn::json::ScopedStreamReason reason(klvn::json::StreamReason::DAW);
        text = klvn::json::streamEngineState(engine, false);
        if (sfzOut && !klvn::sfz_support::exportSFZ(*sfzOut, engine, 0))
            throw Failure{"exporting the part as " + klvn::infrastructure::pathToUtf8(*sfzOut) +
                          " failed"};
    }
    // The plug-in writes its state text with a terminating NUL; so does this tool.
    text.push_back('\0');
    // A longer state would be refused by the plug-in when a host hands it over.
    constexpr auto loadable = klvn::json::maxSavedStateBytes;
    if (text.size() > loadable)
        throw Failure{"the state of " + klvn::infrastructure::pathToUtf8(instrument) + " is " +
                      std::to_string(text.size()) + " bytes long, more than the " +
                      std::to_string(loadable) + " bytes the plug-in loads; nothing was written"};
    try
    {
        file_saves::saveFile(out, text, file_saves::SpecialFiles::writeInPlace);
    }
    catch (const file_saves::SaveError& e)
    {
        throw Failure{e.what()};
    }
}
} // namespace

int main(int argc, char** argv)
{
    const bool sfz = argc == 3 && isSfz(argv[1]);
    if (!sfz && argc != 4 && argc != 5)
    {
        std::cerr << kUsage;
        return 2;
    }
    // The engine's log stays off the console unless asked for.
    console::showDetailedLog(console::detailedLogRequested());
    try
    {
        const fs::path out = sfz ? argv[2] : argv[3];
        const auto sfzOut = argc == 5 ? std::optional<fs::path>(argv[4]) : std::nullopt;
        run(argv[1], sfz ? std::nullopt : std::optional<std::string>(argv[2]), out, sfzOut);
        console::writeLine(stdout, "wrote " + klvn::infrastructure::pathToUtf8(out) + "\n");
        if (sfzOut)
            console::writeLine(stdout, "wrote " + klvn::infrastructure::pathToUtf8(*sfzOut) + "\n");
        return 0;
    }
    catch (const Failure& f)
    {
        std::cerr << "kelvane-import-state: " << f.text << "\n";
    }
    catch (const std::exception& e)
    {
        std::cerr << "kelvane-import-state: " << e.what() << "\n";
    }
    return 1;
}

// The editor's files: loading and stepping through instrument and tuning files, the choosers
// and new instrument files, and the names the file buttons show.
#include "editor/EditorImpl.h"

#include "editor/PlatformOperations.h"
#include "plugin-common/UserSettings.h"
#include "logging/Log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tamsel
{
using namespace VSTGUI;
namespace ids = EditorValueIds;
namespace tags = ControlTags;

bool hasSfzExtension(const std::string& name)
{
    const auto dot = name.rfind('.');
    // With rfind this tests the last extension: "a.b.SFZ" passes here (7 - 3 is 4), while "a.sf2x"
    // (6 - 1 is 5) does not.
    if (dot == std::string::npos || dot == 0 || name.size() - dot != 4)
        return false;
    std::string ext = name.substr(dot);
    // The cast matters because tolower is undefined for a negative char, which a byte of a
    // non-ASCII name can be.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".sfz";
}

// Names come back without their folder and in no set order, so a caller that needs an order must
// sort them. An empty `filter` accepts each regular file. On false, `names` may still hold the
// entries read before the failure.
bool listFolderFiles(const std::string& folder,
                     const std::function<bool(const std::string&)>& filter,
                     std::vector<std::string>& names)
{
    names.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec)
        return false;
    for (; it != end; it.increment(ec))
    {
        if (ec)
            return false;
        // Kept apart from `ec` so that one entry that cannot be examined is skipped and does not
        // fail the whole listing.
        std::error_code statError;
        if (!it->is_regular_file(statError) || statError)
            continue;
        const std::string name = it->path().filename().string();
        if (!filter || filter(name))
            names.push_back(name);
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops and the error
    // shows up here.
    return !ec;
}

// The remembered path is also where stepInstrumentFile starts from and which folder the next
// chooser opens in.
void Editor::Impl::loadInstrumentFile(const std::string& path)
{
    controller->sendValue(ids::InstrumentFile, path);
    instrumentPath = path;
    showFileName(instrumentButton, path, ".sfz");
}

void Editor::Impl::loadTuningFile(const std::string& path)
{
    controller->sendValue(ids::TuningFile, path);
    tuningFilePath = path;
    showFileName(tuningFileButton, path, ".scl");
}

namespace
{
std::string parentOf(const std::string& path)
{
    auto end = path.find_last_of("/\\");
    if (end == std::string::npos)
        return {};
    // Runs of separators count as one: "a//b.sfz" gives "a".
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\'))
        --end;
    // When the file stands in the root, `end` is 0 and the single separator is kept: "/b.sfz"
    // gives "/", not an empty string.
    return path.substr(0, end == 0 ? 1 : end);
}

std::string lastElement(const std::string& path)
{
    const auto at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}
} // namespace

void Editor::Impl::stepInstrumentFile(int direction)
{
    if (instrumentPath.empty())
        return;
    const std::string folder = parentOf(instrumentPath);
    std::vector<std::string> names;
    if (!listFolderFiles(folder, hasSfzExtension, names) || names.empty())
        return;
    // Directory order is unspecified; the search below and a repeatable stepping order both need
    // sorted names. The comparison is by character code, so capitals precede small letters.
    std::sort(names.begin(), names.end());
    const std::string current = lastElement(instrumentPath);
    std::size_t i = 0;
    // Stops at the first name not below the current one, or at the last name, so `i` is a valid
    // index even if the current file is not in the list.
    while (i + 1 < names.size() && names[i] < current)
        ++i;
    const long count = long(names.size());
    // The remainder of a negative number is negative in C++, hence the added count. With 3 files,
    // stepping by -1 from index 0 gives (-1 + 3) % 3 = 2, the last file.
    const long j = ((long(i) + direction) % count + count) % count;
    if (std::size_t(j) == i)
        return;
    loadInstrumentFile((std::filesystem::path(folder) / names[std::size_t(j)]).string());
}

// An empty result leaves the chooser without an initial directory. That also happens for a bare
// file name, since the other folders are tried only when `path` itself is empty.
std::string Editor::Impl::initialDirectoryFor(const std::string& path) const
{
    std::string folder;
    if (!path.empty())
        folder = parentOf(path);
    else if (!userFolderPath.empty())
        folder = userFolderPath;
    else
        folder = fallbackFolderPath;
    return folder.empty() ? folder : folder + "/";
}

namespace
{
struct Chooser
{
    CNewFileSelector::Style style;
    const char* title;
    std::vector<std::pair<const char*, const char*>> filters;
};
} // namespace

static void runChooser(Editor::Impl& impl, const Chooser& c, const std::string& initialFolder,
                       std::function<void(const std::string&)> accept)
{
    if (!impl.hostFrame)
        return;
    auto selector = owned(CNewFileSelector::create(impl.hostFrame, c.style));
    selector->setTitle(c.title);
    for (const auto& [description, extension] : c.filters)
        selector->addFileExtension(CFileExtension(description, extension, "", 0));
    if (!initialFolder.empty())
        selector->setInitialDirectory(initialFolder);
    // The callback holds its own reference, so it can enable the frame again even if the editor
    // has gone by then.
    SharedPointer<SFrameDisabler> disabler = impl.frameDisabler;
    if (disabler)
        disabler->disable();
    selector->run(
        [disabler, accept = std::move(accept),
         alive = std::weak_ptr<bool>(impl.alive)](CNewFileSelector* s)
        {
            if (disabler)
                disabler->enable();
            // The `accept` functions capture a raw Impl pointer, so they may run only while the
            // editor exists. A cancelled chooser has no selected file and ends here too.
            auto a = alive.lock();
            if (a && *a && s->getNumSelectedFiles() > 0 && s->getSelectedFile(0))
                accept(s->getSelectedFile(0));
        });
}

void Editor::Impl::chooseInstrumentFile()
{
    runChooser(*this,
               {CNewFileSelector::kSelectFile,
                "Load SFZ file",
                {{"SFZ", "sfz"},
                 {"WAV", "wav"},
                 {"FLAC", "flac"},
                 {"OGG", "ogg"},
                 {"MP3", "mp3"},
                 {"AIF", "aif"},
                 {"AIFF", "aiff"},
                 {"AIFC", "aifc"},
                 {"DSPRESET", "dspreset"}}},
               initialDirectoryFor(instrumentPath),
               [this](const std::string& path) { loadInstrumentFile(path); });
}

void Editor::Impl::chooseTuningFile()
{
    runChooser(*this, {CNewFileSelector::kSelectFile, "Load Scala file", {{"SCL", "scl"}}},
               initialDirectoryFor(tuningFilePath),
               [this](const std::string& path) { loadTuningFile(path); });
}

// The chosen folder then serves as the starting directory for file choosers whose own path is
// still empty.
void Editor::Impl::chooseUserFolder()
{
    runChooser(*this, {CNewFileSelector::kSelectDirectory, "Set user files directory", {}}, "",
               [this](const std::string& path)
               {
                   userFolderPath = path;
                   showFileName(userFolderButton, path, "");
                   controller->sendValue(ids::UserFolder, path);
               });
}

void Editor::Impl::createInstrumentFile()
{
    runChooser(*this, {CNewFileSelector::kSelectSaveFile, "Create SFZ file", {{"SFZ", "sfz"}}},
               initialDirectoryFor(instrumentPath),
               [this](const std::string& path) { createInstrumentFileAt(path); });
}

void Editor::Impl::createInstrumentFileAt(std::string path)
{
    // The comparison is case-sensitive: "a" becomes "a.sfz", and "a.SFZ" becomes "a.SFZ.sfz".
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".sfz") != 0)
        path += ".sfz";
    std::error_code ec;
    // Links are not followed, so a dangling link counts as existing and nothing is written through
    // it. A missing path may also set `ec`, which is why the type is tested as well.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec && status.type() != std::filesystem::file_type::not_found)
        return;
    // Only a missing file gets the starter text; an existing one keeps its contents and is just
    // loaded and opened.
    if (status.type() == std::filesystem::file_type::not_found)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "<region>sample=*sine\nampeg_attack=0.02 ampeg_release=0.1\n";
        // Closing flushes the buffer, so a write that fails late, as on a full disk, is caught by
        // the test that follows.
        out.close();
        if (!out)
        {
            // Nothing usable was made: say so, and load or open nothing.
            logging::writeFormatted(logging::Level::error,
                                    "[tamsel] could not create the file %s\n", path.c_str());
            std::filesystem::remove(path, ec);
            return;
        }
    }
    loadInstrumentFile(path);
    openInTextEditor(path);
}

void Editor::Impl::showFileName(STextButton* button, const std::string& path,
                                const std::string& suffix)
{
    if (!button)
        return;
    std::string name = lastElement(path);
    // The suffix is matched case-sensitively: for ".sfz", "Piano.sfz" shows as "Piano", but
    // "Piano.SFZ" and "Piano.wav" stay whole.
    if (!suffix.empty() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    button->setTitle(name.empty() ? "No file" : name);
    std::error_code error;
    // The error_code overload keeps exists from throwing; a path that cannot be examined counts as
    // missing.
    button->setInactive(name.empty() || !std::filesystem::exists(path, error));
}
} // namespace tamsel

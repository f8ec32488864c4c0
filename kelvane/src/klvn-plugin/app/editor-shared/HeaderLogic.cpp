/*
 * Holds the decisions behind the header: stepping through neighbouring files, judging drops,
 * formatting status texts, finding the shown patch name and listing templates. Names and locations
 * are read from the editor's copies of engine data, while renames and loads go out as messages.
 * The status functions remember what they last reported and return nothing when the display can
 * stay as it is. File kinds are told apart by extension alone, through one comparison that ignores
 * letter case.
 */
#include "editor-shared/HeaderLogic.h"

#include "editor-shared/FileNames.h"
#include "editor-shared/PartCardLogic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <tuple>

#include <tao/json/value.hpp>

namespace klvn::ui::app::shared
{
namespace fs = std::filesystem;

// The extension must include its dot, as path::extension returns it. The four-iterator std::equal
// also compares lengths, so ".kl" does not match ".klm".
bool hasExtension(const fs::path& p, std::string_view extension)
{
    const auto e = p.extension().string();
    return std::equal(e.begin(), e.end(), extension.begin(), extension.end(),
                      [](char a, char b)
                      {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

std::vector<fs::path> siblingFiles(const fs::path& file, std::string_view extension)
{
    std::vector<fs::path> out;
    if (file.empty())
        return out;
    std::error_code ec;
    // A failed increment turns the iterator into the end iterator, so the error code has to be
    // looked at again after the loop.
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    {
        // A separate error code lets one unreadable entry be skipped without ending the listing.
        std::error_code fileError;
        if (it->is_regular_file(fileError) && !fileError && hasExtension(it->path(), extension))
            out.push_back(it->path());
    }
    if (ec)
        return {};
    // Directory order is unspecified; sorting gives stepping through the files a stable sequence.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<fs::path> jogNeighbour(const std::vector<fs::path>& files, const fs::path& current,
                                     int direction)
{
    if (direction == 0 || files.size() < 2)
        return std::nullopt;
    const auto n = files.size();
    const auto at = std::find(files.begin(), files.end(), current);
    // When the current file is not in the list, stepping forward enters at the first file and
    // backward at the last.
    if (at == files.end())
        return direction > 0 ? files.front() : files.back();
    const auto i = static_cast<std::size_t>(at - files.begin());
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: with 3 files
    // and i = 0, going back gives (0 + 3 - 1) % 3 = 2.
    return files[direction > 0 ? (i + 1) % n : (i + n - 1) % n];
}

std::string truncateUtf8(std::string_view text, std::size_t maxBytes)
{
    auto n = std::min(text.size(), maxBytes);
    // Looks at the first byte to be cut off; while it is a continuation byte, the cut moves back
    // to the start of that character. An "a" followed by a two-byte letter, limited to 2 bytes,
    // gives just "a".
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    return std::string(text.substr(0, n));
}

bool acceptsHeaderDrag(const std::vector<std::string>& files)
{
    if (files.size() != 1)
        return false;
    const fs::path p(reinterpret_cast<const char8_t*>(files.front().c_str()));
    return hasExtension(p, partExtension) || hasExtension(p, multiExtension);
}

std::optional<HeaderDrop> headerDrop(const std::vector<std::string>& files)
{
    if (files.size() != 1)
        return std::nullopt;
    HeaderDrop d;
    d.file = fs::path(reinterpret_cast<const char8_t*>(files.front().c_str()));
    // Every file that is not a multi is taken as a part, without checking its extension;
    // acceptsHeaderDrag is the function that makes that check.
    d.multi = hasExtension(d.file, multiExtension);
    const std::string what = d.multi ? "Multi into Engine" : "Part into Selected Part";
    const std::string target = d.multi ? "Engine" : "Part";
    d.title = "Load " + what;
    d.message = "By loading " + what + " you will clear the " + target +
                " and replace it with the contents of the file. Continue?";
    return d;
}

namespace
{
std::string fixed(double v, int decimals, const char* unit)
{
    char buffer[64];
    const auto r =
        std::to_chars(buffer, buffer + sizeof(buffer), v, std::chars_format::fixed, decimals);
    return std::string(buffer, r.ptr) + unit;
}
} // namespace

// Returns a text only when the label should change. The comparison is with the last reported
// value, not the last measured one, so a slow drift still shows once it adds up. After 20, a load
// of 21.4 is held back and 21.6 gives "22 %".
std::optional<std::string> HeaderStatus::cpuText(float percent)
{
    if (std::isnan(percent))
        return std::nullopt;
    // Loads under 1 are reported as zero at once, even if the change is too small for the
    // threshold below.
    if (percent < 1.f)
    {
        if (lastCpu == 0.f)
            return std::nullopt;
        lastCpu = 0.f;
        return fixed(0.0, 0, " %");
    }
    if (std::fabs(percent - lastCpu) <= 1.5f)
        return std::nullopt;
    lastCpu = percent;
    return fixed(percent, 0, " %");
}

std::optional<std::string> HeaderStatus::memoryText(std::int64_t bytes)
{
    if (bytes == lastMemory)
        return std::nullopt;
    lastMemory = bytes;
    const double mb = static_cast<double>(bytes) / 1024.0 / 1024.0;
    // Fewer decimals as the number grows: "5.00 MB", "50.0 MB", "500 MB".
    return fixed(mb, mb < 10.0 ? 2 : (mb < 100.0 ? 1 : 0), " MB");
}

std::optional<std::pair<float, float>> HeaderStatus::vuLevels(float left, float right)
{
    const auto root = [](float v) { return std::sqrt(std::clamp(v, 0.f, 8.f)); };
    const float l = root(left), r = root(right);
    // Written as a negation so that a NaN level also returns here and never gets stored as the
    // last level, where it would block all later updates.
    if (!(std::fabs(l - lastLeft) + std::fabs(r - lastRight) > 1e-6f))
        return std::nullopt;
    lastLeft = l;
    lastRight = r;
    return std::pair(l, r);
}

// A negative part selects the multi's entry. Missing entries or fields of the wrong JSON type
// leave the defaults in place, so callers get an empty path instead of an exception.
PatchLocation patchLocation(const EngineCopies& copies, int part)
{
    PatchLocation out;
    const auto& o = copies.patchNames.value;
    if (!o.is_object())
        return out;
    const tao::json::value* entry = nullptr;
    if (part < 0)
        entry = o.find("multi");
    else if (const auto* parts = o.find("parts");
             parts && parts->is_array() &&
             static_cast<std::size_t>(part) < parts->get_array().size())
        entry = &parts->get_array()[static_cast<std::size_t>(part)];
    if (!entry || !entry->is_object())
        return out;
    if (const auto* p = entry->find("p"); p && p->is_string())
        out.path = pathFromUtf8(p->get_string());
    if (const auto* m = entry->find("mono"); m && m->is_boolean())
        out.mono = m->get_boolean();
    return out;
}

std::string partName(const EngineCopies& copies, int part)
{
    if (part < 0 || part >= numParts)
        return {};
    const auto& o = copies.partNames[static_cast<std::size_t>(part)].value;
    if (const auto* n = o.is_object() ? o.find("nm") : nullptr; n && n->is_string())
        return n->get_string();
    return {};
}

PatchNameDisplay patchNameDisplay(const EditorModel& model)
{
    PatchNameDisplay d;
    const auto part = model.copies.selectedPart;
    d.partMode = model.activeScreen == 1 && model.panes.sidebarTab != 0;
    if (d.partMode)
    {
        // Parts count from 0 internally and from 1 on screen, so part 0 reads "Part 1:".
        d.prefix = "Part " + std::to_string(part + 1) + ":";
        d.name = partName(model.copies, part);
        d.file = patchLocation(model.copies, part).path;
        d.extension = partExtension;
    }
    else
    {
        d.name = model.copies.multiName;
        d.file = patchLocation(model.copies, -1).path;
        d.extension = multiExtension;
    }
    return d;
}

bool sendRename(EditorSends& sends, EngineCopies& copies, const PatchNameDisplay& shown,
                const std::string& text)
{
    // Empty or unchanged text sends nothing, so leaving the name field without an edit causes no
    // message.
    if (text.empty() || text == shown.name)
        return false;
    if (!shown.partMode)
    {
        sends.send(ClientToEngineMessageId::RenameMulti, text);
        return true;
    }
    // The target is the part selected now, so `shown` must have been made for that same selection.
    return sendPartName(sends, copies, copies.selectedPart, text);
}

UserTemplates listUserTemplates(const fs::path& folder)
{
    UserTemplates out;
    std::error_code ec;
    const bool exists = fs::exists(folder, ec);
    // A folder that does not exist is an ordinary state and gives empty lists without an error
    // text; other failures are reported.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
    {
        out.error = ec.message();
        return out;
    }
    if (!exists)
        return out;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    // Entries read before a failure are still listed, so a result can carry both an error and
    // templates.
    if (ec)
        out.error = ec.message();
    // The platform lists in no particular order; the menu lists by name.
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries)
        if (hasExtension(e, multiExtension))
            out.multis.push_back({utf8Text(e.stem()), e});
    for (const auto& e : entries)
        if (hasExtension(e, partExtension))
            out.parts.push_back({utf8Text(e.stem()), e});
    return out;
}

std::string startupEntryLabel(const fs::path& file)
{
    return (hasExtension(file, partExtension) ? "Part: " : "Multi: ") + utf8Text(file.stem());
}

void sendLoad(EditorSends& sends, bool multi, const fs::path& file, std::int16_t selectedPart)
{
    // A multi needs only the path; a part load also names the slot that receives it.
    if (multi)
        sends.send(ClientToEngineMessageId::LoadMulti, utf8Text(file));
    else
        sends.send(ClientToEngineMessageId::LoadPartInto, std::tuple(utf8Text(file), selectedPart));
}
} // namespace klvn::ui::app::shared

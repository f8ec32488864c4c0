/*
 * Holds the header's decisions apart from its widgets: stepping through neighbouring files,
 * judging dropped files, formatting status values and sending load requests. siblingFiles supplies
 * the sorted list that jogNeighbour steps through. HeaderStatus remembers the last values reported
 * and returns nothing when a new one needs no redraw.
 */
#include "HeaderLogic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <tuple>

namespace klvn::ui::app::shared
{
namespace fs = std::filesystem;

namespace
{
std::string utf8(const fs::path& p)
{
    const auto s = p.u8string();
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}
} // namespace

// The extension must include its full stop, since path::extension returns it too.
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
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    {
        // An error on one entry skips that entry, whereas an error in the directory walk discards
        // the whole list, so callers do not step through a partial one.
        std::error_code fileError;
        if (it->is_regular_file(fileError) && !fileError && hasExtension(it->path(), extension))
            out.push_back(it->path());
    }
    if (ec)
        return {};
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
    // A current file missing from the list starts at the first file going forward and at the last
    // going back.
    if (at == files.end())
        return direction > 0 ? files.front() : files.back();
    const auto i = static_cast<std::size_t>(at - files.begin());
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: index 0 of 3
    // going back gives (0 + 3 - 1) % 3 = 2.
    return files[direction > 0 ? (i + 1) % n : (i + n - 1) % n];
}

std::string truncateUtf8(std::string_view text, std::size_t maxBytes)
{
    auto n = std::min(text.size(), maxBytes);
    // Steps back while the first dropped byte is a continuation byte, so no character is split.
    // "a" followed by a two-byte character, cut at 2 bytes, gives "a".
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

// Looks only for the multi extension and treats any other single file as a part; acceptsHeaderDrag
// is the test that checks for both.
std::optional<HeaderDrop> headerDrop(const std::vector<std::string>& files)
{
    if (files.size() != 1)
        return std::nullopt;
    HeaderDrop d;
    d.file = fs::path(reinterpret_cast<const char8_t*>(files.front().c_str()));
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

std::optional<std::string> HeaderStatus::cpuText(float percent)
{
    if (std::isnan(percent))
        return std::nullopt;
    // Loads below 1 are shown as 0 and reported once, until a higher value has been shown.
    if (percent < 1.f)
    {
        if (lastCpu == 0.f)
            return std::nullopt;
        lastCpu = 0.f;
        return fixed(0.0, 0, " %");
    }
    // Small movements are held back: after 10, a load of 11.4 returns nothing and 12 returns "12
    // %".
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
    // Fewer decimals as the value grows: 5 MB gives "5.00 MB", 50 gives "50.0 MB" and 200 gives
    // "200 MB".
    return fixed(mb, mb < 10.0 ? 2 : (mb < 100.0 ? 1 : 0), " MB");
}

std::optional<std::pair<float, float>> HeaderStatus::vuLevels(float left, float right)
{
    const auto root = [](float v) { return std::sqrt(std::clamp(v, 0.f, 8.f)); };
    const float l = root(left), r = root(right);
    // The negated comparison also returns nothing for a NaN level, since comparing with NaN is
    // false.
    if (!(std::fabs(l - lastLeft) + std::fabs(r - lastRight) > 1e-6f))
        return std::nullopt;
    lastLeft = l;
    lastRight = r;
    return std::pair(l, r);
}

void sendLoad(EditorSends& sends, bool multi, const fs::path& file, std::int16_t selectedPart)
{
    // A multi needs just the path; a part also needs the part it is loaded into.
    if (multi)
        sends.send(ClientToEngineMessageId::LoadMulti, utf8(file));
    else
        sends.send(ClientToEngineMessageId::LoadPartInto, std::tuple(utf8(file), selectedPart));
}
} // namespace klvn::ui::app::shared

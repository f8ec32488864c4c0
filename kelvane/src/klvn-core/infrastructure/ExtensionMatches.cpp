/*
 * Compares a path's extension with the wanted one byte by byte, folding only A to Z, so bytes of
 * non-ASCII letters must match exactly and the locale plays no part.
 */
#include "infrastructure/ExtensionMatches.h"

namespace klvn::infrastructure
{
bool extensionMatches(const std::filesystem::path& path, std::string_view extension) noexcept
{
    try
    {
        const auto ext = path.extension().u8string();
        if (ext.size() != extension.size())
            return false;
        auto lower = [](unsigned char c)
        { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
        for (std::size_t i = 0; i < ext.size(); ++i)
            if (lower(static_cast<unsigned char>(ext[i])) !=
                lower(static_cast<unsigned char>(extension[i])))
                return false;
        return true;
    }
    catch (...)
    {
        // Splitting or converting the path may throw; noexcept would turn that into termination.
        return false;
    }
}
} // namespace klvn::infrastructure

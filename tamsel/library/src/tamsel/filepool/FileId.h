/*
 * FileId: the identity of one sample file or generator of the engine: its name, as the
 * instrument writes it (relative to the sample root, absolute, or a generator such as "*sine"),
 * and whether it is played backwards. A reversed file is a different identity from the same
 * file played forwards.
 *
 * The name is held as shared immutable text, so copies of an identity (regions, the file pool's
 * tables) share it. Two identities are equal when flag and name are equal byte for byte.
 */
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace sfz
{
class FileId
{
  public:
    FileId() = default;
    explicit FileId(std::string filename, bool reversed = false)
        : filename_(std::make_shared<const std::string>(std::move(filename))), reversed_(reversed)
    {
    }

    /// The name; empty when the identity holds none.
    std::string_view filename() const noexcept
    {
        return filename_ ? std::string_view{*filename_} : std::string_view{};
    }
    bool isReverse() const noexcept { return reversed_; }

    bool operator==(const FileId& other) const noexcept
    {
        return reversed_ == other.reversed_ && filename() == other.filename();
    }

  private:
    std::shared_ptr<const std::string> filename_;
    bool reversed_{false};
};

/// The name, then " (reverse)" when the identity is reversed.
inline std::ostream& operator<<(std::ostream& os, const FileId& fileId)
{
    os << fileId.filename();
    if (fileId.isReverse())
        os << " (reverse)";
    return os;
}
} // namespace sfz

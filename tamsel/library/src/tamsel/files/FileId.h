/*
 * FileId: the identity of a sample file in the file pool: the name as the instrument writes it
 * (relative to the pool's sample root, or absolute) and whether the file is played backwards.
 * A reversed file is a separate pool entry from the same file played forwards.
 *
 * The name is shared immutable text, so copies (table keys, the list of streamed files) cost a
 * reference count and never allocate. Regions hold their identity behind a shared pointer; load
 * requests refer to it weakly.
 */
#pragma once

#include "tamsel/utility/TextHash.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace sfz
{
class FileId
{
  public:
    /// An identity without a name, not reversed.
    FileId() = default;
    explicit FileId(std::string filename, bool reversed = false)
        : filename_(std::make_shared<const std::string>(std::move(filename))), reversed_(reversed)
    {
    }

    /// The name; empty when the identity has none.
    const std::string& filename() const noexcept
    {
        static const std::string empty;
        return filename_ ? *filename_ : empty;
    }
    bool isReverse() const noexcept { return reversed_; }

    /// hashText over the name, continued over "!" for a reversed identity.
    uint64_t hash() const noexcept
    {
        const uint64_t h = hashText(filename());
        return reversed_ ? hashText("!", h) : h;
    }

    friend bool operator==(const FileId& a, const FileId& b) noexcept
    {
        return a.reversed_ == b.reversed_ && a.filename() == b.filename();
    }
    friend bool operator!=(const FileId& a, const FileId& b) noexcept { return !(a == b); }

    /// Hash tables mix the identity's own hash further.
    template <class H> friend H AbslHashValue(H state, const FileId& id)
    {
        return H::combine(std::move(state), id.hash());
    }

  private:
    std::shared_ptr<const std::string> filename_;
    bool reversed_{false};
};

/// The text form of log lines: the name, then " (reverse)" for a reversed identity.
std::ostream& operator<<(std::ostream& stream, const FileId& id);
} // namespace sfz

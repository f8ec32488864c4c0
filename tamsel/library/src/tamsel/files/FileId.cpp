/*
 * Prints a FileId as text, out of line so its header needs only iosfwd.
 */
#include "tamsel/files/FileId.h"

#include <ostream>

namespace sfz
{
std::ostream& operator<<(std::ostream& stream, const FileId& id)
{
    stream << id.filename();
    if (id.isReverse())
        stream << " (reverse)";
    return stream;
}
} // namespace sfz

/*
 * Reads the entries of an opened zip archive (serialization thread): one entry's name, and one
 * entry whole into memory.
 *
 * Names are read one way everywhere (listings, loaded samples' names, lookups by name): as UTF-8
 * text. A name the archive marks as UTF-8, or that is valid UTF-8, is taken as it stands; any
 * other is read as code page 437, the zip format's default, and converted.
 *
 * The entry's declared size is not trusted: the buffer grows only as decompression delivers data,
 * in pieces of at most a megabyte and never past one byte beyond the declared size, so a directory
 * that claims gigabytes costs nothing until the data is really there, and a small entry costs no
 * more than itself. The entry must deliver exactly its declared size.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct zip;

namespace klvn::sample
{
/// The name of entry `index` of `archive` as UTF-8 text; nothing when there is no such entry.
std::optional<std::string> zipEntryName(zip* archive, std::uint64_t index);

/// The bytes of entry `index` of `archive`, which declares `declaredSize` bytes; nothing when the
/// entry cannot be opened or read, delivers another size, or memory runs out.
std::optional<std::vector<std::uint8_t>> readZipEntry(zip* archive, std::uint64_t index,
                                                      std::uint64_t declaredSize);
} // namespace klvn::sample

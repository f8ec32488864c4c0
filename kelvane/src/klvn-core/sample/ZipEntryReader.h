/*
 * Reads one entry of an opened zip archive whole into memory (serialization thread).
 *
 * The entry's declared size is not trusted: the buffer grows only as decompression delivers data,
 * in pieces of at most a megabyte and never past one byte beyond the declared size, so a directory
 * that claims gigabytes costs nothing until the data is really there, and a small entry costs no
 * more than itself. The entry must deliver exactly its declared size.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct zip;

namespace klvn::sample
{
/// The bytes of entry `index` of `archive`, which declares `declaredSize` bytes; nothing when the
/// entry cannot be opened or read, delivers another size, or memory runs out.
std::optional<std::vector<std::uint8_t>> readZipEntry(zip* archive, std::uint64_t index,
                                                      std::uint64_t declaredSize);
} // namespace klvn::sample

/*
 * The canonical region spelling of opcode names, remembered per written name.
 *
 * An instrument writes the same few names in thousands of regions; folding the alternative
 * spellings and hashing the result once per name keeps that work out of every region. The
 * opcode handed out is the same, field for field, as Opcode::withCanonicalName gives.
 */
#pragma once

#include "tamsel/parser/Opcode.h"

#include <absl/container/flat_hash_map.h>

#include <string>

namespace sfz
{
class CanonicalOpcodeCache
{
  public:
    /// Writes `written` under its canonical region name into `into`, whose storage is reused.
    void canonicalize(const Opcode& written, Opcode& into);

    /// The canonical region form of `written` as a new opcode.
    Opcode canonical(const Opcode& written);

  private:
    /// The canonical name's opcode (empty value) for the written name.
    const Opcode& entryFor(const std::string& name);

    /// Names beyond this many are folded each time they are met rather than remembered, so that
    /// a file of endless distinct names cannot grow the cache without bound.
    static constexpr std::size_t maxEntries{4096};

    absl::flat_hash_map<std::string, Opcode> names_;
    Opcode uncached_;
};
} // namespace sfz

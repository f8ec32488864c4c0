/*
 * Joins the remembered canonical name of an opcode, with its hash, parameters and kind, to the
 * value of the opcode at hand.
 */
#include "tamsel/parser/CanonicalOpcodeCache.h"

#include "tamsel/parser/TextChars.h"

namespace sfz
{
// Use the returned reference before the next call: an insertion may move the map's entries, and
// another name past the limit overwrites uncached_.
const Opcode& CanonicalOpcodeCache::entryFor(const std::string& name)
{
    if (const auto found = names_.find(name); found != names_.end())
        return found->second;
    Opcode entry{canonicalOpcodeName(name, HeaderScope::Region), {}};
    if (names_.size() >= maxEntries)
    {
        uncached_ = std::move(entry);
        return uncached_;
    }
    return names_.emplace(name, std::move(entry)).first->second;
}

void CanonicalOpcodeCache::canonicalize(const Opcode& written, Opcode& into)
{
    const Opcode& entry = entryFor(written.name);
    into.name = entry.name;
    // Trimmed as the opcode constructor does, for a value set by hand.
    into.value = text::trim(written.value);
    into.patternHash = entry.patternHash;
    into.parameters = entry.parameters;
    into.kind = entry.kind;
}

Opcode CanonicalOpcodeCache::canonical(const Opcode& written)
{
    Opcode result;
    canonicalize(written, result);
    return result;
}
} // namespace sfz

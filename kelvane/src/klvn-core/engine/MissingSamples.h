/*
 * klvn::engine::MissingSamples: the missing samples of a restored patch: the list the editor's
 * resolution screen shows, and the re-pointing of zone variants at the file the user chose for an
 * item. The object holds only the engine: make one where an operation is called; the callbacks
 * it posts hold the engine, not the object.
 *
 * Threads: serialization thread, engine mutex held. Files are loaded here; the variants the
 * audio thread reads change only in the audio half of one callback pair.
 */
#pragma once

#include <filesystem>
#include <vector>

#include "engine/MissingResolutionWorkItem.h"

namespace klvn::engine
{
class Engine;

class MissingSamples
{
  public:
    explicit MissingSamples(Engine& engine) noexcept : engine(engine) {}

    /// One item per missing sample file of the patch, ordered by path (then digest); neighbours
    /// with the same digest and path merge into one item that `isMultiUsed`.
    std::vector<MissingResolutionWorkItem> workItems() const;
    /// Loads `chosen` as a sample and re-points every active variant whose identity equals the
    /// item's at it, playing the whole new sample with its loop points kept. Sends the
    /// "Resolving " status whether or not the load worked; a failed load changes nothing. The
    /// re-pointing happens in an audio half.
    void resolveSample(const MissingResolutionWorkItem& item, const std::filesystem::path& chosen);
    /// For a chosen ".sf2" file: every active variant whose digest equals the item's gets the
    /// sample at its own container indices in that file; a variant whose sample does not load
    /// stays as it was. Any other file is reported and changes nothing.
    void resolveFromContainer(const MissingResolutionWorkItem& item,
                              const std::filesystem::path& chosen);

  private:
    Engine& engine;
};
} // namespace klvn::engine

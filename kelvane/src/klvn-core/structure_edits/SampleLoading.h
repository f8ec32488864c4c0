/*
 * klvn::structure_edits::SampleLoading: loading sample files and container samples into new
 * zones, into the variant slots of a zone and into the lead zone; instrument files (SF2, SFZ,
 * GIG, AKP, EXS, multisample archives) go to their importers, multi and part files to the patch
 * loader.
 *
 * Files are read and decoded here through the sample manager; each new zone is built completely
 * here, the undo step is stored, and only then is one callback pair scheduled: its audio half
 * links the ready zones into the tree (or writes the variant slots with samples looked up here),
 * its serial half selects the result. A file that fails is reported and skipped; the request goes
 * on with its other files, and a request from which nothing loaded changes nothing. The object
 * holds only the engine: make one where a load is called; the callbacks it posts hold the
 * engine, not the object.
 *
 * Threads: serialization thread, engine mutex held. Each operation reports its own failures to
 * the client.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "protocol/MappingRanges.h"
#include "sample/compound/CompoundElement.h"

namespace klvn::engine
{
class Engine;
}

namespace klvn::structure_edits
{
/// A sample file to load as a new zone.
struct SampleToAdd
{
    std::filesystem::path path;
    std::int16_t rootKey{60};
    engine::KeyboardRange keyRange;
    engine::VelocityRange velocityRange;
    bool useFileMapping{false}; // the file's own root key and ranges win where it has them
};
/// A sample (or an item of a container file) to load into one variant slot of a zone.
struct VariantToAdd
{
    std::int32_t variant{0};
    std::filesystem::path path;
    std::optional<sample::compound::CompoundElement> element;
};

class SampleLoading
{
  public:
    explicit SampleLoading(engine::Engine& engine) noexcept : engine(engine) {}

    /// A sample file as a new zone of the selection's target for new zones (with
    /// `useFileMapping`, the file's root key and ranges win where it has them); an instrument,
    /// multi or part file is imported into the selected part instead.
    void loadSampleIntoSelectedPartAndGroup(const std::filesystem::path& path, std::int16_t rootKey,
                                            engine::KeyboardRange keyRange,
                                            engine::VelocityRange velocityRange,
                                            bool useFileMapping, bool addDirectly);
    /// The files as the variants of one new zone (at most 16), in order, at the selection's
    /// target for new zones.
    void loadSamplesIntoNewZoneAsVariants(const std::vector<std::filesystem::path>& paths,
                                          std::int16_t rootKey, engine::KeyboardRange keyRange,
                                          engine::VelocityRange velocityRange);
    /// A sample file as a new zone at the end of the group, mapped as the file says where it
    /// does (else root key 60 over every key and velocity).
    void loadSampleIntoGroup(const std::filesystem::path& path, std::int32_t part,
                             std::int32_t group);
    /// The samples into variant slots of the zone the address names (the lead zone of the
    /// selected part must exist).
    void loadSamplesIntoZone(const std::vector<VariantToAdd>& variants, std::int16_t part,
                             std::int16_t group, std::int16_t zone);
    /// The sample becomes the only variant of the lead zone of the selected part. True when the
    /// load was handed to the audio thread.
    bool autoLoadSampleIntoLeadZone(const std::filesystem::path& path);
    /// An item of a container file: a sample as a new zone at the selection's target, an
    /// instrument through its importer or the patch loader.
    void loadCompoundElementIntoSelectedPartAndGroup(
        const sample::compound::CompoundElement& element, std::int16_t rootKey,
        engine::KeyboardRange keyRange, engine::VelocityRange velocityRange);
    /// Sample files as new zones at the end of the group (a part or group below 0: at the
    /// selection's target for new zones); any other file takes its own route at once.
    void loadSamplesIntoPartAndGroup(const std::vector<SampleToAdd>& samples, std::int32_t part,
                                     std::int32_t group);

  private:
    engine::Engine& engine;
};
} // namespace klvn::structure_edits

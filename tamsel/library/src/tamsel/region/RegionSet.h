/*
 * RegionSet: one node of the tree of sets that the <global>, <master> and <group> headers of an
 * instrument build. A set knows its parent, the level of the header that made it, the regions
 * built while it was the current set, the sets made directly under it, a voice limit, and the
 * voices that play its regions or those of the sets below it.
 *
 * The tree and the region lists are built while loading; the voice lists change on the audio
 * thread as voices start and stop (room for 256 is reserved, so they do not allocate until a
 * set has more voices than that).
 */
#pragma once

#include "tamsel/parser/Opcode.h"

#include <cstddef>
#include <vector>

namespace sfz
{
struct Region;
class Voice;

class RegionSet
{
  public:
    static constexpr int defaultPolyphony{256};
    static constexpr std::size_t voiceRoom{256};

    RegionSet(RegionSet* parent, HeaderScope level);

    RegionSet* getParent() const noexcept { return parent_; }
    HeaderScope getLevel() const noexcept { return level_; }
    int getPolyphonyLimit() const noexcept { return polyphonyLimit_; }
    const std::vector<Region*>& getRegions() const noexcept { return regions_; }
    const std::vector<RegionSet*>& getSubsets() const noexcept { return subsets_; }
    const std::vector<Voice*>& getActiveVoices() const noexcept { return voices_; }
    std::size_t getVoiceRoom() const noexcept { return voices_.capacity(); }

    /// Lists the voice (once) in the region's set and every set above it.
    static void registerVoice(const Region* region, Voice* voice);
    /// Takes the voice out of the region's set and every set above it; the last entry of a list
    /// takes the removed one's place.
    static void unregisterVoice(const Region* region, Voice* voice) noexcept;
    /// Empties the set's voice list, keeping its room.
    static void dropVoices(RegionSet& set) noexcept { set.voices_.clear(); }
    /// Appends a region just built to the set's regions (each region is added once, so that
    /// an instrument of many regions is built in linear time).
    static void addRegion(RegionSet& set, Region* region) { set.regions_.push_back(region); }
    /// Takes the regions for which `removed` holds out of the set's regions (regions removed
    /// while loading), keeping the order of the others; one pass over the list.
    template <class Predicate> static void removeRegionsIf(RegionSet& set, Predicate removed)
    {
        std::erase_if(set.regions_, removed);
    }
    /// Appends a set just made to the set's children (each set is added once).
    static void addSubset(RegionSet& set, RegionSet* subset) { set.subsets_.push_back(subset); }
    static void setPolyphonyLimit(RegionSet& set, int limit) noexcept
    {
        set.polyphonyLimit_ = limit;
    }

  private:
    RegionSet* parent_;
    HeaderScope level_;
    std::vector<Region*> regions_;
    std::vector<RegionSet*> subsets_;
    std::vector<Voice*> voices_;
    int polyphonyLimit_{defaultPolyphony};
};
} // namespace sfz

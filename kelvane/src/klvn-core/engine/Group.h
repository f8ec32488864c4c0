/*
 * klvn::engine::Group: one group of a part; it holds zones and renders their voices through its
 * own processors, modulators and output stage.
 *
 * This header holds the group's output record, whose members editor messages address by byte
 * position. Its layout is part of the editor-engine protocol: the positions are fixed by the
 * static_asserts below, and the member tables are defined in engine/GroupMemberMetadata.cpp.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "dsp/processor/ProcessorStorage.h"
#include "engine/GroupTrigger.h"
#include "engine/GroupTriggerConditions.h"
#include "engine/ObjectID.h"
#include "engine/Zone.h"
#include "modulation/GroupMatrixConfig.h"
#include "modulation/ModulatorStorage.h"
#include "nxa/basic_blocks/dsp/HalfbandFilter.h"
#include "utils/MemberMetadata.h"
#include "utils/MoveableOnly.h"
#include "utils/SampleRateSupport.h"

namespace klvn::engine
{
class Part;

class Group : public MoveableOnly<Group>, public SampleRateSupport
{
  public:
    /// A new group with its own identity (the next group index), named by its identity text
    /// ("Group::7"), with no part and no zones.
    Group();
    /// Deletes its zones in list order.
    virtual ~Group();

    /// Output level and playing settings of a group.
    struct GroupOutputInfo
    {
        float amplitude{1.f}; // output level, applied cubed
        float pan{0.f};
        float velocitySensitivity{0.6f};
        float tuning{0.f}; // semitones
        bool muted{false};
        bool soloed{false};
        int16_t oversample{2};  // 0 off, 1 auto, 2 on
        int16_t procRouting{0}; // a processor routing path, 0..6
        bool prCon{true};       // editor flag: the routing agrees across the selected groups
        int16_t routeTo{-1};    // -1 the part itself, 0 main bus, 1..16 part buses, 17..20 aux
        bool buCon{true};       // editor flag: the destination agrees across the selected groups
        bool hasPolyLimit{false};
        int32_t polyLimit{0};
        float pbUp{2.f};
        float pbDown{-2.f};
        int16_t midiChannel{-1}; // -1 none
        float glideTime{0.f};
        int32_t glideRateMode{0}; // 0 time, 1 rate
        int32_t glideFrom{0};     // 0 "g", 1 "s"
        int32_t playMode{0};      // 0 poly, 1 mono, 2 legato, 3 piano
        int32_t notePriority{0};  // 0 latest, 1 highest, 2 lowest
        int32_t exclusiveGroup{0};
    };

    static constexpr int egsPerGroup{5};
    static constexpr int modulatorsPerGroup{4};
    static constexpr int processorsPerGroup{4};

    std::string name; // the identity text until something names the group
    std::vector<std::unique_ptr<Zone>> zones;
    GroupOutputInfo outputInfo{};
    std::array<modulation::modulators::AdsrStorage, egsPerGroup> egStorage{};
    std::array<modulation::ModulatorStorage, modulatorsPerGroup> modulatorStorage{};
    modulation::MiscSourceStorage miscSourceStorage{};
    modulation::AudioSourceStorage audioSourceStorage{};
    std::array<dsp::processor::ProcessorStorage, processorsPerGroup> processorStorage{};
    GroupTriggerConditions triggerConditions{};
    /// The group-matrix rows (stored as "routingTable"); written only by audio halves of edits,
    /// without extra payload.
    modulation::GroupRoutingTable routingTable{};
    bool mutedByLatch{false}; // switched off by a latching keyswitch of the part
    /// Selecting one zone of the group selects all of its zones. Serialization thread only.
    bool linkZoneSelection{false};

    // ---- Audio thread ---------------------------------------------------------------------------

    /// Re-creates the running modulator `index` (0..3, negative: all four) from its storage.
    /// The running modulators join with group processing; until then the storages are all
    /// there is.
    void initializeModulator(int32_t index) noexcept;
    /// Re-derives the modulator kinds and re-binds the group matrix to the current storages.
    void rebuildModulation() noexcept;
    /// After `size` bytes at `position` of `outputInfo` were written: polyphony and note
    /// priority are registered again when they changed, the group-owned MIDI channel object is
    /// refreshed when it did. Both join with the voice manager.
    static void onOutputInfoChanged(Group& group, int64_t position, int64_t size) noexcept;
    /// Registers the group's polyphony group with the engine's voice manager under its part's
    /// when the part limits its voices, else under none. False when the voice manager refuses
    /// the link (a cycle, or a mono parent) or the group has no part.
    bool registerPolyphonyGroup(Engine& engine);

    /// How often each hook above has run since the group was made.
    uint32_t modulatorInitializations{0};
    uint32_t modulationRebuilds{0};
    uint32_t voiceSettingRefreshes{0};
    uint32_t channelObjectRefreshes{0};

    // ---- Identity, place in the tree and sample rate --------------------------------------------

    /// Kind 4; assigned at construction, never changed.
    const ObjectID id{ObjectID::next(ObjectID::groupKind)};
    /// The owning part; set when the group is added to a part.
    Part* parentPart{nullptr};

    /// The engine owning the group through its part and that part's patch, or null.
    Engine* getEngine() const noexcept;
    /// Appends a zone: sets its group and engine and gives it the group's rate when it differs.
    /// Returns the new zone count.
    std::size_t addZone(std::unique_ptr<Zone> zone);
    /// Inserts a zone at min(`index`, zone count), later zones moving one place on; sets its group
    /// and engine as `addZone` does. Returns the new zone count.
    std::size_t addZone(std::unique_ptr<Zone> zone, std::size_t index);
    /// Room for `count` zones in the zone list and in the lists that follow it (the range index
    /// and the active zones), so that adding zones up to that count allocates nothing.
    void reserveZones(std::size_t count);

    /// Hands the rate to every zone in list order, then sets the oversampled pair to twice the
    /// rate and half the reciprocal.
    void onSampleRateChanged() override;

    // ---- Zone search ----------------------------------------------------------------------------

    /// The key and velocity ranges of the zones in list order, packed for the note search so
    /// that a note does not touch every zone. Rebuilt by the search (without allocating: room is
    /// kept by `addZone`) whenever the engine's tree generation moved on or the zone count
    /// changed; a search that finds too little room reads the zones themselves.
    struct ZoneRangeIndex
    {
        struct Entry
        {
            int16_t keyStart, keyEnd, velStart, velEnd;
        };
        std::vector<Entry> entries;
        uint64_t generation{0}; // 0: never built
        int16_t lowestKey{0}, highestKey{-1};
        int16_t lowestVelocity{0}, highestVelocity{-1};
    };
    mutable ZoneRangeIndex zoneRangeIndex;

    // ---- Trigger conditions ---------------------------------------------------------------------

    /// The triggers built from `triggerConditions`, one per slot.
    GroupTriggerSlots triggerSlots;

    /// After `triggerConditions.storage` or `.active` changed, and when the group joins a part:
    /// rebuilds the slots' triggers bound to that part's round-robin block and re-derives the
    /// record's derived members. Where the record is written (an audio half, or while audio is
    /// stopped); allocates nothing.
    void rebuildTriggers(const RoundRobinBlock& partRoundRobinBlock) noexcept;
    /// Whether the group may sound for a note: every active trigger holds (a latch keyswitch holds
    /// for every key but its own). True when all four ids are 0. Audio thread.
    bool triggerValue(const TriggerInputs& inputs, int16_t channel, int16_t key) const noexcept;
    /// The same with the round-robin conditions left out.
    bool triggerValueWithoutRoundRobin(const TriggerInputs& inputs, int16_t channel,
                                       int16_t key) const noexcept;
    /// Some active slot holds a latch keyswitch on `key`.
    bool isLatchKey(const TriggerInputs& inputs, int16_t channel, int16_t key) const noexcept;

    // ---- Block processing (engine/GroupRender.cpp), audio thread
    // ---------------------------------

    /// Zones holding voices, in the order they became active: the first `activeZoneCount`
    /// entries. One entry per zone of the group (grown by `addZone`), so filling it never
    /// allocates.
    std::vector<Zone*> activeZones;
    int32_t activeZoneCount{0};
    /// Removals asked for while the zones render; done by `removeInactiveZones` afterwards.
    int32_t pruneRequests{0};
    bool inZoneLoop{false};
    /// The group counts in its part's `activeGroupCount`.
    bool active{false};
    /// Deactivation fade in blocks, -1 when none is set.
    int32_t fadeLength{-1};
    int32_t fadeRemaining{-1};
    /// Silenced because another group of its part is soloed; written by the part's block.
    bool mutedBySolo{false};
    /// The oversampling mode the group renders in (it follows `outputInfo.oversample`).
    int16_t currentOversampleMode{-1};
    /// The group's block: 16 frames per channel after the block (32 while rendering at twice
    /// the rate, before decimation).
    alignas(16) float output[2][2 * 16]{};
    float previousAmplitude{-1.f};
    nxa::basic_blocks::dsp::HalfbandFilter decimator;

    /// A zone got its first voice: it joins the active zones; the first one activates the group
    /// (and counts it in its part).
    void addActiveZone(Zone* zone) noexcept;
    /// A zone lost its last voice: taken out at once (the last entry takes its place), or, while
    /// the zones render, counted for `removeInactiveZones`. A zone not in the list is ignored.
    void removeActiveZone(Zone* zone) noexcept;
    /// Drops every active zone without voices.
    void removeInactiveZones() noexcept;
    /// The group must be processed: it has active zones, or its deactivation fade runs.
    bool isActive() const noexcept;
    /// One block: the active zones summed (their voices rendered), pan and level, decimation
    /// when oversampled; with no zone left the group fades for 16 blocks (at 48 kHz), then
    /// deactivates.
    void process(Engine& engine) noexcept;

  private:
    bool evaluateTriggers(const TriggerInputs& inputs, int16_t channel, int16_t key,
                          bool withRoundRobin) const noexcept;
};

static_assert(std::is_trivially_copyable_v<Group::GroupOutputInfo>);
static_assert(sizeof(Group::GroupOutputInfo) == 68);
static_assert(offsetof(Group::GroupOutputInfo, amplitude) == 0);
static_assert(offsetof(Group::GroupOutputInfo, pan) == 4);
static_assert(offsetof(Group::GroupOutputInfo, velocitySensitivity) == 8);
static_assert(offsetof(Group::GroupOutputInfo, tuning) == 12);
static_assert(offsetof(Group::GroupOutputInfo, muted) == 16);
static_assert(offsetof(Group::GroupOutputInfo, soloed) == 17);
static_assert(offsetof(Group::GroupOutputInfo, oversample) == 18);
static_assert(offsetof(Group::GroupOutputInfo, procRouting) == 20);
static_assert(offsetof(Group::GroupOutputInfo, prCon) == 22);
static_assert(offsetof(Group::GroupOutputInfo, routeTo) == 24);
static_assert(offsetof(Group::GroupOutputInfo, buCon) == 26);
static_assert(offsetof(Group::GroupOutputInfo, hasPolyLimit) == 27);
static_assert(offsetof(Group::GroupOutputInfo, polyLimit) == 28);
static_assert(offsetof(Group::GroupOutputInfo, pbUp) == 32);
static_assert(offsetof(Group::GroupOutputInfo, pbDown) == 36);
static_assert(offsetof(Group::GroupOutputInfo, midiChannel) == 40);
static_assert(offsetof(Group::GroupOutputInfo, glideTime) == 44);
static_assert(offsetof(Group::GroupOutputInfo, glideRateMode) == 48);
static_assert(offsetof(Group::GroupOutputInfo, glideFrom) == 52);
static_assert(offsetof(Group::GroupOutputInfo, playMode) == 56);
static_assert(offsetof(Group::GroupOutputInfo, notePriority) == 60);
static_assert(offsetof(Group::GroupOutputInfo, exclusiveGroup) == 64);
} // namespace klvn::engine

namespace klvn
{
KLVN_DECLARE_MEMBER_METADATA(engine::Group::GroupOutputInfo,
                             "klvn::engine::Group::GroupOutputInfo");
} // namespace klvn

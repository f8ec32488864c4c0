/*
 * klvn::engine::Group: one group of a part; it holds zones and renders their voices through its
 * own processors, modulators and output stage.
 *
 * The group's output record, whose members editor messages address by byte position, stands
 * with its fixed positions in json_records/OutputRecords.h; its member tables are defined in
 * engine/GroupMemberMetadata.cpp.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <type_traits>
#include <vector>

#include "dsp/processor/Processor.h"
#include "protocol/ProcessorControlDescription.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/GroupTrigger.h"
#include "json_records/GroupTriggerConditions.h"
#include "engine/MemoryPool.h"
#include "engine/ObjectID.h"
#include "engine/ProcessorDescriptions.h"
#include "engine/Zone.h"
#include "json_records/OutputRecords.h"
#include "modulation/GroupMatrix.h"
#include "modulation/GroupMatrixConfig.h"
#include "modulation/GroupMatrixEndpoints.h"
#include "modulation/HasModulators.h"
#include "modulation/ModulationCurves.h"
#include "modulation/ModulatorStorage.h"
#include "nxa/basic_blocks/dsp/HalfbandFilter.h"
#include "utils/MemberMetadata.h"
#include "utils/SampleRateSupport.h"
#include "voice/ZoneContext.h"

namespace klvn::engine
{
class Part;

class Group : public voice::GroupContext, public modulation::shared::HasModulators<Group>
{
  public:
    /// A new group with its own identity (the next group index), named by its identity text
    /// ("Group::7"), with no part and no zones.
    Group();
    /// Deletes its zones in list order.
    virtual ~Group();
    /// A group stays where it was built: its matrix, its consumers' value pointers and its
    /// polyphony-group id (its address) all point into the object itself.
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    Group(Group&&) = delete;
    Group& operator=(Group&&) = delete;

    static constexpr int egsPerGroup{5};
    static constexpr int modulatorsPerGroup{4};
    static constexpr int processorsPerGroup{4};

    std::string name; // the identity text until something names the group
    std::vector<std::unique_ptr<Zone>> zones;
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

    // ---- Modulation set-up (engine/GroupModulation.cpp) --------------------------------------

    /// Re-creates the running modulator `index` (0..3, negative: all four) from its storage and
    /// draws the random sources again. Audio thread or serialization thread; allocates nothing.
    void initializeModulator(int32_t index) noexcept;
    /// Re-derives the modulator kinds, binds the matrix to the group's sources and targets,
    /// evaluates it once and works out which modulators the rows (and the zones) use.
    void rebuildModulation() noexcept;
    /// The binding a note makes when it wakes the group (`startOrRetrigger`): the same binding,
    /// evaluation and modulator use as `rebuildModulation`, with the rows' sources found by
    /// their identifiers' families and the targets bound through the matrix's target binder,
    /// so the matrix's value maps are neither read nor written. Audio thread; allocates
    /// nothing.
    void wakeModulation() noexcept;
    /// After an edit of rows, modulators, envelopes or processors.
    void refreshModulation() noexcept { rebuildModulation(); }
    /// The post-load set-up: rows naming unknown endpoints reset (one warning), modulation
    /// rebuilt, LFOs placed, followers bound, processors rebuilt, triggers rebuilt, play mode
    /// handed to the voice manager. Serialization thread, audio not reaching the group.
    void clearModRowsWithUnknownEndpoints(Engine& engine);
    /// Enters every endpoint the engine registers for groups into the group's matrix (each
    /// reading zero until bound), so that rebuilding later only overwrites entries and never
    /// allocates. Does nothing for a group outside an engine. Called when the group joins a
    /// part.
    void bindGroupMatrixEndpoints();
    /// Resets every row whose source, via, target or curve is present but unknown; returns how
    /// many were reset.
    template <typename SourceTable, typename TargetTable>
    static int32_t resetRowsWithMissingEndpoints(modulation::GroupRoutingTable& rows,
                                                 const SourceTable& sources,
                                                 const TargetTable& targets);
    /// Draws the four random misc sources by their styles.
    void drawMiscRandomSources() noexcept;
    /// Stores the transport position and four unipolar draws for the phasor sources.
    void drawRandomValues() noexcept;
    /// Starts LFO slot `k` by its kind with its stored settings.
    void startLfo(int32_t k) noexcept;
    /// Binds slot `k`'s step LFO to its settings and places it at the stored start phase.
    void placeStepLfo(int32_t k) noexcept;
    /// Slot `k` stays silent until the first block after the gate falls.
    void waitForRelease(int32_t k) noexcept;

    /// After `size` bytes at `position` of `outputInfo` were written: polyphony limit, glide
    /// rate mode, play mode and note priority go to the voice manager again; otherwise a change
    /// of the MIDI channel resets the part's cached channel data.
    static void onOutputInfoChanged(Group& group, int64_t position, int64_t size) noexcept;

    /// The display text of processor routing path `path` (0..6) for the routing panes;
    /// "ERROR" for any other value.
    static const char* routingPathName(int16_t path) noexcept;

    /// How often each hook above has run since the group was made.
    uint32_t modulatorInitializations{0};
    uint32_t modulationRebuilds{0};
    uint32_t voiceSettingRefreshes{0};
    uint32_t channelObjectRefreshes{0};

    // ---- Voice manager
    // ---------------------------------------------------------------------------

    /// The group's polyphony-group id in the engine's voice manager (unique to this object).
    std::uint64_t polyphonyGroupId() const noexcept
    {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    }
    /// Hands play mode, note priority and voice limit to the voice manager (ending voices above
    /// a lowered limit), then links the group under its part; false without a part or when the
    /// voice manager refuses the link.
    bool applyPlayModeToVoiceManager(Engine& engine);
    /// Links the group under its part's polyphony group when the part limits its voices, else
    /// under none.
    bool registerPolyphonyGroup(Engine& engine);
    /// Clears the part's cached data that depends on its groups' MIDI channels.
    void resetPartGroupCache() noexcept;

    // ---- Processor slots (engine/GroupProcessors.cpp) ---------------------------------------

    /// What the editor shows for each slot, held only once a slot has been described
    /// (engine/ProcessorDescriptions.h); rebuilt, never stored.
    ProcessorDescriptions processorDescription;
    static_assert(ProcessorDescriptions::slotCount == processorsPerGroup);
    /// The keytrack state the description was last refreshed for, -1 none.
    std::array<int32_t, processorsPerGroup> previousIsKeytracked{-1, -1, -1, -1};
    /// The running processors (null: empty slot), built in place in `processorBuffers`.
    std::array<dsp::processor::Processor*, processorsPerGroup> processors{};
    /// A buffer for each slot that holds a type and none for an empty one (four are 80 KB, and
    /// most groups hold no processor). Never made on the audio thread: a prepared edit brings
    /// the buffers of the slots it gives a type, and takes away those of the slots it empties;
    /// a group set up after loading makes its own.
    std::array<std::unique_ptr<dsp::processor::ProcessorBuffer>, processorsPerGroup>
        processorBuffers{};
    /// What each running processor reads: its nine float values (refreshed from the modulated
    /// parameters) and its five integer values.
    struct ProcessorParams
    {
        std::array<float, dsp::processor::maxProcessorFloatParams> floats{};
        std::array<int32_t, dsp::processor::maxProcessorIntParams> ints{};
    };
    std::array<ProcessorParams, processorsPerGroup> processorParams{};
    /// Pitch handed to each slot for key tracking, semitones relative to key 69.
    std::array<float, processorsPerGroup> processorPitch{};
    /// Per slot, the last block's mix and output gain (the linear ramps' start).
    std::array<float, processorsPerGroup> mixRampValue{};
    std::array<float, processorsPerGroup> levelRampValue{};

    /// Sets slot `k` to `type` with that type's defaults, then builds its running processor. In
    /// place (the prepared edit installed at once), so only while audio is stopped.
    void setProcessorType(int32_t k, dsp::processor::ProcessorType type);
    /// Slot edits worked out in advance on the serialization side, so that the audio half only
    /// installs them: copies of the four slots and of the routing rows, changed by the edit. Only
    /// the slots named in `slots` are installed, and of the rows only their application modes and
    /// processor target indices (all of each row with `wholeRows`), so that edits of other slots
    /// and rows queued meanwhile stay as they are. Each installed slot gets a new running
    /// processor, unless the edit only follows a member the editor wrote (`memberOnly`).
    struct ProcessorSlotsEdit
    {
        std::array<dsp::processor::ProcessorStorage, processorsPerGroup> storage{};
        ProcessorDescriptions description{};
        std::array<int32_t, processorsPerGroup> previousIsKeytracked{-1, -1, -1, -1};
        modulation::GroupRoutingTable routingTable{};
        uint32_t slots{0}; // bit s: slot s is installed; 0: nothing to install
        bool rows{false};
        bool wholeRows{false};
        /// An integer parameter changed: a running edit ramp lands on its target first.
        bool landRamp{false};
        bool memberOnly{false};
        /// Pool blocks the new types reserve, allocated here because the audio thread owned the
        /// pool meanwhile; the audio half adopts those the pool still lacks.
        std::vector<MemoryPool::BlockChain> reservations;
        /// A buffer for each installed slot that takes a type, used where the group has none;
        /// after the install, the buffers of the slots it emptied.
        std::array<std::unique_ptr<dsp::processor::ProcessorBuffer>, processorsPerGroup> buffers{};
        /// A matrix for restored rows that hold one in use, used where the group has none.
        std::unique_ptr<modulation::GroupMatrix> matrix;
    };
    /// Serialization side: what `setProcessorType` (k, type) would do; the group is unchanged.
    /// An invalid slot or type gives an edit that installs nothing.
    ProcessorSlotsEdit prepareProcessorType(int32_t k, dsp::processor::ProcessorType type) const;
    /// What replacing slot `k`'s whole storage by `storage` does: a retype first when the type
    /// differs, then the storage as given and the integer-change rebuild.
    ProcessorSlotsEdit
    prepareFullProcessorStorage(int32_t k, const dsp::processor::ProcessorStorage& storage) const;
    /// What `swapOrCopyProcessors` (from, to, copy) would do.
    ProcessorSlotsEdit prepareProcessorSwap(int32_t from, int32_t to, bool copy) const;
    /// After the editor wrote `storage` into slot `k` (the storage with the new value): the
    /// integer-change rebuild of `intIndex` from `oldValue` (-1: another member), or with
    /// `keytrack` the keytrack refresh. An edit that installs nothing when the slot's type
    /// rebuilds nothing for the change.
    ProcessorSlotsEdit prepareProcessorMemberChange(int32_t k,
                                                    const dsp::processor::ProcessorStorage& storage,
                                                    int32_t intIndex, int32_t oldValue,
                                                    bool keytrack) const;
    /// Each (slot, storage) restored in turn, as `takeProcessorStorage` does; with `rows`, the
    /// routing rows are then restored whole. Slots outside 0..3 are skipped.
    ProcessorSlotsEdit prepareRestoredProcessors(
        std::span<const std::pair<int32_t, dsp::processor::ProcessorStorage>> slots,
        const modulation::GroupRoutingTable* rows = nullptr) const;
    /// Audio half: installs a prepared edit without allocating. The engine's pool adopts the
    /// reserved blocks it still needs, the slots and rows are written, each installed slot's
    /// running processor is rebuilt (from those blocks) and, when rows moved, the modulation is
    /// bound again; the group goes on sounding. The replaced descriptions and the blocks not
    /// adopted stay in `edit`, so that they are freed where `edit` is (off the audio thread).
    void applyProcessorSlotsEdit(ProcessorSlotsEdit& edit) noexcept;
    /// A change of the oversampling mode worked out in advance: the new mode and the pool blocks
    /// the slots' processors reserve at the new rate (allocated on the serialization side when
    /// the audio thread owned the pool meanwhile).
    struct OversampleChange
    {
        bool apply{false};
        int16_t mode{0}; // 0 off, 1 auto, 2 on
        std::vector<MemoryPool::BlockChain> reservations;
    };
    /// Serialization side: the change of `outputInfo.oversample` to `mode`; describers of the
    /// slots' types at the new rate give the reservations (only when the processors' rate
    /// changes). The group is unchanged.
    OversampleChange prepareOversampleChange(int16_t mode) const;
    /// Audio half: the engine's pool adopts the blocks it still needs, the mode is written and,
    /// when it differs from the one the group was built for, `switchOversampling` runs at once,
    /// so that the group's next block finds its processors built. Allocates nothing; the blocks
    /// not adopted stay in `change`, to be freed where it is.
    void applyOversampleChange(OversampleChange& change) noexcept;
    /// Fills the slot's description from `processor` (or a temporary one); `clamp` clamps the
    /// stored float parameters to their ranges.
    void setupProcessorControlDescriptions(int32_t k, dsp::processor::ProcessorType type,
                                           dsp::processor::Processor* processor, bool clamp);
    /// A processor of `type` for slot `k` in `buffer`, on the given parameter copies; `init`
    /// also gives the slot the type's defaults. Null for type 0 or a failed construction.
    dsp::processor::Processor* makeTemporaryProcessor(int32_t k, dsp::processor::ProcessorType type,
                                                      dsp::processor::ProcessorBuffer& buffer,
                                                      float* floats, int32_t* ints, bool init);
    /// Replaces slot `k`'s running processor with one of `type` (none for 0), oversampled when
    /// the group is; rows on parameters that refuse scaling become additive.
    void spawnProcessor(int32_t k, dsp::processor::ProcessorType type);
    /// Integer parameter `index` of slot `k` became `value`; returns whether the description
    /// depends on integer parameters (and so was refreshed).
    bool onProcessorIntParamChanged(int32_t k, bool post, int32_t index, int32_t value);
    /// Refreshes the description when it depends on the keytrack option and that changed.
    bool refreshDescriptionIfTypeChanged(int32_t k, bool post);
    /// In every active row targeting a processor slot, index a becomes b and b becomes a.
    void swapProcessorTargetsInRows(int32_t a, int32_t b) noexcept;
    /// Swaps slots `from` and `to` (their rows follow them), or copies `from` over `to` when
    /// `copy`; descriptions and running processors are rebuilt and the modulation rebound.
    /// Nothing is posted. In place, so only while audio is stopped (it builds describers and
    /// running processors); while audio runs, prepare the edit and install its audio half.
    void swapOrCopyProcessors(int32_t from, int32_t to, bool copy);
    /// Slot `k` takes `storage` whole: its type (rebuilding the running processor), the stored
    /// values, a description without clamping and a running processor over those values. In
    /// place, so only while audio is stopped.
    void takeProcessorStorage(int32_t k, const dsp::processor::ProcessorStorage& storage);

    // ---- Modulation runtime -------------------------------------------------------------------

    /// The matrix runtime (48 KB), held only while some row has both a source and a target:
    /// most groups have no rows, and without a matrix every consumer reads its unmodulated
    /// value and the block evaluates nothing. Never made or freed on the audio thread: an edit
    /// that may give the group a row in use brings one made on the serialization side
    /// (`matrixForRows`) and its audio half adopts it (`adoptMatrix`); the post-load set-up
    /// makes the group's own or frees it (`fitMatrixToRows`). Once adopted it stays until then.
    std::unique_ptr<modulation::GroupMatrix> groupMatrix;
    /// Some row has both a source and a target (active or not: a row's activation is read
    /// live, without binding again).
    static bool hasRowsInUse(const modulation::GroupRoutingTable& rows) noexcept;
    static bool isRowInUse(const modulation::GroupRoutingTable::Routing& row) noexcept
    {
        return row.source && row.target;
    }
    /// Serialization side of an edit whose audio half writes `rows` (or one `row`) into the
    /// group: a new matrix, pre-filled with the engine's group endpoints, when they hold a row
    /// in use and the group holds no matrix yet; null otherwise. The group is unchanged.
    std::unique_ptr<modulation::GroupMatrix>
    matrixForRows(const modulation::GroupRoutingTable& rows) const;
    std::unique_ptr<modulation::GroupMatrix>
    matrixForRows(const modulation::GroupRoutingTable::Routing& row) const;
    /// Audio half: `spare` becomes the group's matrix when the group holds none; otherwise it
    /// stays with the caller, to be freed where the edit is. Allocates and frees nothing.
    void adoptMatrix(std::unique_ptr<modulation::GroupMatrix>& spare) noexcept;
    /// Off the audio thread, audio not reaching the group: the group holds a matrix exactly
    /// when its rows hold one in use.
    void fitMatrixToRows();
    /// The identifiers of the group's endpoints and the consumer pointers binding sets.
    modulation::GroupMatrixEndpoints matrixEndpoints{nullptr};
    std::array<bool, modulatorsPerGroup> lfoUsed{};
    std::array<bool, egsPerGroup> egUsed{};
    std::array<bool, 2> followerUsed{};
    bool pitchRowsPresent{false};
    /// Whether a row reads a phasor: the group's block computes them only then. They follow the
    /// transport alone, so values first computed in a later block are those of that block.
    bool phasorsRead{false};
    // The running modulators (slots, envelopes, phasors, followers, random values) are the
    // HasModulators base; the kind of each slot is `slots[k].kind`.
    /// The engine's transport as the modulators read it; refreshed at the start of each block.
    modulation::modulators::TransportState modulatorTransport{};
    /// Draws for a group outside an engine (no engine generator to share).
    nxa::basic_blocks::dsp::RNG ownRng{};
    /// The engine's random generator, or `ownRng` without an engine.
    nxa::basic_blocks::dsp::RNG& modulatorRng() noexcept;
    /// Copies the engine's tempo and song position into `modulatorTransport`.
    void refreshModulatorTransport() noexcept;
    void refreshOutsidePitchInputs(Engine& engine) noexcept;
    /// Gives the slot modulators and the followers the group's rates (the followers run at the
    /// oversampled rate when the group is oversampled).
    void applyModulatorRates() noexcept;
    /// Voice statistics of the last block.
    bool gateThisBlock{false};
    bool gated{false};
    float gatedVoices{0.f}, soundingVoices{0.f};
    float anyGated{0.f}, anySounding{0.f};
    /// Pitch and key statistics of the group's voices, octaves relative to key 60.
    float lowestPitch{0.f}, highestPitch{0.f}, latestPitch{0.f};
    float lowestKey{0.f}, highestKey{0.f}, latestKey{0.f};
    float noVoicePitch{1.f}, noVoiceKey{1.f}, voiceCountValue{0.f};
    std::uint64_t latestPitchSerial{0}, latestKeySerial{0};
    /// Retrigger inputs (targets the rows may drive; base 0) and their edges.
    std::array<float, egsPerGroup> egRetriggerBase{};
    std::array<float, modulatorsPerGroup> lfoRetriggerBase{};
    std::array<bool, egsPerGroup> egRetriggerEdge{};
    std::array<float, egsPerGroup> egRetriggerLast{};
    /// Where the block reads its modulated values (base values until rows drive them).
    const float* amplitudeValue{&outputInfo.amplitude};
    const float* panValue{&outputInfo.pan};
    std::array<const float*, processorsPerGroup> mixValue{};
    std::array<const float*, processorsPerGroup> levelValue{};
    std::array<std::array<const float*, dsp::processor::maxProcessorFloatParams>,
               processorsPerGroup>
        floatParamValue{};
    std::array<const float*, egsPerGroup> egRetriggerValue{};
    std::array<const float*, modulatorsPerGroup> lfoRetriggerValue{};

    /// One float member glided over 20 blocks after an edit while the group sounds.
    struct EditRamp
    {
        float target{0.f}, current{0.f}, step{0.f};
        float stepFactor{0.05f};
        bool active{false};
        float* destination{nullptr};
    };
    EditRamp editRamp;
    /// Starts gliding `*destination` to `target`: a ramp already moving the same member goes on
    /// from the value it reached, over a whole ramp again; one moving another member lands on its
    /// target first.
    void startEditRamp(float* destination, float target) noexcept;
    /// Once per block while the ramp is active: one step towards the target, ending on it when
    /// the step would overshoot; the value reached is written to the member.
    void advanceEditRamp() noexcept;
    /// Lands a running edit ramp at once.
    void finishEditRamp() noexcept;

    // ---- Identity, place in the tree and sample rate --------------------------------------------

    /// Kind 4; assigned at construction, never changed.
    const ObjectID id{ObjectID::next(ObjectID::groupKind)};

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
    /// Samples of silence counted against the processors' summed tail.
    int32_t silenceCounter{0};
    int32_t tail{0};
    /// The oversampling mode the processors and followers were last built for.
    int16_t currentOversampleMode{2};
    /// The group's block: 16 frames per channel after the block (32 while rendering at twice
    /// the rate, before decimation). Each channel starts a cache line.
    alignas(64) float output[2][2 * 16]{};
    float previousAmplitude{0.f};
    nxa::basic_blocks::dsp::HalfbandFilter decimator;

    /// A zone got its first voice: it joins the active zones; the first one activates the group
    /// (and counts it in its part) and starts or retriggers its modulators.
    void addActiveZone(Zone* zone) noexcept;
    /// A zone lost its last voice: taken out at once (the last entry takes its place), or, while
    /// the zones render, counted for `removeInactiveZones`. A zone not in the list is ignored.
    void removeActiveZone(Zone* zone) noexcept;
    /// Drops every active zone without voices.
    void removeInactiveZones() noexcept;
    /// The group must be processed: active zones, running envelopes 1-2 or one-shot envelope
    /// LFOs, a processor tail still counting down, a deactivation fade, or the active flag.
    bool hasActiveModulators() const noexcept;
    bool isActive() const noexcept { return hasActiveModulators(); }
    /// The first zone became active, or the oversampling mode changed: a cold start of the
    /// modulators and processors, or a retrigger when the group still sounds.
    void startOrRetrigger() noexcept;
    /// The mode in `outputInfo.oversample` differs from the one the group was built for: the
    /// group's voices fade out, a sounding group's modulators retrigger, the decimator is
    /// cleared and the processors and followers are rebuilt at the new rate. Audio thread (or
    /// audio stopped); allocates nothing, the processors taking pool blocks reserved ahead.
    void switchOversampling() noexcept;
    /// Pitch and key statistics of the voices, and each slot's key-tracking pitch from them.
    void updateProcessorPitch() noexcept;
    /// One block: voices of the active zones summed, modulators and matrix, processors along
    /// the routing path, pan and level, decimation when oversampled, then the sleep test.
    void process(Engine& engine) noexcept;
    template <int OS> void processWithOS(Engine& engine) noexcept;

  private:
    /// A matrix pre-filled with the engine's group endpoints (when the group is in one).
    std::unique_ptr<modulation::GroupMatrix> makeMatrix() const;
    /// The binding of a group without a matrix: every consumer on its unmodulated value.
    void bindWithoutMatrix() noexcept;
    /// Serialization thread: a matrix was adopted, so later edits need not bring one. Set by
    /// the audio half that adopts it and cleared only where the matrix is freed.
    std::atomic<bool> matrixHeld{false};
    /// The part of a binding after the targets: the consumer pointers the block reads, one
    /// evaluation, and which modulators the rows (and the zones) use.
    void finishModulationBinding() noexcept;
    bool evaluateTriggers(const TriggerInputs& inputs, int16_t channel, int16_t key,
                          bool withRoundRobin) const noexcept;
};

static_assert(!std::is_move_constructible_v<Group> && !std::is_move_assignable_v<Group>);
} // namespace klvn::engine

namespace klvn::engine
{
template <typename SourceTable, typename TargetTable>
int32_t Group::resetRowsWithMissingEndpoints(modulation::GroupRoutingTable& rows,
                                             const SourceTable& sources, const TargetTable& targets)
{
    const auto& curves = modulation::ModulationCurves::registry().functions;
    int32_t n{0};
    for (auto& row : rows.routes)
    {
        const bool unknown = (row.source && !sources.contains(*row.source)) ||
                             (row.sourceVia && !sources.contains(*row.sourceVia)) ||
                             (row.target && !targets.contains(*row.target)) ||
                             (row.curve && !curves.contains(*row.curve));
        if (!unknown)
            continue;
        row = modulation::GroupRoutingTable::Routing{};
        ++n;
    }
    return n;
}
} // namespace klvn::engine

namespace klvn
{
KLVN_DECLARE_MEMBER_METADATA(engine::Group::GroupOutputInfo,
                             "klvn::engine::Group::GroupOutputInfo");
} // namespace klvn

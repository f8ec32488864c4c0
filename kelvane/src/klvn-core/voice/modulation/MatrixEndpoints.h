/*
 * klvn::voice::modulation::MatrixEndpoints: every source and target of a voice's modulation
 * matrix, and the voice's matrix itself.
 *
 * Members in order (also the order of construction and of registration): four LFO target
 * blocks, five envelope target blocks, the zone mapping and zone output targets, four processor
 * target blocks, the row-depth targets, the sample targets and the source table. Every target
 * block refers to its identifiers and keeps, for each, the consumer pointer that binding sets:
 * the pointer through which the voice reads the target (the matrix's slot when a row names the
 * target, else the stored value).
 *
 * The engine builds one instance with itself, which registers every voice endpoint with the
 * engine's voice registries, and discards it; then one instance per voice slot without an
 * engine. The identifiers are the same in every instance: each target block and the source
 * table refer to process-wide read-only tables, built once off the audio thread by the first
 * instance, so that a slot holds only its consumer pointers and its plan. A voice start binds its
 * slot's instance and matrix to the zone it plays (`bindVoiceMatrix`), allocating nothing. It binds
 * by code and leaves the matrix's value maps empty: a row's source is found through a process-wide
 * table of every source identifier's family and number (`SourceCode`), and the targets by the
 * matrix's `TargetBinder` binder in `attachTargetBaseValues`, so a slot matrix's maps keep their
 * few inline entries (voice/modulation/MatrixConfig.h).
 *
 * The registering constructors, the path and name functions and the binders need the zone,
 * group, part and engine, so they are defined with the engine (engine/VoiceMatrixEndpoints.cpp);
 * the voice reads the records and reaches the binding through its context
 * (`VoiceContext::bindMatrix`).
 *
 * Threads: built with the engine; bound and read on the audio thread; the registries' functions
 * run on the serialization thread and only read the zone they are given.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "dsp/processor/ProcessorControlDescription.h"
#include "dsp/processor/ProcessorStorage.h"
#include "modulation/MatrixMetadata.h"
#include "modulation/ModEndpointRecords.h"
#include "modulation/ModulatorStorage.h"
#include "modulation/RoutingMatrix.h"
#include "modulation/SharedTargetBinders.h"
#include "voice/modulation/MatrixConfig.h"

namespace klvn::engine
{
class Engine;
class Zone;
class Group;
} // namespace klvn::engine

namespace klvn::voice
{
class Voice;
struct ZoneContext;
} // namespace klvn::voice

namespace klvn::voice::modulation
{
/// One voice slot's runtime matrix.
struct VoiceModMatrix : klvn::modulation::RoutingMatrix<MatrixConfig>
{
};
using VoiceMatrix = VoiceModMatrix;

/// The kind a modulator slot runs from its shape: 0 step LFO, 8 envelope LFO, 9 none, any other
/// shape the curve LFO.
constexpr std::int32_t lfoKindForShape(std::int32_t shape) noexcept
{
    return shape == 0 ? 0 : (shape == 8 ? 2 : (shape == 9 ? 3 : 1));
}

/// Default lag times (milliseconds) the editor puts into a row when a source is chosen. Filled
/// once per process on first use; never written afterwards.
const klvn::modulation::EndpointIdMap<klvn::modulation::shared::SourceIdentifier, std::int32_t>&
voiceDefaultSourceLags();

/// The descriptions of the four sample targets and of the retrigger targets (built once).
const nxa::basic_blocks::params::ParamMetaData& startPosAdjustmentMetaData();
const nxa::basic_blocks::params::ParamMetaData& samplePlayingGateMetaData();
const nxa::basic_blocks::params::ParamMetaData& pitchShiftMetaData();
const nxa::basic_blocks::params::ParamMetaData& finePitchShiftMetaData();
const nxa::basic_blocks::params::ParamMetaData& retriggerMetaData();

struct MatrixEndpoints
{
    using TargetIdentifier = klvn::modulation::shared::TargetIdentifier;
    using SourceIdentifier = klvn::modulation::shared::SourceIdentifier;
    using TargetTextFn = klvn::modulation::shared::TargetTextFn;
    using TargetKindFn = klvn::modulation::shared::TargetKindFn;
    using TargetEnabledFn = klvn::modulation::shared::TargetEnabledFn;
    using SourceTextFn = klvn::modulation::shared::SourceTextFn;
    using Consumer = const float*;

    /// The identifiers of one family, in registration-table order.
    template <std::size_t N> using TargetIds = std::array<TargetIdentifier, N>;

    /// Identifiers (shared by every instance) and consumer pointers of one family.
    template <std::size_t N> struct TargetBlock
    {
        const TargetIds<N>& ids;
        std::array<Consumer, N> consumers{};
        explicit TargetBlock(const TargetIds<N>& shared) noexcept : ids(shared) {}
        /// The consumer of target `i`, or `fallback` before binding.
        float read(std::size_t i, float fallback) const noexcept
        {
            return consumers[i] ? *consumers[i] : fallback;
        }
        /// The same for a target whose unmodulated value is `stored`: read through its consumer
        /// only when bit i of `driven` (the family's mask in `DrivenTargets`) is set.
        float read(std::size_t i, float stored, std::uint32_t driven) const noexcept
        {
            return (driven >> i) & 1u ? read(i, stored) : stored;
        }
    };

    /// The 19 targets of LFO `index` ('lfo '): rate, amplitude, retrigger; the five curve
    /// targets; the step smoothing; the ten envelope-LFO targets.
    struct LFOTarget : TargetBlock<19>
    {
        enum : std::size_t
        {
            rate,
            ampl,
            rtrg,
            cdfn,
            cang,
            cdel,
            catk,
            crel,
            ssmt,
            edly,
            eatk,
            ehld,
            edcy,
            esus,
            erel,
            eash,
            edsh,
            ersh,
            erml
        };
        std::uint32_t index{0};
        float zeroValue{0.f};
        LFOTarget(engine::Engine* e, std::uint32_t lfo);
        /// Binds the LFO's targets on the zone's modulator storage (`Binder`: the voice matrix
        /// or its `TargetBinder` binder).
        template <typename Binder> void attachBaseValues(Binder& m, engine::Zone& z);
    };

    /// The 11 targets of envelope `index` ('envg').
    struct EGTarget : TargetBlock<11>
    {
        enum : std::size_t
        {
            dlay,
            atck,
            hld,
            dcay,
            sust,
            rels,
            atSH,
            dcSH,
            rlSH,
            rtrg,
            erml
        };
        std::uint32_t index{0};
        float zeroValue{0.f};
        EGTarget(engine::Engine* e, std::uint32_t eg);
        /// Binds the envelope's targets on `eg`, in a matrix of any kind (or its binder).
        template <typename Binder>
        void attachBaseValues(Binder& m, klvn::modulation::modulators::AdsrStorage& eg)
        {
            klvn::modulation::attachEnvelopeTargetBaseValues(m, ids, consumers, zeroValue, eg);
        }
    };

    /// ('zmap', 'ptof' / 'pan ' / 'ampl', 0).
    struct MappingTarget : TargetBlock<3>
    {
        enum : std::size_t
        {
            ptof,
            pan,
            ampl
        };
        explicit MappingTarget(engine::Engine* e);
    };
    /// ('zout', 'pan ' / 'ampl', 0).
    struct OutputTarget : TargetBlock<2>
    {
        enum : std::size_t
        {
            pan,
            ampl
        };
        explicit OutputTarget(engine::Engine* e);
    };

    /// The 11 targets of processor slot `index` ('proc'): mix, output level, float params 0..8.
    struct ProcessorTarget : TargetBlock<11>
    {
        enum : std::size_t
        {
            mix,
            oldb,
            fp0
        };
        std::uint32_t index{0};
        ProcessorTarget(engine::Engine* e, std::uint32_t slot);
        /// "P" + (slot + 1) + "." + the processor's short name, or `fallback`.
        static std::string makeShortPath(const dsp::processor::ProcessorControlDescription& d,
                                         std::uint32_t slot, bool useShortName,
                                         const std::string& fallback);
        static std::string floatParamShortName(const dsp::processor::ProcessorControlDescription& d,
                                               int i);
        /// Binds the slot's targets on `storage` with the slot description `d`, in a matrix of
        /// any kind (or its binder).
        template <typename Binder>
        void attachBaseValues(Binder& m, dsp::processor::ProcessorStorage& storage,
                              const dsp::processor::ProcessorControlDescription& d)
        {
            klvn::modulation::attachProcessorTargetBaseValues(m, ids, consumers, storage, d);
        }
    };

    /// ('self', 'dpth', row): row-depth targets; not bound by the endpoints.
    struct SelfModTarget
    {
        const TargetIds<18>& ids;
        explicit SelfModTarget(engine::Engine* e);
    };

    /// ('samp', 'spos' / 'plsm' / 'tune' / 'fine', 0): constants as base values.
    struct SampleTarget : TargetBlock<4>
    {
        enum : std::size_t
        {
            spos,
            plsm,
            tune,
            fine
        };
        float zeroValue{0.f};
        float oneValue{1.f};
        explicit SampleTarget(engine::Engine* e);
    };

    /// The source table, block by block in storage order.
    struct Sources
    {
        std::array<SourceIdentifier, 4> LFOSources{};
        std::array<SourceIdentifier, 4> GroupLFOSources{};
        std::array<SourceIdentifier, 128> MIDICCSources{};
        /// 'ktrk', 'ptrk', 'key ', 'pitc', 'mktk', 'mkey' (the last two never registered).
        std::array<SourceIdentifier, 6> KeyTrackingSources{};
        /// 'modw', 'velo', 'rvel', 'plyt', 'chat', 'pb11', 'kclg'.
        std::array<SourceIdentifier, 7> MIDISources{};
        std::array<SourceIdentifier, 3> MPESources{};
        std::array<SourceIdentifier, 7> NoteExpressionSources{};
        /// 'gate', 'reld', 'altr', 'altb', 'alt3', 'vcnt', 'vcfr', 'islp', 'lppc', 'sppc',
        /// 'lpct', 'rcnt'.
        std::array<SourceIdentifier, 12> VoiceSources{};
        std::array<SourceIdentifier, 4> PhasorSources{};
        std::array<SourceIdentifier, 4> randomSources{};
        /// efsL 0, efsL 1, efsR 0, efsR 1.
        std::array<SourceIdentifier, 4> EnvelopeFollowerSources{};
        std::array<SourceIdentifier, 16> MacroSources{};
        std::array<SourceIdentifier, 5> egSources{};
        std::array<SourceIdentifier, 5> groupEGSources{};
        float zeroValue{0.f};

        explicit Sources(engine::Engine* e);
        /// The process-wide table, built once with no engine.
        static const Sources& instance();
    };

    /// The families of the source table, in storage order.
    enum class SourceFamily : std::uint8_t
    {
        lfo,
        groupLfo,
        midiCC,
        keyTracking,
        midi,
        mpe,
        noteExpression,
        voice,
        phasor,
        random,
        envelopeFollower,
        macro,
        eg,
        groupEg
    };
    /// A source by its family and its number within the family's block of `Sources`.
    struct SourceCode
    {
        SourceFamily family{SourceFamily::lfo};
        std::uint8_t n{0};
    };

    explicit MatrixEndpoints(engine::Engine* e);
    explicit MatrixEndpoints(std::nullptr_t)
        : MatrixEndpoints(static_cast<engine::Engine*>(nullptr))
    {
    }

    /// Which targets of each family a row drives, found by each binding: bit i of a family's
    /// mask is set when consumer i reads a slot of the matrix rather than the unmodulated value
    /// it was bound to (every bit before the first binding). A block reads the consumers of set
    /// bits alone and takes the stored settings (or the constant base values) for the others,
    /// which is what those consumers point at. The masks lie together ahead of the target
    /// blocks: a block that read every consumer touched about a dozen lines of the record, the
    /// masks take one.
    ///
    /// With them, the binding leaves the plan a block follows: which envelopes and LFOs have a
    /// driven retrigger or setting, and the first driven processor targets with their
    /// consumers, so that a block visits those alone, in place of a walk over every family, and
    /// reads the common imported rows' consumers from this one line.
    struct alignas(64) DrivenTargets
    {
        std::array<std::uint32_t, 4> lfo{~0u, ~0u, ~0u, ~0u};
        std::array<std::uint16_t, 5> eg{0xffff, 0xffff, 0xffff, 0xffff, 0xffff};
        std::array<std::uint16_t, 4> processors{0xffff, 0xffff, 0xffff, 0xffff};
        std::uint8_t mapping{0xff};
        std::uint8_t output{0xff};
        std::uint8_t sample{0xff};
        /// Bit k: LFO k's retrigger target is driven.
        std::uint8_t lfoRetriggers{0x0f};
        /// Bit e: envelope e's retrigger target is driven; some other target of it is.
        std::uint8_t egRetriggers{0x1f};
        std::uint8_t egSettings{0x1f};
        static constexpr std::size_t listCapacity{2};
        /// How many driven processor targets are listed below, all of them, when at most
        /// `listCapacity` are driven; `notListed` when more are (a block then walks the slots'
        /// masks).
        static constexpr std::uint8_t notListed{0xff};
        std::uint8_t processorTargetsListed{notListed};
        /// Each listed target: its slot times 16 plus its index in the slot's family, and the
        /// consumer it is read through.
        std::array<std::uint8_t, listCapacity> listedProcessorTargets{};
        std::array<Consumer, listCapacity> listedProcessorConsumers{};
    };
    static_assert(sizeof(DrivenTargets) == 64);
    DrivenTargets driven{};

    std::array<LFOTarget, 4> lfo;
    std::array<EGTarget, 5> eg;
    MappingTarget mapping;
    OutputTarget output;
    std::array<ProcessorTarget, 4> processors;
    SelfModTarget selfMod;
    SampleTarget sample;
    /// The process-wide source table (`Sources::instance()`).
    const Sources& sources;

    // ---- Registration ---------------------------------------------------------------------------

    /// Full form: hands the six functions to the engine (nothing with a null engine).
    static void registerVoiceModTarget(engine::Engine* e, const TargetIdentifier& id,
                                       TargetTextFn pathFn, TargetTextFn nameFn,
                                       TargetKindFn kindFn, TargetEnabledFn enabledFn,
                                       TargetTextFn shortPathFn, TargetTextFn shortNameFn);
    /// Name functions: kind 1 when the target accepts scaling, always offered.
    static void registerVoiceModTarget(engine::Engine* e, const TargetIdentifier& id,
                                       TargetTextFn pathFn, TargetTextFn nameFn, bool scaling,
                                       TargetTextFn shortPathFn, TargetTextFn shortNameFn);
    /// Fixed texts; an empty short text leaves its function empty.
    static void registerVoiceModTarget(engine::Engine* e, const TargetIdentifier& id,
                                       const std::string& path, const std::string& name,
                                       bool scaling, const std::string& shortPath = {},
                                       const std::string& shortName = {});
    static void registerVoiceModSource(engine::Engine* e, const SourceIdentifier& id,
                                       SourceTextFn pathFn, SourceTextFn nameFn);
    static void registerVoiceModSource(engine::Engine* e, const SourceIdentifier& id,
                                       const std::string& path, const std::string& name);

    // ---- Binding --------------------------------------------------------------------------------

    /// Every registered voice source and target of `e`, and the two unregistered key sources,
    /// bound to one shared constant zero: the zero a binding by code reads where it binds
    /// nothing, so that a map binding after it binds the rows alike (later bindings only
    /// overwrite entries).
    static void attachAllEndpointsToZero(VoiceMatrix& m, const engine::Engine& e);
    /// Binds every source of `s` to the values of `v` (playing `z`).
    static void attachSourceValues(const Sources& s, VoiceMatrix& m, const engine::Zone& z,
                                   const Voice& v);
    /// Where source `c` of `v` (playing `z`) is read; null for an LFO or group LFO of a kind
    /// above 3, which binds nothing. Audio thread; allocates nothing.
    static const float* sourceValue(const Sources& s, SourceCode c, const engine::Zone& z,
                                    const Voice& v) noexcept;
    /// The code of every identifier of the process-wide source table (built once, off the audio
    /// thread by the engine's construction, never changed afterwards).
    static const nxa::basic_blocks::mod_matrix::FixedMap<SourceIdentifier, SourceCode, 512>&
    sourceCodes();
    /// Binds the group LFO sources by the group's LFO kinds (`zero` for kind 3).
    static void attachGroupLFOSourceValues(const std::array<SourceIdentifier, 4>& ids,
                                           VoiceMatrix& m, const engine::Group& g,
                                           const float* zero);
    /// Binds every target of `z` and sets the consumer pointers (`Binder`: the voice matrix, or
    /// its `TargetBinder` binder for a binding by code).
    template <typename Binder> void attachTargetBaseValues(Binder& m, engine::Zone& z);
    /// The same binding by code at a voice start, which also sets `driven`: an LFO, envelope or
    /// processor slot whose targets no row names reads its unmodulated values without a look-up
    /// per target.
    void attachTargetsByCode(VoiceMatrix::TargetBinder& m, engine::Zone& z);

  private:
    /// Derives the plan of `driven` from its masks and the consumers just bound.
    void planBlocks() noexcept;
    /// The mapping, output and sample targets of `attachTargetBaseValues`.
    template <typename Binder> void attachZoneTargetBaseValues(Binder& m, engine::Zone& z);

  public:
    // ---- Editor metadata ------------------------------------------------------------------------

    /// What the editor's zone matrix pane lists for `z` (message 10): every voice source and
    /// target registered with the zone's engine, their texts, kinds and enabled states as the
    /// zone stands now, the curves and the non-unipolar sources. A zone outside an engine gets
    /// the empty record (flag false). Serialization thread; allocates.
    static klvn::modulation::shared::MatrixMetadata buildMetadata(const engine::Zone& z);
};

/// The polarity the editor is told for a voice source in `z`: 0 unipolar, 1 bipolar, 2
/// negative.
std::int32_t sourcePolarity(const engine::Zone& z,
                            const klvn::modulation::shared::SourceIdentifier& id);

/// Binding at voice start, by code: the rows with their sources (`prepareRows` with the zone's
/// table, block 16), the targets through `attachTargetsByCode`, one `process`. The same rows, slots
/// and consumers as the map binding (sources, `prepare`, targets); allocates nothing.
void bindVoiceMatrix(MatrixEndpoints& endpoints, VoiceMatrix& m, ZoneContext& zone, Voice& v);

/// The factory the engine makes its per-voice matrices with.
inline std::unique_ptr<VoiceModMatrix> makeVoiceModMatrix()
{
    return std::make_unique<VoiceModMatrix>();
}
} // namespace klvn::voice::modulation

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
 * An instance holds consumer pointers and its plan; the engine keeps one per voice slot. The
 * identifiers are the same in every instance: each target block and the source table refer to
 * process-wide read-only tables, built once off the audio thread by the first instance. A voice
 * start binds its slot's instance and matrix to the zone it plays, allocating nothing. It binds
 * by code and leaves the matrix's value maps empty: a row's source is found through a
 * process-wide table of every source identifier's family and number (`SourceCode`), and the
 * targets by the matrix's `TargetBinder` binder, so a slot matrix's maps keep their few inline
 * entries (voice/modulation/MatrixConfig.h).
 *
 * Everything that needs the zone, group, part or engine is the engine's
 * (engine/VoiceMatrixEndpoints.h): the registration of every endpoint's texts, kinds and order
 * with the engine's voice registries, the binding and the editor's metadata. The voice reads
 * these records and reaches the binding through its context (`VoiceContext::bindMatrix`).
 *
 * Threads: built with the engine; bound and read on the audio thread.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "protocol/ProcessorControlDescription.h"
#include "dsp/processor/ProcessorStorage.h"
#include "modulation/MatrixMetadata.h"
#include "modulation/ModEndpointRecords.h"
#include "modulation/ModulatorStorage.h"
#include "modulation/RoutingMatrix.h"
#include "modulation/SharedTargetBinders.h"
#include "voice/modulation/MatrixConfig.h"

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
        explicit LFOTarget(std::uint32_t lfo);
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
        explicit EGTarget(std::uint32_t eg);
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
        MappingTarget();
    };
    /// ('zout', 'pan ' / 'ampl', 0).
    struct OutputTarget : TargetBlock<2>
    {
        enum : std::size_t
        {
            pan,
            ampl
        };
        OutputTarget();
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
        explicit ProcessorTarget(std::uint32_t slot);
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
        SelfModTarget();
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
        SampleTarget();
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

        Sources();
        /// The process-wide table, built once.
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

    MatrixEndpoints();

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

    /// The code of every identifier of the process-wide source table (built once, off the audio
    /// thread by the engine's construction, never changed afterwards).
    static const nxa::basic_blocks::mod_matrix::FixedMap<SourceIdentifier, SourceCode, 512>&
    sourceCodes();
    /// Calls `f(id, code)` for every identifier of `s`, family by family in storage order.
    template <typename F> static void forEachSourceCode(const Sources& s, F&& f)
    {
        auto each = [&f](const auto& ids, SourceFamily family)
        {
            for (std::size_t n = 0; n < ids.size(); ++n)
                f(ids[n], SourceCode{family, static_cast<std::uint8_t>(n)});
        };
        each(s.LFOSources, SourceFamily::lfo);
        each(s.GroupLFOSources, SourceFamily::groupLfo);
        each(s.MIDICCSources, SourceFamily::midiCC);
        each(s.KeyTrackingSources, SourceFamily::keyTracking);
        each(s.MIDISources, SourceFamily::midi);
        each(s.MPESources, SourceFamily::mpe);
        each(s.NoteExpressionSources, SourceFamily::noteExpression);
        each(s.VoiceSources, SourceFamily::voice);
        each(s.PhasorSources, SourceFamily::phasor);
        each(s.randomSources, SourceFamily::random);
        each(s.EnvelopeFollowerSources, SourceFamily::envelopeFollower);
        each(s.MacroSources, SourceFamily::macro);
        each(s.egSources, SourceFamily::eg);
        each(s.groupEGSources, SourceFamily::groupEg);
    }
    /// Derives the plan of `driven` from its masks and the consumers the binding just set.
    void planBlocks() noexcept;
};

/// The factory the engine makes its per-voice matrices with.
inline std::unique_ptr<VoiceModMatrix> makeVoiceModMatrix()
{
    return std::make_unique<VoiceModMatrix>();
}
} // namespace klvn::voice::modulation

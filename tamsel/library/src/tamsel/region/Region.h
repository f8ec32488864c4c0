/*
 * Region: what one <region> block of an SFZ instrument becomes: the sample or generator to
 * play, the conditions under which it plays, the value of every opcode that shapes its sound,
 * and the modulation connections its opcodes ask for.
 *
 * Loading builds a region with every default (through its layer), applies the inherited and own
 * opcodes in order with parseOpcode, and completes it at the end of loading; from then on the
 * note dispatch, the voices and the message paths read it. Stored values are in converted units:
 * percentages as fractions, MIDI values divided by 127, bend values by 8191; times in seconds,
 * pitches in cents, levels in decibels where noted.
 *
 * The numbered families (filters, equaliser bands, LFOs, flexible envelopes and their points)
 * grow on demand and never shrink; each is limited to a fixed number of members so that a
 * number written in an opcode name cannot make the region (and every voice that plays it) build
 * tens of thousands of objects.
 *
 * Loading runs on one thread before the region is shared; the run-time operations only read,
 * except the random start phase, whose generator state is shared process-wide (atomically).
 */
#pragma once

#include "tamsel/buffers/CCMap.h"
#include "tamsel/midi/Curve.h"
#include "tamsel/files/FileId.h"
#include "tamsel/modulation/ModKey.h"
#include "tamsel/parser/Opcode.h"
#include "tamsel/parser/OpcodeValue.h"
#include "tamsel/region/EGDescription.h"
#include "tamsel/region/FilterDescription.h"
#include "tamsel/region/FlexEGDescription.h"
#include "tamsel/region/LFODescription.h"
#include "tamsel/region/Range.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sfz
{
class RegionSet;

/// Upper limits of the numbered families of a region; an opcode naming a larger number is
/// refused.
inline constexpr unsigned maxFiltersPerRegion{64};
inline constexpr unsigned maxEqualizersPerRegion{64};
inline constexpr unsigned maxLFOsPerRegion{64};
inline constexpr unsigned maxFlexEGsPerRegion{64};
inline constexpr unsigned maxFlexEGPoints{128};

/// Makes position `number` - 1 of a filter or equaliser list exist, appending defaults;
/// false for number 0 or a number above the family's limit.
bool extendIfNecessary(std::vector<FilterDescription>& filters, unsigned number);
bool extendIfNecessary(std::vector<EQDescription>& equalizers, unsigned number);

struct Region
{
    /// One modulation connection: from a source key to a target key with a depth.
    struct Connection
    {
        ModKey source{};
        ModKey target{};
        float sourceDepth{0.0f};
        ModKey sourceDepthMod{}; ///< key that modulates the depth
        float velToDepth{0.0f};
    };

    /// Every member at its default; relative sample names get `defaultPath` in front.
    explicit Region(int regionNumber, std::string_view defaultPath = {});

    /// Applies one opcode (under its canonical name for a region when `cleanUp` is set), through
    /// its row of the region's opcode table (RegionOpcodes.h) or its envelope or LFO family. True
    /// when the opcode was taken, also when it is accepted without effect; false when the
    /// region does not know it or refused it (a refused opcode changes nothing, except the
    /// growth of a numbered list that its number asked for). Never throws.
    bool parseOpcode(const Opcode& opcode, bool cleanUp = true);

    // Envelope and LFO families, reached by name prefix from parseOpcode.
    bool parseEGOpcode(const Opcode& opcode, EGDescription& eg);
    bool parseOptionalEGOpcode(const Opcode& opcode, std::optional<EGDescription>& eg);
    bool parseFlexEGOpcode(const Opcode& opcode);
    bool parseLFOOpcode(const Opcode& opcode, LFODescription& lfo);
    bool parseOptionalLFOOpcode(const Opcode& opcode, std::optional<LFODescription>& lfo);
    bool parseNumberedLFOOpcode(const Opcode& opcode);

    // Connections.
    /// The connection from `source` to `target`, appended (depth 0) when there is none.
    Connection& getOrCreateConnection(const ModKey& source, const ModKey& target);
    /// Applies one `_oncc`, `_curvecc`, `_stepcc` or `_smoothcc` opcode to the connection from
    /// its controller to `target`, read under `spec`. False for another kind of opcode or a
    /// controller number of 512 or more.
    bool processGenericCc(const Opcode& opcode, const OpcodeValueSpec<float>& spec,
                          const ModKey& target);
    /// The connection from controller `cc` to `target` (matched on the controller number only).
    Connection* findCCConnection(int cc, const ModKey& target);
    const Connection* findCCConnection(int cc, const ModKey& target) const;
    std::optional<float> ccModDepth(int cc, ModId target, std::uint8_t N = 0, std::uint8_t X = 0,
                                    std::uint8_t Y = 0, std::uint8_t Z = 0) const;
    std::optional<ModKey::Parameters> ccModParameters(int cc, ModId target, std::uint8_t N = 0,
                                                      std::uint8_t X = 0, std::uint8_t Y = 0,
                                                      std::uint8_t Z = 0) const;

    // Run-time operations.
    /// A region whose end is 0 never plays.
    bool disabled() const noexcept { return end == 0; }
    /// global × region × master × group amplitude.
    float getBaseGain() const noexcept;
    /// The pitch change of a bend in -1..1, in cents.
    float getBendInCents(float bend) const noexcept;
    /// The oscillator start phase; a random one per call when `oscillator_phase` is negative.
    float getPhase() const noexcept;
    /// The send gain to effect bus `bus` (0 when the region has none).
    float getGainToEffectBus(unsigned bus) const noexcept;
    /// Shifts every key value of the region by `offset`, each kept within 0..127.
    void offsetAllKeys(int offset) noexcept;

    /// State of the random start phase generator, shared by all regions of the process.
    static std::atomic<std::uint32_t> randomPhaseState;

    int id;
    std::shared_ptr<FileId> sampleId{std::make_shared<FileId>()};
    std::optional<int> sample_quality{};
    float delay{0.0f};
    float delay_random{0.0f};
    CCMap<float> delayCC{0.0f};
    std::int64_t offset{0};
    std::int64_t offset_random{0};
    CCMap<std::int64_t> offsetCC{0};
    std::int64_t end{2147483647};
    CCMap<std::int64_t> endCC{0};
    std::optional<std::uint32_t> count{};
    std::optional<LoopBehaviour> loop_mode{};
    Range<std::int64_t> loop_range{0, 2147483647};
    CCMap<std::int64_t> loopStartCC{0};
    CCMap<std::int64_t> loopEndCC{0};
    std::optional<std::uint32_t> loop_count{};
    float loop_crossfade{0.001f};

    float oscillator_phase{0.0f};
    int oscillator{-1};
    bool hasWavetableSample{false};
    int oscillator_mode{0};
    int oscillator_multi{1};
    float oscillator_detune{0.0f};
    float oscillator_mod_depth{0.0f};
    std::optional<int> oscillator_quality{};

    std::int64_t group{0};
    std::uint16_t output{0};
    std::optional<std::int64_t> off_by{};
    OffStyle off_mode{OffStyle::Fast};
    float off_time{0.006f};
    std::optional<int> note_polyphony{};
    int polyphony{256};
    NoteSelfMask note_selfmask{NoteSelfMask::Mask};
    bool rt_dead{false};

    Range<std::uint8_t> key_range{0, 127};
    Range<float> vel_range{0.0f, 1.0f};
    Range<float> bend_range{-1.0f, 1.0f};
    Range<std::uint8_t> program_range{0, 127};
    CCMap<Range<float>> cc_range{Range<float>{0.0f, 1.0f}};
    std::optional<std::uint8_t> sw_last{};
    Range<std::uint8_t> keyswitchRange{};
    bool keyswitchRangeGiven{false};
    std::optional<std::string> sw_label{};
    std::optional<std::uint8_t> sw_up{};
    std::optional<std::uint8_t> sw_down{};
    std::optional<std::uint8_t> sw_previous{};
    std::optional<std::uint8_t> sw_default{};
    SwitchVelocity sw_vel{SwitchVelocity::Current};
    bool sustain_sw{true};
    bool sostenuto_sw{true};
    std::uint16_t sustain_cc{64};
    std::uint16_t sostenuto_cc{66};
    float sustain_lo{1.0f / 127.0f};
    float sostenuto_lo{1.0f / 127.0f};
    bool usesKeySwitches{false};
    bool usesPreviousKeySwitches{false};
    Range<float> chanaft_range{0.0f, 1.0f};
    Range<float> polyaft_range{0.0f, 1.0f};
    Range<float> bpm_range{0.0f, 500.0f};
    Range<float> rand_range{0.0f, 1.0f};
    std::uint8_t seq_length{1};
    std::uint8_t seq_position{1};
    bool seqPositionGiven{false};
    TriggerKind trigger{TriggerKind::Attack};
    CCMap<Range<float>> start_cc_range{Range<float>{0.0f, 1.0f}};

    float volume{0.0f};
    float amplitude{1.0f};
    float pan{0.0f};
    float width{1.0f};
    float position{0.0f};
    std::uint8_t amp_keycenter{60};
    float amp_keytrack{0.0f};
    float amp_veltrack{1.0f};
    CCMap<ModifierCurvePair> ampVeltrackCC{};
    std::vector<std::pair<std::uint8_t, float>> velocityPoints;
    std::optional<Curve> ampVelocityCurve{};
    float amp_random{0.0f};
    Range<std::uint8_t> xfin_key_range{0, 0};
    Range<std::uint8_t> xfout_key_range{127, 127};
    Range<float> xfin_vel_range{0.0f, 0.0f};
    Range<float> xfout_vel_range{1.0f, 1.0f};
    XfadeCurve xf_keycurve{XfadeCurve::Power};
    XfadeCurve xf_velcurve{XfadeCurve::Power};
    XfadeCurve xf_cccurve{XfadeCurve::Power};
    CCMap<Range<float>> xfin_cc_range{Range<float>{0.0f, 0.0f}};
    CCMap<Range<float>> xfout_cc_range{Range<float>{1.0f, 1.0f}};
    float rt_decay{0.0f};
    Range<float> timer_range{0.0f, std::numeric_limits<float>::max()};
    bool use_timer_range{false};
    float global_amplitude{1.0f};
    float master_amplitude{1.0f};
    float group_amplitude{1.0f};
    float global_volume{0.0f};
    float master_volume{0.0f};
    float group_volume{0.0f};

    std::vector<EQDescription> equalizers;
    std::vector<FilterDescription> filters;

    std::uint8_t pitch_keycenter{60};
    bool pitchKeycenterFromSample{false};
    float pitch_keytrack{100.0f};
    float pitch_random{0.0f};
    float pitch_veltrack{0.0f};
    CCMap<ModifierCurvePair> pitchVeltrackCC{};
    float transpose{0.0f};
    float pitch{0.0f};
    float bend_up{200.0f};
    float bend_down{-200.0f};
    float bend_step{1.0f};
    std::uint16_t bend_smooth{0};

    EGDescription amplitudeEG{};
    std::optional<EGDescription> pitchEG{};
    std::optional<EGDescription> filterEG{};
    std::vector<FlexEGDescription> flexEGs;
    std::optional<std::uint8_t> flexAmpEG{};
    std::vector<LFODescription> lfos;
    std::optional<LFODescription> amplitudeLFO{};
    std::optional<LFODescription> pitchLFO{};
    std::optional<LFODescription> filterLFO{};

    bool hasStereoSample{false};
    std::vector<float> gainToEffect;
    bool trigger_on_cc{false};
    bool trigger_on_note{true};
    std::vector<Connection> connections;
    RegionSet* parent{nullptr};
    std::string defaultPath;
};
} // namespace sfz

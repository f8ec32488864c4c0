/*
 * The processor types: one row per type number, the one list from which the registry's columns
 * (ProcessorRegistry.cpp), the per-type traits (ProcessorShimTraits.h), the processor classes
 * (ProcessorImplementations.h) and the constructor tables (ProcessorConstruction.cpp) are built.
 * Adding a type's sound, or replacing it, is its row (and its effect class).
 *
 * The numbers and streaming ids are a file format: stored patches and presets name a slot's type
 * by its streaming id, and editor messages carry the number. Never renumber a row or change an
 * id; a new type takes the next free number. The display names, groups, versions and parameter
 * counts are what stored parameters are read against, so they stay as they are too.
 *
 * `KLVN_PROCESSOR_TYPES(TYPE, PLACEHOLDER)` expands to PLACEHOLDER(number) for the two numbers no
 * processor implements and to one TYPE(...) per implemented type 1..53 (type 0, the empty slot
 * "None", has no row), with these arguments:
 *   number                  the type number
 *   class                   the plain processor class in `procimpl`; the oversampled one is
 *                           OS + class
 *   effect                  the voice effect template the class runs, given the host
 *                           configuration: one of nxa's voice effects (`vfx::`) or the filter
 *                           effect on a model (`FilterModel<model>::Effect`)
 *   remap                   the upgrade of parameters stored by an older version (the hooks are
 *                           in ProcessorRegistry.cpp; `remapNothing` changes nothing)
 *   display name, streaming id, display group, effect name
 *   short name              a fixed label; "" derives it from the display name
 *   default mix             below 1 for the delays, reverbs and generators, which start partly wet
 *   group only, streaming version, float count, int count
 *   traits                  the type's `ShimTraits`: one of the named sets or
 *                           traits(keytrack, default keytrack, dependent, mono rule, mono int,
 *                           tail samples, tail seconds) (ProcessorShimTraits.h)
 * The names in the class, effect, remap and traits columns are resolved where the list is
 * expanded; an expansion that does not need a column ignores it.
 */
#pragma once

#include <array>
#include <cstddef>

#include "dsp/processor/ProcessorRegistry.h"

// clang-format off
#define KLVN_PROCESSOR_TYPES(TYPE, PLACEHOLDER)                                                    \
    TYPE(1, CytomicSVF, FilterModel<32>::Effect, remapNothing,                                     \
         "Fast SVF", "filt-cytomic", "Filters", "Vudaviz++ Fast SVF", "",                          \
         1.f, false, 1, 4, 5, filterModel)                                                         \
    TYPE(2, CytomicSVFCascade, FilterModel<34>::Effect, remapNothing,                              \
         "Fast SVF (24db)", "filt-cytomic-cascade", "Filters", "Vudaviz++ Cascade SVF", "",        \
         1.f, false, 1, 4, 5, filterModel)                                                         \
    TYPE(3, StaticPhaser, vfx::filter::StaticPhaser, remapStaticPhaser,                            \
         "Static Phaser", "filt-statph", "Filters", "Static Phaser", "",                           \
         1.f, false, 2, 5, 2, traits(true, false, true, intPositive, 1, 10, 0.f))                  \
    PLACEHOLDER(4)                                                                                 \
    TYPE(5, DorvelClassicFilter, FilterModel<16>::Effect, remapNothing,                            \
         "Dorvel Classic", "dorvelclassic", "Filters", "Vudaviz++ Dorvel Classic", "",             \
         1.f, false, 1, 4, 5, filterModel)                                                         \
    TYPE(6, K35Filter, FilterModel<48>::Effect, remapNothing,                                      \
         "K35", "k35", "Filters", "Vudaviz++ K35", "",                                             \
         1.f, false, 1, 4, 5, filterModel)                                                         \
    TYPE(7, DiodeLadderFilter, FilterModel<53>::Effect, remapNothing,                              \
         "Linear Ladder", "diodeladder", "Filters", "Vudaviz++ Diode Ladder", "",                  \
         1.f, false, 1, 4, 5, filterModel)                                                         \
    TYPE(8, TripoleFilter, FilterModel<112>::Effect, remapNothing,                                 \
         "Tripole", "tripole", "Filters", "Vudaviz++ Tri-pole", "",                                \
         1.f, false, 1, 4, 5, filterModel)                                                         \
    TYPE(9, OBX4PFilter, FilterModel<64>::Effect, remapNothing,                                    \
         "OB-Xd 4-Pole", "obxd-4pole", "Filters", "Vudaviz++ OB-Xd 4-pole", "",                    \
         1.f, false, 1, 4, 5, filterModel)                                                         \
    TYPE(10, OBXpanderFilter, FilterModel<71>::Effect, remapNothing,                               \
         "OB-Xd Xpander", "obxd-Xpander", "Filters", "Vudaviz++ OB-Xd Xpander", "",                \
         1.f, false, 1, 4, 5, filterModel)                                                         \
    TYPE(11, CutoffWarpFilter, FilterModel<96>::Effect, remapNothing,                              \
         "Cutoff Warp", "cutoffwarp", "Filters", "Vudaviz++ Cutoff Warp", "",                      \
         1.f, false, 1, 4, 5, filterModel)                                                         \
    TYPE(12, ResWarpFilter, FilterModel<101>::Effect, remapNothing,                                \
         "Resonance Warp", "reswarp", "Filters", "Vudaviz++ Resonance Warp", "",                   \
         1.f, false, 1, 4, 5, filterModel)                                                         \
    TYPE(13, VintageLadder, FilterModel<80>::Effect, remapNothing,                                 \
         "Vintage Ladder", "vintageladder", "Filters", "Vudaviz++ Vintage Ladder", "",             \
         1.f, false, 1, 4, 5, filterModel)                                                         \
    TYPE(14, SNHFilter, FilterModel<133>::Effect, remapNothing,                                    \
         "Sample & Hold", "SnH", "Filters", "Vudaviz++ Sample & Hold", "",                         \
         1.f, false, 1, 4, 5, filterModel)                                                         \
    TYPE(15, CombFilter, vfx::filter::CombFiltersPlusPlus, remapNothing,                           \
         "Comb", "Comb", "Resonators", "Vudaviz++ Comb", "",                                       \
         1.f, false, 1, 4, 5, traits(true, true, true, intPositive, 0, 10, 0.f))                   \
    TYPE(16, UtilityFilters, vfx::filter::UtilityFilters, remapUtilityFilter,                      \
         "Utility Filter", "util-filt", "Filters", "Utility Filter", "",                           \
         1.f, false, 2, 8, 0, traits(true, false, true, never, 0, 0, 0.f))                         \
    PLACEHOLDER(17)                                                                                \
    TYPE(18, Tremolo, vfx::modulation::Tremolo, remapNothing,                                      \
         "Tremolo", "tremolo", "Modulation", "Tremolo", "",                                        \
         1.f, false, 1, 4, 3, traits(true, false, true, intPositive, 2, 0, 0.f))                   \
    TYPE(19, Phaser, vfx::modulation::Phaser, remapNothing,                                        \
         "Phaser", "modulated-phaser", "Modulation", "Phaser", "",                                 \
         1.f, false, 1, 6, 2, traits(true, false, false, intPositive, 1, 10, 0.f))                 \
    TYPE(20, ShepardPhaser, vfx::modulation::ShepardPhaser, remapNothing,                          \
         "Shepard Phaser", "shepard", "Modulation", "Shepard Phaser", "",                          \
         1.f, false, 1, 4, 2, traits(false, false, false, intPositive, 0, 10, 0.f))                \
    TYPE(21, Chorus, vfx::modulation::Chorus, remapNothing,                                        \
         "Chorus", "voice-chorus", "Modulation", "Chorus", "",                                     \
         1.f, false, 1, 4, 2, traits(false, false, false, intPositive, 1, 0, 0.05f))               \
    TYPE(22, Flanger, vfx::modulation::VoiceFlanger, remapNothing,                                 \
         "Circle Flanger", "voice-flanger", "Modulation", "VoiceFlanger", "",                      \
         1.f, false, 1, 4, 3, traits(true, false, true, intPositive, 0, 0, 0.05f))                 \
    TYPE(23, VolPan, vfx::utilities::VolumeAndPan, remapVolumePan,                                 \
         "Volume & Pan", "volume-pan", "Utility", "Vol/Pan Utility", "",                           \
         1.f, false, 1, 2, 0, stereoOnly)                                                          \
    TYPE(24, StereoTool, vfx::utilities::StereoTool, remapNothing,                                 \
         "Stereo Tool", "stereo-tool", "Utility", "Stereo Tool", "",                               \
         1.f, false, 1, 4, 0, stereoOnly)                                                          \
    TYPE(25, GainMatrix, vfx::utilities::GainMatrix, remapNothing,                                 \
         "Gain Matrix", "gain-matrix", "Utility", "Gain Matrix", "",                               \
         1.f, false, 1, 4, 0, stereoOnly)                                                          \
    TYPE(26, Compressor, vfx::dynamics::Compressor, remapNothing,                                  \
         "Compressor", "compressor", "Dynamics", "Compressor", "",                                 \
         1.f, false, 1, 7, 1, traits(true, false, false, never, 0, 0, 0.f))                        \
    TYPE(27, AutoWah, vfx::dynamics::AutoWah, remapNothing,                                        \
         "Auto Wah", "autowah", "Dynamics", "Auto Wah", "",                                        \
         1.f, false, 1, 5, 1, traits(true, false, false, noMonoPath, 0, 10, 0.f))                  \
    TYPE(28, StringResonator, vfx::generator::StringResonator, remapNothing,                       \
         "String Resonator", "stringex-fx", "Resonators", "String Resonator", "",                  \
         1.f, false, 1, 8, 2, traits(true, true, true, intPositive, 0, 10, 0.f))                   \
    TYPE(29, ThreeOpPhaseMod, vfx::generator::ThreeOpPhaseMod, remapNothing,                       \
         "3op Phase Mod", "3op-pm", "Generators", "3op Phase Mod", "",                             \
         1.f, false, 1, 9, 0, traits(true, true, true, never, 0, 0, 0.f))                          \
    TYPE(30, TetradResonator, vfx::generator::FourVoiceResonator, remapNothing,                    \
         "Tetrad Resonator", "four-voice-resonator", "Resonators", "FourVoiceResonator", "",       \
         1.f, false, 1, 2, 5, traits(true, true, true, intPositive, 0, 0, 0.1f))                   \
    TYPE(31, EQ3Band, vfx::eq::EqThreeBandParametric, remapThreeBandParametric,                    \
         "3 Band Parametric", "eq-parm-3band", "EQ", "EQNBand", "",                                \
         1.f, false, 2, 9, 0, monoNever)                                                           \
    TYPE(32, EQGraphic6Band, vfx::eq::EqGraphic6Band, remapNothing,                                \
         "6 Band Graphic", "eq-grp-6", "EQ", "6 Band Graphic", "",                                 \
         1.f, false, 1, 6, 0, monoNever)                                                           \
    TYPE(33, MorphEQ, vfx::eq::MorphEQ, remapNothing,                                              \
         "Morph", "eq-morph", "Filters", "Morph", "",                                              \
         1.f, false, 1, 5, 2, traits(false, false, false, never, 0, 10, 0.f))                      \
    TYPE(34, TiltEQ, vfx::eq::TiltEQ, remapNothing,                                                \
         "Tilt EQ", "eq-tilt", "EQ", "Tilt EQ", "",                                                \
         1.f, false, 1, 2, 0, traits(true, false, false, never, 0, 0, 0.f))                        \
    TYPE(35, BitCrusher, vfx::distortion::BitCrusher, remapNothing,                                \
         "Bitcrusher", "bit-crusher-fx", "Distortion", "BitCrusher", "",                           \
         1.f, false, 1, 5, 2, traits(true, false, true, noMonoPath, 0, 10, 0.f))                   \
    TYPE(36, Slewer, vfx::distortion::Slewer, remapNothing,                                        \
         "Slewer", "slewer-fx", "Distortion", "Slewer", "",                                        \
         1.f, false, 1, 7, 0, monoNever)                                                           \
    TYPE(37, MicroGate, vfx::delay::MicroGate, remapNothing,                                       \
         "Microgate", "micro-gate-fx", "Delay", "MicroGate", "",                                   \
         1.f, false, 1, 4, 0, traits(false, false, false, never, 0, 10, 0.f))                      \
    TYPE(38, RingMod, vfx::modulation::RingMod, remapRingMod,                                      \
         "Ring Mod", "ringmod-fx", "Audio Rate Mod", "Ring Mod", "",                               \
         1.f, false, 2, 1, 0, traits(true, false, false, never, 0, 0, 0.f))                        \
    TYPE(39, WaveShaper, vfx::waveshaper::WaveShaper, remapNothing,                                \
         "WaveShaper", "waveshaper-fx", "Distortion", "WaveShaper", "",                            \
         1.f, false, 1, 5, 1, traits(true, false, true, never, 0, 0, 0.f))                         \
    TYPE(40, FreqShiftMod, vfx::modulation::FreqShiftMod, remapNothing,                            \
         "Freqshift Mod", "pitchring-fx", "Audio Rate Mod", "Freqshift Mod", "",                   \
         1.f, false, 1, 3, 1, traits(true, false, true, intNonZero, 0, 10, 0.f))                   \
    TYPE(41, Widener, vfx::delay::Widener, remapNothing,                                           \
         "Widener", "fxstereo-fx", "Utility", "Widener", "",                                       \
         1.f, false, 1, 3, 0, stereoOnly)                                                          \
    TYPE(42, ShortDelay, vfx::delay::ShortDelay, remapNothing,                                     \
         "Simple Delay", "simpdel-fx", "Delay", "Simple Delay", "",                                \
         0.3f, false, 1, 6, 1, traits(false, false, true, intPositive, 0, 0, 0.25f))               \
    TYPE(43, FMFilter, vfx::modulation::FMFilter, remapFmFilter,                                   \
         "FM Filter", "filt-fm", "Audio Rate Mod", "FM Filter", "",                                \
         1.f, false, 2, 5, 2, traits(true, true, true, intPositive, 0, 10, 0.f))                   \
    TYPE(44, NoiseAM, vfx::modulation::NoiseAM, remapNothing,                                      \
         "Noise AM", "noise-am", "Audio Rate Mod", "Noise AM", "",                                 \
         1.f, false, 1, 3, 2, traits(false, false, false, intPositive, 1, 0, 0.f))                 \
    TYPE(45, PhaseMod, vfx::modulation::PhaseMod, remapPhaseMod,                                   \
         "Phase Mod", "osc-phase-mod", "Audio Rate Mod", "Phase Mod", "",                          \
         1.f, false, 3, 3, 0, traits(true, true, false, never, 0, 0, 0.f))                         \
    TYPE(46, LiftedReverb1, vfx::liftbus::LiftedReverb1, remapNothing,                             \
         "Reverb 1", "lifted-reverb1", "Reverb", "Reverb1", "",                                    \
         0.333f, true, 1, 8, 1, traits(false, false, false, noMonoPath, 0, 10, 0.f))               \
    TYPE(47, LiftedReverb2, vfx::liftbus::LiftedReverb2, remapNothing,                             \
         "Reverb 2", "lifted-reverb2", "Reverb", "Reverb2", "",                                    \
         0.333f, true, 1, 8, 0, traits(false, false, false, noMonoPath, 0, 10, 0.f))               \
    TYPE(48, LiftedDelay, vfx::liftbus::LiftedDelay, remapNothing,                                 \
         "Dual Delay", "lifted-delay", "Delay", "Dual Delay", "",                                  \
         0.333f, true, 1, 8, 0, stereoOnly)                                                        \
    TYPE(49, TreeMonster, vfx::distortion::TreeMonster, remapNothing,                              \
         "Treemonster", "treemonster-voice", "Distortion", "Treemonster", "TREE",                  \
         1.f, false, 1, 4, 0, stereoOnly)                                                          \
    TYPE(50, EllipticBlepWaveforms, vfx::generator::EllipticBlepWaveforms, remapNothing,           \
         "Virtual Analog", "osc-ebwf", "Generators", "Virtual Analog", "",                         \
         0.5f, false, 1, 7, 5, traits(true, true, true, intPositive, 3, 0, 0.f))                   \
    TYPE(51, SinePlus, vfx::generator::SinePlus, remapNothing,                                     \
         "Sine +", "osc-sineplus", "Generators", "Sine Plus", "",                                  \
         0.5f, false, 1, 6, 3, traits(true, true, true, intPositive, 2, 0, 0.f))                   \
    TYPE(52, GenTiltNoise, vfx::generator::TiltNoise, remapNothing,                                \
         "Tilt Noise", "osc-tilt-noise", "Generators", "Tilt Noise", "",                           \
         0.5f, false, 1, 3, 1, traits(false, false, true, intPositive, 0, 0, 0.f))                 \
    TYPE(53, GenCorrelatedNoise, vfx::generator::GenCorrelatedNoise, remapNothing,                 \
         "Correlated Noise", "osc-correlated-noise", "Generators", "Correlated Noise", "",         \
         0.5f, false, 1, 3, 1, traits(false, false, true, intPositive, 0, 0, 0.f))

// clang-format on

namespace klvn::dsp::processor
{
/// True for the numbers inside the registry that no processor implements.
constexpr bool isProcessorPlaceholder(ProcessorType type) noexcept
{
#define KLVN_NOT_A_PLACEHOLDER(...)
#define KLVN_IS_PLACEHOLDER(number)                                                                \
    if (type == (number))                                                                          \
        return true;
    KLVN_PROCESSOR_TYPES(KLVN_NOT_A_PLACEHOLDER, KLVN_IS_PLACEHOLDER)
#undef KLVN_NOT_A_PLACEHOLDER
#undef KLVN_IS_PLACEHOLDER
    return false;
}

namespace type_list_detail
{
// Every number 1..processorTypeCount - 1 has exactly one row (0 is "None").
constexpr bool everyNumberHasOneRow() noexcept
{
    std::array<int, processorTypeCount> rows{};
    bool inRange = true;
    const auto count = [&](ProcessorType number)
    {
        if (number > 0 && number < processorTypeCount)
            ++rows[static_cast<std::size_t>(number)];
        else
            inRange = false;
    };
#define KLVN_COUNT_TYPE(number, ...) count(number);
#define KLVN_COUNT_PLACEHOLDER(number) count(number);
    KLVN_PROCESSOR_TYPES(KLVN_COUNT_TYPE, KLVN_COUNT_PLACEHOLDER)
#undef KLVN_COUNT_TYPE
#undef KLVN_COUNT_PLACEHOLDER
    for (std::size_t t = 1; t < rows.size(); ++t)
        if (rows[t] != 1)
            return false;
    return inRange;
}
static_assert(everyNumberHasOneRow(), "every processor type 1..53 needs exactly one row");
} // namespace type_list_detail
} // namespace klvn::dsp::processor

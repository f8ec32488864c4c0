/*
 * Filter models and their configurations.
 *
 * A filter model (a design family) is configured by four small enumerations (passband, slope,
 * drive, sub-model). Only certain combinations exist for each model; each names exactly one
 * internal filter type and sub-type, which the coefficient maker and the kernels work with.
 * Every model but "None" owns one process-wide map of its valid configurations, built on first
 * use and read-only afterwards; the lookup allocates nothing, so a unit can be prepared on the
 * audio thread. The name and list functions allocate and are meant for set-up and logging.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nxa/filters/FilterUnit.h"

namespace nxa::filters
{
enum class FilterModel : std::int32_t
{
    None = 0,
    DorvelClassicFilter = 16,
    DorvelLadderFilter = 24,
    CytomicSVF = 32,
    CytomicSVFCascade = 34,
    K35Filter = 48,
    DiodeLadderFilter = 53,
    OBX4PFilter = 64,
    OBX2PFilter = 69,
    OBXpanderFilter = 71,
    VintageLadder = 80,
    CutoffWarpFilter = 96,
    ResWarpFilter = 101,
    TripoleFilter = 112,
    CombFilter = 128,
    SNHFilter = 133,
};

namespace passband
{
enum : std::int32_t
{
    Lowpass = 4,
    Highpass = 8,
    Bandpass = 12,
    Notch = 16,
    Peak = 20,
    Allpass = 24,
    LowLowLow = 48,
    LowHighLow = 50,
    HighLowHigh = 53,
    HighHighHigh = 55,
    LowShelf = 80,
    Bell = 96,
    HighShelf = 112,
    Phaser = 128,
    NotchLowpass = 146,
    PhaserLowpass = 148,
};
}

namespace slope
{
enum : std::int32_t
{
    Slope6 = 6,
    Slope6Then12 = 7,
    Slope6Then18 = 8,
    Slope12 = 18,
    Slope12Then6 = 19,
    Slope18 = 24,
    Slope18Then6 = 25,
    Slope24 = 36,
    Morph = 64,
    NegativeVariableMix = 80,
    NegativeMix100 = 81,
    NegativeMix50 = 82,
    PositiveMix50 = 83,
    PositiveMix100 = 84,
    PositiveVariableMix = 85,
    BipolarVariableMix = 86,
};
}

namespace drive
{
enum : std::int32_t
{
    Standard = 16,
    Clean = 18,
    Driven = 20,
    Mild = 24,
    SaturationNone = 48,
    SaturationMild = 50,
    Moderate = 52,
    Heavy = 54,
    Extreme = 56,
    Continuous = 57,
    Tanh = 64,
    SoftClip = 66,
    OJD = 68,
    Pushed = 80,
};
}

namespace sub_model
{
enum : std::int32_t
{
    Legacy24 = 16,
    RungeKutta = 32,
    RungeKuttaCompensated = 34,
    Huovilainen = 36,
    HuovilainenCompensated = 38,
    Huovilainen2010 = 39,
    HuovilainenCompensated2010 = 40,
    First = 49,
    Second = 50,
    Third = 51,
    Stage1 = 96,
    Stage2 = 97,
    Stage3 = 98,
    Stage4 = 99,
    Compensated = 112,
};
}

/// Lexicographic by passband, slope, drive and sub-model, each as a signed integer.
bool operator<(const ModelConfiguration& a, const ModelConfiguration& b) noexcept;
/// passband | slope << 7 | drive << 18 | subModel << 25.
std::uint32_t hashOf(const ModelConfiguration& c) noexcept;

const char* modelNameOf(std::int32_t model) noexcept;
std::string passbandNameOf(std::int32_t value);
std::string slopeNameOf(std::int32_t value);
std::string driveNameOf(std::int32_t value);
std::string subModelNameOf(std::int32_t value);

/// The display names of the nonzero fields joined by single spaces; empty when all are 0.
std::string configurationText(const ModelConfiguration& c);
/// The model's name, then a space and the configuration text when that is not empty.
std::string modelConfigurationName(std::int32_t model, const ModelConfiguration& c);

/// The internal filter type and sub-type of a valid configuration of the model; nothing for a
/// model without configurations or a configuration the model does not have.
std::optional<std::pair<std::int32_t, std::int32_t>>
resolveModelConfiguration(std::int32_t model, const ModelConfiguration& c) noexcept;

std::vector<ModelConfiguration> availableModelConfigurations(std::int32_t model, bool sorted);
std::vector<std::int32_t> availablePassbands(std::int32_t model, bool zeroWhenEmpty);
std::vector<std::int32_t> availableSlopes(std::int32_t model, bool zeroWhenEmpty);
std::vector<std::int32_t> availableDrives(std::int32_t model, bool zeroWhenEmpty);
std::vector<std::int32_t> availableSubModels(std::int32_t model, bool zeroWhenEmpty);
} // namespace nxa::filters

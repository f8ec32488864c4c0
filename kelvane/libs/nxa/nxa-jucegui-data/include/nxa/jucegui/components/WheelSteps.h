/*
 * The library's one rule for turning mouse-wheel motion into jog steps: one notch is one step,
 * fractions of a notch add up until they make a step, and a change of direction drops what was
 * gathered. Turning the wheel up jogs down (negative steps).
 *
 * A notch is what JUCE reports for one click of an X11 wheel (50/256).
 *
 * Threads: the user-interface thread only.
 */
#pragma once

namespace nxa::jucegui::components
{
/// When true, every widget that turns wheel motion into steps reverses it once more. Written only
/// by the editor, from the user's setting.
inline bool invertScrollWheel{false};

inline constexpr double wheelDeltaPerNotch{50.0 / 256.0};

struct WheelStepper
{
    /// Fractional notches not yet turned into steps.
    double accumulator{0.0};

    /// The jog for one wheel event (0 for none): `deltaY` as reported, `isReversed` when the
    /// device reports reversed direction.
    int jogFor(float deltaY, bool isReversed);
    void reset() { accumulator = 0.0; }
};
} // namespace nxa::jucegui::components

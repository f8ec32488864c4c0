/*
 * Supplies the default scale and keyboard mapping texts, and converts an SCL and a KBM text into
 * semitone offsets from equal temperament, one per key. Both texts go through the Tunings readers,
 * the resulting scale and mapping form a Tunings::Tuning, and its log ratios become the offsets.
 * Bad input ends in a false return with a message, so callers need not catch the readers'
 * exceptions.
 */
#include "tuning/TuningManager.h"

#include <cmath>
#include <exception>

#include "tuning/Tunings.h"

namespace klvn::tuning
{
namespace
{
// Twelve tones follow the count because degree 0 is implied and not listed; the last tone, 2/1, is
// the period of 1200 cents.
constexpr const char* builtInScale = "! 12 Tone Equal Temperament.scl\n"
                                     "!\n"
                                     "12 Tone Equal Temperament | ED2-12 - Equal division of "
                                     "harmonic 2 into 12 parts\n"
                                     " 12\n"
                                     "!\n"
                                     " 100.00000\n"
                                     " 200.00000\n"
                                     " 300.00000\n"
                                     " 400.00000\n"
                                     " 500.00000\n"
                                     " 600.00000\n"
                                     " 700.00000\n"
                                     " 800.00000\n"
                                     " 900.00000\n"
                                     " 1000.00000\n"
                                     " 1100.00000\n"
                                     " 2/1\n";

constexpr const char* builtInMapping =
    "! Default keyboard mapping\n"
    "!\n"
    "! Size of map. 0 is a linear map of the scale onto the keyboard\n"
    "0\n"
    "! First and last MIDI note to map\n"
    "0\n"
    "127\n"
    "! Middle note, where the scale begins\n"
    "60\n"
    "! Reference note and its frequency\n"
    "60\n"
    "261.6255653\n"
    "! Scale degree for the formal octave. 0 means the size of the scale\n"
    "0\n";
} // namespace

std::string TuningManager::defaultScale()
{
    try
    {
        return Tunings::readScaleFromText(builtInScale).text;
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::string TuningManager::defaultMapping()
{
    return builtInMapping;
}

bool TuningManager::buildStaticTable(const std::string& scl, const std::string& kbm,
                                     StaticTuningTable& table, std::string& error)
{
    if (scl.empty())
    {
        error = "No scale (SCL) provided.";
        return false;
    }
    try
    {
        const auto scale = Tunings::readScaleFromText(scl);
        Tunings::KeyboardMapping mapping;
        if (!kbm.empty())
            mapping = Tunings::readKeyboardMappingFromText(kbm);
        // Unmapped keys carry only a placeholder pitch, so they are interpolated before any offset
        // is taken from them.
        const auto tuning = Tunings::Tuning(scale, mapping).withUnmappedKeysInterpolated();

        // Filled locally and copied out at the end, so that a failure halfway through the keys
        // cannot leave the caller with a mixed table.
        StaticTuningTable built;
        for (int i = 0; i < Tunings::tableSize; ++i)
        {
            // Log ratios count octaves from MIDI note 0, so 12 times the ratio is a position in
            // semitones. At index 325 (key 69) a ratio of 5.75 gives 69 - 69 = 0, and 5.76 gives
            // 69.12 - 69 = 0.12.
            const double value = 12.0 * tuning.logFrequencyRatios[static_cast<std::size_t>(i)] -
                                 static_cast<double>(i - Tunings::tableSize / 2);
            // A value beyond the float range would reach the voices as an infinite pitch.
            if (!std::isfinite(value) || !std::isfinite(static_cast<float>(value)))
            {
                error = "Scale produced a non-finite pitch at midi note " +
                        std::to_string(i - Tunings::tableSize / 2);
                return false;
            }
            built.offsets[static_cast<std::size_t>(i)] = static_cast<float>(value);
        }
        // A mapping with its own key list repeats after that list; a linear one repeats after the
        // scale's note count.
        std::int32_t period = !kbm.empty() && mapping.mapSize > 0 ? mapping.mapSize : scale.count;
        built.notesPerPeriod = period > 0 ? period : 12;
        table = built;
        return true;
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }
}
} // namespace klvn::tuning

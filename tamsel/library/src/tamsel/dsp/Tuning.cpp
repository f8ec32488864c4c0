/*
 * Turns Scala text into a list of ratios and turns that list, the root key and the tuning
 * frequency into a table of 128 key frequencies. Parsing works on text views and reports failure
 * as an empty optional, so a scale replaces the current one after it has parsed as a whole. Each
 * setter or loader that changes an input of the table ends in updateKeys, and the lookups read the
 * finished table. The stretch curves at the end are independent of this state: they give factors
 * per key, not frequencies.
 */
#include "tamsel/dsp/Tuning.h"

#include "tamsel/utility/LogLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace sfz
{
namespace tuning_impl
{
// The note limit is checked before parseScala reserves memory, so a huge count in the text cannot
// cause a huge allocation.
constexpr std::size_t maxScaleNotes = 4096;
constexpr std::uintmax_t maxScalaFileSize = 1 << 20;
constexpr double minKeyFrequency = 1.0e-3;
constexpr double maxKeyFrequency = 1.0e7;

std::string_view trim(std::string_view text)
{
    // The carriage return is in the set so that lines ending in CR LF, which are split at the LF,
    // read like plain ones.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Whatever follows the first blank is dropped, so a pitch line may carry a label: "3/2 fifth"
// gives "3/2".
std::string_view firstToken(std::string_view text)
{
    text = trim(text);
    const auto end = text.find_first_of(" \t");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

// The number must fill the whole text: "12x" and an empty text both give none. from_chars ignores
// the locale, so the decimal sign is a period on each system.
template <class T> std::optional<T> parseNumber(std::string_view text)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

/// One pitch line as a ratio above the root; none when it does not read or is not positive.
std::optional<double> parsePitch(std::string_view line)
{
    const std::string_view token = firstToken(line);
    if (token.empty())
        return std::nullopt;
    // The period alone decides the unit: "702.0" is cents, while "2" is the ratio 2/1.
    if (token.find('.') != std::string_view::npos)
    {
        const auto cents = parseNumber<double>(token);
        // A million cents is about 833 octaves, which exp2 still gives as a finite, nonzero
        // double.
        if (!cents || !std::isfinite(*cents) || std::abs(*cents) > 1.0e6)
            return std::nullopt;
        return std::exp2(*cents / 1200.0);
    }
    const auto slash = token.find('/');
    // Without a slash the position is npos and substr takes the whole token, so "2" becomes 2 over
    // the preset denominator 1; "3/2" gives 1.5.
    const auto numerator = parseNumber<long long>(token.substr(0, slash));
    long long denominator = 1;
    if (slash != std::string_view::npos)
    {
        const auto parsed = parseNumber<long long>(token.substr(slash + 1));
        if (!parsed)
            return std::nullopt;
        denominator = *parsed;
    }
    if (!numerator || *numerator <= 0 || denominator <= 0)
        return std::nullopt;
    return static_cast<double>(*numerator) / static_cast<double>(denominator);
}

// Goes through the lines in order: description, count, then pitches. One unreadable pitch rejects
// the whole scale.
std::optional<std::vector<double>> parseScala(std::string_view text)
{
    std::vector<double> ratios;
    bool haveDescription = false;
    std::optional<std::size_t> count;
    while (!text.empty())
    {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // This test comes before the others so that a comment line is never taken for the
        // description or the count. The '!' has to be the first character of the line.
        if (!line.empty() && line.front() == '!')
            continue;
        if (!haveDescription)
        {
            haveDescription = true; // may be empty
            continue;
        }
        if (!count)
        {
            const auto value = parseNumber<long long>(firstToken(line));
            if (!value || *value <= 0 || *value > static_cast<long long>(maxScaleNotes))
                return std::nullopt;
            count = static_cast<std::size_t>(*value);
            ratios.reserve(*count);
            continue;
        }
        // Text after the last announced pitch is ignored, readable or not.
        if (ratios.size() == *count)
            break;
        if (trim(line).empty())
            continue;
        const auto ratio = parsePitch(line);
        if (!ratio)
            return std::nullopt;
        ratios.push_back(*ratio);
    }
    // Text that ends early, before the count or with too few pitches, is rejected, so an accepted
    // scale has at least one ratio and ratios_.back() exists in updateKeys.
    if (!count || ratios.size() != *count)
        return std::nullopt;
    return ratios;
}

void reportScalaError(std::string_view what, const std::filesystem::path& path)
{
    LogLine(logging::Level::error) << "[tamsel] " << what << ": " << path.string() << '\n';
}
} // namespace tuning_impl

Tuning::Tuning()
{
    updateKeys();
}

bool Tuning::loadScalaString(std::string_view text)
{
    auto ratios = tuning_impl::parseScala(text);
    if (!ratios)
    {
        LogLine(logging::Level::error) << "[tamsel] Cannot read the Scala scale\n";
        return false;
    }
    ratios_ = std::move(*ratios);
    // Without a path scalaFileWatch returns an empty watch, so a file loaded earlier no longer
    // triggers a reload.
    scalaPath_.clear();
    scalaTime_.reset();
    updateKeys();
    return true;
}

std::optional<ScalaScale> readScalaFile(const std::filesystem::path& path)
{
    std::error_code error;
    // The overload with an error code reports a missing file through `error` instead of throwing.
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > tuning_impl::maxScalaFileSize)
    {
        tuning_impl::reportScalaError("Cannot open the Scala file", path);
        return std::nullopt;
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
    {
        tuning_impl::reportScalaError("Cannot open the Scala file", path);
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    auto ratios = tuning_impl::parseScala(contents.str());
    if (!ratios)
    {
        tuning_impl::reportScalaError("Cannot read the Scala file", path);
        return std::nullopt;
    }
    ScalaScale scale;
    scale.ratios = std::move(*ratios);
    scale.path = path;
    const auto time = std::filesystem::last_write_time(path, error);
    scale.time = error ? std::nullopt : std::optional(time);
    return scale;
}

bool Tuning::loadScalaFile(const std::filesystem::path& path)
{
    auto scale = readScalaFile(path);
    if (!scale)
        return false;
    useScale(*scale);
    return true;
}

// Swapping moves buffers without allocating or freeing; in loadScalaFile the previous scale is
// freed when the local `scale` goes out of scope.
void Tuning::useScale(ScalaScale& scale) noexcept
{
    std::swap(ratios_, scale.ratios);
    std::swap(scalaPath_, scale.path);
    std::swap(scalaTime_, scale.time);
    updateKeys();
}

void Tuning::loadEqualTemperament()
{
    ratios_.clear();
    scalaPath_.clear();
    scalaTime_.reset();
    updateKeys();
}

// The plug-in hands both settings on every block: a repeated value keeps the keys as they are
// (working them out again gives the same keys, with 128 powers of two per block).
void Tuning::setScalaRootKey(int rootKey)
{
    // Clamping comes before the comparison, so a repeated out-of-range value such as 200 also
    // counts as unchanged once the root is 127.
    rootKey = std::clamp(rootKey, 0, 127);
    if (rootKey == rootKey_)
        return;
    rootKey_ = rootKey;
    updateKeys();
}

void Tuning::setTuningFrequency(float frequency)
{
    // The negated comparison also rejects NaN, for which `frequency > 0` is false.
    if (!(frequency > 0.0f) || !std::isfinite(frequency) || frequency == tuningFrequency_)
        return;
    tuningFrequency_ = frequency;
    updateKeys();
}

bool Tuning::shouldReloadScala() const
{
    return scalaFileWatch().changed();
}

FileWatch watchScalaFile(const std::filesystem::path& path,
                         std::optional<std::filesystem::file_time_type> time)
{
    if (path.empty())
        return {};
    return FileWatch({path}, time, FileWatch::Rule::Different);
}

FileWatch Tuning::scalaFileWatch() const
{
    return watchScalaFile(scalaPath_, scalaTime_);
}

void Tuning::updateKeys()
{
    // Key 69 has the tuning frequency; at 440 Hz a root of 60 gives 440 * 2^(-9/12), about 261.63
    // Hz.
    const double rootFrequency = tuningFrequency_ * std::exp2((rootKey_ - 69) / 12.0);
    // Signed, because the distances below the root that it divides are negative.
    const long long n = static_cast<long long>(ratios_.size());
    for (int key = 0; key < 128; ++key)
    {
        double frequency;
        if (n == 0)
            frequency = tuningFrequency_ * std::exp2((key - 69) / 12.0);
        else
        {
            const long long distance = key - rootKey_;
            // Division rounded down, where plain integer division would round towards zero. With 7
            // notes, 2 keys below the root: octave -((2 + 6) / 7) = -1 and degree -2 + 7 = 5, so
            // the degree stays in 0..n-1.
            const long long octave = distance >= 0 ? distance / n : -((-distance + n - 1) / n);
            const long long degree = distance - octave * n;
            const double period = ratios_.back();
            // The root is not stored, so degree d sits at index d - 1. The last ratio is used as
            // the period, through the octave power, and never as a degree.
            const double ratio = degree == 0 ? 1.0 : ratios_[static_cast<std::size_t>(degree - 1)];
            frequency = rootFrequency * std::pow(period, static_cast<double>(octave)) * ratio;
        }
        // Scales with large periods leave the range of hearing (and of floats) within a few
        // octaves; keys beyond it are held at the bounds so that every key stays finite.
        frequencies_[static_cast<std::size_t>(key)] = static_cast<float>(
            std::clamp(frequency, tuning_impl::minKeyFrequency, tuning_impl::maxKeyFrequency));
    }
}

float Tuning::getFrequencyOfKey(int key) const noexcept
{
    return frequencies_[static_cast<std::size_t>(std::clamp(key, 0, 127))];
}

float Tuning::getKeyFractional12TET(float key) const noexcept
{
    // Clamping would let NaN through, and converting NaN to int is undefined.
    if (!std::isfinite(key))
        key = 0.0f;
    key = std::clamp(key, 0.0f, 127.0f);
    const int low = static_cast<int>(key);
    // At key 127 both neighbours are the same key, their ratio is 1 and the fraction is 0.
    const int high = std::min(low + 1, 127);
    const float fraction = key - static_cast<float>(low);
    const double lowFrequency = getFrequencyOfKey(low);
    const double highFrequency = getFrequencyOfKey(high);
    // Interpolates along the ratio, so equal fractions are equal intervals. The division is
    // defined because updateKeys holds frequencies above zero.
    const double frequency = lowFrequency * std::pow(highFrequency / lowFrequency, fraction);
    // The reference stays 440 Hz whatever the tuning frequency: in equal temperament tuned to 442
    // Hz, key 69 gives about 69.08.
    return static_cast<float>(69.0 + 12.0 * std::log2(frequency / 440.0));
}

namespace tuning_impl
{
/// Stretch in cents of key k for the full (ratio 1) curve: the bass flattened and the treble
/// sharpened, about 30 cents at the ends of an 88-key piano.
double fullStretchCents(int key)
{
    // A square that keeps its sign: key 64 gives 0, key 86 gives 7.5 cents, key 108 gives 30 and
    // key 20 gives -30.
    const double distance = (key - 64) / 44.0;
    return 30.0 * distance * std::abs(distance);
}

std::array<float, 128> curveFor(double scale)
{
    std::array<float, 128> factors{};
    for (int key = 0; key < 128; ++key)
        factors[static_cast<std::size_t>(key)] =
            static_cast<float>(std::exp2(scale * fullStretchCents(key) / 1200.0));
    return factors;
}
} // namespace tuning_impl

std::array<float, 128> makeStretchTuning(float ratio)
{
    // The three curves are worked out on the first call and only read afterwards; the language
    // makes this initialisation happen once even with several threads.
    static const std::array<float, 128> quarter = tuning_impl::curveFor(0.25);
    static const std::array<float, 128> half = tuning_impl::curveFor(0.5);
    static const std::array<float, 128> full = tuning_impl::curveFor(1.0);
    std::array<float, 128> factors;
    factors.fill(1.0f);
    // Written so that NaN also ends here, with factors of 1.
    if (!(ratio > 0.0f) || ratio > 1.0f)
        return factors;
    const std::array<float, 128>* low;
    const std::array<float, 128>* high;
    float t;
    if (ratio < 0.25f)
    {
        // Below a quarter the lower curve is the flat one, so the stretch grows from none: a ratio
        // of 0.1 gives t = 0.4 of the way to the quarter curve.
        low = &factors;
        high = &quarter;
        t = ratio / 0.25f;
    }
    else if (ratio < 0.5f)
    {
        low = &quarter;
        high = &half;
        t = (ratio - 0.25f) / 0.25f;
    }
    else
    {
        low = &half;
        high = &full;
        // A ratio of 0.75 gives t = 0.5, midway between the half and full curves. Neighbouring
        // ranges share a curve at their border, so the factors do not jump there.
        t = (ratio - 0.5f) / 0.5f;
    }
    std::array<float, 128> result;
    for (std::size_t i = 0; i < 128; ++i)
        result[i] = (*low)[i] + ((*high)[i] - (*low)[i]) * t;
    return result;
}
} // namespace sfz

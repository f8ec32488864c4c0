/*
 * Answers how far a key is retuned, in semitones, and derives from it the nearest whole key and
 * the pitch offsets. The pitch queries all go through offsetFor, which returns 0 when tuning is
 * skipped and otherwise picks the source by the current mode. The setters replace the mode or the
 * table and then raise the change counter. Loading a table does not select it: the mode has to be
 * set to STATIC_TABLE as well.
 */
#include "tuning/TuningProvider.h"

#include <algorithm>
#include <cmath>

#include "mts-esp/MtsEspClient.h"

namespace klvn::tuning
{
namespace
{
constexpr int tableSize{512};
constexpr int tableMiddle{256};

// An MTS-ESP source knows MIDI keys and channels only.
int midiKey(std::int32_t key)
{
    return std::clamp(key, 0, 127);
}
int midiChannel(std::int32_t channel)
{
    return std::clamp(channel, 0, 15);
}

// Keeps a (possibly wild) float key within what converts to an integer safely.
float boundedKey(float x)
{
    // Converting NaN, an infinity or a value outside the 32-bit range to an integer is undefined,
    // so those become 0 or the bound here.
    if (!std::isfinite(x))
        return 0.f;
    return std::clamp(x, -1.0e6f, 1.0e6f);
}
} // namespace

TuningProvider::TuningProvider() : TuningProvider(mts_esp::runtimeClientKit()) {}

TuningProvider::TuningProvider(mts_esp::ClientKit& k) : kit(k)
{
    clearStaticTable();
    // The client may be null, which is why its uses test it first. The mode starts as MTS_ESP only
    // if a source is already connected; otherwise it stays at equal temperament.
    mtsClient = kit.registerClient();
    if (mtsClient && kit.hasMaster(mtsClient))
        mode.store(Mode::MTS_ESP, std::memory_order_relaxed);
}

TuningProvider::~TuningProvider()
{
    if (mtsClient)
        kit.deregisterClient(mtsClient);
}

bool TuningProvider::hasMTSSource() const noexcept
{
    return mtsClient && kit.hasMaster(mtsClient);
}

std::int32_t TuningProvider::notesPerPeriod(bool skipTuning) const noexcept
{
    if (skipTuning)
        return 12;
    switch (getMode())
    {
    case Mode::STATIC_TABLE:
        if (!isTableValid())
            return 12;
        // Written whole by the setters; read here from the poll's thread too.
        return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(table.notesPerPeriod))
            .load(std::memory_order_relaxed);
    case Mode::MTS_ESP:
    {
        if (!mtsClient)
            return 12;
        // Read as a signed byte: a negative answer counts as unknown and gives 12.
        const auto size = static_cast<std::int8_t>(kit.mapSize(mtsClient));
        return size < 0 ? 12 : size;
    }
    default:
        return 12;
    }
}

void TuningProvider::setMode(Mode m) noexcept
{
    mode.store(m, std::memory_order_relaxed);
    changes.fetch_add(1, std::memory_order_relaxed);
}

void TuningProvider::setStaticTable(const StaticTuningTable& t) noexcept
{
    table.offsets = t.offsets;
    std::atomic_ref<std::int32_t>(table.notesPerPeriod)
        .store(t.notesPerPeriod, std::memory_order_relaxed);
    // Stored last, with release order: a query that sees the flag through its acquire load also
    // sees the offsets copied above.
    tableValid.store(true, std::memory_order_release);
    changes.fetch_add(1, std::memory_order_relaxed);
}

void TuningProvider::clearStaticTable() noexcept
{
    // The flag drops before the offsets are wiped. The mode is left alone, so STATIC_TABLE without
    // a valid table answers 0 offsets and a period of 12.
    tableValid.store(false, std::memory_order_relaxed);
    table.offsets.fill(0.f);
    std::atomic_ref<std::int32_t>(table.notesPerPeriod).store(12, std::memory_order_relaxed);
    changes.fetch_add(1, std::memory_order_relaxed);
}

float TuningProvider::offsetFor(std::int32_t channel, std::int32_t key,
                                bool skipTuning) const noexcept
{
    if (skipTuning)
        return 0.f;
    switch (getMode())
    {
    case Mode::STATIC_TABLE:
    {
        if (!tableValid.load(std::memory_order_acquire))
            return 0.f;
        // The sum is taken in 64 bits so that keys near the 32-bit limit cannot overflow. Key 60
        // reads entry 316; key 300 would be 556 and reads the last entry, 511.
        const auto index =
            std::clamp<std::int64_t>(std::int64_t{key} + tableMiddle, 0, tableSize - 1);
        return table.offsets[static_cast<std::size_t>(index)];
    }
    case Mode::MTS_ESP:
        if (!mtsClient)
            return 0.f;
        return static_cast<float>(
            kit.retuningInSemitones(mtsClient, midiKey(key), midiChannel(channel)));
    default:
        return 0.f;
    }
}

std::int32_t TuningProvider::retuneNote(std::int32_t channel, std::int32_t key,
                                        bool skipTuning) const noexcept
{
    const float x = boundedKey(static_cast<float>(key) + offsetFor(channel, key, skipTuning));
    // Adds just under a half, with the sign of x, and cuts the fraction: 60.3 gives 60, and 60.5
    // gives 61 because the float sum rounds up to 61. A full 0.5 would push the largest float
    // below 0.5 up to 1.
    return static_cast<std::int32_t>(std::trunc(x + std::copysign(0.49999997f, x)));
}

float TuningProvider::pitchOffsetForNote(std::int32_t channel, std::int32_t playedKey,
                                         std::int32_t key, bool skipTuning) const noexcept
{
    return static_cast<float>(key) + offsetFor(channel, key, skipTuning) -
           static_cast<float>(playedKey);
}

float TuningProvider::interpolatedPitchOffset(std::int32_t channel, std::int32_t playedKey,
                                              std::int32_t key, float fraction,
                                              bool skipTuning) const noexcept
{
    // Whole keys are taken downward (not toward zero), so keys below 0 interpolate between
    // their neighbours instead of extrapolating past them.
    const float f = boundedKey(static_cast<float>(key) + fraction);
    const float g = std::floor(f);
    const auto whole = static_cast<std::int32_t>(g);
    const float lo = offsetFor(channel, whole, skipTuning);
    const float hi = offsetFor(channel, whole + 1, skipTuning);
    const float played = std::floor(boundedKey(static_cast<float>(playedKey) + fraction));
    // With key 62, played key 60, fraction 0.25 and offsets 0.1 at key 62 and 0.3 at key 63, this
    // is 0.1 + 0.2 * 0.25 + 62 - 60 = 2.15. The fraction only weights the two offsets and is not
    // itself added to the result.
    return lo + (hi - lo) * (f - g) + g - played;
}
} // namespace klvn::tuning

/*
 * klvn::tuning::TuningProvider: the per-note retuning that the note search, the parts and the
 * voices ask on the audio thread.
 *
 * Three provider modes: equal temperament (no offsets), an MTS-ESP source (through the client
 * kit), or a static table of 512 semitone offsets for keys -256..255. The engine maps the
 * user's tuning choice onto these (the two numberings are kept apart on purpose: see
 * `klvn::engine::EngineTuning::TuningMode`).
 *
 * Threads: the queries run on the audio thread and never allocate, lock or log; `hasMTSSource`
 * and `notesPerPeriod` may also be asked from the serialization thread. The setters run in an
 * audio half at a block boundary, or while the audio thread is kept out of the engine, so no
 * reader ever sees a table half copied. Mode, table validity and notes per period are read and
 * written atomically so that the serialization thread's poll reads whole values.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace mts_esp
{
class ClientKit;
struct Client;
} // namespace mts_esp

namespace klvn::tuning
{
/// Semitone offsets for keys -256..255 (entry k + 256 for key k); copied as a whole.
struct StaticTuningTable
{
    std::array<float, 512> offsets{};
    std::int32_t notesPerPeriod{12};
};

class TuningProvider
{
  public:
    enum class Mode : std::int32_t
    {
        EQUAL_TEMPERAMENT = 0,
        MTS_ESP = 1,
        STATIC_TABLE = 2
    };

    /// Registers a client with the process's MTS-ESP kit.
    TuningProvider();
    /// Registers a client with `kit`, which must outlive the provider.
    explicit TuningProvider(mts_esp::ClientKit& kit);
    /// Deregisters the client.
    ~TuningProvider();

    TuningProvider(const TuningProvider&) = delete;
    TuningProvider& operator=(const TuningProvider&) = delete;

    /// A client is registered and its kit sees a connected source.
    bool hasMTSSource() const noexcept;
    /// Keys after which the tuning repeats: 12 with skip tuning, with no valid table, without a
    /// client or when the source does not know.
    std::int32_t notesPerPeriod(bool skipTuning) const noexcept;

    void setMode(Mode mode) noexcept;
    Mode getMode() const noexcept { return mode.load(std::memory_order_relaxed); }
    void setStaticTable(const StaticTuningTable& table) noexcept;
    void clearStaticTable() noexcept;
    bool isTableValid() const noexcept { return tableValid.load(std::memory_order_relaxed); }
    /// Counts the setters' calls: unless `followsOutsideSource`, the offsets are the same
    /// while this count is.
    std::uint32_t changeCount() const noexcept { return changes.load(std::memory_order_relaxed); }
    /// The offsets come from a registered MTS-ESP client, whose source may retune at any time.
    bool followsOutsideSource() const noexcept { return mtsClient && getMode() == Mode::MTS_ESP; }

    /// The whole key that `key` sounds nearest to (halves away from zero).
    std::int32_t retuneNote(std::int32_t channel, std::int32_t key, bool skipTuning) const noexcept;
    /// key + offset(key) - playedKey, in semitones.
    float pitchOffsetForNote(std::int32_t channel, std::int32_t playedKey, std::int32_t key,
                             bool skipTuning) const noexcept;
    /// The offset at the fractional key key + fraction, interpolated between its whole keys,
    /// relative to playedKey + fraction (both taken down to whole keys).
    float interpolatedPitchOffset(std::int32_t channel, std::int32_t playedKey, std::int32_t key,
                                  float fraction, bool skipTuning) const noexcept;

  private:
    float offsetFor(std::int32_t channel, std::int32_t key, bool skipTuning) const noexcept;

    std::atomic<Mode> mode{Mode::EQUAL_TEMPERAMENT};
    mts_esp::Client* mtsClient{nullptr};
    StaticTuningTable table;
    std::atomic<bool> tableValid{false};
    std::atomic<std::uint32_t> changes{0};
    mts_esp::ClientKit& kit;
};
} // namespace klvn::tuning

/*
 * The description of a loaded instrument, as the engine answers a fixed set of path queries.
 *
 * The processor asks its engine after every load (`getDescriptionBlob`) and keeps the replies,
 * each encoded exactly as received with the message codec, end to end in one byte string: the
 * description blob. The blob travels to the controller and the editor, which decode it with
 * `parseDescriptionBlob`. The builder allocates and runs on the loading thread, never on the
 * audio thread; the parser and `matchOscPath` touch nothing shared.
 */
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sfz
{
class EngineApi;
}

namespace tamsel
{
/// A set of bits in the blob's layout: bit n is bit (n mod 8) of byte (n div 8).
template <std::size_t Bits> struct BitSlots
{
    std::array<std::uint8_t, Bits / 8> bytes{};

    bool test(std::size_t n) const { return n < Bits && (bytes[n / 8] >> (n % 8)) & 1u; }
    bool operator==(const BitSlots&) const = default;
};

struct InstrumentDescription
{
    std::int32_t numRegions{0};
    std::int32_t numGroups{0};
    std::int32_t numMasters{0};
    std::int32_t numCurves{0};
    std::int32_t numSamples{0};
    std::string rootPath;
    std::string image;
    std::string imageControls;
    BitSlots<128> keyUsed;
    BitSlots<128> keyswitchUsed;
    BitSlots<128> sustainOrSostenuto;
    BitSlots<512> ccUsed;
    std::array<std::string, 128> keyLabel;
    std::array<std::string, 128> keyswitchLabel;
    std::array<std::string, 512> ccLabel;
    std::array<float, 512> ccDefault{};
    std::array<float, 512> ccValue{};

    bool operator==(const InstrumentDescription&) const = default;
};

/// The engine's replies to the description queries, in the order they arrived.
std::string getDescriptionBlob(const sfz::EngineApi& engine);
/// The description the blob holds; what it cannot use it skips (a truncated blob gives the
/// complete records before the cut, an empty one the default description).
InstrumentDescription parseDescriptionBlob(std::string_view blob);
/// Whether `path` has the shape of `pattern`, where each '&' stands for a decimal number that
/// fits 32 bits; the k-th number goes to indices[k] (one slot per '&').
bool matchOscPath(const char* pattern, const char* path, std::uint32_t* indices);

/// Carries the description blob from the processor to the controller (message attribute
/// "Blob"); the bytes are kept under the object's own mutex and readers copy them out.
class SfzDescriptionUpdate
{
  public:
    static constexpr const char* messageId = "SfzDescriptionUpdate";
    static constexpr const char* blobAttribute = "Blob";

    void setBlob(std::string blob)
    {
        std::lock_guard lock(mutex_);
        blob_ = std::move(blob);
    }
    std::string getBlob() const
    {
        std::lock_guard lock(mutex_);
        return blob_;
    }

  private:
    mutable std::mutex mutex_;
    std::string blob_;
};
} // namespace tamsel

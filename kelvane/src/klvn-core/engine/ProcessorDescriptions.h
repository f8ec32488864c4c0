/*
 * klvn::engine::ProcessorDescriptions: the descriptions of an owner's four processor slots (a
 * zone's or a group's), held on the heap and only once a slot has been described. Most zones
 * and groups never hold a processor, and the owner's own storage is what every voice start,
 * block and copy of it touches. Until then every slot reads as the empty "None" description
 * that a slot of type 0 has. Owners an import made alike may share one set (`share`); a shared
 * set is never written: a write through any holder copies it first.
 *
 * Zones a document reads alike describe their slots alike: while a `ReadSharing` is in place on
 * the reading thread, a zone whose four slot settings equal those of a zone described earlier in
 * the same read, in the same engine at the same rate, takes that zone's set instead of describing
 * its slots again (engine/ZoneProcessors.cpp). A bank's thousands of zones then hold a few sets
 * between them, and a description processor is built once per distinct setting.
 */
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "protocol/ProcessorControlDescription.h"

namespace klvn::engine
{
class ProcessorDescriptions
{
  public:
    static constexpr std::size_t slotCount{4};
    using Slots = std::array<dsp::processor::ProcessorControlDescription, slotCount>;

    /// Slot `s` (0..3); never allocates. Any thread that may read the owner.
    const dsp::processor::ProcessorControlDescription& operator[](std::size_t s) const noexcept
    {
        return all()[s];
    }
    static constexpr std::size_t size() noexcept { return slotCount; }
    /// The four as held, or the shared set of four "None" descriptions.
    const Slots& all() const noexcept { return slots ? *slots : none(); }
    /// The four for writing, allocated (as "None") the first time and copied first while
    /// another holder shares them. Not on the audio thread.
    Slots& writable();
    /// Holds the set `other` holds (nothing when it holds none), shared with it. Not on the
    /// audio thread.
    void share(const ProcessorDescriptions& other) noexcept { slots = other.slots; }
    /// Whether the four are held (once written they stay so) / shared with another holder.
    bool held() const noexcept { return slots != nullptr; }
    bool shared() const noexcept { return slots && slots.use_count() > 1; }
    /// Audio thread: exchanges what the two hold, without allocating or freeing.
    void swap(ProcessorDescriptions& other) noexcept { slots.swap(other.slots); }
    /// Audio thread: exchanges slot `s` of the two when both hold a set of their own;
    /// nothing otherwise.
    void swapSlot(std::size_t s, ProcessorDescriptions& other) noexcept;

    /// The sets described during one read on this thread, by the key the reader makes of what
    /// describing depends on (the four slot settings, the engine and its rate). Scopes nest: an
    /// inner one leaves the outer in place. Not on the audio thread; the thread's own.
    class ReadSharing
    {
      public:
        ReadSharing();
        ~ReadSharing();
        ReadSharing(const ReadSharing&) = delete;
        ReadSharing& operator=(const ReadSharing&) = delete;

        /// The sharing in place on the calling thread, or null.
        static ReadSharing* current() noexcept;
        /// The set described for `key` in this read, or null.
        const ProcessorDescriptions* find(std::string_view key) const;
        /// Keeps `described` (shared with it) for later zones of the same key.
        void remember(std::string key, const ProcessorDescriptions& described);

      private:
        ReadSharing* outer;
        std::unordered_map<std::string, ProcessorDescriptions> sets;
    };

  private:
    static const Slots& none() noexcept;
    std::shared_ptr<Slots> slots;
};
} // namespace klvn::engine

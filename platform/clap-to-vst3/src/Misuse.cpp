#include "Misuse.h"

#include "logging/Log.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace clap_to_vst3
{
namespace
{
#ifdef NDEBUG
constexpr logging::Level kLevel = logging::Level::debug;
#else
constexpr logging::Level kLevel = logging::Level::warning;
#endif

// A ring of reports: writers claim a sequence number, fill its slot and publish it; the one
// reader (some main thread, under a flag) takes the published slots in sequence order.
struct Report
{
    std::atomic<std::uint64_t> published{0}; // sequence + 1 once filled
    const char* call = nullptr;
    const char* rule = nullptr;
};
constexpr std::uint64_t kSlots = 16;
std::array<Report, kSlots> gReports;
std::atomic<std::uint64_t> gClaimed{0}; // sequence numbers handed out
std::atomic<std::uint64_t> gRead{0};    // sequence numbers written to the log or dropped
std::atomic<std::uint64_t> gDropped{0};
std::atomic_flag gWriting = ATOMIC_FLAG_INIT;
} // namespace

void reportMisuse(const char* call, const char* rule)
{
    std::uint64_t sequence = gClaimed.load(std::memory_order_relaxed);
    do
    {
        if (sequence - gRead.load(std::memory_order_acquire) >= kSlots)
        {
            gDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    } while (!gClaimed.compare_exchange_weak(sequence, sequence + 1, std::memory_order_acq_rel,
                                             std::memory_order_relaxed));
    Report& slot = gReports[sequence % kSlots];
    slot.call = call;
    slot.rule = rule;
    slot.published.store(sequence + 1, std::memory_order_release);
}

void writeReportedMisuse()
{
    if (gWriting.test_and_set(std::memory_order_acquire))
        return; // another main thread (another host's component) is at it
    std::uint64_t sequence = gRead.load(std::memory_order_relaxed);
    for (;; ++sequence)
    {
        Report& slot = gReports[sequence % kSlots];
        if (slot.published.load(std::memory_order_acquire) != sequence + 1)
            break; // not claimed yet, or claimed and still being filled
        logging::writeFormatted(kLevel, "clap-to-vst3: %s called against its thread rule (%s)",
                                slot.call, slot.rule);
        gRead.store(sequence + 1, std::memory_order_release);
    }
    if (const std::uint64_t dropped = gDropped.exchange(0, std::memory_order_relaxed))
        logging::writeFormatted(kLevel, "clap-to-vst3: %llu more calls against their thread rule",
                                static_cast<unsigned long long>(dropped));
    gWriting.clear(std::memory_order_release);
}

} // namespace clap_to_vst3

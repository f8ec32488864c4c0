/*
 * Computes the band-limited step terms for a sample rate and keeps them in one insert-only hash
 * table shared by the process. A rate is reduced to an integer key, hashed to a slot and probed
 * linearly from there. ellipticBlepTablesFor fills a missing table completely before it publishes
 * the pointer, while findEllipticBlepTables only reads and falls back to the nearest rate present.
 * Until the former has added a first table, the latter returns null.
 */
#include "dsp/EllipticBlepTable.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

// Helpers live in their own namespace: the area's sources are compiled in batches.
namespace klvn::dsp::blep_detail
{
namespace
{
using Complex = EllipticBlepTable::Complex;

// The step's poles p, residues a and direct terms b.
constexpr std::array<Complex, 8> poles{{{-20.0f, 0.0f},
                                        {-6297.997f, 0.0f},
                                        {-10.0f, 17.320509f},
                                        {-5561.9824f, 7721.564f},
                                        {-3936.7227f, 13650.198f},
                                        {-2348.14f, 17360.271f},
                                        {-1177.5928f, 19350.805f},
                                        {-351.83633f, 20192.238f}}};
// Entry k of residues and directs belongs to pole k, so the three arrays must be reordered
// together.
constexpr std::array<Complex, 8> residues{{{-0.13806045f, 0.0f},
                                           {10325.399f, 0.0f},
                                           {-0.13756832f, 0.079991914f},
                                           {-16453.623f, -7298.6973f},
                                           {7771.0176f, 9555.137f},
                                           {-825.4285f, -6790.773f},
                                           {-1529.6256f, 2560.1724f},
                                           {755.2458f, -310.34326f}}};
constexpr std::array<Complex, 8> directs{{{-0.0f, 0.0f},
                                          {10260.029f, 0.0f},
                                          {-0.0f, 0.0f},
                                          {-16437.986f, -7224.766f},
                                          {7790.758f, 9526.643f},
                                          {-840.53467f, -6786.8105f},
                                          {-1524.1588f, 2562.9958f},
                                          {754.6037f, -311.82755f}}};

/// Single-precision complex division scaled by the larger divisor component; a zero divisor
/// gives NaN.
Complex divide(Complex n, Complex d) noexcept
{
    const float a = n.real(), b = n.imag(), c = d.real(), e = d.imag();
    if (std::fabs(c) >= std::fabs(e))
    {
        const float r = e / c;
        const float den = c + e * r;
        return {(a + b * r) / den, (b - a * r) / den};
    }
    // Dividing by the larger component keeps |r| at most 1 and avoids squaring the divisor. For
    // (1+2i)/(3+4i), r = 0.75 and den = 6.25, giving 0.44+0.08i.
    const float r = c / e;
    const float den = c * r + e;
    return {(a * r + b) / den, (b * r - a) / den};
}

std::uint64_t keyFor(double sampleRate) noexcept
{
    if (!(sampleRate >= 1.0)) // below 1 Hz, or NaN
        return 1;
    // Capped before the cast, because converting a double beyond the integer's range is undefined.
    if (sampleRate >= 9.0e15)
        return 9'000'000'000'000'000ull;
    // Truncates, so 44100 and 44100.9 share key 44100 and whichever is requested first fixes the
    // table's contents.
    return static_cast<std::uint64_t>(sampleRate);
}

std::size_t fnv1a(std::uint64_t key) noexcept
{
    unsigned char bytes[sizeof key];
    std::memcpy(bytes, &key, sizeof key);
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char b : bytes)
    {
        h ^= b;
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

// Insert-only open addressing: a slot's table pointer is published after its key, and once set
// neither changes, so readers need no lock.
constexpr std::size_t slotCount{256};
// Kept below slotCount so that empty slots always remain: they end the probe of a missing key and
// guarantee that an insert finds room.
constexpr std::size_t maxTables{192};

// A null table marks the slot empty; key means nothing until table has been read as non-null.
struct Slot
{
    std::atomic<std::uint64_t> key{0};
    std::atomic<const EllipticBlepTable*> table{nullptr};
};

struct TableMap
{
    Slot slots[slotCount];
    std::atomic<std::size_t> count{0};
    std::mutex insertMutex;

    // The tables live as long as the map: until the process ends or the library holding the
    // map is unloaded, after every engine that reads them is gone.
    ~TableMap()
    {
        for (Slot& s : slots)
            delete s.table.exchange(nullptr, std::memory_order_acq_rel);
    }
};

TableMap& tableMap()
{
    static TableMap map;
    return map;
}

const EllipticBlepTable* lookup(const TableMap& map, std::uint64_t key) noexcept
{
    for (std::size_t i = fnv1a(key) % slotCount, n = 0; n < slotCount; i = (i + 1) % slotCount, ++n)
    {
        // Acquire pairs with the release store of the insert, so a non-null pointer guarantees
        // that the key and the table's contents are visible too. An empty slot ends the search,
        // which holds only because entries are never removed.
        const EllipticBlepTable* t = map.slots[i].table.load(std::memory_order_acquire);
        if (!t)
            return nullptr;
        if (map.slots[i].key.load(std::memory_order_relaxed) == key)
            return t;
    }
    return nullptr;
}

const EllipticBlepTable* nearest(const TableMap& map, std::uint64_t key) noexcept
{
    const EllipticBlepTable* best = nullptr;
    std::uint64_t bestDistance = ~std::uint64_t{0};
    for (const Slot& s : map.slots)
    {
        const EllipticBlepTable* t = s.table.load(std::memory_order_acquire);
        if (!t)
            continue;
        const std::uint64_t k = s.key.load(std::memory_order_relaxed);
        // Subtracts the smaller from the larger, since an unsigned difference would wrap. For key
        // 46000, a table at 44100 (1900 away) beats one at 48000 (2000 away).
        const std::uint64_t d = k > key ? k - key : key - k;
        if (d < bestDistance)
        {
            bestDistance = d;
            best = t;
        }
    }
    return best;
}
} // namespace
} // namespace klvn::dsp::blep_detail

namespace klvn::dsp
{
void EllipticBlepTable::build(EllipticBlepTable& t, double sampleRate) noexcept
{
    using namespace blep_detail;
    // At 48000 Hz omega is about 0.000131, so the pole at -6297.997 scales to about -0.824 and
    // decays to about 0.44 over one sample.
    const float omega = static_cast<float>(2.0 * std::numbers::pi / static_cast<float>(sampleRate));
    for (int k = 0; k < poleCount; ++k)
    {
        const Complex s = omega * poles[k];
        t.scaledPoles[k] = s;
        t.directTerms[k] = omega * directs[k];
        // Omega cancels in this first quotient, leaving a/p at every rate; each further division
        // by s brings in another factor of 1/omega.
        t.residuesOverPole[k] = divide(omega * residues[k], s);
        t.residuesOverPole2[k] = divide(t.residuesOverPole[k], s);
        t.residuesOverPole3[k] = divide(t.residuesOverPole2[k], s);
    }
    t.stepCount = steps;
    // Runs to steps inclusive: row 0 is all ones and row 127 is the decay over a whole sample.
    for (std::uint64_t i = 0; i <= steps; ++i)
    {
        const float fraction = static_cast<float>(i) / static_cast<float>(steps);
        for (int k = 0; k < poleCount; ++k)
            t.partialSteps[i][k] = std::exp(t.scaledPoles[k] * fraction);
    }
}

const EllipticBlepTable& ellipticBlepTablesFor(double sampleRate)
{
    using namespace blep_detail;
    TableMap& map = tableMap();
    const std::uint64_t key = keyFor(sampleRate);
    if (const EllipticBlepTable* t = lookup(map, key))
        return *t;

    const std::lock_guard lock{map.insertMutex};
    // Another thread may have inserted this key between the first lookup and taking the lock;
    // without this second check the key could be stored twice.
    if (const EllipticBlepTable* t = lookup(map, key))
        return *t;
    // At the limit nothing is added and the caller gets the table of a different rate. The
    // dereference holds because a count of 192 means nearest has entries to choose from.
    if (map.count.load(std::memory_order_relaxed) >= maxTables)
        return *nearest(map, key);

    // Kept as long as the map (see its destructor): readers hold references without a
    // lifetime of their own.
    auto* table = new EllipticBlepTable;
    EllipticBlepTable::build(*table,
                             sampleRate < 1.0 || !std::isfinite(sampleRate) ? 1.0 : sampleRate);
    std::size_t i = fnv1a(key) % slotCount;
    // Relaxed loads suffice here because slots are filled only under the mutex. The probe order
    // must match lookup's, or the entry would not be found.
    while (map.slots[i].table.load(std::memory_order_relaxed))
        i = (i + 1) % slotCount;
    map.slots[i].key.store(key, std::memory_order_relaxed);
    // Must come last: once this pointer is visible, readers use the key and the table without a
    // lock.
    map.slots[i].table.store(table, std::memory_order_release);
    map.count.fetch_add(1, std::memory_order_relaxed);
    return *table;
}

const EllipticBlepTable* findEllipticBlepTables(double sampleRate) noexcept
{
    using namespace blep_detail;
    const TableMap& map = tableMap();
    const std::uint64_t key = keyFor(sampleRate);
    if (const EllipticBlepTable* t = lookup(map, key))
        return t;
    // Also covers an exact table published just after the lookup missed, as its distance is 0.
    return nearest(map, key);
}
} // namespace klvn::dsp

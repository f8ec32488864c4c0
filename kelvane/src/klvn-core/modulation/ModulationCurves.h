/*
 * klvn::modulation::ModulationCurves: the process-wide registry of the curves a routing row can
 * shape its source with.
 *
 * Each curve has a 32-bit id (a four-character code), a display name, a function from the
 * source value to the shaped value, and for each input polarity (0, 1, 2) the polarity of its
 * output. The ordered id list keeps every registration, repeats included; the three maps keep
 * the first registration of an id.
 *
 * Threads: `initializeCurves` fills the registry once per process under its own lock (engines
 * built at once on different threads wait for it); afterwards the registry is only read.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace klvn::modulation
{
struct ModulationCurves
{
    using CurveIdentifier = std::uint32_t;
    using CurveFn = std::function<float(float)>;
    /// Output polarity for input polarity 0, 1 and 2.
    using Polarities = std::array<std::int32_t, 3>;

    /// FNV-1a over the id's four bytes.
    struct CurveIdHash
    {
        std::size_t operator()(CurveIdentifier id) const noexcept
        {
            std::uint64_t h{14695981039346656037ull};
            for (int b = 0; b < 4; ++b)
            {
                h ^= (id >> (8 * b)) & 0xFFu;
                h *= 1099511628211ull;
            }
            return static_cast<std::size_t>(h);
        }
    };

    struct Registry
    {
        std::vector<CurveIdentifier> curveOrder;
        std::unordered_map<CurveIdentifier, std::string, CurveIdHash> names;
        std::unordered_map<CurveIdentifier, CurveFn, CurveIdHash> functions;
        std::unordered_map<CurveIdentifier, Polarities, CurveIdHash> polarities;
    };

    /// The process's registry.
    static Registry& registry() noexcept;

    /// Appends the id to the ordered list, then enters name, polarities and function under it
    /// unless the id has them already (the first registration stays).
    static void registerCurve(Registry& into, CurveIdentifier id, std::string_view displayName,
                              Polarities outputPolarities, CurveFn curve);
    static void registerCurve(CurveIdentifier id, std::string_view displayName,
                              Polarities outputPolarities, CurveFn curve);

    /// Registers the built-in curves once per process; later calls return at once.
    static void initializeCurves();
};
} // namespace klvn::modulation

/*
 * klvn::modulation::ModulationCurves: the process-wide registry of the curves a routing row can
 * shape its source (times its via) with before the depth is applied.
 *
 * Each curve has a 32-bit id (a four-character code, the value a row stores), a menu group and a
 * name for the editor, a function from the input value to the shaped value, and for each input
 * polarity (0 unipolar, 1 bipolar, 2 negative) the polarity of its output. The ordered id list
 * keeps every registration, repeats included; the three maps keep the first registration of an
 * id.
 *
 * Threads: `initializeCurves` fills the registry once per process under its own lock (engines
 * built at once on different threads wait for it); afterwards the registry is only read, without
 * a lock, by any thread.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace klvn::modulation
{
struct ModulationCurves
{
    using CurveIdentifier = std::uint32_t;
    using CurveFn = std::function<float(float)>;
    /// Output polarity for input polarity 0, 1 and 2.
    using Polarities = std::array<std::int32_t, 3>;
    /// (menu group, name); the group may be empty.
    using CurveNames = std::pair<std::string, std::string>;

    /// FNV-1a over the id's four bytes, least significant first.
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
        std::unordered_map<CurveIdentifier, CurveNames, CurveIdHash> names;
        std::unordered_map<CurveIdentifier, CurveFn, CurveIdHash> functions;
        std::unordered_map<CurveIdentifier, Polarities, CurveIdHash> polarities;
    };

    /// The process's registry.
    static Registry& registry() noexcept;

    /// Appends the id to the ordered list, then enters names, polarities and function under it
    /// unless the id has them already (the first registration stays).
    static void registerCurve(Registry& into, CurveIdentifier id, std::string_view group,
                              std::string_view name, Polarities outputPolarities, CurveFn curve);
    static void registerCurve(CurveIdentifier id, std::string_view group, std::string_view name,
                              Polarities outputPolarities, CurveFn curve);

    /// Registers the 28 built-in curves once per process; later calls return at once.
    static void initializeCurves();

    /// A copy of the curve registered under `id`, or an empty function. The built-in curves
    /// capture nothing, so the copy does not allocate.
    static CurveFn getCurve(CurveIdentifier id);
    /// Whether `id` names a registered curve.
    static bool isRegistered(CurveIdentifier id) noexcept;
};
} // namespace klvn::modulation

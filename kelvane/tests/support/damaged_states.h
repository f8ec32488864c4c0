// Damaged copies of a saved engine state, one for each way a stored value can go wrong that the
// state readers refuse: a number turned into text, a container, null or a flag, a double beyond
// float range, an enumeration name of the wrong kind, a text or flag of the wrong type, a
// required key missing, a cut text and the state in the other encoding. Each names the member it
// damages, so a state that holds a zone (see `stateWithAZone`) is damaged in every reader area:
// zone mapping and modulators, part macros and selection, runtime configuration, editor texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tao/json/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

namespace klvn::test
{
/// A state of one part holding one zone over a sample file that is not there, with a filter in
/// its first processor slot and the zone selected; the sampler loads it and then saves every
/// member of it.
inline constexpr std::string_view stateWithAZone = R"({
 "patch": {"parts": [
  {"config": {"a": true, "c": -1}, "names": {"nm": "Keys"},
   "macros": [{"nm": "Bright", "v": 0.25}],
   "groups": [{"name": "Low", "zones": [
     {"givenName": "A", "mappingData": {"rootKey": 60, "keyR": {"ks": 0, "ke": 127}},
      "processorStorage": [{"type": "filt-cytomic", "isActive": true, "mix": 1.0,
                            "floatParams": [-9.9, 0, 0.7, 0, 0, 0, 0, 0, 0],
                            "intParams": [0, 0, 0, 0, 0]}, {}, {}, {}],
      "variantData": {"variants": [{"active": true,
        "id": {"a": [-1, -1, -1], "m": "0123456789abcdef0123456789abcdef", "p": 1}}]}}]}]}]},
 "sampleManager": {"sampleAddresses": [[
   {"a": [-1, -1, -1], "m": "0123456789abcdef0123456789abcdef", "p": 1},
   {"type": "wav", "path": "/nonexistent/kelvane-tests/a.wav", "md5sum": "",
    "preset": -1, "instrument": -1, "region": -1}]]},
 "selectionManager": {"selectedPart": 0,
   "state": [{"zones": [{"p": 0, "g": 0, "z": 0}], "leadZone": {"p": 0, "g": 0, "z": 0}}]},
 "streamingVersion": 539365396
})";

struct DamagedState
{
    std::string kind;
    std::string bytes; // no terminating zero byte
};

/// Damaged copies of `saved`, a state as the sampler saves it for a host (JSON text, with or
/// without its terminating zero byte) that holds a zone in the first group of part 0.
inline std::vector<DamagedState> damagedCopiesOf(std::string saved)
{
    if (!saved.empty() && saved.back() == '\0')
        saved.pop_back();
    const auto document = tao::json::from_string(saved);
    const std::string zone = "/patch/parts/0/groups/0/zones/0";
    struct Change
    {
        const char* kind;
        std::string where;
        tao::json::value value; // the uninitialized value removes the member
    };
    const std::vector<Change> changes{
        {"a number as the text nan", zone + "/modulatorStorage/0/stepLfoStorage/data/3", "nan"},
        {"a number as a string", zone + "/mappingData/rootKey", "60"},
        {"a number as an array", zone + "/mappingData/pan", tao::json::value::array({0.25})},
        {"a number as an object", "/patch/parts/0/macros/0/v", tao::json::value{{"v", 1}}},
        {"a number as null", zone + "/mappingData/pitchOffset", tao::json::null},
        {"a number as a boolean", zone + "/mappingData/tracking", true},
        {"a double beyond float range", zone + "/mappingData/amplitude", 1e300},
        {"an enumeration name of the wrong kind", zone + "/modulatorStorage/0/modulatorShape/e", 3},
        {"a flag as a number", "/runtimeConfig/ma", 1},
        {"a text as a number", "/dawExtraState/sclContents", 12},
        {"a zone selection of the wrong kind", "/selectionManager/state/0/zones", "all"},
        {"a selected part as text", "/selectionManager/selectedPart", "first"},
        {"a missing required key", "/patch/parts/0/groups", tao::json::value()},
    };
    std::vector<DamagedState> damaged;
    for (const auto& c : changes)
    {
        auto copy = document;
        const tao::json::pointer at(c.where);
        if (c.value.is_uninitialized())
            copy.erase(at);
        else
            copy.at(at) = c.value;
        damaged.push_back({c.kind, tao::json::to_string(copy)});
    }
    damaged.push_back({"a cut text", saved.substr(0, saved.size() / 2)});
    damaged.push_back({"the state as msgpack", tao::json::msgpack::to_string(document)});
    return damaged;
}
} // namespace klvn::test

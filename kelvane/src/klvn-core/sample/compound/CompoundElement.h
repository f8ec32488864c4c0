/*
 * klvn::sample::compound::CompoundElement: one loadable item of a container file, as the browser
 * lists it and the editor hands it back for loading.
 *
 * Stored form: {"type": 0 sample / 1 instrument / 2 error, "name", "emsg", "addr": sample file
 * address}. Reading starts from the defaults and keeps the default of every absent member; a type
 * outside 0..2 or a member of the wrong JSON type throws.
 */
#pragma once

#include <cstdint>
#include <string>

#include "sample/SampleFileAddress.h"

namespace klvn::sample::compound
{
struct CompoundElement
{
    enum Type : std::int32_t
    {
        SAMPLE = 0,     // a sample inside a container
        INSTRUMENT = 1, // an instrument, preset, part or multi to import
        ERROR = 2       // an entry that reports why the container could not be listed
    };

    Type type{SAMPLE};
    std::string name;
    std::string emsg;
    Sample::SampleFileAddress addr;

    bool operator==(const CompoundElement&) const = default;
};
} // namespace klvn::sample::compound

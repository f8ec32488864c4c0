// The file name stem under which a sample held inside another file (a SoundFont, a GIG or EXS
// instrument, a multisample archive or a monolith) is written out as a WAV of its own.
#pragma once

#include <string>

#include "infrastructure/PathText.h"
#include "sample/Sample.h"

namespace klvn::sample
{
/// "<container stem> subsamp <indices>", the preset, instrument and region indices that are set,
/// joined by "_"; without an extension.
inline std::string subSampleExportName(const Sample& s)
{
    const auto address = s.getSampleFileAddress();
    std::string name = infrastructure::pathToUtf8(address.path.stem()) + " subsamp ";
    bool first = true;
    for (const auto index : {address.preset, address.instrument, address.region})
        if (index >= 0)
        {
            name += (first ? "" : "_") + std::to_string(index);
            first = false;
        }
    return name;
}
} // namespace klvn::sample

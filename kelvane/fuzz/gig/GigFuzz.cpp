// Fuzzes the GIG path: the container listing and the sample manager's load of every listed
// sample, through the GIG library. Nothing may crash or read out of bounds; loaded samples must be
// sound.
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "../SampleFuzzCheck.h"
#include "sample/SampleManager.h"
#include "sample/compound/CompoundListing.h"

// The GIG library leaks the objects it had built when it gives up on a malformed file.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The GIG library reads files by name only.
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("kelvane-gig-fuzz-" + std::to_string(getpid()) + ".gig"))
                                        .string();
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    else
        return 0;
    const auto items = klvn::sample::compound::listGIGContents(path);
    std::atomic<std::int32_t> overrides{0};
    klvn::sample::SampleManager manager{overrides};
    for (const auto& item : items)
    {
        if (item.type != klvn::sample::compound::CompoundElement::SAMPLE)
            continue;
        if (const auto id = manager.loadSampleByFileAddress(item.addr))
            kelvane_fuzz::checkLoadedSample(*manager.getSample(*id));
    }
    return 0;
}

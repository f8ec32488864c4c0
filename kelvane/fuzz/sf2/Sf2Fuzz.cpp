// Fuzzes the SF2 path: the structural check, then, for inputs it passes, the SF2 library's parse
// through the container listings and the sample manager's load of every listed sample. Nothing
// may crash or read out of bounds; loaded samples must be sound.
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
#include "sample/loaders/SF2Structure.h"

// The SF2 library leaks the objects it had built when it gives up on a malformed file (the
// exception leaves its constructor); the leak checker passes over leaks made inside that library so
// the fuzzer keeps looking for real faults.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (klvn::sample::sf2StructureProblem(data, size))
        return 0;
    // The SF2 library reads files by name only.
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("kelvane-sf2-fuzz-" + std::to_string(getpid()) + ".sf2"))
                                        .string();
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    else
        return 0;
    klvn::sample::compound::listSF2Presets(path);
    const auto samples = klvn::sample::compound::listSF2Samples(path);
    std::atomic<std::int32_t> overrides{0};
    klvn::sample::SampleManager manager{overrides};
    for (const auto& item : samples)
    {
        if (item.type != klvn::sample::compound::CompoundElement::SAMPLE)
            continue;
        if (const auto id = manager.loadSampleByFileAddress(item.addr))
            kelvane_fuzz::checkLoadedSample(*manager.getSample(*id));
    }
    return 0;
}

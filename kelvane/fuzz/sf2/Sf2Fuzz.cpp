// Fuzzes the SF2 path: the structural check, then, for inputs it passes, the SF2 library's parse
// through the container listings and the sample manager's load of every listed sample. Nothing
// may crash or read out of bounds; loaded samples must be sound.
#include <cstddef>
#include <cstdint>

#include "../SampleFuzzCheck.h"
#include "sample/loaders/ContainerStructure.h"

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
    const auto path = kelvane_fuzz::writeInputFile(".sf2", data, size);
    if (path.empty())
        return 0;
    klvn::sample::compound::listSF2Presets(path);
    kelvane_fuzz::loadListedSamples(klvn::sample::compound::listSF2Samples(path));
    return 0;
}

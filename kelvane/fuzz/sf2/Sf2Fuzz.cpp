// Fuzzes the SF2 path: the structural check, then, for inputs it passes, the SF2 library's parse
// through the container listings and the sample manager's load of every listed sample, and the
// preset headers as the bank reader gives them, which must number the presets as the library
// does. Nothing may crash or read out of bounds; loaded samples must be sound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
    const auto listed = klvn::sample::compound::listSF2Presets(path);
    std::string problem;
    const auto headers = klvn::sample::sf2PresetHeaders(path, problem);
    if (!problem.empty())
        std::abort(); // the reader refused what the check passed
    const bool listError =
        listed.size() == 1 && listed[0].type == klvn::sample::compound::CompoundElement::ERROR;
    if (!listError && listed.size() != headers.size())
        std::abort(); // the reader numbers the presets otherwise than the library
    kelvane_fuzz::loadListedSamples(klvn::sample::compound::listSF2Samples(path));
    return 0;
}

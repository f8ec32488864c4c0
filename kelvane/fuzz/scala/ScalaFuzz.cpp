// Fuzzes the Scala readers and the table building: the input is an SCL text, optionally followed
// by a NUL byte and a KBM text. Every input must either build or fail with a TuningError text;
// nothing may crash, read out of bounds, hang or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "tuning/TuningManager.h"
#include "tuning/Tunings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const std::string scl = input.substr(0, split);
    const std::string kbm = split == std::string::npos ? std::string() : input.substr(split + 1);

    // Each reader on its own, so a mapping is exercised even when the scale text fails.
    try
    {
        (void)Tunings::readScaleFromText(scl);
    }
    catch (const Tunings::TuningError&)
    {
    }
    try
    {
        (void)Tunings::readKeyboardMappingFromText(kbm.empty() ? scl : kbm);
    }
    catch (const Tunings::TuningError&)
    {
    }

    klvn::tuning::StaticTuningTable table;
    std::string error;
    if (!klvn::tuning::TuningManager::buildStaticTable(scl, kbm, table, error) && error.empty())
        std::abort(); // a failure must say why
    return 0;
}

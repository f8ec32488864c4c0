// Fuzzes the patch file container with any bytes: the reader takes the manifest, the data and
// the embedded-sample paths out of a file, or refuses it with an exception; every embedded file
// it reports is inside the input. Nothing may crash, read out of bounds or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "patch_io/PatchFile.h"
#include "sample/RiffTree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try
    {
        const auto contents = klvn::patch_io::readPatchFile(input);
        if (contents.data.size() > size)
            std::abort();
        const auto root = klvn::sample::riff::parse(input);
        for (std::size_t i = 0; i < contents.embeddedPaths.size(); ++i)
        {
            const auto [name, bytes] = klvn::patch_io::embeddedFile(root, i);
            if (bytes.data() < input.data() || bytes.data() + bytes.size() > input.data() + size)
                std::abort();
        }
        // What was read writes out again.
        (void)klvn::patch_io::buildPatchFile("multi", contents.data, false, {});
    }
    catch (const std::exception&)
    {
    }
    return 0;
}

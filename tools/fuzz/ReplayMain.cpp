// Replays a fuzz target's seed corpus through its entry point without libFuzzer, so that the
// ordinary test build (any compiler) runs every seed and a fixed set of mutations of it.
//
// Usage: <target>_replay <file-or-folder>...
// Each seed runs as it is, then truncated at a few lengths, then with seeded byte mutations.
// A crash or a sanitizer report fails the test; the entry point's return value is ignored, as
// libFuzzer does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace
{
constexpr int mutationsPerSeed{64};

void runOne(const std::vector<std::uint8_t>& bytes)
{
    // A copy of exactly the input's size, so reads past its end show under the sanitizers.
    std::vector<std::uint8_t> copy(bytes);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

void runSeed(const std::vector<std::uint8_t>& seed, std::minstd_rand& random)
{
    runOne(seed);
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, seed.size() / 2, seed.size() - 1})
    {
        if (cut < seed.size())
            runOne(std::vector<std::uint8_t>(seed.begin(), seed.begin() + cut));
    }
    if (seed.empty())
        return;
    for (int m = 0; m < mutationsPerSeed; ++m)
    {
        std::vector<std::uint8_t> mutated(seed);
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e)
        {
            const std::size_t at = random() % mutated.size();
            switch (random() % 4)
            {
            case 0:
                mutated[at] = static_cast<std::uint8_t>(random());
                break;
            case 1:
                mutated[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 2:
                mutated.insert(mutated.begin() + static_cast<std::ptrdiff_t>(at),
                               mutated[random() % mutated.size()]);
                break;
            default:
                if (mutated.size() > 1)
                    mutated.erase(mutated.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
        }
        runOne(mutated);
    }
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> seeds;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path arg{argv[i]};
        if (std::filesystem::is_directory(arg))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file())
                    seeds.push_back(entry.path());
        }
        else
        {
            seeds.push_back(arg);
        }
    }
    if (seeds.empty())
    {
        std::fprintf(stderr, "no seed files given\n");
        return 1;
    }
    std::minstd_rand random{20261217u};
    for (const auto& seed : seeds)
        runSeed(readFile(seed), random);
    std::printf("replayed %zu seeds\n", seeds.size());
    return 0;
}

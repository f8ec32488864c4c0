// Speed of reading sample files: a generated 64 MB stereo 16-bit WAV (and the same frames as
// 24-bit) read plainly into memory, read by the file view and parsed, loaded by path (digest and
// parse) and digested alone; and 60 s of stereo music-like sound written by libsndfile as WAV,
// AIFF, FLAC, MP3 and Opus, each loaded by path beside `cat FILE > /dev/null` of the same file.
// Throughput is in bytes of file per second. Figures only.
#include "infrastructure/FileMapView.h"
#include "infrastructure/MD5.h"
#include "sample/Sample.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr std::uint32_t frameCount = 16u << 20; // 64 MB of 16-bit stereo frames

void put(std::vector<std::uint8_t>& b, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::filesystem::path writeWav(std::uint16_t bits)
{
    const auto p = std::filesystem::temp_directory_path() /
                   ("kelvane-sample-bench-" + std::to_string(::getpid()) + "-" +
                    std::to_string(bits) + ".wav");
    if (std::filesystem::exists(p))
        return p;
    const std::uint32_t bytesPerSample = bits / 8u;
    const std::uint32_t dataSize = frameCount * 2 * bytesPerSample;
    std::vector<std::uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put(h, 36 + dataSize, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(h, 16, 4);
    put(h, 1, 2);
    put(h, 2, 2);
    put(h, 48000, 4);
    put(h, 48000 * 2 * bytesPerSample, 4);
    put(h, 2 * bytesPerSample, 2);
    put(h, bits, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put(h, dataSize, 4);
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
    std::vector<std::uint8_t> block(1 << 20);
    std::uint32_t x = 12345;
    for (auto& b : block)
        b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    for (std::uint32_t written = 0; written < dataSize;
         written += static_cast<std::uint32_t>(block.size()))
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size()));
    return p;
}

const std::filesystem::path& wav16()
{
    static const auto p = writeWav(16);
    return p;
}
const std::filesystem::path& wav24()
{
    static const auto p = writeWav(24);
    return p;
}

struct Cleanup
{
    ~Cleanup()
    {
        std::error_code ec;
        for (auto bits : {16, 24})
            std::filesystem::remove(std::filesystem::temp_directory_path() /
                                        ("kelvane-sample-bench-" + std::to_string(::getpid()) +
                                         "-" + std::to_string(bits) + ".wav"),
                                    ec);
    }
} cleanup;

void setBytes(benchmark::State& state, const std::filesystem::path& p)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(p)));
}

// The baseline: the whole file into a buffer with one read, as a program that only reads would.
void BM_PlainRead(benchmark::State& state)
{
    const auto& p = wav16();
    std::vector<char> buffer(std::filesystem::file_size(p));
    for (auto _ : state)
    {
        FILE* f = std::fopen(p.c_str(), "rb");
        const auto n = std::fread(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    setBytes(state, p);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// The same read into new memory each time, as any loader must hold the frames somewhere new: on
// machines where fresh pages are dear this, not the warm buffer, is what a load is measured by.
void BM_PlainReadIntoNewMemory(benchmark::State& state)
{
    const auto& p = wav16();
    const auto size = std::filesystem::file_size(p);
    for (auto _ : state)
    {
        auto* buffer = static_cast<char*>(std::malloc(size));
        FILE* f = std::fopen(p.c_str(), "rb");
        const auto n = std::fread(buffer, 1, size, f);
        std::fclose(f);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
        std::free(buffer);
    }
    setBytes(state, p);
}
BENCHMARK(BM_PlainReadIntoNewMemory)->Unit(benchmark::kMillisecond);

template <int Bits> void BM_WavReadAndParse(benchmark::State& state)
{
    const auto& p = Bits == 16 ? wav16() : wav24();
    for (auto _ : state)
    {
        klvn::infrastructure::FileMapView view(p);
        klvn::sample::Sample s;
        benchmark::DoNotOptimize(s.parseWAV(view.data(), view.dataSize()));
    }
    setBytes(state, p);
}
BENCHMARK(BM_WavReadAndParse<16>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavReadAndParse<24>)->Unit(benchmark::kMillisecond);

void BM_WavLoadByPath(benchmark::State& state)
{
    const auto& p = wav16();
    for (auto _ : state)
    {
        klvn::sample::Sample s;
        benchmark::DoNotOptimize(s.load(p));
    }
    setBytes(state, p);
}
// Wall time: a large file's digest runs on a second thread beside the decode.
BENCHMARK(BM_WavLoadByPath)->Unit(benchmark::kMillisecond)->UseRealTime();

// The per-format files: 60 s of two detuned tones with a little noise at 48 kHz, stereo.
struct FormatFile
{
    const char* extension;
    int format;
    std::filesystem::path path;
};

std::array<FormatFile, 5>& formatFiles()
{
    static std::array<FormatFile, 5> files = []
    {
        std::array<FormatFile, 5> f{{{".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}},
                                     {".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, {}},
                                     {".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {}},
                                     {".mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, {}},
                                     {".opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, {}}}};
        constexpr int rate = 48000; // a rate Opus takes
        constexpr int frames = 60 * rate;
        std::vector<float> sound(2 * static_cast<std::size_t>(frames));
        std::uint32_t x = 777;
        for (int i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / rate;
            const auto noise =
                static_cast<float>((x = x * 1664525u + 1013904223u) >> 8) / 16777216.f;
            sound[2 * static_cast<std::size_t>(i)] =
                static_cast<float>(0.4 * std::sin(2 * M_PI * 220.0 * t)) + 0.02f * noise;
            sound[2 * static_cast<std::size_t>(i) + 1] =
                static_cast<float>(0.4 * std::sin(2 * M_PI * 220.7 * t)) - 0.02f * noise;
        }
        for (auto& file : f)
        {
            file.path = std::filesystem::temp_directory_path() /
                        ("kelvane-format-bench-" + std::to_string(::getpid()) + file.extension);
            SF_INFO info{};
            info.channels = 2;
            info.samplerate = rate;
            info.format = file.format;
            if (SNDFILE* out = sf_open(file.path.c_str(), SFM_WRITE, &info))
            {
                sf_writef_float(out, sound.data(), frames);
                sf_close(out);
            }
        }
        return f;
    }();
    return files;
}

struct FormatCleanup
{
    ~FormatCleanup()
    {
        std::error_code ec;
        for (const char* extension : {".wav", ".aiff", ".flac", ".mp3", ".opus"})
            std::filesystem::remove(
                std::filesystem::temp_directory_path() /
                    ("kelvane-format-bench-" + std::to_string(::getpid()) + extension),
                ec);
    }
} formatCleanup;

void BM_LoadFormatByPath(benchmark::State& state, std::size_t index)
{
    const auto& file = formatFiles()[index];
    if (!std::filesystem::exists(file.path))
    {
        state.SkipWithError("libsndfile cannot write this format");
        return;
    }
    for (auto _ : state)
    {
        klvn::sample::Sample s;
        if (!s.load(file.path))
            state.SkipWithError(s.errorText.c_str());
    }
    setBytes(state, file.path);
}

// The peer of each load: the same file through `cat` (a process of its own, from the page cache).
void BM_CatFormatFile(benchmark::State& state, std::size_t index)
{
    const auto& file = formatFiles()[index];
    const auto command = "cat '" + file.path.string() + "' > /dev/null";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
    setBytes(state, file.path);
}

#define KLVN_FORMAT_BENCHMARKS(name, index)                                                        \
    BENCHMARK_CAPTURE(BM_CatFormatFile, name, index)                                               \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime();                                                                           \
    BENCHMARK_CAPTURE(BM_LoadFormatByPath, name, index)                                            \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()
KLVN_FORMAT_BENCHMARKS(wav, 0);
KLVN_FORMAT_BENCHMARKS(aiff, 1);
KLVN_FORMAT_BENCHMARKS(flac, 2);
KLVN_FORMAT_BENCHMARKS(mp3, 3);
KLVN_FORMAT_BENCHMARKS(opus, 4);
#undef KLVN_FORMAT_BENCHMARKS

void BM_MD5(benchmark::State& state)
{
    const auto& p = wav16();
    klvn::infrastructure::FileMapView view(p);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            klvn::infrastructure::MD5::hexDigestOf(view.data(), view.dataSize()));
    setBytes(state, p);
}
BENCHMARK(BM_MD5)->Unit(benchmark::kMillisecond);
} // namespace

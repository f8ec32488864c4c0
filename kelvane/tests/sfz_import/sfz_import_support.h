// An engine that imports SFZ files written by the test into part 0, with the WAV files they
// name, and readers of what the import reported.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../engine/sample_load_test_support.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "sfz_support/SFZImport.h"

namespace klvn::test::sfz
{
namespace fs = std::filesystem;
using loading::LoadRig;

constexpr std::int32_t unhandledMessageId = 1;

// A mono 16-bit WAV (48 kHz) with an "smpl" chunk naming its root key and one forward loop
// (start and end as the chunk holds them: the end frame is inclusive).
inline void writeLoopedWav(const fs::path& path, std::uint32_t frames, std::uint32_t rootKey,
                           std::uint32_t loopStart, std::uint32_t loopEnd)
{
    using loading::put;
    std::vector<char> data;
    for (std::uint32_t i = 0; i < frames; ++i)
        put(data, static_cast<std::uint16_t>((i * 97) & 0x3FFF), 2);
    std::vector<char> smpl;
    for (auto v : {0u, 0u, 20833u, rootKey, 0u, 0u, 0u, 1u, 0u, 0u, 0u, loopStart, loopEnd, 0u, 0u})
        put(smpl, v, 4);
    std::vector<char> b{'R', 'I', 'F', 'F'};
    put(b, static_cast<std::uint32_t>(4 + 24 + 8 + smpl.size() + 8 + data.size()), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    for (auto [v, n] :
         {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {48000u, 4}, {96000u, 4}, {2u, 2}, {16u, 2}})
        put(b, v, n);
    b.insert(b.end(), {'s', 'm', 'p', 'l'});
    put(b, static_cast<std::uint32_t>(smpl.size()), 4);
    b.insert(b.end(), smpl.begin(), smpl.end());
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(b, static_cast<std::uint32_t>(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

struct SfzRig : LoadRig
{
    SfzRig() { e.selectionManager->selectedPart = 0; }

    fs::path write(const std::string& name, const std::string& text)
    {
        const auto p = file(name);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    void wav(const std::string& name, double hz = 440.0, std::uint32_t frames = 4800)
    {
        fs::create_directories(file(name).parent_path());
        loading::writeSineWav(file(name), hz, frames);
    }
    bool import(const fs::path& path, int part = 0)
    {
        e.selectionManager->selectedPart = static_cast<std::int16_t>(part);
        bool result{false};
        call([&] { result = sfz_support::importSFZ(path, e); });
        return result;
    }
    bool importText(const std::string& text, int part = 0)
    {
        return import(write("test.sfz", text), part);
    }
    engine::Group& group(int g, int p = 0) { return *this->part(p).groups.at(g); }
    engine::Zone& zoneAt(int g, int z, int p = 0) { return *group(g, p).zones.at(z); }

    // The (format, key, value) triples of the last message 1 since the last `clearMessages`.
    std::vector<std::array<std::string, 3>> unhandled()
    {
        std::vector<std::array<std::string, 3>> out;
        const auto all = client.snapshot();
        for (std::size_t i = mark; i < all.size(); ++i)
        {
            if (all[i].id != unhandledMessageId)
                continue;
            out.clear();
            for (const auto& item : all[i].object.get_array())
            {
                const auto& a = item.get_array();
                out.push_back({a.at(0).get_string(), a.at(1).get_string(), a.at(2).get_string()});
            }
        }
        return out;
    }
    // Report titles and texts as "title: text", in order, since the last `clearMessages`.
    std::vector<std::string> reports()
    {
        std::vector<std::string> out;
        const auto all = client.snapshot();
        for (std::size_t i = mark; i < all.size(); ++i)
            if (all[i].id == reportId)
            {
                const auto& a = all[i].object.get_array();
                out.push_back(a.at(1).get_string() + ": " + a.at(2).get_string());
            }
        return out;
    }
    bool reported(const std::string& part)
    {
        for (const auto& r : reports())
            if (r.find(part) != std::string::npos)
                return true;
        return false;
    }
    void clearMessages() { mark = client.snapshot().size(); }
    std::size_t mark{0};
};
} // namespace klvn::test::sfz

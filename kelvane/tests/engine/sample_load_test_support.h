// Sample files written by the loading tests and an engine that runs load operations as the
// serialization thread does: WAV files generated in the test's sandbox, and a render rig with a
// recording client whose operation calls hold the engine mutex and then drain what waits for the
// serialization thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "../support/sine_wav.h"
#include "render_test_support.h"
#include "structure_edits/SampleLoading.h"

namespace klvn::test::loading
{
namespace fs = std::filesystem;

using klvn::test::writeSineWav;
using klvn::test::wav_detail::put;

// The first `bytes` bytes of a valid WAV file: a header that stops before its data.
inline void writeTruncatedWav(const fs::path& path, std::size_t bytes)
{
    const auto whole = path.string() + ".whole.wav";
    writeSineWav(whole, 100.0, 100);
    std::ifstream in(whole, std::ios::binary);
    std::vector<char> b(bytes);
    in.read(b.data(), static_cast<std::streamsize>(bytes));
    std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(bytes));
}

// A render rig with a recording client and the operations run as the serialization thread does,
// holding the engine mutex.
struct LoadRig : RenderRig
{
    LoadRig() { e.messageController->registerClient(client.receiver()); }

    fs::path file(const std::string& name) const { return box.sandbox.path / name; }

    // Then the serial halves and records that wait for the serialization thread.
    void call(const std::function<void()>& f)
    {
        {
            std::lock_guard guard(e.engineMutex);
            f();
        }
        e.messageController->drainAudioToSerialRing();
    }
    /// The sample loading of the rig's engine.
    structure_edits::SampleLoading loads() { return structure_edits::SampleLoading(e); }
    engine::Part& part(int p) { return *e.patch->parts[static_cast<std::size_t>(p)]; }
    engine::Zone& zone(int p, int g, int z) { return *e.zoneAt(p, g, z); }

    std::vector<std::string> titles() { return reportTitles(client); }
    std::vector<std::string> messages()
    {
        std::vector<std::string> m;
        for (const auto& r : client.withId(reportId))
            m.push_back(r.object.get_array().at(2).get_string());
        return m;
    }

    RecordingClient client;
};

// One entry of a sample list: the file, its root key and its key range (all velocities).
inline structure_edits::SampleToAdd entry(const fs::path& path, int root = 60, int low = 0,
                                          int high = 127)
{
    structure_edits::SampleToAdd item;
    item.path = path;
    item.rootKey = static_cast<std::int16_t>(root);
    item.keyRange = {static_cast<std::int16_t>(low), static_cast<std::int16_t>(high), 0, 0};
    item.keyRange.normalize();
    item.velocityRange = {0, 127, 0, 0};
    return item;
}

} // namespace klvn::test::loading

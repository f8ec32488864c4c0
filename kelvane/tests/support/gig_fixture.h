// Small GIG files written with the GIG library for the tests: named instruments and one 16-bit
// mono sample whose frame i holds 100 * i.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <libgig/gig.h>

namespace klvn::test
{
inline void writeMonoGig(const std::filesystem::path& path, const std::string& sampleName,
                         std::uint32_t frames, const std::vector<std::string>& instruments = {})
{
    gig::File file;
    for (const auto& name : instruments)
        file.AddInstrument()->pInfo->Name = name;
    auto* s = file.AddSample();
    s->pInfo->Name = sampleName;
    s->Channels = 1;
    s->BitDepth = 16;
    s->FrameSize = 2;
    s->SamplesPerSecond = 32000;
    s->Resize(frames);
    file.Save(path.string());
    std::vector<std::int16_t> ramp(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        ramp[i] = static_cast<std::int16_t>(100 * i);
    s->Write(ramp.data(), frames);
}
} // namespace klvn::test

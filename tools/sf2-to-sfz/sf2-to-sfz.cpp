// sf2-to-sfz <file.sf2> <folder> [--classic-lfos] <bank:program>...
//
// Converts presets of an SF2 file to SFZ: each named preset becomes <folder>/<bank>-<program>.sfz,
// and the samples its regions play are written as WAV files into <folder>/samples, shared by the
// presets of one folder. With --classic-lfos the LFOs are written with the older fixed-purpose
// opcodes (amplfo_, fillfo_, pitchlfo_) in place of the numbered ones. A test tool: it makes the
// SFZ files the speed benchmarks play. A missing file or preset is one error line and exit code 1.
#include "PresetConverter.h"
#include "SoundFontFile.h"

#include <charconv>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
constexpr const char* kUsage = "usage: sf2-to-sfz <file.sf2> <folder> [--classic-lfos] "
                               "<bank:program>...\n";

bool parsePreset(std::string_view text, int& bank, int& program)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    const auto a = std::from_chars(text.data(), text.data() + colon, bank);
    const auto b = std::from_chars(text.data() + colon + 1, text.data() + text.size(), program);
    return a.ec == std::errc{} && a.ptr == text.data() + colon && b.ec == std::errc{} &&
           b.ptr == text.data() + text.size();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::cerr << kUsage;
        return 1;
    }
    sf2sfz::ConversionOptions options;
    std::vector<std::string_view> presets;
    for (int i = 3; i < argc; ++i)
    {
        const std::string_view arg(argv[i]);
        if (arg == "--classic-lfos")
            options.lfos = sf2sfz::ConversionOptions::LfoOpcodes::Classic;
        else
            presets.push_back(arg);
    }
    std::string error;
    const auto font = sf2sfz::SoundFontFile::readFile(argv[1], error);
    if (!font)
    {
        std::cerr << "sf2-to-sfz: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    const std::filesystem::path folder(argv[2]);
    for (const std::string_view name : presets)
    {
        int bank = 0;
        int program = 0;
        if (!parsePreset(name, bank, program))
        {
            std::cerr << "sf2-to-sfz: not bank:program: " << name << "\n" << kUsage;
            return 1;
        }
        const sf2sfz::Preset* preset = font->findPreset(bank, program);
        if (preset == nullptr)
        {
            std::cerr << "sf2-to-sfz: no preset " << name << " in " << argv[1] << "\n";
            return 1;
        }
        const auto path = folder / (std::to_string(bank) + "-" + std::to_string(program) + ".sfz");
        if (!sf2sfz::writePreset(*font, *preset, options, path, error))
        {
            std::cerr << "sf2-to-sfz: " << error << "\n";
            return 1;
        }
    }
    return 0;
}

// Fuzzes the SFZ text reader. The input holds up to three files separated by NUL bytes: the top
// file and two files it may include as "a.sfz" and "b.sfz", written into a private folder. Every
// input must give a document; nothing may crash, read out of bounds, hang or grow without bound.
// Directive lines lose their '/', '\' and '.' bytes, so that includes can only name the two
// files beside the top file and never reach the rest of the file system.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "sfz_parser/SFZParse.h"
#include "test_support/ScratchFolder.h"

namespace
{
std::string confined(std::string text)
{
    bool lineStart = true;
    bool directive = false;
    for (auto& c : text)
    {
        if (lineStart && c == '#')
            directive = true;
        if (c == '\n')
        {
            lineStart = true;
            directive = false;
            continue;
        }
        if (c != ' ' && c != '\t')
            lineStart = false;
        if (directive && (c == '/' || c == '\\' || c == '.'))
            c = '_';
    }
    return text;
}

const std::filesystem::path& folder()
{
    static const instruments::test::ScratchFolder scratch("sfz_parser_fuzz");
    return scratch.dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string parts[3];
    std::size_t from = 0;
    for (int k = 0; k < 3 && from <= input.size(); ++k)
    {
        const auto nul = k < 2 ? input.find('\0', from) : std::string::npos;
        const auto end = nul == std::string::npos ? input.size() : nul;
        parts[k] = confined(input.substr(from, end - from));
        from = end + 1;
    }
    const char* names[3] = {"top.sfz", "a_sfz", "b_sfz"};
    for (int k = 0; k < 3; ++k)
        std::ofstream(folder() / names[k], std::ios::binary | std::ios::trunc) << parts[k];

    klvn::sfz_support::SFZParser parser;
    std::size_t reports = 0;
    parser.onError = [&](const std::string& message)
    {
        if (message.empty())
            std::abort();
        ++reports;
    };
    parser.maxCombinedText = std::size_t{1} << 20;
    const auto doc = parser.parse(folder() / "top.sfz");
    for (const auto& header : doc)
        for (const auto& op : header.opcodes)
            if (op.key.find_first_of(" \r\n=") != std::string::npos)
                std::abort(); // keys never hold a blank, a line end or '='
    // The raw text parses too, without the preprocessor.
    (void)parser.parseText(input);
    return 0;
}

/*
 * The SFZ text reader: a line-oriented preprocessor (#define, #include, $variables) that builds
 * one combined text, then a character-level pass that splits it into headers and opcodes. No
 * meaning is given to opcodes here; the importer and the sample browser do that.
 *
 * A value ends at a line end, a '<', a comment ("//" or a block comment) or before the next
 * opcode's key; the value of any opcode but a path ("sample", "default_path") also ends at its
 * first '/', so that only paths hold forward slashes.
 *
 * Every problem is one call of `onError` and reading goes on, so a caller always gets a document.
 * The one error that leaves `parse` is a file-system failure of an #include existence test other
 * than "not found" (a std::filesystem::filesystem_error).
 *
 * Threads: the caller's; a parser object is used by one thread at a time and keeps nothing
 * between calls but `onError`.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace klvn::sfz_support
{
class SFZParser
{
  public:
    struct Opcode
    {
        std::string key;
        std::string value;
    };

    struct Header
    {
        enum Type : std::int32_t
        {
            region = 0,
            group = 1,
            control = 2,
            global = 3,
            curve = 4,
            effect = 5,
            master = 6,
            midi = 7,
            sample = 8,
            unknown = 9
        };
        Type type{unknown};
        std::string name;
        std::vector<Opcode> opcodes;
    };

    using Document = std::vector<Header>;

    /// Nesting and count limits of #include, and the size bound of the combined text.
    static constexpr std::size_t maxIncludeDepth{16};
    static constexpr std::int32_t maxIncludeCount{4096};
    static constexpr std::size_t defaultMaxCombinedText{std::size_t{256} << 20};

    /// State of one `parse` call.
    struct PreprocessState
    {
        std::filesystem::path rootDirectory;
        std::vector<std::filesystem::path> includeStack;
        std::int32_t includeCount{0};
        std::map<std::string, std::string, std::less<>> variables;
        std::size_t longestVariableName{0};
        /// Set once the combined text reached its bound; nothing further is appended or read.
        bool overflowed{false};
    };

    SFZParser();

    /// Receives every report, one message each. Always holds a callable; the default logs.
    std::function<void(const std::string&)> onError;

    /// The combined text may not grow beyond this many bytes (a guard against include fan-out and
    /// variable blow-up); the text is cut there with one report.
    std::size_t maxCombinedText{defaultMaxCombinedText};

    Document parse(const std::filesystem::path& file);
    std::string readAndPreprocess(const std::filesystem::path& file);
    void preprocessText(PreprocessState& state, std::string_view text,
                        const std::filesystem::path& currentDirectory, std::string& out);
    void expandVariables(PreprocessState& state, std::string_view segment, std::string& out);
    Document parseText(std::string_view text);

  private:
    void append(PreprocessState& state, std::string& out, std::string_view text);
    void runDefine(PreprocessState& state, std::string_view argument);
    void runInclude(PreprocessState& state, std::string_view argument,
                    const std::filesystem::path& currentDirectory, std::string& out);
};

/// Reads a whole regular file into `out` (devices, FIFOs and directories are refused, as are files
/// larger than `maxBytes`). Returns whether the file could be read; an empty file gives true.
bool loadTextFile(const std::filesystem::path& path, std::string& out,
                  std::size_t maxBytes = SFZParser::defaultMaxCombinedText);

/// The identity of a file for include-loop detection: its weakly canonical form, or its lexically
/// normal form where that cannot be computed.
std::filesystem::path canonicalIncludePath(const std::filesystem::path& path);
} // namespace klvn::sfz_support

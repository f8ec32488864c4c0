/*
 * Parser: reads SFZ text (a file, or text standing for a file) into a stream of blocks, each one
 * header name with the opcodes written under it, and hands them to its listener. It reads
 * comments, the directives #define and #include, $ variables, headers and opcodes, and reports
 * every error and warning with the span of text it concerns; parsing always goes on.
 *
 * It knows nothing of what headers and opcodes mean. Blocks are not tied to files: a block opened
 * in one file goes on in the files it includes, and definitions made in an included file stay in
 * force after it ends. Relative #include paths resolve against the folder of the top-level file.
 *
 * Hostile text is bounded: include depth (32), included files per parse, the total size of the
 * files read (1 GiB, the top-level one included), expansion passes of one text (a #define that
 * refers back to itself) and the length of expanded texts. Each limit is reported as an error and
 * the include or opcode concerned is skipped.
 *
 * One thread at a time (the loading thread); no locks.
 */
#pragma once

#include "tamsel/parser/Opcode.h"
#include "tamsel/parser/ParserListener.h"
#include "tamsel/parser/Reader.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfz
{
class Parser
{
  public:
    static constexpr std::size_t maxIncludeDepth{32};
    /// Files opened by #include in one parse, and the total size of the files one parse reads
    /// (the top-level file and those it includes).
    static constexpr std::size_t maxIncludedFiles{16384};
    static constexpr std::uint64_t maxIncludedBytes{std::uint64_t{1} << 30};
    /// Expansion passes of one text; a text still holding variables after them is refused.
    static constexpr int maxExpansionPasses{32};
    /// Growth of one text by its expansion, and length of all expanded texts of one parse.
    static constexpr std::size_t maxExpandedLength{65536};
    static constexpr std::uint64_t maxExpandedTotal{std::uint64_t{64} << 20};

    /// No listener; the base directory is the process's current directory (throws the
    /// platform's error when there is none).
    Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    void setListener(ParserListener* listener) { listener_ = listener; }
    ParserListener* listener() const { return listener_; }

    /// Parses the file at `path`.
    void readFile(const std::filesystem::path& path);
    /// Parses `text` as the content of a file at `path`; the path names the file in messages,
    /// sets the base directory and resolves #include, nothing is read from it.
    void readText(const std::filesystem::path& path, std::string_view text);
    /// Forgets the included files, the definitions, the open header and the open block.
    void reset();

    /// The folder of the top-level file of the last parse (at first the current directory).
    const std::filesystem::path& baseDirectory() const { return baseDirectory_; }
    /// The path texts of every file opened by the last parse, the top-level one included.
    const absl::flat_hash_set<std::string>& includedFiles() const { return includedFiles_; }

  private:
    void parse(const std::filesystem::path& path, std::unique_ptr<Reader> reader);
    void includeFile(const std::filesystem::path& path, std::unique_ptr<Reader> reader,
                     const TextSpan& span);
    std::size_t skipComment(Reader& reader);
    void readDirective(Reader& reader);
    void readHeader(Reader& reader);
    void readOpcode(Reader& reader);
    void flushBlock();
    void define(const std::string& name, std::string value);
    /// The text with its variables replaced, or nothing when a limit stopped the expansion
    /// (reported as an error).
    std::optional<std::string> expandVariables(std::string text, const TextSpan& span);

    void error(const TextSpan& span, const std::string& message);
    void warning(const TextSpan& span, const std::string& message);

    ParserListener* listener_{nullptr};
    std::filesystem::path baseDirectory_;
    std::vector<std::unique_ptr<Reader>> readers_;
    absl::flat_hash_set<std::string> includedFiles_;
    absl::flat_hash_map<std::string, std::string> definitions_;
    /// The distinct lengths of the defined names, ascending: a variable is the shortest defined
    /// name that starts its identifier run, so only these prefixes need a look-up.
    std::vector<std::size_t> definitionLengths_;
    std::optional<std::string> header_;
    std::vector<Opcode> block_;
    std::size_t includeCount_{0};
    std::uint64_t includedBytes_{0};
    std::uint64_t expandedBytes_{0};
};
} // namespace sfz

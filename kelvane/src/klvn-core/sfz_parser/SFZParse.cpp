/*
 * Turns an SFZ file into headers and opcodes in two passes joined by one string. The first pass
 * reads the root file, replaces each directive line, pulls in included files recursively and
 * substitutes variables, adding its text through one size-checked function; a single state object
 * carries the variables, the stack of open files and the overflow flag through the recursion. The
 * second pass is a character state machine over that combined text and touches no files. Line
 * numbers in its messages therefore count lines of the combined text, not of a file on disk.
 */
#include "sfz_parser/SFZParse.h"
#include "infrastructure/FileNotFound.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "infrastructure/PathText.h"
#include "utils/Logging.h"

namespace klvn::sfz_support
{
namespace fs = std::filesystem;

namespace
{
// Plain ASCII ranges instead of std::isalnum, whose result depends on the locale and which is
// undefined for negative char values such as UTF-8 bytes on signed-char platforms.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// The result is a view into `text`, so it lives only as long as the caller's buffer; a text made
// up wholly of `chars` gives an empty view.
std::string_view trimTrailing(std::string_view text, std::string_view chars)
{
    const auto last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// The match is exact and case-sensitive: "region" is known, "Region" gives `unknown`. The header
// stays in the document either way, with its name as written.
SFZParser::Header::Type headerTypeFor(std::string_view name)
{
    using T = SFZParser::Header;
    if (name == "region")
        return T::region;
    if (name == "group")
        return T::group;
    if (name == "control")
        return T::control;
    if (name == "global")
        return T::global;
    if (name == "curve")
        return T::curve;
    if (name == "effect")
        return T::effect;
    if (name == "master")
        return T::master;
    if (name == "midi")
        return T::midi;
    if (name == "sample")
        return T::sample;
    return T::unknown;
}

// The opcodes whose values are file-system paths ("sample" and the control header's
// "default_path"), as the SFZ player reads them.
bool isPathValuedKey(std::string_view key)
{
    return key == "sample" || key == "default_path";
}

// The existence test of an include candidate; raises for failures that do not mean absent.
bool includeCandidateExists(const fs::path& candidate)
{
    std::error_code ec;
    const bool present = fs::exists(candidate, ec);
    // Some failures only mean that the candidate is absent, and the caller then tries its next
    // one. Anything else, such as a denied directory, is thrown; nothing in this file catches it,
    // so it ends the whole parse and not just this include.
    if (ec && !infrastructure::meansFileNotFound(ec))
        throw fs::filesystem_error("exists", candidate, ec);
    return present && !ec;
}
} // namespace

// The parser calls `onError` without testing it, and an empty std::function throws when called.
// Replace the default with another callable, never with an empty one.
SFZParser::SFZParser()
    : onError([](const std::string& message)
              { KLVN_LOG_WARNING(std::string("SFZParser error: ") + message); })
{
}

bool loadTextFile(const fs::path& path, std::string& out, std::size_t maxBytes)
{
    std::error_code ec;
    // Tested before opening, because merely opening a FIFO can block.
    if (!fs::is_regular_file(path, ec) || ec)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    // tellg gives -1 on failure, so the sign is tested before the cast; cast first, -1 would
    // become a huge size. The limit is checked before the buffer is allocated.
    if (end < 0 || static_cast<std::uintmax_t>(end) > maxBytes)
        return false;
    in.seekg(0, std::ios::beg);
    std::string content(static_cast<std::size_t>(end), '\0');
    if (!content.empty())
    {
        in.read(content.data(), static_cast<std::streamsize>(content.size()));
        // A file that shrank while it was read keeps what was there.
        content.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    }
    // `out` is assigned only here, so each failure above leaves the caller's string untouched.
    out = std::move(content);
    return true;
}

// Resolves symbolic links and ".." in the part of the path that exists, so that two spellings of
// one file compare equal. The fallback compares by spelling alone.
fs::path canonicalIncludePath(const fs::path& path)
{
    std::error_code ec;
    auto canonical = fs::weakly_canonical(path, ec);
    if (ec || canonical.empty())
        return path.lexically_normal();
    return canonical;
}

// An unreadable root file gives empty text and so, after its report, an empty document.
SFZParser::Document SFZParser::parse(const fs::path& file)
{
    const auto text = readAndPreprocess(file);
    return parseText(text);
}

std::string SFZParser::readAndPreprocess(const fs::path& file)
{
    std::string content;
    if (!loadTextFile(file, content, maxCombinedText))
    {
        onError("Unable to read SFZ file '" + infrastructure::pathToUtf8(file) + "'");
        return {};
    }
    PreprocessState state;
    state.rootDirectory = file.parent_path();
    // The root file is the first entry of the stack, so a file that includes itself is caught at
    // once. It also counts towards the depth limit: with a limit of 16, fifteen nested includes
    // fit below it.
    state.includeStack.push_back(canonicalIncludePath(file));
    std::string out;
    out.reserve(content.size());
    preprocessText(state, content, file.parent_path(), out);
    return out;
}

// The one place where preprocessed text grows. A piece that would cross the limit is dropped
// whole, and the flag then turns every later call into a no-op, so the report comes once.
void SFZParser::append(PreprocessState& state, std::string& out, std::string_view text)
{
    if (state.overflowed || text.empty())
        return;
    // The size is that of the string passed in, which for an #include argument is a short scratch
    // string and not the combined text.
    if (out.size() + text.size() > maxCombinedText)
    {
        state.overflowed = true;
        onError("SFZ text longer than " + std::to_string(maxCombinedText) +
                " bytes after #include and variable expansion; the rest is ignored");
        return;
    }
    out.append(text);
}

// Works line by line and calls itself through runInclude for nested files. The block-comment flag
// is local to a call, while `state` is shared, so a variable defined in an included file is also
// known to the lines after the #include.
void SFZParser::preprocessText(PreprocessState& state, std::string_view text,
                               const fs::path& currentDirectory, std::string& out)
{
    bool inBlock = false;
    std::size_t lineStart = 0;
    while (lineStart < text.size() && !state.overflowed)
    {
        const auto lf = text.find('\n', lineStart);
        // The line keeps its '\n', so copying lines also copies their line ends; the last line may
        // have none.
        const std::size_t lineEnd = lf == std::string_view::npos ? text.size() : lf + 1;
        const auto line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd;

        std::size_t p = 0;
        while (p < line.size() && isBlankOrTab(line[p]))
            ++p;
        // A directive needs '#' as the first non-blank character with a letter directly after it,
        // outside a block comment. Any other '#', as in "#1", is ordinary text.
        const bool directive =
            !inBlock && p + 1 < line.size() && line[p] == '#' && isAsciiLetter(line[p + 1]);
        if (directive)
        {
            // The comment markers of the whole line decide whether a block comment runs on.
            bool flag = false;
            for (std::size_t k = 0; k + 1 < line.size(); ++k)
            {
                if (line[k] == '/' && line[k + 1] == '*')
                {
                    flag = true;
                    ++k;
                }
                else if (line[k] == '*' && line[k + 1] == '/')
                {
                    flag = false;
                    ++k;
                }
                else if (line[k] == '/' && line[k + 1] == '/')
                {
                    flag = false;
                    break;
                }
            }
            std::size_t nameEnd = p + 1;
            std::string name;
            // Lower-cased while it is collected, so "#Include" and "#include" are the same
            // directive.
            while (nameEnd < line.size() && isAsciiLetter(line[nameEnd]))
                name += lowerAscii(line[nameEnd++]);
            const auto argument = line.substr(nameEnd);
            if (name == "define")
                runDefine(state, argument);
            else if (name == "include")
                runInclude(state, argument, currentDirectory, out);
            else
                onError("Unsupported directive '#" + name + "' ignored");
            // Stands in for the directive's own line end. Without it, an included file that ends
            // in "lokey=36" with no line end would run into the line after the #include.
            append(state, out, "\n");
            inBlock = flag;
            continue;
        }

        // An ordinary line: comments are copied as they stand, the rest is expanded.
        std::size_t segment = 0;
        std::size_t k = 0;
        while (k < line.size())
        {
            const bool pair = k + 1 < line.size();
            if (!inBlock)
            {
                // The text before the marker is expanded first, then `segment` moves to the
                // marker, so the comment is later copied without its '$' names being looked up.
                if (pair && line[k] == '/' && line[k + 1] == '*')
                {
                    expandVariables(state, line.substr(segment, k - segment), out);
                    inBlock = true;
                    segment = k;
                    k += 2; // the opener's '*' never starts a closing marker
                    continue;
                }
                if (pair && line[k] == '/' && line[k + 1] == '/')
                {
                    expandVariables(state, line.substr(segment, k - segment), out);
                    append(state, out, line.substr(k));
                    // Moves `segment` to the end as well, so the tail step after the loop does not
                    // write the comment a second time.
                    segment = k = line.size();
                    break;
                }
                ++k;
            }
            else
            {
                if (pair && line[k] == '*' && line[k + 1] == '/')
                {
                    append(state, out, line.substr(segment, k + 2 - segment));
                    inBlock = false;
                    k += 2;
                    segment = k;
                    continue;
                }
                ++k;
            }
        }
        // The rest of the line after the last marker; whether it is copied or expanded depends on
        // the state the line ended in.
        if (segment < line.size())
        {
            if (inBlock)
                append(state, out, line.substr(segment));
            else
                expandVariables(state, line.substr(segment), out);
        }
    }
}

// Stores the value unexpanded. For "#define $KEY 36 // low" the name becomes "$KEY", with its
// dollar sign, and the value "36".
void SFZParser::runDefine(PreprocessState& state, std::string_view argument)
{
    std::size_t p = 0;
    while (p < argument.size() && isBlankOrTab(argument[p]))
        ++p;
    std::size_t q = p + 1;
    while (q < argument.size() && isNameChar(argument[q]))
        ++q;
    // The length test must come first: with an empty argument `p` is already past the end and must
    // not be used as an index. `q == p + 1` means a '$' with no name after it.
    if (p >= argument.size() || argument[p] != '$' || q == p + 1)
    {
        onError("Malformed #define; expected '#define $name value'");
        return;
    }
    const std::string name(argument.substr(p, q - p));
    while (q < argument.size() && isBlankOrTab(argument[q]))
        ++q;
    auto value = argument.substr(q);
    if (const auto comment = value.find("//"); comment != std::string_view::npos)
        value = value.substr(0, comment);
    value = trimTrailing(value, " \t\r\n");
    if (value.empty())
    {
        onError("Malformed #define of '" + name + "'; no value given");
        return;
    }
    // An upper bound on name length, dollar sign included, where expandVariables starts its
    // search. It must be raised with every insertion, or longer names would never be tried.
    state.longestVariableName = std::max(state.longestVariableName, name.size());
    // A second #define of a name replaces the value for the text that follows; earlier lines have
    // already been expanded.
    state.variables[name] = std::string(value);
}

// Resolves the path, checks the loop, depth, count and overflow limits, then preprocesses the file
// straight into `out` at the place of the directive. Each refusal skips just this include.
void SFZParser::runInclude(PreprocessState& state, std::string_view argument,
                           const fs::path& currentDirectory, std::string& out)
{
    std::string expanded;
    // Variables are allowed in the path, so they are replaced before the quotes are looked for.
    expandVariables(state, argument, expanded);
    std::string pathText;
    if (const auto open = expanded.find('"'); open != std::string::npos)
    {
        const auto close =
            open + 1 < expanded.size() ? expanded.find('"', open + 1) : std::string::npos;
        if (close == std::string::npos)
        {
            onError("Malformed #include directive");
            return;
        }
        pathText = expanded.substr(open + 1, close - open - 1);
    }
    else
    {
        std::string_view view(expanded);
        std::size_t lead = 0;
        while (lead < view.size() && isBlankOrTab(view[lead]))
            ++lead;
        pathText = std::string(trimTrailing(view.substr(lead), " \t\r\n"));
    }
    // Turns "drums\kick.sfz" into "drums/kick.sfz", since a backslash is no separator on POSIX
    // systems.
    for (auto& c : pathText)
        if (c == '\\')
            c = '/';

    const fs::path written(pathText);
    // The root file's folder is tried first and the including file's folder second, so if both
    // hold the name, the root's copy is used. An absolute path replaces the folder in either join.
    fs::path candidate = (state.rootDirectory / written).lexically_normal();
    if (!includeCandidateExists(candidate))
    {
        candidate = (currentDirectory / written).lexically_normal();
        if (!includeCandidateExists(candidate))
        {
            onError("Unable to resolve #include \"" + pathText + "\"");
            return;
        }
    }
    const auto identity = canonicalIncludePath(candidate);
    const auto shown = infrastructure::pathToUtf8(fs::path(candidate).make_preferred());
    // Looks only at files still open. Including one file twice in a row is allowed, because its
    // entry is popped after the first time.
    for (const auto& open : state.includeStack)
        if (open == identity)
        {
            onError("Recursive #include of '" + shown + "' ignored");
            return;
        }
    if (state.includeStack.size() >= maxIncludeDepth)
    {
        onError("#include nested deeper than " + std::to_string(maxIncludeDepth) + " at '" + shown +
                "'; ignored");
        return;
    }
    // Unlike the depth, this count never goes down, so it bounds the total number of expansions
    // even when the nesting stays shallow.
    if (state.includeCount >= maxIncludeCount)
    {
        onError("#include expanded more than " + std::to_string(maxIncludeCount) +
                " files; ignoring '" + shown + "'");
        return;
    }
    // Expanding the argument above may itself have set the flag; the file is then not read at all.
    if (state.overflowed)
        return;
    std::string content;
    if (!loadTextFile(candidate, content, maxCombinedText))
    {
        onError("Unable to read #include '" + shown + "'");
        return;
    }
    ++state.includeCount;
    state.includeStack.push_back(identity);
    preprocessText(state, content, candidate.parent_path(), out);
    state.includeStack.pop_back();
}

// Copies `segment` to `out` with its variables replaced. An inserted value is not scanned again,
// so a '$' inside a value is copied as it stands and definitions cannot expand in a loop.
void SFZParser::expandVariables(PreprocessState& state, std::string_view segment, std::string& out)
{
    std::size_t from = 0;
    while (from < segment.size())
    {
        const auto dollar = segment.find('$', from);
        if (dollar == std::string_view::npos)
        {
            append(state, out, segment.substr(from));
            return;
        }
        append(state, out, segment.substr(from, dollar - from));
        std::size_t run = dollar + 1;
        while (run < segment.size() && isNameChar(segment[run]))
            ++run;
        if (run == dollar + 1)
        {
            // A '$' without a name character after it is ordinary text and is not reported.
            append(state, out, "$");
            from = dollar + 1;
            continue;
        }
        // The longest defined name that is a prefix of '$' and the run.
        std::size_t length = std::min(run - dollar, state.longestVariableName);
        bool found = false;
        // Tries shorter and shorter names down to '$' plus one character. With $K=3 and $KEY=36,
        // "$KEY12" starts at "$KEY" and gives "3612"; starting with the shortest would give
        // "3EY12".
        for (; length >= 2; --length)
        {
            const auto it = state.variables.find(segment.substr(dollar, length));
            if (it != state.variables.end())
            {
                append(state, out, it->second);
                from = dollar + length;
                found = true;
                break;
            }
        }
        if (!found)
        {
            onError("Undefined variable '" + std::string(segment.substr(dollar, run - dollar)) +
                    "'");
            // Writes the '$' alone and goes on behind it, so the unknown name stays in the text as
            // written.
            append(state, out, "$");
            from = dollar + 1;
        }
    }
}

// Reads the text in one forward pass. `i` never moves back, which both the line counter and the
// cached key stop rely on.
SFZParser::Document SFZParser::parseText(std::string_view t)
{
    Document doc;
    const std::size_t n = t.size();
    enum class State
    {
        normal,
        lineComment,
        blockComment,
        header
    } st{State::normal};

    int line = 1;
    std::size_t countedTo = 0;
    // Counts on from the last position asked for, so many reports cost one pass over the text in
    // total. Positions must not decrease between calls.
    auto lineAt = [&](std::size_t pos)
    {
        for (; countedTo < pos; ++countedTo)
            if (t[countedTo] == '\n')
                ++line;
        return line;
    };
    // At the last position this returns the character itself, which keeps the read inside the
    // text.
    auto nextOf = [&](std::size_t pos) { return pos + 1 < n ? t[pos + 1] : t[pos]; };

    // The next '=', space, CR or LF from a key attempt; reused by later attempts inside the same
    // stray word, which would find the same stop.
    std::size_t keyStop = 0;
    bool keyStopValid = false;

    std::size_t i = 0;
    while (i < n)
    {
        const char c = t[i];
        switch (st)
        {
        case State::lineComment:
            // The line end also ends the comment; it is consumed below with the other characters.
            if (c == '\r' || c == '\n')
                st = State::normal;
            ++i;
            continue;
        case State::blockComment:
            if (c == '*' && i + 1 < n && t[i + 1] == '/')
            {
                i += 2;
                st = State::normal;
            }
            else
                ++i;
            continue;
        case State::header:
            if (c == ' ')
                onError("Invalid character '32' in region at " + std::to_string(lineAt(i)));
            else if (c == '>')
            {
                // The type is set only at '>', so a header cut off by the end of the text stays
                // `unknown`. `back()` is valid here because '<' added the header before entering
                // this state.
                doc.back().type = headerTypeFor(doc.back().name);
                st = State::normal;
            }
            else
                doc.back().name += c;
            ++i;
            continue;
        case State::normal:
            break;
        }

        if (c == '/' && nextOf(i) == '*')
        {
            st = State::blockComment;
            i += 2;
            continue;
        }
        if (c == '\n' || c == '\r' || c == ' ')
        {
            ++i;
            continue;
        }
        // Outside a value a single '/' is enough to start a line comment. It also catches the rest
        // of a non-path value that was ended at its '/'.
        if (c == '/')
        {
            st = State::lineComment;
            ++i;
            continue;
        }
        if (c == '<')
        {
            doc.emplace_back();
            st = State::header;
            ++i;
            continue;
        }

        // An opcode: the key runs to '='.
        if (!keyStopValid || keyStop < i)
        {
            // Searched again only once `i` has passed the old stop; otherwise a long stray word
            // would be scanned to its end from each of its characters.
            const auto stop = t.find_first_of("= \r\n", i);
            keyStop = stop == std::string_view::npos ? n : stop;
            keyStopValid = true;
        }
        // No '=' before the next blank or line end, so this is no key. One character is skipped
        // and the scan tries again, so a '<' or '/' inside the stray word still takes effect.
        if (keyStop >= n || t[keyStop] != '=')
        {
            onError("Invalid syntax at " + std::to_string(lineAt(i)));
            ++i;
            continue;
        }
        Opcode op;
        op.key.reserve(keyStop - i);
        for (std::size_t k = i; k < keyStop; ++k)
            op.key += lowerAscii(t[k]);
        // A path keeps its slashes: only a comment ends it there. Any other value ends at its
        // first '/'.
        const bool pathKey = isPathValuedKey(op.key);

        std::size_t j = keyStop + 1;
        bool seenBlank = false;
        std::size_t wordEnd = 0;
        bool wordHasEquals = false;
        while (j < n)
        {
            const char v = t[j];
            const char next = nextOf(j);
            if (v == ' ')
            {
                op.value += v;
                seenBlank = true;
                ++j;
                continue;
            }
            if (v == '/' && (next == '*' || next == '/' || !pathKey))
                break;
            if (v == '\r' || v == '\n' || v == '<')
                break;
            if (seenBlank)
            {
                // After a blank, each new word is tested once for '='. In "sample=Grand Piano.wav
                // lokey=36" the word "Piano.wav" has none and joins the value, while "lokey=36"
                // ends it.
                if (j >= wordEnd)
                {
                    const auto stop = t.find_first_of(" \r\n", j);
                    wordEnd = stop == std::string_view::npos ? n : stop;
                    wordHasEquals = std::memchr(t.data() + j, '=', wordEnd - j) != nullptr;
                }
                if (wordHasEquals)
                    break; // the word is the next opcode; the scan resumes at it
            }
            op.value += v;
            ++j;
        }
        auto trimmed = trimTrailing(op.value, " \r\n");
        // Removes one pair of enclosing quotes; the size test keeps a lone quote from counting as
        // both.
        if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
            trimmed = trimmed.substr(1, trimmed.size() - 2);
        // `trimmed` points into `op.value`, so a separate string is built before the old one is
        // replaced.
        op.value = std::string(trimmed);
        // An opcode before the first header has no owner and is dropped without a report.
        if (!doc.empty())
            doc.back().opcodes.push_back(std::move(op));
        // Resumes at the character that ended the value, so a '<', a comment or the next key is
        // handled by the main loop.
        i = j;
    }
    return doc;
}
} // namespace klvn::sfz_support

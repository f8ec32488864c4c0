/*
 * Turns SFZ text into listener calls by running a stack of readers, with the innermost open file
 * on top. The main loop skips blanks and comments, then lets the next character choose between a
 * directive, a header and an opcode; a reader at its end is popped, so that the including file
 * resumes after its #include. Opcodes gather in block_ until the next header or the end of the
 * parse hands them over with header_. Definitions are stored as written and replaced when a name,
 * value or include path is read, so a #define acts only on text read after it.
 */
#include "tamsel/parser/Parser.h"

#include "tamsel/parser/AbslText.h"
#include "tamsel/parser/TextChars.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace sfz
{
// Helpers live in a namespace of their own so that unity builds of the library never see two
// files' helpers of one name.
namespace parser_impl
{
constexpr std::string_view blanksAndLineEnds{" \t\r\n"};
constexpr std::string_view blanks{" \t"};

bool isLineEnd(int c)
{
    return c == '\n' || c == '\r';
}

/// Consumes up to the next LF, which is given back, or to the end of the source.
void skipRestOfLine(Reader& reader)
{
    for (;;)
    {
        const int c = reader.getChar();
        if (c < 0)
            return;
        if (c == '\n')
        {
            reader.putBackChar(c);
            return;
        }
    }
}

/// Consumes letters, digits and '_' (and '$' when asked).
std::string readIdentifier(Reader& reader, bool withDollar = false)
{
    std::string word;
    if (withDollar)
        reader.takeWhile(word, [](int c) { return text::isIdentifierChar(c) || c == '$'; });
    else
        reader.takeWhile(word, [](int c) { return text::isIdentifierChar(c); });
    return word;
}

/// At a '/': consumes it and tells whether a comment starts there; if not, gives it back.
bool atCommentStart(Reader& reader)
{
    if (reader.peekChar() != '/')
        return false;
    // peekChar sees one character ahead, so the slash is taken out for a moment to look at the one
    // behind it. Giving it back also restores the column.
    reader.getChar();
    const int next = reader.peekChar();
    reader.putBackChar('/');
    return next == '/' || next == '*';
}

/// The value of an opcode. It ends at a line end, the end of the source, a comment, or a '<';
/// and before a run of blanks that is followed by one of those, by #define or #include, or by
/// the next opcode's name and '='. Blanks followed by anything else belong to the value (file
/// names may hold spaces). What follows the value stays in the reader.
///
/// The scan looks ahead only over a blank run and the word after it, so a long line of many
/// opcodes is read in linear time.
std::string readValueText(Reader& reader)
{
    std::string value;
    // Characters that can neither end the value nor start a blank run are taken in one go.
    const auto plain = [](int c)
    { return c >= 0 && !text::isBlank(c) && !isLineEnd(c) && c != '<' && c != '/'; };
    for (;;)
    {
        reader.takeWhile(value, plain);
        const int c = reader.peekChar();
        if (c < 0 || isLineEnd(c) || c == '<' || (c == '/' && atCommentStart(reader)))
            return value;
        if (!text::isBlank(c))
        {
            // A slash that starts no comment belongs to the value, as in a path "kit/a.wav". It
            // has to be taken here because plain refuses it, and the loop would otherwise not
            // advance.
            value.push_back(static_cast<char>(reader.getChar()));
            continue;
        }
        // The blanks are held apart until what follows them is known: they either join the value
        // or go back to the reader. With "a b.wav key=60" the first run is followed by "b" and no
        // '=', so it is kept; the second is followed by "key" and '=', so the value is "a b.wav".
        std::string run;
        while (text::isBlank(reader.peekChar()))
            run.push_back(static_cast<char>(reader.getChar()));
        const int next = reader.peekChar();
        if (next < 0 || isLineEnd(next) || next == '<' || (next == '/' && atCommentStart(reader)))
        {
            reader.putBackText(run);
            return value;
        }
        if (next == '#')
        {
            reader.getChar();
            std::string word = "#" + readIdentifier(reader);
            if (word == "#define" || word == "#include")
            {
                // The word goes back before the blanks because text given back last is read first.
                // In the other order the reader would yield the word ahead of its blanks.
                reader.putBackText(word);
                reader.putBackText(run);
                return value;
            }
            value += run;
            value += word;
            continue;
        }
        if (text::isIdentifierChar(next))
        {
            // A '$' is accepted so that an opcode name built from a variable, such as "key$n=",
            // also ends the value before it.
            std::string word = readIdentifier(reader, true);
            if (reader.peekChar() == '=')
            {
                reader.putBackText(word);
                reader.putBackText(run);
                return value;
            }
            value += run;
            value += word;
            continue;
        }
        value += run;
    }
}

/// Taken by value: a position handed over as a temporary moves in, without touching the count
/// of its shared path.
TextSpan spanOf(TextPosition start, TextPosition end)
{
    return TextSpan{std::move(start), std::move(end)};
}
} // namespace parser_impl

Parser::Parser() : baseDirectory_(std::filesystem::current_path()) {}

void Parser::readFile(const std::filesystem::path& path)
{
    parse(path, nullptr);
}

void Parser::readText(const std::filesystem::path& path, std::string_view text)
{
    parse(path, std::make_unique<StringViewReader>(path, text));
}

// includeFile recognises the top-level file by includedFiles_ being empty, so this must run before
// each parse. The reader stack and the limit counters are not touched here; parse clears them
// itself.
void Parser::reset()
{
    includedFiles_.clear();
    definitions_.clear();
    definitionLengths_.clear();
    header_.reset();
    block_.clear();
}

void Parser::parse(const std::filesystem::path& path, std::unique_ptr<Reader> reader)
{
    reset();
    readers_.clear();
    includeCount_ = 0;
    includedBytes_ = 0;
    expandedBytes_ = 0;
    if (listener_)
        listener_->beginParse();

    // The empty span marks the top-level file, which no #include asked for. If it cannot be
    // opened, the stack stays empty, the loop below does not run and the listener still gets
    // endParse.
    includeFile(path, std::move(reader), TextSpan{});

    while (!readers_.empty())
    {
        // The reference stays valid when an #include pushes another reader: the vector may move
        // its pointers, but the readers themselves stay where they are.
        Reader& top = *readers_.back();
        // Blanks and comments can alternate, so both are tried again until a round consumes
        // nothing. What is left is then the end of the source or the start of a directive, header
        // or opcode.
        for (;;)
        {
            std::size_t skipped = top.skipAnyOf(parser_impl::blanksAndLineEnds);
            skipped += skipComment(top);
            if (skipped == 0)
                break;
        }
        const int c = top.peekChar();
        if (c < 0)
            readers_.pop_back();
        else if (c == '#')
            readDirective(top);
        else if (c == '<')
            readHeader(top);
        else
            readOpcode(top);
    }

    // A block is handed over when the next header arrives, so the last one has to be handed over
    // here.
    flushBlock();
    block_.clear();
    if (listener_)
        listener_->endParse();
}

void Parser::includeFile(const std::filesystem::path& requested, std::unique_ptr<Reader> reader,
                         const TextSpan& span)
{
    std::filesystem::path path = requested;
    if (!path.empty() && !path.is_absolute())
        path = baseDirectory_ / path;

    // Must be worked out before the insertion at the end of this function, which makes
    // includedFiles_ non-empty for the rest of the parse.
    const bool topLevel = includedFiles_.empty() && readers_.empty();
    if (includedFiles_.empty())
        baseDirectory_ = path.parent_path();

    TextSpan where = span;
    // Without an #include to point at, messages get a zero-length span at the start of the file,
    // so that the listener still learns which file they concern.
    if (span.empty())
    {
        const auto file = std::make_shared<const std::filesystem::path>(path);
        where = TextSpan{{file, 0, 0}, {file, 0, 0}};
    }

    // Files may include themselves or each other, as no check for repeats is made; this limit is
    // what ends such a chain. It counts the readers open at this moment, while includeCount_
    // counts all includes of the parse.
    if (readers_.size() >= maxIncludeDepth)
    {
        error(where, "Exceeded maximum include depth (" + std::to_string(maxIncludeDepth) + ")");
        return;
    }
    if (!topLevel && includeCount_ >= maxIncludedFiles)
    {
        error(where, "Exceeded maximum number of included files (" +
                         std::to_string(maxIncludedFiles) + ")");
        return;
    }

    if (!reader)
    {
        auto fileReader = std::make_unique<FileReader>(path);
        if (fileReader->failed())
        {
            error(where, "Cannot open file for reading: " + path.string());
            return;
        }
        // The top-level file counts towards the total too, so that a huge file is refused
        // before it is read rather than parsed for minutes.
        std::error_code ignored;
        const auto size = std::filesystem::file_size(path, ignored);
        const std::uint64_t bytes = ignored ? 0 : static_cast<std::uint64_t>(size);
        // The new size is compared with the room left instead of adding first, so the sum cannot
        // overflow. The subtraction cannot wrap either, because includedBytes_ grows only after
        // this check and so stays within the limit.
        if (bytes > maxIncludedBytes - includedBytes_)
        {
            error(where, std::string(topLevel ? "Exceeded maximum size of an instrument file ("
                                              : "Exceeded maximum total size of included files (") +
                             std::to_string(maxIncludedBytes) + " bytes)");
            return;
        }
        includedBytes_ += bytes;
        reader = std::move(fileReader);
    }
    if (!topLevel)
        ++includeCount_;

    // A set, so a file included twice is listed once, though each inclusion adds to includeCount_.
    includedFiles_.insert(path.string());
    // The new reader is now on top, so its whole content is read before anything that follows the
    // #include in the including file.
    readers_.push_back(std::move(reader));
}

// Returns the number of characters consumed, 0 when no comment starts here; the reader is then as
// it was before the call. The main loop relies on that 0 to stop skipping.
std::size_t Parser::skipComment(Reader& reader)
{
    if (reader.peekChar() != '/')
        return 0;
    const TextPosition start = reader.position();
    reader.getChar();
    const int kind = reader.peekChar();
    if (kind != '/' && kind != '*')
    {
        reader.putBackChar('/');
        return 0;
    }
    reader.getChar();
    std::size_t count = 2;
    if (kind == '/')
    {
        for (;;)
        {
            const int c = reader.getChar();
            if (c < 0)
                return count;
            ++count;
            // The line end is consumed with the comment. Of a CR LF pair only the CR is taken, and
            // the main loop skips the LF as a blank.
            if (parser_impl::isLineEnd(c))
                return count;
        }
    }
    for (;;)
    {
        const int c = reader.getChar();
        if (c < 0)
        {
            error(parser_impl::spanOf(start, reader.position()), "Unterminated block comment.");
            return count;
        }
        ++count;
        if (c == '*' && reader.takeChar('/'))
            return count + 1;
    }
}

void Parser::readDirective(Reader& reader)
{
    const TextPosition start = reader.position();
    if (!reader.takeChar('#'))
    {
        error(parser_impl::spanOf(start, reader.position()), "Expected `#` at start of directive.");
        parser_impl::skipRestOfLine(reader);
        return;
    }
    const std::string word = parser_impl::readIdentifier(reader);

    if (word == "define")
    {
        // Line ends are not skipped here, so the name must stand on the line of its #define. The
        // same holds for the value, which is empty if the line ends first.
        reader.skipAnyOf(parser_impl::blanks);
        std::string name;
        if (reader.takeChar('$'))
            name = parser_impl::readIdentifier(reader);
        if (name.empty())
        {
            error(parser_impl::spanOf(start, reader.position()),
                  "Expected $identifier after #define.");
            parser_impl::skipRestOfLine(reader);
            return;
        }
        reader.skipAnyOf(parser_impl::blanks);
        // The value is one word: it ends at a blank, a line end, the end or a comment, and
        // what follows it is read on as ordinary text.
        std::string value;
        for (;;)
        {
            const int c = reader.peekChar();
            if (c < 0 || parser_impl::isLineEnd(c) || text::isBlank(c) ||
                (c == '/' && parser_impl::atCommentStart(reader)))
                break;
            value.push_back(static_cast<char>(reader.getChar()));
        }
        // The value is stored unexpanded; a variable inside it is resolved when the definition is
        // used, with the definitions in force by then.
        define(name, std::move(value));
        return;
    }

    if (word == "include")
    {
        reader.skipAnyOf(parser_impl::blanks);
        bool quoted = false;
        std::string pathText;
        TextPosition pathStart;
        TextPosition pathEnd;
        if (reader.takeChar('"'))
        {
            pathStart = reader.position();
            for (;;)
            {
                const int c = reader.peekChar();
                if (c < 0 || c == '"' || parser_impl::isLineEnd(c))
                    break;
                pathText.push_back(static_cast<char>(reader.getChar()));
            }
            pathEnd = reader.position();
            quoted = reader.takeChar('"');
        }
        if (!quoted)
        {
            error(parser_impl::spanOf(start, reader.position()),
                  "Expected \"file.sfz\" after #include.");
            parser_impl::skipRestOfLine(reader);
            return;
        }
        // With "dir" defined as "kits", the path "$dir/a.sfz" becomes "kits/a.sfz". On failure the
        // error is already reported and the directive fully consumed, so reading goes on right
        // behind it.
        auto expanded = expandVariables(pathText, parser_impl::spanOf(pathStart, pathEnd));
        if (!expanded)
            return;
        // Done after the expansion, so that backslashes brought in by a definition are turned as
        // well.
        std::replace(expanded->begin(), expanded->end(), '\\', '/');
        // The span is computed from this reader before the call, and the reader is not read again
        // afterwards: the included file now sits on top of it.
        includeFile(std::filesystem::path{*expanded}, nullptr,
                    parser_impl::spanOf(start, reader.position()));
        return;
    }

    error(parser_impl::spanOf(start, reader.position()), "Unrecognized directive `" + word + "`");
    parser_impl::skipRestOfLine(reader);
}

void Parser::readHeader(Reader& reader)
{
    const TextPosition start = reader.position();
    if (!reader.takeChar('<'))
    {
        error(parser_impl::spanOf(start, reader.position()), "Expected `<` at start of header.");
        parser_impl::skipRestOfLine(reader);
        return;
    }
    std::string name;
    for (;;)
    {
        const int c = reader.peekChar();
        if (c < 0 || c == '>' || parser_impl::isLineEnd(c))
            break;
        name.push_back(static_cast<char>(reader.getChar()));
    }
    if (!reader.takeChar('>'))
    {
        error(parser_impl::spanOf(start, reader.position()), "Expected `>` at end of header.");
        parser_impl::skipRestOfLine(reader);
        return;
    }
    const TextSpan span = parser_impl::spanOf(start, reader.position());
    if (!text::isIdentifier(name))
    {
        error(span, "The header name `" + name + "` is not a valid identifier.");
        parser_impl::skipRestOfLine(reader);
        return;
    }
    // The old block goes out first, since flushBlock resets header_ and would wipe the new name.
    // The error returns above come before this step, so a malformed header leaves the open block
    // as it is and later opcodes still join it.
    flushBlock();
    header_ = name;
    if (listener_)
        listener_->headerFound(span, name);
}

void Parser::readOpcode(Reader& reader)
{
    const TextPosition start = reader.position();
    std::string rawName = parser_impl::readIdentifier(reader, true);
    const TextSpan nameSpan = parser_impl::spanOf(start, reader.position());
    if (rawName.empty())
    {
        error(parser_impl::spanOf(start, start), "Expected opcode name.");
        // This also keeps the main loop moving. The character here is neither a line end nor the
        // end of the source, so at least one character is consumed.
        parser_impl::skipRestOfLine(reader);
        return;
    }
    // The '=' must follow the name directly; a blank between them is an error.
    if (reader.peekChar() != '=')
    {
        error(nameSpan, "Expected `=` after opcode name.");
        parser_impl::skipRestOfLine(reader);
        return;
    }
    const auto name = expandVariables(std::move(rawName), nameSpan);
    if (!name)
    {
        parser_impl::skipRestOfLine(reader);
        return;
    }
    // Checked after the expansion, because a definition can bring in characters that a name may
    // not hold.
    if (!text::isIdentifier(*name))
    {
        error(nameSpan, "The opcode name `" + *name + "` is not a valid identifier.");
        parser_impl::skipRestOfLine(reader);
        return;
    }
    // Consumes the '=' seen by the peek above; the reader has not moved since.
    reader.getChar();
    TextPosition valueStart = reader.position();

    // Base64 uses '/' as a digit, so the ordinary value scan could take "//" inside the data for a
    // comment. Line ends are kept in the data.
    if (*name == "base64data")
    {
        // Embedded data runs across lines up to the next header or directive and is taken as
        // written: no comments, no variables.
        std::string data;
        for (;;)
        {
            const int c = reader.peekChar();
            if (c < 0 || c == '<' || c == '#')
                break;
            data.push_back(static_cast<char>(reader.getChar()));
        }
        const TextSpan valueSpan = parser_impl::spanOf(std::move(valueStart), reader.position());
        block_.emplace_back(*name, data);
        if (listener_)
            listener_->opcodeFound(nameSpan, valueSpan, *name, data);
        return;
    }

    std::string rawValue = parser_impl::readValueText(reader);
    // readValueText has given back whatever does not belong to the value, so the reader's position
    // is the value's exact end.
    const TextSpan valueSpan = parser_impl::spanOf(std::move(valueStart), reader.position());
    // Only a warning: the opcode still reaches opcodeFound and the block, but flushBlock drops a
    // block that has no header.
    if (!header_)
        warning(parser_impl::spanOf(start, reader.position()),
                "The opcode is not under any header.");
    const auto value = expandVariables(std::move(rawValue), valueSpan);
    // A value refused by a limit is neither added to the block nor passed to the listener;
    // expandVariables has reported the error.
    if (!value)
        return;
    block_.emplace_back(*name, *value);
    if (listener_)
        listener_->opcodeFound(nameSpan, valueSpan, *name, *value);
}

void Parser::flushBlock()
{
    if (header_ && listener_)
        listener_->blockComplete(*header_, block_);
    header_.reset();
    block_.clear();
}

// A second #define of a name replaces the first for the text read from then on; opcodes already
// read keep their expanded values.
void Parser::define(const std::string& name, std::string value)
{
    definitions_.insert_or_assign(name, std::move(value));
    const auto at =
        std::lower_bound(definitionLengths_.begin(), definitionLengths_.end(), name.size());
    // Each length is stored once, at its sorted place: with names of lengths 1 and 3 known, one of
    // length 2 goes between them and another of length 3 adds nothing.
    if (at == definitionLengths_.end() || *at != name.size())
        definitionLengths_.insert(at, name.size());
}

std::optional<std::string> Parser::expandVariables(std::string text, const TextSpan& span)
{
    if (text.find('$') == std::string::npos)
        return text;

    const std::size_t writtenSize = text.size();
    std::string current = std::move(text);
    std::string next;
    next.reserve(2 * writtenSize);
    // A definition may itself hold variables, which the next pass replaces. With x defined as "$y"
    // and y as "5", "$x" becomes "$y" in the first pass and "5" in the second.
    for (int pass = 0; current.find('$') != std::string::npos; ++pass)
    {
        if (pass == maxExpansionPasses)
        {
            error(span, "Variable expansion does not end after " +
                            std::to_string(maxExpansionPasses) +
                            " passes (a definition refers back to itself).");
            return std::nullopt;
        }
        next.clear();
        std::size_t i = 0;
        while (i < current.size())
        {
            if (current[i] != '$')
            {
                next.push_back(current[i++]);
                continue;
            }
            const std::size_t runStart = i + 1;
            std::size_t runEnd = runStart;
            while (runEnd < current.size() &&
                   text::isIdentifierChar(static_cast<unsigned char>(current[runEnd])))
                ++runEnd;
            if (runEnd == runStart)
            {
                warning(span, "Expected variable name after $.");
                // Only the '$' is dropped; the text after it is copied as it stands.
                i = runStart;
                continue;
            }
            const std::string_view run{current.data() + runStart, runEnd - runStart};
            bool found = false;
            // Lengths are tried from the shortest up and the first defined prefix wins. With a
            // defined as "1", "$ab" becomes "1b", even if ab is defined too.
            for (std::size_t length : definitionLengths_)
            {
                if (length > run.size())
                    break;
                const auto definition = definitions_.find(toAbsl(run.substr(0, length)));
                if (definition != definitions_.end())
                {
                    next += definition->second;
                    // Moves past the matched prefix only, so the rest of the run is copied as
                    // plain text.
                    i = runStart + length;
                    found = true;
                    break;
                }
            }
            if (!found)
            {
                warning(span, "The variable `" + std::string{run} + "` is not defined.");
                // An undefined variable vanishes with its whole run, so it leaves no '$' behind to
                // be expanded again.
                i = runEnd;
            }
            // Checked inside the pass, as definitions that repeat others can multiply the text
            // within a few passes, long before the pass limit is reached.
            if (next.size() > writtenSize + maxExpandedLength)
            {
                error(span, "Variable expansion exceeds " + std::to_string(maxExpandedLength) +
                                " characters.");
                return std::nullopt;
            }
        }
        std::swap(current, next);
    }
    // The minimum keeps the subtraction from wrapping below zero. The full length of the result
    // counts, not just its growth; texts without a '$' returned earlier and do not count.
    if (current.size() > maxExpandedTotal - std::min(expandedBytes_, maxExpandedTotal))
    {
        error(span, "Variable expansions exceed " + std::to_string(maxExpandedTotal) +
                        " characters in all.");
        return std::nullopt;
    }
    expandedBytes_ += current.size();
    return current;
}

// Only reports. Nothing is thrown and no state changes, so each caller must itself skip the faulty
// text and return.
void Parser::error(const TextSpan& span, const std::string& message)
{
    if (listener_)
        listener_->reportError(span, message);
}

void Parser::warning(const TextSpan& span, const std::string& message)
{
    if (listener_)
        listener_->reportWarning(span, message);
}
} // namespace sfz

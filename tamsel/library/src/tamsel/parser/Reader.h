/*
 * Character readers of the SFZ parser and the text positions it attaches to its messages.
 *
 * A Reader hands out one character at a time (0 to 255, -1 at the end of its source), looks one
 * ahead and takes back any number of characters it gave out, keeping the line and column of the
 * next character right throughout. Every position names the file it belongs to through one
 * shared path object, so positions stay valid after their reader is gone.
 *
 * FileReader reads a regular file; StringViewReader reads text that the caller keeps alive.
 * Readers are used by one thread at a time.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sfz
{
struct TextPosition
{
    /// The file the position belongs to; none in a default position.
    std::shared_ptr<const std::filesystem::path> file;
    /// 0-based; messages shown to people add 1.
    std::uint64_t line{0};
    /// 0-based: the number of characters already read on the line.
    std::uint64_t column{0};
};

struct TextSpan
{
    TextPosition start;
    TextPosition end;

    /// A span with no file at its start or its end is empty.
    bool empty() const { return !start.file || !end.file; }
};

class Reader
{
  public:
    explicit Reader(std::filesystem::path file);
    virtual ~Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    /// The next character (0 to 255), or -1 at the end of the source.
    int getChar()
    {
        int c;
        if (!putBack_.empty())
        {
            c = static_cast<unsigned char>(putBack_.back());
            putBack_.pop_back();
        }
        else
        {
            if (next_ == end_ && !refill())
                return -1;
            c = static_cast<unsigned char>(*next_++);
        }
        if (c == '\n')
            noteLineEnd();
        else
            ++column_;
        return c;
    }
    /// The next character without consuming it, or -1.
    int peekChar()
    {
        if (!putBack_.empty())
            return static_cast<unsigned char>(putBack_.back());
        if (next_ == end_ && !refill())
            return -1;
        return static_cast<unsigned char>(*next_);
    }
    /// Gives one character back (nothing for -1).
    void putBackChar(int c);
    /// Gives characters back so that they are read again in the order they were first read.
    /// Only characters that this reader handed out may be given back.
    void putBackText(std::string_view text);
    /// Consumes the next character if it is `c`.
    bool takeChar(int c);
    /// Appends to `out` the characters that follow for as long as `accept(c)` holds, and
    /// consumes them. `accept` must refuse LF, so that the line stays the same.
    template <typename Accept> void takeWhile(std::string& out, Accept accept)
    {
        for (;;)
        {
            if (!putBack_.empty())
            {
                const int c = peekChar();
                if (!accept(c))
                    return;
                out.push_back(static_cast<char>(getChar()));
                continue;
            }
            const char* stop = next_;
            while (stop != end_ && accept(static_cast<unsigned char>(*stop)))
                ++stop;
            out.append(next_, static_cast<std::size_t>(stop - next_));
            column_ += static_cast<std::uint64_t>(stop - next_);
            next_ = stop;
            if (stop != end_ || !refill())
                return;
        }
    }
    /// Consumes characters while they belong to `set`; returns how many.
    std::size_t skipAnyOf(std::string_view set);

    TextPosition position() const { return {file_, line_, column_}; }
    const std::shared_ptr<const std::filesystem::path>& file() const { return file_; }

  protected:
    /// Points the window of unread source bytes at the next stretch of the source; false at its
    /// end. Called only when the window is empty.
    virtual bool refill() = 0;
    void setWindow(const char* begin, const char* end) noexcept
    {
        begin_ = begin;
        next_ = begin;
        end_ = end;
    }

  private:
    void noteLineEnd();

    /// Source bytes not yet handed out; characters given back are read first.
    const char* begin_{nullptr};
    const char* next_{nullptr};
    const char* end_{nullptr};
    std::string putBack_;
    std::shared_ptr<const std::filesystem::path> file_;
    std::uint64_t line_{0};
    std::uint64_t column_{0};
    std::vector<std::uint64_t> lineEndColumns_;
};

/// Reads a file. Only regular files are opened (a device or a pipe could block or never end).
class FileReader final : public Reader
{
  public:
    explicit FileReader(const std::filesystem::path& path);

    /// The file could not be opened, or the stream is in a bad state.
    bool failed() const;

  protected:
    bool refill() override;

  private:
    std::ifstream stream_;
    std::filebuf* buffer_{nullptr};
    std::vector<char> chunk_;
};

/// Reads text owned by the caller, which must outlive the reader. The path only names the file
/// in positions.
class StringViewReader final : public Reader
{
  public:
    StringViewReader(std::filesystem::path file, std::string_view text);

  protected:
    /// The whole text is one window.
    bool refill() override { return false; }
};
} // namespace sfz

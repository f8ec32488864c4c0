#include "tamsel/parser/Reader.h"

#include <cstring>
#include <system_error>

namespace sfz
{
namespace reader_impl
{
constexpr std::size_t reservedRoom{256};
/// Bytes read from a file at a time.
constexpr std::size_t fileChunkSize{16384};
} // namespace reader_impl

Reader::Reader(std::filesystem::path file)
    : file_(std::make_shared<const std::filesystem::path>(std::move(file)))
{
    putBack_.reserve(reader_impl::reservedRoom);
    lineEndColumns_.reserve(reader_impl::reservedRoom);
}

void Reader::noteLineEnd()
{
    // Only the last few line ends are ever given back; keeping the newest half of the reserved
    // room bounds the memory of long files without allocating.
    if (lineEndColumns_.size() == reader_impl::reservedRoom)
        lineEndColumns_.erase(lineEndColumns_.begin(),
                              lineEndColumns_.begin() + reader_impl::reservedRoom / 2);
    lineEndColumns_.push_back(column_);
    ++line_;
    column_ = 0;
}

void Reader::putBackChar(int c)
{
    if (c < 0)
        return;
    const char byte = static_cast<char>(c);
    putBackText(std::string_view{&byte, 1});
}

void Reader::putBackText(std::string_view text)
{
    if (text.empty())
        return;
    // Text that the window has just handed out goes back by moving the window's start, so that
    // a look-ahead costs no copy; any other text waits in the put-back stack.
    const auto taken = static_cast<std::size_t>(next_ - begin_);
    if (putBack_.empty() && taken >= text.size() &&
        std::memcmp(next_ - text.size(), text.data(), text.size()) == 0)
    {
        next_ -= text.size();
    }
    else
    {
        for (auto it = text.rbegin(); it != text.rend(); ++it)
            putBack_.push_back(*it);
    }
    for (auto it = text.rbegin(); it != text.rend(); ++it)
    {
        if (*it == '\n')
        {
            // Guarded so that a misuse (text this reader never gave out) cannot underflow.
            if (line_ > 0)
                --line_;
            if (!lineEndColumns_.empty())
            {
                column_ = lineEndColumns_.back();
                lineEndColumns_.pop_back();
            }
            else
            {
                column_ = 0;
            }
        }
        else if (column_ > 0)
        {
            --column_;
        }
    }
}

bool Reader::takeChar(int c)
{
    const int next = peekChar();
    if (next < 0 || next != c)
        return false;
    getChar();
    return true;
}

std::size_t Reader::skipAnyOf(std::string_view set)
{
    std::size_t count = 0;
    if (set.empty())
        return 0;
    for (;;)
    {
        const int c = peekChar();
        if (c < 0 || set.find(static_cast<char>(c)) == std::string_view::npos)
            return count;
        getChar();
        ++count;
    }
}

FileReader::FileReader(const std::filesystem::path& path) : Reader(path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return;
    stream_.open(path, std::ios::in);
    if (stream_.is_open())
        buffer_ = stream_.rdbuf();
}

bool FileReader::failed() const
{
    return buffer_ == nullptr || stream_.bad();
}

bool FileReader::refill()
{
    if (buffer_ == nullptr)
        return false;
    chunk_.resize(reader_impl::fileChunkSize);
    const auto count = buffer_->sgetn(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    if (count <= 0)
        return false;
    setWindow(chunk_.data(), chunk_.data() + count);
    return true;
}

StringViewReader::StringViewReader(std::filesystem::path file, std::string_view text)
    : Reader(std::move(file))
{
    setWindow(text.data(), text.data() + text.size());
}
} // namespace sfz

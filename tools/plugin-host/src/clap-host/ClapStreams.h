#pragma once
// Memory streams for state save and load. Main thread.

#include <clap/stream.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace plugin_host::clap
{

// Collects everything the plug-in writes. Refuses writes beyond kMaxBytes (a runaway plug-in)
// by answering -1.
class MemoryOStream
{
  public:
    static constexpr uint64_t kMaxBytes = uint64_t(1) << 30;

    MemoryOStream();
    MemoryOStream(const MemoryOStream&) = delete;
    MemoryOStream& operator=(const MemoryOStream&) = delete;

    const clap_ostream_t* stream() const { return &stream_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    static int64_t write(const clap_ostream_t* stream, const void* buffer, uint64_t size);

    clap_ostream_t stream_{};
    std::vector<uint8_t> bytes_;
};

// Hands out the bytes it was given, as much as each read asks for, then 0 at the end.
class MemoryIStream
{
  public:
    explicit MemoryIStream(const std::vector<uint8_t>& bytes);
    MemoryIStream(const MemoryIStream&) = delete;
    MemoryIStream& operator=(const MemoryIStream&) = delete;

    const clap_istream_t* stream() const { return &stream_; }

  private:
    static int64_t read(const clap_istream_t* stream, void* buffer, uint64_t size);

    clap_istream_t stream_{};
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
};

} // namespace plugin_host::clap

#pragma once
// A growable in-memory IBStream for state save and restore by a host (or a test acting as one).
// Main thread. Reads past the end return 0 bytes; a write that cannot be stored returns
// kOutOfMemory and leaves the stream unchanged.

#include <cstdint>
#include <vector>

#include "vst3/BStream.h"
#include "vst3/helpers/Object.h"

namespace vst3::hosting
{

class MemoryStream final : public Object<IBStream, ISizeableStream>
{
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    int64 position() const { return pos_; }
    void rewind() { pos_ = 0; }

    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;
    tresult getStreamSize(int64& size) override;
    tresult setStreamSize(int64 size) override;

  private:
    std::vector<uint8_t> bytes_;
    int64 pos_ = 0;
};

} // namespace vst3::hosting

#pragma once
// Little-endian records of fixed fields, the form the plug-ins here give their host state:
// a writer that appends fields, and a reader that takes them in the same order, checking every
// size against the bytes left. Both allocate (main thread).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vst3
{

class RecordWriter
{
  public:
    void u32(uint32_t v);
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float v);
    void f64(double v);
    void bytes(const void* data, size_t size);
    // A u32 length and the text's bytes.
    void text(const std::string& s);

    const std::vector<uint8_t>& data() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

// Each read gives false once the record has no bytes left for it ("the record ends early"),
// or the reason a caller gave to fail; error() keeps the first reason.
class RecordReader
{
  public:
    explicit RecordReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool u32(uint32_t& v);
    bool i32(int32_t& v);
    bool f32(float& v);
    bool f64(double& v);
    // `size` bytes as text; `what` names them in the reason when they run past the end.
    bool bytes(std::string& out, size_t size, const char* what);
    // False, with "bytes follow the record", when any byte is left.
    bool atEnd();

    bool fail(std::string why);
    const std::string& error() const { return error_; }
    size_t left() const { return bytes_.size() - pos_; }

  private:
    bool take(void* out, size_t size);

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    std::string error_;
};

} // namespace vst3

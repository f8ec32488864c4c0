#include "vst3/helpers/Records.h"

#include <bit>

namespace vst3
{

void RecordWriter::u32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes_.push_back(uint8_t(v >> (8 * i)));
}

void RecordWriter::f32(float v)
{
    u32(std::bit_cast<uint32_t>(v));
}

void RecordWriter::f64(double v)
{
    const auto bits = std::bit_cast<uint64_t>(v);
    u32(uint32_t(bits));
    u32(uint32_t(bits >> 32));
}

void RecordWriter::bytes(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void RecordWriter::text(const std::string& s)
{
    u32(uint32_t(s.size()));
    bytes(s.data(), s.size());
}

bool RecordReader::take(void* out, size_t size)
{
    if (left() < size)
        return fail("the record ends early");
    auto* p = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < size; ++i)
        p[i] = bytes_[pos_ + i];
    pos_ += size;
    return true;
}

bool RecordReader::u32(uint32_t& v)
{
    uint8_t b[4];
    if (!take(b, 4))
        return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool RecordReader::i32(int32_t& v)
{
    uint32_t bits = 0;
    if (!u32(bits))
        return false;
    v = int32_t(bits);
    return true;
}

bool RecordReader::f32(float& v)
{
    uint32_t bits = 0;
    if (!u32(bits))
        return false;
    v = std::bit_cast<float>(bits);
    return true;
}

bool RecordReader::f64(double& v)
{
    uint32_t low = 0, high = 0;
    if (!u32(low) || !u32(high))
        return false;
    v = std::bit_cast<double>(uint64_t(high) << 32 | low);
    return true;
}

bool RecordReader::bytes(std::string& out, size_t size, const char* what)
{
    if (left() < size)
        return fail(std::string(what) + " runs past the end of the record");
    out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), size);
    pos_ += size;
    return true;
}

bool RecordReader::atEnd()
{
    return left() == 0 ? true : fail("bytes follow the record");
}

bool RecordReader::fail(std::string why)
{
    if (error_.empty())
        error_ = std::move(why);
    return false;
}

} // namespace vst3

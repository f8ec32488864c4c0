/*
 * ResonantArray: the resonator bank of the strings effect. The variants (scalar, SSE, AVX) are
 * chosen by processor features; each starts without resonators.
 */
#pragma once

#include <cstddef>

namespace sfz::fx
{
class ResonantArray
{
  public:
    virtual ~ResonantArray() = 0;
};

inline ResonantArray::~ResonantArray() {}

class ResonantArrayScalar : public ResonantArray
{
  public:
    struct Resonator;

    ~ResonantArrayScalar() override = default;
    const Resonator* resonators() const noexcept { return resonators_; }
    std::size_t numResonators() const noexcept { return numResonators_; }

  private:
    Resonator* resonators_{nullptr};
    std::size_t numResonators_{0};
};

class ResonantArraySSE : public ResonantArray
{
  public:
    ~ResonantArraySSE() override = default;
};

class ResonantArrayAVX : public ResonantArray
{
  public:
    ~ResonantArrayAVX() override = default;
};
} // namespace sfz::fx

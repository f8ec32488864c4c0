/*
 * Vector helpers: element-wise operations on single-channel spans.
 *
 * Each operation has a typed front end, which checks that the span sizes agree (a mismatch is
 * reported as a check and the operation then runs on the smallest size), and a raw entry over
 * pointers and a count, which calls through one process-wide table of routines. The table holds
 * the scalar routines from the start; `initializeDispatch` (called by every engine construction)
 * puts in the SSE routines where the processor has them. Every entry always holds a working
 * routine, so readers on any thread may call at any time.
 *
 * The size checks run on the audio thread, so their lines go through the real-time log
 * (drained into the program's log off the audio thread).
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sfz::simd
{
/// Fills the table for this processor. Safe to call from several threads at once.
void initializeDispatch();

// Typed front ends.
void readInterleaved(std::span<const float> input, std::span<float> outputLeft,
                     std::span<float> outputRight) noexcept;
void scaleBySpan(std::span<const float> gain, std::span<const float> input,
                 std::span<float> output) noexcept;
void scaleBySpan(std::span<const float> gain, std::span<float> array) noexcept;
void scaleByConstant(float gain, std::span<const float> input, std::span<float> output) noexcept;
void multiplyAddSpan(std::span<const float> gain, std::span<const float> input,
                     std::span<float> output) noexcept;
void multiplyAddConstant(float gain, std::span<const float> input,
                         std::span<float> output) noexcept;
void multiplyMulConstant(float gain, std::span<const float> input,
                         std::span<float> output) noexcept;
float fillLinearRamp(std::span<float> output, float start, float step) noexcept;
void add(std::span<const float> input, std::span<float> output) noexcept;
void copy(std::span<const float> input, std::span<float> output) noexcept;
void cumulativeSum(std::span<const float> input, std::span<float> output) noexcept;
float sumSquares(std::span<const float> input) noexcept;
void clampAll(std::span<float> array, float low, float high) noexcept;
bool allWithin(std::span<const float> input, float low, float high) noexcept;

// Raw entries through the table.
void readInterleavedRaw(const float* input, float* left, float* right, uint32_t inputSize) noexcept;
void scaleBySpanRaw(const float* gain, const float* input, float* output, uint32_t size) noexcept;
void scaleByConstantRaw(float gain, const float* input, float* output, uint32_t size) noexcept;
void multiplyAddSpanRaw(const float* gain, const float* input, float* output,
                        uint32_t size) noexcept;
void multiplyAddConstantRaw(float gain, const float* input, float* output, uint32_t size) noexcept;
void multiplyMulConstantRaw(float gain, const float* input, float* output, uint32_t size) noexcept;
float fillLinearRampRaw(float* output, float start, float step, uint32_t size) noexcept;
void addRaw(const float* input, float* output, uint32_t size) noexcept;
void copyRaw(const float* input, float* output, uint32_t size) noexcept;
void cumulativeSumRaw(const float* input, float* output, uint32_t size) noexcept;
float sumSquaresRaw(const float* input, uint32_t size) noexcept;
void clampAllRaw(float* array, float low, float high, uint32_t size) noexcept;
bool allWithinRaw(const float* input, float low, float high, uint32_t size) noexcept;

/// Which routine an entry holds (for tests and diagnostics).
enum class Routine
{
    Scalar,
    Sse
};
enum class Operation
{
    ScaleBySpan,
    ScaleByConstant,
    CumulativeSum,
    AllWithin
};
Routine selectedRoutine(Operation operation) noexcept;
} // namespace sfz::simd

/*
 * Runs element-wise float operations through a table of function pointers, so a call gets the SSE
 * form where one exists and the processor has it, and the scalar form elsewhere. A typed front end
 * cuts the count to the smallest span and calls the raw entry, which loads the operation's pointer
 * from the shared table and runs that routine. initializeDispatch rewrites the table from the
 * detected processor features; calls made before it run the scalar routines. Four operations have
 * an SSE form, and the others keep their scalar one. Both forms of an operation must share the
 * signature and the handling of empty input and NaN, since a caller cannot tell which one runs.
 */
#include "tamsel/buffers/SIMDHelpers.h"

#include "tamsel/concurrency/CpuFeatures.h"
#include "tamsel/utility/RealtimeLog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAMSEL_HAVE_SSE_ROUTINES 1
#endif

#include "tamsel/utility/Debug.h"

namespace sfz::simd
{
namespace
{
// Size checks of the front ends: the two check lines go through the real-time log.
void reportCheck(const char* condition, int line) noexcept
{
    RealtimeLine first;
    first << "Check failed: " << condition;
    postRealtimeLog(first);
    RealtimeLine second;
    second << "Check failed at library/src/tamsel/" << debug::fileStem(__FILE__) << ":" << line;
    postRealtimeLog(second);
}

// Reports a false condition and carries on, so the code after it must still cope, as the front
// ends do by taking the smallest size. It has to be a macro: #expression gives the text of the
// condition and __LINE__ the line of the check itself. The do/while form makes it one statement,
// usable under an if without braces.
#define SIMD_CHECK(expression)                                                                     \
    do                                                                                             \
    {                                                                                              \
        if (!(expression))                                                                         \
            reportCheck(#expression, __LINE__);                                                    \
    } while (false)

template <class... Spans> bool checkSpanSizes(const Spans&... spans) noexcept
{
    // Each size is compared with the first, so 64, 64, 32 gives false and a single span gives
    // true. An empty argument list does not compile, as the array would have no elements.
    const std::size_t sizes[]{spans.size()...};
    return std::all_of(std::begin(sizes), std::end(sizes),
                       [&](std::size_t s) { return s == sizes[0]; });
}

template <class... Spans> uint32_t minSpanSize(const Spans&... spans) noexcept
{
    // The largest count that stays inside all the given spans: sizes 64, 48 and 64 give 48. The
    // cap comes before the narrowing cast because a larger size would wrap, 4294967297 becoming 1.
    const std::size_t smallest = std::min({spans.size()...});
    return static_cast<uint32_t>(std::min<std::size_t>(smallest, UINT32_MAX));
}

// Scalar routines.
void readInterleavedScalar(const float* input, float* left, float* right, uint32_t size) noexcept
{
    // The size counts input samples, not frames, and an odd last sample is dropped: 5 samples give
    // 2 frames and input[4] is not read.
    const uint32_t frames = size / 2;
    for (uint32_t k = 0; k < frames; ++k)
    {
        left[k] = input[2 * k];
        right[k] = input[2 * k + 1];
    }
}

void scaleBySpanScalar(const float* gain, const float* input, float* output, uint32_t size) noexcept
{
    for (uint32_t i = 0; i < size; ++i)
        output[i] = gain[i] * input[i];
}

void scaleByConstantScalar(float gain, const float* input, float* output, uint32_t size) noexcept
{
    for (uint32_t i = 0; i < size; ++i)
        output[i] = gain * input[i];
}

void multiplyAddSpanScalar(const float* gain, const float* input, float* output,
                           uint32_t size) noexcept
{
    // Mixes into what output already holds, so the caller must have filled or cleared it first;
    // the scaling routines overwrite it instead.
    for (uint32_t i = 0; i < size; ++i)
        output[i] += gain[i] * input[i];
}

void multiplyAddConstantScalar(float gain, const float* input, float* output,
                               uint32_t size) noexcept
{
    for (uint32_t i = 0; i < size; ++i)
        output[i] += gain * input[i];
}

void multiplyMulConstantScalar(float gain, const float* input, float* output,
                               uint32_t size) noexcept
{
    // Here output is a factor as well as the destination: gain 0.5, input 4 and output 3 leave 6.
    // An output of zeros therefore stays zero for finite input and gain.
    for (uint32_t i = 0; i < size; ++i)
        output[i] = (gain * input[i]) * output[i];
}

float fillLinearRampScalar(float* output, float start, float step, uint32_t size) noexcept
{
    // The value is stored before it is stepped, so the return value is the one that would come
    // next: start 0, step 0.25 and size 4 write 0, 0.25, 0.5, 0.75 and return 1. A caller can pass
    // it as the start of the following block to continue the ramp without a repeated value. Size 0
    // returns start unchanged.
    float value = start;
    for (uint32_t i = 0; i < size; ++i)
    {
        output[i] = value;
        value += step;
    }
    return value;
}

void addScalar(const float* input, float* output, uint32_t size) noexcept
{
    for (uint32_t i = 0; i < size; ++i)
        output[i] += input[i];
}

void copyScalar(const float* input, float* output, uint32_t size) noexcept
{
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes. The two ranges must not overlap, another memcpy rule.
    if (size > 0)
        std::memcpy(output, input, size * sizeof(float));
}

void cumulativeSumScalar(const float* input, float* output, uint32_t size) noexcept
{
    // The first element is written outside the loop, so an empty output has to leave before it.
    if (size == 0)
        return;
    output[0] = input[0];
    // Each sum builds on the one stored just before: 1, 2, 3, 4 gives 1, 3, 6, 10. Input and
    // output may be the same array, because input[i] is read before output[i] is written.
    for (uint32_t i = 1; i < size; ++i)
        output[i] = output[i - 1] + input[i];
}

float sumSquaresScalar(const float* input, uint32_t size) noexcept
{
    // Gives the plain sum, with no division or root: 3 and 4 give 25, and empty input gives 0. The
    // terms are added in index order in single precision, so regrouping them could change the last
    // bits.
    float sum = 0.0f;
    for (uint32_t i = 0; i < size; ++i)
        sum += input[i] * input[i];
    return sum;
}

void clampAllScalar(float* array, float low, float high, uint32_t size) noexcept
{
    // The order of the arguments decides the odd cases. A NaN element becomes high when low is
    // below high, since std::min returns its first argument if the comparison fails. When low is
    // above high, every element becomes low.
    for (uint32_t i = 0; i < size; ++i)
        array[i] = std::max(low, std::min(high, array[i]));
}

bool allWithinScalar(const float* input, float low, float high, uint32_t size) noexcept
{
    // The bounds may come in either order: low 1 with high -1 tests the range -1 to 1, both ends
    // included.
    const float lo = std::min(low, high);
    const float hi = std::max(low, high);
    for (uint32_t i = 0; i < size; ++i)
    {
        // Written as a negated "inside" test so that NaN, for which both comparisons are false,
        // counts as outside. Testing for "below or above" would let it pass.
        if (!(input[i] >= lo && input[i] <= hi))
            return false;
    }
    // Empty input also ends here and counts as within.
    return true;
}

#if TAMSEL_HAVE_SSE_ROUTINES
// SSE routines: four elements per step (unaligned loads and stores), the rest singly. Their
// results equal the scalar ones, except for the rounding of the running sum.
void scaleBySpanSse(const float* gain, const float* input, float* output, uint32_t size) noexcept
{
    uint32_t i = 0;
    // Four elements are loaded before four are stored, so output may be the same array as input.
    // With size 10 this loop covers elements 0 to 7 and the next one 8 and 9.
    for (; i + 4 <= size; i += 4)
        _mm_storeu_ps(output + i, _mm_mul_ps(_mm_loadu_ps(gain + i), _mm_loadu_ps(input + i)));
    for (; i < size; ++i)
        output[i] = gain[i] * input[i];
}

void scaleByConstantSse(float gain, const float* input, float* output, uint32_t size) noexcept
{
    const __m128 g = _mm_set1_ps(gain);
    uint32_t i = 0;
    for (; i + 4 <= size; i += 4)
        _mm_storeu_ps(output + i, _mm_mul_ps(g, _mm_loadu_ps(input + i)));
    for (; i < size; ++i)
        output[i] = gain * input[i];
}

void cumulativeSumSse(const float* input, float* output, uint32_t size) noexcept
{
    if (size == 0)
        return;
    // Holds the total of all earlier groups in each of its four lanes, zero before the first
    // group.
    __m128 running = _mm_setzero_ps();
    uint32_t i = 0;
    for (; i + 4 <= size; i += 4)
    {
        __m128 x = _mm_loadu_ps(input + i);
        // Two shift-and-add steps make the sums inside the group. For 1, 2, 3, 4 the shift by 4
        // bytes (one lane) adds 0, 1, 2, 3 and gives 1, 3, 5, 7.
        x = _mm_add_ps(x, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(x), 4)));
        // The shift by 8 bytes (two lanes) adds 0, 0, 1, 3 and completes 1, 3, 6, 10. The
        // additions are grouped differently from the scalar loop, hence the different rounding.
        x = _mm_add_ps(x, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(x), 8)));
        x = _mm_add_ps(x, running);
        _mm_storeu_ps(output + i, x);
        // Lane 3 is the total so far, copied to all lanes for the next group: after 10, a group of
        // 1, 1, 1, 1 becomes 11, 12, 13, 14.
        running = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 3, 3));
    }
    // All lanes are equal, so the lowest one carries the total into the single steps; it is 0 when
    // the input had fewer than four elements.
    float last = _mm_cvtss_f32(running);
    for (; i < size; ++i)
    {
        last += input[i];
        output[i] = last;
    }
}

bool allWithinSse(const float* input, float low, float high, uint32_t size) noexcept
{
    const float lo = std::min(low, high);
    const float hi = std::max(low, high);
    const __m128 vlo = _mm_set1_ps(lo);
    const __m128 vhi = _mm_set1_ps(hi);
    uint32_t i = 0;
    for (; i + 4 <= size; i += 4)
    {
        const __m128 x = _mm_loadu_ps(input + i);
        const __m128 inside = _mm_and_ps(_mm_cmpge_ps(x, vlo), _mm_cmple_ps(x, vhi));
        // One mask bit per lane, so 0xF means all four are inside. For 0, 1, 2, 3 against the
        // range 0 to 2 the mask is 7 and the answer is false. NaN fails both comparisons and
        // clears its bit, as in the scalar routine.
        if (_mm_movemask_ps(inside) != 0xF)
            return false;
    }
    for (; i < size; ++i)
    {
        if (!(input[i] >= lo && input[i] <= hi))
            return false;
    }
    return true;
}
#endif

// The process-wide table; constant-initialised with the scalar routines, so it works before any
// engine exists. Entries are stored and loaded atomically.
struct DispatchTable
{
    // Each entry takes its type from the scalar routine, so storing a routine with other
    // parameters, or one that is not noexcept, does not compile.
    std::atomic<decltype(&readInterleavedScalar)> readInterleaved{&readInterleavedScalar};
    std::atomic<decltype(&scaleBySpanScalar)> scaleBySpan{&scaleBySpanScalar};
    std::atomic<decltype(&scaleByConstantScalar)> scaleByConstant{&scaleByConstantScalar};
    std::atomic<decltype(&multiplyAddSpanScalar)> multiplyAddSpan{&multiplyAddSpanScalar};
    std::atomic<decltype(&multiplyAddConstantScalar)> multiplyAddConstant{
        &multiplyAddConstantScalar};
    std::atomic<decltype(&multiplyMulConstantScalar)> multiplyMulConstant{
        &multiplyMulConstantScalar};
    std::atomic<decltype(&fillLinearRampScalar)> fillLinearRamp{&fillLinearRampScalar};
    std::atomic<decltype(&addScalar)> add{&addScalar};
    std::atomic<decltype(&copyScalar)> copy{&copyScalar};
    std::atomic<decltype(&cumulativeSumScalar)> cumulativeSum{&cumulativeSumScalar};
    std::atomic<decltype(&sumSquaresScalar)> sumSquares{&sumSquaresScalar};
    std::atomic<decltype(&clampAllScalar)> clampAll{&clampAllScalar};
    std::atomic<decltype(&allWithinScalar)> allWithin{&allWithinScalar};
};

// constinit makes the compiler refuse an initialiser that would run at start-up. With one of
// those, a call from another static initialiser could meet a null pointer.
constinit DispatchTable table;

const CpuFeatures& cpuFeatures()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // concurrent initializeDispatch calls share one detection.
    static const std::unique_ptr<CpuFeatures> features = CpuFeatures::detect();
    return *features;
}

// Relaxed order is enough because a pointer here publishes no other data: the routines are fixed
// code. A reader may see some entries updated and others not yet, which is harmless as either
// routine works.
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

void initializeDispatch()
{
    // Detection comes before the first store, so if it throws, the table keeps the routines it
    // had.
    const CpuFeatures& features = cpuFeatures();
    // Each entry is written once, with its final routine, so readers never see a gap.
    table.readInterleaved.store(&readInterleavedScalar, relaxed);
    table.multiplyAddSpan.store(&multiplyAddSpanScalar, relaxed);
    table.multiplyAddConstant.store(&multiplyAddConstantScalar, relaxed);
    table.multiplyMulConstant.store(&multiplyMulConstantScalar, relaxed);
    table.fillLinearRamp.store(&fillLinearRampScalar, relaxed);
    table.add.store(&addScalar, relaxed);
    table.copy.store(&copyScalar, relaxed);
    table.sumSquares.store(&sumSquaresScalar, relaxed);
    table.clampAll.store(&clampAllScalar, relaxed);
#if TAMSEL_HAVE_SSE_ROUTINES
    const bool sse = features.hasSSE();
    // AVX is known but selects nothing: no wider routine is kept.
    (void)features.hasAVX();
    // Only these four entries depend on the processor. Calling again stores the same pointers, so
    // repeated calls change nothing.
    table.scaleBySpan.store(sse ? &scaleBySpanSse : &scaleBySpanScalar, relaxed);
    table.scaleByConstant.store(sse ? &scaleByConstantSse : &scaleByConstantScalar, relaxed);
    table.cumulativeSum.store(sse ? &cumulativeSumSse : &cumulativeSumScalar, relaxed);
    table.allWithin.store(sse ? &allWithinSse : &allWithinScalar, relaxed);
#else
    (void)features;
    table.scaleBySpan.store(&scaleBySpanScalar, relaxed);
    table.scaleByConstant.store(&scaleByConstantScalar, relaxed);
    table.cumulativeSum.store(&cumulativeSumScalar, relaxed);
    table.allWithin.store(&allWithinScalar, relaxed);
#endif
}

Routine selectedRoutine(Operation operation) noexcept
{
    // The enumeration names just the operations that have two forms. A pointer other than the
    // scalar one is reported as Sse, so a third form would need its own comparison here.
    bool scalar = true;
    switch (operation)
    {
    case Operation::ScaleBySpan:
        scalar = table.scaleBySpan.load(relaxed) == &scaleBySpanScalar;
        break;
    case Operation::ScaleByConstant:
        scalar = table.scaleByConstant.load(relaxed) == &scaleByConstantScalar;
        break;
    case Operation::CumulativeSum:
        scalar = table.cumulativeSum.load(relaxed) == &cumulativeSumScalar;
        break;
    case Operation::AllWithin:
        scalar = table.allWithin.load(relaxed) == &allWithinScalar;
        break;
    }
    return scalar ? Routine::Scalar : Routine::Sse;
}

// Raw entries.
void readInterleavedRaw(const float* input, float* left, float* right, uint32_t inputSize) noexcept
{
    // The raw entries do no size checks: each pointer must be valid for the whole count. This
    // count is in input samples, twice the number of frames written to each side.
    table.readInterleaved.load(relaxed)(input, left, right, inputSize);
}
void scaleBySpanRaw(const float* gain, const float* input, float* output, uint32_t size) noexcept
{
    table.scaleBySpan.load(relaxed)(gain, input, output, size);
}
void scaleByConstantRaw(float gain, const float* input, float* output, uint32_t size) noexcept
{
    table.scaleByConstant.load(relaxed)(gain, input, output, size);
}
void multiplyAddSpanRaw(const float* gain, const float* input, float* output,
                        uint32_t size) noexcept
{
    table.multiplyAddSpan.load(relaxed)(gain, input, output, size);
}
void multiplyAddConstantRaw(float gain, const float* input, float* output, uint32_t size) noexcept
{
    table.multiplyAddConstant.load(relaxed)(gain, input, output, size);
}
void multiplyMulConstantRaw(float gain, const float* input, float* output, uint32_t size) noexcept
{
    table.multiplyMulConstant.load(relaxed)(gain, input, output, size);
}
float fillLinearRampRaw(float* output, float start, float step, uint32_t size) noexcept
{
    return table.fillLinearRamp.load(relaxed)(output, start, step, size);
}
void addRaw(const float* input, float* output, uint32_t size) noexcept
{
    table.add.load(relaxed)(input, output, size);
}
void copyRaw(const float* input, float* output, uint32_t size) noexcept
{
    table.copy.load(relaxed)(input, output, size);
}
void cumulativeSumRaw(const float* input, float* output, uint32_t size) noexcept
{
    table.cumulativeSum.load(relaxed)(input, output, size);
}
float sumSquaresRaw(const float* input, uint32_t size) noexcept
{
    return table.sumSquares.load(relaxed)(input, size);
}
void clampAllRaw(float* array, float low, float high, uint32_t size) noexcept
{
    table.clampAll.load(relaxed)(array, low, high, size);
}
bool allWithinRaw(const float* input, float low, float high, uint32_t size) noexcept
{
    return table.allWithin.load(relaxed)(input, low, high, size);
}

// Typed front ends.
void readInterleaved(std::span<const float> input, std::span<float> outputLeft,
                     std::span<float> outputRight) noexcept
{
    SIMD_CHECK(outputLeft.size() == input.size() / 2);
    SIMD_CHECK(outputRight.size() == input.size() / 2);
    // Worked out in frames so that neither output overruns: 7 input samples with outputs of 3 and
    // 2 give 2 frames, hence an input size of 4.
    const std::size_t frames = std::min({input.size() / 2, outputLeft.size(), outputRight.size()});
    const auto inputSize = static_cast<uint32_t>(std::min<std::size_t>(2 * frames, UINT32_MAX));
    readInterleavedRaw(input.data(), outputLeft.data(), outputRight.data(), inputSize);
}

void scaleBySpan(std::span<const float> gain, std::span<const float> input,
                 std::span<float> output) noexcept
{
    SIMD_CHECK(checkSpanSizes(gain, input, output));
    scaleBySpanRaw(gain.data(), input.data(), output.data(), minSpanSize(gain, input, output));
}

void scaleBySpan(std::span<const float> gain, std::span<float> array) noexcept
{
    SIMD_CHECK(checkSpanSizes(gain, array));
    // The array is passed as input and output at once, so any routine put in this entry must read
    // its elements before overwriting them.
    scaleBySpanRaw(gain.data(), array.data(), array.data(), minSpanSize(gain, array));
}

void scaleByConstant(float gain, std::span<const float> input, std::span<float> output) noexcept
{
    SIMD_CHECK(checkSpanSizes(input, output));
    scaleByConstantRaw(gain, input.data(), output.data(), minSpanSize(input, output));
}

void multiplyAddSpan(std::span<const float> gain, std::span<const float> input,
                     std::span<float> output) noexcept
{
    SIMD_CHECK(checkSpanSizes(gain, input, output));
    multiplyAddSpanRaw(gain.data(), input.data(), output.data(), minSpanSize(gain, input, output));
}

void multiplyAddConstant(float gain, std::span<const float> input, std::span<float> output) noexcept
{
    SIMD_CHECK(checkSpanSizes(input, output));
    multiplyAddConstantRaw(gain, input.data(), output.data(), minSpanSize(input, output));
}

void multiplyMulConstant(float gain, std::span<const float> input, std::span<float> output) noexcept
{
    multiplyMulConstantRaw(gain, input.data(), output.data(), minSpanSize(input, output));
}

float fillLinearRamp(std::span<float> output, float start, float step) noexcept
{
    // With a single span, minSpanSize only caps the count to 32 bits.
    return fillLinearRampRaw(output.data(), start, step, minSpanSize(output));
}

void add(std::span<const float> input, std::span<float> output) noexcept
{
    SIMD_CHECK(checkSpanSizes(input, output));
    addRaw(input.data(), output.data(), minSpanSize(input, output));
}

void copy(std::span<const float> input, std::span<float> output) noexcept
{
    SIMD_CHECK(checkSpanSizes(input, output));
    copyRaw(input.data(), output.data(), minSpanSize(input, output));
}

void cumulativeSum(std::span<const float> input, std::span<float> output) noexcept
{
    cumulativeSumRaw(input.data(), output.data(), minSpanSize(input, output));
}

float sumSquares(std::span<const float> input) noexcept
{
    return sumSquaresRaw(input.data(), minSpanSize(input));
}

void clampAll(std::span<float> array, float low, float high) noexcept
{
    clampAllRaw(array.data(), low, high, minSpanSize(array));
}

bool allWithin(std::span<const float> input, float low, float high) noexcept
{
    return allWithinRaw(input.data(), low, high, minSpanSize(input));
}
} // namespace sfz::simd

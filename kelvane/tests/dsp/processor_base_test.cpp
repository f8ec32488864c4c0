// The processor base and the per-type answers every processor gives independently of its
// sound: set-up from the slot storage, reservations queued before and forwarded after set-up,
// descriptions with and without metadata, initialisation, key tracking, mono paths and tails.
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

namespace processor_base_test
{
using namespace klvn::dsp::processor;
using klvn::test::RecordingPool;
using nxa::basic_blocks::params::ParamMetaData;

// The base alone (with a silent stereo path), asking for memory as a type's constructor does.
struct BareProcessor final : Processor
{
    // Each pass makes one request of each kind, with sizes counting up from 1000 and from 5000, so
    // a recorded size tells both the kind and the turn of the request behind it.
    explicit BareProcessor(int requestsBeforeSetup)
    {
        for (int i = 0; i < requestsBeforeSetup; ++i)
        {
            requestPoolReservation(1000u + static_cast<std::uint64_t>(i));
            requestSingleBlockReservation(5000u + static_cast<std::uint64_t>(i));
        }
    }
    void processStereo(const float*, const float*, float*, float*, float) override {}
};

TEST(ProcessorBase, AFreshBaseAnswersItsDefaults)
{
    BareProcessor p(0);
    EXPECT_EQ(p.sampleRate, 1.0);
    EXPECT_EQ(p.sampleRateInv, 1.0);
    EXPECT_EQ(p.type, 0);
    EXPECT_FALSE(p.bypassed);
    EXPECT_EQ(p.getStreamingVersion(), -1);
    // The answer says whether the flag changed, not whether the call was understood. The base has
    // no key tracking to turn on, so even a request for true answers false and the flag stays off.
    EXPECT_FALSE(p.setKeytrack(true));
    EXPECT_FALSE(p.getKeytrack());
    const auto d = p.getControlDescription();
    EXPECT_EQ(d.typeDisplayName, "None");
    EXPECT_EQ(d.typeShortName, "None");
    EXPECT_EQ(d.numFloatParams, 0);
    EXPECT_EQ(d.numIntParams, 0);
    const double tempo{93.0};
    // The base is given an address and hands one back, so the double has to live for as long as a
    // processor may read its tempo.
    p.setTempoSource(&tempo);
    EXPECT_EQ(*p.getTempoSource(), 93.0);
}

TEST(ProcessorBase, ReservationsQueueUntilSetUpAndForwardAfterwards)
{
    ProcessorStorage storage;
    std::array<float, maxProcessorFloatParams> floats{};
    std::array<int32_t, maxProcessorIntParams> ints{};
    RecordingPool pool;
    BareProcessor p(17); // the seventeenth of each kind finds the queue full
    // The constructor has already made its requests, but it had no pool to send them to, so
    // nothing is recorded until setupProcessor brings one.
    EXPECT_TRUE(pool.poolReservations.empty());
    p.setupProcessor(1, &pool, storage, floats.data(), ints.data(), false);
    // The loop ran from 0 to 16, and the requests for 1016 and 5016 found no room and were
    // dropped. Hence the last sizes to arrive are 1015 and 5015. The size checks are ASSERTs
    // because front() and back() on an empty vector are undefined.
    ASSERT_EQ(pool.poolReservations.size(), 16u);
    ASSERT_EQ(pool.singleReservations.size(), 16u);
    EXPECT_EQ(pool.poolReservations.front(), 1000u);
    EXPECT_EQ(pool.poolReservations.back(), 1015u);
    EXPECT_EQ(pool.singleReservations.back(), 5015u);
    // RecordingPool passes every reservation on to a real MemoryPool, so these two lines test the
    // effect and not just the record: the class for 1015 exists, and 5015 has exactly one free
    // block.
    EXPECT_TRUE(pool.pool.hasClass(1015u));
    EXPECT_EQ(pool.pool.freeBlockCount(5015u), 1u);

    // With a pool attached, a request goes straight through, even though the queue was full before
    // set-up. The two new sizes lie far from the queued ones, so back() cannot match an old entry.
    p.requestPoolReservation(70000);
    p.requestSingleBlockReservation(80000);
    EXPECT_EQ(pool.poolReservations.back(), 70000u);
    EXPECT_EQ(pool.singleReservations.back(), 80000u);
    // Set up without a pool, reservations wait in the queue and nothing fails.
    BareProcessor cold(3);
    cold.setupProcessor(1, nullptr, storage, floats.data(), ints.data(), false);
    // Index 2 is the third request, 1000 + 2, still in its place because there was no pool to pass
    // it to.
    EXPECT_EQ(cold.preReservePoolSizes[2], 1002u);
}

TEST(ProcessorBase, SetUpTakesTheStorageAndTheTypeCounts)
{
    ProcessorStorage storage;
    // Switched on before construction and different from the default, so the getKeytrack() check
    // below shows that set-up read the storage.
    storage.isKeytracked = true;
    std::array<float, maxProcessorFloatParams> floats{};
    std::array<int32_t, maxProcessorIntParams> ints{};
    ProcessorBuffer buffer;
    // The three arguments after the type number end with the slot buffer, and the null just before
    // it is the pool. The last two flags are oversampled and metadata, both off here.
    auto* p = constructProcessorInPlace(26, nullptr, nullptr, buffer, processorBufferSize, storage,
                                        floats.data(), ints.data(), false, false);
    ASSERT_NE(p, nullptr);
    // Addresses are compared, not contents: the processor works on the caller's arrays, so they
    // must outlive it.
    EXPECT_EQ(p->floatValues, floats.data());
    EXPECT_EQ(p->intValues, ints.data());
    EXPECT_EQ(p->floatParamCount, 7);
    EXPECT_EQ(p->getIntParamCount(), 1);
    EXPECT_TRUE(p->getKeytrack());
    // The running processor reads the storage's flags where they are.
    storage.deactivated[3] = true;
    // This flag and the tempo sync flag change after construction, so a copy taken at set-up would
    // miss both changes.
    EXPECT_TRUE(p->deactivatedFlags[3]);
    storage.isTemposynced = true;
    EXPECT_TRUE(*p->temposyncFlag);
    // Without metadata, every description entry is the default record.
    const auto d = p->getControlDescription();
    // The count comes from the type and holds without metadata. The loop then walks the whole
    // array, including the entries past the seventh.
    EXPECT_EQ(d.numFloatParams, 7);
    for (const auto& md : d.floatControlDescriptions)
        EXPECT_EQ(md, ParamMetaData{});
    // The processor lives inside a buffer of plain bytes, which will not run its destructor. Each
    // construction therefore needs this call while the buffer, storage and arrays still exist.
    destroyProcessorInPlace(p);
}

TEST(ProcessorBase, FastSvfBeforeARateAndItsOversampledTwin)
{
    ProcessorStorage storage;
    std::array<float, maxProcessorFloatParams> floats{};
    std::array<int32_t, maxProcessorIntParams> ints{};
    // Both processors are alive at once, so each needs a buffer of its own, while they can share
    // the storage and the parameter arrays.
    ProcessorBuffer plainBuffer, osBuffer;
    auto* plain = constructProcessorInPlace(1, nullptr, nullptr, plainBuffer, processorBufferSize,
                                            storage, floats.data(), ints.data(), false, true);
    auto* os = constructProcessorInPlace(1, nullptr, nullptr, osBuffer, processorBufferSize,
                                         storage, floats.data(), ints.data(), true, true);
    const auto d = plain->getControlDescription();
    EXPECT_EQ(d.numFloatParams, 4);
    EXPECT_EQ(d.numIntParams, 5);
    EXPECT_TRUE(d.hasDependentParameters);
    EXPECT_TRUE(d.supportsKeytrack);
    // The two differ only in the oversampled flag. Metadata is on for both, so the comparisons
    // cover filled-in records and show that the description does not depend on the rate the
    // processor runs at.
    const auto dOs = os->getControlDescription();
    EXPECT_EQ(dOs.typeDisplayName, d.typeDisplayName);
    EXPECT_EQ(dOs.floatControlDescriptions, d.floatControlDescriptions);
    EXPECT_EQ(dOs.intControlDescriptions, d.intControlDescriptions);

    // A rate change before init does not initialise; after init it re-initialises.
    auto& svf = static_cast<procimpl::CytomicSVF&>(*plain);
    svf.setSampleRate(48000.0);
    EXPECT_FALSE(svf.isInitialised());
    svf.init();
    EXPECT_TRUE(svf.isInitialised());
    destroyProcessorInPlace(plain);
    destroyProcessorInPlace(os);
}

TEST(ProcessorBase, KeytrackAnswersWhetherItChanged)
{
    ProcessorStorage storage;
    std::array<float, maxProcessorFloatParams> floats{};
    std::array<int32_t, maxProcessorIntParams> ints{};
    procimpl::CombFilter comb(nullptr, nullptr, storage, floats.data(), ints.data(), false);
    // The type's default is on, yet the running flag came from the storage, where it is off. That
    // is why setting false next answers "no change", the first true answers "changed" and the
    // second does not.
    EXPECT_TRUE(comb.getDefaultKeytrack());
    EXPECT_FALSE(comb.setKeytrack(false));
    EXPECT_TRUE(comb.setKeytrack(true));
    EXPECT_FALSE(comb.setKeytrack(true));
    EXPECT_TRUE(comb.getKeytrack());
    procimpl::Chorus chorus(nullptr, nullptr, storage, floats.data(), ints.data(), false);
    EXPECT_FALSE(chorus.setKeytrack(true)); // no key tracking at all
    EXPECT_FALSE(chorus.getKeytrack());
}

struct MonoCase
{
    ProcessorType type;
    int intIndex;
    int32_t value;
    // Whether the type has a mono path at all. In the table this is the same for every row of a
    // type, whereas stereoFromMono can move with the integer value.
    bool canMono;
    bool stereoFromMono;
};

TEST(ProcessorBase, MonoPathsFollowTheIntegerSwitches)
{
    // Rows of one type show which integer matters and how it is read. Type 1 makes stereo at 1 but
    // not at 0 or -1, while type 40 does so at -1, so a plain non-zero test would not serve both.
    // Type 3 listens to integer 1: a 2 there gives stereo, and the same 2 in integer 0 changes
    // nothing.
    const MonoCase cases[] = {
        {1, 0, 1, true, true},    {1, 0, 0, true, false},   {1, 0, -1, true, false},
        {3, 1, 2, true, true},    {3, 0, 2, true, false},   {18, 2, 1, true, true},
        {40, 0, -1, true, true},  {40, 0, 0, true, false},  {26, 0, 1, true, false},
        {16, 0, 1, true, false},  {50, 3, 1, true, true},   {51, 2, 1, true, true},
        {23, 0, 1, false, false}, {41, 0, 1, false, false}, {48, 0, 1, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " int " << c.intIndex << " = " << c.value);
        ProcessorStorage storage;
        std::array<float, maxProcessorFloatParams> floats{};
        std::array<int32_t, maxProcessorIntParams> ints{};
        // Written before construction into a zeroed array, so the row's switch is the one value
        // that differs from zero.
        ints[static_cast<std::size_t>(c.intIndex)] = c.value;
        ProcessorBuffer buffer;
        auto* p = constructProcessorInPlace(c.type, nullptr, nullptr, buffer, processorBufferSize,
                                            storage, floats.data(), ints.data(), false, false);
        EXPECT_EQ(p->canProcessMono(), c.canMono);
        EXPECT_EQ(p->makesStereoFromMono(), c.stereoFromMono);
        destroyProcessorInPlace(p);
    }
}

TEST(ProcessorBase, TailsAtTheProcessorsOwnRate)
{
    // Tails are counted in samples at the rate the processor runs at, so a tail fixed in time
    // doubles when oversampled: type 21 gives 2400 / 48000 = 4800 / 96000 = 50 ms, and type 42
    // gives 250 ms both ways.
    const std::tuple<ProcessorType, bool, int> cases[] = {
        {1, false, 10},    {21, false, 2400},  {21, true, 4800},  {22, false, 2400},
        {30, false, 4800}, {42, false, 12000}, {42, true, 24000}, {23, false, 0},
        {46, false, 10},   {49, false, 0}};
    for (const auto& [type, oversampled, tail] : cases)
    {
        ProcessorStorage storage;
        std::array<float, maxProcessorFloatParams> floats{};
        std::array<int32_t, maxProcessorIntParams> ints{};
        ProcessorBuffer buffer;
        auto* p =
            constructProcessorInPlace(type, nullptr, nullptr, buffer, processorBufferSize, storage,
                                      floats.data(), ints.data(), oversampled, false);
        // The rate has to match the oversampled flag given at construction and is set before
        // init(), the same order ProcessorSlot uses.
        p->setSampleRate(oversampled ? 96000.0 : 48000.0);
        p->init();
        EXPECT_EQ(p->getTailLength(), tail) << type << (oversampled ? " OS" : "");
        destroyProcessorInPlace(p);
    }
}

TEST(ProcessorStorage, DefaultsAndPitchTexts)
{
    const ProcessorStorage s;
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.mix, 0.f);
    // The level follows a cube law with 7.943282, about +18 dB, at level 1. The default must come
    // out at 0 dB, which puts it near 0.501: 0.501 cubed is about 0.126, and 0.126 * 7.943282 is
    // about 1.
    EXPECT_NEAR(20 * std::log10(std::pow(s.outputLevel, 3.f) * 7.943282f), 0.0, 1e-4);
    EXPECT_TRUE(s.isActive);
    EXPECT_FALSE(s.isKeytracked);
    EXPECT_FALSE(s.isTemposynced);
    EXPECT_EQ(s.streamingVersion, -1);
    EXPECT_TRUE(s.procTypeConsistent);
    EXPECT_EQ(s.pitchControl, ProcessorStorage::priorityNotePitch);

    using P = ProcessorStorage;
    const std::pair<P::GroupProcessorPitch, const char*> texts[] = {{P::constantPitch, "const"},
                                                                    {P::priorityNotePitch, "prio"},
                                                                    {P::latestNotePitch, "lat"},
                                                                    {P::highestNotePitch, "hi"},
                                                                    {P::lowestNotePitch, "lo"}};
    for (const auto& [value, text] : texts)
    {
        EXPECT_EQ(ProcessorStorage::toStringGroupProcessorPitch(value), text);
        EXPECT_EQ(ProcessorStorage::fromStringGroupProcessorPitch(text), value);
    }
    // Numbers outside the enum still give a usable text instead of failing.
    EXPECT_EQ(ProcessorStorage::toStringGroupProcessorPitch(7), "prio");
    EXPECT_EQ(ProcessorStorage::toStringGroupProcessorPitch(-1), "prio");
    // A text in the wrong case is not matched to its lower-case form and gets the fallback value.
    EXPECT_EQ(ProcessorStorage::fromStringGroupProcessorPitch("HI"), 1);
    EXPECT_EQ(ProcessorStorage::fromStringGroupProcessorPitch(""), 1);
}
} // namespace processor_base_test

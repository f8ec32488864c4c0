// The value table the editor and its view share: kinds, ranges and the wrong-kind errors.
#include "editor/EditorModel.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
using namespace tamsel;
namespace ids = EditorValueIds;

// A range reads as default, lowest, highest. Texts such as the instrument file have no range of
// their own and get {0, 0, 1}, as do single controllers and an unknown id like 9999.
TEST(EditorModel, RangesFollowTheTableAndIdsWithoutOneGiveZeroToOne)
{
    struct Case
    {
        EditorValueId id;
        EditorValueRange range;
    };
    const Case cases[] = {
        {ids::Polyphony, {64, 1, 256}},
        {ids::InstrumentFile, {0, 0, 1}},
        {ids::Volume, {0, -60, 6}},
        {ids::Oversampling, {0, 0, 3}},
        {ids::PreloadSize, {8192, 1024, 65536}},
        {ids::TuningRootKey, {60, 0, 127}},
        {ids::TuningFrequency, {440, 300, 500}},
        {ids::SampleQuality, {2, 0, 10}},
        {ids::FreewheelingOscillatorQuality, {3, 0, 3}},
        {ids::VisiblePanel, {0, 0, 255}},
        {ids::Zoom, {100, 100, 300}},
        {ids::ControllerValue + 7, {0, 0, 1}},
        {9999, {0, 0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueRange(c.id), c.range) << c.id;
}

// Ids inside a range are formed by adding an index to its first id, so two ranges that overlapped
// would give one id two meanings. The checks pin where one range ends and the next begins.
TEST(EditorModel, RangesOfIdsAreContiguousAndEveryIdHasOneKind)
{
    EXPECT_EQ(ids::ControllerLabel + ids::kNumControllers - 1, 2704);
    EXPECT_EQ(ids::OutputLevel, 2705);
    EXPECT_EQ(ids::OutputLevel + ids::kNumOutputLevels, ids::CurveCount);
    EXPECT_EQ(ids::KeyValue + ids::kNumKeys, ids::ControllerValue);
    EXPECT_EQ(ids::ControllerValue + ids::kNumControllers, ids::KeyUsed);
    struct Case
    {
        EditorValueId id;
        // 1 is a number, 2 is a text, and 0 means that the id is not in the table.
        int kind;
    };
    // Includes the last index of several ranges, where a bound wrong by one would show, and the
    // ids just outside the table at either end.
    const Case cases[] = {{ids::InstrumentFile, 2},
                          {ids::Volume, 1},
                          {ids::UserFolder, 2},
                          {ids::KeyValue, 1},
                          {ids::KeyLabel + 127, 2},
                          {ids::KeyswitchUsed, 1},
                          {ids::KeyswitchLabel, 2},
                          {ids::ControllerLabel + 511, 2},
                          {ids::OutputLevel + 15, 1},
                          {ids::HostName, 2},
                          {ids::OutputCount, 1},
                          {ids::OutputCount + 1, 0},
                          {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(valueKind(c.id), c.kind) << c.id;
}

TEST(EditorModel, ReadingTheWrongKindRaisesTheUnionsError)
{
    // Turns the error into its text for comparison. If nothing is thrown the text is "no error";
    // an exception that is not a runtime_error passes through and fails the test.
    const auto message = [](auto&& read)
    {
        try
        {
            read();
        }
        catch (const std::runtime_error& e)
        {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([] { EditorValue("x").getFloat(); }),
              "the tagged union does not contain `float`");
    EXPECT_EQ(message([] { EditorValue().getString(); }),
              "the tagged union does not contain `string`");
    EXPECT_EQ(EditorValue(2.5f).getFloat(), 2.5f);
    EXPECT_EQ(EditorValue(std::string("a")).getString(), "a");
    // A value made without an argument has kind 0 and holds neither type, so reading it as a text
    // raises the error too.
    EXPECT_EQ(EditorValue().kind(), 0);
}
} // namespace

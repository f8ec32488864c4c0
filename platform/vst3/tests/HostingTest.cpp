// Host-side objects: memory stream, stream helpers, event and parameter lists, messages.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vst3/helpers/Ptr.h"
#include "vst3/helpers/StreamIO.h"
#include "vst3/helpers/Strings.h"
#include "vst3/hosting/EventList.h"
#include "vst3/hosting/HostApplication.h"
#include "vst3/hosting/MemoryStream.h"
#include "vst3/hosting/ParameterChanges.h"

namespace
{
using namespace vst3;

// Walks one stream through writing, seeking from the end, short reads, refused calls and a write
// beyond the end. Each step depends on the position left by the one before.
TEST(Vst3MemoryStream, ReadsWritesAndSeeksWithinBounds)
{
    hosting::MemoryStream s;
    uint8_t bytes[] = {1, 2, 3, 4, 5};
    int32 n = 0;
    ASSERT_EQ(s.write(bytes, 5, &n), kResultOk);
    EXPECT_EQ(n, 5);

    int64 pos = 0;
    // Two back from the end of five bytes is position 3, so the next read begins with the value 4.
    EXPECT_EQ(s.seek(-2, IBStream::kIBSeekEnd, &pos), kResultOk);
    EXPECT_EQ(pos, 3);
    uint8_t in[8] = {};
    // Eight bytes are requested and two remain: a short read is a success, and the count tells how
    // much arrived.
    EXPECT_EQ(s.read(in, 8, &n), kResultOk);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(in[0], 4);
    EXPECT_EQ(s.read(in, 8, &n), kResultOk); // at the end: nothing, no error
    EXPECT_EQ(n, 0);

    EXPECT_EQ(s.seek(-1, IBStream::kIBSeekSet, &pos), kInvalidArgument);
    // 7 is not one of the three seek modes.
    EXPECT_EQ(s.seek(0, 7, nullptr), kInvalidArgument);
    EXPECT_EQ(s.read(in, -1, &n), kInvalidArgument);
    EXPECT_EQ(s.write(nullptr, 3, &n), kInvalidArgument);
    EXPECT_EQ(s.tell(&pos), kResultOk);
    EXPECT_EQ(pos, 5); // failed calls leave the position alone

    // Writing past the end fills the gap with zeros.
    EXPECT_EQ(s.seek(7, IBStream::kIBSeekSet, nullptr), kResultOk);
    // The write starts at 7 while the stream holds 5 bytes, so positions 5 and 6 become the zero
    // gap.
    EXPECT_EQ(s.write(bytes, 1, &n), kResultOk);
    EXPECT_EQ(s.bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 1}));
}

// A stream that hands over at most one byte per call, as some hosts' streams do.
struct TrickleStream final : Object<IBStream>
{
    std::vector<uint8_t> data;
    // Applies to reading alone; writes append to the end of data.
    size_t pos = 0;
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Returns success with a count of 0 once the data is used up, which is how the caller
        // recognises the end.
        const int32 n = numBytes > 0 && pos < data.size() ? 1 : 0;
        if (n)
            static_cast<uint8_t*>(buffer)[0] = data[pos++];
        *numBytesRead = n;
        return kResultOk;
    }
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        const int32 n = numBytes > 0 ? 1 : 0;
        if (n)
            data.push_back(static_cast<uint8_t*>(buffer)[0]);
        *numBytesWritten = n;
        return kResultOk;
    }
    // Seeking and telling are unavailable, so helpers that pass with this stream cannot depend on
    // them.
    tresult seek(int64, int32, int64*) override { return kNotImplemented; }
    tresult tell(int64*) override { return kNotImplemented; }
};

// Uses the one-byte stream to show that the helpers repeat short transfers, then a 100-byte stream
// to test the size limit of readToEnd.
TEST(Vst3StreamIO, LoopsOverShortTransfersAndHonoursLimits)
{
    TrickleStream s;
    const uint8_t text[] = "state";
    // Five characters without the terminator, which takes five calls to write.
    ASSERT_TRUE(writeAll(&s, text, 5));
    EXPECT_EQ(s.data.size(), 5u);

    uint8_t three[3];
    // Takes "sta" and leaves "te" for readToEnd.
    ASSERT_TRUE(readExactly(&s, three, 3));
    EXPECT_EQ(three[2], 'a');
    std::vector<uint8_t> rest;
    ASSERT_TRUE(readToEnd(&s, rest, 16));
    EXPECT_EQ(rest, (std::vector<uint8_t>{'t', 'e'}));
    EXPECT_FALSE(readExactly(&s, three, 1)); // ended

    hosting::MemoryStream big(std::vector<uint8_t>(100, 7));
    std::vector<uint8_t> out;
    // The limit is inclusive: 100 bytes fit a limit of 100, but not one of 99.
    EXPECT_TRUE(readToEnd(&big, out, 100));
    EXPECT_EQ(out.size(), 100u);
    // The previous read left the position at the end, where a second read would find nothing and
    // not reach the limit.
    big.rewind();
    EXPECT_FALSE(readToEnd(&big, out, 99));
    // Over the limit the output is emptied, so no partial data remains from the failed read.
    EXPECT_TRUE(out.empty());
}

TEST(Vst3HostLists, EventListRefusesBeyondItsCapacity)
{
    hosting::EventList list(2);
    Event e{};
    e.type = Event::kNoteOnEvent;
    EXPECT_EQ(list.addEvent(e), kResultOk);
    e.sampleOffset = 5;
    EXPECT_EQ(list.addEvent(e), kResultOk);
    // Two events fill the list, so the third is refused and the first two stay readable.
    EXPECT_EQ(list.addEvent(e), kResultFalse);
    Event got{};
    EXPECT_EQ(list.getEvent(1, got), kResultOk);
    EXPECT_EQ(got.sampleOffset, 5);
    EXPECT_EQ(list.getEvent(2, got), kInvalidArgument);
    EXPECT_EQ(list.getEvent(-1, got), kInvalidArgument);
}

// Two queues of three points each are small enough to reach both limits, and clearing then shows
// that a queue can be used again.
TEST(Vst3HostLists, ParameterQueuesKeepPointsOrderedAndQueuesUnique)
{
    hosting::ParameterChanges changes(2, 3);
    int32 index = -1;
    IParamValueQueue* q = changes.addParameterData(7, index);
    ASSERT_NE(q, nullptr);
    // The same id gives back the same queue, without using up the second one.
    EXPECT_EQ(changes.addParameterData(7, index), q);
    EXPECT_EQ(index, 0);

    EXPECT_EQ(q->addPoint(10, 0.1, index), kResultOk);
    EXPECT_EQ(q->addPoint(2, 0.2, index), kResultOk); // earlier: inserted in front
    EXPECT_EQ(index, 0);
    // Replaces the value at offset 10, so the count stays at 2 and there is room for one more
    // point.
    EXPECT_EQ(q->addPoint(10, 0.3, index), kResultOk); // same offset: replaced
    EXPECT_EQ(q->getPointCount(), 2);
    EXPECT_EQ(q->addPoint(-1, 0.3, index), kInvalidArgument);
    EXPECT_EQ(q->addPoint(20, 0.4, index), kResultOk);
    // Offsets 2, 10 and 20 now fill the three places.
    EXPECT_EQ(q->addPoint(30, 0.5, index), kResultFalse); // full
    int32 offset = 0;
    ParamValue value = 0;
    ASSERT_EQ(q->getPoint(1, offset, value), kResultOk);
    EXPECT_EQ(offset, 10);
    // 0.3 is the replacement for the first value, 0.1, and it has moved to index 1 behind offset
    // 2.
    EXPECT_EQ(value, 0.3);
    EXPECT_EQ(q->getPoint(3, offset, value), kInvalidArgument);

    EXPECT_NE(changes.addParameterData(8, index), nullptr);
    EXPECT_EQ(changes.addParameterData(9, index), nullptr); // no third queue
    EXPECT_EQ(changes.getParameterData(2), nullptr);

    changes.clear();
    EXPECT_EQ(changes.getParameterCount(), 0);
    // Id 9 found no queue before the clear; now it gets the one that held the points of id 7.
    IParamValueQueue* again = changes.addParameterData(9, index);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getPointCount(), 0); // a reused queue starts empty
}

// Creates a message the way a plug-in would, through createInstance, then checks its id and its
// attribute kinds.
TEST(Vst3HostApplication, CreatesMessagesWhoseAttributesKeepTheirKinds)
{
    auto host = Ptr<hosting::HostApplication>::adopt(new hosting::HostApplication("plugin-host"));
    String128 name;
    ASSERT_EQ(host->getName(name), kResultOk);
    EXPECT_EQ(fromString128(name), "plugin-host");

    // createInstance takes non-const id arrays, so the constant ids are copied into local ones.
    TUID cid, iid;
    std::memcpy(cid, IMessage::iid, 16);
    std::memcpy(iid, IMessage::iid, 16);
    void* obj = nullptr;
    ASSERT_EQ(host->createInstance(cid, iid, &obj), kResultOk);
    // createInstance hands over a reference, and adopt takes it without adding one.
    auto message = Ptr<IMessage>::adopt(static_cast<IMessage*>(obj));
    // A message whose id was not set answers null, not an empty string.
    EXPECT_EQ(message->getMessageID(), nullptr);
    message->setMessageID("MidiMessage");
    EXPECT_STREQ(message->getMessageID(), "MidiMessage");

    IAttributeList* a = message->getAttributes();
    const uint8_t bytes[] = {0x90, 60, 100};
    ASSERT_EQ(a->setBinary("Data", bytes, 3), kResultOk);
    ASSERT_EQ(a->setInt("Count", 3), kResultOk);
    ASSERT_EQ(a->setString("Path", u"/tmp/piano.sfz"), kResultOk);
    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ(a->getBinary("Data", data, size), kResultOk);
    EXPECT_EQ(size, 3u);
    // The pointer leads into the list's own storage, so it is read before "Data" could be set
    // again.
    EXPECT_EQ(static_cast<const uint8_t*>(data)[1], 60);
    double f = 0;
    EXPECT_EQ(a->getFloat("Count", f), kResultFalse); // an int is not a float
    int64 i = 0;
    EXPECT_EQ(a->getInt("Missing", i), kResultFalse);
    char16 shortText[5];
    // Ten bytes hold four characters and the terminator, so the path is shortened without an
    // error.
    ASSERT_EQ(a->getString("Path", shortText, sizeof shortText), kResultOk);
    EXPECT_EQ(std::u16string(shortText), u"/tmp");

    // The host does not create streams. obj still holds the earlier message pointer, so the null
    // check shows that a refusal clears it.
    std::memcpy(cid, IBStream::iid, 16);
    EXPECT_EQ(host->createInstance(cid, iid, &obj), kResultFalse);
    EXPECT_EQ(obj, nullptr);
}

} // namespace

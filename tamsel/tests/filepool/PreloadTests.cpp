// The file pool's loading-time side: heads and offsets, whole files, information read from the
// files, embedded files, reuse across reloads, and the refusals of files it cannot hold.
#include "FilePoolFixture.h"

#include "tamsel/utility/Clock.h"

#include <limits>

using namespace filepool_test;
using sfz::FileData;
using sfz::FileId;

namespace
{
/// Checks the head's frames against the ramp (frames past `fileFrames` must be zero) and the 64
/// zero samples each side of every channel.
void expectHead(const FileData& data, std::size_t fileFrames, std::size_t reversedFrom = 0)
{
    // A reversedFrom of 0 means a forward file; otherwise it is the file's frame count. With
    // 20000, frame 0 must hold 20000 and frame 1 must hold 19999 on channel 0.
    const auto& head = data.preloadedData;
    for (std::size_t c = 0; c < head.getNumChannels(); ++c)
    {
        const float* channel = head.getChannel(c);
        for (std::size_t i = 0; i < head.getNumFrames(); ++i)
        {
            float expected = 0.0f;
            if (i < fileFrames)
                expected = reversedFrom > 0 ? rampValue(reversedFrom - 1 - i, c) : rampValue(i, c);
            // A failed ASSERT leaves only this helper; the calling test goes on with its next
            // line.
            ASSERT_EQ(channel[i], expected) << "frame " << i << " channel " << c;
        }
        // For k = 1 these are the samples directly before the first and after the last frame, for
        // k = 64 the outermost ones. The reads rely on the buffer having this room on both sides
        // of the channel.
        for (int k = 1; k <= 64; ++k)
        {
            ASSERT_EQ(channel[-k], 0.0f);
            ASSERT_EQ(channel[head.getNumFrames() - 1 + k], 0.0f);
        }
    }
}
} // namespace

TEST_F(FilePoolTest, HeadCoversTheLargestOffsetAndNeverShrinks)
{
    // Long enough that the largest head asked for below, 100000 + 8192 = 108192 frames, is not cut
    // by the file's end.
    write("long.wav", rampWav(120000, 1));
    const auto file = id("long.wav");
    ASSERT_TRUE(pool.preloadHead(*file, 0));
    {
        // Acquiring also starts a stream. The block releases the handle and the wait below lets
        // the stream finish, so the later preloads find the file at rest.
        auto handle = pool.acquireForVoice(file);
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->preloadedData.getNumFrames(), 8192u);
        EXPECT_EQ(handle->info.maxOffset, 0u);
        // The end is the index of the last frame, not the frame count: 120000 − 1.
        EXPECT_EQ(handle->info.end, 119999u);
        EXPECT_EQ(handle->info.numChannels, 1);
        EXPECT_EQ(handle->info.sampleRate, 44100.0);
    }
    pool.waitForPendingLoads();

    ASSERT_TRUE(pool.preloadHead(*file, 100000));
    // A smaller request after a larger one must leave the head as it is, because regions with the
    // larger offset still start inside it.
    ASSERT_TRUE(pool.preloadHead(*file, 0));
    auto handle = pool.acquireForVoice(file);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->preloadedData.getNumFrames(), 108192u);
    EXPECT_EQ(handle->info.maxOffset, 100000u);
    // Counts the successful requests, including the last one, which changed nothing.
    EXPECT_EQ(handle->preloadRequests, 3);
    expectHead(*handle.get(), 120000);
    EXPECT_EQ(pool.getNumFiles(), 1u);
}

TEST_F(FilePoolTest, LargerPreloadSizePadsShortFilesWithZeros)
{
    write("short.wav", rampWav(5000, 2));
    const auto file = id("short.wav");
    ASSERT_TRUE(pool.preloadHead(*file, 0));
    // The temporary handle is released at the end of this statement; the pointer stays valid
    // because the pool keeps the entry.
    FileData* data = pool.acquireForVoice(file).get();
    pool.waitForPendingLoads();
    // A head read by preloadHead is cut at the file's end: 5000 frames instead of 8192.
    EXPECT_EQ(data->preloadedData.getNumFrames(), 5000u);

    pool.setPreloadSize(16384);
    EXPECT_EQ(pool.getPreloadSize(), 16384u);
    // Changing the size reads the head again at the full new size, so 16384 − 5000 = 11384 frames
    // of zeros follow the file's own.
    EXPECT_EQ(data->preloadedData.getNumFrames(), 16384u);
    expectHead(*data, 5000);
}

TEST_F(FilePoolTest, AbsurdOffsetsNeverSizeTheHeadBeyondTheFile)
{
    write("a.wav", rampWav(3000, 1));
    const auto file = id("a.wav");
    // 4294967295 + 8192 doesn't fit in 32 bits and would wrap to 8191, so the sum must be limited
    // by the file's length, not just added up.
    ASSERT_TRUE(pool.preloadHead(*file, std::numeric_limits<uint32_t>::max()));
    FileData* data = pool.acquireForVoice(file).get();
    pool.waitForPendingLoads();
    EXPECT_EQ(data->preloadedData.getNumFrames(), 3000u);
    // The offset is kept as it was asked for; the limit applies when the head is sized.
    EXPECT_EQ(data->info.maxOffset, std::numeric_limits<uint32_t>::max());

    // The offset counts as the file's end: the head is the file plus the preload size.
    pool.setPreloadSize(100);
    EXPECT_EQ(data->preloadedData.getNumFrames(), 3100u);
    // Frames 3000 to 3099 are the padding and must be zero.
    expectHead(*data, 3000);
}

TEST_F(FilePoolTest, WholeFileModeReadsWholeFilesAndNeverStreams)
{
    write("w.wav", rampWav(20000, 2));
    const auto file = id("w.wav");
    pool.setWholeFilesInMemory(true);
    // The offset of 10 has no effect on the head's size in this mode, but it is remembered and
    // shows up once the mode is switched off.
    ASSERT_TRUE(pool.preloadHead(*file, 10));
    FileData* data = nullptr;
    {
        auto handle = pool.acquireForVoice(file);
        ASSERT_TRUE(handle);
        data = handle.get();
    }
    pool.waitForPendingLoads();
    EXPECT_EQ(data->preloadedData.getNumFrames(), 20000u);
    // A voice started and the loads were waited for, yet the state isn't Complete: the head
    // already holds the whole file, so no stream was made.
    EXPECT_EQ(data->state.load(), FileData::Preloaded);
    EXPECT_EQ(data->framesReady.load(), 0u);
    expectHead(*data, 20000);

    // Unlike a smaller preloadHead request, leaving this mode does shrink the head, back to the
    // remembered offset plus the preload size.
    pool.setWholeFilesInMemory(false);
    EXPECT_EQ(data->preloadedData.getNumFrames(), 10u + 8192u);
    expectHead(*data, 20000);

    // Switched on again with the file preloaded: its head becomes the whole file.
    pool.setWholeFilesInMemory(true);
    EXPECT_TRUE(pool.getWholeFilesInMemory());
    EXPECT_EQ(data->preloadedData.getNumFrames(), 20000u);
    expectHead(*data, 20000);
}

TEST_F(FilePoolTest, ReversedFileIsItsOwnEntryWithoutTheFileLoop)
{
    // 16-bit file with a root key above the MIDI range and a loop whose end the reader gives
    // as 0 (the last frame of the file's loop is stored one below its exclusive end).
    std::vector<int16_t> samples(9000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i % 1000);
    // The loop end 0xffffffff plus one wraps to 0 in 32 bits, which gives the loop end of 0
    // described above.
    write("loop.wav",
          audio_test::wav16(
              1, 48000, samples,
              {audio_test::chunk("smpl", audio_test::smplBody(200, 0, {{0, 100, 0xffffffff, 0}}),
                                 false)}));
    const auto forward = id("loop.wav");
    const auto reversed = id("loop.wav", true);
    ASSERT_TRUE(pool.preloadHead(*forward, 0));
    ASSERT_TRUE(pool.preloadHead(*reversed, 0));
    // One file on disk makes two entries, because the direction is part of a file's identity.
    EXPECT_EQ(pool.getNumPreloadedFiles(), 2u);

    const auto forwardInfo = pool.queryInfo(*forward);
    const auto reversedInfo = pool.queryInfo(*reversed);
    ASSERT_TRUE(forwardInfo && reversedInfo);
    // The file's root key of 200 is limited to the highest MIDI key.
    EXPECT_EQ(forwardInfo->rootKey, 127);
    EXPECT_TRUE(forwardInfo->hasLoop);
    EXPECT_EQ(forwardInfo->loopBegin, 100);
    EXPECT_EQ(forwardInfo->loopEnd, 8999); // a loop end of 0 reaches the file's end
    EXPECT_FALSE(reversedInfo->hasLoop);
    // Without a loop the end stays at the largest 32-bit signed value.
    EXPECT_EQ(reversedInfo->loopEnd, 2147483647);

    auto handle = pool.acquireForVoice(reversed);
    ASSERT_TRUE(handle);
    const float* head = handle->preloadedData.getChannel(0);
    ASSERT_EQ(handle->preloadedData.getNumFrames(), 8192u);
    // Frame i of the reversed head is sample 8999 − i, so frame 8191 is sample 808. Dividing by
    // 32768 maps 16-bit samples to the range −1 to 1.
    EXPECT_FLOAT_EQ(head[0], samples[8999] / 32768.0f);
    EXPECT_FLOAT_EQ(head[8191], samples[808] / 32768.0f);
}

TEST_F(FilePoolTest, FilesItCannotHoldGiveNoInformationAndNoEntry)
{
    write("three.wav", rampWav(100, 3));
    write("empty.wav", rampWav(0, 1));
    write("garbage.wav", ByteVector(5000, 0x5a));
    std::filesystem::create_directories(files.path("folder"));

    // Among the refused names are a file with three channels, one without frames, one that isn't
    // audio, a directory and a missing file. All three ways in must refuse each of them.
    for (const std::string name :
         {"three.wav", "empty.wav", "garbage.wav", "folder", "missing.wav", ""})
    {
        SCOPED_TRACE(name);
        const FileId file(name);
        EXPECT_FALSE(pool.queryInfo(file));
        EXPECT_FALSE(pool.preloadHead(file, 0));
        EXPECT_FALSE(pool.loadWholeFile(file));
    }
    EXPECT_FALSE(pool.fileExists(FileId("missing.wav")));
    // A directory counts as existing, so a true result here doesn't mean that the file can be
    // loaded.
    EXPECT_TRUE(pool.fileExists(FileId("folder")));
    // A refused file must leave no entry behind, or later lookups would find one without usable
    // data.
    EXPECT_EQ(pool.getNumFiles(), 0u);

    const auto bytes = rampWav(100, 3);
    // Files from memory are held to the same channel limit, and a null pointer with size 0 is
    // refused as well.
    EXPECT_FALSE(pool.addFileFromMemory(FileId("embedded"), bytes.data(), bytes.size()));
    EXPECT_FALSE(pool.addFileFromMemory(FileId("embedded"), nullptr, 0));
    EXPECT_EQ(pool.getNumFiles(), 0u);
}

TEST_F(FilePoolTest, LyingHeaderLoadsWhatTheFileHolds)
{
    // The data chunk claims 100000 frames; the file holds 30000.
    write("lying.wav", rampWav(30000, 2, 100000));
    const auto file = id("lying.wav");
    // The offset lies past the 30000 real frames but inside the 100000 claimed ones, so the head
    // is sized from the claim and reaches beyond the file's data.
    ASSERT_TRUE(pool.preloadHead(*file, 50000));
    auto handle = pool.acquireForVoice(file);
    ASSERT_TRUE(handle);
    pool.waitForPendingLoads();
    ASSERT_EQ(handle->state.load(), FileData::Complete);
    EXPECT_LE(handle->preloadedData.getNumFrames(), 100000u);
    // Counts the frames actually read, not the declared ones.
    EXPECT_EQ(handle->framesReady.load(), 30000u);
    for (std::size_t i = 0; i < handle->preloadedData.getNumFrames(); ++i)
    {
        float value = -1.0f;
        ASSERT_TRUE(readFrame(*handle.get(), i, 1, value));
        // Head frames from 30000 on are available to the voice but silent.
        ASSERT_EQ(value, i < 30000 ? rampValue(i, 1) : 0.0f);
    }
}

TEST_F(FilePoolTest, EmbeddedFileIsAddedOnceAndPlaysWithoutStreaming)
{
    const auto bytes = rampWav(700, 1);
    const auto file = id("embedded.wav");
    const std::string log = captureLog(
        [&]
        {
            auto first = pool.addFileFromMemory(*file, bytes.data(), bytes.size());
            // The second call returns the existing entry, hence the same pointer and a single line
            // in the log.
            auto second = pool.addFileFromMemory(*file, bytes.data(), bytes.size());
            EXPECT_TRUE(first && second);
            EXPECT_EQ(first.get(), second.get());
        });
    EXPECT_EQ(log, "Added a file embedded.wav\n");
    EXPECT_TRUE(pool.fileExists(*file)); // no such file on disk
    // Succeeds without a file on disk, since the entry from memory answers the request.
    EXPECT_TRUE(pool.preloadHead(*file, 0));
    auto handle = pool.acquireForVoice(file);
    ASSERT_TRUE(handle);
    // The two handles from the capture are already released, so this voice is the sole reader.
    EXPECT_EQ(handle->readerCount.load(), 1);
    EXPECT_EQ(handle->preloadedData.getNumFrames(), 700u);
    EXPECT_EQ(handle->preloadedData.getChannel(0)[699], 700.0f);
    pool.waitForPendingLoads();
    // Not Complete: the data is whole from the start, so there was nothing to stream.
    EXPECT_EQ(handle->state.load(), FileData::Preloaded);
    EXPECT_EQ(pool.getNumLoadedFiles(), 1u);
}

TEST_F(FilePoolTest, ReuseScanDropsTheFilesNoLongerAskedFor)
{
    write("a.wav", rampWav(100, 1));
    write("b.wav", rampWav(100, 1));
    const auto bytes = rampWav(50, 1);
    ASSERT_TRUE(pool.preloadHead(FileId("a.wav"), 0));
    ASSERT_TRUE(pool.preloadHead(FileId("b.wav"), 0));
    EXPECT_FALSE(pool.loadWholeFile(FileId("whole.wav"))); // no such file
    // The returned handle is given back at once, so no reader holds the entry when the scan drops
    // it.
    pool.addFileFromMemory(FileId("mem.wav"), bytes.data(), bytes.size()).reset();

    // A reload that asks for a.wav again keeps it.
    pool.beginReuseScan();
    // A request made after the scan began is what marks the file as still wanted.
    ASSERT_TRUE(pool.preloadHead(FileId("a.wav"), 0));
    std::string log = captureLog([&] { pool.dropUnrequestedFiles(); });
    EXPECT_EQ(log, "[tamsel] Removing unused preloaded data: b.wav\n"
                   "[tamsel] Removing unused loaded data: mem.wav\n");
    EXPECT_EQ(pool.getNumFiles(), 1u);

    // A new scan forgets the request made during the previous one, so a.wav goes this time.
    pool.beginReuseScan();
    log = captureLog([&] { pool.dropUnrequestedFiles(); });
    EXPECT_EQ(log, "[tamsel] Removing unused preloaded data: a.wav\n");
    EXPECT_EQ(pool.getNumFiles(), 0u);
}

TEST_F(FilePoolTest, VoiceOnAnUnknownFileDoesNotStart)
{
    write("a.wav", rampWav(100, 1));
    // Only the reversed entry is loaded, so the forward lookup below must fail although the name
    // is the same.
    ASSERT_TRUE(pool.preloadHead(FileId("a.wav", true), 0));
    const std::string log = captureLog(
        [&]
        {
            EXPECT_FALSE(pool.acquireForVoice(id("a.wav")));
            // A null identity is refused like an unknown file and is logged with an empty name.
            EXPECT_FALSE(pool.acquireForVoice(nullptr));
        });
    EXPECT_EQ(log, "[tamsel] File not found in the preloaded files: a.wav\n"
                   "[tamsel] File not found in the preloaded files: \n");

    pool.clear();
    EXPECT_EQ(pool.getNumFiles(), 0u);
    // The reversed entry was known until the clear; now its lookup fails too.
    EXPECT_FALSE(pool.acquireForVoice(id("a.wav", true)));
}

TEST(FileIdTest, IdentityHashAndTextForm)
{
    const FileId forward("piano/C4.wav");
    const FileId reversed("piano/C4.wav", true);
    EXPECT_EQ(forward, FileId("piano/C4.wav"));
    EXPECT_NE(forward, reversed);
    EXPECT_EQ(FileId(), FileId(""));
    EXPECT_EQ(forward.hash(), sfz::hashText("piano/C4.wav"));
    // The direction enters the hash as an appended "!", while the printed form below uses "
    // (reverse)".
    EXPECT_EQ(reversed.hash(), sfz::hashText("piano/C4.wav!"));
    std::ostringstream text;
    text << forward << "|" << reversed;
    EXPECT_EQ(text.str(), "piano/C4.wav|piano/C4.wav (reverse)");
}

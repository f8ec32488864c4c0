/*
 * FilePool: the sample data of the loaded instrument.
 *
 * Every sample file that a region names is opened once while the instrument loads. Of an ordinary
 * file only the head stays in memory: enough frames to start a voice at the largest start offset
 * that the instrument uses, plus the preload size. When a voice first plays the file, the rest is
 * streamed in the background (the load dispatch thread hands the request to the process-wide
 * loader threads), and idle collection gives the streamed data back once nobody has played the
 * file for 5 s; the pool's disposal thread frees it. Embedded files and files that the loader
 * wants whole are held whole from the start.
 *
 * Threads: the loading operations run on one thread at a time while no render runs (the plug-in's
 * engine lock). `acquireForVoice`, `FileDataHandle::reset` and `collectIdleData` are audio-thread
 * operations: they never allocate, never block and never write to a stream (their lines go
 * through the real-time log, as do the lines of the pool's own threads).
 *
 * What voices rely on: an entry, and with it its information, stays in place while a handle is
 * out. Frames below `framesReady` of `streamedData` hold file data whenever the state is
 * `Streaming` or `Complete`; the head may be replaced between render calls, so a voice reaches it
 * through its handle each time. Every channel has 64 zeroed samples before its first frame and
 * after its last.
 */
#pragma once

#include "tamsel/audio/MetadataReader.h"
#include "tamsel/buffers/AudioBuffer.h"
#include "tamsel/concurrency/RealtimeSemaphore.h"
#include "tamsel/concurrency/SpinMutex.h"
#include "tamsel/files/FileId.h"
#include "tamsel/files/LoadRequestRing.h"

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sfz
{
class AudioReader;
class ThreadPool;

/// What the pool knows of a sample file.
struct SampleFileInfo
{
    uint64_t end{0};       // last frame index (frames − 1)
    uint64_t maxOffset{0}; // largest start offset asked for by the instrument's regions
    int64_t loopBegin{0};
    int64_t loopEnd{2147483647};
    bool hasLoop{false};
    double sampleRate{48000.0};
    int32_t numChannels{0};
    int32_t rootKey{0};
    std::optional<WavetableInfo> wavetable;
};

/// One pool entry: the head, the streamed whole file and the counters that voices, loader jobs
/// and idle collection share.
struct FileData
{
    enum State : int32_t
    {
        Invalid = 0,
        Preloaded = 1,
        Streaming = 2,
        Complete = 3,
    };

    FileData() = default;
    FileData(FileAudioBuffer head, SampleFileInfo fileInfo)
        : preloadedData(std::move(head)), info(std::move(fileInfo))
    {
    }
    /// Only a holder without readers may move (the tables move holders when they grow).
    FileData(FileData&& other);
    FileData& operator=(FileData&& other);
    FileData(const FileData&) = delete;
    FileData& operator=(const FileData&) = delete;

    FileAudioBuffer preloadedData;
    SampleFileInfo info;
    FileAudioBuffer streamedData;
    int32_t preloadRequests{0};
    std::atomic<int32_t> state{Invalid};
    std::atomic<uint64_t> framesReady{0};
    std::atomic<int32_t> readerCount{0};
    std::atomic<int64_t> lastReleaseTime{0};
    /// Set while a streaming request for the entry is queued or its job runs, so that voices
    /// starting meanwhile queue no more (one request per stream, however many voices start).
    std::atomic<bool> streamRequested{false};
};

/// A voice's (or a caller's) hold on an entry. Non-empty handles have counted themselves into
/// the entry's `readerCount`; releasing (`reset`, or destruction) takes the count back and stamps
/// the release time.
class FileDataHandle
{
  public:
    FileDataHandle() = default;
    explicit FileDataHandle(FileData* fileData) noexcept;
    ~FileDataHandle() { reset(); }
    FileDataHandle(FileDataHandle&& other) noexcept : data(std::exchange(other.data, nullptr)) {}
    FileDataHandle& operator=(FileDataHandle&& other) noexcept;
    FileDataHandle(const FileDataHandle&) = delete;
    FileDataHandle& operator=(const FileDataHandle&) = delete;

    void reset() noexcept;
    FileData* get() const noexcept { return data; }
    FileData* operator->() const noexcept { return data; }
    explicit operator bool() const noexcept { return data != nullptr; }

  private:
    // Named as in the assertion text.
    FileData* data{nullptr};
};

class FilePool
{
  public:
    static constexpr std::size_t requestCapacity = 256;
    static constexpr std::size_t listRoom = 256;
    static constexpr uint32_t defaultPreloadSize = 8192;
    /// Streaming reads and publishes this many frames at a time.
    static constexpr std::size_t streamBlockFrames = 1024;
    /// Streamed data idle this long (since the last release) is taken back.
    static constexpr int64_t idleTimeNs = 5000000000;
    /// Samples (frames times channels) of one file, the most its decoded data may take: 2 GiB
    /// of floats, about 93 minutes of stereo at 48 kHz. A longer file is refused when the
    /// instrument loads, so that neither a load nor a stream asks for more.
    static constexpr uint64_t maxSampleValues = uint64_t{1} << 29;

    /// A streaming request: the voice's identity (weakly) and the entry to stream.
    struct QueuedFileData
    {
        std::weak_ptr<FileId> fileId;
        FileData* target{nullptr};
    };

    /// Starts the load dispatch and disposal threads and takes the shared loader pool.
    FilePool();
    /// Stops the two threads, waits for every submitted job, then frees the data.
    ~FilePool();
    FilePool(const FilePool&) = delete;
    FilePool& operator=(const FilePool&) = delete;

    /// The directory against which relative names are resolved.
    void setSampleRoot(const std::filesystem::path& directory);
    const std::filesystem::path& getSampleRoot() const noexcept { return sampleRoot; }

    bool fileExists(const FileId& fileId) const;
    std::optional<SampleFileInfo> queryInfo(const FileId& fileId) const;
    /// Reads the head of a file for a largest start offset; false when the file gives no
    /// information (missing, undecodable, not mono or stereo, or out of memory).
    bool preloadHead(const FileId& fileId, uint32_t maxOffset);
    FileDataHandle loadWholeFile(const FileId& fileId);
    /// Bytes of an encoded audio file embedded in the instrument; they need not outlive the call.
    FileDataHandle addFileFromMemory(const FileId& fileId, const void* bytes, std::size_t count);

    /// Audio thread: a handle on the file for a starting voice (empty: the voice does not start);
    /// queues the rest of a preloaded file for streaming, unless a request for it is already
    /// queued or running. A request that finds the queue full refuses the voice.
    FileDataHandle acquireForVoice(const std::shared_ptr<FileId>& fileId) noexcept;

    uint32_t getPreloadSize() const noexcept { return preloadSize; }
    void setPreloadSize(uint32_t frames);
    bool getWholeFilesInMemory() const noexcept { return wholeFilesInMemory; }
    void setWholeFilesInMemory(bool whole);

    void beginReuseScan();
    void dropUnrequestedFiles();
    void clear();

    /// Audio thread: takes back streamed data idle for 5 s; skips the round when the recent-files
    /// lock is busy.
    void collectIdleData() noexcept;
    /// Submits the requests still queued, then waits until every streaming job has finished.
    void waitForPendingLoads();

    /// Files held: preloaded and whole.
    std::size_t getNumFiles() const noexcept { return preloadedFiles.size() + loadedFiles.size(); }
    std::size_t getNumPreloadedFiles() const noexcept { return preloadedFiles.size(); }
    std::size_t getNumLoadedFiles() const noexcept { return loadedFiles.size(); }

    /// Reads `frames` frames into `buffer` (channels freed first); frames the reader does not
    /// deliver stay zero. Mono and stereo readers only; other readers leave no channel.
    static void readWholeInto(AudioReader& reader, FileAudioBuffer& buffer, std::size_t frames);
    /// The information of a reader's file, or none when the file is not mono or stereo, has no
    /// frames, no rate, more frames than 32-bit positions reach, or more samples than a file's
    /// data may hold in memory (`maxSampleValues`, reported on the error stream).
    static std::optional<SampleFileInfo> readInfo(AudioReader& reader, const FileId& fileId);
    /// Streams up to `maxFrames` frames of the reader into `buffer` in blocks, adding each
    /// block's frame count to `framesReady` once its samples are written.
    static void streamInto(AudioReader& reader, FileAudioBuffer& buffer,
                           std::atomic<uint64_t>& framesReady, uint64_t maxFrames);

  private:
    using FileTable = absl::flat_hash_map<FileId, FileData>;

    std::filesystem::path resolve(const FileId& fileId) const;
    /// Drops the requests left in the ring and waits for the submitted jobs, so that no job can
    /// start or run while entries are added, erased or moved.
    void stopStreaming();
    /// Replaces an entry's head by `frames` frames read again from its file; keeps the old head
    /// when the file cannot be read or no longer has the entry's channel count.
    void rereadHead(const FileId& fileId, FileData& entry, std::size_t frames);
    /// Hands a request whose identity is still alive to the loader threads; called with
    /// `pendingLoadsMutex` held.
    void submitJob(const QueuedFileData& request);
    void loadDispatchLoop();
    void disposalLoop();
    void streamJob(const QueuedFileData& request);

    std::filesystem::path sampleRoot;
    bool wholeFilesInMemory{false};
    uint32_t preloadSize{defaultPreloadSize};
    std::atomic<bool> loadDispatchRunning{true};
    std::atomic<bool> disposalRunning{true};
    RealtimeSemaphore loadRequestSignal{0};
    RealtimeSemaphore disposalSignal{0};
    std::unique_ptr<LoadRequestRing<QueuedFileData, requestCapacity>> loadRequests;
    std::mutex pendingLoadsMutex;
    std::vector<std::future<void>> pendingLoads;
    std::thread loadDispatchThread;
    std::thread disposalThread;
    SpinMutex recentFilesLock;
    std::vector<FileId> recentlyStreamed;
    std::vector<FileAudioBuffer> buffersToDispose;
    std::shared_ptr<ThreadPool> loaderPool;
    FileTable preloadedFiles;
    FileTable loadedFiles;
};
} // namespace sfz

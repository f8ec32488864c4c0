#include "tamsel/files/FilePool.h"

#include "tamsel/audio/AudioReader.h"
#include "tamsel/buffers/Buffer.h"
#include "tamsel/buffers/SIMDHelpers.h"
#include "tamsel/files/ThreadPool.h"
#include "tamsel/utility/Clock.h"
#include "tamsel/utility/Debug.h"
#include "tamsel/utility/LogLine.h"
#include "tamsel/utility/RealtimeLog.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <system_error>

namespace sfz
{
namespace file_pool_detail
{
/// A line of the loading thread, straight to the program's log.
template <class... Pieces> void logLine(logging::Level level, const Pieces&... pieces)
{
    (LogLine(level) << ... << pieces);
}

void postLine(const RealtimeLine& line) noexcept
{
    postRealtimeLog(line);
}

/// Loader jobs run at a raised priority; each loader thread tries once and reports a refusal
/// once (unprivileged processes may not raise their priority).
void raiseThreadPriority() noexcept
{
    thread_local bool attempted = false;
    if (attempted)
        return;
    attempted = true;
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && ::setpriority(PRIO_PROCESS, thread, current - 1) == 0)
        return;
    const int error = errno;
    RealtimeLine line;
    line << std::string_view("[tamsel] Cannot set current thread priority: ");
    const char* message = error != 0 ? std::strerror(error) : nullptr;
    line << std::string_view(message != nullptr ? message : "Unknown exception");
    postLine(line);
}

/// Reads up to `frames` interleaved frames, asking again after short blocks; returns the frames
/// delivered.
std::size_t readFrames(AudioReader& reader, float* output, std::size_t frames)
{
    const std::size_t channels = reader.channels();
    std::size_t done = 0;
    while (done < frames)
    {
        const std::size_t got = reader.readNextBlock(output + done * channels, frames - done);
        if (got == 0 || got > frames - done)
            break;
        done += got;
    }
    return done;
}

/// Whether the path names an existing file (or folder); a status failure other than a missing
/// file counts as missing.
bool pathExists(const std::filesystem::path& path)
{
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    return exists && !error;
}

/// Frames of a file known to the pool: its last frame index plus one.
uint64_t frameCount(const SampleFileInfo& info)
{
    return info.end + 1;
}
} // namespace file_pool_detail

/// The text form of an identity in a line composed off the loading thread.
static RealtimeLine& operator<<(RealtimeLine& line, const FileId& id) noexcept
{
    line << std::string_view(id.filename());
    if (id.isReverse())
        line << std::string_view(" (reverse)");
    return line;
}

FileData::FileData(FileData&& other)
{
    *this = std::move(other);
}

FileData& FileData::operator=(FileData&& other)
{
    TAMSEL_ASSERT(other.readerCount == 0);
    preloadedData = std::move(other.preloadedData);
    other.preloadedData = FileAudioBuffer();
    info = other.info;
    streamedData = std::move(other.streamedData);
    other.streamedData = FileAudioBuffer();
    preloadRequests = other.preloadRequests;
    state = other.state.load();
    framesReady = other.framesReady.load();
    lastReleaseTime = other.lastReleaseTime.load();
    // Holders move only while no request is queued or running (the tables are changed after
    // stopStreaming).
    streamRequested = false;
    return *this;
}

FileDataHandle::FileDataHandle(FileData* fileData) noexcept : data(fileData)
{
    if (data != nullptr)
        data->readerCount.fetch_add(1);
}

FileDataHandle& FileDataHandle::operator=(FileDataHandle&& other) noexcept
{
    if (this != &other)
    {
        reset();
        data = std::exchange(other.data, nullptr);
    }
    return *this;
}

void FileDataHandle::reset() noexcept
{
    if (data == nullptr)
        return;
    TAMSEL_ASSERT(!data || data->readerCount > 0);
    data->readerCount.fetch_sub(1);
    data->lastReleaseTime.store(highResNow());
    data = nullptr;
}

FilePool::FilePool()
{
    loadRequests = std::make_unique<LoadRequestRing<QueuedFileData, requestCapacity>>();
    pendingLoads.reserve(listRoom);
    recentlyStreamed.reserve(listRoom);
    buffersToDispose.reserve(listRoom);
    loaderPool = sharedLoaderPool();
    // Both threads block on their signals at once; nothing posts before construction ends.
    loadDispatchThread = std::thread([this] { loadDispatchLoop(); });
    try
    {
        disposalThread = std::thread([this] { disposalLoop(); });
    }
    catch (...)
    {
        loadDispatchRunning = false;
        loadRequestSignal.post();
        loadDispatchThread.join();
        throw;
    }
}

FilePool::~FilePool()
{
    disposalRunning = false;
    std::error_code ec;
    disposalSignal.post(ec);
    TAMSEL_ASSERT(!ec);
    disposalThread.join();

    loadDispatchRunning = false;
    loadRequestSignal.post(ec);
    TAMSEL_ASSERT(!ec);
    loadDispatchThread.join();

    for (auto& token : pendingLoads)
    {
        if (token.valid())
            token.wait();
    }
    loadedFiles.clear();
    preloadedFiles.clear();
    loaderPool.reset();
}

void FilePool::setSampleRoot(const std::filesystem::path& directory)
{
    // Jobs resolve names against the root, so none may run while it changes.
    stopStreaming();
    sampleRoot = directory;
}

std::filesystem::path FilePool::resolve(const FileId& fileId) const
{
    return sampleRoot / std::filesystem::path(fileId.filename());
}

bool FilePool::fileExists(const FileId& fileId) const
{
    if (loadedFiles.contains(fileId))
        return true;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(resolve(fileId), error);
    if (error)
        return false;
    return std::filesystem::exists(status);
}

std::optional<SampleFileInfo> FilePool::queryInfo(const FileId& fileId) const
{
    if (auto it = loadedFiles.find(fileId); it != loadedFiles.end())
        return it->second.info;
    if (auto it = preloadedFiles.find(fileId); it != preloadedFiles.end())
        return it->second.info;
    // A status failure other than a missing file is treated as a missing file.
    const auto path = resolve(fileId);
    if (!file_pool_detail::pathExists(path))
        return std::nullopt;
    auto reader = createAudioReader(path, fileId.isReverse());
    return readInfo(*reader, fileId);
}

bool FilePool::preloadHead(const FileId& fileId, uint32_t maxOffset)
{
    stopStreaming();
    if (auto it = loadedFiles.find(fileId); it != loadedFiles.end())
    {
        it->second.preloadRequests += 1;
        return true;
    }
    // A new entry takes its information from the reader that reads its head, so the file is
    // opened once (and both agree even when the file changes meanwhile).
    if (!preloadedFiles.contains(fileId) && !file_pool_detail::pathExists(resolve(fileId)))
        return false;

    try
    {
        auto reader = createAudioReader(resolve(fileId), fileId.isReverse());
        const uint64_t frames = reader->frames();
        // Saturating: an absurd offset asks for the whole file, never for a wrapped length.
        const uint64_t n = wholeFilesInMemory
                               ? frames
                               : std::min<uint64_t>(frames, uint64_t{maxOffset} + preloadSize);

        if (auto it = preloadedFiles.find(fileId); it != preloadedFiles.end())
        {
            FileData& entry = it->second;
            if (n > entry.preloadedData.getNumFrames())
            {
                if (static_cast<int32_t>(reader->channels()) == entry.info.numChannels)
                {
                    FileAudioBuffer head;
                    readWholeInto(*reader, head, static_cast<std::size_t>(n));
                    entry.preloadedData = std::move(head);
                    entry.info.maxOffset = maxOffset;
                }
                else
                {
                    file_pool_detail::logLine(
                        logging::Level::warning, "[tamsel] ", fileId,
                        " changed its channel count; keeping the data read before");
                }
            }
            entry.preloadRequests += 1;
            return true;
        }

        auto info = readInfo(*reader, fileId);
        if (!info)
            return false;
        info->maxOffset = maxOffset;
        FileAudioBuffer head;
        readWholeInto(*reader, head, static_cast<std::size_t>(n));
        auto [it, inserted] =
            preloadedFiles.try_emplace(fileId, FileData(std::move(head), std::move(*info)));
        it->second.state = FileData::Preloaded;
        it->second.preloadRequests += 1;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        file_pool_detail::logLine(logging::Level::error, "[tamsel] Not enough memory to preload ",
                                  fileId);
        return false;
    }
}

FileDataHandle FilePool::loadWholeFile(const FileId& fileId)
{
    stopStreaming();
    if (auto it = loadedFiles.find(fileId); it != loadedFiles.end())
    {
        it->second.preloadRequests += 1;
        return FileDataHandle(&it->second);
    }
    if (!file_pool_detail::pathExists(resolve(fileId)))
        return {};
    try
    {
        auto reader = createAudioReader(resolve(fileId), fileId.isReverse());
        auto info = readInfo(*reader, fileId);
        if (!info)
            return {};
        FileAudioBuffer data;
        readWholeInto(*reader, data, static_cast<std::size_t>(file_pool_detail::frameCount(*info)));
        auto [it, inserted] =
            loadedFiles.try_emplace(fileId, FileData(std::move(data), std::move(*info)));
        it->second.state = FileData::Preloaded;
        it->second.preloadRequests += 1;
        return FileDataHandle(&it->second);
    }
    catch (const std::bad_alloc&)
    {
        file_pool_detail::logLine(logging::Level::error, "[tamsel] Not enough memory to load ",
                                  fileId);
        return {};
    }
}

FileDataHandle FilePool::addFileFromMemory(const FileId& fileId, const void* bytes,
                                           std::size_t count)
{
    stopStreaming();
    if (auto it = loadedFiles.find(fileId); it != loadedFiles.end())
        return FileDataHandle(&it->second);
    try
    {
        auto reader = createAudioReaderFromMemory(bytes, count, fileId.isReverse());
        auto info = readInfo(*reader, fileId);
        if (!info)
            return {};
        FileAudioBuffer data;
        readWholeInto(*reader, data, static_cast<std::size_t>(file_pool_detail::frameCount(*info)));
        auto [it, inserted] =
            loadedFiles.try_emplace(fileId, FileData(std::move(data), std::move(*info)));
        it->second.state = FileData::Preloaded;
        it->second.preloadRequests += 1;
        file_pool_detail::logLine(logging::Level::info, "Added a file ", fileId.filename());
        return FileDataHandle(&it->second);
    }
    catch (const std::bad_alloc&)
    {
        file_pool_detail::logLine(logging::Level::error, "[tamsel] Not enough memory to load ",
                                  fileId);
        return {};
    }
}

FileDataHandle FilePool::acquireForVoice(const std::shared_ptr<FileId>& fileId) noexcept
{
    static const FileId noFile;
    const FileId& id = fileId ? *fileId : noFile;
    if (auto it = loadedFiles.find(id); it != loadedFiles.end())
        return FileDataHandle(&it->second);

    auto it = preloadedFiles.find(id);
    if (it == preloadedFiles.end() || !fileId)
    {
        RealtimeLine line;
        line << std::string_view("[tamsel] File not found in the preloaded files: ")
             << std::string_view(id.filename());
        file_pool_detail::postLine(line);
        return {};
    }
    FileData& entry = it->second;
    // One request per stream: voices on an entry that streams, has streamed or already has a
    // request queue nothing (each request would cost a job that opens the file, and a burst of
    // voice starts on one file could fill the queue and refuse voices, depending on how fast
    // the dispatch thread empties it).
    if (!wholeFilesInMemory && entry.state.load() == FileData::Preloaded &&
        !entry.streamRequested.exchange(true))
    {
        QueuedFileData request{fileId, &entry};
        if (!loadRequests->push(request))
        {
            entry.streamRequested.store(false);
            RealtimeLine line;
            line << std::string_view("[tamsel] Could not enqueue the file to load for ") << id
                 << std::string_view(" (queue capacity ") << uint64_t{requestCapacity}
                 << std::string_view(")");
            file_pool_detail::postLine(line);
            return {};
        }
        std::error_code ec;
        loadRequestSignal.post(ec);
        TAMSEL_ASSERT(!ec);
    }
    return FileDataHandle(&it->second);
}

void FilePool::rereadHead(const FileId& fileId, FileData& entry, std::size_t frames)
{
    std::error_code error;
    auto reader = createAudioReader(resolve(fileId), fileId.isReverse(), &error);
    if (error)
    {
        file_pool_detail::logLine(logging::Level::warning, "[tamsel] reading the file errored for ",
                                  fileId, " with code ", error.category().name(), ":",
                                  error.value(), ": ", error.message(),
                                  "; keeping the data read before");
        return;
    }
    if (static_cast<int32_t>(reader->channels()) != entry.info.numChannels)
    {
        file_pool_detail::logLine(logging::Level::warning, "[tamsel] ", fileId,
                                  " changed its channel count; keeping the data read before");
        return;
    }
    try
    {
        FileAudioBuffer head;
        readWholeInto(*reader, head, frames);
        entry.preloadedData = std::move(head);
    }
    catch (const std::bad_alloc&)
    {
        file_pool_detail::logLine(logging::Level::warning, "[tamsel] Not enough memory to preload ",
                                  fileId, "; keeping the data read before");
    }
}

void FilePool::setPreloadSize(uint32_t frames)
{
    preloadSize = frames;
    if (wholeFilesInMemory)
        return;
    for (auto& [fileId, entry] : preloadedFiles)
    {
        // Past the end of the file the head is zero; an offset beyond the file is taken as the
        // file's end, so that an absurd offset cannot size the head.
        const uint64_t offset =
            std::min(entry.info.maxOffset, file_pool_detail::frameCount(entry.info));
        rereadHead(fileId, entry, static_cast<std::size_t>(offset + frames));
    }
}

void FilePool::setWholeFilesInMemory(bool whole)
{
    if (whole == wholeFilesInMemory)
        return;
    wholeFilesInMemory = whole;
    if (whole)
    {
        for (auto& [fileId, entry] : preloadedFiles)
            rereadHead(fileId, entry,
                       static_cast<std::size_t>(file_pool_detail::frameCount(entry.info)));
    }
    else
    {
        setPreloadSize(preloadSize);
    }
}

void FilePool::beginReuseScan()
{
    for (auto& [fileId, entry] : preloadedFiles)
        entry.preloadRequests = 0;
    for (auto& [fileId, entry] : loadedFiles)
        entry.preloadRequests = 0;
}

void FilePool::dropUnrequestedFiles()
{
    stopStreaming();
    std::vector<FileId> dropped;
    for (auto it = preloadedFiles.begin(); it != preloadedFiles.end();)
    {
        if (it->second.preloadRequests == 0)
        {
            file_pool_detail::logLine(
                logging::Level::info,
                "[tamsel] Removing unused preloaded data: ", it->first.filename());
            dropped.push_back(it->first);
            preloadedFiles.erase(it++);
        }
        else
        {
            ++it;
        }
    }
    for (auto it = loadedFiles.begin(); it != loadedFiles.end();)
    {
        if (it->second.preloadRequests == 0)
        {
            file_pool_detail::logLine(
                logging::Level::info,
                "[tamsel] Removing unused loaded data: ", it->first.filename());
            loadedFiles.erase(it++);
        }
        else
        {
            ++it;
        }
    }
    // An identity left in the streamed list could otherwise hold the last reference to its
    // name, which idle collection would then free on the audio thread.
    std::lock_guard<SpinMutex> lock(recentFilesLock);
    std::erase_if(recentlyStreamed, [&](const FileId& id)
                  { return std::find(dropped.begin(), dropped.end(), id) != dropped.end(); });
}

void FilePool::clear()
{
    stopStreaming();
    std::lock_guard<SpinMutex> lock(recentFilesLock);
    buffersToDispose.clear();
    recentlyStreamed.clear();
    preloadedFiles.clear();
    loadedFiles.clear();
}

void FilePool::stopStreaming()
{
    std::lock_guard<std::mutex> lock(pendingLoadsMutex);
    while (auto request = loadRequests->pop())
        request->target->streamRequested.store(false);
    for (auto& token : pendingLoads)
    {
        if (token.valid())
            token.wait();
    }
    pendingLoads.clear();
}

void FilePool::waitForPendingLoads()
{
    std::lock_guard<std::mutex> lock(pendingLoadsMutex);
    // Requests not yet taken by the dispatch thread are submitted here, so that every voice
    // started before the call has its file streamed when it returns (offline rendering relies
    // on this).
    while (auto request = loadRequests->pop())
        submitJob(*request);
    for (auto& token : pendingLoads)
    {
        if (!token.valid())
            throw std::future_error(std::future_errc::no_state);
        token.wait();
    }
    pendingLoads.clear();
}

void FilePool::collectIdleData() noexcept
{
    if (!recentFilesLock.tryLock())
        return;
    const int64_t now = highResNow();

    std::size_t kept = recentlyStreamed.size();
    std::size_t i = 0;
    while (i < kept)
    {
        bool remove = false;
        if (buffersToDispose.size() >= listRoom)
        {
            // Nothing is collected while the disposal list is full.
        }
        else if (auto it = preloadedFiles.find(recentlyStreamed[i]); it == preloadedFiles.end())
        {
            remove = true;
        }
        else
        {
            FileData& entry = it->second;
            const int32_t state = entry.state.load();
            if (state == FileData::Preloaded)
                remove = true;
            else if (state == FileData::Complete && entry.readerCount.load() == 0 &&
                     now - entry.lastReleaseTime.load() >= idleTimeNs)
            {
                entry.framesReady.exchange(0);
                entry.state.exchange(FileData::Preloaded);
                buffersToDispose.push_back(std::move(entry.streamedData));
                entry.streamedData = FileAudioBuffer();
                remove = true;
            }
        }
        if (remove)
        {
            --kept;
            std::swap(recentlyStreamed[i], recentlyStreamed[kept]);
        }
        else
        {
            ++i;
        }
    }
    // Within the reserved room: shrinking never allocates, and every name removed here is
    // still held by its table key (dropped entries leave the list when they are erased).
    recentlyStreamed.resize(kept);

    std::error_code ec;
    disposalSignal.post(ec);
    TAMSEL_ASSERT(!ec);
    recentFilesLock.unlock();
}

void FilePool::loadDispatchLoop()
{
    for (;;)
    {
        loadRequestSignal.wait();
        if (!loadDispatchRunning)
            return;
        std::lock_guard<std::mutex> lock(pendingLoadsMutex);
        if (std::optional<QueuedFileData> request = loadRequests->pop())
            submitJob(*request);
        for (std::size_t k = 0; k < pendingLoads.size();)
        {
            auto& token = pendingLoads[k];
            if (token.valid() &&
                token.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            {
                std::swap(token, pendingLoads.back());
                pendingLoads.pop_back();
            }
            else
            {
                ++k;
            }
        }
    }
}

void FilePool::submitJob(const QueuedFileData& request)
{
    if (request.fileId.expired())
    {
        request.target->streamRequested.store(false);
        return;
    }
    try
    {
        pendingLoads.push_back(loaderPool->enqueue([this, request] { streamJob(request); }));
    }
    catch (const std::exception&)
    {
        // Out of memory for the job: the entry stays preloaded and a later voice asks again.
        request.target->streamRequested.store(false);
    }
}

void FilePool::disposalLoop()
{
    for (;;)
    {
        disposalSignal.wait();
        if (!disposalRunning)
            return;
        std::lock_guard<SpinMutex> lock(recentFilesLock);
        buffersToDispose.clear();
    }
}

void FilePool::streamJob(const QueuedFileData& request)
{
    FileData& entry = *request.target;
    // However the job ends, a later voice may ask again (for an entry still preloaded).
    struct RequestDone
    {
        FileData& entry;
        ~RequestDone() { entry.streamRequested.store(false); }
    } done{entry};

    file_pool_detail::raiseThreadPriority();
    const std::shared_ptr<FileId> id = request.fileId.lock();
    if (!id)
        return;
    // An entry that another job streamed already is not opened again.
    if (const int32_t state = entry.state.load();
        state == FileData::Streaming || state == FileData::Complete)
        return;

    std::error_code error;
    auto reader = createAudioReader(resolve(*id), id->isReverse(), &error);
    if (error)
    {
        const std::string message = error.message();
        RealtimeLine line;
        line << std::string_view("[tamsel] reading the file errored for ") << *id
             << std::string_view(" with code ") << std::string_view(error.category().name())
             << std::string_view(":") << error.value() << std::string_view(": ")
             << std::string_view(message);
        file_pool_detail::postLine(line);
        return;
    }

    const int64_t waitStart = highResNow();
    for (int polls = 0;; ++polls)
    {
        const int32_t state = entry.state.load();
        if (state == FileData::Invalid)
        {
            if (polls > 1024)
            {
                RealtimeLine line;
                line << std::string_view("[tamsel] ") << *id
                     << std::string_view(" is stuck on Invalid? Leaving the load");
                file_pool_detail::postLine(line);
                return;
            }
            const int64_t until = waitStart + (polls + 1) * int64_t{100000};
            while (highResNow() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            continue;
        }
        if (state != FileData::Preloaded)
            return;

        // A file replaced on disk by one with another channel layout would not fit the head
        // and the information that voices read; it is not streamed.
        if (static_cast<int32_t>(reader->channels()) != entry.info.numChannels)
        {
            RealtimeLine line;
            line << std::string_view("[tamsel] ") << *id
                 << std::string_view(" changed its channel count; not streaming it");
            file_pool_detail::postLine(line);
            return;
        }
        int32_t expected = FileData::Preloaded;
        if (!entry.state.compare_exchange_strong(expected, FileData::Streaming))
            return;
        break;
    }

    try
    {
        streamInto(*reader, entry.streamedData, entry.framesReady,
                   file_pool_detail::frameCount(entry.info));
    }
    catch (const std::exception& exception)
    {
        // Nothing was published yet when an allocation fails, so the entry can go back to its
        // head alone; a later voice asks again.
        if (entry.framesReady.load() == 0)
        {
            entry.streamedData = FileAudioBuffer();
            entry.state.store(FileData::Preloaded);
        }
        RealtimeLine line;
        line << std::string_view("[tamsel] Streaming stopped for ") << *id << std::string_view(": ")
             << std::string_view(exception.what());
        file_pool_detail::postLine(line);
        throw;
    }
    entry.state.store(FileData::Complete);

    std::lock_guard<SpinMutex> lock(recentFilesLock);
    if (std::find(recentlyStreamed.begin(), recentlyStreamed.end(), *id) == recentlyStreamed.end())
        recentlyStreamed.push_back(*id);
}

void FilePool::readWholeInto(AudioReader& reader, FileAudioBuffer& buffer, std::size_t frames)
{
    buffer = FileAudioBuffer();
    const unsigned channels = reader.channels();
    if (channels == 1)
    {
        buffer = FileAudioBuffer(1, frames);
        file_pool_detail::readFrames(reader, buffer.getChannel(0), frames);
    }
    else if (channels == 2)
    {
        buffer = FileAudioBuffer(2, frames);
        Buffer<float> interleaved(2 * frames);
        file_pool_detail::readFrames(reader, interleaved.data(), frames);
        simd::readInterleaved(interleaved.span(), buffer.getSpan(0), buffer.getSpan(1));
    }
    else
    {
        buffer = FileAudioBuffer(0, frames);
    }
}

std::optional<SampleFileInfo> FilePool::readInfo(AudioReader& reader, const FileId& fileId)
{
    const unsigned channels = reader.channels();
    if (channels != 1 && channels != 2)
        return std::nullopt;
    // A file without frames (or that no decoder accepts) would claim 2^32 frames through its
    // last index; a file beyond 32-bit positions cannot be addressed. Neither gives information.
    const uint64_t frames = reader.frames();
    if (frames == 0 || frames > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    if (frames * channels > maxSampleValues)
    {
        file_pool_detail::logLine(logging::Level::error, "[tamsel] ", fileId,
                                  " is too long: ", frames, " frames of ", channels,
                                  " channels, more than the ", maxSampleValues,
                                  " samples a file may hold in memory");
        return std::nullopt;
    }
    if (reader.sampleRate() == 0)
        return std::nullopt;

    SampleFileInfo info;
    info.end = static_cast<uint32_t>(frames - 1);
    info.sampleRate = static_cast<double>(reader.sampleRate());
    info.numChannels = static_cast<int32_t>(channels);

    InstrumentInfo instrument;
    if (reader.getInstrumentInfo(instrument))
    {
        info.rootKey = std::min<int32_t>(instrument.baseNote, 127);
        if (reader.type() == AudioReaderType::Forward && instrument.loopCount > 0)
        {
            const auto& loop = instrument.loops[0];
            info.hasLoop = true;
            info.loopBegin = loop.start;
            info.loopEnd = static_cast<int64_t>(
                std::min<uint64_t>(static_cast<uint32_t>(loop.end - 1), info.end));
        }
    }
    WavetableInfo wavetable;
    if (reader.getWavetableInfo(wavetable))
        info.wavetable = wavetable;
    return info;
}

void FilePool::streamInto(AudioReader& reader, FileAudioBuffer& buffer,
                          std::atomic<uint64_t>& framesReady, uint64_t maxFrames)
{
    const auto frames = static_cast<std::size_t>(std::min<uint64_t>(reader.frames(), maxFrames));
    const std::size_t channels = reader.channels();
    buffer = FileAudioBuffer();
    // Every channel is allocated and zeroed before the first block is published.
    buffer = FileAudioBuffer(channels, frames);
    Buffer<float> interleaved(channels * streamBlockFrames);

    std::size_t done = 0;
    while (done < frames)
    {
        std::size_t n = std::min(frames - done, streamBlockFrames);
        const std::size_t got = reader.readNextBlock(interleaved.data(), n);
        if (got == 0)
            break;
        const bool last = got < n;
        n = std::min(n, got);
        for (std::size_t k = 0; k < channels; ++k)
        {
            float* out = buffer.getChannel(k) + done;
            const float* in = interleaved.data() + k;
            for (std::size_t f = 0; f < n; ++f)
                out[f] = in[f * channels];
        }
        done += n;
        framesReady.fetch_add(n);
        if (last)
            break;
    }
}
} // namespace sfz

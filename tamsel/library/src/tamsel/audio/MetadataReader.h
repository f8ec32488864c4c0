/*
 * MetadataReader: loop points, root key and wavetable markers from the side chunks of sample
 * files, which the audio decoders do not expose.
 *
 * `open` lists the chunks of a RIFF file (WAV), of an AIFF or AIFF-C file, or the RIFF chunks that
 * a FLAC file embeds in application metadata blocks; `readInstrument` turns a "smpl" chunk, or an
 * "INST" chunk with its "MARK" markers, into an instrument record, and `readWavetable` turns a
 * wavetable marker chunk into a wavetable record. The bytes come from a subclass:
 * FileMetadataReader opens the sample file by its path, MemoryMetadataReader reads bytes in
 * memory (which must outlive it). Every failure is a false result; nothing is printed and nothing
 * is thrown.
 *
 * A reader belongs to its audio reader's thread.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace sfz
{
struct ChunkInfo
{
    uint64_t chunkIndex{0};
    uint64_t dataOffset{0};
    char chunkId[4]{};
    uint32_t chunkSize{0};
};

enum class LoopMode : int32_t
{
    None = 0,
    Forward = 1,
    Backward = 2,
    Alternating = 3,
};

struct InstrumentInfo
{
    static constexpr int maxLoops = 16;
    struct Loop
    {
        int32_t mode{0}; // a LoopMode value
        uint32_t start{0};
        uint32_t end{0};
        uint32_t count{0}; // play count, 0 = endless
    };

    int32_t gain{0};
    uint8_t baseNote{0};
    int8_t detune{0};
    uint8_t velocityLow{0};
    uint8_t velocityHigh{0};
    uint8_t keyLow{0};
    uint8_t keyHigh{0};
    int32_t loopCount{0};
    std::array<Loop, maxLoops> loops{};
};

struct WavetableInfo
{
    uint32_t tableSize{0};
    int32_t tableMode{0};
    bool tableFlag{false};
};

class MetadataReader
{
  public:
    enum Container : int32_t
    {
        NoChunks = 0,
        RiffChunks = 1,
        AiffChunks = 2,
    };

    MetadataReader();
    virtual ~MetadataReader() = default;
    MetadataReader(const MetadataReader&) = delete;
    MetadataReader& operator=(const MetadataReader&) = delete;

    /// Lists the chunks. True also for a file of unknown type (with no chunks).
    bool open();
    bool isOpen() const noexcept { return opened_; }
    bool readInstrument(InstrumentInfo& info);
    bool readWavetable(WavetableInfo& info);

    const std::vector<ChunkInfo>& chunks() const noexcept { return chunks_; }
    Container container() const noexcept { return container_; }

    /// At most this many chunks are listed; a walk stops there.
    static constexpr std::size_t maxChunks = 4096;

  protected:
    // The byte source.
    virtual bool openFile() { return true; }
    virtual void closeFile() {}
    /// Reads up to `count` elements of `elementSize` bytes; returns whole elements read.
    virtual std::size_t readFile(void* buffer, std::size_t elementSize, std::size_t count) = 0;
    /// Origin 0: from the start, 1: from the current position, 2: from the end. 0 on success.
    virtual int seekFile(int64_t offset, int origin) = 0;
    virtual void rewindFile() = 0;
    virtual int64_t tellFile() = 0;

  private:
    bool walkRiff();
    bool walkAiff();
    bool walkFlac();
    bool walkChunks(bool bigEndian);
    void listChunk(const char id[4], uint32_t size);
    const ChunkInfo* findChunk(const char id[4]) const;
    std::size_t readChunk(const ChunkInfo& chunk, uint8_t* buffer, std::size_t limit);
    bool readSmpl(const ChunkInfo& chunk, InstrumentInfo& info);
    bool readInst(const ChunkInfo& chunk, InstrumentInfo& info);

    std::vector<ChunkInfo> chunks_;
    bool opened_{false};
    Container container_{NoChunks};
};

class FileMetadataReader final : public MetadataReader
{
  public:
    explicit FileMetadataReader(std::filesystem::path path);
    ~FileMetadataReader() override;

  protected:
    bool openFile() override;
    void closeFile() override;
    std::size_t readFile(void* buffer, std::size_t elementSize, std::size_t count) override;
    int seekFile(int64_t offset, int origin) override;
    void rewindFile() override;
    int64_t tellFile() override;

  private:
    std::filesystem::path path_;
    std::FILE* file_{nullptr};
};

class MemoryMetadataReader final : public MetadataReader
{
  public:
    MemoryMetadataReader(const void* bytes, std::size_t count);

  protected:
    bool openFile() override { return count_ != 0; }
    std::size_t readFile(void* buffer, std::size_t elementSize, std::size_t count) override;
    int seekFile(int64_t offset, int origin) override;
    void rewindFile() override { position_ = 0; }
    int64_t tellFile() override { return static_cast<int64_t>(position_); }

  private:
    const uint8_t* bytes_{nullptr};
    std::size_t count_{0};
    uint64_t position_{0};
};
} // namespace sfz

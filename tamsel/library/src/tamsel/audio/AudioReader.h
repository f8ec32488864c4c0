/*
 * AudioReader: how the file pool reads a sample file. A reader gives the file's channel count,
 * sample rate and frame count, delivers its frames as interleaved floats, forwards from the start
 * or backwards from the end, and yields the file's instrument record (root key and loops) and
 * wavetable record when the file carries them.
 *
 * The factories never return null: when no decoder accepts the file, they return a placeholder
 * (one channel, 44100 Hz, no frames, no records) and report value 1 of the "undetailed" error
 * category.
 *
 * A reader is used by one thread at a time.
 */
#pragma once

#include "tamsel/audio/MetadataReader.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

namespace sfz
{
struct DecoderHandle;

enum class AudioReaderType : int
{
    Forward = 0,
    Reverse = 1,
};

class AudioReader
{
  public:
    virtual ~AudioReader() = default;
    virtual AudioReaderType type() const = 0;
    /// The decoder kind (a DecoderKind value).
    virtual int format() const = 0;
    virtual uint64_t frames() const = 0;
    virtual unsigned channels() const = 0;
    /// The rate in whole hertz (a fraction is dropped).
    virtual unsigned sampleRate() const = 0;
    /// Writes at most `frames` interleaved frames; returns how many. 0 means the end or a failure.
    virtual std::size_t readNextBlock(float* output, std::size_t frames) = 0;
    /// Fill the record and return true, or return false and leave the record alone.
    virtual bool getInstrumentInfo(InstrumentInfo&) { return false; }
    virtual bool getWavetableInfo(WavetableInfo&) { return false; }
};

using AudioReaderPtr = std::unique_ptr<AudioReader>;

/// A reader over an open decoder, with the metadata reader of the same file.
class BasicSndfileReader : public AudioReader
{
  public:
    BasicSndfileReader(DecoderHandle* handle, std::unique_ptr<MetadataReader> metadata);
    ~BasicSndfileReader() override;
    BasicSndfileReader(const BasicSndfileReader&) = delete;
    BasicSndfileReader& operator=(const BasicSndfileReader&) = delete;

    int format() const override;
    uint64_t frames() const override;
    unsigned channels() const override;
    unsigned sampleRate() const override;
    bool getInstrumentInfo(InstrumentInfo& info) override;
    bool getWavetableInfo(WavetableInfo& info) override;

  protected:
    DecoderHandle* handle_{nullptr};
    std::unique_ptr<MetadataReader> metadata_;

  private:
    bool ensureMetadataOpen();
};

class ForwardReader final : public BasicSndfileReader
{
  public:
    using BasicSndfileReader::BasicSndfileReader;
    AudioReaderType type() const override { return AudioReaderType::Forward; }
    std::size_t readNextBlock(float* output, std::size_t frames) override;
};

class ReverseReader final : public BasicSndfileReader
{
  public:
    ReverseReader(DecoderHandle* handle, std::unique_ptr<MetadataReader> metadata);
    AudioReaderType type() const override { return AudioReaderType::Reverse; }
    /// Successive calls deliver the file from its last frame to its first.
    std::size_t readNextBlock(float* output, std::size_t frames) override;

  private:
    uint64_t position_{0}; // frames not yet delivered, counted from the start
};

class DummyAudioReader final : public AudioReader
{
  public:
    explicit DummyAudioReader(bool reverse) : reverse_(reverse) {}
    AudioReaderType type() const override
    {
        return reverse_ ? AudioReaderType::Reverse : AudioReaderType::Forward;
    }
    int format() const override { return 0; }
    uint64_t frames() const override { return 0; }
    unsigned channels() const override { return 1; }
    unsigned sampleRate() const override { return 44100; }
    std::size_t readNextBlock(float*, std::size_t) override { return 0; }

  private:
    bool reverse_{false};
};

/// The error category of the factories: "undetailed", with "success" for 0 and "failure" else.
const std::error_category& undetailed_category() noexcept;

AudioReaderPtr createAudioReader(const std::filesystem::path& path, bool reverse,
                                 std::error_code* error = nullptr);
/// The bytes must outlive the reader.
AudioReaderPtr createAudioReaderFromMemory(const void* bytes, std::size_t count, bool reverse,
                                           std::error_code* error = nullptr);
} // namespace sfz

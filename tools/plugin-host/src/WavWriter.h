#pragma once
// Streams a 32-bit IEEE-float WAV file as the audio arrives, one block at a time, so memory use
// does not depend on how long the file gets. The audio goes to a scratch file beside the target;
// commit() fills in the sizes and moves it into place, so a render that fails part way leaves
// whatever was at the path before untouched. A symbolic link is followed to the file it names. A
// device, FIFO or socket (`--out /dev/null`) is written in place, never replaced: its header
// carries the streaming sizes (0xFFFFFFFF) unless the target can seek back to fill them in.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace plugin_host
{

class WavWriter
{
  public:
    // Throws std::runtime_error when the file cannot be created.
    WavWriter(std::string path, uint32_t sampleRate, uint16_t channelCount);
    ~WavWriter(); // removes the scratch file unless committed
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // The most frames a file of this many channels can hold: its sizes are 32-bit numbers.
    static uint64_t maxFrames(uint16_t channelCount);

    // Appends `frames` frames; channels[c] points at `frames` floats of channel c. Throws
    // std::runtime_error when the file cannot be written or would outgrow maxFrames().
    void write(const float* const* channels, uint64_t frames);

    // Writes the sizes into the header and moves the file to its path. Throws
    // std::runtime_error when that fails; the scratch file is removed then too.
    void commit();

    uint64_t frames() const { return frames_; }

  private:
    /// Frames `from` to `from + n` of every channel into `interleaved_`, frame by frame.
    void interleave(const float* const* channels, uint64_t from, uint64_t n);

    std::string path_;
    std::string targetPath_;  // path_, or the file its links lead to
    std::string scratchPath_; // empty when the target is written in place
    std::ofstream file_;
    uint16_t channelCount_;
    uint64_t frames_ = 0;
    std::vector<uint8_t> interleaved_; // reused for every block
    bool committed_ = false;
};

} // namespace plugin_host

/*
 * ModMatrix: the engine's modulation matrix. Loading registers every source key (with the
 * generator that produces it) and target key, and the connections between them with their
 * depths; the render then brackets each block and each voice's part of it, and a voice asks for
 * the summed modulation of its targets.
 *
 * Sources of the controller and channel-aftertouch kinds are shared by every voice and computed
 * once per block; the other kinds belong to a voice and are computed once per voice. A
 * connection's depth is its source depth plus velocity-to-depth times the voice's trigger
 * value, plus the signal of its depth-modulation target when that target is registered. The
 * master amplitude and amplitude targets multiply their connections (starting from 1); all
 * others add them (starting from 0).
 *
 * Buffers: each shared source keeps one block for the cycle. Per-voice sources and connected
 * targets are computed for one voice at a time, so they borrow blocks from one scratch area that
 * starts over with each voice, sized for the region that needs the most; unconnected targets
 * have none. Memory thus follows the largest region, not the number of regions.
 *
 * Registration, connection, init and the setters run while loading or configuring and may
 * allocate; the cycle and voice brackets and getModulation run on the audio thread and do not.
 */
#pragma once

#include "tamsel/modulation/ModKey.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sfz
{
class ModGenerator;

class ModMatrix
{
  public:
    /// Called with each source key; returning false stops the visit.
    class KeyVisitor
    {
      public:
        virtual ~KeyVisitor() = default;
        virtual bool visit(const ModKey& key) = 0;
    };

    ModMatrix();
    ~ModMatrix();
    ModMatrix(const ModMatrix&) = delete;
    ModMatrix& operator=(const ModMatrix&) = delete;

    /// Forgets every source, target and connection and frees their buffers.
    void clear();
    /// Makes room for the sources and targets of that many connections, so that registering
    /// them does not grow the tables one step at a time.
    void reserve(std::size_t numConnections);
    /// The source's index, registered with `generator` on first use; -1 for an undefined key or
    /// a missing generator.
    int registerSource(const ModKey& key, ModGenerator* generator);
    /// The target's index, registered on first use; -1 for an undefined key.
    int registerTarget(const ModKey& key);
    /// The index of a registered source or target, or -1.
    int findSource(const ModKey& key) const;
    int findTarget(const ModKey& key) const;
    /// Adds the connection from source to target, or updates it when it exists; false for an
    /// index out of range.
    bool connect(int sourceIndex, int targetIndex, float sourceDepth,
                 const ModKey& sourceDepthMod = {}, float velToDepth = 0.0f);
    /// Completes the matrix after the last connection: resolves depth modulations to targets.
    void init();
    /// Visits the key of every source in registration order; false when a visit stopped it.
    bool visitSources(KeyVisitor& visitor) const;

    void setSampleRate(double sampleRate);
    void setSamplesPerBlock(std::uint32_t samplesPerBlock);
    double getSampleRate() const noexcept;
    std::uint32_t getSamplesPerBlock() const noexcept;

    /// Starts a block of `numFrames` (at most the samples per block).
    void beginCycle(unsigned numFrames) noexcept;
    void endCycle() noexcept;
    /// Starts the part of the block of one voice playing region `regionId`.
    void beginVoice(int voiceId, int regionId, float triggerValue) noexcept;
    void endVoice() noexcept;

    /// A voice of region `regionId` starts: every per-voice source of that region begins.
    void initVoice(int voiceId, int regionId, unsigned delay) noexcept;
    /// The voice is released: every per-voice source of that region is told.
    void releaseVoice(int voiceId, int regionId, unsigned delay) noexcept;

    /// The target's modulation for the current block (and voice, for per-voice sources): one
    /// value per frame of the cycle, or null for a target without connections or an invalid
    /// index.
    const float* getModulation(int targetIndex) noexcept;

    /// The target's modulation at the last frame of the current block, the same value as that
    /// frame of getModulation's block (0 for a target without connections), without working
    /// out the other frames when nothing else asks for them. For targets read once per block.
    float getModulationAtLastFrame(int targetIndex) noexcept;

    /// True when every value of the target's current block has the bits of the first (a block
    /// mixing 0 and -0 counts as changing), or the target has no block. A block shared by
    /// every voice is tested once per cycle.
    bool isConstantBlock(int targetIndex) noexcept;

    /// A number that names the values of the target's current block (after getModulation)
    /// when that block is one several voices of the cycle read (a per-voice target remembered
    /// from an earlier voice): two calls that give one non-zero number gave blocks of the same
    /// values to the bit. 0 when nothing names the block.
    std::uint64_t blockVersion(int targetIndex) const noexcept;

    /// True when the target is nothing but the source `sourceKey` at depth 1: one connection,
    /// without velocity-to-depth or a depth modulation. Its block then equals that source's, so
    /// a voice that holds the source itself can skip the matrix.
    bool isPlainCopyOf(int targetIndex, const ModKey& sourceKey) const noexcept;

    std::size_t numSources() const noexcept;
    std::size_t numTargets() const noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
} // namespace sfz

/*
 * Builds, hands out and resizes the state that the parts of one engine share. It all sits in one
 * heap-allocated Impl that is never replaced, so a reference from an accessor stays valid until
 * the EngineResources is destroyed. The constructor gives the members that are sized by the block
 * a common starting size; after that, setSampleRate and setSamplesPerBlock pass each change on to
 * the members that depend on it, and clear empties what belongs to one instrument.
 */
#include "tamsel/EngineResources.h"

#include "tamsel/buffers/BufferPool.h"
#include "tamsel/dsp/BeatClock.h"
#include "tamsel/dsp/DecibelGains.h"
#include "tamsel/dsp/Exp2Block.h"
#include "tamsel/dsp/Tuning.h"
#include "tamsel/dsp/Wavetables.h"
#include "tamsel/files/FilePool.h"
#include "tamsel/midi/Curve.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/modulation/ModMatrix.h"

namespace sfz
{
// Declaration order is construction order, so a member may rely only on those above it, and is
// destroyed before them.
struct EngineResources::Impl
{
    SynthConfig synthConfig;
    BufferPool bufferPool;
    MidiState midiState;
    // Starts out as clear() leaves it, so the curves are usable before any load.
    CurveSet curves{CurveSet::createPredefined()};
    FilePool filePool;
    WavetableCache wavetables;
    Tuning tuning;
    // Empty means that no stretch table is set. Callers fill or reset it through getStretchTuning.
    std::optional<StretchTable> stretch;
    ModMatrix modMatrix;
    BeatClock beatClock;
    DecibelGainCache decibelGains;
    Exp2BlockCache speedPowers;
};

EngineResources::EngineResources() : impl_(std::make_unique<Impl>())
{
    // Everything starts at the engine's first rate and block size, as the buffer pool does, so
    // that nothing sized by the block allocates before the host sets its own.
    impl_->midiState.reserveEvents(static_cast<int>(BufferPool::defaultBlockSize));
    // Only the matrix is given a rate here; the MIDI state and the beat clock keep the one they
    // were built with until setSampleRate runs.
    impl_->modMatrix.setSampleRate(48000.0);
    impl_->modMatrix.setSamplesPerBlock(static_cast<std::uint32_t>(BufferPool::defaultBlockSize));
    impl_->decibelGains.setSamplesPerBlock(BufferPool::defaultBlockSize);
    impl_->speedPowers.setSamplesPerBlock(BufferPool::defaultBlockSize);
}

// Defaulted here, where Impl is a complete type, because unique_ptr cannot delete the incomplete
// one that the header declares.
EngineResources::~EngineResources() = default;

SynthConfig& EngineResources::getSynthConfig() noexcept
{
    return impl_->synthConfig;
}
// unique_ptr does not pass its constness on to Impl, so the const accessors are read-only through
// their return type alone.
const SynthConfig& EngineResources::getSynthConfig() const noexcept
{
    return impl_->synthConfig;
}
BufferPool& EngineResources::getBufferPool() noexcept
{
    return impl_->bufferPool;
}
MidiState& EngineResources::getMidiState() noexcept
{
    return impl_->midiState;
}
const MidiState& EngineResources::getMidiState() const noexcept
{
    return impl_->midiState;
}
CurveSet& EngineResources::getCurves() noexcept
{
    return impl_->curves;
}
const CurveSet& EngineResources::getCurves() const noexcept
{
    return impl_->curves;
}
FilePool& EngineResources::getFilePool() noexcept
{
    return impl_->filePool;
}
const FilePool& EngineResources::getFilePool() const noexcept
{
    return impl_->filePool;
}
WavetableCache& EngineResources::getWavetableCache() noexcept
{
    return impl_->wavetables;
}
Tuning& EngineResources::getTuning() noexcept
{
    return impl_->tuning;
}
const Tuning& EngineResources::getTuning() const noexcept
{
    return impl_->tuning;
}
std::optional<EngineResources::StretchTable>& EngineResources::getStretchTuning() noexcept
{
    return impl_->stretch;
}
const std::optional<EngineResources::StretchTable>&
EngineResources::getStretchTuning() const noexcept
{
    return impl_->stretch;
}
ModMatrix& EngineResources::getModMatrix() noexcept
{
    return impl_->modMatrix;
}
const ModMatrix& EngineResources::getModMatrix() const noexcept
{
    return impl_->modMatrix;
}
BeatClock& EngineResources::getBeatClock() noexcept
{
    return impl_->beatClock;
}
const BeatClock& EngineResources::getBeatClock() const noexcept
{
    return impl_->beatClock;
}
DecibelGainCache& EngineResources::getDecibelGainCache() noexcept
{
    return impl_->decibelGains;
}

Exp2BlockCache& EngineResources::getSpeedPowerCache() noexcept
{
    return impl_->speedPowers;
}

void EngineResources::setSampleRate(float sampleRate)
{
    impl_->midiState.setSampleRate(sampleRate);
    impl_->modMatrix.setSampleRate(static_cast<double>(sampleRate));
    impl_->beatClock.setSampleRate(static_cast<double>(sampleRate));
}

// The size must not be negative: the casts to unsigned would turn -1 into the largest value. If
// the buffer pool throws, the lines after it do not run and the other members keep the previous
// size.
void EngineResources::setSamplesPerBlock(int samplesPerBlock)
{
    impl_->bufferPool.setBufferSize(static_cast<std::size_t>(samplesPerBlock));
    impl_->midiState.reserveEvents(samplesPerBlock);
    impl_->modMatrix.setSamplesPerBlock(static_cast<std::uint32_t>(samplesPerBlock));
    impl_->beatClock.setSamplesPerBlock(samplesPerBlock);
    impl_->decibelGains.setSamplesPerBlock(static_cast<std::size_t>(samplesPerBlock));
    impl_->speedPowers.setSamplesPerBlock(static_cast<std::size_t>(samplesPerBlock));
}

void EngineResources::clear()
{
    // Assigns into the existing set, so references from getCurves stay valid and see the new
    // contents.
    impl_->curves = CurveSet::createPredefined();
    impl_->wavetables.clear();
    impl_->modMatrix.clear();
}
} // namespace sfz

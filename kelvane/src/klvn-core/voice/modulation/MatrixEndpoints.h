/*
 * klvn::voice::modulation::MatrixEndpoints and the per-voice modulation matrix: the sources and
 * targets a voice's modulation matrix reads and writes, and the matrix itself.
 *
 * The engine makes one endpoint object and one matrix per voice slot when it is built, so that
 * a starting voice never allocates them. An endpoint object built with an engine registers its
 * endpoints in the engine's registries; one built without (the per-voice ones) registers
 * nothing. The endpoint groups, their registration and the matrix evaluation join with the
 * modulation matrix.
 *
 * Threads: built and destroyed with the engine; used by the audio thread.
 */
#pragma once

#include <memory>

namespace klvn::engine
{
class Engine;
}

namespace klvn::voice::modulation
{
struct MatrixEndpoints
{
    explicit MatrixEndpoints(engine::Engine* engine) noexcept : engine(engine) {}
    /// The engine whose registries this object registered into; null for the per-voice objects.
    engine::Engine* engine{nullptr};
};

/// One voice's modulation matrix; bound to the engine whose registries resolve its rows.
struct VoiceModMatrix
{
    void bindToEngine(engine::Engine& e) noexcept { boundEngine = &e; }
    engine::Engine* boundEngine{nullptr};
};

/// The factory the engine makes its per-voice matrices with.
inline std::unique_ptr<VoiceModMatrix> makeVoiceModMatrix()
{
    return std::make_unique<VoiceModMatrix>();
}
} // namespace klvn::voice::modulation

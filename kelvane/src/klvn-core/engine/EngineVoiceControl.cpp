// What the voice manager does to running voices through the engine's responders: release, quick
// end, moves to a new key with glide, retrigger, and the channel-wide and per-note MIDI state
// that reaches parts and voices. Audio thread; nothing here allocates, locks or logs (the one
// warning travels to the serialization thread as a record).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"
#include "utils/Logging.h"
#include "voice/Voice.h"
#include "engine/EngineVoices.h"
#include "tuning/TuningProvider.h"

namespace klvn::engine
{
namespace
{
void logVoiceControlRepeatedKey(std::int32_t, std::int32_t)
{
    KLVN_LOG_WARNING("Retrigger Voice Unimplemented");
}

// Follows the voice to its zone and on to the group that owns it. A null voice and a voice without
// a zone both give null, so callers need a single test for either case.
const Group* voiceControlGroupOf(const voice::Voice* v) noexcept
{
    return v && v->zone ? Zone::of(v->zone)->parentGroup.get() : nullptr;
}

const Part* voiceControlPartOf(const voice::Voice* v) noexcept
{
    const auto* g = voiceControlGroupOf(v);
    return g ? g->parentPart.get() : nullptr;
}

// Saturates where a plain cast would wrap: 40000 becomes 32767, not -25536. Extreme transposes
// therefore end at the edge of the range instead of jumping to the other end.
std::int16_t voiceControlKey(std::int64_t value) noexcept
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

/// A MIDI 1.0 data value kept to 0..127 before it is scaled.
float voiceControlUnit(std::int32_t value) noexcept
{
    return midi1Unit(std::clamp(value, 0, 127));
}

/// Moves `v` to `key` on `channel`: the key retuned (unless the part skips tuning) plus the part's
/// transpose and channel octave. With `glide` and a glide time the voice glides from where it
/// stands (an unfinished glide's remainder included); otherwise it jumps.
void voiceControlMove(Engine& engine, voice::Voice& v, std::int16_t channel, std::int16_t key,
                      bool glide) noexcept
{
    // A voice that can't be traced to both a group and a part is left exactly as it was, since
    // glide time comes from the one and transpose and tuning from the other.
    const auto* g = voiceControlGroupOf(&v);
    const auto* p = voiceControlPartOf(&v);
    if (!g || !p)
        return;
    // Added up in 64 bits and limited to 2^24 either way, so that the later sums with the key
    // can't overflow; `voiceControlKey` does the final narrowing.
    const std::int64_t offset = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(p->configuration.transpose) + p->channelOctaveShift(channel),
        -(1 << 24), 1 << 24);
    const std::int64_t tuned =
        engine.tuning.provider->retuneNote(channel, key, p->configuration.skipTuning) + offset;
    const auto newNoteKey = voiceControlKey(tuned);
    if (glide && g->outputInfo.glideTime > 0.f)
    {
        // What an unfinished glide still has to cover. Moving from 60 to 67 sets an offset of -7;
        // halfway through, -3.5 remains and the voice stands at 63.5. A move to 72 then starts
        // from 67 - 3.5 - 72 = -8.5, which is again 63.5, so the pitch doesn't jump.
        const float remaining = v.glideOn ? (1.f - v.glideProgress) * v.glideOffset : 0.f;
        v.glideOffset = static_cast<float>(v.noteKey) + remaining - static_cast<float>(newNoteKey);
        v.glideProgress = 0.f;
        v.glideOn = true;
    }
    else
    {
        v.glideOn = false;
        v.glideOffset = 0.f;
        v.glideProgress = 0.f;
    }
    // Written only after the glide offset has been worked out, because that sum needs the key the
    // voice is leaving.
    v.noteKey = newNoteKey;
    // `key` takes the transpose and octave but not the retuning, while `noteKey` holds the retuned
    // result; the two differ when the tuning moves a note.
    v.key = voiceControlKey(static_cast<std::int64_t>(key) + offset);
    v.channel = channel;
    v.keyChangePulse = 1.f;
    // Comes last because the key, channel and glide fields must already hold their new values.
    v.calculateVoicePitch();
}
} // namespace

// ---- Part lags ----------------------------------------------------------------------------------

void Part::setPitchBendValue(int32_t value) noexcept
{
    // Centres the 14-bit value: 0 gives -8192, 8192 gives 0 and 16383 gives 8191. Divided by 8192
    // below, the target runs from -1 to just under 1.
    const int32_t raw = std::clamp(value, 0, 16383) - 8192;
    pitchBend = static_cast<int16_t>(raw);
    auto& lag = pitchBendLag;
    lag.destination = &smoothedPitchBend;
    const float target = static_cast<float>(raw) / 8192.f;
    // A repeated value leaves a running lag with its step; working the step out again from the
    // shorter distance left would slow it down. The step is a fixed share of the whole distance,
    // so from 0 to 0.5 at a rate of 0.05 it is 0.025 each time.
    if (target != lag.target)
    {
        lag.target = target;
        lag.step = (lag.target - lag.current) * lag.rate;
        lag.active = true;
    }
    // A one-time request to skip the smoothing. It has to follow the block above, which may just
    // have set a new target and started the lag.
    if (lag.setImmediately)
    {
        lag.current = lag.target;
        lag.step = 0.f;
        lag.active = false;
        lag.setImmediately = false;
    }
    // The lag is listed even when it has already landed, because `smoothedPitchBend` is only
    // written when the list is processed. It must stand there once: a second entry would advance
    // it twice per pass.
    for (std::size_t i = 0; i < activeLagCount; ++i)
        if (activeLags[i] == &lag)
            return;
    if (activeLagCount < activeLags.size())
        activeLags[activeLagCount++] = &lag;
}

// Tells whether `setPitchBendValue(value)` would leave the bend as it stands: same target, nothing
// moving, no jump pending and the smoothed value already delivered. Floats are compared by their
// bits, so 0 and -0 count as different.
bool Part::restsOnPitchBend(int32_t value) const noexcept
{
    const int32_t raw = std::clamp(value, 0, 16383) - 8192;
    const auto target = std::bit_cast<std::uint32_t>(static_cast<float>(raw) / 8192.f);
    const auto& lag = pitchBendLag;
    return pitchBend == raw && lag.destination == &smoothedPitchBend && !lag.active &&
           !lag.setImmediately && lag.step == 0.f &&
           std::bit_cast<std::uint32_t>(lag.target) == target &&
           std::bit_cast<std::uint32_t>(lag.current) == target &&
           std::bit_cast<std::uint32_t>(smoothedPitchBend) == target;
}

// Moves each listed lag by one step, delivers its value and closes up the list in place, keeping
// the order of those still moving.
void Part::advanceLags() noexcept
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < activeLagCount; ++i)
    {
        auto* lag = activeLags[i];
        if (lag->active)
        {
            // When less than a step is left, the lag lands on the target instead of passing it: at
            // 0.98 with target 1 and step 0.05 it becomes exactly 1.
            if (std::fabs(lag->current - lag->target) < std::fabs(lag->step))
            {
                lag->current = lag->target;
                lag->step = 0.f;
                lag->active = false;
            }
            else
            {
                lag->current += lag->step;
            }
        }
        // Also done for a lag that isn't moving, which is how a value set without smoothing
        // reaches its destination before the lag drops off the list.
        if (lag->destination)
            *lag->destination = lag->current;
        // `kept` never runs ahead of `i`, so this overwrites only entries that have already been
        // read.
        if (lag->active)
            activeLags[kept++] = lag;
    }
    activeLagCount = kept;
}

// Ends the listed lags on their targets at once, delivers the values and empties the list. A
// pending jump request is dropped too, since the lag has now arrived.
void Part::finishLags() noexcept
{
    for (std::size_t i = 0; i < activeLagCount; ++i)
    {
        auto* lag = activeLags[i];
        lag->current = lag->target;
        lag->step = 0.f;
        lag->active = false;
        lag->setImmediately = false;
        if (lag->destination)
            *lag->destination = lag->current;
    }
    activeLagCount = 0;
}

// ---- Channel-wide state -------------------------------------------------------------------------

void Engine::applyChannelPitchBend(std::int16_t channel, std::int32_t value) noexcept
{
    for (auto& part : patch->parts)
        if (part->configuration.active && part->respondsToChannel(channel))
            part->setPitchBendValue(value);
}

void Engine::applyChannelController(std::int16_t channel, std::int32_t controller,
                                    std::int32_t value) noexcept
{
    // The number is used as an array index below, so anything outside 0..127 is ignored rather
    // than clamped onto some other controller.
    if (controller < 0 || controller > 127)
        return;
    for (auto& part : patch->parts)
        if (part->configuration.active && part->respondsToChannel(channel))
            part->midiControllers[static_cast<std::size_t>(controller)] = voiceControlUnit(value);
}

// Answers whether sending the channel's stored controllers and bend again would change nothing in
// the parts that listen to it. One differing value in one such part is enough for false.
bool Engine::partsHoldChannelState(std::int16_t channel) const noexcept
{
    if (channel < 0 || channel > 15)
        return false;
    const auto c = static_cast<std::size_t>(channel);
    const auto& stored = playback->manager.storedControllers[c];
    const std::int32_t bend = playback->manager.storedPitchBend[c];
    // The controllers the re-send writes (those stored at their resting value are left alone),
    // and the bits of the unit value each part must hold for them.
    std::array<std::uint8_t, 128> sent;
    // Both arrays start uninitialised; only the first `count` entries are filled and read.
    std::array<std::uint32_t, 128> units;
    std::size_t count{0};
    static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(stored)>> == sent.size());
    for (std::size_t cc = 0; cc < stored.size(); ++cc)
        if (stored[cc] != nxa::voicemanager::restingControllerValue(cc))
        {
            sent[count] = static_cast<std::uint8_t>(cc);
            // Scaled by the same function as in `applyChannelController`, so a part that received
            // this value holds the same bits.
            units[count++] = std::bit_cast<std::uint32_t>(voiceControlUnit(stored[cc]));
        }
    // With everything at rest there is nothing to send, so the answer is true even without a
    // patch; this test must stay ahead of the patch check.
    if (count == 0 && bend == 0)
        return true;
    if (!patch)
        return false;
    for (const auto& part : patch->parts)
    {
        // Parts that the channel functions above would pass over have no say in the answer.
        if (!part || !part->configuration.active || !part->respondsToChannel(channel))
            continue;
        // The stored bend is centred on zero and goes back to 0..16383 here: 4096 becomes 12288,
        // which the part reads as 0.5.
        if (bend != 0 && !part->restsOnPitchBend(bend + 8192))
            return false;
        for (std::size_t k = 0; k < count; ++k)
            if (std::bit_cast<std::uint32_t>(part->midiControllers[sent[k]]) != units[k])
                return false;
    }
    return true;
}

void Engine::applyChannelPressure(std::int16_t channel, std::int32_t value) noexcept
{
    for (auto& part : patch->parts)
        if (part->configuration.active && part->respondsToChannel(channel))
            part->channelPressure = voiceControlUnit(value);
}

void MonoVoiceManagerResponder::applyChannelPitchBend(std::int16_t channel,
                                                      std::int32_t value) noexcept
{
    engine.applyChannelPitchBend(channel, value);
}

void MonoVoiceManagerResponder::applyChannelController(std::int16_t channel,
                                                       std::int32_t controller,
                                                       std::int32_t value) noexcept
{
    engine.applyChannelController(channel, controller, value);
}

void MonoVoiceManagerResponder::applyChannelPressure(std::int16_t channel,
                                                     std::int32_t value) noexcept
{
    engine.applyChannelPressure(channel, value);
}

// ---- Running voices -----------------------------------------------------------------------------

void VoiceManagerResponder::gateOffVoice(voice::Voice* v, float velocity) noexcept
{
    if (v)
        v->takeRelease(velocity);
}

void VoiceManagerResponder::fadeOutVoice(voice::Voice* v) noexcept
{
    chokeVoice(v, true);
}

// Ends a playing voice with a quick fade, closing its gate first when `ungate` is set. A voice
// that no longer plays is left alone, gate included.
void VoiceManagerResponder::chokeVoice(voice::Voice* v, bool ungate) noexcept
{
    if (!v || !v->isVoicePlaying)
        return;
    if (ungate)
        v->closeGate();
    // A dormant voice gets no fade: clearing both flags ends it on the spot.
    if (v->isDormant)
    {
        v->isDormant = false;
        v->isVoicePlaying = false;
        return;
    }
    v->restartQuickFade();
}

void VoiceManagerResponder::fillVoiceStartRecord(VoiceInitInfo& out, voice::Voice* v) noexcept
{
    // Reset first, so that a null voice yields a default record and nothing left over from an
    // earlier use.
    out = VoiceInitInfo{};
    if (!v)
        return;
    out.key = static_cast<decltype(out.key)>(v->noteKey);
    out.gated = v->isGated;
    // A voice that isn't playing reports its plain key number instead of a computed pitch.
    out.pitch = v->isVoicePlaying ? v->calculateVoicePitch() : static_cast<float>(v->noteKey);
}

void VoiceManagerResponder::setVoiceKeyPitch(voice::Voice* v, std::uint16_t, std::uint16_t channel,
                                             std::uint16_t key) noexcept
{
    // Asks for a glide in every case, but `voiceControlMove` still jumps when the group's glide
    // time is 0.
    if (v)
        voiceControlMove(engine, *v, static_cast<std::int16_t>(channel),
                         static_cast<std::int16_t>(key), true);
}

void VoiceManagerResponder::setVoiceKeyPitchLegato(voice::Voice* v, std::uint16_t channel,
                                                   std::uint16_t key, bool legato) noexcept
{
    if (v)
        voiceControlMove(engine, *v, static_cast<std::int16_t>(channel),
                         static_cast<std::int16_t>(key), legato);
}

void VoiceManagerResponder::restartVoiceOnKey(voice::Voice* v, std::uint16_t, std::uint16_t channel,
                                              std::uint16_t key) noexcept
{
    // Finding a group also proves that the voice and its zone exist, which the code below relies
    // on.
    const auto* g = voiceControlGroupOf(v);
    if (!g)
        return;
    voiceControlMove(engine, *v, static_cast<std::int16_t>(channel), static_cast<std::int16_t>(key),
                     g->outputInfo.glideFrom == 1);
    // Puts the voice back into its held state and marks the envelopes for a restart.
    v->isGated = true;
    v->gatedValue = 1.f;
    v->releasedValue = 0.f;
    v->envelopeRestartPending = true;
    // A dormant voice also needs a start offset, a variant and its generator set up again. One
    // still sounding keeps its variant and generator and changes only key and envelopes.
    if (v->isDormant)
    {
        v->isDormant = false;
        v->isStarted = true;
        v->startOffsetPending = true;
        if (v->zone->activeVariantCount() > 0)
            v->setVariantIndex(Zone::of(v->zone)->pickNextVariant(engine.rng));
        v->generatorSetupPending = true;
    }
}

void VoiceManagerResponder::retriggerVoiceForRepeatedKey(voice::Voice*, std::uint16_t,
                                                         std::uint16_t, std::uint16_t,
                                                         std::int32_t) noexcept
{
    if (engine.messageController)
        engine.messageController->postToSerialThread(
            messaging::AudioSerialMessage::withDeferredLog(&logVoiceControlRepeatedKey, 0));
}

void VoiceManagerResponder::setVoicePolyPressure(voice::Voice* v, std::int8_t value) noexcept
{
    // The signed byte can be negative; such values are clamped to 0 before scaling.
    if (v)
        v->polyphonicKeyPressure = voiceControlUnit(value);
}

void VoiceManagerResponder::setVoiceMemberPressure(voice::Voice* v, std::int8_t value) noexcept
{
    if (v)
        v->mpePressure = voiceControlUnit(value);
}

void VoiceManagerResponder::setVoiceMemberTimbre(voice::Voice* v, std::int8_t value) noexcept
{
    if (v)
        v->mpeTimbre = voiceControlUnit(value);
}

void VoiceManagerResponder::setVoiceMemberPitchBend(voice::Voice* v, std::uint16_t value) noexcept
{
    const auto* p = voiceControlPartOf(v);
    if (!p)
        return;
    // Only the upper end needs a limit, as the argument is unsigned. With a bend range of 48, a
    // value of 12288 gives 4096 / 8192 * 48 = 24.
    const auto raw = static_cast<float>(std::min<std::int32_t>(value, 16383) - 8192);
    v->mpeBend = raw / 8192.f * static_cast<float>(p->configuration.mpeBendRange);
}

void VoiceManagerResponder::setVoiceNoteExpression(voice::Voice* v, std::int32_t expressionId,
                                                   double value) noexcept
{
    // Infinities and NaN are dropped here so that they can't enter the voice's expression values.
    if (v && std::isfinite(value))
        v->setNoteExpression(expressionId, static_cast<float>(value));
}
} // namespace klvn::engine

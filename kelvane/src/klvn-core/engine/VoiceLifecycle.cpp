// The voice's life as the engine sees it: construction in a slot, the start of a note, its pitch
// and per-note controls, and its end. It touches the zone, its group and part, the engine's
// tuning and the voice manager, so it is defined here, where all of them are known.
#include <algorithm>
#include <cmath>

#include "dsp/StaticTables.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/VoiceRenderBinding.h"
#include "engine/Zone.h"
#include "voice/Voice.h"

namespace klvn::voice
{
Voice::Voice(engine::Engine* e, engine::Zone* z) noexcept : engine(e), zone(z)
{
    for (std::size_t i = 0; i < expressionSmoothers.size(); ++i)
        expressionSmoothers[i].destination = &noteExpressions[i];
    if (zone)
        setVariantIndex(zone->lastPlayedVariant);
}

const engine::Group* Voice::group() const noexcept
{
    return zone ? zone->parentGroup : nullptr;
}

const engine::Part* Voice::part() const noexcept
{
    const auto* g = group();
    return g ? g->parentPart : nullptr;
}

void Voice::setVariantIndex(std::int8_t index) noexcept
{
    variantIndex = index;
    variantIndexFloat = static_cast<float>(index);
    variantPosition = 0.f;
    if (!zone || index < 0)
        return;
    const auto& v = zone->variantData.variants;
    // The position runs from 0 to 1 over the active variants: with 5 of them, index 2 gives 2 / 4
    // = 0.5. With only the first active it stays 0, which avoids dividing by n - 1 = 0.
    if (v[0].active && v[1].active)
    {
        const auto n = zone->activeVariantCount();
        variantPosition = static_cast<float>(index) / static_cast<float>(n - 1);
    }
}

std::int32_t Voice::quickFadeBlocks() const noexcept
{
    const double rate = std::max(sampleRate, 44100.0);
    // A rate of 44100 gives 7.35, rounded up to 8; 96000 gives 16, or 32 when oversampled.
    const auto blocks = static_cast<std::int32_t>(std::ceil(rate * 8.0 / 48000.0));
    return isOversampled ? 2 * blocks : blocks;
}

void Voice::voiceStarted() noexcept
{
    noteExpressions = {1.f, 0.5f, 0.f, 0.f, 0.f, 0.f, 0.f};
    for (auto& s : expressionSmoothers)
    {
        s.active = false;
        s.step = 0.f;
    }
    // With the list empty, advanceNoteExpressions cannot write an earlier smoother value over the
    // defaults set above.
    movingExpressionCount = 0;

    const auto* g = group();
    const auto oversample = g ? g->outputInfo.oversample : 0;
    isOversampled = oversample == 2;
    oversamplingAllowed = oversample != 0;
    generatorOversampled = isOversampled;

    if (engine)
    {
        const auto* p = part();
        const bool skip = p && p->configuration.skipTuning;
        // Taken once per note; calculateVoicePitch uses it only while tuneEveryBlock is false and
        // otherwise asks the tuning provider on each call.
        startTuningOffset = engine->tuningProvider->pitchOffsetForNote(channel, noteKey, key, skip);
        tuneEveryBlock = engine->runtimeConfig.tuningMode != engine::Engine::MTS_NOTE_ON;
        startSongPositionBeats = engine->transport.runningPositionBeats;
    }
    startOffsetPending = true;
    // The sample generators and the amplitude envelope start with the note.
    engine::startVoiceRender(*this);
    if (zone)
        zone->addVoice(this);
}

void Voice::cleanupVoice() noexcept
{
    // A second call returns here, so the voice count drops once and the end callback runs once per
    // assigned voice.
    if (!isVoiceAssigned)
        return;
    if (zone)
        zone->removeVoice(this);
    // The processors give their pool memory back while the engine's pool is there.
    renderState.destroyProcessors();
    // Cleared before the callback below, so from there group() and part() give null and a nested
    // cleanupVoice returns at once.
    zone = nullptr;
    isVoiceAssigned = false;
    isVoicePlaying = false;
    isDormant = false;
    if (engine)
    {
        if (engine->voiceManagerResponder.voiceEndCallback)
            engine->voiceManagerResponder.voiceEndCallback(this);
        if (engine->activeVoiceCount > 0)
            --engine->activeVoiceCount;
    }
}

// ---- Pitch --------------------------------------------------------------------------------------

float Voice::currentGlideOffset() const noexcept
{
    return glideOn ? (1.f - glideProgress) * glideOffset : 0.f;
}

void Voice::advanceGlide() noexcept
{
    if (!glideOn)
        return;
    const auto* g = group();
    const float t = g ? g->outputInfo.glideTime : 0.f;
    if (!(t > 0.f))
    {
        glideOn = false;
        glideOffset = 0.f;
        glideProgress = 0.f;
        return;
    }
    // The envelope-time table holds log2(1 / seconds) over 1024 steps of the 0..1 control.
    const auto& table = dsp::firstEnvelopeTimeTable.values;
    // A control of 1 lands just under 1023, so i is 1022 and the interpolation stays in the table;
    // 0.5 gives 511.5, halfway between entries 511 and 512.
    const double x = 1023.0 * std::min(static_cast<double>(t), 0.9999999999);
    const auto i = static_cast<int>(x);
    const double frac = x - i;
    const double q = table[i] * (1.0 - frac) + table[std::min(i + 1, 1023)] * frac;
    double rate = std::exp2(std::clamp(q, -15.0, 17.0));
    // In this mode the table time counts per 12 of offset: an offset of 24 halves the rate and
    // takes twice as long. Zero is excluded because it would stop the division from having a
    // meaning.
    if (g->outputInfo.glideRateMode == 1 && glideOffset != 0.f)
        rate /= std::fabs(glideOffset) / 12.0;
    // Share of the glide covered by one block: q = 1 gives a rate of 2 per second, so the glide
    // ends after half a second.
    glideProgress += static_cast<float>(rate * blockSize * sampleRateInv);
    if (glideProgress >= 1.f)
    {
        glideProgress = 1.f;
        glideOn = false;
        glideOffset = 0.f;
    }
}

// Reads the glide, the smoothers and the part's bend as they stand and advances none of them, so a
// block's advance calls have to come first for their new values to count. It also refreshes
// retunedKey, keyAsFloat and keytrackOctaves.
float Voice::calculateVoicePitch() noexcept
{
    const auto* g = group();
    const auto* p = part();
    const float k = static_cast<float>(noteKey);

    // Per-note bend, smoothed when the part asks for it.
    const bool smoothBend = p && p->configuration.mpePitchSmoothing > 0;
    const float a = smoothBend ? mpeBendSmoother.current : mpeBend;

    // Channel bend by the group's or the zone's bend range.
    float bendUp{2.f}, bendDown{-2.f};
    float root{60.f}, tracking{1.f}, zoneOffset{0.f};
    if (zone)
    {
        const auto& m = zone->mapping;
        root = static_cast<float>(m.rootKey);
        tracking = m.tracking;
        zoneOffset = m.pitchOffset;
        bendUp = m.pbUp;
        bendDown = m.pbDown;
        if (m.pbGrp && g)
        {
            bendUp = g->outputInfo.pbUp;
            bendDown = g->outputInfo.pbDown;
        }
    }
    const float b = p ? p->smoothedPitchBend : 0.f;
    // The downward range is held as a negative number, hence the flipped sign: b = -0.5 with
    // bendDown = -2 gives -1.
    const float channelBend = b * (b > 0.f ? bendUp : -bendDown);

    // Tracking scales only the distance from the root: key 72, root 60 and tracking 0.5 give 66
    // before the offsets.
    const float f = (k - root) * tracking + root + zoneOffset + (g ? g->outputInfo.tuning : 0.f);
    const float e = noteExpressions[noteExpressionTuning];

    float l{0.f}, m{0.f};
    if (tuneEveryBlock && engine)
    {
        // The tuning lookup sees m, while l is added past it. The two flags move terms between
        // them without changing l + m, so they affect the result only through u.
        const auto& rc = engine->runtimeConfig;
        m = rc.mpeTuningAwareness ? a + e : 0.f;
        l = rc.mpeTuningAwareness ? f : f + e + a;
        if (rc.pitchBendTuningAwareness)
            m += channelBend;
        else
            l += channelBend;
        const bool skip = p && p->configuration.skipTuning;
        const float u =
            engine->tuningProvider->interpolatedPitchOffset(channel, noteKey, key, m, skip);
        retunedKey = k + u;
        m += u;
    }
    else
    {
        m = startTuningOffset;
        retunedKey = k + m;
        l = channelBend + a + f + e;
    }
    pitch = currentGlideOffset() + l + m;
    keyAsFloat = k;
    keytrackOctaves = {(k - root) / 12.f, (retunedKey - root) / 12.f, (pitch - root) / 12.f};
    return pitch;
}

// ---- Per-note controls --------------------------------------------------------------------------

void Voice::setNoteExpression(std::int32_t id, float value) noexcept
{
    if (id < 0 || id >= noteExpressionCount)
        return;
    const auto i = static_cast<std::size_t>(id);
    // Brightness arrives as 0..1 and is kept as -1..1, so 0.75 becomes 0.5.
    const float target = id == noteExpressionBrightness ? 2.f * value - 1.f : value;
    auto& s = expressionSmoothers[i];
    s.destination = &noteExpressions[i];
    if (target != s.target)
    {
        s.target = target;
        // The step is fixed when the target changes, so the move is linear; repeating the same
        // target leaves a running move alone.
        s.step = (s.target - s.current) * s.rate;
        s.active = true;
    }
    if (s.snap)
    {
        s.current = s.target;
        s.step = 0.f;
        s.active = false;
        s.snap = false;
        *s.destination = s.current;
    }
    // An id listed twice would be stepped twice per call of advanceNoteExpressions.
    for (std::int32_t n = 0; n < movingExpressionCount; ++n)
        if (movingExpressions[static_cast<std::size_t>(n)] == id)
            return;
    if (movingExpressionCount < noteExpressionCount)
        movingExpressions[static_cast<std::size_t>(movingExpressionCount++)] =
            static_cast<std::int8_t>(id);
}

void Voice::advanceNoteExpressions() noexcept
{
    std::int32_t kept = 0;
    for (std::int32_t n = 0; n < movingExpressionCount; ++n)
    {
        const auto id = movingExpressions[static_cast<std::size_t>(n)];
        auto& s = expressionSmoothers[static_cast<std::size_t>(id)];
        if (s.active)
        {
            if (std::fabs(s.current - s.target) <= std::fabs(s.step))
            {
                s.current = s.target;
                s.step = 0.f;
                s.active = false;
            }
            else
            {
                s.current += s.step;
            }
        }
        if (s.destination)
            *s.destination = s.current;
        // Compacts the list in place: kept never passes n, so no unread id is overwritten. If 3
        // finishes in the list 0, 3, 5, it becomes 0, 5.
        if (s.active)
            movingExpressions[static_cast<std::size_t>(kept++)] = id;
    }
    movingExpressionCount = kept;
}

void Voice::advanceMPEBend() noexcept
{
    auto& s = mpeBendSmoother;
    if (mpeBend != s.target)
    {
        s.target = mpeBend;
        s.step = (s.target - s.current) * s.lengthReciprocal;
        s.moving = true;
    }
    // A reciprocal of 0 would give a step of 0 and never arrive, so such a smoother jumps; instant
    // does so once and clears itself.
    if (s.instant || s.lengthReciprocal <= 0.f)
    {
        s.current = s.target;
        s.step = 0.f;
        s.moving = false;
        s.instant = false;
        return;
    }
    if (!s.moving)
        return;
    // From 0 to 1 with a reciprocal of 0.25, four calls reach 1 and the fifth clears moving.
    if (std::fabs(s.step) > std::fabs(s.current - s.target))
    {
        s.current = s.target;
        s.moving = false;
    }
    else
    {
        s.current += s.step;
    }
}

void Voice::onSampleRateChanged()
{
    // A smoother covers 1 / L of its distance per block, L = rate / 48000 / 16 blocks.
    const double length = sampleRate / 48000.0 / blockSize;
    const float rate = length > 0.0 ? static_cast<float>(1.0 / length) : 1.f;
    for (auto& s : expressionSmoothers)
    {
        s.rate = rate;
        if (s.active)
        {
            // Its step was computed with the old rate, so a running move is finished here instead
            // of carrying on with a stale step.
            s.current = s.target;
            s.step = 0.f;
            s.active = false;
            if (s.destination)
                *s.destination = s.current;
        }
    }
    movingExpressionCount = 0;
}
} // namespace klvn::voice

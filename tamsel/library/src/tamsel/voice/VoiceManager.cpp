/*
 * Keeps the bookkeeping around a fixed pool of voices: which are active, which count against each
 * polyphony limit, and which give way to a new one. Voices report their own starts and returns to
 * idle through the listener calls, and those calls keep the active list, the groups and the region
 * sets in step. Limit checks gather sounding voices into one shared scratch array and hand it to
 * the stealing policy, so each check overwrites the candidates of the one before. The two prepare
 * methods walk the active list before the voices render and compute decaying envelopes in batches.
 */
#include "tamsel/voice/VoiceManager.h"

#include <array>

#include "tamsel/region/RegionSet.h"

#include "tamsel/region/Region.h"

#include <algorithm>
#include <utility>

namespace sfz
{
VoiceManager::VoiceManager() : stealer_(makeStealingPolicy(1)) {}

VoiceManager::~VoiceManager()
{
    // The voices are reset while active_ and groups_ still exist: both are declared after voices_,
    // so they are destroyed before it.
    reset();
}

void VoiceManager::requireNumVoices(int count, EngineResources& resources)
{
    reset();
    const auto n = static_cast<std::size_t>(std::max(count, 1));
    // The new voices are built in a local list, so an exception while making them leaves the
    // previous, already reset voices in place.
    std::vector<std::unique_ptr<Voice>> voices;
    voices.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        voices.push_back(std::make_unique<Voice>(static_cast<int>(i), resources));
        voices.back()->setStateListener(this);
    }
    std::vector<VoiceView*> views(n);
    for (std::size_t i = 0; i < n; ++i)
        views[i] = voices[i].get();
    active_.clear();
    // Room for every voice is reserved here because onVoiceStarted adds to the list only while
    // there is spare capacity.
    active_.reserve(n);
    candidates_.assign(n, nullptr);
    voices_ = std::move(voices);
    views_ = std::move(views);
}

void VoiceManager::reset() noexcept
{
    // Walks voices_ rather than active_, since onVoiceIdle erases from active_ and would upset a
    // loop over it.
    for (auto& voice : voices_)
        voice->reset();
    active_.clear();
    groups_.clearVoices();
}

void VoiceManager::setStealingAlgorithm(int algorithm)
{
    stealer_ = makeStealingPolicy(algorithm);
}

void VoiceManager::ensurePolyphonyGroup(std::uint32_t group)
{
    groups_.ensure(group);
}

void VoiceManager::setGroupPolyphony(std::uint32_t group, int limit)
{
    groups_.setPolyphony(group, limit);
}

Voice* VoiceManager::getVoiceById(int id) noexcept
{
    if (id < 0 || static_cast<std::size_t>(id) >= voices_.size())
        return nullptr;
    // An id doubles as an index because requireNumVoices numbers the voices in the order it stores
    // them.
    return voices_[static_cast<std::size_t>(id)].get();
}

void VoiceManager::onVoiceStarted(Voice& voice) noexcept
{
    // A voice already listed is not added twice, and the capacity test keeps push_back from
    // reallocating inside a noexcept call.
    if (std::find(active_.begin(), active_.end(), &voice) == active_.end() &&
        active_.size() < active_.capacity())
        active_.push_back(&voice);
    if (const Region* region = voice.getRegion())
    {
        if (PolyphonyGroup* group = groups_.find(static_cast<std::uint32_t>(region->group)))
            group->registerVoice(&voice);
        try
        {
            RegionSet::registerVoice(region, &voice);
        }
        catch (...)
        {
            // A set list that cannot grow beyond its reserved room leaves the voice out of it:
            // that set's limit then counts one voice fewer.
        }
    }
}

void VoiceManager::onVoiceIdle(Voice& voice) noexcept
{
    const auto it = std::find(active_.begin(), active_.end(), &voice);
    // Erasing keeps the remaining voices in the order they started, so voices struck together stay
    // neighbours for the envelope sharing below.
    if (it != active_.end())
        active_.erase(it);
    // The voice must still hold its region when it reports idle: the group and the sets to leave
    // are found through it.
    if (const Region* region = voice.getRegion())
    {
        if (PolyphonyGroup* group = groups_.find(static_cast<std::uint32_t>(region->group)))
            group->removeVoice(&voice);
        RegionSet::unregisterVoice(region, &voice);
    }
}

Voice* VoiceManager::findFreeVoice() noexcept
{
    // The downcast holds because views_ is filled only with the Voice objects of voices_.
    return static_cast<Voice*>(sfz::findFreeVoice(views_, *stealer_));
}

void VoiceManager::stealOne(std::size_t numCandidates, int delay) noexcept
{
    // Also covers a limit of zero, where a check such as 0 >= 0 succeeds with nobody to turn off.
    if (numCandidates == 0)
        return;
    if (VoiceView* chosen = stealer_->select({candidates_.data(), numCandidates}))
        static_cast<Voice*>(chosen)->turnOff(delay);
}

// Call this before the new voice starts, as each limit makes room for one more. Sounding voices
// are counted afresh at each step, and those already released or dying never count.
void VoiceManager::enforcePolyphony(const Region& region, int delay,
                                    const VoiceTrigger& trigger) noexcept
{
    auto sounding = [](const Voice& voice)
    { return voice.isPlaying() && !voice.releasedOrDying(); };

    // The region's own polyphony.
    std::size_t n = 0;
    for (Voice* voice : active_)
    {
        if (voice->getRegion() == &region && sounding(*voice))
            candidates_[n++] = voice;
    }
    // The comparison is >= because the new voice is not counted yet: with a polyphony of 2 and two
    // voices sounding, one is turned off and the new voice becomes the second.
    if (static_cast<int>(n) >= region.polyphony)
        stealOne(n, delay);

    // Note polyphony: voices of the same group on the same note; with self-masking only those
    // no louder than the new note give way.
    if (region.note_polyphony && trigger.type != VoiceTrigger::Type::Controller)
    {
        n = 0;
        std::size_t sameNote = 0;
        for (Voice* voice : active_)
        {
            const Region* other = voice->getRegion();
            const VoiceTrigger& t = voice->getTriggerEvent();
            if (other == nullptr || !sounding(*voice) || other->group != region.group ||
                t.type == VoiceTrigger::Type::Controller || t.number != trigger.number)
                continue;
            // Every matching voice counts towards the limit, even one that self-masking protects.
            // With a limit of 1, a held note of value 0.8 and a new one of 0.5, sameNote is 1 but
            // n stays 0, so nothing is turned off.
            ++sameNote;
            if (region.note_selfmask == NoteSelfMask::DontMask || t.value <= trigger.value)
                candidates_[n++] = voice;
        }
        if (static_cast<int>(sameNote) >= *region.note_polyphony)
        {
            // Unlike the other limits, this turns off every candidate and does not ask the
            // stealing policy.
            for (std::size_t i = 0; i < n; ++i)
                static_cast<Voice*>(candidates_[i])->turnOff(delay);
        }
    }

    // The group's polyphony.
    if (const PolyphonyGroup* group = groups_.find(static_cast<std::uint32_t>(region.group)))
    {
        n = 0;
        for (const VoiceView* view : group->getActiveVoices())
        {
            // The group hands out const views, but the voices themselves are this manager's own
            // mutable objects.
            auto* voice = const_cast<Voice*>(static_cast<const Voice*>(view));
            if (sounding(*voice))
                candidates_[n++] = voice;
        }
        if (static_cast<int>(n) >= group->getPolyphonyLimit())
            stealOne(n, delay);
    }

    // The polyphony of the region's <group>, <master> and <global> sets, innermost first:
    // each counts the voices of its own regions and of the sets below it.
    for (const RegionSet* set = region.parent; set != nullptr; set = set->getParent())
    {
        n = 0;
        for (Voice* voice : set->getActiveVoices())
        {
            if (n < candidates_.size() && sounding(*voice))
                candidates_[n++] = voice;
        }
        if (static_cast<int>(n) >= set->getPolyphonyLimit())
            stealOne(n, delay);
    }

    // The engine's voice count.
    n = 0;
    for (Voice* voice : active_)
    {
        if (sounding(*voice))
            candidates_[n++] = voice;
    }
    // Acts only when every voice is sounding. With 64 voices of which one is released, n is 63 and
    // nothing is stolen, since findFreeVoice can still take the released one.
    if (n >= voices_.size())
        stealOne(n, delay);
}

bool VoiceManager::playingNoteOnInRange(const Region& region) const noexcept
{
    for (const Voice* voice : active_)
    {
        // Only idle voices are skipped, so a note that is still releasing counts too. Both ends of
        // each range are inclusive.
        if (voice->isFree())
            continue;
        const VoiceTrigger& t = voice->getTriggerEvent();
        if (t.type == VoiceTrigger::Type::NoteOn && t.number >= region.key_range.low &&
            t.number <= region.key_range.high && t.value >= region.vel_range.low &&
            t.value <= region.vel_range.high)
            return true;
    }
    return false;
}

bool VoiceManager::withinTimerRange(const Region& region, std::int64_t time,
                                    float sampleRate) const noexcept
{
    const PolyphonyGroup* group = groups_.find(static_cast<std::uint32_t>(region.group));
    return sfz::withinTimerRange(group, time, sampleRate, region.timer_range.low,
                                 region.timer_range.high);
}

void VoiceManager::prepareAmplitudeEnvelopes(std::size_t frames) noexcept
{
    // In batches of a fixed size, so that nothing is allocated. A voice whose envelope is in
    // the same state to the bit as that of the last voice that writes its own (the voices of
    // one region in a chord struck together) reads that voice's block: one block written and
    // read in place of one per voice.
    constexpr std::size_t batch = 64;
    std::array<ADSREnvelope*, batch> envelopes;
    std::array<float*, batch> outputs;
    std::array<Voice*, batch> owners;
    std::array<std::pair<Voice*, std::size_t>, batch> sharers;
    std::size_t count = 0;
    std::size_t numSharers = 0;
    // A value of batch means there is no owner to share with, as it can never be below count.
    std::size_t lastOwner = batch;
    auto flush = [&]() noexcept
    {
        ADSREnvelope::renderDecays({envelopes.data(), count}, {outputs.data(), count}, frames);
        // Sharers take their block only after renderDecays has written the owners' blocks, and
        // before the counts are cleared, because they refer to owners by index.
        for (std::size_t s = 0; s < numSharers; ++s)
            sharers[s].first->takeAmplitudeEnvelopeOf(*owners[sharers[s].second]);
        count = 0;
        numSharers = 0;
        lastOwner = batch;
    };
    for (Voice* voice : active_)
    {
        if (float* block = voice->prepareDecayingAmplitudeEnvelope(frames))
        {
            ADSREnvelope& envelope = voice->getAmplitudeEG();
            const bool shares = voice->sharesAmplitudeEnvelopes();
            // Example: A and B are in equal states and C differs. A becomes owner 0, B is stored
            // as a sharer of 0, and C becomes owner 1, so two blocks are rendered for three
            // voices.
            if (shares && lastOwner < count && envelope.sameState(*envelopes[lastOwner]))
            {
                sharers[numSharers++] = {voice, lastOwner};
                if (numSharers == batch)
                    flush();
                continue;
            }
            envelopes[count] = &envelope;
            outputs[count] = block;
            owners[count] = voice;
            // A voice that may not share also ends the current run, so the next voice writes its
            // own block.
            lastOwner = shares ? count : batch;
            if (++count == batch)
                flush();
        }
    }
    flush();
}

void VoiceManager::prepareModulationEnvelopes(std::size_t frames) noexcept
{
    // In batches of a fixed size, so that nothing is allocated; the blocks stay in the
    // voices' buffers until the voices render.
    constexpr std::size_t batch = 64;
    std::array<ADSREnvelope*, batch> envelopes;
    std::array<float*, batch> outputs;
    std::array<std::size_t, batch> sameAs;
    std::array<bool, batch> lastFrameAlone;
    std::size_t count = 0;
    // The last envelope of each kind that renders its own block.
    std::array<std::size_t, 2> lastOwn{batch, batch};
    auto flush = [&]() noexcept
    {
        ADSREnvelope::prepareDecays({envelopes.data(), count}, {outputs.data(), count},
                                    {sameAs.data(), count}, {lastFrameAlone.data(), count}, frames);
        count = 0;
        lastOwn = {batch, batch};
    };
    for (Voice* voice : active_)
    {
        ADSREnvelope* egs[2];
        float* blocks[2];
        int kinds[2];
        if (!voice->envelopesMayDecay())
            continue;
        const std::size_t n = voice->decayingModulationEnvelopes(frames, egs, blocks, kinds);
        // Flushing first keeps both envelopes of a voice within the arrays: at a count of 63 with
        // two more to add, 65 exceeds 64.
        if (count + n > batch)
            flush();
        for (std::size_t i = 0; i < n; ++i)
        {
            std::size_t& last = lastOwn[static_cast<std::size_t>(kinds[i])];
            envelopes[count] = egs[i];
            outputs[count] = blocks[i];
            // Only kind 1 can be limited to its last frame; kind 0 always gets the whole block.
            lastFrameAlone[count] = kinds[i] == 1 && filterEnvelopesReadAtLastFrame_;
            // An entry that names its own index renders; any other copies an earlier one that
            // does. Three voices struck alike with both kinds give sameAs 0, 1, 0, 1, 0, 1.
            // Keeping one last index per kind lets the kinds alternate without breaking the run.
            if (last < count && egs[i]->sameState(*envelopes[last]))
                sameAs[count] = last;
            else
                sameAs[count] = last = count;
            ++count;
        }
    }
    flush();
}
} // namespace sfz

/*
 * Manages a part's group list, names new groups, answers which MIDI channels reach the part,
 * glides its macros and lists its samples and zones. Groups enter through addGroup or insertGroup,
 * which tie them to the part and its sample rate before binding their matrix endpoints. Macros,
 * tuning and channel mode live in the engine, reached through parentPatch; without one, the
 * methods that need it fall back to a neutral result. A glide runs from startMacroGlide through
 * advanceMacroGlide until it lands or is flushed, and its starts and ends are published in one
 * atomic word for macroValueToStore on other threads.
 */
#include "engine/Part.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <string>
#include <set>
#include <tuple>
#include <unordered_set>

#include "engine/BusEffect.h"
#include "engine/Engine.h"
#include "engine/Patch.h"
#include "tuning/TuningProvider.h"

namespace klvn::engine
{
Part::Part(int16_t number) : partNumber(number)
{
    configuration.active = number == 0;
    configuration.channel = number;
}

Part::~Part()
{
    // The explicit loop fixes the order, since std::vector does not promise in which order it
    // destroys its elements.
    for (auto& group : groups)
        group.reset();
}

// The group must not be null. Its parent and rate are set before its endpoints are bound, and it
// joins the list last, so it is fully set up once a pass over `groups` can meet it.
std::size_t Part::addGroup(std::unique_ptr<Group> group)
{
    group->parentPart = this;
    group->setSampleRate(sampleRate, sampleRateInv);
    group->rebuildTriggers(roundRobin);
    group->bindGroupMatrixEndpoints();
    groups.push_back(std::move(group));
    return groups.size();
}

void Part::onSampleRateChanged()
{
    for (auto& group : groups)
        if (group)
            group->setSampleRate(sampleRate, sampleRateInv);
    // The bend lag moves over rate / 48000 / 16 blocks; moves under way land at once.
    pitchBendLag.blockCount = static_cast<float>(sampleRate / 48000.0 / 16.0);
    pitchBendLag.rate = static_cast<float>(768000.0 / sampleRate);
    finishLags();
    // A macro glide lasts about 1/120 s: 25 blocks of 16 samples at 48 kHz.
    const double blocks = std::round(sampleRate / 120.0 / 16.0);
    // At least one block is assumed: below 960 Hz the rounding can give 0, which would make the
    // rate infinite.
    macroGlide.rate = static_cast<float>(1.0 / std::max(1.0, blocks));
    for (auto& effect : partEffects)
    {
        if (!effect)
            continue;
        // The callback takes no arguments, so the effect's own rate fields have to hold the new
        // rate before it runs.
        effect->sampleRate = sampleRate;
        effect->sampleRateInv = sampleRateInv;
        effect->onSampleRateChanged();
    }
}

std::string Part::structureName() const
{
    // Channels are stored from 0 but shown from 1: stored channel 9 reads "Part ch=10".
    if (configuration.channel == -1)
        return "Part ch=OMNI";
    return "Part ch=" + std::to_string(configuration.channel + 1);
}

namespace
{
constexpr std::string_view newGroupBase{"New Group"};
}

NewGroupNamer::NewGroupNamer(const Part& part)
{
    for (const auto& group : part.groups)
        if (group)
            take(group->name);
}

void NewGroupNamer::take(const std::string& name)
{
    // Names without the base text can never equal a generated one, so they need no place in the
    // set.
    if (name.find(newGroupBase) != std::string::npos)
        taken.insert(name);
}

std::string NewGroupNamer::next()
{
    // Names are only ever added, so the first free number never falls: the search goes on from
    // where the last one ended.
    for (;; ++number)
    {
        auto name = number == 1 ? std::string(newGroupBase)
                                : std::string(newGroupBase) + " (" + std::to_string(number) + ")";
        // The insert both tests and reserves the name. With "New Group" and "New Group (3)" taken,
        // the first call gives "New Group (2)" and the next one "New Group (4)".
        if (taken.insert(name).second)
            return name;
    }
}

std::string Part::newGroupName(const std::vector<std::string>& alsoTaken) const
{
    // The namer is temporary, so nothing stays reserved: two calls without adding a group in
    // between give the same name.
    NewGroupNamer namer(*this);
    for (const auto& name : alsoTaken)
        namer.take(name);
    return namer.next();
}

std::size_t Part::addNewGroup()
{
    return addNewGroup(newGroupName());
}

std::size_t Part::addNewGroup(std::string name)
{
    auto group = std::make_unique<Group>();
    group->name = std::move(name);
    // The plain pointer is taken before ownership moves into the list; it stays valid because the
    // vector holds pointers and growing it does not move the group itself.
    auto* added = group.get();
    const auto count = addGroup(std::move(group));
    if (Engine* engine = parentPatch ? parentPatch->parentEngine : nullptr)
        added->registerPolyphonyGroup(*engine);
    return count;
}

std::size_t Part::insertGroup(std::unique_ptr<Group> group, std::size_t index)
{
    group->parentPart = this;
    if (group->sampleRate != sampleRate)
        group->setSampleRate(sampleRate, sampleRateInv);
    group->bindGroupMatrixEndpoints();
    const auto at = std::min(index, groups.size());
    groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(at), std::move(group));
    return groups.size();
}

// The group lands at index `to` when moved up the list, but at `to` + 1 when moved down. With A B
// C D, 0 to 2 gives B C A D, and 3 to 1 gives A B D C. So a move never makes a group the first
// one.
void Part::moveGroup(int from, int to) noexcept
{
    const auto n = static_cast<int>(groups.size());
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        return;
    const auto b = groups.begin();
    if (from < to)
        std::rotate(b + from, b + from + 1, b + to + 1);
    else
        std::rotate(b + to + 1, b + from, b + from + 1);
}

void Part::swapGroups(int a, int b) noexcept
{
    const auto n = static_cast<int>(groups.size());
    if (a < 0 || b < 0 || a >= n || b >= n || a == b)
        return;
    std::swap(groups[static_cast<std::size_t>(a)], groups[static_cast<std::size_t>(b)]);
}

int Part::channelOctaveShift(int channel) const noexcept
{
    const Engine* engine = parentPatch ? parentPatch->parentEngine : nullptr;
    if (!engine || engine->runtimeConfig.omniFlavor != Engine::CHANNEL_OCTAVE || channel < 0 ||
        channel > 15)
        return 0;
    // Channel 9 gives octave -7, which is -84 keys at 12 notes per period.
    const int octave = channel < 8 ? channel : channel - 16;
    const int notesPerPeriod =
        configuration.skipTuning || !engine->tuning.provider
            ? 12
            : static_cast<int>(engine->tuning.provider->notesPerPeriod(false));
    return notesPerPeriod * octave;
}

bool Part::respondsToChannel(int channel) const noexcept
{
    // The test looks at the low 16 bits as a signed number, so 65535 counts as -1 and is accepted
    // like other negative channels.
    if (static_cast<std::int16_t>(channel) < 0)
        return true;
    const Engine* engine = parentPatch ? parentPatch->parentEngine : nullptr;
    // Outside OMNI mode the part's own channel setting does not filter messages; without an engine
    // the checks below still apply.
    if (engine && engine->runtimeConfig.omniFlavor != Engine::OMNI)
        return true;
    if (configuration.channel == -1 || configuration.channel == channel)
        return true;
    if (channel <= 15)
        return channelAnswers[static_cast<std::size_t>(channel)];
    return false;
}

Macro* Part::macroArray() const noexcept
{
    Engine* engine = parentPatch ? parentPatch->parentEngine : nullptr;
    if (!engine || partNumber < 0 || partNumber >= Engine::numParts)
        return nullptr;
    return engine->partMacros[static_cast<std::size_t>(partNumber)].data();
}

void Part::startMacroGlide(int macro, float v) noexcept
{
    Macro* macros = macroArray();
    // A NaN or infinite value is dropped here, since it would spoil the step and the landing test.
    if (!macros || macro < 0 || macro >= Engine::macrosPerPart || !std::isfinite(v))
        return;
    auto& m = macros[macro];
    // A part runs one glide: one of another macro still under way lands at its target first, so
    // that macro ends at the value the editor and the host were given, not where it was cut off.
    if (macroGlide.active && macroGlide.macroIndex != macro)
        flushMacroGlide();
    // Each glide starts from its own macro's present value, so that a glide of one macro never
    // first jumps to where the glide of another macro ended.
    macroGlide.current = m.currentValue();
    macroGlide.macroIndex = macro;
    macroGlide.target = v;
    macroGlide.step = (v - macroGlide.current) * macroGlide.rate;
    macroGlide.active = true;
    // Toggles and macros with two or more steps take the value at once instead of passing through
    // values between.
    const bool continuous = m.mode != Macro::TOGGLE && m.steps < 2;
    // A glide without a distance would never finish; it is applied at once like the others.
    if (!(isSounding() && continuous && macroGlide.step != 0.f))
    {
        m.applyValue(macroGlide.target);
        macroGlide.active = false;
    }
    // Published before the first advance moves the value, and in the immediate case after the
    // value is applied; macroValueToStore relies on this order.
    publishMacroGlide();
}

void Part::publishMacroGlide() noexcept
{
    const auto& g = macroGlide;
    // The count makes a new glide of the same macro to the same target a different word, so a
    // reader notices the change. Macro 2 gliding to 1.0 at count 5 gives 0x5033F800000.
    const auto changes = (publishedGlide.load(std::memory_order_relaxed) >> 40) + 1;
    const std::uint64_t macro =
        g.active && g.macroIndex >= 0 && g.macroIndex < Engine::macrosPerPart
            ? static_cast<std::uint64_t>(g.macroIndex) + 1
            : 0;
    publishedGlide.store((changes << 40) | (macro << 32) | std::bit_cast<std::uint32_t>(g.target),
                         std::memory_order_release);
}

float Part::macroValueToStore(int macro) const noexcept
{
    const Macro* macros = macroArray();
    if (!macros || macro < 0 || macro >= Engine::macrosPerPart)
        return 0.f;
    const auto& m = macros[macro];
    // A value read between two equal readings of the published glide belongs to that glide's
    // state: the side running it publishes a start before it moves the value and an end after
    // it landed it.
    for (;;)
    {
        const auto before = publishedGlide.load(std::memory_order_acquire);
        const float value = m.currentValue();
        // The fence keeps the value read from slipping past the second load, which would let a
        // change go unnoticed.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (publishedGlide.load(std::memory_order_relaxed) != before)
            continue;
        // With no glide running this is -1, which matches no valid macro, so the value read is
        // returned.
        const auto gliding = static_cast<int>((before >> 32) & 0xff) - 1;
        return gliding == macro
                   ? m.valueInOwnRange(std::bit_cast<float>(static_cast<std::uint32_t>(before)))
                   : value;
    }
}

void Part::advanceMacroGlide() noexcept
{
    auto& g = macroGlide;
    if (!g.active)
        return;
    g.current += g.step;
    // Absolute values serve both directions. From 0 to 1 with step 0.25, the distance at 0.75
    // equals the step and does not land; the fourth block does. Taking the target itself then
    // removes summed rounding errors.
    const bool lands = std::fabs(g.current - g.target) < std::fabs(g.step);
    if (lands)
    {
        g.current = g.target;
        g.active = false;
    }
    if (g.macroIndex >= 0 && g.macroIndex < Engine::macrosPerPart)
        if (Macro* macros = macroArray())
            macros[g.macroIndex].applyValue(g.current);
    // Only after the final value is applied, so a reader that sees no glide also sees the landed
    // value.
    if (lands)
        publishMacroGlide();
}

void Part::flushMacroGlide() noexcept
{
    auto& g = macroGlide;
    if (!g.active)
        return;
    if (g.macroIndex >= 0 && g.macroIndex < Engine::macrosPerPart)
        if (Macro* macros = macroArray())
            macros[g.macroIndex].applyValue(g.target);
    g.current = g.target;
    g.active = false;
    publishMacroGlide();
}

std::vector<SampleID> Part::getSamplesUsedByPart() const
{
    using Key = std::tuple<std::string, std::uint64_t, std::int32_t, std::int32_t, std::int32_t>;
    std::set<Key> seen;
    std::vector<SampleID> out;
    for (const auto& group : groups)
    {
        if (!group)
            continue;
        for (const auto& zone : group->zones)
        {
            if (!zone)
                continue;
            for (const auto& variant : zone->variantData.variants)
            {
                const auto& sid = variant.sampleID;
                // The digest field may lack its terminator; never read past it.
                const auto end = std::find(sid.md5.begin(), sid.md5.end(), '\0');
                const std::string md5(sid.md5.begin(), end);
                if (md5.size() < 2 || md5.front() == 'x')
                    continue;
                // Path hash and container indices are part of the key, so equal digests at
                // different places both stay in the result, while a repeat of the whole key is
                // listed once.
                Key key{md5, sid.pathHash, sid.containerIndices[0], sid.containerIndices[1],
                        sid.containerIndices[2]};
                if (seen.insert(std::move(key)).second)
                    out.push_back(sid);
            }
        }
    }
    return out;
}

std::vector<Part::ZoneMappingItem> Part::getZoneMappingSummary(int16_t partIndex) const
{
    std::vector<ZoneMappingItem> items;
    // Empty slots are skipped but still counted, so an address keeps the true list position: with
    // the second of three groups null, the third still reports group 2.
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        const auto& group = groups[g];
        if (!group)
            continue;
        const int32_t groupFeatures = group->linkZoneSelection ? zoneFeatureLinkedSelection : 0;
        for (std::size_t z = 0; z < group->zones.size(); ++z)
        {
            const auto& zone = group->zones[z];
            if (!zone)
                continue;
            const int32_t missing = zone->missingSampleCount() > 0 ? zoneFeatureMissingSample : 0;
            // The flags are separate bits: a zone with a missing sample in a linked group reports
            // 64 | 1 = 65.
            items.push_back({{partIndex, static_cast<int32_t>(g), static_cast<int32_t>(z)},
                             zone->mapping.keyboardRange,
                             zone->mapping.velocityRange,
                             zone->getName(),
                             groupFeatures | missing});
        }
    }
    return items;
}
} // namespace klvn::engine

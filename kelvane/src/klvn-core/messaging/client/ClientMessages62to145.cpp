#include "messaging/client/ClientMessages62to145.h"

#include <algorithm>
#include <filesystem>
#include <source_location>
#include <utility>

#include <fmt/format.h>

#include "engine/operation_call_text.h"
#include "messaging/MessageController.h"
#include "protocol/EngineToClientMessageId.h"
#include "messaging/ClientSend.h"
#include "undo_manager/UndoCaptures.h"
#include "utils/logging.h"
#include "json/engine_state.h"
#include "json/json_rules.h"
#include "json/stream_context.h"

namespace klvn::messaging::client
{
using engine::detail::unavailable;

namespace
{
constexpr std::int32_t numParts{engine::Engine::numParts};

std::filesystem::path widePath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Ranges from the editor: narrowed to 16 bits, start and end in ascending order, fades 0.
engine::KeyboardRange keyRange(std::int32_t start, std::int32_t end)
{
    auto a = static_cast<std::int16_t>(start), b = static_cast<std::int16_t>(end);
    if (a > b)
        std::swap(a, b);
    return {a, b, 0, 0};
}
engine::VelocityRange velocityRange(std::int32_t start, std::int32_t end)
{
    auto a = static_cast<std::int16_t>(start), b = static_cast<std::int16_t>(end);
    if (a > b)
        std::swap(a, b);
    return {a, b, 0, 0};
}

bool isPart(std::int32_t part) noexcept
{
    return part >= 0 && part < numParts;
}

std::vector<ZoneAddress> one(const ZoneAddress& a)
{
    return {a};
}

// The entry of messages 80 to 82: sorted, without duplicates, then handed to the group removal.
void deleteGroupsByIndex(std::int16_t part, std::vector<std::int32_t> groups)
{
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::erase_if(groups, [](std::int32_t g) { return g < 0; });
    if (groups.empty())
        return;
    unavailable("klvn::messaging::client::deleteGroupsByIndex", part, groups);
}

// Part and macro index of a macro message, or a line on "warnings" naming the operation.
bool isMacro(std::int16_t part, std::int16_t index, std::string_view operation)
{
    if (part >= 0 && part < numParts && index >= 0 && index < engine::Engine::macrosPerPart)
        return true;
    KLVN_LOG_WARNING(fmt::format("Invalid part/index in {}: {}/{}", operation, part, index));
    return false;
}

template <typename Enum>
Enum enumFromJson(const tao::json::value& v, std::string_view legacyName,
                  Enum (*fromString)(std::string_view) noexcept)
{
    return fromString(json::enumNameFromJson(v, legacyName));
}

tao::json::value tuningStatusJson(const engine::Engine& engine)
{
    return tao::json::value::array(
        {json::enumToJson(engine::Engine::toStringTuningMode(engine.runtimeConfig.tuningMode)),
         json::enumToJson(engine::Engine::toStringTuningZoneResolution(
             engine.runtimeConfig.tuningZoneResolution))});
}

// A kind-1 pair whose audio half writes one runtime setting and whose serial half is empty.
template <typename F> void setOnAudioThread(MessageController& controller, F&& write)
{
    controller.postAudioAndReplyCallbacksUnlocked([write](engine::Engine& e) { write(e); }, {});
}

void streamDump(engine::Engine& engine, json::StreamReason purpose)
{
    const json::ScopedStreamReason scoped(purpose);
    KLVN_LOG_ALWAYS(json::streamEngineState(engine, true));
    KLVN_LOG_ALWAYS(fmt::format("Non-pretty engine state size {}",
                                json::streamEngineState(engine, false).size()));
}
} // namespace

engine::Engine::TuningMode
PayloadConversion<engine::Engine::TuningMode>::fromJson(const tao::json::value& v)
{
    return enumFromJson(v, "engine::Engine::TuningMode", &engine::Engine::fromStringTuningMode);
}
engine::Engine::TuningZoneResolution
PayloadConversion<engine::Engine::TuningZoneResolution>::fromJson(const tao::json::value& v)
{
    return enumFromJson(v, "engine::Engine::TuningZoneResolution",
                        &engine::Engine::fromStringTuningZoneResolution);
}
engine::Engine::OmniFlavor
PayloadConversion<engine::Engine::OmniFlavor>::fromJson(const tao::json::value& v)
{
    return enumFromJson(v, "engine::Engine::OmniFlavor", &engine::Engine::fromStringOmniFlavor);
}

// ---- Pure logic ---------------------------------------------------------------------------------

std::vector<bool> muteOrSoloFlags(const std::vector<bool>& flags,
                                  const std::vector<std::int32_t>& selected, std::int32_t group,
                                  bool value, std::int32_t mode)
{
    auto out = flags;
    const auto n = static_cast<std::int32_t>(flags.size());
    if (group < 0 || group >= n)
        return out;
    const auto g = static_cast<std::size_t>(group);
    switch (static_cast<MuteSoloMode>(mode))
    {
    case MuteSoloMode::WITH_SELECTED:
        out[g] = value;
        if (std::find(selected.begin(), selected.end(), group) != selected.end())
            for (auto s : selected)
                if (s >= 0 && s < n)
                    out[static_cast<std::size_t>(s)] = value;
        break;
    case MuteSoloMode::EXCLUSIVE:
    {
        const bool othersHaveIt = std::count(flags.begin(), flags.end(), true) > (flags[g] ? 1 : 0);
        const bool clearAll = flags[g] && !othersHaveIt;
        std::fill(out.begin(), out.end(), false);
        if (!clearAll)
            out[g] = true;
        break;
    }
    case MuteSoloMode::RANGE:
    {
        out[g] = value;
        for (std::int32_t d = 1; d < n; ++d)
        {
            for (const std::int32_t other : {group - d, group + d})
            {
                if (other < 0 || other >= n || flags[static_cast<std::size_t>(other)] != value)
                    continue;
                for (auto i = std::min(group, other); i <= std::max(group, other); ++i)
                    out[static_cast<std::size_t>(i)] = value;
                return out;
            }
        }
        break;
    }
    default:
        out[g] = value;
        break;
    }
    return out;
}

bool isGroupMoveRequest(const ZoneAddress& source, const ZoneAddress& target) noexcept
{
    return isPart(source.part) && source.group >= 0 && target.group >= 0 &&
           source.group != target.group && target.part == source.part;
}

// ---- Loading ------------------------------------------------------------------------------------

void LoadSampleIntoSelectedPartAndGroup::executeOnSerialization(const payload_t& path,
                                                                engine::Engine& engine,
                                                                MessageController&)
{
    engine.loadSampleIntoSelectedPartAndGroup(widePath(path), 60, keyRange(48, 72),
                                              velocityRange(0, 127), true, false);
}

void LoadSampleIntoSelectedPartAndGroupWithRanges::executeOnSerialization(const payload_t& p,
                                                                          engine::Engine& engine,
                                                                          MessageController&)
{
    const auto& [path, root, k0, k1, v0, v1] = p;
    engine.loadSampleIntoSelectedPartAndGroup(widePath(path), static_cast<std::int16_t>(root),
                                              keyRange(k0, k1), velocityRange(v0, v1), false,
                                              false);
}

void LoadSamplesIntoNewZoneAsVariants::executeOnSerialization(const payload_t& p,
                                                              engine::Engine& engine,
                                                              MessageController&)
{
    const auto& [paths, root, k0, k1, v0, v1] = p;
    std::vector<std::filesystem::path> wide;
    for (const auto& s : paths)
        wide.push_back(widePath(s));
    engine.loadSamplesIntoNewZoneAsVariants(wide, static_cast<std::int16_t>(root), keyRange(k0, k1),
                                            velocityRange(v0, v1));
}

void LoadSampleIntoGroup::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                 MessageController&)
{
    engine.loadSampleIntoGroup(widePath(std::get<0>(p)), std::get<1>(p), std::get<2>(p));
}

void LoadSamplesIntoZone::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                 MessageController&)
{
    const auto& [path, part, group, zone, variant] = p;
    engine.loadSamplesIntoZone({{variant, widePath(path), std::nullopt}},
                               static_cast<std::int16_t>(part), static_cast<std::int16_t>(group),
                               static_cast<std::int16_t>(zone));
}

void AutoLoadSampleIntoLeadZone::executeOnSerialization(const payload_t& path,
                                                        engine::Engine& engine, MessageController&)
{
    engine.autoLoadSampleIntoLeadZone(widePath(path));
}

void LoadCompoundElementIntoSelectedPartAndGroup::executeOnSerialization(const payload_t& p,
                                                                         engine::Engine& engine,
                                                                         MessageController&)
{
    const auto& [element, root, k0, k1, v0, v1] = p;
    engine.loadCompoundElementIntoSelectedPartAndGroup(element, static_cast<std::int16_t>(root),
                                                       keyRange(k0, k1), velocityRange(v0, v1));
}

void LoadCompoundElementIntoZone::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                         MessageController&)
{
    const auto& [element, part, group, zone, variant] = p;
    engine.loadSamplesIntoZone({{variant, element.addr.path, element}},
                               static_cast<std::int16_t>(part), static_cast<std::int16_t>(group),
                               static_cast<std::int16_t>(zone));
}

void LoadSamplesIntoPartAndGroup::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                         MessageController&)
{
    const auto& [entries, part, group] = p;
    std::vector<engine::Engine::SampleToAdd> samples;
    for (const auto& [path, root, k0, k1, v0, v1, fileMapping] : entries)
        samples.push_back({widePath(path), static_cast<std::int16_t>(root), keyRange(k0, k1),
                           velocityRange(v0, v1), fileMapping});
    engine.loadSamplesIntoPartAndGroup(samples, part, group);
}

void LoadSampleSetIntoZone::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                   MessageController&)
{
    const auto& [paths, elements, part, group, zone] = p;
    std::vector<engine::Engine::VariantToAdd> variants;
    for (const auto& [path, variant] : paths)
        variants.push_back({variant, widePath(path), std::nullopt});
    for (const auto& [element, variant] : elements)
        variants.push_back({variant, element.addr.path, element});
    engine.loadSamplesIntoZone(variants, static_cast<std::int16_t>(part),
                               static_cast<std::int16_t>(group), static_cast<std::int16_t>(zone));
}

// ---- Zones, groups and parts --------------------------------------------------------------------

void CreateGroupIn::executeOnSerialization(const payload_t& part, engine::Engine&,
                                           MessageController&)
{
    unavailable("klvn::messaging::client::createGroupIn", isPart(part) ? part : 0);
}

void MoveZonesFromTo::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                             MessageController& controller)
{
    const auto& [listed, target] = p;
    std::vector<ZoneAddress> zones(listed.begin(), listed.end());
    if (zones.empty())
    {
        const auto& sel = *engine.selectionManager;
        if (isPart(sel.selectedPart))
        {
            const auto& selected = sel.selectedZones[static_cast<std::size_t>(sel.selectedPart)];
            zones.assign(selected.begin(), selected.end());
            std::sort(zones.begin(), zones.end(), ZoneAddressOrder{});
        }
    }
    if (zones.empty())
    {
        controller.reportErrorToClient(
            "Software Error", "Somehow you tried to initiate a zone move with zero source zones");
        return;
    }
    unavailable("klvn::messaging::client::moveZonesFromTo", zones, target);
}

void RemoveZone::executeOnSerialization(const payload_t& a, engine::Engine&, MessageController&)
{
    unavailable("klvn::messaging::client::removeZone", a);
}
void DuplicateZone::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                           MessageController&)
{
    engine.duplicateZones(one(a));
}
void CopyZone::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                      MessageController&)
{
    engine.copyZones(one(a));
}
void PasteZone::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                       MessageController&)
{
    engine.pasteZone(a);
}
void DuplicateZones::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                            MessageController&)
{
    engine.duplicateZones(a);
}
void CopyZones::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                       MessageController&)
{
    engine.copyZones(a);
}

void CreateEmptyZone::executeOnSerialization(const payload_t& n, engine::Engine& engine,
                                             MessageController&)
{
    engine.createEmptyZone(n[0], n[1], keyRange(n[2], n[3]), velocityRange(n[4], n[5]));
}

void RemoveSelectedZones::executeOnSerialization(const payload_t&, engine::Engine& engine,
                                                 MessageController&)
{
    const auto& sel = *engine.selectionManager;
    if (!isPart(sel.selectedPart) ||
        sel.selectedZones[static_cast<std::size_t>(sel.selectedPart)].empty())
        return;
    unavailable("klvn::messaging::client::removeSelectedZones",
                static_cast<std::int32_t>(sel.selectedPart));
}

void DeleteGroupsByIndex::executeOnSerialization(const payload_t& a, engine::Engine&,
                                                 MessageController&)
{
    deleteGroupsByIndex(static_cast<std::int16_t>(a.part), {a.group});
}

void DeleteAllGroupsInPart::executeOnSerialization(const payload_t& part, engine::Engine&,
                                                   MessageController&)
{
    unavailable("klvn::messaging::client::deleteGroupsOnSerialization", ZoneAddress{part, -1, -1},
                true);
}

void DeleteSelectedGroups::executeOnSerialization(const payload_t&, engine::Engine& engine,
                                                  MessageController&)
{
    const auto& sel = *engine.selectionManager;
    if (!isPart(sel.selectedPart))
        return;
    const auto part = static_cast<std::size_t>(sel.selectedPart);
    std::vector<std::int32_t> groups;
    for (const auto& a : sel.selectedGroups[part])
        groups.push_back(a.group);
    if (sel.leadGroup[part].part == sel.selectedPart)
        groups.push_back(sel.leadGroup[part].group);
    deleteGroupsByIndex(sel.selectedPart, std::move(groups));
}

void MoveGroupTo::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                         MessageController& controller)
{
    const auto& [source, target] = p;
    moveGroupTo(engine, controller, source, target);
}

void moveGroupTo(engine::Engine& engine, MessageController& controller, const ZoneAddress& source,
                 const ZoneAddress& target)
{
    if (!isGroupMoveRequest(source, target))
        return;
    const auto part = static_cast<std::size_t>(source.part);

    auto item = std::make_unique<undo::GroupOrderRestoreItem>();
    item->part = static_cast<std::int16_t>(source.part);
    for (const auto& g : engine.parts[part].groups)
        item->order.push_back(g.get());
    engine.undoHistory->storeUndoStep(engine, std::move(item));

    const bool swap = target.zone < 0;
    controller.postAudioAndReplyCallbacks(
        [part, from = source.group, to = target.group, swap](engine::Engine& e)
        {
            // No voice may play a group while the order changes.
            e.stopSounds(true);
            auto& groups = e.parts[part].groups;
            const auto n = static_cast<std::int32_t>(groups.size());
            if (from >= n || to >= n)
                return;
            const auto first = groups.begin();
            if (swap)
                std::iter_swap(first + from, first + to);
            else if (from < to) // towards the end: the moved group takes the target's index
                std::rotate(first + from, first + from + 1, first + to + 1);
            else // towards the start: it lands directly after the target
                std::rotate(first + to + 1, first + from, first + from + 1);
        },
        [&engine, part](const engine::Engine&)
        {
            // The collapsed marks follow the groups once the selection manager keeps them.
            engine.sendAllPartsStructureToClient();
            engine.sendPartStructureToClient(static_cast<std::int16_t>(part));
        });
}

void DuplicateGroup::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                            MessageController&)
{
    engine.duplicateGroups(one(a));
}
void CopyGroup::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                       MessageController&)
{
    engine.copyGroups(one(a));
}
void PasteGroup::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                        MessageController&)
{
    engine.pasteGroup(a, true);
}
void DuplicateGroups::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                             MessageController&)
{
    engine.duplicateGroups(a);
}
void CopyGroups::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                        MessageController&)
{
    engine.copyGroups(a);
}
void CopyPart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                      MessageController&)
{
    engine.copyPart(part);
}
void PastePart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                       MessageController&)
{
    engine.pastePart(part);
}
void ClearPart::executeOnSerialization(const payload_t& part, engine::Engine&, MessageController&)
{
    unavailable("klvn::messaging::client::clearPart", part);
}
void RenameZone::executeOnSerialization(const payload_t& p, engine::Engine&, MessageController&)
{
    unavailable("klvn::messaging::client::renameZone", std::get<0>(p), std::get<1>(p));
}
void RenameGroup::executeOnSerialization(const payload_t& p, engine::Engine&, MessageController&)
{
    unavailable("klvn::messaging::client::renameGroup", std::get<0>(p), std::get<1>(p));
}

void MuteOrSoloGroup::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                             MessageController& controller)
{
    const auto& [part, group, solo, value, mode] = p;
    doMuteOrSoloGroup(engine, controller, part, group, solo, value, mode);
}

void doMuteOrSoloGroup(engine::Engine& engine, MessageController& controller, std::int32_t part,
                       std::int32_t group, bool solo, bool value, std::int32_t mode)
{
    if (!isPart(part))
        return;
    auto& groups = engine.parts[static_cast<std::size_t>(part)].groups;
    if (group < 0 || group >= static_cast<std::int32_t>(groups.size()))
        return;
    const auto flagOf = [solo](const engine::Group& g)
    { return solo ? g.outputInfo.soloed : g.outputInfo.muted; };

    std::vector<bool> flags;
    for (const auto& g : groups)
        flags.push_back(flagOf(*g));
    std::vector<std::int32_t> selected;
    for (const auto& a : engine.selectionManager->selectedGroups[static_cast<std::size_t>(part)])
        if (a.part == part)
            selected.push_back(a.group);
    const auto next = muteOrSoloFlags(flags, selected, group, value, mode);

    std::vector<std::pair<std::int32_t, bool>> changes;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (next[i] != flags[i])
            changes.emplace_back(static_cast<std::int32_t>(i), next[i]);

    const auto reply = [&engine](const engine::Engine&)
    {
        engine.sendAllPartsStructureToClient();
        unavailable("Engine-to-client message 18 (group output)");
    };
    if (changes.empty())
    {
        reply(engine);
        return;
    }

    std::vector<ZoneAddress> changed;
    for (const auto& [g, flag] : changes)
        changed.push_back(ZoneAddress{part, g, -1});
    auto item = std::make_unique<undo::PayloadUndoableItem<undo::GroupOutputInfoSpec>>();
    item->capture(engine, -1, changed);
    engine.undoHistory->storeUndoStep(engine, std::move(item));

    controller.postAudioAndReplyCallbacksUnlocked(
        [part, solo, changes](engine::Engine& e)
        {
            // Structure edits queued ahead of this one may have removed groups since.
            auto& gs = e.parts[static_cast<std::size_t>(part)].groups;
            for (const auto& [g, flag] : changes)
            {
                if (g >= static_cast<std::int32_t>(gs.size()))
                    continue;
                auto& info = gs[static_cast<std::size_t>(g)]->outputInfo;
                (solo ? info.soloed : info.muted) = flag;
            }
        },
        reply);
}

// ---- Tuning, MIDI and sounds --------------------------------------------------------------------

void ApplyTuningStatus::executeOnSerialization(const payload_t& p, engine::Engine&,
                                               MessageController& controller)
{
    const auto [mode, resolution] = p;
    controller.postAudioAndReplyCallbacksUnlocked(
        [mode, resolution](engine::Engine& e)
        {
            e.runtimeConfig.tuningMode = mode;
            e.runtimeConfig.tuningZoneResolution = resolution;
            e.resetTuningFromTuningMode();
        },
        [&controller](const engine::Engine& e)
        { sendToClient(EngineToClientMessageId::tuningStatus, tuningStatusJson(e), controller); });
}

void ApplySclKbm::executeOnSerialization(const payload_t& p, engine::Engine&, MessageController&)
{
    unavailable("klvn::messaging::client::applySclKbmPayload", std::get<0>(p), std::get<1>(p));
}

void ProcessMidiFromGui::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                MessageController& controller)
{
    const auto [key, velocity, on] = p;
    const auto part = engine.selectionManager->selectedPart;
    if (!isPart(part))
        return;
    const auto channel = std::max<std::int16_t>(
        engine.parts[static_cast<std::size_t>(part)].configuration.channel, 0);
    const auto k = static_cast<std::int16_t>(key);
    controller.postAudioAndReplyCallbacksUnlocked(
        [=](engine::Engine& e)
        {
            if (on)
                e.noteOn(0, channel, k, -1, velocity, 0.f);
            else
                e.noteOff(0, channel, k, -1, velocity);
        },
        {});
}

void ArmNoteLearn::executeOnSerialization(const payload_t& armed, engine::Engine&,
                                          MessageController& controller)
{
    setOnAudioThread(controller, [armed](engine::Engine& e) { e.noteLearnArmed = armed; });
}

void StopSounds::executeOnSerialization(const payload_t& immediately, engine::Engine&,
                                        MessageController& controller)
{
    setOnAudioThread(controller, [immediately](engine::Engine& e) { e.stopSounds(immediately); });
}

void ApplyMpeTuningAwareness::executeOnSerialization(const payload_t& aware, engine::Engine&,
                                                     MessageController& controller)
{
    setOnAudioThread(controller,
                     [aware](engine::Engine& e) { e.runtimeConfig.mpeTuningAwareness = aware; });
}

void ApplyPitchBendTuningAwareness::executeOnSerialization(const payload_t& aware, engine::Engine&,
                                                           MessageController& controller)
{
    setOnAudioThread(controller, [aware](engine::Engine& e)
                     { e.runtimeConfig.pitchBendTuningAwareness = aware; });
}

void ApplyOmniFlavor::executeOnSerialization(const payload_t& flavor, engine::Engine&,
                                             MessageController& controller)
{
    // Applying the flavour to the parts joins when the part configuration is applied to voices.
    setOnAudioThread(controller,
                     [flavor](engine::Engine& e) { e.runtimeConfig.omniFlavor = flavor; });
}

// ---- Bus effects and sends ----------------------------------------------------------------------

void SetBusEffectToType::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                MessageController&)
{
    const auto& [bus, part, slot, type] = p;
    unavailable("klvn::messaging::client::setBusEffectToType", bus, part, slot, type);
}
void SetBusEffectStorage::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                 MessageController&)
{
    const auto& [bus, part, slot, storage] = p;
    unavailable("klvn::messaging::client::setBusEffectStorage", bus, part, slot,
                fmt::format("{} v{}", engine::BusEffectStorage::streamingNameOf(storage.type),
                            storage.streamingVersion));
}
void SetBusSendStorage::executeOnSerialization(const payload_t& p, engine::Engine&,
                                               MessageController&)
{
    const auto& [bus, s] = p;
    unavailable("klvn::messaging::client::setBusSendStorage", bus,
                fmt::format("level {} pan {} output {}{}{}", s.level, s.pan, s.pluginOutputBus,
                            s.mute ? " mute" : "", s.solo ? " solo" : ""));
}

// ---- The sample browser -------------------------------------------------------------------------

void AddBrowserDeviceLocation::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                      MessageController&)
{
    unavailable("klvn::browser::Browser::addBrowserLocation", widePath(std::get<0>(p)),
                std::get<1>(p));
}
void RescanBrowserLocation::executeOnSerialization(const payload_t& path, engine::Engine&,
                                                   MessageController&)
{
    unavailable("klvn::browser::Browser::rescanBrowserLocation", widePath(path));
}
void RequestBrowserUpdate::executeOnSerialization(const payload_t&, engine::Engine&,
                                                  MessageController& controller)
{
    sendToClient<EngineToClientMessageId::browserRefresh>(true, controller);
}
void RemoveBrowserDeviceLocation::executeOnSerialization(const payload_t& path, engine::Engine&,
                                                         MessageController&)
{
    unavailable("klvn::browser::Browser::removeBrowserLocation", widePath(path));
}

void PreviewBrowserSample::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                  MessageController&)
{
    const auto& [action, amplitude, address] = p;
    if (action < 0 || action > 2)
        return;
    unavailable("klvn::messaging::client::doPreviewBrowserSample", action, amplitude, address.path);
}

void BrowserWorkerStatus::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                 MessageController& controller)
{
    const auto& [a, b] = p;
    if (a < 0 && b < 0)
        return;
    sendToClient<EngineToClientMessageId::browserWorkerProgress>(std::make_pair(a, b), controller);
}

// ---- Debugging ----------------------------------------------------------------------------------

void DebugAction::executeOnSerialization(const payload_t& name, engine::Engine& engine,
                                         MessageController&)
{
    if (name == "pretty_json_part")
        unavailable("Streaming one part",
                    static_cast<std::int32_t>(engine.selectionManager->selectedPart));
    else if (name == "pretty_json")
        streamDump(engine, json::StreamReason::IN_PROCESS);
    else if (name == "pretty_json_multi")
        streamDump(engine, json::StreamReason::MULTI);
    else if (name == "pretty_json_daw")
        streamDump(engine, json::StreamReason::DAW);
    else
        KLVN_LOG_WARNING("Unknown debug action " + name);
}

void RaiseDebugMessageBox::executeOnSerialization(const payload_t& count, engine::Engine&,
                                                  MessageController& controller)
{
    for (std::int32_t i = 0; i < count; ++i)
        controller.reportErrorToClient(
            fmt::format("A Dummy Error {}", i),
            fmt::format("This is a dummy error {}. I chose to have it have a very long message "
                        "like this one so I can "
                        "test multiline string rendering in the error box. So this one has details "
                        "like this and that",
                        i));
}

// ---- Macros -------------------------------------------------------------------------------------

void UpdateMacroFullState::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                  MessageController&)
{
    const auto& [part, index, macro] = p;
    if (!isMacro(part, index, "updateMacroFullState"))
        return;
    unavailable("klvn::messaging::client::updateMacroFullStateApply", part, index);
}

void UpdateMacroValue::executeOnSerialization(const payload_t& p, engine::Engine&,
                                              MessageController&)
{
    const auto& [part, index, value] = p;
    if (!isMacro(part, index, "updateMacroValue"))
        return;
    unavailable("klvn::messaging::client::updateMacroValue", part, index, value);
}

void MacroBeginEndEdit::executeOnSerialization(const payload_t& p, engine::Engine&,
                                               MessageController&)
{
    const auto& [begin, part, index] = p;
    if (!isMacro(part, index, "doMacroBeginEndEdit"))
        return;
    unavailable("klvn::messaging::client::doMacroBeginEndEdit", begin, part, index);
}

// ---- Editor state, part configuration and names -------------------------------------------------

void UpdateOtherTabSelection::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                     MessageController&)
{
    engine.otherTabSelections[std::get<0>(p)] = std::get<1>(p);
}

void SetGroupCollapsed::executeOnSerialization(const payload_t& p, engine::Engine&,
                                               MessageController&)
{
    const auto& [part, group, collapsed] = p;
    if (!isPart(part) || group < 0)
        return;
    unavailable("klvn::selection::SelectionManager::setGroupCollapsed", part, group, collapsed);
}

void SetAllGroupsCollapsed::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                   MessageController&)
{
    const auto& [part, collapsed] = p;
    if (!isPart(part))
        return;
    unavailable("klvn::selection::SelectionManager::setAllGroupsCollapsed", part, collapsed);
}

void UpdatePartFullConfig::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                  MessageController&)
{
    const auto part = std::get<0>(p);
    if (!isPart(part))
        return;
    unavailable("klvn::messaging::client::updatePartFullConfig", part,
                tao::json::to_string(json::partConfigurationToJson(std::get<1>(p))));
}

void UpdatePartNames::executeOnSerialization(const payload_t& p, engine::Engine&,
                                             MessageController&)
{
    const auto part = std::get<0>(p);
    if (!isPart(part))
        return;
    unavailable("klvn::messaging::client::UpdatePartNames", part,
                std::string(json::fieldText(std::get<1>(p).name)));
}

// ---- Missing samples, parts, undo and the larger structure edits --------------------------------

namespace
{
// An item from a container file is resolved from the chosen container, any other by loading the
// chosen file as the one sample.
void resolveMissing(const engine::MissingResolutionWorkItem& item, const std::string& chosen)
{
    unavailable(item.isMultiUsed ? "klvn::engine::MissingResolution::resolveFromContainer"
                                 : "klvn::engine::MissingResolution::resolveSample",
                item.path, widePath(chosen));
}
} // namespace

void ApplyMissingResolution::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                    MessageController&)
{
    resolveMissing(std::get<0>(p), std::get<1>(p));
}

void ApplyMissingResolutions::executeOnSerialization(const payload_t& p, engine::Engine&,
                                                     MessageController&)
{
    for (const auto& [item, chosen] : p)
        resolveMissing(item, chosen);
    unavailable("klvn::sample::SampleManager::purgeUnreferencedSamples");
}

void ActivateNextPart::executeOnSerialization(const payload_t&, engine::Engine&, MessageController&)
{
    unavailable("klvn::messaging::client::doActivateNextPart");
}
void DeactivatePart::executeOnSerialization(const payload_t& part, engine::Engine&,
                                            MessageController&)
{
    unavailable("klvn::messaging::client::doDeactivatePart", part);
}
void Undo::executeOnSerialization(const payload_t&, engine::Engine& engine, MessageController&)
{
    engine.undoHistory->undo(engine);
}
void Redo::executeOnSerialization(const payload_t&, engine::Engine& engine, MessageController&)
{
    engine.undoHistory->redo(engine);
}
void SetEditedColormap::executeOnSerialization(const payload_t& text, engine::Engine& engine,
                                               MessageController&)
{
    engine.editedColormap = text;
}

void MoveZonesTo::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                         MessageController&)
{
    engine.moveZonesTo(std::get<0>(p), std::get<1>(p), std::get<2>(p));
}
void MoveGroupsTo::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                          MessageController&)
{
    engine.moveGroupsTo(std::get<0>(p), std::get<1>(p), std::get<2>(p), std::get<3>(p));
}
void MoveZonesToNewGroups::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                  MessageController&)
{
    engine.moveZonesToNewGroups(std::get<0>(p), std::get<1>(p), std::get<2>(p));
}
void DeleteZonesWithMissingSamples::executeOnSerialization(const payload_t& part,
                                                           engine::Engine& engine,
                                                           MessageController&)
{
    engine.deleteZonesWithMissingSamples(part);
}

void ApplyZoneBatchOp::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                              MessageController&)
{
    const auto& [zones, op] = p;
    if (op < engine::Engine::ROOT_TO_KEY_START || op > engine::Engine::CLEAR_VELOCITY_FADES)
        return;
    engine.applyZoneBatchOp(zones, static_cast<engine::Engine::ZoneBatchOp>(op));
}

void SetLinkZoneSelection::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                  MessageController&)
{
    engine.setLinkZoneSelection(std::get<0>(p), std::get<1>(p));
}
void PasteGroupAt::executeOnSerialization(const payload_t& a, engine::Engine& engine,
                                          MessageController&)
{
    engine.pasteGroup(a, false);
}
void InitializePart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                            MessageController&)
{
    engine.initializePart(part);
}
void DuplicatePart::executeOnSerialization(const payload_t& part, engine::Engine& engine,
                                           MessageController&)
{
    engine.duplicatePart(part);
}

void RequestSamplePath::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                               MessageController&)
{
    const auto& [address, requested] = p;
    const auto* zone = engine.zoneAt(address.part, address.group, address.zone);
    if (!zone)
        return;
    const auto& variants = zone->variantData.variants;
    auto variant = requested;
    if (variant < 0 || variant >= static_cast<std::int32_t>(variants.size()) ||
        !variants[static_cast<std::size_t>(variant)].active)
        variant = 0;
    if (!variants[static_cast<std::size_t>(variant)].active)
        return;
    unavailable("klvn::sample::SampleManager::getSample", address, variant);
}
} // namespace klvn::messaging::client

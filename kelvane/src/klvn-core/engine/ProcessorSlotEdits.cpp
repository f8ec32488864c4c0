#include "engine/ProcessorSlotEdits.h"

#include <type_traits>

#include "engine/Engine.h"
#include "messaging/MessageController.h"

namespace klvn::engine
{
namespace
{
Zone* ownerAt(Engine& engine, const ZoneAddress& a, const Zone*) noexcept
{
    return engine.zoneAt(a.part, a.group, a.zone);
}
Group* ownerAt(Engine& engine, const ZoneAddress& a, const Group*) noexcept
{
    return engine.groupAt(a.part, a.group);
}
} // namespace

template <typename Owner>
void ProcessorSlotEdits<Owner>::add(Engine& engine, const AddressSet& targets,
                                    const std::function<Edit(const Owner&)>& prepare)
{
    // An edit replaces whole slots and rows when it is installed: it must start from the owner
    // with every earlier edit in it, not from the owner as it was before those still queued.
    if (engine.messageController)
        engine.messageController->settleQueuedAudioHalves();
    for (const auto& a : targets)
        if (const auto* owner = ownerAt(engine, a, static_cast<const Owner*>(nullptr)))
            edits.emplace_back(a, prepare(*owner));
}

template <typename Owner> void ProcessorSlotEdits<Owner>::install(Engine& engine) noexcept
{
    for (auto& [a, edit] : edits)
        if (auto* owner = ownerAt(engine, a, static_cast<const Owner*>(nullptr)))
            owner->applyProcessorSlotsEdit(edit);
    if (!engine.messageController)
        return;
    for (const auto slot : refreshSlots)
        if (slot >= 0)
            engine.messageController->postSelectionRefresh(std::is_same_v<Owner, Zone> ? 1 : 0,
                                                           slot);
}

template <typename Owner>
void scheduleProcessorSlotEdits(Engine& engine, std::shared_ptr<ProcessorSlotEdits<Owner>> edits,
                                std::function<void(Engine&)> reply)
{
    auto* target = &engine;
    engine.messageController->postAudioAndReplyCallbacks(
        [edits](Engine& e) { edits->install(e); },
        [edits, target, reply = std::move(reply)](const Engine&)
        {
            edits->edits.clear(); // the replaced descriptions go here, not on the audio thread
            if (reply)
                reply(*target);
        });
}

template struct ProcessorSlotEdits<Zone>;
template struct ProcessorSlotEdits<Group>;
template void scheduleProcessorSlotEdits<Zone>(Engine&, std::shared_ptr<ProcessorSlotEdits<Zone>>,
                                               std::function<void(Engine&)>);
template void scheduleProcessorSlotEdits<Group>(Engine&, std::shared_ptr<ProcessorSlotEdits<Group>>,
                                                std::function<void(Engine&)>);
} // namespace klvn::engine

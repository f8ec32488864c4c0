#include "engine/Engine.h"

namespace klvn::engine
{
namespace
{
using modulation::shared::ModSourceRecord;
using modulation::shared::ModTargetRecord;

/// The registration number and section mark of the next endpoint, advancing the registration
/// state while the engine registers.
struct Numbering
{
    std::int32_t order{-1};
    bool sectionStart{false};
};
Numbering nextNumber(Engine& e) noexcept
{
    if (!e.isRegistering)
        return {};
    Numbering n{e.registrationOrder, e.registrationChanged};
    ++e.registrationOrder;
    e.registrationChanged = false;
    return n;
}

template <typename Registry>
void storeTarget(Engine& e, Registry& registry, const modulation::shared::TargetIdentifier& id,
                 ModTargetRecord record)
{
    const Numbering n = nextNumber(e);
    record.order = n.order;
    record.sectionStart = n.sectionStart;
    registry.try_emplace(id, std::move(record));
}

template <typename Registry>
void storeSource(Engine& e, Registry& registry, const modulation::shared::SourceIdentifier& id,
                 ModSourceRecord record)
{
    // A source uses up the section mark without carrying it.
    record.order = nextNumber(e).order;
    registry.try_emplace(id, std::move(record));
}
} // namespace

void Engine::storeVoiceModTarget(const modulation::shared::TargetIdentifier& id,
                                 modulation::shared::TargetTextFn pathFn,
                                 modulation::shared::TargetTextFn nameFn,
                                 modulation::shared::TargetKindFn kindFn,
                                 modulation::shared::TargetEnabledFn enabledFn,
                                 modulation::shared::TargetTextFn shortPathFn,
                                 modulation::shared::TargetTextFn shortNameFn)
{
    storeTarget(*this, voiceModTargets, id,
                {std::move(pathFn), std::move(nameFn), std::move(kindFn), std::move(enabledFn),
                 std::move(shortPathFn), std::move(shortNameFn)});
}

void Engine::storeGroupModTarget(const modulation::shared::TargetIdentifier& id,
                                 modulation::shared::TargetTextFn pathFn,
                                 modulation::shared::TargetTextFn nameFn,
                                 modulation::shared::TargetKindFn kindFn,
                                 modulation::shared::TargetEnabledFn enabledFn,
                                 modulation::shared::TargetTextFn shortPathFn,
                                 modulation::shared::TargetTextFn shortNameFn)
{
    storeTarget(*this, groupModTargets, id,
                {std::move(pathFn), std::move(nameFn), std::move(kindFn), std::move(enabledFn),
                 std::move(shortPathFn), std::move(shortNameFn)});
}

void Engine::storeVoiceModSource(const modulation::shared::SourceIdentifier& id,
                                 modulation::shared::SourceTextFn pathFn,
                                 modulation::shared::SourceTextFn nameFn)
{
    storeSource(*this, voiceModSources, id, {std::move(pathFn), std::move(nameFn)});
}

void Engine::storeGroupModSource(const modulation::shared::SourceIdentifier& id,
                                 modulation::shared::SourceTextFn pathFn,
                                 modulation::shared::SourceTextFn nameFn)
{
    storeSource(*this, groupModSources, id, {std::move(pathFn), std::move(nameFn)});
}
} // namespace klvn::engine

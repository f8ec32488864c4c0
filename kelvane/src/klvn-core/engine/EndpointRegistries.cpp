/*
 * Records the modulation endpoints of voices and groups in four registries, numbering targets and
 * sources from one shared counter. While a `RegistrationGuard` is alive, each stored endpoint
 * takes the next number, and a call to `markChanged` flags the endpoint that follows as the start
 * of a section. Endpoints stored at other times get the default numbering. The store methods only
 * pack their callables into a record; numbering and insertion happen in the shared templates.
 */
#include "engine/EndpointRegistries.h"

#include <utility>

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
    bool startsSection{false};
};
// Hands out the current state, then advances it: with order 7 and a pending mark it returns 7 with
// the mark set and leaves 8 without one, so the next endpoint gets 8 and no mark. Outside
// registration it returns -1 and leaves the counter alone.
Numbering nextNumber(EndpointRegistries& e) noexcept
{
    if (!e.isRegistering)
        return {};
    Numbering n{e.registrationOrder, e.registrationChanged};
    ++e.registrationOrder;
    e.registrationChanged = false;
    return n;
}

template <typename Registry, typename Record>
void storeTarget(EndpointRegistries& e, Registry& registry,
                 const modulation::shared::TargetIdentifier& id, Record record)
{
    // The number is taken before the insertion is tried, and `try_emplace` keeps an existing
    // entry. An identifier stored again during registration therefore keeps its first record and
    // number, while the counter still moves on.
    const Numbering n = nextNumber(e);
    record.order = n.order;
    record.startsSection = n.startsSection;
    registry.try_emplace(id, std::move(record));
}

template <typename Registry, typename Record>
void storeSource(EndpointRegistries& e, Registry& registry,
                 const modulation::shared::SourceIdentifier& id, Record record)
{
    // A source uses up the section mark without carrying it.
    record.order = nextNumber(e).order;
    registry.try_emplace(id, std::move(record));
}
} // namespace

void EndpointRegistries::storeVoiceModTarget(const modulation::shared::TargetIdentifier& id,
                                             modulation::shared::TargetTextFn pathFn,
                                             modulation::shared::TargetTextFn nameFn,
                                             modulation::shared::TargetKindFn kindFn,
                                             modulation::shared::TargetEnabledFn enabledFn,
                                             modulation::shared::TargetTextFn shortPathFn,
                                             modulation::shared::TargetTextFn shortNameFn)
{
    // The record is filled by position, and the four text callables share one type, so the
    // compiler would not notice two of them swapped.
    storeTarget(*this, voiceModTargets, id,
                ModTargetRecord{std::move(pathFn), std::move(nameFn), std::move(kindFn),
                                std::move(enabledFn), std::move(shortPathFn),
                                std::move(shortNameFn)});
}

void EndpointRegistries::addGroupModTarget(const modulation::shared::TargetIdentifier& id,
                                           modulation::shared::GroupTargetTextFn pathFn,
                                           modulation::shared::GroupTargetTextFn nameFn,
                                           modulation::shared::GroupTargetKindFn kindFn,
                                           modulation::shared::GroupTargetEnabledFn enabledFn,
                                           modulation::shared::GroupTargetTextFn shortPathFn,
                                           modulation::shared::GroupTargetTextFn shortNameFn)
{
    modulation::shared::GroupTargetRegistration r;
    r.pathFn = std::move(pathFn);
    r.nameFn = std::move(nameFn);
    r.shortPathFn = std::move(shortPathFn);
    r.shortNameFn = std::move(shortNameFn);
    r.kindFn = std::move(kindFn);
    r.enabledFn = std::move(enabledFn);
    storeTarget(*this, groupModTargets, id, std::move(r));
}

void EndpointRegistries::storeVoiceModSource(const modulation::shared::SourceIdentifier& id,
                                             modulation::shared::SourceTextFn pathFn,
                                             modulation::shared::SourceTextFn nameFn)
{
    storeSource(*this, voiceModSources, id, ModSourceRecord{std::move(pathFn), std::move(nameFn)});
}

void EndpointRegistries::addGroupModSource(const modulation::shared::SourceIdentifier& id,
                                           modulation::shared::GroupSourceTextFn pathFn,
                                           modulation::shared::GroupSourceTextFn nameFn)
{
    storeSource(*this, groupModSources, id,
                modulation::shared::GroupSourceRegistration{std::move(pathFn), std::move(nameFn)});
}
EndpointRegistries::RegistrationGuard::RegistrationGuard(Engine* engine) noexcept
    : registries(engine ? &engine->endpoints : nullptr)
{
    if (registries)
    {
        // Clearing the mark here keeps one left over from an earlier registration off the first
        // endpoint. `registrationOrder` is not reset, so numbering continues from where it stood.
        registries->isRegistering = true;
        registries->registrationChanged = false;
    }
}

// Guards do not count nesting: when an inner one ends, registration ends for the outer one too,
// and later endpoints get -1.
EndpointRegistries::RegistrationGuard::~RegistrationGuard()
{
    if (registries)
        registries->isRegistering = false;
}

// Call it before storing the first endpoint of a section. Repeated calls with no endpoint between
// them leave a single mark, and with a null engine or after registration ended the call does
// nothing.
void EndpointRegistries::RegistrationGuard::markChanged() noexcept
{
    if (registries && registries->isRegistering)
        registries->registrationChanged = true;
}
} // namespace klvn::engine

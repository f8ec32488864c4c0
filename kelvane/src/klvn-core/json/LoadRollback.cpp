/*
 * Copies engine state before a load and writes it back if the load fails. The constructor takes
 * the copies and restore() moves most of them out again, so an object serves one rollback. The
 * selection needs two forms: a shared pointer to the manager, and for a part load also a JSON copy
 * of that part's state.
 */
#include "json/LoadRollback.h"
#include <tao/json/value.hpp>

#include <mutex>
#include <utility>

#include "json_records/StreamContext.h"

namespace klvn::json
{
LoadRollback::LoadRollback(engine::Engine& e, std::int16_t p) : engine(e), part(p)
{
    if (engine.sampleManager)
    {
        // Both maps are copied under one lock, so they describe the same moment.
        std::lock_guard guard(engine.sampleManager->sampleMutex);
        samples = engine.sampleManager->samples;
        aliases = engine.sampleManager->aliases;
    }
    for (std::int16_t q = 0; q < engine::Engine::numParts; ++q)
        for (std::int16_t m = 0; m < engine::Engine::macrosPerPart; ++m)
            macros[static_cast<std::size_t>(q)][static_cast<std::size_t>(m)] =
                engine.macroSnapshot(q, m);
    runtimeConfig = engine.runtimeConfig;
    editedColormap = engine.editedColormap;
    sclContents = engine.tuning.sclContents;
    kbmContents = engine.tuning.kbmContents;
    otherTabSelections = engine.otherTabSelections;
    // Copies the pointer, not the manager: changes made inside the same manager show through it,
    // which is why a part load also needs the JSON below.
    selectionManager = engine.selectionManager;
    if (part >= 0 && engine.serviceEntryPoints().partSelectionToJson)
    {
        ScopedStreamReason all(StreamReason::IN_PROCESS);
        partSelection = std::make_unique<tao::json::value>(
            engine.serviceEntryPoints().partSelectionToJson(engine, part));
    }
}

// Defined here because the unique_ptr member needs the complete JSON value type, which the header
// only forward-declares.
LoadRollback::~LoadRollback() = default;

void LoadRollback::restore()
{
    if (engine.sampleManager)
    {
        {
            std::lock_guard guard(engine.sampleManager->sampleMutex);
            engine.sampleManager->samples = std::move(samples);
            engine.sampleManager->aliases = std::move(aliases);
        }
        // Runs after the inner scope has released sampleMutex, and after both maps are back, so it
        // works on the restored store.
        engine.sampleManager->updateSampleMemory();
    }
    for (std::int16_t q = 0; q < engine::Engine::numParts; ++q)
        for (std::int16_t m = 0; m < engine::Engine::macrosPerPart; ++m)
            engine.replaceMacro(q, m,
                                macros[static_cast<std::size_t>(q)][static_cast<std::size_t>(m)]);
    engine.runtimeConfig = runtimeConfig;
    engine.editedColormap = std::move(editedColormap);
    engine.tuning.sclContents = std::move(sclContents);
    engine.tuning.kbmContents = std::move(kbmContents);
    engine.otherTabSelections = std::move(otherTabSelections);
    // An engine load replaced the manager; a part load changed the one part's state in it.
    engine.selectionManager = std::move(selectionManager);
    // Comes after the manager is put back, so the part's state is written into the restored
    // manager. For an engine load partSelection is null and this is skipped.
    if (partSelection && engine.serviceEntryPoints().replacePartSelectionFromJson)
    {
        ScopedStreamReason all(StreamReason::IN_PROCESS);
        engine.serviceEntryPoints().replacePartSelectionFromJson(engine, part, *partSelection);
    }
}
} // namespace klvn::json

/*
 * klvn::json::LoadRollback: what a load of an engine or part document changes in the engine
 * besides the patch or part it replaces, kept so that a document that fails part-way leaves the
 * engine exactly as it was.
 *
 * The loads read into a fresh patch or part and swap it in only on success, so the old tree
 * itself is never touched; this picture covers the rest: the sample store and its aliases, the
 * macros, the runtime configuration, the editor-side texts, the other-tab selections and the
 * selection (the whole selection manager for an engine load, the one part's state for a part
 * load).
 *
 * Threads: serialization thread (or whoever holds the engine mutex), audio stopped.
 */
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <tao/json/forward.hpp>

#include "engine/Engine.h"
#include "sample/SampleManager.h"

namespace klvn::json
{
class LoadRollback
{
  public:
    /// Takes the picture. `part` -1: an engine load, which may change every part's macros and
    /// replaces the selection manager; 0..15: a load of that part.
    LoadRollback(engine::Engine& engine, std::int16_t part);
    ~LoadRollback();
    LoadRollback(const LoadRollback&) = delete;
    LoadRollback& operator=(const LoadRollback&) = delete;

    /// Puts everything of the picture back. Call once, after the failed load's own objects
    /// are gone or detached.
    void restore();

  private:
    engine::Engine& engine;
    std::int16_t part;
    sample::SampleManager::SampleMap samples;
    sample::SampleManager::AliasMap aliases;
    std::array<std::array<engine::Macro, engine::Engine::macrosPerPart>, engine::Engine::numParts>
        macros{};
    engine::Engine::RuntimeConfig runtimeConfig;
    std::string editedColormap;
    std::string sclContents;
    std::string kbmContents;
    std::map<std::string, std::string> otherTabSelections;
    std::shared_ptr<selection::SelectionManager> selectionManager;
    std::unique_ptr<tao::json::value> partSelection;
};
} // namespace klvn::json

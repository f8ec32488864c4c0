/*
 * The AKP program importer, for the engine's load requests: the program's keygroups become
 * groups and zones of the selected part. Answers true when at least one zone was added; every
 * failure is reported to the user by the importer itself.
 *
 * Threads: the serialization thread, engine mutex held, audio stopped.
 */
#pragma once

#include <filesystem>

namespace klvn::engine
{
class Engine;
}

namespace klvn::sample
{
bool importAKP(const std::filesystem::path& path, engine::Engine& engine);
} // namespace klvn::sample

/*
 * Raises NotYetAvailable, with text naming the operation, from each save, load and init function
 * before the engine, path or part is touched. loadStartupPatch differs: it first looks for a
 * stored path and raises only when it finds one, so an engine without a startup patch gets a plain
 * false.
 */
#include "patch_io/PatchIO.h"

#include "engine/Engine.h"

namespace klvn::patch_io
{
void saveMulti(const std::filesystem::path&, engine::Engine&, SaveStyles)
{
    throw engine::NotYetAvailable("Saving a multi");
}

void savePart(const std::filesystem::path&, engine::Engine&, std::int16_t, SaveStyles)
{
    throw engine::NotYetAvailable("Saving a part");
}

void loadMulti(const std::filesystem::path&, engine::Engine&)
{
    throw engine::NotYetAvailable("Loading a multi");
}

void loadPartInto(const std::filesystem::path&, engine::Engine&, std::int16_t)
{
    throw engine::NotYetAvailable("Loading a part");
}

void loadPartFromMultiInto(const std::filesystem::path&, std::int16_t, engine::Engine&,
                           std::int16_t)
{
    throw engine::NotYetAvailable("Loading a part from a multi");
}

void initFromResourceBundle(engine::Engine&, const std::string&)
{
    throw engine::NotYetAvailable("Loading a built-in init state");
}

bool loadStartupPatch(engine::Engine& engine)
{
    // The provider may be absent, so this test has to precede the lookup that dereferences it.
    if (!engine.defaultsProvider)
        return false;
    const auto path = engine.defaultsProvider->getUserDefaultText(
        infrastructure::DefaultKeys::startupPatchPath, "", false);
    if (path.empty())
        return false;
    // The stored path stays as it is: only a load that was tried and failed may clear it.
    throw engine::NotYetAvailable("Loading the startup patch");
}
} // namespace klvn::patch_io

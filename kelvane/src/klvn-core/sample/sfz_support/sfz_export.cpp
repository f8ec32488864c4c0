/*
 * Refuses every export by throwing `engine::NotYetAvailable`, so no file is written.
 */
#include "sample/sfz_support/SFZExport.h"

#include "engine/Engine.h"

namespace klvn::sfz_support
{
void exportSFZ(const std::filesystem::path&, engine::Engine&, std::int16_t)
{
    throw engine::NotYetAvailable("SFZ export");
}
} // namespace klvn::sfz_support

/*
 * The widget library's embedded resource files (the glyphs under "res/glyphs/"), by path.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace nxa::jucegui::resources
{
/// The bytes stored under a path such as "res/glyphs/up.svg"; none for an unknown path.
std::optional<std::span<const unsigned char>> find(std::string_view path);
} // namespace nxa::jucegui::resources

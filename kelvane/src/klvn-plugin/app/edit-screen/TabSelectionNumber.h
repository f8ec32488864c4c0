/*
 * How the screens read a number stored as a tab selection: as the shell's handlers read it.
 */
#pragma once

#include <cstdint>
#include <string>

#include "editor-responses/KLVNEditorResponseHandlers.h"

namespace klvn::ui::app
{
inline std::int32_t leadingTabNumber(const std::string& text)
{
    return leadingNumber(text);
}
} // namespace klvn::ui::app

/*
 * Finds the sheet and class name a widget is styled under, then passes its lookups to that sheet.
 * An inherited sheet is stored in the same field as an installed one, so it stays until `setStyle`
 * replaces it.
 */
#include "nxa/jucegui/style/StyleConsumer.h"

#include <algorithm>
#include <cstring>

namespace nxa::jucegui::style
{
std::shared_ptr<StyleSheet> StyleConsumer::style()
{
    if (ownSheet)
        return ownSheet;
    for (auto* p = styledParent(); p; p = p->styledParent())
    {
        ownSheet = p->style();
        if (ownSheet)
        {
            // Called after the sheet is stored, so an override that asks for colours gets them
            // without another walk up the tree.
            onStyleChanged();
            break;
        }
    }
    return ownSheet;
}

std::string StyleConsumer::lookupClass() const
{
    return customClassText[0] ? std::string(customClassText.data()) : std::string(styleClassName);
}

Colour StyleConsumer::getColour(const std::string& property, std::source_location where)
{
    const auto sheet = style();
    if (!sheet)
        return StyleSheet::missingColour;
    return sheet->getColour(lookupClass(), property, where);
}

Font StyleConsumer::getFont(const std::string& property, std::source_location where)
{
    const auto sheet = style();
    if (!sheet)
        return Font{"", 1.f, false, false};
    return sheet->getFont(lookupClass(), property, where);
}

void StyleConsumer::setCustomClass(std::string_view name)
{
    // With a two-byte character at 255 and 256, `name[256]` is a continuation byte, so n drops to
    // 255 and the whole character goes.
    std::size_t n = std::min(name.size(), maxCustomClassBytes);
    // Step back over continuation bytes so that a cut never splits a character.
    if (n < name.size())
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(customClassText.data(), name.data(), n);
    customClassText[n] = '\0';
    onStyleChanged();
}
} // namespace nxa::jucegui::style

/*
 * Holds no screen state of its own: reads and writes pass straight to the header's editor. A
 * selection made without an editor is dropped, yet the header is still repainted; without a header
 * nothing happens.
 */
#include "connectors/ScreenSwitchData.h"

namespace klvn::ui::app::shared
{
int spData::getValue() const
{
    if (!header || !header->hasEditor())
        return 0;
    return header->activeScreen();
}

void spData::setValueFromGUI(const int& screen)
{
    if (!header)
        return;
    if (header->hasEditor())
        header->setActiveScreen(screen);
    header->repaintHeader();
}

std::string spData::valueToString(int v) const
{
    if (!header || !header->hasEditor())
        return "-error-";
    switch (v)
    {
    case 0:
        return "PLAY";
    case 1:
        return "EDIT";
    case 2:
        return "MIX";
    default:
        return "-error-";
    }
}
} // namespace klvn::ui::app::shared

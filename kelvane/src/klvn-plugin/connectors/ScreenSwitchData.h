/*
 * klvn::ui::app::shared::spData: the data behind the header's screen switch (PLAY, EDIT, MIX).
 *
 * It reaches the editor through the header that shows the switch; without a header or without
 * an editor it shows screen 0 and the text "-error-".
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <string>

#include "nxa/jucegui/data/Discrete.h"

namespace klvn::ui::app
{
/// What the screen switch needs of the header that shows it.
class ScreenSwitchHost
{
  public:
    virtual ~ScreenSwitchHost() = default;
    virtual bool hasEditor() const = 0;
    virtual int activeScreen() const = 0;
    virtual void setActiveScreen(int screen) = 0;
    virtual void repaintHeader() = 0;
};
} // namespace klvn::ui::app

namespace klvn::ui::app::shared
{
struct spData : public nxa::jucegui::data::Discrete
{
    explicit spData(ScreenSwitchHost* h) : header(h) {}
    ScreenSwitchHost* header;

    std::string getLabel() const override { return "Page"; }
    int getValue() const override;
    void setValueFromGUI(const int& screen) override;
    void setValueFromModel(const int&) override {}
    std::string valueToString(int v) const override;
    int getMax() const override { return 2; }
};
} // namespace klvn::ui::app::shared

#pragma once
// Helpers of the toolkit's tests: a listener that records, a presenter that answers by hand, and
// a scope that installs a stepped clock.

#include "vstgui/vstgui.h"

#include <string>
#include <vector>

namespace toolkit_test
{

using namespace VSTGUI;

struct RecordingListener : IControlListener
{
    std::vector<std::string> events;
    void valueChanged(CControl* c) override
    {
        events.push_back("value " + std::to_string(c->getTag()) + " " +
                         std::to_string(c->getValue()));
    }
    void controlBeginEdit(CControl* c) override
    {
        events.push_back("begin " + std::to_string(c->getTag()));
    }
    void controlEndEdit(CControl* c) override
    {
        events.push_back("end " + std::to_string(c->getTag()));
    }
};

struct ManualPresenter : IPopupPresenter
{
    COptionMenu* menu{};
    CPoint where;
    CNewFileSelector* selector{};
    void showMenu(COptionMenu* m, CFrame*, const CPoint& w) override
    {
        menu = m;
        where = w;
    }
    void showFileSelector(CNewFileSelector* s) override { selector = s; }
    void dismissAll(CFrame*) override
    {
        if (auto* m = std::exchange(menu, nullptr))
            m->popupFinished(-1);
        if (auto* s = std::exchange(selector, nullptr))
            s->finished({});
    }
    void choose(int index)
    {
        if (auto* m = std::exchange(menu, nullptr))
            m->popupFinished(index);
    }
    // Answers the open file selector, which may be released once it has its answer, so the
    // presenter lets go of it as the real one does.
    void answer(std::vector<std::string> paths)
    {
        if (auto* s = std::exchange(selector, nullptr))
            s->finished(std::move(paths));
    }
};

// Installs a stepped clock and a manual presenter for the scope's life.
struct SeamScope
{
    SteppedTimerScheduler clock;
    ManualPresenter presenter;
    SeamScope()
    {
        getPlatformFactory().setTimerScheduler(&clock);
        getPlatformFactory().setPopupPresenter(&presenter);
    }
    ~SeamScope()
    {
        getPlatformFactory().setTimerScheduler(nullptr);
        getPlatformFactory().setPopupPresenter(nullptr);
    }
};

inline KeyboardEvent key(VirtualKey virt)
{
    KeyboardEvent e;
    e.virt = virt;
    return e;
}

inline KeyboardEvent character(char32_t c)
{
    KeyboardEvent e;
    e.character = c;
    return e;
}

// The folder of the fonts the drawing tests register.
inline const char* kTestFontFolder = "/usr/share/fonts/truetype/dejavu";

} // namespace toolkit_test

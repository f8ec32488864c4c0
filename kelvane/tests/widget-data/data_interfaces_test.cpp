// The widget data interfaces without a toolkit: the default operations of discrete values, how
// editors hold a source and lose it when it goes, the screen switch's data, the style sheet's
// lookup, style consumers and the wheel-step rule.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <cmath>

#include "nxa/jucegui/components/WheelSteps.h"
#include "nxa/jucegui/data/Continuous.h"
#include "nxa/jucegui/data/Discrete.h"
#include "nxa/jucegui/data/SourceBinding.h"
#include "nxa/jucegui/style/StyleConsumer.h"
#include "nxa/jucegui/style/StyleSheet.h"

#include "connectors/ScreenSwitchData.h"
#include "test_support/CapturedLog.h"

using namespace nxa::jucegui;

namespace
{
// An integer source with a settable range. The setters store what they are given without clamping,
// so a value inside the range after a jog or typed entry is the work of the base class. Only the
// GUI setter counts.
struct IntSource : data::Discrete
{
    IntSource(int lo, int hi, int v) : lo(lo), hi(hi), v(v) {}
    int lo, hi, v;
    int guiSets{0};
    std::string getLabel() const override { return "Int"; }
    int getValue() const override { return v; }
    void setValueFromGUI(const int& f) override
    {
        v = f;
        ++guiSets;
    }
    void setValueFromModel(const int& f) override { v = f; }
    int getMin() const override { return lo; }
    int getMax() const override { return hi; }
};

// Starts at 0.25, which the tests below expect back when a text is refused. A change from the
// model notifies the listeners; one from the GUI just stores the value.
struct FloatSource : data::Continuous
{
    float v{0.25f};
    std::string getLabel() const override { return "Float"; }
    float getValue() const override { return v; }
    void setValueFromGUI(const float& f) override { v = f; }
    void setValueFromModel(const float& f) override
    {
        v = f;
        notifyDataChanged();
    }
};
} // namespace

TEST(DiscreteDefaults, JogWrapsOrClampsAtTheEnds)
{
    struct Case
    {
        int lo, hi, from, step;
        bool wraps;
        int expected;
    };
    // A wrap lands on the opposite end however far the step overshoots, and is not a modulo: from
    // 1 by 5 in 0..3 gives 6, past the end, so 0 and not 2. Likewise -2 by -7 in -2..2 gives 2.
    const Case cases[] = {
        {0, 3, 3, 1, true, 0},    {0, 3, 3, 1, false, 3},  {0, 3, 0, -1, true, 3},
        {0, 3, 0, -1, false, 0},  {0, 3, 1, 5, true, 0},   {0, 3, 1, 1, true, 2},
        {-2, 2, -2, -7, true, 2}, {0, 3, 1, -9, false, 0},
    };
    for (const auto& c : cases)
    {
        IntSource s(c.lo, c.hi, c.from);
        s.setJogWrapsAtEnd(c.wraps);
        s.jog(c.step);
        EXPECT_EQ(s.v, c.expected) << c.from << " jogged by " << c.step << " wraps " << c.wraps;
        // Holds for the clamped cases too: 3 jogged by 1 stays 3, yet the setter is still called
        // once.
        EXPECT_EQ(s.guiSets, 1) << "a jog is one change from the editor";
    }
}

TEST(DiscreteDefaults, RangeTextAndTypedEntry)
{
    EXPECT_TRUE(IntSource(-12, 12, 0).isBipolar());
    // Containing zero is not enough: -1..2 spans it but is lopsided, unlike -12..12.
    EXPECT_FALSE(IntSource(-1, 2, 0).isBipolar());
    // The fraction is the distance from the minimum over the width of the range: (1 - 0) / (4 -
    // 0).
    EXPECT_EQ(IntSource(0, 4, 1).getValueAsFraction(), 0.25f);
    EXPECT_EQ(IntSource(5, 5, 5).getValueAsFraction(), 0.f) << "a one-value range divides nothing";
    IntSource s(0, 127, 60);
    EXPECT_EQ(s.getDefaultValue(), 0);
    EXPECT_EQ(s.getValueAsString(), "60");
    EXPECT_FALSE(s.getValueAsAlternateString());

    // Blanks around the number are accepted, while letters after it, as in "12abc" below, refuse
    // the whole text.
    EXPECT_TRUE(s.trySetValueAsString(" 17.9 "));
    EXPECT_EQ(s.v, 17) << "cut toward zero";
    // "nan" and "1e999" look numeric but give no finite value that could be cut to an integer, so
    // they must be refused before any conversion.
    for (const char* bad : {"", "abc", "12abc", "nan", "1e999"})
    {
        EXPECT_FALSE(s.trySetValueAsString(bad)) << bad;
        EXPECT_EQ(s.v, 17) << "'" << bad << "' keeps the value, never sets 0";
    }
    FloatSource f;
    EXPECT_FALSE(f.setValueAsString("x"));
    EXPECT_EQ(f.v, 0.25f);
    EXPECT_EQ(f.getValueAsString(), "0.250000");
}

// A typed number lands inside the source's range, whichever way round the source gives it; a
// text that is no number keeps the value.
TEST(ContinuousDefaults, TypedTextIsClampedIntoTheRangeAndNonNumbersKeepTheValue)
{
    // Lets each case choose its own ends, including a minimum above the maximum.
    struct Ranged : FloatSource
    {
        float lo{0.f}, hi{1.f};
        float getMin() const override { return lo; }
        float getMax() const override { return hi; }
    };
    struct Case
    {
        float lo, hi;
        const char* text;
        bool applied;
        float expected;
    };
    // "1e300" is too large for a float but is still a finite number, so it is clamped to 1,
    // whereas "inf" is refused. With the range given as 1 to -1, 5 becomes 1 and -5 becomes -1;
    // the ends must be put in order before clamping, since std::clamp is undefined when its low
    // bound exceeds its high one.
    const Case cases[] = {
        {0.f, 1.f, "0.5", true, 0.5f},     {0.f, 1.f, "7", true, 1.f},
        {0.f, 1.f, "-3", true, 0.f},       {-24.f, 24.f, " -30 ", true, -24.f},
        {0.f, 1.f, "1e300", true, 1.f},    {0.f, 1.f, "-1e300", true, 0.f},
        {1.f, -1.f, "5", true, 1.f},       {1.f, -1.f, "-5", true, -1.f},
        {0.f, 1.f, "x", false, 0.25f},     {0.f, 1.f, "", false, 0.25f},
        {0.f, 1.f, "0.5dB", false, 0.25f}, {0.f, 1.f, "nan", false, 0.25f},
        {0.f, 1.f, "inf", false, 0.25f},
    };
    for (const auto& c : cases)
    {
        Ranged r;
        r.lo = c.lo;
        r.hi = c.hi;
        EXPECT_EQ(r.setValueAsString(c.text), c.applied) << "'" << c.text << "'";
        // Both entry points must agree on every text. Applying the same text twice doesn't change
        // the result, so one check of the value serves both.
        EXPECT_EQ(r.tryToSetValueAsString(c.text), c.applied) << "'" << c.text << "'";
        EXPECT_EQ(r.v, c.expected) << "'" << c.text << "' into " << c.lo << ".." << c.hi;
        EXPECT_TRUE(std::isfinite(r.v));
    }
}

TEST(SourceBinding, EditorsFollowTheirSourceAndLoseItWhenItGoes)
{
    // Declared before the bindings, whose callbacks hold references to these counters, so that
    // they outlive them.
    int repaintsA = 0, repaintsB = 0;
    data::SourceBinding<data::Continuous> a, b;
    a.repaint = [&] { ++repaintsA; };
    b.repaint = [&] { ++repaintsB; };
    std::string title;
    a.setAccessibleTitle = [&](const std::string& t) { title = t; };
    {
        FloatSource source;
        a.attach(&source);
        b.attach(&source);
        EXPECT_EQ(title, "Float");
        source.setValueFromModel(0.5f);
        // One repaint for the attach and one for the change.
        EXPECT_EQ(repaintsA, 2);
        EXPECT_EQ(repaintsB, 2);

        // A second editor taken elsewhere no longer hears this source.
        FloatSource other;
        // Attaching elsewhere must also unregister `b` from its former source, or the 0.75 set
        // next would raise the count to 4.
        b.attach(&other);
        source.setValueFromModel(0.75f);
        EXPECT_EQ(repaintsB, 3) << "only the attach repainted";
        // Back to `source` before the block ends. `other` is destroyed first, being declared
        // later, and must not repaint `b` any more; this attach is repaint 4 and the end of
        // `source` is repaint 5.
        b.attach(&source);
    }
    // The sources are gone here, so a binding that still returned its old pointer would dangle.
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.get(), nullptr);
    EXPECT_TRUE(a.sourceHasVanished());
    EXPECT_TRUE(b.sourceHasVanished());
    EXPECT_EQ(repaintsA, 4) << "attach, change, change, vanish";
    EXPECT_EQ(repaintsB, 5);

    // An editor destroyed first leaves nothing behind in the source.
    FloatSource source;
    {
        data::SourceBinding<data::Continuous> c;
        c.attach(&source);
        EXPECT_EQ(source.guilisteners.size(), 1u);
    }
    // The binding's destructor has to take its listener out; an entry left behind would be called
    // through a dead pointer at the next change.
    EXPECT_TRUE(source.guilisteners.empty());
}

namespace
{
// A plain host whose answers a test sets through its fields, with a count of the header repaints.
struct Header : klvn::ui::app::ScreenSwitchHost
{
    bool editor{true};
    int screen{1};
    int repaints{0};
    bool hasEditor() const override { return editor; }
    int activeScreen() const override { return screen; }
    void setActiveScreen(int s) override { screen = s; }
    void repaintHeader() override { ++repaints; }
};
} // namespace

TEST(ScreenSwitchData, NamesTheScreensAndSwitchesThem)
{
    Header header;
    klvn::ui::app::shared::spData page(&header);
    EXPECT_EQ(page.getLabel(), "Page");
    const std::pair<int, const char*> texts[] = {
        {0, "PLAY"}, {1, "EDIT"}, {2, "MIX"}, {3, "-error-"}, {-1, "-error-"}};
    for (const auto& [v, text] : texts)
        EXPECT_EQ(page.valueToString(v), text) << v;
    EXPECT_EQ(page.getValue(), 1);
    // Starts on screen 1, so the first jog reaches 2, the last screen, and the second wraps to 0.
    // Each switch repaints the header once.
    page.jog(1);
    EXPECT_EQ(header.screen, 2);
    page.jog(1);
    EXPECT_EQ(header.screen, 0) << "wraps from MIX to PLAY";
    EXPECT_EQ(header.repaints, 2);
    page.setValueFromModel(2);
    EXPECT_EQ(header.screen, 0) << "the model does not switch screens";

    header.editor = false;
    EXPECT_EQ(page.getValue(), 0);
    // The same index read "EDIT" above; without an editor no screen has a name.
    EXPECT_EQ(page.valueToString(1), "-error-");
    // A null host is allowed: reading gives 0 and setting does nothing.
    klvn::ui::app::shared::spData noHeader(nullptr);
    EXPECT_EQ(noHeader.getValue(), 0);
    noHeader.setValueFromGUI(1); // nothing to reach, nothing breaks
    EXPECT_EQ(noHeader.getValueAsString(), "-error-");
}

namespace
{
// One distinct solid colour per (class, property), so that a painted pixel tells which property
// painted it.
struct SolidTestSheet : style::StyleSheet
{
    std::map<std::pair<std::string, std::string>, style::Colour> colours;
    std::map<std::pair<std::string, std::string>, style::Font> fonts;
    void add(const std::string& cls, const std::string& prop)
    {
        // Taken before the insertion, so the first pair gets 1 and the second 2, which gives
        // 0xFF3E74FA. The multiplier is odd, so different numbers stay different in the low 24
        // bits. Add each pair only once: repeating one doesn't grow the map, and the next new pair
        // would get the same number.
        const auto n = static_cast<std::uint32_t>(colours.size() + 1);
        colours[{cls, prop}] = style::Colour::fromARGB(0xFF000000u | (n * 0x1F3A7Du & 0xFFFFFFu));
    }
    // Answers for the exact pair only. Empty means "not in this class", which leaves the walk
    // through the bases and the missing marker to the base class.
    std::optional<style::Colour> findColour(const std::string& c,
                                            const std::string& p) const override
    {
        const auto it = colours.find({c, p});
        return it == colours.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<style::Font> findFont(const std::string& c, const std::string& p) const override
    {
        const auto it = fonts.find({c, p});
        return it == fonts.end() ? std::nullopt : std::optional(it->second);
    }
};
} // namespace

TEST(StyleSheet, LooksUpTheClassThenItsBasesAndMarksWhatIsMissing)
{
    SolidTestSheet sheet;
    for (const char* p : {"background", "outline", "label", "value"})
        sheet.add("base", p);
    sheet.add("knob", "value");
    sheet.fonts[{"base", "labelfont"}] = {"Inter", 12.f, false, false};
    // Declarations are process-wide: names of this test's own.
    style::StyleSheet::extendInheritanceMap("knob", "base");
    // The two classes name each other, and "base" is reachable only as the second base of
    // "cycle-b". Finding "label" from "cycle-a" therefore needs a search that neither loops nor
    // stops at the first base.
    style::StyleSheet::extendInheritanceMap("cycle-a", "cycle-b");
    style::StyleSheet::extendInheritanceMap("cycle-b", "cycle-a");
    style::StyleSheet::extendInheritanceMap("cycle-b", "base");

    // Both "knob" and "base" define "value"; the class's own entry wins.
    EXPECT_EQ(sheet.getColour("knob", "value"), (sheet.colours[{"knob", "value"}]));
    EXPECT_EQ(sheet.getColour("knob", "outline"), (sheet.colours[{"base", "outline"}]));
    // Guards the check above: if the colours were equal, a lookup of the wrong property could pass
    // unnoticed.
    EXPECT_NE(sheet.getColour("base", "outline"), sheet.getColour("base", "background"));
    EXPECT_EQ(sheet.getColour("cycle-a", "label"), (sheet.colours[{"base", "label"}]))
        << "a cycle in the registry still ends";
    EXPECT_EQ(sheet.getFont("knob", "labelfont").typeface, "Inter");

    // Only the two failing lookups run inside the capture, which ends before the checks that read
    // its text.
    instruments::test::startLogCapture();
    const auto red = sheet.getColour("knob", "nothing");
    const auto font = sheet.getFont("cycle-a", "nofont");
    const auto out = instruments::test::endLogCapture();
    EXPECT_EQ(red, (style::Colour{255, 255, 0, 0}));
    EXPECT_TRUE(font.italic);
    EXPECT_EQ(font.height, 36.f);
    EXPECT_NE(out.find(" COLOUR Missing : knob::nothing\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" FONT Missing : cycle-a::nofont\n"), std::string::npos) << out;
    EXPECT_NE(out.find("data_interfaces_test.cpp:"), std::string::npos)
        << "the caller's source position: " << out;
}

TEST(WheelSteps, OneNotchIsOneStepAndFractionsAddUp)
{
    // 0.1953125, which a float holds exactly, as it does its half and its triple, so the sums
    // below have no rounding error.
    constexpr float notch = 50.f / 256.f; // one X11 wheel click
    struct Case
    {
        std::vector<float> deltas;
        bool reversed, inverted;
        std::vector<int> jogs;
    };
    // A positive delta jogs down; `reversed` and `inverted` each flip the sign, and together they
    // cancel. Three half notches give 0, -1, 0, the last half staying pending. NaN gives no step,
    // and 1e30 is limited to a million steps and leaves no remainder, as the ordinary notch after
    // it gives -1.
    const Case cases[] = {
        {{notch}, false, false, {-1}},
        {{-notch}, false, false, {1}},
        {{notch}, true, false, {1}},
        {{notch}, true, true, {-1}},
        {{notch}, false, true, {1}},
        {{notch / 2, notch / 2, notch / 2}, false, false, {0, -1, 0}},
        {{notch / 2, -notch / 2, -notch / 2}, false, false, {0, 0, 1}}, // a turn drops the half
        {{3 * notch}, false, false, {-3}},
        {{1e-9f, NAN}, false, false, {0, 0}},
        {{1e30f, notch}, false, false, {-1000000, -1}},
    };
    for (const auto& c : cases)
    {
        components::invertScrollWheel = c.inverted;
        // A new stepper for each case, because it carries the unfinished fraction from one call to
        // the next.
        components::WheelStepper wheel;
        std::vector<int> jogs;
        for (const float d : c.deltas)
            jogs.push_back(wheel.jogFor(d, c.reversed));
        EXPECT_EQ(jogs, c.jogs) << c.deltas.front() << " reversed " << c.reversed << " inverted "
                                << c.inverted;
    }
    // The setting is global to the process, so it is put back for tests that run later.
    components::invertScrollWheel = false;
}

namespace
{
// A widget reduced to its class name and its parent link. The parent is not owned and may be null,
// which ends the search for a sheet.
struct StyledWidget : style::StyleConsumer
{
    StyledWidget(const char* cls, StyledWidget* p) : StyleConsumer(cls), parent(p) {}
    StyledWidget* parent;
    int styleChanges{0};
    void onStyleChanged() override { ++styleChanges; }
    StyleConsumer* styledParent() const override { return parent; }
};
} // namespace

TEST(StyleConsumer, InheritsTheNearestSheetAndAsksUnderItsClass)
{
    auto sheet = std::make_shared<SolidTestSheet>();
    for (const char* p : {"background", "labelcolor"})
    {
        sheet->add("knob", p);
        sheet->add("header.knob.accent", p);
    }
    sheet->fonts[{"knob", "labelfont"}] = {"Inter", 11.f, false, false};

    // Parents come first, so children are destroyed before the widgets they point to.
    StyledWidget root("windowpanel", nullptr), panel("namedpanel", &root), knob("knob", &panel);
    EXPECT_EQ(knob.getColour("background"), (style::Colour{255, 255, 0, 0}))
        << "no sheet in reach: opaque red";
    // Differs from the 36 high italic font that a sheet returns for a missing entry, so the two
    // situations can be told apart.
    EXPECT_EQ(knob.getFont("labelfont").height, 1.f);
    // The lookups without a sheet cached nothing, so no change was announced.
    EXPECT_EQ(knob.styleChanges, 0);

    root.setStyle(sheet);
    EXPECT_EQ(knob.getColour("background"), (sheet->colours[{"knob", "background"}]))
        << "found through a styled parent without a sheet of its own";
    EXPECT_EQ(knob.getFont("labelfont").typeface, "Inter");
    EXPECT_EQ(knob.styleChanges, 1) << "told once, when the sheet is first cached";
    EXPECT_EQ(panel.styleChanges, 1);

    knob.setCustomClass("header.knob.accent");
    EXPECT_EQ(knob.getColour("labelcolor"), (sheet->colours[{"header.knob.accent", "labelcolor"}]));
    knob.setCustomClass("");
    EXPECT_EQ(knob.getColour("labelcolor"), (sheet->colours[{"knob", "labelcolor"}]));
    // One for the first sheet and one for each of the two class changes.
    EXPECT_EQ(knob.styleChanges, 3);

    // Long names keep 256 bytes and never end inside a character.
    knob.setCustomClass(std::string(300, 'a'));
    EXPECT_EQ(knob.customClass(), std::string(256, 'a'));
    // 259 bytes in all. A cut at 256 would keep the first of the two bytes of é, so the name ends
    // at 255 instead. "cc" is a literal of its own because c is a hex digit and would otherwise be
    // read as part of the escape before it.
    const std::string accented = std::string(255, 'b') + "\xC3\xA9" + "cc"; // é across the cut
    knob.setCustomClass(accented);
    EXPECT_EQ(knob.customClass(), std::string(255, 'b'));
}

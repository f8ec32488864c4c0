// The layout walker over small trees made to show each fault it reports, and over the same trees
// laid out well, at 100 % and 200 %: what it finds, the path it names and what the allow-list
// and a scrolling viewport keep out of the report.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layout_walker.h"

namespace
{
using klvn::test::LayoutFault;
using klvn::test::LayoutViolation;
using klvn::test::WalkOptions;

// Each test component fills itself with this one dark colour before drawing, so contrast is
// measured against a known ground: the light ink dcdcdc reaches about 10.5 to 1 on it and the
// faint ink 333333 about 1.1 to 1, well either side of the default minimum of 3.
const juce::Colour ground{0xff262a2f};

/// A text on a plain background, drawn as the widgets draw theirs: shortened with an ellipsis
/// where it does not fit, or with `dots` off, cut to the glyphs that fit.
struct Text : juce::Component
{
    Text(juce::String t, juce::Colour ink, bool withDots = true)
        : text(std::move(t)), inkColour(ink), dots(withDots)
    {
    }
    void paint(juce::Graphics& g) override
    {
        g.fillAll(ground);
        g.setColour(inkColour);
        g.setFont(juce::Font(14.0f));
        // The last argument decides how a text that does not fit is shortened: true ends it in an
        // ellipsis, false just drops the glyphs that do not fit. The second leaves no trace in the
        // drawing, so the walker can tell it only by comparing with the whole text.
        g.drawText(text, getLocalBounds(), juce::Justification::centredLeft, dots);
    }
    juce::String text;
    juce::Colour inkColour;
    bool dots;
};

/// An icon-only button with the tooltip it gives.
struct IconButton : juce::Component
{
    explicit IconButton(std::string t) : tooltip(std::move(t)) {}
    void paint(juce::Graphics& g) override
    {
        g.fillAll(ground);
        g.setColour(juce::Colours::white);
        g.fillEllipse(getLocalBounds().reduced(4).toFloat());
    }
    // Nothing in JUCE reads this member; the walker learns of it only through the iconExplanation
    // callback set in the test.
    std::string tooltip;
};

/// A text drawn from a point, as long as it is.
struct Line : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        g.fillAll(ground);
        g.setColour(juce::Colours::white);
        g.setFont(juce::Font(14.0f));
        // This call takes a start point and no width, so the text is never shortened to fit. In a
        // narrow component the glyphs run on until the clip cuts them, which gives textCut where
        // drawText would give textElided.
        g.drawSingleLineText("Keytrack", 2, 14);
    }
};

/// An icon: a small triangle in a colour.
struct Icon : juce::Component
{
    explicit Icon(juce::Colour c) : colour(c) {}
    void paint(juce::Graphics& g) override
    {
        g.fillAll(ground);
        juce::Path p;
        p.addTriangle(4, 16, 10, 4, 16, 16);
        g.setColour(colour);
        g.fillPath(p);
    }
    juce::Colour colour;
};

struct Case
{
    const char* name;
    // Adds the case's components to the root it is given. It runs once for each scale, so it has
    // to create new components every time.
    std::function<void(juce::Component&)> build;
    // Must be listed in the order LayoutFault declares its values, because it is compared with a
    // sorted list.
    std::vector<LayoutFault> expected;
    std::string pathPart; // a part of the first violation's path
};

// Reduces a report to its fault kinds, keeping duplicates, so that a fault reported twice fails a
// case that expects it once.
std::vector<LayoutFault> faults(const std::vector<LayoutViolation>& found)
{
    std::vector<LayoutFault> out;
    for (const auto& v : found)
        out.push_back(v.fault);
    // Sorting by enumerator order makes the comparison independent of the order in which the
    // walker reports.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(LayoutWalker, FindsEachFaultByItsComponentsPathAndNothingInAGoodLayout)
{
    // JUCE must be running before the first component exists and until the last is gone; declared
    // first, this is destroyed after keep and everything in it.
    juce::ScopedJuceInitialiser_GUI gui;
    const auto light = juce::Colour(0xffdcdcdc);
    // Owns the components of every case for the whole test, since adding a child by reference does
    // not pass ownership to the parent. Each root dies at the end of its loop pass, before its
    // children do.
    std::vector<std::unique_ptr<juce::Component>> keep;
    const auto add = [&](juce::Component& parent, std::unique_ptr<juce::Component> c,
                         juce::Rectangle<int> bounds, const char* name = "")
    {
        c->setBounds(bounds);
        c->setName(name);
        parent.addAndMakeVisible(*c);
        // The move leaves c empty, so everything that uses the component has to come before it,
        // and the caller gets its pointer from keep.
        keep.push_back(std::move(c));
        return keep.back().get();
    };
    const std::vector<Case> cases{
        {"fitting texts side by side",
         [&](juce::Component& p)
         {
             add(p, std::make_unique<Text>("Cutoff", light), {0, 0, 100, 20}, "a");
             // Starts at x 100, just where the first text ends: touching edges share no pixel and
             // must not count as an overlap.
             add(p, std::make_unique<Text>("0.00 s", light), {100, 0, 100, 20}, "b");
         },
         {},
         ""},
        {"a value shortened in a narrow field",
         [&](juce::Component& p) {
             add(p, std::make_unique<Text>("RELEASE TRIGGER", light), {0, 0, 50, 20}, "mode");
         },
         {LayoutFault::textElided},
         "Text\"mode\""},
        {"a text running past its component",
         [&](juce::Component& p) {
             add(p, std::make_unique<Line>(), {0, 0, 30, 20}, "key");
         },
         {LayoutFault::textCut},
         "Line\"key\""},
        {"a sibling laid over a label",
         [&](juce::Component& p)
         {
             add(p, std::make_unique<Text>("[ ZONES ]", light), {0, 0, 100, 20}, "tab");
             // Added later, so it is painted later: its ground fills x 50 to 90 over the first
             // component. One placement thus gives two faults, the covered text and the
             // overlapping siblings.
             add(p, std::make_unique<Text>("", light), {50, 0, 40, 20}, "menu");
         },
         {LayoutFault::textCovered, LayoutFault::siblingsOverlap},
         "Text\"tab\""},
        {"a label in the colour of its ground",
         [&](juce::Component& p) {
             add(p, std::make_unique<Text>("S1", juce::Colour(0xff333333)), {0, 0, 80, 20}, "cell");
         },
         {LayoutFault::lowContrast},
         "Text\"cell\""},
        {"a faint label of a disabled control",
         [&](juce::Component& p)
         {
             // Same ink and size as the case before; only the disabled state differs, and it alone
             // must exempt the text from the contrast check.
             add(p, std::make_unique<Text>("S1", juce::Colour(0xff333333)), {0, 0, 80, 20}, "off")
                 ->setEnabled(false);
         },
         {},
         ""},
        {"a faint icon",
         [&](juce::Component& p) {
             add(p, std::make_unique<Icon>(juce::Colour(0xff333333)), {0, 0, 20, 20}, "lock");
         },
         {LayoutFault::glyphContrast},
         "Icon\"lock\""},
        {"a value cut to what fits, without dots",
         [&](juce::Component& p) {
             add(p, std::make_unique<Text>("Ring Modulation", light, false), {0, 0, 60, 20},
                 "knob");
         },
         {LayoutFault::textElided},
         "Text\"knob\""},
        {"a label cut to its first letter where not even the dots fit",
         [&](juce::Component& p) {
             // Nine pixels leave no room for a letter and the dots, so the fault has to be found
             // by comparing what is drawn with the text named by textsOf.
             add(p, std::make_unique<Text>("Pre-Delay", light), {0, 0, 9, 20}, "label");
         },
         {LayoutFault::textElided},
         "Text\"label\""},
        {"an icon button that explains itself",
         [&](juce::Component& p) {
             add(p, std::make_unique<IconButton>("Stop every sounding note"), {0, 0, 20, 20},
                 "panic");
         },
         {},
         ""},
        {"an icon button without a tooltip",
         [&](juce::Component& p) {
             add(p, std::make_unique<IconButton>(""), {0, 0, 20, 20}, "a");
         },
         {LayoutFault::iconUnexplained},
         "IconButton\"a\""},
        {"an icon button that only names its glyph",
         [&](juce::Component& p) {
             // The same words as the glyph name the iconExplanation callback returns. The tooltip
             // has more than one word, so it is the match with the glyph name that is tested.
             add(p, std::make_unique<IconButton>("MIDI, up-down"), {0, 0, 40, 20}, "midi");
         },
         {LayoutFault::iconUnexplained},
         "IconButton\"midi\""},
        {"an icon button that says one word",
         [&](juce::Component& p) {
             add(p, std::make_unique<IconButton>("Save"), {0, 0, 20, 20}, "save");
         },
         {LayoutFault::iconUnexplained},
         "IconButton\"save\""},
        {"a child beyond its parent",
         [&](juce::Component& p) {
             // Reaches from x 150 to 210 in a root 200 wide, so 10 pixels lie outside.
             add(p, std::make_unique<Text>("MAIN", light), {150, 0, 60, 20}, "tip");
         },
         {LayoutFault::outsideParent},
         "Text\"tip\""},
    };
    for (const float scale : {1.0f, 2.0f})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            juce::Component root;
            root.setBounds(0, 0, 200, 40);
            c.build(root);
            WalkOptions options;
            options.scale = scale;
            // Only Icon is checked for glyph contrast; IconButton is left out, so its cases test
            // the tooltip alone.
            options.drawsIcon = [](const juce::Component& x)
            { return dynamic_cast<const Icon*>(&x) != nullptr; };
            options.textsOf = [](const juce::Component& x)
            {
                // Gives the text as it was set, not as drawn, which is what lets the walker
                // recognise a drawn start of it as shortened.
                const auto* t = dynamic_cast<const Text*>(&x);
                return t ? std::vector<juce::String>{t->text} : std::vector<juce::String>{};
            };
            options.iconExplanation =
                [](const juce::Component& x) -> std::optional<klvn::test::IconExplanation>
            {
                if (const auto* b = dynamic_cast<const IconButton*>(&x))
                    return klvn::test::IconExplanation{b->tooltip, "MIDI, up-down"};
                // No value means the component is not an icon-only control, which differs from a
                // control whose tooltip is empty.
                return std::nullopt;
            };
            const auto found = klvn::test::walkLayout(root, options);
            EXPECT_EQ(faults(found), c.expected) << klvn::test::describeViolations(found);
            if (!found.empty())
            {
                EXPECT_NE(found.front().path.find(c.pathPart), std::string::npos)
                    << found.front().path;
                // Searching backwards from position 0 can match only at the start, so this checks
                // that the path begins at the root, which has no name and appears by its type
                // alone.
                EXPECT_EQ(found.front().path.rfind("Component/", 0), 0u) << found.front().path;
            }
        }
}

TEST(LayoutWalker, AllowedFaultsOverlaysAndScrolledRowsStayOutOfTheReport)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto light = juce::Colour(0xffdcdcdc);
    juce::Component root;
    root.setBounds(0, 0, 200, 100);

    // A row half scrolled out of a viewport's view is cut by scrolling, not by its layout.
    juce::Viewport view;
    juce::Component rows;
    Text first("Piano.wav", light), second("Strings.wav", light);
    rows.setSize(180, 60);
    first.setBounds(0, 0, 180, 20);
    second.setBounds(0, 20, 180, 20);
    rows.addAndMakeVisible(first);
    rows.addAndMakeVisible(second);
    // False keeps the viewport from deleting rows, which is a local variable here.
    view.setViewedComponent(&rows, false);
    // The view is 30 high, so the second row, at y 20 to 40, shows only its upper 10 pixels.
    view.setBounds(0, 0, 200, 30);
    root.addAndMakeVisible(view);

    // An overlay covering a label hides it, and one covering part of a text (an opaque menu,
    // whose area JUCE leaves out of the clip below it) leaves it no more cut than hidden; a
    // badge over the view overlaps it, which the allow-list may pass.
    Text label("Hidden below", light), half("Root Key", light), overlay("Alert", light),
        badge("Logo", light);
    label.setBounds(0, 40, 120, 20);
    // Spans x 110 to 200 while the overlay ends at 140, so the first 30 pixels are hidden, start
    // of the text included.
    half.setBounds(110, 70, 90, 20);
    overlay.setBounds(0, 40, 140, 60);
    overlay.setName("alert");
    overlay.setOpaque(true);
    // Overlaps the view from y 10 to 30, but far to the right of the short file names, so it
    // covers no text and only the overlap is left to report.
    badge.setBounds(150, 10, 40, 25);
    badge.setName("badge");
    root.addAndMakeVisible(label);
    root.addAndMakeVisible(half);
    root.addAndMakeVisible(badge);
    // Added last so that it is painted over the label and the half-covered text.
    root.addAndMakeVisible(overlay);

    WalkOptions options;
    options.coversByDesign = [&](const juce::Component& c) { return &c == &overlay; };
    auto found = klvn::test::walkLayout(root, options);
    ASSERT_EQ(found.size(), 1u) << klvn::test::describeViolations(found);
    EXPECT_EQ(found.front().fault, LayoutFault::siblingsOverlap);
    // Of the two overlapping siblings the report names the lower one, the view, and an allow-list
    // entry has to match that path.
    EXPECT_EQ(found.front().path, "Component/Viewport");

    options.allowed.push_back(
        {LayoutFault::siblingsOverlap, "Component/Viewport", "the badge sits over the view"});
    found = klvn::test::walkLayout(root, options);
    EXPECT_TRUE(found.empty()) << klvn::test::describeViolations(found);

    // Without the overlay's pass the label below it is covered.
    options.coversByDesign = {};
    // The allowed entry for the view is still in place, so whatever is found now comes from the
    // overlay.
    found = klvn::test::walkLayout(root, options);
    EXPECT_FALSE(found.empty());
}
} // namespace

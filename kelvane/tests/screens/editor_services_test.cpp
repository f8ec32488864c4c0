// The editor's services for panes without a display: the embedded-resource loaders over every
// path the screens name and paths that hold nothing usable, the text-rows panel of the drop
// hints painted into an image and the hints of the part card, the part sidebar and the zone map
// drawn as that panel, and a modifier change repainting the edit screen's tab container.
#include <cmath>
#include <functional>
#include <optional>

#include "edit-screen/EditScreen.h"
#include "mapping-pane/MappingDisplay.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "edit-screen-ui/PartSidebar.h"
#include "editor-shared-ui/PartSidebarCard.h"
#include "editor-services/ResourceLoaders.h"
#include "nxa/jucegui/style/StyledComponent.h"
#include "screens_test_support.h"

namespace
{
using klvn::ui::theme::ColorMap;
namespace app = klvn::ui::app;

TEST(EditorResourceLoaders, KnownPathsLoadAndOthersGiveTheEmptyResult)
{
    enum class Kind
    {
        typeface,
        svg,
        text
    };
    struct Case
    {
        Kind kind;
        const char* path;
        bool loads;
        const char* family; // a typeface's family name
    };
    const Case cases[]{
        {Kind::typeface, "fonts/Inter/Inter-Medium.otf", true, "Inter"},
        {Kind::typeface, "fonts/Inter/Inter-Regular.otf", true, "Inter"},
        {Kind::typeface, "fonts/AnonymousPro/AnonymousPro-Regular.ttf", true, "Anonymous Pro"},
        {Kind::svg, "images/about-icons.svg", true, nullptr},
        {Kind::svg, "images/KLAppIcon.svg", true, nullptr},
        {Kind::text, "opensource-credits.txt", true, nullptr},
        {Kind::typeface, "fonts/Inter/Inter-Black.otf", false, nullptr},
        {Kind::svg, "images/none.svg", false, nullptr},
        {Kind::text, "credits.txt", false, nullptr},
        {Kind::text, "", false, nullptr},
        // The layout documents are not resources.
        {Kind::text, "json-assets/themes/Celtic.json", false, nullptr},
        // Resources of another kind: a text or a drawing is no font, a font no image.
        {Kind::typeface, "opensource-credits.txt", false, nullptr},
        {Kind::typeface, "images/about-icons.svg", false, nullptr},
        {Kind::svg, "fonts/Inter/Inter-Medium.otf", false, nullptr},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.path);
        switch (k.kind)
        {
        case Kind::typeface:
        {
            juce::Typeface::Ptr face;
            EXPECT_NO_THROW(face = app::loadTypefaceFromResources(k.path));
            ASSERT_EQ(face != nullptr, k.loads);
            if (face)
            {
                EXPECT_EQ(face->getName(), k.family);
                // Its glyphs are there: a text has width.
                EXPECT_GT(juce::Font(face).withHeight(13.f).getStringWidthFloat("Kelvane"), 20.f);
            }
            break;
        }
        case Kind::svg:
        {
            std::unique_ptr<juce::Drawable> drawing;
            EXPECT_NO_THROW(drawing = app::loadSvgFromResources(k.path));
            ASSERT_EQ(drawing != nullptr, k.loads);
            if (drawing)
                EXPECT_FALSE(drawing->getDrawableBounds().isEmpty());
            break;
        }
        case Kind::text:
        {
            std::string text;
            EXPECT_NO_THROW(text = app::loadTextFromResources(k.path));
            EXPECT_EQ(!text.empty(), k.loads);
            if (k.loads)
                EXPECT_EQ(text.rfind("https://", 0), 0u) << "the credits start with a link";
            break;
        }
        }
    }
}

class EditorServicesTest : public klvn::test::ScreensTest
{
  protected:
    // The panel painted alone into a transparent image.
    juce::Image panel(juce::Rectangle<float> area, const std::vector<std::string>& rows)
    {
        juce::Image img(juce::Image::ARGB, 240, 120, true);
        juce::Graphics g(img);
        editor->drawTextRowsPanel(g, area, ColorMap::accent_1b, ColorMap::bg_1,
                                  ColorMap::generic_content_high, rows);
        return img;
    }
    juce::Colour colour(std::uint32_t id) { return editor->themeColor(id); }
};

bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance &&
           std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

TEST_F(EditorServicesTest, TheTextRowsPanelFillsOutlinesAndCentresItsRows)
{
    const juce::Rectangle<int> area{20, 10, 200, 100};
    const auto outline = colour(ColorMap::accent_1b);
    const auto text = colour(ColorMap::generic_content_high);
    const auto fill = colour(ColorMap::bg_1).overlaidWith(outline.withAlpha(0.35f));
    ASSERT_FALSE(near(fill, outline, 8));
    ASSERT_FALSE(near(fill, text, 8));
    const auto inner = area.reduced(2);
    // Rows of ink (pixels of neither fill) inside the outline, and their horizontal extent.
    struct Ink
    {
        std::vector<std::pair<int, int>> bands; // first and last pixel row of each band
        int left{1 << 20}, right{-1};
        bool textColoured{false};
    };
    const auto inkOf = [&](const juce::Image& img)
    {
        Ink ink;
        std::optional<int> bandTop;
        // One row past the bottom, all fill, closes the last band.
        for (int y = inner.getY(); y <= inner.getBottom(); ++y)
        {
            bool any = false;
            for (int x = inner.getX(); y < inner.getBottom() && x < inner.getRight(); ++x)
            {
                const auto p = img.getPixelAt(x, y);
                if (near(p, fill, 6))
                    continue;
                any = true;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.textColoured = ink.textColoured || near(p, text, 40);
            }
            if (any && !bandTop)
                bandTop = y;
            if (!any && bandTop)
            {
                ink.bands.emplace_back(*bandTop, y - 1);
                bandTop.reset();
            }
        }
        return ink;
    };

    // No rows: the two fills and the 2-pixel outline, nothing else, nothing outside.
    auto img = panel(area.toFloat(), {});
    for (const auto& [x, y, expected] :
         std::vector<std::tuple<int, int, juce::Colour>>{{20, 50, outline},
                                                         {21, 50, outline},
                                                         {219, 50, outline},
                                                         {120, 10, outline},
                                                         {120, 109, outline},
                                                         {22, 50, fill},
                                                         {120, 60, fill},
                                                         {19, 50, juce::Colour()},
                                                         {120, 110, juce::Colour()}})
    {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_TRUE(near(img.getPixelAt(x, y), expected, 2))
            << img.getPixelAt(x, y).toDisplayString(true);
    }
    EXPECT_TRUE(inkOf(img).bands.empty());

    // One band of ink per row, in the text colour, centred in the panel both ways; each row
    // inside its line of the font's height plus 4.
    const float lineHeight =
        nxa::jucegui::style::toJuceFont(klvn::ui::theme::ThemeApplier::interMediumFor(13))
            .getHeight() +
        4.f;
    using Rows = std::vector<std::string>;
    for (const auto& rows : {Rows{"Replace with"}, Rows{"Replace with", "song.klp"},
                             Rows{"Drop samples into the", "Group / Zone view", "third"}})
    {
        SCOPED_TRACE(rows.front() + " +" + std::to_string(rows.size() - 1));
        const auto ink = inkOf(panel(area.toFloat(), rows));
        ASSERT_EQ(ink.bands.size(), rows.size());
        EXPECT_TRUE(ink.textColoured);
        EXPECT_NEAR((ink.left + ink.right) / 2.0, area.getCentreX(), 2.0);
        const double blockTop = area.getY() + (area.getHeight() - rows.size() * lineHeight) / 2;
        for (std::size_t r = 0; r < rows.size(); ++r)
        {
            EXPECT_GE(ink.bands[r].first, blockTop + r * lineHeight - 1) << "row " << r;
            EXPECT_LE(ink.bands[r].second, blockTop + (r + 1) * lineHeight) << "row " << r;
        }
        EXPECT_NEAR((ink.bands.front().first + ink.bands.back().second) / 2.0,
                    area.toFloat().getCentreY(), 3.0);
    }
}

TEST_F(EditorServicesTest, TheDropHintsOfTheSidebarCardAndZoneMapAreTheTextRowsPanel)
{
    refreshFromEngine();
    auto& sidebar = *editor->editScreen->sidebar->partSidebar;
    sidebar.setBounds(0, 0, 190, 500);
    auto& card = *sidebar.cards[0];
    card.setBounds(0, 0, 172, 176);
    auto& map = editor->editScreen->mappingPane->mappingDisplay;
    map.setBounds(0, 0, 700, 300);
    // The zone map's hints cover its layout area: below the 20-pixel header, left of the
    // 206-pixel fields.
    const juce::Rectangle<int> mapArea{0, 20, 700 - 206, 280};
    struct Case
    {
        const char* name;
        juce::Component& component;
        std::function<void(bool)> hint;
        juce::Rectangle<int> area;
        std::uint32_t outline;
        std::vector<std::string> rows;
    };
    const Case cases[]{
        {"card",
         card,
         [&](bool on) { card.setDropHint(on ? 1 : 0, "song.klp", false); },
         card.getLocalBounds(),
         ColorMap::accent_1b,
         {"Replace with", "song.klp"}},
        {"sidebar samples",
         sidebar,
         [&](bool on) { sidebar.sampleDropHintShown = on; },
         sidebar.viewport->getBounds(),
         ColorMap::warning_1b,
         {"Drop samples into the", "Group / Zone view"}},
        {"sidebar multi",
         sidebar,
         [&](bool on)
         {
             sidebar.multiDropHintShown = on;
             sidebar.multiDropName = "all.klm";
         },
         sidebar.viewport->getBounds(),
         ColorMap::accent_1b,
         {"Replace all parts with", "all.klm"}},
        {"map multi",
         map,
         [&](bool on)
         {
             map.model.isDraggingOver = on;
             map.model.dropKind = 1;
         },
         mapArea,
         ColorMap::warning_1a,
         {"Cannot drop multi onto mapping.", "Use the load function"}},
        {"map part",
         map,
         [&](bool on)
         {
             map.model.isDraggingOver = on;
             map.model.dropKind = 2;
             map.dropName = "song.klp";
         },
         mapArea,
         ColorMap::accent_1b,
         {"Replace this part with", "song.klp"}},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        const auto bounds = k.component.getLocalBounds();
        k.hint(false);
        auto expected = k.component.createComponentSnapshot(bounds);
        {
            juce::Graphics g(expected);
            editor->drawTextRowsPanel(g, k.area.toFloat(), k.outline, ColorMap::bg_1,
                                      ColorMap::generic_content_high, k.rows);
        }
        k.hint(true);
        const auto shown = k.component.createComponentSnapshot(bounds);
        k.hint(false);
        int differing = 0;
        for (int y = 0; y < bounds.getHeight(); ++y)
            for (int x = 0; x < bounds.getWidth(); ++x)
                differing += shown.getPixelAt(x, y) != expected.getPixelAt(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// Counts what a repaint asks of a component, in place of drawing it.
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter(int& n) : count(n) {}
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return false;
    }
    bool invalidate(const juce::Rectangle<int>&) override { return invalidateAll(); }
    void releaseResources() override {}
    int& count;
};

TEST_F(EditorServicesTest, AModifierChangeRepaintsTheEditScreensTabContainer)
{
    auto& screen = *editor->editScreen;
    auto& container = *screen.mappingPane;
    ASSERT_TRUE(screen.isVisible());
    ASSERT_TRUE(container.isVisible());
    int repaints = 0;
    // Installing the counter repaints once.
    container.setCachedComponentImage(new RepaintCounter(repaints));
    const int before = repaints;
    // As the peer delivers it: to the component under the pointer, from which it rises.
    screen.sidebar->modifierKeysChanged(juce::ModifierKeys(juce::ModifierKeys::altModifier));
    const int afterSidebar = repaints;
    editor->modifierKeysChanged(juce::ModifierKeys());
    const int afterEditor = repaints;
    container.setCachedComponentImage(nullptr);
    EXPECT_EQ(afterSidebar, before + 1);
    EXPECT_EQ(afterEditor, before + 2);
}
} // namespace

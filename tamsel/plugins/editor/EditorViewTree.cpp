// The editor's view tree, built panel by panel in the order the views draw: the image view, the
// top bar's three boxes, the information, controls and settings panels, the keyboard and the
// hint; then the value ranges, the menus and the callbacks. Each themed view registers its theme
// applier as it is made, so the appliers run in the same order.
#include "editor/EditorImpl.h"

#include "editor/PlatformOperations.h"
#include "plugin-common/UserSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tamsel
{
using namespace VSTGUI;
namespace ids = EditorValueIds;
namespace tags = ControlTags;

namespace
{
constexpr const char* kTextFont = "Roboto";
constexpr const char* kIconFont = "Tamsel Fluent System F20";
constexpr const char* kMenuGlyph = "\xEE\x83\x97"; // U+E0D7

SharedPointer<CFontDesc> font(const char* family, double size)
{
    return makeOwned<CFontDesc>(family, size);
}

// Holds for code points from U+0800 to U+FFFF; others need a different number of bytes. U+E0D7
// gives 0xE0 | 0x0E, 0x80 | 0x03 and 0x80 | 0x17, that is EE 83 97, the same bytes as kMenuGlyph.
std::string glyph(char32_t c)
{
    // Private-use code points are three bytes in UTF-8.
    std::string s;
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
    return s;
}

// Both stops have the same colour, which turns the gradient a button is painted with into a plain
// fill. owned() takes over the reference that create() returns, so nothing is left to release by
// hand.
SharedPointer<CGradient> flatGradient(const CColor& c)
{
    return owned(CGradient::create(0, 1, c, c));
}

} // namespace

// What the view tree's rows need while they are made: where they go and which palette their
// theme appliers read.
struct FrameBuilder
{
    // Becomes the listener of the controls made here and keeps the theme appliers, so it has to
    // outlive the views.
    Editor::Impl& impl;
    // The appliers copy this pointer when they are registered and read the palette through it when
    // they run. Pointing it elsewhere therefore affects views made afterwards, while new colours
    // written into the same palette reach the views already made.
    const Palette* palette;

    // Stores the function without running it, so a view has no theme colours until the appliers
    // are run. The stored lambdas hold plain view pointers, which makes them valid for no longer
    // than the view tree they were made for.
    void apply(std::function<void()> f) { impl.themeAppliers.push_back(std::move(f)); }

    // The parent takes over the view's reference, so the returned pointer is a plain one that must
    // not be released. Returning T rather than the base class lets the callers go on with the
    // setters of the concrete type.
    template <typename T> T* add(CViewContainer& parent, T* view)
    {
        parent.addView(view);
        return view;
    }

    // The slot is captured by value, so a label can follow another palette entry than the usual
    // text colour, as the "No key switch" label does with inactiveText.
    CTextLabel* label(CViewContainer& parent, const CRect& r, const char* text, CHoriTxtAlign align,
                      double size, Palette::Slot slot = Palette::text)
    {
        auto* v = add(parent, new CTextLabel(r, text));
        v->setFrameColor(kTransparentCColor);
        v->setBackColor(kTransparentCColor);
        v->setHoriAlign(align);
        v->setFont(font(kTextFont, size));
        apply([v, p = palette, slot] { v->setFontColor((*p)[slot]); });
        return v;
    }
    // Registers no applier, so the text stays white under every theme. It is meant for a
    // background whose colour is fixed too, such as the dark sheet of the information panel.
    CTextLabel* whiteLabel(CViewContainer& parent, const CRect& r, const char* text,
                           CHoriTxtAlign align, double size)
    {
        auto* v = add(parent, new CTextLabel(r, text));
        v->setFrameColor(kTransparentCColor);
        v->setBackColor(kTransparentCColor);
        v->setFontColor(kWhiteCColor);
        v->setHoriAlign(align);
        v->setFont(font(kTextFont, size));
        return v;
    }
    // Starts empty, and unlike label() it is filled: the rounded rectangle takes valueBackground,
    // the colour pair that the value menus and text fields use as well.
    CTextLabel* badge(CViewContainer& parent, const CRect& r, CHoriTxtAlign align, double size)
    {
        auto* v = add(parent, new CTextLabel(r, ""));
        v->setFrameColor(kTransparentCColor);
        v->setHoriAlign(align);
        v->setStyle(kRoundRectStyle);
        v->setRoundRectRadius(5);
        v->setFont(font(kTextFont, size));
        apply(
            [v, p = palette]
            {
                v->setBackColor((*p)[Palette::valueBackground]);
                v->setFontColor((*p)[Palette::valueText]);
            });
        return v;
    }
    // Uses fixed colours, black on pale yellow, and therefore registers no applier. Its look does
    // not change with the theme.
    CTextLabel* hint(CViewContainer& parent, const CRect& r, double size)
    {
        auto* v = add(parent, new CTextLabel(r, ""));
        v->setFontColor(kBlackCColor);
        v->setBackColor(CColor(255, 255, 210, 255));
        v->setFrameColor(kBlackCColor);
        v->setStyle(kRoundRectStyle);
        v->setRoundRectRadius(5);
        v->setHoriAlign(kCenterText);
        v->setFont(font(kTextFont, size));
        v->setAutosizeFlags(kAutosizeAll);
        return v;
    }
    // A template because the menus and the text field that use it are of different types; any type
    // with setFontColor and setBackColor fits. The caller sets the frame colour, which does not
    // depend on the theme.
    template <typename Menu> void valueColors(Menu* v)
    {
        apply(
            [v, p = palette]
            {
                v->setFontColor((*p)[Palette::valueText]);
                v->setBackColor((*p)[Palette::valueBackground]);
            });
    }
    SValueMenu* valueMenu(CViewContainer& parent, const CRect& r, int32_t tag, double size = 14)
    {
        auto* v = add(parent, new SValueMenu(r, &impl, tag));
        v->setHoriAlign(kCenterText);
        v->setFont(font(kTextFont, size));
        v->setFrameColor(kTransparentCColor);
        v->setStyle(kRoundRectStyle);
        v->setRoundRectRadius(5);
        valueColors(v);
        return v;
    }
    // A menu that looks like an icon. Its choice cannot be read from it, so the value has to be
    // shown by another view next to it.
    SValueMenu* glyphMenu(CViewContainer& parent, const CRect& r, int32_t tag, double size)
    {
        auto* v = add(parent, new SValueMenu(r, &impl, tag));
        // Ignores the value and writes the glyph each time; returning true tells the display that
        // the text has been supplied, which keeps the number itself from being printed.
        v->setValueToStringFunction2(
            [](float, std::string& text, CParamDisplay*)
            {
                text = kMenuGlyph;
                return true;
            });
        v->setFont(font(kIconFont, size));
        v->setFrameColor(kTransparentCColor);
        v->setBackColor(kTransparentCColor);
        apply(
            [v, p = palette]
            {
                v->setFontColor((*p)[Palette::icon]);
                v->setHoverColor((*p)[Palette::iconHighlight]);
            });
        return v;
    }
    COptionMenu* optionMenu(CViewContainer& parent, const CRect& r, int32_t tag)
    {
        auto* v = add(parent, new COptionMenu(r, &impl, tag));
        v->setHoriAlign(kCenterText);
        v->setFont(font(kTextFont, 14));
        v->setFrameColor(kTransparentCColor);
        v->setStyle(kRoundRectStyle);
        v->setRoundRectRadius(5);
        valueColors(v);
        return v;
    }
    STextEdit* textField(CViewContainer& parent, const CRect& r, int32_t tag)
    {
        auto* v = add(parent, new STextEdit(r, &impl, tag));
        v->setFont(font(kTextFont, 14));
        v->setHoriAlign(kCenterText);
        v->setFrameColor(kTransparentCColor);
        v->setStyle(kRoundRectStyle);
        v->setRoundRectRadius(5);
        valueColors(v);
        return v;
    }
    // Sets what the three kinds of buttons share and leaves text colours and gradients to
    // textButton, fileButton and glyphButton. A button made by calling this directly would not
    // follow the theme.
    STextButton* button(CViewContainer& parent, const CRect& r, int32_t tag,
                        const std::string& text, const char* family, double size,
                        CHoriTxtAlign align)
    {
        auto* v = add(parent, new STextButton(r, &impl, tag, text));
        v->setFont(font(family, size));
        v->setTextAlignment(align);
        v->setFrameColor(kTransparentCColor);
        v->setFrameColorHighlighted(kTransparentCColor);
        return v;
    }
    STextButton* textButton(CViewContainer& parent, const CRect& r, int32_t tag, const char* text)
    {
        auto* v = button(parent, r, tag, text, kTextFont, 14, kCenterText);
        apply(
            [v, p = palette]
            {
                v->setTextColor((*p)[Palette::valueText]);
                v->setInactiveColor((*p)[Palette::inactiveText]);
                v->setHighlightColor((*p)[Palette::highlightedText]);
                // Gradients are objects rather than palette slots, so new ones have to be made
                // from the current colour each time the applier runs. The normal and the pressed
                // state get the same fill, and a press shows in the text colour alone.
                v->setGradient(flatGradient((*p)[Palette::valueBackground]));
                v->setGradientHighlighted(flatGradient((*p)[Palette::valueBackground]));
            });
        return v;
    }
    STextButton* fileButton(CViewContainer& parent, const CRect& r, int32_t tag, const char* text,
                            CHoriTxtAlign align, double size)
    {
        auto* v = button(parent, r, tag, text, kTextFont, size, align);
        // The fill is fully transparent in both states, so the box behind shows through. It does
        // not depend on the palette and is set once, outside the applier.
        v->setGradient(flatGradient(kTransparentCColor));
        v->setGradientHighlighted(flatGradient(kTransparentCColor));
        apply(
            [v, p = palette]
            {
                v->setTextColor((*p)[Palette::text]);
                v->setInactiveColor((*p)[Palette::inactiveText]);
                v->setHighlightColor((*p)[Palette::highlightedText]);
            });
        return v;
    }
    STextButton* glyphButton(CViewContainer& parent, const CRect& r, int32_t tag, char32_t code,
                             double size)
    {
        auto* v = button(parent, r, tag, glyph(code), kIconFont, size, kCenterText);
        v->setGradient(nullptr);
        v->setGradientHighlighted(nullptr);
        apply(
            [v, p = palette]
            {
                v->setTextColor((*p)[Palette::icon]);
                v->setHighlightColor((*p)[Palette::iconHighlight]);
            });
        return v;
    }
    // The menu itself takes no tag, unlike the other controls here; its entries carry one each,
    // which fillMenus gives them. The glyph is a fixed title instead of a converted value.
    SActionMenu* actionMenu(CViewContainer& parent, const CRect& r, double size)
    {
        auto* v = add(parent, new SActionMenu(r, &impl));
        v->setTitle(kMenuGlyph);
        v->setFont(font(kIconFont, size));
        v->setFrameColor(kTransparentCColor);
        v->setBackColor(kTransparentCColor);
        apply(
            [v, p = palette]
            {
                v->setFontColor((*p)[Palette::icon]);
                v->setHoverColor((*p)[Palette::iconHighlight]);
            });
        return v;
    }
    SBoxContainer* box(CViewContainer& parent, const CRect& r)
    {
        auto* v = add(parent, new SBoxContainer(r));
        v->setCornerRadius(10);
        apply([v, p = palette] { v->setBackgroundColor((*p)[Palette::boxBackground]); });
        return v;
    }
    // Takes the rectangle by value because it shrinks it to a line one unit high at the middle.
    // For top 35 and bottom 40 the middle is 37.5, truncated to 37, so the line runs from 37 to
    // 38; without the truncation it would straddle two rows.
    CViewContainer* rule(CViewContainer& parent, CRect r)
    {
        r.top = std::trunc((r.top + r.bottom) / 2);
        r.bottom = r.top + 1;
        auto* v = add(parent, new CViewContainer(r));
        apply([v, p = palette] { v->setBackgroundColor((*p)[Palette::text]); });
        return v;
    }
    SKnobCCBox* knobBox(CViewContainer& parent, const CRect& r, int32_t tag, const char* text,
                        double size)
    {
        auto* v = add(parent, new SKnobCCBox(r, &impl, tag));
        auto f = font(kTextFont, size);
        v->setNameLabelText(text);
        v->setNameLabelFont(f);
        v->setKnobFont(f);
        // The CC label starts with the same text as the name label; showFirstPanel later replaces
        // it with the controller number.
        v->setCCLabelText(text);
        v->setCCLabelFont(f);
        apply(
            [v, p = palette]
            {
                const Palette& c = *p;
                // A copy, so that lowering the alpha to 70 of 255 makes the shading translucent
                // without changing the palette's own knobText, which the lines below still use at
                // full strength.
                CColor shading = c[Palette::knobText];
                shading.alpha = 70;
                v->setNameLabelFontColor(c[Palette::knobText]);
                v->setValueEditFontColor(c[Palette::knobText]);
                v->setShadingColor(shading);
                v->setCCLabelFontColor(c[Palette::knobLabelText]);
                v->setCCLabelBackColor(c[Palette::knobLabelBackground]);
                v->setKnobFontColor(c[Palette::knobText]);
                v->setKnobPointerColor(c[Palette::knobLineIndicator]);
                v->setKnobActiveTrackColor(c[Palette::knobActiveTrack]);
                v->setKnobInactiveTrackColor(c[Palette::knobInactiveTrack]);
            });
        return v;
    }
    CViewContainer* panel(CViewContainer& parent, const CRect& r)
    {
        auto* v = add(parent, new CViewContainer(r));
        v->setBackgroundColor(kTransparentCColor);
        return v;
    }
};

namespace
{
struct TitledValue
{
    const char* title;
    float value;
};

constexpr TitledValue kPitchPresets[] = {{"English pitchpipe 380 (1720)", 380},
                                         {"Handel fork 409 (1780)", 409},
                                         {"Baroque 415", 415},
                                         {"Handel fork 422.5 (1740)", 422.5f},
                                         {"Dresden opera 423.2 (1815)", 423.2f},
                                         {"French Law 435 (1859)", 435},
                                         {"British Phil 439 (1896)", 439},
                                         {"International 440", 440},
                                         {"European 442", 442},
                                         {"Germany, China 445", 445},
                                         {"La Scala in Milan 451 (18th)", 451}};
// The position is the value that is sent, so the order must not change and the length has to match
// valueRange: eleven names for 0 to 10. The default 2 reads "Polynomial" and the freewheeling
// default 10 reads "Sinc 72".
constexpr const char* kSampleQualities[] = {"Nearest", "Linear",  "Polynomial", "Sinc 8",
                                            "Sinc 12", "Sinc 16", "Sinc 24",    "Sinc 36",
                                            "Sinc 48", "Sinc 60", "Sinc 72"};
// Four names for the values 0 to 3 that valueRange allows; the default 1 reads "Linear" and the
// freewheeling default 3 "Dual-High".
constexpr const char* kOscillatorQualities[] = {"Nearest", "Linear", "High", "Dual-High"};
constexpr const char* kNoteNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                      "F#", "G",  "G#", "A",  "A#", "B"};

// Entry i gets the value i, and the converter turns the value back into names[i]. The converter
// keeps a reference to the array after this function has returned, so the array must have static
// storage, as the tables above do; a local array would leave it dangling.
template <std::size_t N> void fillNamedMenu(SValueMenu* menu, const char* const (&names)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        menu->addEntry(names[i], float(i));
    menu->setValueToStringFunction2(
        [&names](float value, std::string& text, CParamDisplay*)
        {
            const int i = integerPart(value);
            // A value outside the table returns false with the text unwritten, instead of reading
            // past the array.
            if (i < 0 || std::size_t(i) >= N)
                return false;
            text = names[i];
            return true;
        });
}

// Takes the limits from valueRange, so control and value id cannot drift apart. It sets the bounds
// and the default, not the current value, and a null control is skipped.
void setRange(CControl* control, EditorValueId id)
{
    if (!control)
        return;
    const EditorValueRange r = valueRange(id);
    control->setMin(r.min);
    control->setMax(r.max);
    control->setDefaultValue(r.def);
}
} // namespace

// Builds the whole tree in an order that later steps rely on: the theme first, as the builder
// points into its palettes, then the views, then the loading of the theme, and last the ranges,
// menus and callbacks, which use the view members without testing them for null.
void Editor::Impl::buildFrameContents()
{
    const std::string resources = resourceFolder().string();
    auto aboutImage = loadImageFile(resources + "/background_button_about.png");
    defaultBackgroundImage = loadImageFile(resources + "/background.png");
    // The default image is kept in its own member as well, so it stays at hand when
    // backgroundImage is set to something else.
    backgroundImage = defaultBackgroundImage;
    controlsImage = nullptr;

    theme = std::make_unique<Theme>();
    theme->frameBackground = kWhiteCColor;
    theme->listener = this;
    // Appliers left from an earlier build hold pointers to the former views and to the palettes of
    // the theme just replaced, so they must be gone before new ones are added.
    themeAppliers.clear();
    themeAppliers.reserve(128);

    FrameBuilder b{*this, &theme->normalPalette};
    auto root = makeOwned<CViewContainer>(CRect(0, 0, kWidth, kHeight));
    root->setBackgroundColor(kTransparentCColor);
    // The area between the top bar, which ends at 110, and the keyboard, which starts at 445. It
    // is 335 high, the height that the containers inside the panels repeat in their own
    // coordinates.
    const CRect panelRect(0, 110, 775, 445);

    imageView = b.add(*root, new CViewContainer(panelRect));
    // The image may be null, in which case the view simply stays without a background.
    if (backgroundImage)
        imageView->setBackground(backgroundImage);

    // The top bar, in the inverted palette.
    b.palette = &theme->invertedPalette;
    buildTopBar(b, *root, aboutImage);
    // Back to the normal palette for the rest of the tree. The top bar's appliers have already
    // copied the pointer to the inverted one and keep it.
    b.palette = &theme->normalPalette;
    buildInformationPanel(b, *root, panelRect);
    buildControlsPanel(b, *root, panelRect);
    buildSettingsPanel(b, *root, panelRect);
    buildKeyboardAndHint(b, *root, panelRect);

    // Colours what no builder row covers: the root view and the level meters. It reads rootView,
    // theme and levelMeters when it runs instead of capturing them, so a meter put into the array
    // later is coloured too; empty places are skipped. The meters use the inverted palette because
    // they sit in the top bar.
    b.apply(
        [this]
        {
            rootView->setBackgroundColor(theme->frameBackground);
            for (SLevelMeter* meter : levelMeters)
                if (meter)
                {
                    meter->setBackgroundColor(theme->invertedPalette[Palette::knobInactiveTrack]);
                    meter->invalid();
                }
        });
    // Has to be set before the theme is loaded below, since the applier above goes through
    // rootView without testing it.
    rootView = root;

    // The name is kept because showFirstPanel compares it with the available names to mark the
    // current theme in the menu.
    themeName = Theme::loadCurrentName();
    theme->load(themeName);

    // Added after all other children, so it draws above them, and sized like the root view so that
    // it covers the whole editor. It stays hidden until it is asked for.
    aboutDialog = new SAboutDialog(rootView->getViewSize());
    rootView->addView(aboutDialog);
    aboutDialog->setVisible(false);

    auto dropTarget = owned(new SFileDropTarget);
    dropTarget->setFileDropFunction([this](const std::string& path) { loadInstrumentFile(path); });
    rootView->setDropTarget(dropTarget);

    applyValueRanges();
    fillMenus();
    connectKeyboardAndControls();
    showFirstPanel();
}

void Editor::Impl::buildTopBar(FrameBuilder& b, CViewContainer& root,
                               const SharedPointer<CBitmap>& aboutImage)
{
    // The rectangles of the boxes are relative to this bar, and those of the views inside a box
    // are relative to that box, so a box can be moved without touching its contents.
    auto* topBar = b.panel(root, CRect(0, 0, 775, 110));
    auto* leftBox = b.box(*topBar, CRect(5, 4, 180, 105));
    auto* middleBox = b.box(*topBar, CRect(185, 5, 550, 105));
    auto* rightBox = b.box(*topBar, CRect(555, 5, 770, 105));
    buildLeftBox(b, *leftBox, aboutImage);
    buildMiddleBox(b, *middleBox);
    buildRightBox(b, *rightBox);
}

void Editor::Impl::buildLeftBox(FrameBuilder& b, CViewContainer& box,
                                const SharedPointer<CBitmap>& aboutImage)
{
    auto* about = b.add(box, new SHoverButton(CRect(27, 5, 147, 65), this, tags::About, 60,
                                              aboutImage, CPoint(0, 0)));
    // Gives a button its hover callbacks. The text is kept as a bare pointer, so it must be a
    // string literal or live as long as the button. The parameter is auto because the about button
    // and the panel buttons are of different types.
    const auto hovering = [this](auto* button, const char* text)
    {
        button->onHoverEnter = [this, button, text] { showHoverHint(button, text); };
        button->onHoverLeave = [this]
        {
            // The label is made later, by buildKeyboardAndHint, so the callback looks at the
            // member when it runs rather than capturing it here.
            if (hoverHint)
            {
                hoverHint->setVisible(false);
                hoverHint->invalid();
            }
        };
    };
    hovering(about, "About tamsel...");
    struct PanelButton
    {
        int index;
        CRect rect;
        int32_t tag;
        char32_t code;
        const char* hint;
    };
    // The index is the Panel number, not the position in this table: Home is number 0 though it
    // comes last. The table ends with this function, but the hint pointers the callbacks keep
    // refer to string literals and stay valid.
    const PanelButton panelButtonRows[] = {
        {1, CRect(51, 69, 83, 101), tags::PanelInformation, 0xE1E7, "Information"},
        {2, CRect(92, 69, 124, 101), tags::PanelControls, 0xE253, "Controls"},
        {3, CRect(132, 69, 164, 101), tags::PanelSettings, 0xE2E4, "Settings"},
        {0, CRect(11, 69, 43, 101), tags::PanelHome, 0xE1D6, "Home"}};
    for (const auto& row : panelButtonRows)
    {
        auto* button = b.glyphButton(box, row.rect, row.tag, row.code, 30);
        hovering(button, row.hint);
        // Stored by panel number, so that panelButtons[i] always belongs to panels[i];
        // showFirstPanel walks both arrays with one index.
        panelButtons[std::size_t(row.index)] = button;
    }
}

void Editor::Impl::buildMiddleBox(FrameBuilder& b, CViewContainer& box)
{
    b.rule(box, CRect(10, 35, 355, 40));
    b.rule(box, CRect(10, 70, 355, 75));
    // The name is a placeholder. The button has the same tag as the "Load file" entry of the file
    // menu, so both arrive at the listener as the same command.
    instrumentButton = b.fileButton(box, CRect(10, 5, 280, 35), tags::LoadFile,
                                    "DefaultInstrument.sfz", kLeftText, 20);
    keyswitchText = b.label(box, CRect(70, 40, 355, 70), "", kLeftText, 20);
    keyswitchBadge = b.badge(box, CRect(10, 42, 70, 68), kCenterText, 20);
    // Covers the same row as the badge (10 to 70) and the text (70 to 355) together, so it must
    // not be visible along with them. It starts hidden, and showFirstPanel calls showKeyswitch
    // once the tree is complete.
    noKeyswitchText =
        b.label(box, CRect(10, 40, 355, 70), "No key switch", kLeftText, 20, Palette::inactiveText);
    noKeyswitchText->setVisible(false);
    b.label(box, CRect(10, 73, 70, 98), "Voices:", kRightText, 14);
    b.glyphButton(box, CRect(280, 10, 305, 35), tags::PreviousFile, 0xE0D9, 24);
    b.glyphButton(box, CRect(305, 10, 330, 35), tags::NextFile, 0xE0DA, 24);
    fileMenu = b.actionMenu(box, CRect(330, 10, 355, 35), 24);
    voicesLabel = b.label(box, CRect(70, 73, 110, 98), "", kCenterText, 14);
    b.label(box, CRect(130, 73, 170, 98), "Max:", kRightText, 14);
    polyphonyLabel = b.label(box, CRect(170, 73, 205, 98), "", kCenterText, 14);
    b.label(box, CRect(245, 73, 305, 98), "Memory:", kRightText, 14);
    memoryLabel = b.label(box, CRect(305, 73, 355, 98), "", kCenterText, 14);
    // This menu shows just its glyph, so the chosen limit is displayed by polyphonyLabel, which
    // ends at 205, where the menu begins.
    polyphonyMenu = b.glyphMenu(box, CRect(205, 77, 225, 97), tags::Polyphony, 16);
}

void Editor::Impl::buildRightBox(FrameBuilder& b, CViewContainer& box)
{
    volumeKnob = b.knobBox(box, CRect(5, 5, 75, 95), tags::VolumeKnob, "Volume", 14);
    panKnob = b.knobBox(box, CRect(80, 5, 150, 95), tags::PanKnob, "Pan", 14);
    // The container and the area are remembered so that meters can be placed again after this
    // function. The area spans both meters: 155 to 178 and 185 to 208, each 23 wide with a gap of
    // 7. The pointer is valid as long as the box is in the tree.
    meterContainer = &box;
    meterArea = CRect(155, 5, 208, 95);
    levelMeters[0] = makeLevelMeter(CRect(155, 5, 178, 95));
    levelMeters[1] = makeLevelMeter(CRect(185, 5, 208, 95));
    box.addView(levelMeters[0]);
    box.addView(levelMeters[1]);
}

void Editor::Impl::buildInformationPanel(FrameBuilder& b, CViewContainer& root,
                                         const CRect& panelRect)
{
    panels[PanelInformation] = b.panel(root, panelRect);
    {
        auto* info = b.add(*panels[PanelInformation], new CViewContainer(CRect(0, 0, 775, 335)));
        // Black at 153 of 255, that is 60 percent opaque, in every theme. The fixed white labels
        // depend on it to stay readable over the image behind.
        info->setBackgroundColor(CColor(0, 0, 0, 153));
        const char* names[] = {"Curves:", "Masters:", "Groups:", "Regions:", "Samples:"};
        for (int i = 0; i < 5; ++i)
            b.whiteLabel(*info, CRect(20, 10 + 25 * i, 80, 35 + 25 * i), names[i], kLeftText, 14);
        // infoCounts follows the order of the names above, which is also the order of the ids from
        // CurveCount to SampleCount, so place i belongs to id CurveCount + i. Rows are 25 high:
        // for i = 2, "Groups:", both labels run from 60 to 85.
        for (int i = 0; i < 5; ++i)
            infoCounts[std::size_t(i)] = b.whiteLabel(
                *info, CRect(120, 10 + 25 * i, 160, 35 + 25 * i), "0", kCenterText, 14);
    }
}

void Editor::Impl::buildControlsPanel(FrameBuilder& b, CViewContainer& root, const CRect& panelRect)
{
    panels[PanelControls] = b.panel(root, panelRect);
    controlsPanel = b.add(*panels[PanelControls], new SControlsPanel(CRect(0, 0, 775, 335)));
    {
        // One font object serves all the texts of the panel. The colours set here are the same in
        // every theme, white on half-transparent black; those that follow the palette are set in
        // the applier below.
        auto f = font(kTextFont, 14);
        controlsPanel->setCCLabelFont(f);
        controlsPanel->setKnobFont(f);
        controlsPanel->setKnobFontColor(kWhiteCColor);
        controlsPanel->setKnobPointerColor(kWhiteCColor);
        controlsPanel->setKnobBodyColor(CColor(0, 0, 0, 128));
        controlsPanel->setNameLabelFont(f);
        controlsPanel->setNameLabelFontColor(kWhiteCColor);
        controlsPanel->setNameLabelBackColor(CColor(0, 0, 0, 128));
        b.apply(
            [cp = controlsPanel, p = b.palette]
            {
                const Palette& c = *p;
                // Again a copy, as in knobBox, so the palette's knobText keeps its full alpha.
                CColor shading = c[Palette::knobText];
                shading.alpha = 70;
                cp->setValueEditFontColor(c[Palette::knobText]);
                cp->setShadingColor(shading);
                cp->setCCLabelFontColor(c[Palette::knobLabelText]);
                cp->setCCLabelBackColor(c[Palette::knobLabelBackground]);
                cp->setKnobActiveTrackColor(c[Palette::knobActiveTrack]);
                cp->setKnobInactiveTrackColor(c[Palette::knobInactiveTrack]);
            });
    }
}

// Lays out three columns, starting at 10, 270 and 525: engine options, rendering quality, and
// other settings with the tuning below. The rows are not created in the order they appear, so go
// by the rectangles when looking for a free place.
void Editor::Impl::buildSettingsPanel(FrameBuilder& b, CViewContainer& root, const CRect& panelRect)
{
    panels[PanelSettings] = b.panel(root, panelRect);
    {
        auto* s = b.add(*panels[PanelSettings], new CViewContainer(CRect(0, 0, 775, 335)));
        b.apply([s, p = b.palette] { s->setBackgroundColor((*p)[Palette::boxBackground]); });
        const auto lbl = [&](const CRect& r, const char* text)
        { return b.label(*s, r, text, kLeftText, 14); };
        oversamplingMenu = b.valueMenu(*s, CRect(180, 60, 250, 85), tags::Oversampling);
        lbl(CRect(10, 60, 95, 85), "Oversampling");
        lbl(CRect(10, 35, 85, 60), "Preload size");
        preloadMenu = b.valueMenu(*s, CRect(180, 35, 250, 60), tags::PreloadSize);
        sampleQualityMenu = b.valueMenu(*s, CRect(430, 35, 510, 60), tags::SampleQuality);
        lbl(CRect(270, 35, 320, 60), "Sample");
        lbl(CRect(270, 85, 330, 110), "Oscillator");
        oscillatorQualityMenu = b.valueMenu(*s, CRect(430, 85, 510, 110), tags::OscillatorQuality);
        themeMenu = b.optionMenu(*s, CRect(665, 35, 765, 60), tags::ThemeMenu);
        lbl(CRect(525, 35, 570, 60), "Theme");
        lbl(CRect(525, 60, 620, 85), "User SFZ folder");
        userFolderButton = b.textButton(*s, CRect(665, 60, 765, 85), tags::ChooseUserFilesDirectory,
                                        "DefaultPath");
        lbl(CRect(525, 200, 585, 225), "Root key");
        lbl(CRect(525, 225, 595, 250), "Frequency");
        stretchKnob =
            b.add(*s, new SStyledKnob(CRect(700, 250, 748, 298), this, tags::TuningStretch));
        // The knob is not made by one of the builder's helpers, so it registers its own applier;
        // without this it would keep its default colours.
        b.apply(
            [k = stretchKnob, p = b.palette]
            {
                k->setActiveTrackColor((*p)[Palette::knobActiveTrack]);
                k->setInactiveTrackColor((*p)[Palette::knobInactiveTrack]);
                k->setPointerColor((*p)[Palette::knobLineIndicator]);
            });
        lbl(CRect(525, 260, 575, 285), "Stretch");
        lbl(CRect(525, 175, 585, 200), "Scala file");
        tuningFileButton =
            b.textButton(*s, CRect(624, 175, 724, 200), tags::LoadScalaFile, "DefaultScale");
        // Both root menus have the tag RootKey because together they name one key: note plus 12
        // times octave. A listener that gets this tag has to read both menus, since neither value
        // is a key number by itself.
        rootNoteMenu = b.valueMenu(*s, CRect(685, 200, 720, 225), tags::RootKey);
        rootOctaveMenu = b.valueMenu(*s, CRect(720, 200, 750, 225), tags::RootKey);
        tuningResetButton = b.textButton(*s, CRect(725, 175, 750, 200), tags::ResetScalaFile,
                                         glyph(0xE13A).c_str());
        // textButton has set the text font, but the title is a private-use code point that belongs
        // to the icon font, so the font must be replaced afterwards.
        tuningResetButton->setFont(font(kIconFont, 14));
        lbl(CRect(270, 60, 415, 85), "when freewheeling");
        freewheelingSampleQualityMenu =
            b.valueMenu(*s, CRect(430, 60, 510, 85), tags::FreewheelingSampleQuality);
        lbl(CRect(10, 85, 155, 110), "Sustain cancels release");
        sustainCancelsReleaseBox =
            b.add(*s, new CCheckBox(CRect(180, 85, 205, 110), this, tags::SustainCancelsRelease, "",
                                    nullptr, 0));
        lbl(CRect(270, 5, 380, 30), "Rendering quality");
        b.rule(*s, CRect(10, 25, 250, 30));
        lbl(CRect(10, 5, 105, 30), "Engine options");
        lbl(CRect(525, 5, 565, 30), "Other");
        lbl(CRect(525, 145, 750, 170), "Tuning");
        b.rule(*s, CRect(270, 25, 509, 30));
        b.rule(*s, CRect(525, 25, 765, 30));
        b.rule(*s, CRect(525, 165, 750, 170));
        // The preset menu and the text field share one tag and one value, the frequency in hertz.
        // The menu shows just a glyph, so the field is where the current value can be read.
        pitchPresetMenu = b.glyphMenu(*s, CRect(725, 225, 750, 250), tags::TuningFrequency, 24);
        pitchEdit = b.textField(*s, CRect(665, 225, 725, 250), tags::TuningFrequency);
        lbl(CRect(270, 110, 415, 135), "when freewheeling");
        freewheelingOscillatorQualityMenu =
            b.valueMenu(*s, CRect(430, 110, 510, 135), tags::FreewheelingOscillatorQuality);
        lbl(CRect(525, 85, 620, 110), "Zoom");
        zoomMenu = b.optionMenu(*s, CRect(665, 85, 765, 110), tags::ZoomMenu);
        saveZoomButton =
            b.textButton(*s, CRect(665, 110, 765, 135), tags::SetDefaultZoom, "Set Default");
    }
}

void Editor::Impl::buildKeyboardAndHint(FrameBuilder& b, CViewContainer& root,
                                        const CRect& panelRect)
{
    keyboard = b.add(root, new SPiano(CRect(0, 445, 775, 515)));
    keyboard->setFont(font(kTextFont, 16));
    b.apply(
        [k = keyboard, p = b.palette]
        {
            k->setBackgroundColor((*p)[Palette::boxBackground]);
            k->setLabelColor((*p)[Palette::text]);
        });
    // An empty, transparent container, so that Home has a view like the other panels and can be
    // switched by the same loop. With it the last of the four places in panels is filled.
    panels[PanelHome] = b.panel(root, panelRect);
    // Added after all the panels, so the hint is drawn above them.
    hoverHint = b.hint(root, CRect(5, 105, 175, 130), 14);
    hoverHint->setVisible(false);
}

void Editor::Impl::applyValueRanges()
{
    setRange(polyphonyMenu, ids::Polyphony);
    setRange(oversamplingMenu, ids::Oversampling);
    setRange(preloadMenu, ids::PreloadSize);
    setRange(pitchPresetMenu, ids::TuningFrequency);
    setRange(pitchEdit, ids::TuningFrequency);
    setRange(stretchKnob, ids::TuningStretch);
    setRange(sampleQualityMenu, ids::SampleQuality);
    setRange(oscillatorQualityMenu, ids::OscillatorQuality);
    setRange(freewheelingSampleQualityMenu, ids::FreewheelingSampleQuality);
    setRange(freewheelingOscillatorQualityMenu, ids::FreewheelingOscillatorQuality);
    setRange(sustainCancelsReleaseBox, ids::SustainCancelsRelease);
    zoomMenu->setDefaultValue(valueRange(ids::Zoom).def);
    // One key number is split over two menus: the default 60 gives 60 % 12 = 0, the note C, and 60
    // / 12 = 5, the octave entry that reads "4". The octave limit of 10 comes from the highest
    // key, as 127 / 12 = 10.
    const int rootKey = integerPart(valueRange(ids::TuningRootKey).def);
    rootNoteMenu->setMin(0);
    rootNoteMenu->setMax(11);
    rootNoteMenu->setDefaultValue(float(rootKey % 12));
    rootOctaveMenu->setMin(0);
    rootOctaveMenu->setMax(10);
    rootOctaveMenu->setDefaultValue(float(rootKey / 12));
    // The wheel step is a share of the range, so 0.1 Hz has to be divided by its width: 0.1 / (500
    // - 300) = 0.0005. This must follow setRange for pitchEdit, or the width would be that of the
    // control's initial bounds.
    pitchEdit->setWheelInc(0.1f / (pitchEdit->getMax() - pitchEdit->getMin()));
}

void Editor::Impl::fillMenus()
{
    for (int n : {1, 2, 4, 8, 16, 32, 64, 96, 128, 160, 192, 224, 256})
        polyphonyMenu->addEntry(std::to_string(n), float(n));
    // The value is the exponent, not the factor: entries 0 to 3 read 1x, 2x, 4x and 8x.
    for (int i = 0; i < 4; ++i)
        oversamplingMenu->addEntry(std::to_string(1 << i) + "x", float(i));
    oversamplingMenu->setValueToStringFunction2(
        [](float value, std::string& text, CParamDisplay*)
        {
            // The remainder keeps the shift below 32, because shifting a 32-bit number by 32 or
            // more is undefined. For the values in range it changes nothing: 2 gives 1 << 2, "4x".
            text = std::to_string(1u << (unsigned(integerPart(value)) % 32u)) + "x";
            return true;
        });
    // The entries get no value of their own, so this menu works with positions in kZoomPercents
    // and not with percentages.
    for (int z : kZoomPercents)
        zoomMenu->addEntry(std::to_string(z) + "%");
    zoomMenu->setValueToStringFunction2(
        [](float value, std::string& text, CParamDisplay*)
        {
            // Clamped to the table before it is used as an index: 3 shows "175%", and anything
            // above 8 shows the last entry, "300%".
            const int i = std::clamp(integerPart(value), 0, int(kZoomPercents.size()) - 1);
            text = std::to_string(kZoomPercents[std::size_t(i)]) + "%";
            return true;
        });
    // The powers of two from 1024 to 65536, the limits valueRange gives for PreloadSize. The
    // entry's value is the size itself, and just its title is in kB: 8192 / 1024 * 4 reads "32
    // kB".
    for (int n = 10; n <= 16; ++n)
    {
        const unsigned long v = 1ul << n;
        preloadMenu->addEntry(formatted("%.0f kB", double(v / 1024 * 4)), float(v));
    }
    preloadMenu->setValueToStringFunction2(
        [](float value, std::string& text, CParamDisplay*)
        {
            // The factor is 4 / 1024, which matches the titles above: 8192 * 0.00390625 = 32.
            // Sizes between the entries are rounded for display, so 5000, or 19.53, shows "20 kB".
            text = std::to_string(std::lround(double(value) * 0.00390625)) + " kB";
            return true;
        });
    for (const auto& preset : kPitchPresets)
        pitchPresetMenu->addEntry(preset.title, preset.value);
    pitchEdit->setStringToValueFunction(
        [](const char* text, float& result, CTextEdit*)
        {
            const auto number = parseTypedNumber(text);
            // Text that is no number, and also infinity or NaN, is refused with the result
            // unwritten. The limits of 300 and 500 are not tested here.
            if (!number || !std::isfinite(*number))
                return false;
            result = *number;
            return true;
        });
    pitchEdit->setValueToString(
        [](float value, std::string& text)
        {
            text = formatted("%.1f Hz", double(value));
            return true;
        });
    fillNamedMenu(rootNoteMenu, kNoteNames);
    // Replaces the converter that fillNamedMenu has just set; the entries it added stay. This one
    // accepts whole key numbers as well, since the remainder drops the octave: 61 gives "C#".
    rootNoteMenu->setValueToStringFunction2(
        [](float value, std::string& text, CParamDisplay*)
        {
            // Negative values are raised to 0 first, because in C++ the remainder of a negative
            // number is negative and would index before the table.
            const int k = std::max(0, integerPart(value));
            text = kNoteNames[k % 12];
            return true;
        });
    // Titles are one lower than the values, so they run from -1 to 9 and key 60, with octave value
    // 5, reads C4. The converter below subtracts the same 1; the two must be changed together.
    for (int i = 0; i <= 10; ++i)
        rootOctaveMenu->addEntry(std::to_string(i - 1), float(i));
    rootOctaveMenu->setValueToStringFunction2(
        [](float value, std::string& text, CParamDisplay*)
        {
            text = std::to_string(integerPart(value) - 1);
            return true;
        });
    // The second argument is a control tag here, not a value, so a menu entry arrives as the same
    // kind of command as a button with that tag.
    fileMenu->addEntry("Load file", tags::LoadFile);
    fileMenu->addEntry("Edit file", tags::EditFile);
    fileMenu->addEntry("Create new file", tags::CreateFile);
    fileMenu->addEntry("Open SFZ folder", tags::OpenSfzFolder);
    fillNamedMenu(sampleQualityMenu, kSampleQualities);
    fillNamedMenu(freewheelingSampleQualityMenu, kSampleQualities);
    fillNamedMenu(oscillatorQualityMenu, kOscillatorQualities);
    fillNamedMenu(freewheelingOscillatorQualityMenu, kOscillatorQualities);
}

void Editor::Impl::connectKeyboardAndControls()
{
    // Sends a MIDI note-on for the first channel. The velocity is raised to at least 1, because a
    // note-on with velocity 0 counts as a note-off and a very soft press would make no sound. The
    // callback expects a velocity from 0 to 1, which becomes at most 127.
    keyboard->onKeyPressed = [this](unsigned key, float velocity)
    {
        const int v = integerPart(velocity * 127);
        const std::uint8_t bytes[3]{0x90, std::uint8_t(key), std::uint8_t(v > 1 ? v : 1)};
        controller->sendMidi(bytes, 3);
    };
    // Sends a note-off for the same channel. Here 0 is a valid release velocity, so the value is
    // merely clamped to the 0 to 127 that a MIDI data byte can hold.
    keyboard->onKeyReleased = [this](unsigned key, float velocity)
    {
        const std::uint8_t bytes[3]{0x80, std::uint8_t(key),
                                    std::uint8_t(std::clamp(integerPart(velocity * 127), 0, 127))};
        controller->sendMidi(bytes, 3);
    };
    // A change made in the panel is sent and then shown from here, so the display does not wait
    // for an answer.
    controlsPanel->onValueChange = [this](uint32_t cc, float value)
    {
        sendControllerValue(cc, value);
        showControllerValue(cc, value);
    };
    // Start and end of a gesture do nothing in the editor, so a knob movement in this panel has
    // its effect through onValueChange alone.
    controlsPanel->onBeginEdit = [](uint32_t) {};
    controlsPanel->onEndEdit = [](uint32_t) {};
}

void Editor::Impl::showFirstPanel()
{
    // 7 and 10 are the standard MIDI controllers for volume and pan. The text replaces the name
    // that knobBox put into the CC label; the name label keeps it.
    volumeKnob->setCCLabelText("CC 7");
    panKnob->setCCLabelText("CC 10");

    showKeyswitch();
    // 0 is PanelHome. The loop brings views and buttons in line with it, leaving one panel visible
    // and its button highlighted. It uses all four places of both arrays without a null test, so
    // every panel and button must exist by now.
    visiblePanel = 0;
    for (std::size_t i = 0; i < kNumPanels; ++i)
    {
        panels[i]->setVisible(i == 0);
        panelButtons[i]->setHighlighted(i == 0);
    }
    refreshImageView();

    const auto& names = Theme::getAvailableNames();
    // Entries are added in the order of the names, so a menu position is also an index into that
    // list. If the loaded theme is not among the names, no entry is made current here.
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        themeMenu->addEntry(names[i]);
        if (names[i] == themeName)
            themeMenu->setCurrent(int32_t(i));
    }
}

} // namespace tamsel

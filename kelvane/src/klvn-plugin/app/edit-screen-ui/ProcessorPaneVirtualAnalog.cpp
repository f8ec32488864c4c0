// The processor pane's hand-made layout of the virtual analog generator, which has no layout
// document: the wave switch and three knobs above, the unison column and three knobs below, the
// unison extension's toggle above the detune knob.
#include <algorithm>

#include "edit-screen-ui/ListLayout.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "nxa/jucegui/components/JogUpDownButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/ToggleButton.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
namespace jcmp = nxa::jucegui::components;

// The generator's parameters.
enum VaFloat : std::size_t
{
    // The enumerators index the float attachments, editors and labels directly, so their order
    // must match the engine's parameter order for this type. `vaLevel` is 6, hence the seven
    // attachments the layout asks for.
    vaTune = 0,
    vaSync,
    vaPulseWidth,
    vaDetune,
    vaUnisonWidth,
    vaDrift,
    vaLevel
};
enum VaInt : std::size_t
{
    // The same rule for the integer arrays: `vaRandomPhase` is 4, so five attachments are needed.
    vaWave = 0,
    vaUnisonCount,
    vaExtendUnison,
    vaStereo,
    vaRandomPhase
};
// The value of the wave parameter at which the pulse width controls are enabled.
constexpr int pulseWave{2};
} // namespace

// Works in four stages: check the parameters, create and bind the widgets, place them through a
// tree of rows and columns, then shift and enable them by hand. The widgets point at the pane's
// attachments, which the class declares before the editors so that they are destroyed after them.
void ProcessorPane::layoutControlsVirtualAnalog()
{
    const auto& d = processorControlDescription;
    // A description with fewer parameters than the enumerations name would put the indexes below
    // out of range, so the generic layout takes over.
    if (d.numFloatParams < 7 || d.numIntParams < 5)
        return layoutControlsDefault();
    // The attachments are dereferenced without further tests from here on, so a single missing one
    // also leads to the default layout. This happens before any widget is made, which keeps the
    // two layouts from mixing.
    for (std::size_t i = 0; i < 7; ++i)
        if (!floatAttachments[i])
            return layoutControlsDefault();
    for (std::size_t i = 0; i < 5; ++i)
        if (!intAttachments[i])
            return layoutControlsDefault();

    // The stereo switch goes into the header, so it gets no place in the grid below, though its
    // value still decides whether the width slider is enabled.
    addStereoHeaderToggle(static_cast<int>(vaStereo));
    const int wave = intAttI(static_cast<int>(vaWave));
    const int stereo = intAttI(static_cast<int>(vaStereo));
    const int unison = intAttI(static_cast<int>(vaUnisonCount));

    auto& area = content();
    const auto b = area.getLocalBounds();
    // Integer quarters and halves: an area of 202 by 151 gives columns of 50 and rows of 75, and
    // the remaining pixels stay unused.
    const int q = b.getWidth() / 4, h2 = b.getHeight() / 2;

    // The area only refers to the label as a child. The caller must store the returned pointer, or
    // the label is destroyed and disappears.
    auto label = [&area](const std::string& text)
    {
        auto l = std::make_unique<jcmp::Label>();
        l->setText(text);
        area.addAndMakeVisible(*l);
        return l;
    };
    // Falls back to the full name when the description has no short one.
    auto shortName = [&d](std::size_t i)
    {
        const auto& md = d.floatControlDescriptions[i];
        return md.shortName.empty() ? md.name : md.shortName;
    };
    // Fills slot i of both arrays. The layout below dereferences these entries, so each index it
    // places must have been through here or been filled by hand, as the width slider is.
    auto knob = [&](std::size_t i, const std::string& text)
    {
        auto k = std::make_unique<jcmp::Knob>();
        k->attachDataSource(floatAttachments[i].get());
        k->setTitle(floatAttachments[i]->getLabel());
        k->setDescription(floatAttachments[i]->getLabel());
        setupFloat(*k, *floatAttachments[i]);
        area.addAndMakeVisible(*k);
        floatEditors[i] = std::move(k);
        floatLabels[i] = label(text);
    };
    knob(vaTune, "Tune");
    for (auto i : {vaSync, vaPulseWidth, vaDetune, vaDrift, vaLevel})
        knob(i, shortName(i));

    auto width = std::make_unique<jcmp::HSliderFilled>();
    width->attachDataSource(floatAttachments[vaUnisonWidth].get());
    width->setTitle(floatAttachments[vaUnisonWidth]->getLabel());
    setupFloat(*width, *floatAttachments[vaUnisonWidth]);
    area.addAndMakeVisible(*width);
    floatEditors[vaUnisonWidth] = std::move(width);
    floatLabels[vaUnisonWidth] = label("W");

    auto waveSwitch = std::make_unique<jcmp::MultiSwitch>(jcmp::MultiSwitch::VERTICAL);
    waveSwitch->attachDataSource(intAttachments[vaWave].get());
    waveSwitch->setTitle(intAttachments[vaWave]->getLabel());
    area.addAndMakeVisible(*waveSwitch);
    intEditors[vaWave] = std::move(waveSwitch);

    auto jog = std::make_unique<jcmp::JogUpDownButton>();
    jog->attachDataSource(intAttachments[vaUnisonCount].get());
    jog->setTitle(intAttachments[vaUnisonCount]->getLabel());
    area.addAndMakeVisible(*jog);
    intEditors[vaUnisonCount] = std::move(jog);
    intLabels[vaUnisonCount] = label("Unison");

    // Held in a local until the end of the method, because it is placed by hand from the detune
    // knob's final bounds and is not part of the layout tree. It shows a minus while on and a plus
    // while off.
    auto extend = std::make_unique<jcmp::ToggleButton>();
    extend->drawMode = jcmp::ToggleButton::DUAL_GLYPH;
    extend->onGlyph = jcmp::GlyphPainter::MINUS;
    extend->offGlyph = jcmp::GlyphPainter::PLUS;
    extend->attachDataSource(intAttachments[vaExtendUnison].get());
    extend->setTitle(intAttachments[vaExtendUnison]->getLabel());
    area.addAndMakeVisible(*extend);

    auto random = std::make_unique<jcmp::ToggleButton>();
    random->label = "Rand \xcf\x86";
    random->attachDataSource(intAttachments[vaRandomPhase].get());
    random->setTitle(intAttachments[vaRandomPhase]->getLabel());
    setupFloat(*random, *intAttachments[vaRandomPhase]);
    area.addAndMakeVisible(*random);

    auto root = makeVList();
    auto upper = makeHList();
    upper.height = h2;
    auto waveNode = makeComponentNode(*intEditors[vaWave]);
    waveNode.width = q;
    add(upper, waveNode);
    for (auto i : {vaTune, vaSync, vaPulseWidth})
        addLabelledKnobColumn(b, *floatEditors[i], *floatLabels[i], upper);
    add(root, upper);

    auto lower = makeHList();
    lower.height = h2;
    // Four rows of 16 pixels stacked with a gap of 2: the "Unison" label, its count, the random
    // phase toggle and the width row.
    auto unisonColumn = makeVList();
    unisonColumn.width = q;
    unisonColumn.gap = 2;
    auto row = [](juce::Component& c)
    {
        auto n = makeComponentNode(c);
        n.height = 16;
        return n;
    };
    add(unisonColumn, row(*intLabels[vaUnisonCount]));
    add(unisonColumn, row(*intEditors[vaUnisonCount]));
    add(unisonColumn, row(*random));
    auto widthRow = makeHList();
    widthRow.height = 16;
    auto wLabel = makeComponentNode(*floatLabels[vaUnisonWidth]);
    wLabel.width = 16;
    add(widthRow, wLabel);
    auto slider = makeComponentNode(*floatEditors[vaUnisonWidth]);
    // The slider takes what the 16-pixel "W" label leaves of the column: 34 pixels of a 50-pixel
    // column.
    slider.expand = true;
    add(widthRow, slider);
    add(unisonColumn, widthRow);
    add(lower, unisonColumn);
    for (auto i : {vaDetune, vaDrift, vaLevel})
        addLabelledKnobColumn(b, *floatEditors[i], *floatLabels[i], lower);
    add(root, lower);
    // Gives the widgets their bounds; the corrections below read those bounds back, so they must
    // come after it.
    doLayout(root);

    // The "Extend Unison" toggle belongs to the "Detune" knob: it sits just above the knob's top
    // right corner, in a strip that the lower row's knobs leave free by starting 10 pixels lower
    // and 4 pixels smaller, their labels 2 pixels lower and shorter.
    constexpr int toggleSide{14};
    for (auto i : {vaDetune, vaDrift, vaLevel})
    {
        // A knob at (60, 80) of 40 by 40 moves to (62, 90) and becomes 36 by 36: it stays centred
        // in its column and its bottom edge ends 6 pixels lower. The lower limits keep sizes from
        // going negative in a very small pane.
        const auto k = floatEditors[i]->getBounds();
        floatEditors[i]->setBounds(k.getX() + 2, k.getY() + 10, std::max(k.getWidth() - 4, 0),
                                   std::max(k.getHeight() - 4, 0));
        const auto l = floatLabels[i]->getBounds();
        floatLabels[i]->setBounds(l.withTrimmedTop(std::min(2, l.getHeight())));
    }
    // Read again after the loop, since the toggle must follow the shifted knob. With the knob at
    // (62, 90) and 36 wide, the toggle lands at (90, 76): its bottom touches the knob's top and it
    // reaches 6 pixels past the knob's right edge.
    const auto k = floatEditors[vaDetune]->getBounds();
    extend->setBounds(k.getRight() - toggleSide + 6, k.getY() - toggleSide, toggleSide, toggleSide);

    // Which controls the current settings leave useful; they are set again on every rebuild.
    const bool pulse = wave == pulseWave, several = unison >= 2;
    floatEditors[vaPulseWidth]->setEnabled(pulse);
    floatLabels[vaPulseWidth]->setEnabled(pulse);
    // Detune and its extension need at least two unison voices. The width slider also needs stereo
    // to be 1, so three voices with stereo at 0 enable detune but not width.
    floatEditors[vaDetune]->setEnabled(several);
    floatLabels[vaDetune]->setEnabled(several);
    extend->setEnabled(several);
    floatEditors[vaUnisonWidth]->setEnabled(several && stereo == 1);
    floatLabels[vaUnisonWidth]->setEnabled(several && stereo == 1);

    // Moving the pointers transfers ownership only; the components keep their address, so the
    // parent and the layout above are not affected.
    intEditors[vaExtendUnison] = std::move(extend);
    intEditors[vaRandomPhase] = std::move(random);
}
} // namespace klvn::ui::app::edit_screen

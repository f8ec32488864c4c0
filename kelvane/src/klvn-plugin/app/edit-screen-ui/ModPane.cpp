/*
 * Shows a scrolled table of modulation routes, one row of widgets per route, and sends the user's
 * edits. A row owns no route data: its widgets and menus change the record at its index in the
 * pane's routing table, then pushRowUpdate sends that record. In the other direction
 * refreshFromModel stores new metadata and routes in the pane, and the rows redraw themselves from
 * them through refreshRow. The pane also holds the clipboard and the send path that its rows
 * share. Forced rebuilds replace the row objects, so callbacks and menus refer to a row weakly.
 */
#include "edit-screen-ui/ModPane.h"

#include <utility>

#include "editor-responses/EditorModel.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "editor-services/MenuValueTypein.h"
#include "utils/Logging.h"
#include "edit-screen-ui/ModulationTheme.h"
#include "editor-services/ToolkitConversions.h"

namespace klvn::ui::app::edit_screen
{
namespace w = nxa::jucegui::components;

namespace
{
// Any name other than "mul-mod" falls back to the additive glyph.
w::GlyphPainter::GlyphType glyphNamed(const std::string& name)
{
    return name == "mul-mod" ? w::GlyphPainter::MUL_MOD : w::GlyphPainter::ADD_MOD;
}

void place(juce::Component& c, const RectI& b)
{
    c.setBounds(toJuceRectangle(b));
}

// Commands without a row meaning give no value, which makes handleKeyCommand return false so that
// its caller can tell they were not used.
std::optional<RowKeyCommand> rowKeyCommand(KeyCommands command)
{
    switch (command)
    {
    case KeyCommands::copy:
        return RowKeyCommand::Copy;
    case KeyCommands::cut:
        return RowKeyCommand::Cut;
    case KeyCommands::paste:
        return RowKeyCommand::Paste;
    default:
        return std::nullopt;
    }
}
} // namespace

// ---- row ----

namespace
{
// The depth type-in of the depth popup, in the target's units.
template <typename Traits> class ModDepthTypein : public shared::MenuValueTypeinBase
{
  public:
    // The row is held weakly because the popup can outlive it; after that the field shows "Error"
    // and a typed value is dropped.
    ModDepthTypein(const EditorRoles& e, ModRow<Traits>& r) : MenuValueTypeinBase(e), row(&r) {}
    std::string getInitialText() const override
    {
        return row ? depthTypeinInitialText(row->row()) : std::string{"Error"};
    }
    void setValueString(const std::string& text) override
    {
        if (auto* r = row.get())
            r->applyTypedDepth(text);
    }

  private:
    juce::WeakReference<ModRow<Traits>> row;
};
} // namespace

template <typename Traits>
ModRow<Traits>::ModRow(const EditorRoles* e, int i, ModPane<Traits>& p)
    : HasEditor(e), index(i), pane(&p)
{
    auto& r = row();
    juce::WeakReference<ModRow> self(this);
    // Wraps a row action as a widget callback: whatever arguments the widget passes are discarded,
    // and the action is skipped once the row is gone.
    const auto ifAlive = [self](auto f)
    {
        return [self, f](auto&&...)
        {
            if (auto* row = self.get())
                f(*row);
        };
    };

    makeConsistentButton = std::make_unique<w::TextPushButton>();
    makeConsistentButton->setLabel("Make Consistent");
    // Nothing is edited here; the record is sent as it stands, with resend set, unlike the power
    // and depth edits.
    makeConsistentButton->onClick = ifAlive([](ModRow& row) { row.pushRowUpdate(true); });
    // Added hidden, as is the mode button below; refreshRow at the end of the constructor decides
    // which of them shows.
    addChildComponent(*makeConsistentButton);

    ParamMetaData power;
    power.name = "Power";
    // The attachment is bound to the flag inside the pane's table, so by the time its callback
    // runs row() already holds the new state and can be sent whole.
    powerAttachment =
        std::make_unique<connectors::BooleanPayloadDataAttachment<RoutingRow>>(power, r.active);
    powerAttachment->onGuiValueChanged = ifAlive([](ModRow& row) { row.pushRowUpdate(false); });
    powerButton = std::make_unique<w::ToggleButton>();
    // The label is one-based while index is zero-based: the row with index 0 shows "1".
    powerButton->label = std::to_string(index + 1);
    powerButton->attachDataSource(powerAttachment.get());
    powerButton->popupOnRightClick = true;
    powerButton->onPopupMenu = ifAlive([](ModRow& row) { row.showRowContextMenu(); });
    addAndMakeVisible(*powerButton);

    sourceButton = std::make_unique<w::MenuButton>();
    sourceButton->setLabel("SOURCE");
    sourceButton->onClick = ifAlive([](ModRow& row) { row.showSourceMenu(false); });
    addAndMakeVisible(*sourceButton);
    sourceViaButton = std::make_unique<w::MenuButton>();
    sourceViaButton->setLabel("VIA");
    sourceViaButton->onClick = ifAlive([](ModRow& row) { row.showSourceMenu(true); });
    addAndMakeVisible(*sourceViaButton);

    depthAttachment = std::make_unique<RowAttachment>(depthMetaData(), r.depth);
    depthAttachment->description.hasTextForm = true;
    depthAttachment->onGuiValueChanged = ifAlive(
        [](ModRow& row)
        {
            row.pushRowUpdate(false);
            row.updateDepthTooltip();
        });
    // The slider talks to the rescaler, and the rescaler to the attachment. Slider positions are
    // therefore not proportional to depth; code that needs the drawn position must ask the
    // rescaler, and code that has a real depth must use the attachment.
    depthRescaler =
        std::make_unique<nxa::jucegui::component_adapters::CubicThrowRescaler<RowAttachment>>(
            *depthAttachment);
    depthSlider = std::make_unique<w::HSliderFilled>();
    depthSlider->showLabel = false;
    depthSlider->attachDataSource(depthRescaler.get());
    // The begin and end messages bracket a drag, and the row updates sent by the depth attachment
    // fall between them. The tooltip stays up for the same span.
    depthSlider->onBeginEdit = ifAlive(
        [](ModRow& row)
        {
            if (auto* sends = row.pane->sendPath())
                sendDepthBeginEdit(*sends, row.pane->forZone, row.index);
            row.showDepthTooltip();
        });
    depthSlider->onEndEdit = ifAlive(
        [](ModRow& row)
        {
            if (auto* sends = row.pane->sendPath())
                sendDepthEndEdit(*sends);
            if (row.editor)
                row.editor->look->hideTooltip();
        });
    depthSlider->onIdleHover = ifAlive([](ModRow& row) { row.showDepthTooltip(); });
    depthSlider->onIdleHoverEnd = ifAlive(
        [](ModRow& row)
        {
            if (row.editor)
                row.editor->look->hideTooltip();
        });
    // The tooltip stays up about a second after the last wheel step.
    depthSlider->onWheelEditOccurred = ifAlive(
        [](ModRow& row)
        {
            row.depthSlider->fireIdleHoverFor(1000);
            row.showDepthTooltip();
        });
    depthSlider->onPopupMenu = ifAlive(
        [](ModRow& row)
        {
            // The tooltip is taken down first so that it does not stay up beside the popup.
            if (row.editor)
                row.editor->look->hideTooltip();
            row.showDepthPopup();
        });
    addAndMakeVisible(*depthSlider);

    curveButton = std::make_unique<w::MenuButton>();
    curveButton->centerTextAndExcludeArrow = true;
    curveButton->setLabel("-");
    curveButton->onClick = ifAlive([](ModRow& row) { row.showCurveMenu(); });
    addAndMakeVisible(*curveButton);
    targetButton = std::make_unique<w::MenuButton>();
    targetButton->setLabel("TARGET");
    targetButton->onClick = ifAlive([](ModRow& row) { row.showTargetMenu(); });
    addAndMakeVisible(*targetButton);

    sourceTimesGlyph = std::make_unique<w::GlyphPainter>(w::GlyphPainter::CLOSE);
    viaTimesGlyph = std::make_unique<w::GlyphPainter>(w::GlyphPainter::CLOSE);
    depthArrowGlyph = std::make_unique<w::GlyphPainter>(w::GlyphPainter::ARROW_LTOR);
    applicationGlyph = std::make_unique<w::GlyphPainter>(w::GlyphPainter::ADD_MOD);
    sourceTimesGlyph->tooltip = "The source, times the via source when there is one";
    viaTimesGlyph->tooltip = "Times the depth";
    depthArrowGlyph->tooltip = "Shaped by the curve, then applied to the target";
    applicationGlyph->tooltip = "The modulation adds to the target's value";
    // The glyphs take the pointer to explain themselves and hand presses on to the row.
    for (auto* g : {sourceTimesGlyph.get(), viaTimesGlyph.get(), depthArrowGlyph.get(),
                    applicationGlyph.get()})
        addAndMakeVisible(*g);

    applicationModeButton = std::make_unique<w::GlyphButton>(w::GlyphPainter::MUL_MOD);
    applicationModeButton->onClick =
        ifAlive([](ModRow& row) { row.applyChange(applicationModeToggle()); });
    addChildComponent(*applicationModeButton);

    // Must come last: refreshRow touches every widget created above without checking for null.
    refreshRow();
}

template <typename Traits> ModRow<Traits>::~ModRow() = default;

// Looked up afresh on each call, so the row sees whatever the pane's table holds now.
template <typename Traits> RoutingRow& ModRow<Traits>::row()
{
    return pane->routingTable[static_cast<std::size_t>(index)];
}

// Brings the widgets in line with the record and metadata without sending anything, so it can run
// on incoming data without echoing it back.
template <typename Traits> void ModRow<Traits>::refreshRow()
{
    // The previous multiplicative flag goes in and the resulting one is kept, so the answer
    // carries over from one refresh to the next and is also there for the depth popup and the
    // polarity test.
    view = rowView(pane->matrixMetadata, row(), index, targetAllowsMultiplicative);
    targetAllowsMultiplicative = view.targetAllowsMultiplicative;
    const bool c = view.consistent;
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             powerButton.get(), sourceButton.get(), sourceViaButton.get(), depthSlider.get(),
             curveButton.get(), targetButton.get(), sourceTimesGlyph.get(), viaTimesGlyph.get(),
             depthArrowGlyph.get(), applicationGlyph.get()})
        child->setVisible(c);
    makeConsistentButton->setVisible(!c);
    // An inconsistent row shows only the "Make Consistent" button. The mode button is not in the
    // list above and has to be hidden separately, and the labels are left as they were because
    // they cannot be seen.
    if (!c)
    {
        applicationModeButton->setVisible(false);
        makeConsistentButton->setLabel(view.makeConsistentLabel);
        repaint();
        return;
    }
    sourceButton->setLabel(view.source);
    sourceViaButton->setLabel(view.via);
    targetButton->setLabel(view.target);
    targetButton->isInactive = view.targetDimmed;
    curveButton->setLabel(view.curve);
    // The mode button and the plain glyph occupy the same rectangle, so exactly one of them may be
    // visible. The glyph was shown by the loop above and is hidden again here when the button
    // takes its place.
    if (view.showModeButton)
    {
        applicationModeButton->glyph = glyphNamed(view.modeGlyph);
        applicationModeButton->tooltip =
            applicationModeButton->glyph == w::GlyphPainter::MUL_MOD
                ? "The modulation scales the target's value (click to add to it)"
                : "The modulation adds to the target's value (click to scale it)";
        applicationGlyph->setVisible(false);
        applicationModeButton->setVisible(true);
    }
    else
    {
        applicationModeButton->setVisible(false);
        applicationGlyph->glyph = w::GlyphPainter::ADD_MOD;
        applicationGlyph->setVisible(true);
    }
    repaint();
}

// Sends the complete record, not the changed field, so any edit must already be in row(). Without
// a send path the edit stays local.
template <typename Traits> void ModRow<Traits>::pushRowUpdate(bool resend)
{
    if (auto* sends = pane->sendPath())
        sendRowUpdate(*sends, pane->forZone, index, row(), resend);
}

// The order matters: the edit comes before the push, which reads the record, and the
// multiplicative flag is stored before the refresh, which passes it to rowView. All parts of a
// change but the push are optional.
template <typename Traits> void ModRow<Traits>::applyChange(const RowChange& change)
{
    if (change.edit)
        change.edit(row());
    if (change.allowsMultiplicative)
        targetAllowsMultiplicative = *change.allowsMultiplicative;
    pushRowUpdate(change.resend);
    if (change.refresh)
        refreshRow();
}

// A choice carries either a change to this row or a clipboard-style command; a change wins if both
// are set, and a choice with neither does nothing.
template <typename Traits> void ModRow<Traits>::runMenuChoice(const RowMenuChoice& choice)
{
    if (choice.change)
        applyChange(*choice.change);
    else if (choice.command)
        if (auto* sends = pane->sendPath())
            runRowCommand(*choice.command, *sends, pane->forZone, index, row(), pane->clipboard);
}

template <typename Traits> void ModRow<Traits>::showRowMenu(const Menu& menu)
{
    // The menu is shown asynchronously, and incoming data may rebuild the rows while it is open,
    // so the choice has to find the row again.
    juce::WeakReference<ModRow> self(this);
    pane->showMenu(toPopupMenu(menu,
                               [self](const RowMenuChoice& c)
                               {
                                   if (auto* r = self.get())
                                       r->runMenuChoice(c);
                               }));
}

template <typename Traits> void ModRow<Traits>::showSourceMenu(bool forVia)
{
    showRowMenu(sourceMenu(pane->matrixMetadata, row(), forVia));
}

template <typename Traits> void ModRow<Traits>::showCurveMenu()
{
    showRowMenu(curveMenu(pane->matrixMetadata, row()));
}

template <typename Traits> void ModRow<Traits>::showTargetMenu()
{
    showRowMenu(targetMenu(pane->matrixMetadata, row()));
}

// The clipboard state is read when the menu is built, so the menu reflects whether something had
// been copied at that moment.
template <typename Traits> void ModRow<Traits>::showRowContextMenu()
{
    showRowMenu(rowContextMenu(index, pane->clipboard.has_value()));
}

template <typename Traits> void ModRow<Traits>::showDepthPopup()
{
    juce::PopupMenu menu;
    menu.addSectionHeader(view.target);
    menu.addSeparator();
    // The type-in needs the editor's roles, so without an editor the popup offers only the
    // application modes.
    if (editor)
        menu.addCustomItem(-1, std::make_unique<ModDepthTypein<Traits>>(*editor, *this), nullptr,
                           "Depth");
    juce::WeakReference<ModRow> self(this);
    const auto modes = toPopupMenu(depthApplicationItems(row(), targetAllowsMultiplicative),
                                   [self](const RowMenuChoice& c)
                                   {
                                       if (auto* r = self.get())
                                           r->runMenuChoice(c);
                                   });
    // The mode items are built as a menu of their own and copied over one by one, which puts them
    // at the top level beside the type-in and keeps their actions.
    for (juce::PopupMenu::MenuItemIterator it(modes); it.next();)
        menu.addItem(it.getItem());
    pane->showMenu(std::move(menu));
}

template <typename Traits> void ModRow<Traits>::applyTypedDepth(const std::string& text)
{
    // Without the extra payload the typed text is not converted, and the entry is ignored without
    // a message.
    if (!row().extraPayload)
        return;
    const auto typed = depthFromTypedText(row(), text);
    if (typed.depth)
    {
        // The converted value is a real depth, so it goes to the attachment and bypasses the
        // slider's cubic rescaling. The attachment's change callback does the sending, which is
        // why no push follows here.
        depthAttachment->setValueFromGUI(*typed.depth);
        // The whole row is repainted, not just the slider, because paintOverChildren draws a
        // second bar from the same value.
        repaint();
        return;
    }
    // A failed conversion leaves the depth unchanged; it is logged, and shown to the user when
    // there is an editor.
    KLVN_LOG_WARNING("Modulation Conversion Error " + typed.error);
    if (editor)
        editor->dialogs->displayError("Unable to convert modulation type-in",
                                      depthTypeinErrorMessage(text, row(), typed.error));
}

// Refreshes the contents only; showDepthTooltip makes it visible. The depth callback calls this on
// each change so that a tooltip already on screen follows the drag.
template <typename Traits> void ModRow<Traits>::updateDepthTooltip()
{
    tooltip = depthTooltip(pane->matrixMetadata, row(), view);
    if (!editor)
        return;
    // Without values from the target there is just a list of plain lines; otherwise each line has
    // left, centre and right texts and an optional glyph.
    if (!tooltip.fromTarget)
    {
        std::vector<std::string> lines;
        for (const auto& r : tooltip.rows)
            lines.push_back(r.left);
        editor->look->setTooltipContents(tooltip.title, lines);
        return;
    }
    namespace jcmp = nxa::jucegui::components;
    std::vector<jcmp::ToolTip::Row> rows;
    for (const auto& r : tooltip.rows)
    {
        jcmp::ToolTip::Row out;
        // An empty glyph name turns the glyph off, so the fallback assigned next is not shown for
        // it.
        out.hasGlyph = !r.glyph.empty();
        out.glyph =
            r.glyph == "volume" ? jcmp::GlyphPainter::VOLUME : jcmp::GlyphPainter::LEFT_RIGHT;
        out.leftAlignText = r.left;
        out.centerAlignText = r.centre;
        out.rightAlignText = r.right;
        rows.push_back(std::move(out));
    }
    editor->look->updateTooltipContents(tooltip.title, rows);
}

template <typename Traits> void ModRow<Traits>::showDepthTooltip()
{
    updateDepthTooltip();
    if (editor)
        editor->look->showTooltip(*depthSlider);
}

template <typename Traits> void ModRow<Traits>::mouseDown(const juce::MouseEvent& e)
{
    // Presses that began on another component are ignored, so a widget's own right-click menu does
    // not bring up the row menu as well.
    if (e.mods.isPopupMenu() && e.eventComponent == this)
        showRowContextMenu();
}

template <typename Traits> void ModRow<Traits>::mouseDrag(const juce::MouseEvent& e)
{
    if (e.eventComponent != this || !e.mouseWasDraggedSinceMouseDown())
        return;
    // Drag events keep arriving while the mouse moves; the active check lets only the first start
    // a drag. Without a container among the parents, rows cannot be dragged.
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (!container || container->isDragAndDropActive())
        return;
    const float scale =
        getTopLevelComponent() ? getTopLevelComponent()->getDesktopScaleFactor() : 1.f;
    // The snapshot is taken at the display's scale and the same scale is given to the drag image,
    // so it stays sharp at normal size: a row 400 wide at scale 2 gives an 800 pixel image drawn
    // 400 wide.
    auto image = createComponentSnapshot(getLocalBounds(), true, scale);
    image.multiplyAllAlphas(0.7f);
    container->startDragging(juce::String(dragDescription(index)), this,
                             juce::ScaledImage(image, scale), true);
}

template <typename Traits> void ModRow<Traits>::paint(juce::Graphics& g)
{
    if (isDragOver)
        g.fillAll(juce::Colours::white.withAlpha(0.15f));
}

// Draws a fainter bar that mirrors the depth about the slider's centre, for rows whose polarity is
// 1. It is painted after the children because it lies on top of the slider.
template <typename Traits> void ModRow<Traits>::paintOverChildren(juce::Graphics& g)
{
    if (!depthSlider->isVisible() || !row().source)
        return;
    if (rowPolarity(pane->matrixMetadata, row(), targetAllowsMultiplicative) != 1)
        return;
    // This is the rescaled position, the one the slider draws. With a usable width of 100 and a
    // position of 0.75, the value sits at 75, the mirror at 25, and the bar covers 25 to 50. At
    // 0.5 the bar has no width.
    const float v = depthRescaler->getValue01();
    const auto b = depthSlider->getBounds().toFloat();
    const float gutter = 3.f;
    const float width = std::max(std::max(b.getWidth(), 0.f) - 4.f, 0.f);
    const float left = b.getX() + 2.f;
    const float centre = left + width * 0.5f;
    const float mirror = left + (1.f - v) * width;
    const auto colour = depthSlider->colour("value");
    g.setColour(colour.withAlpha(depthSlider->isEnabled() ? 0.35f : 0.15f));
    g.fillRect(juce::Rectangle<float>(
        std::min(centre, mirror), b.getY() + gutter + 2.f, std::abs(centre - mirror),
        std::max(std::max(b.getHeight() - 2 * gutter, 0.f) - 4.f, 0.f)));
}

// All widgets are placed whether visible or not, so refreshRow can switch between them without a
// new layout.
template <typename Traits> void ModRow<Traits>::resized()
{
    const auto l = rowLayout(getWidth(), getHeight());
    place(*makeConsistentButton, l.makeConsistent);
    place(*powerButton, l.power);
    place(*sourceButton, l.source);
    place(*sourceTimesGlyph, l.sourceTimes);
    place(*sourceViaButton, l.via);
    place(*viaTimesGlyph, l.viaTimes);
    place(*depthSlider, l.depth);
    place(*depthArrowGlyph, l.depthArrow);
    place(*curveButton, l.curve);
    place(*applicationGlyph, l.application);
    place(*applicationModeButton, l.application);
    place(*targetButton, l.target);
}

template <typename Traits> bool ModRow<Traits>::handleKeyCommand(KeyCommands command)
{
    const auto c = rowKeyCommand(command);
    auto* sends = pane->sendPath();
    // Returning false reports the key as unused, both for a command that rows do not know and when
    // nothing can be sent.
    if (!c || !sends)
        return false;
    return handleRowKeyCommand(*c, *sends, pane->forZone, index, row(), pane->clipboard);
}

template <typename Traits> bool ModRow<Traits>::isInterestedInDragSource(const SourceDetails& d)
{
    // The cast fails for a row of the other traits, and the pane comparison rejects rows of
    // another pane: a row index has meaning only within its own table. A row is no target for
    // itself.
    const auto* other = dynamic_cast<ModRow*>(d.sourceComponent.get());
    return d.description.toString().startsWith("modrow:") && other && other->pane == pane &&
           other != this;
}

template <typename Traits> void ModRow<Traits>::itemDragEnter(const SourceDetails&)
{
    isDragOver = true;
    repaint();
}

template <typename Traits> void ModRow<Traits>::itemDragExit(const SourceDetails&)
{
    isDragOver = false;
    repaint();
}

template <typename Traits> void ModRow<Traits>::itemDropped(const SourceDetails& d)
{
    // The highlight is cleared before the description is parsed, so it goes away even when the
    // drop leads to no reorder.
    isDragOver = false;
    if (const auto from = rowFromDragDescription(d.description.toString().toStdString()))
        if (auto* sends = pane->sendPath())
            sendReorder(*sends, pane->forZone, *from, index);
    repaint();
}

// ---- pane ----

template <typename Traits>
ModPane<Traits>::ModPane(const EditorRoles* e, bool fz) : NamedPanel(""), HasEditor(e), forZone(fz)
{
    viewport = std::make_unique<juce::Viewport>();
    viewport->setScrollBarThickness(6);
    content = std::make_unique<juce::Component>();
    // The false keeps ownership of the content with the pane's pointer, so the viewport must not
    // delete it.
    viewport->setViewedComponent(content.get(), false);
    addAndMakeVisible(*viewport);
    hasHamburger = false;
    setName(Traits::title);
    // Components start enabled, so this counts as a change: it hides the viewport and runs a
    // rebuild that creates no rows. Rows appear once active metadata arrives.
    setActive(false);
}

template <typename Traits> ModPane<Traits>::~ModPane()
{
    // The content is detached from the viewport before the rows go. The rows point back to the
    // pane without owning it and edit its table, so they are destroyed here while the pane's
    // members still exist.
    clipboard.reset();
    if (viewport)
        viewport->setViewedComponent(nullptr, false);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        it->reset();
}

// The override takes precedence over the editor. The result is null when neither is set, and
// callers have to check for that.
template <typename Traits> EditorSends* ModPane<Traits>::sendPath() const
{
    if (sendsOverride)
        return sendsOverride;
    return editor ? &editor->data->sends : nullptr;
}

template <typename Traits> void ModPane<Traits>::showMenu(juce::PopupMenu menu)
{
    if (menuSeam)
    {
        menuSeam(std::move(menu));
        return;
    }
    menu.showMenuAsync(editor ? editor->menus->defaultPopupMenuOptions()
                              : juce::PopupMenu::Options{});
}

template <typename Traits> void ModPane<Traits>::setActive(bool active)
{
    const bool was = isEnabled();
    setEnabled(active);
    viewport->setVisible(active);
    // Rows are rebuilt only on a real change of state, so repeated metadata with the same state
    // keeps the existing row objects and whatever menu refers to them.
    if (was != active)
    {
        rebuildRows(true);
        resized();
    }
}

// Creates missing rows and refreshes the others; with force it replaces them all. On an inactive
// pane a forced pass only takes the rows out of the content: the objects stay in their slots until
// the next forced pass on an active pane replaces them.
template <typename Traits> void ModPane<Traits>::rebuildRows(bool force)
{
    bool built = false;
    for (int i = 0; i < numModRows; ++i)
    {
        auto& slot = rows[static_cast<std::size_t>(i)];
        if (slot && force && slot->getParentComponent() == content.get())
            content->removeChildComponent(slot.get());
        if (!isEnabled())
            continue;
        if (force || !slot)
        {
            slot = std::make_unique<ModRow<Traits>>(editor, i, *this);
            content->addAndMakeVisible(*slot);
            built = true;
        }
        else
        {
            slot->refreshRow();
        }
    }
    // New rows have no bounds yet, so they would stay invisible without a layout.
    if (force || built)
        resized();
    applyModulationTheme(*this, Traits::forZone);
}

template <typename Traits> void ModPane<Traits>::refreshRows()
{
    for (auto& r : rows)
        if (r)
            r->refreshRow();
}

template <typename Traits> void ModPane<Traits>::resized()
{
    NamedPanel::resized();
    if (!isEnabled())
        return;
    // Changing the bounds of the content or viewport can move the view, so the scroll position is
    // saved here and restored at the end.
    const int scroll = viewport->getViewPositionY();
    const auto area = getContentArea();
    const auto l =
        matrixLayout(area.getWidth(), area.getHeight(), viewport->getScrollBarThickness());
    const juce::Rectangle<int> contentBounds(0, 0, l.contentWidth, l.contentHeight);
    // Bounds are set only when they differ, here and below, which avoids needless layout passes.
    if (content->getBounds() != contentBounds)
        content->setBounds(contentBounds);
    if (viewport->getBounds() != area)
        viewport->setBounds(area);
    for (int i = 0; i < numModRows; ++i)
        if (auto& r = rows[static_cast<std::size_t>(i)])
        {
            // One pixel is left free below each row: at a row height of 24, row 2 starts at 48 and
            // is 23 high.
            const juce::Rectangle<int> b(0, i * l.rowHeight, content->getWidth(), l.rowHeight - 1);
            if (r->getBounds() != b)
                r->setBounds(b);
        }
    viewport->setViewPosition(viewport->getViewPositionX(), scroll);
}

template <typename Traits> void ModPane<Traits>::receiveMatrixMetadata(const MatrixMetadata& md)
{
    // Activation comes first and may build rows against the old metadata; the unforced pass after
    // the assignment then refreshes them with the new. Inactive metadata is not stored, so the
    // last active set is kept.
    setActive(md.active);
    if (!md.active)
        return;
    matrixMetadata = md;
    rebuildRows(false);
}

template <typename Traits> void ModPane<Traits>::receiveRoutingTable(const RoutingRows& table)
{
    // The table is stored even while the pane is inactive, so rows built on a later activation
    // start from the current routes.
    routingTable = table;
    refreshRows();
}

template <typename Traits> void ModPane<Traits>::refreshFromModel(const MatrixPaneState& state)
{
    try
    {
        receiveMatrixMetadata(matrixMetadataFromPane(state));
        // A state without "routes" updates the metadata alone and leaves the table as it was.
        if (state.routingTable.value.is_object() && state.routingTable.value.find("routes"))
            receiveRoutingTable(routingTableFromJson(state.routingTable.value));
    }
    catch (const std::exception&)
    {
        // A record that does not read keeps what the pane showed.
    }
}

// The member templates are defined in this source file, so other sources can link only against the
// traits instantiated here; a new traits type needs its own pair of lines.
template struct ModRow<ModPaneZoneTraits>;
template struct ModRow<ModPaneGroupTraits>;
template struct ModPane<ModPaneZoneTraits>;
template struct ModPane<ModPaneGroupTraits>;
} // namespace klvn::ui::app::edit_screen

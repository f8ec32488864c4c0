/*
 * Builds the mapping tab and carries data between the engine, the zone map with its keyboard
 * strip, and the column of field widgets. Zone data enters through the setters, which write it
 * into the shared model and then refresh what shows it; edits leave through the field attachments
 * and the send connection. A drag keeps its state in the model from enter to drop, so that the map
 * can preview it, and the drop hands its point to the functions of MappingDrops. The constructor
 * makes the map page, then the connection, then the fields that refer to it, and the destructor
 * releases users before what they use.
 */
#include "mapping-pane/MappingDisplay.h"

#include <algorithm>

#include "connectors/BoundControl.h"
#include "editor-shared-ui/EditorSendConnection.h"
#include "editor-shared-ui/SampleDropSource.h"
#include "mapping-pane/SidebarSupport.h"
#include "infrastructure/PathText.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/TickSeparatorLabel.h"
#include "nxa/jucegui/components/ZoomContainer.h"

namespace klvn::ui::app::edit_screen
{
namespace jcmp = nxa::jucegui::components;

// The page keeps no view state of its own: the zoom container calls it as its client, and it
// passes the visible range on to the owner. Its children keep their size while zooming; just the
// range they draw changes.
class MappingDisplay::LayoutAndKeyboard : public juce::Component, public jcmp::ZoomContainerClient
{
  public:
    // Both children take a reference to the owner's model, so the model has to be constructed
    // before the page and outlive it.
    LayoutAndKeyboard(MappingDisplay& owner, const ColourSource& colours)
        : owner(owner), display(owner.model, colours), keyboard(owner.model, colours)
    {
        addAndMakeVisible(display);
        addAndMakeVisible(keyboard);
    }

    juce::Component* getComponent() override { return this; }
    bool supportsVerticalZoom() const override { return true; }
    bool supportsHorizontalZoom() const override { return true; }
    void setHorizontalZoom(float start, float zoom) override
    {
        owner.setHorizontalView(start, zoom);
    }
    void setVerticalZoom(float start, float zoom) override { owner.setVerticalView(start, zoom); }

    /// The map over all but the strip's 18 pixels at the bottom.
    void resized() override
    {
        // The clamps matter while the page is very low: at a height of 10 the map gets 0 pixels
        // and the strip starts at 0 and takes all 10, so no child gets a negative size.
        const int W = getWidth(), H = getHeight();
        display.setBounds(0, 0, W, std::max(0, H - 18));
        keyboard.setBounds(0, std::max(0, H - 18), W, std::min(18, H));
    }

    MappingDisplay& owner;
    // The strip goes first, so that a held note's note-off goes out while the model exists.
    ZoneLayoutDisplay display;
    // Members are destroyed in reverse order of declaration, so standing after the map is what
    // makes the strip go first. Keep it last.
    ZoneLayoutKeyboard keyboard;
};

MappingDisplay::MappingDisplay(EngineCopies& copies, EditorSends& sends, ColourSource c)
    : model(copies, sends), colours(std::move(c))
{
    // The two raw pointers are taken before the page moves into the zoom container. They stay
    // valid because the move passes on ownership and leaves the page where it is in memory.
    auto page = std::make_unique<LayoutAndKeyboard>(*this, colours);
    layoutDisplay = &page->display;
    layoutKeyboard = &page->keyboard;
    zoomContainer = std::make_unique<jcmp::ZoomContainer>(std::move(page));
    // At least 38 of the 128 keys and 32 of the 128 velocities stay in view.
    zoomContainer->minimumHorizontalFraction = 0.296875;
    zoomContainer->minimumVerticalFraction = 0.25;
    addAndMakeVisible(*zoomContainer);
    header.setTitle("Mapping zone header");
    addAndMakeVisible(header);
    // The float fields show their values in the editor's tooltip.
    connection = std::make_unique<WithEditorValueTooltip<SendsConnection>>(*this, sends);
    // The connection has to exist by now, since the attachments and the widget setup are given a
    // reference to it.
    buildFields();
    setTitle("Mapping");
    setDescription("Mapping");
    setWantsKeyboardFocus(true);
}

// The map and its strip go first, so that a held note's note-off is sent while the model still
// exists; every widget goes before the attachment it shows.
MappingDisplay::~MappingDisplay()
{
    // With the raw pointers cleared first, a rangesChanged callback that arrives during the
    // teardown finds no map and skips it.
    layoutKeyboard = nullptr;
    layoutDisplay = nullptr;
    zoomContainer.reset();
    for (auto& w : intEditors)
        w.reset();
    for (auto& w : floatEditors)
        w.reset();
    fields.reset();
    // The connection comes last: the widgets and attachments released above were set up with a
    // reference to it.
    connection->endLifetime();
}

bool MappingDisplay::handleKeyCommand(KeyCommands command)
{
    if (!editScreenCommand)
        return false;
    // A missing mode hook counts as not being in zone mode, so then copy and paste alone pass,
    // unless the map's gestures allow zone edits in group mode.
    const bool zoneMode = editScreenInZoneMode && editScreenInZoneMode();
    if (!zoneMode && !layoutDisplay->gestures.zoneEditsInGroupMode &&
        command != KeyCommands::copy && command != KeyCommands::paste)
        return false;
    return editScreenCommand(command);
}

// Builds one widget per field and stores it under the field's own index. An integer field thus
// leaves its slot in floatEditors null, a float field leaves its slot in intEditors null, and a
// field without text has no label, which is why the code that walks these arrays tests for null.
void MappingDisplay::buildFields()
{
    using namespace mapping_field;
    // The Alt key is read when the attachments ask for it, not now, so pressing it in the middle
    // of a drag still takes effect.
    fields = std::make_unique<MappingFieldAttachments>(
        model, *connection, [] { return juce::ModifierKeys::currentModifiers.isAltDown(); });
    // Answers for field i whether a change should snap at this moment: its float widget must exist
    // and be held by the mouse, with Shift up. A typed value or a wheel move with no button down
    // is therefore not quantized.
    fields->quantizeNow = [this](int i)
    {
        const auto& w = floatEditors[static_cast<std::size_t>(i)];
        return w && w->isMouseButtonDown() && !juce::ModifierKeys::currentModifiers.isShiftDown();
    };
    fields->pitchBendUsesGroupChanged = [this] { updatePitchBendEnablement(); };
    // A change of ranges moves zone outlines on the map, so the map has to refresh its summaries
    // as well as this display repainting.
    fields->rangesChanged = [this]
    {
        if (layoutDisplay)
            layoutDisplay->zoneSummariesChanged();
        repaint();
    };

    for (int i = 0; i < count; ++i)
    {
        const auto slot = static_cast<std::size_t>(i);
        if (isInteger(i))
        {
            auto w = std::make_unique<jcmp::DraggableTextEditableDiscreteValue>();
            auto& a = *fields->intAttachments[slot];
            w->attachDataSource(&a);
            connectors::setupIntWidget(*w, a, *connection);
            // A gesture only marks that a begin-edit is due: the first applied change sends it;
            // at its end the engine reports the zones' final layout.
            w->onBeginEdit = [this] { fields->beginIntegerGesture(); };
            w->onEndEdit = [this] { fields->endIntegerGesture(); };
            // The raw pointer stands in for the unique_ptr, which is moved into its slot below.
            // The callback belongs to the widget it points at, so the two end together.
            w->onPopupMenu = [wp = w.get()](const juce::ModifierKeys&) { wp->openTypeIn(); };
            w->setTitle(metaData(i).name);
            addAndMakeVisible(*w);
            intEditors[slot] = std::move(w);
        }
        else if (isFloat(i))
        {
            auto w = std::make_unique<jcmp::DraggableTextEditableValue>();
            auto& a = *fields->floatAttachments[slot];
            w->attachDataSource(&a);
            connectors::setupFloatWidget(*w, a, *connection);
            if (i == pitchBendDown || i == pitchBendUp)
            {
                // The scale is a share of the whole range, hence the division by r. With a range
                // of 4800, 8 pixels move 8 * 100 / (8 * 4800) = 1/48 of it, which is 100 units.
                // The test on r keeps a field with an empty range from dividing by zero.
                const float r = a.getMax() - a.getMin();
                if (r > 0.f)
                    w->dragScale = 100.f / (8.f * r); // one semitone per 8 pixels
                w->onPopupMenu = [this, target = w.get()](const juce::ModifierKeys&)
                {
                    // The test is made at the click, since the lead zone may have gone after the
                    // callback was installed.
                    if (model.active)
                        pitchBendMenu().showMenuAsync(menuOptions ? menuOptions(target)
                                                                  : juce::PopupMenu::Options());
                };
            }
            else if (i == pitch)
            {
                // Tuning gets its own drag speed: the coarse scale shrinks as the range grows, so
                // a pixel is worth the same amount whatever the range, while the fine scale is a
                // fixed number.
                const float r = a.getMax() - a.getMin();
                if (r != 0.f)
                {
                    w->dragScale = 5.f / r;
                    w->fineDragScale = 0.02f;
                }
            }
            w->setTitle(metaData(i).name);
            addAndMakeVisible(*w);
            floatEditors[slot] = std::move(w);
        }
        // label returns null for a field that shows no text; its slot in labels stays empty and
        // resized skips it.
        if (const char* text = label(i))
        {
            auto l = std::make_unique<jcmp::Label>();
            l->setText(text);
            l->justification = juce::Justification::centredRight;
            addAndMakeVisible(*l);
            labels[slot] = std::move(l);
        }
    }
    const std::array<std::tuple<int, jcmp::GlyphPainter::GlyphType, const char*>, 3> glyphKinds{
        {{amplitude, jcmp::GlyphPainter::VOLUME, "Zone volume"},
         {pan, jcmp::GlyphPainter::PAN, "Zone pan"},
         {pitch, jcmp::GlyphPainter::TUNING, "Zone tuning"}}};
    for (const auto& [i, type, tooltip] : glyphKinds)
    {
        auto g = std::make_unique<jcmp::GlyphPainter>(type);
        g->tooltip = tooltip;
        addAndMakeVisible(*g);
        glyphs[static_cast<std::size_t>(i)] = std::move(g);
    }
    // The first three ticks stand between the start and end fields of a row, the other four
    // between a range row and the crossfade row below it. The index decides both the kind here and
    // the place in resized, so the two must change together.
    for (std::size_t t = 0; t < ticks.size(); ++t)
    {
        ticks[t] = std::make_unique<jcmp::TickSeparatorLabel>(t < 3 ? 0 : 1);
        addAndMakeVisible(*ticks[t]);
    }
    // Sets the starting state of the pitch-bend fields; setActive returns early when nothing
    // changes and cannot be relied on for it.
    updatePitchBendEnablement();
}

void MappingDisplay::updatePitchBendEnablement()
{
    const bool live = fields->pitchBendLive();
    for (const int i : {mapping_field::pitchBendDown, mapping_field::pitchBendUp})
        if (auto& w = floatEditors[static_cast<std::size_t>(i)])
        {
            w->setEnabled(live);
            // A field that is not live lets clicks fall through to this display, whose mouseDown
            // opens the pitch-bend menu for that row. Without this, a right-click on a greyed
            // field would not offer the way back to the zone's own ranges.
            w->setInterceptsMouseClicks(live, live);
            w->repaint();
        }
}

// Builds a new menu at each call, so that the tick shows the model's present flag. It is empty
// while no lead zone is active or the attachment is missing.
juce::PopupMenu MappingDisplay::pitchBendMenu()
{
    juce::PopupMenu menu;
    if (!model.active || !fields->pitchBendUsesGroup)
        return menu;
    menu.addSectionHeader("Pitch Bend");
    menu.addSeparator();
    menu.addItem("Use Group Ranges", true, model.mappingView.pbGrp,
                 [weak = juce::Component::SafePointer<MappingDisplay>(this)]()
                 {
                     // The menu runs asynchronously and may outlive the display, so the item holds
                     // a weak pointer and does nothing once the display is gone.
                     if (!weak)
                         return;
                     auto& a = *weak->fields->pitchBendUsesGroup;
                     // Toggles the value as it stands at the click, not as it was when the menu
                     // opened: 0 becomes 1 and anything else becomes 0.
                     a.setValueFromGUI(a.getValue() != 0 ? 0 : 1);
                 });
    return menu;
}

void MappingDisplay::mouseDown(const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        return;
    // The sensitive area is the whole row: the union runs from the label's left edge to the right
    // edge of the upper field and so takes in the lower field and the gaps. If one of the two is
    // missing or has no size, the other alone is used.
    auto area = labels[mapping_field::pitchBendDown]
                    ? labels[mapping_field::pitchBendDown]->getBounds()
                    : juce::Rectangle<int>();
    const auto upper = floatEditors[mapping_field::pitchBendUp]->getBounds();
    area = area.isEmpty() ? upper : (upper.isEmpty() ? area : area.getUnion(upper));
    if (area.contains(e.getPosition()) && model.active)
        pitchBendMenu().showMenuAsync(menuOptions ? menuOptions(this) : juce::PopupMenu::Options());
}

void MappingDisplay::setZoneMappingSummaries(const std::vector<JsonRecord>& structure)
{
    model.setZoneMappingSummaries(readZoneMappingSummaries(structure));
    layoutDisplay->zoneSummariesChanged();
    repaint();
}

void MappingDisplay::setLeadZoneMapping(const ZoneMappingData& mapping)
{
    model.mappingView = mapping;
    // This follows the assignment because the flag that hands the ranges to the group arrives
    // within the mapping.
    updatePitchBendEnablement();
    layoutKeyboard->repaint();
    repaint();
}

void MappingDisplay::setLeadZoneMapping(bool present, const tao::json::value& mapping)
{
    if (present)
    {
        // Reading starts from a copy of the current mapping, so a member that the reader leaves
        // untouched keeps its last value.
        auto read = model.mappingView;
        readZoneMappingData(mapping, read);
        setLeadZoneMapping(read);
    }
    // Activation comes after the mapping is stored, so that the fields are attached to the new
    // values and do not show the previous zone's first. With no mapping present the old one stays
    // in the model while the fields are detached.
    setActive(present);
}

void MappingDisplay::setLeadZone(const WireZoneAddress& lead)
{
    model.setLeadZone(lead);
    repaint();
}

void MappingDisplay::setActive(bool active)
{
    // Leaving early keeps repeated mapping messages for an active zone from detaching and
    // reattaching widgets that may be in use.
    if (model.active == active)
        return;
    model.active = active;
    // A key still held on the strip is let go here, as the zone it was played for is no longer
    // there to edit.
    if (!active)
        layoutKeyboard->logic.releaseHeldNote();
    header.setEnabled(active);
    header.setInterceptsMouseClicks(active, active);
    // Takes a null pointer, because the arrays below have gaps for the fields that lack a given
    // kind of widget.
    const auto enable = [active](juce::Component* c)
    {
        if (c == nullptr)
            return;
        c->setEnabled(active);
        c->setInterceptsMouseClicks(active, active);
        c->repaint();
    };
    for (auto& t : ticks)
        enable(t.get());
    for (auto& l : labels)
        enable(l.get());
    for (auto& g : glyphs)
        enable(g.get());
    // An inactive field shows no value: it is detached until a lead zone arrives.
    for (std::size_t i = 0; i < floatEditors.size(); ++i)
        if (auto& w = floatEditors[i])
        {
            enable(w.get());
            w->attachDataSource(active ? fields->floatAttachments[i].get() : nullptr);
        }
    for (std::size_t i = 0; i < intEditors.size(); ++i)
        if (auto& w = intEditors[i])
        {
            enable(w.get());
            w->attachDataSource(active ? fields->intAttachments[i].get() : nullptr);
        }
    // This has to come after the loops: they enable the pitch-bend fields along with the rest,
    // even when the zone uses its group's ranges.
    updatePitchBendEnablement();
    repaint();
}

// Writes the same start and zoom into the map and the strip, which keeps the keys under the zones
// they belong to. The strip's values go straight into its logic, so it needs an explicit repaint.
void MappingDisplay::setHorizontalView(double start, double zoom)
{
    layoutDisplay->setHorizontalView(start, zoom);
    layoutKeyboard->logic.hOffset = start;
    layoutKeyboard->logic.hZoom = zoom;
    layoutKeyboard->repaint();
    zoomContainer->repaint();
}

void MappingDisplay::setVerticalView(double start, double zoom)
{
    // The strip has no velocity axis, so the map alone takes the vertical view.
    layoutDisplay->setVerticalView(start, zoom);
}

void MappingDisplay::resized()
{
    const int W = getWidth();
    header.setBounds(0, 0, W, 20);
    zoomContainer->setBounds(layoutArea());

    using namespace mapping_field;
    // Positions are measured from the right edge, so the column keeps its place there at any
    // width. At a width of 800 the root-key label spans 595 to 764 and its field 768 to 800, just
    // right of the map, which ends at 594.
    const auto place = [W](juce::Component* c, int fromRight, int y, int w, int h)
    {
        if (c != nullptr)
            c->setBounds(W - fromRight, y, w, h);
    };
    const auto at = [](auto& slots, int i) { return slots[static_cast<std::size_t>(i)].get(); };
    place(at(labels, rootKey), 205, 23, 169, 16);
    place(at(intEditors, rootKey), 32, 23, 32, 16);
    // Rows of a start and an end field: key range, key crossfades, velocity range, crossfades.
    for (const auto& [first, y] : {std::pair{keyStart, 47}, std::pair{keyFadeStart, 71},
                                   std::pair{velocityStart, 95}, std::pair{velocityFadeStart, 119}})
    {
        place(at(labels, first), 205, y, 129, 16);
        place(at(intEditors, first), 72, y, 32, 16);
        // The end field is taken to be the index right after the start field, so the order of the
        // constants in mapping_field must keep such pairs together.
        place(at(intEditors, first + 1), 32, y, 32, 16);
    }
    // The long ticks sit in the 8-pixel gap between two fields: here the fields leave 40 to 32
    // from the right free and the tick covers 38 to 34. The short ones are centred under each
    // field of a range row, in the gap above the crossfade row.
    place(ticks[0].get(), 38, 49, 4, 12);
    place(ticks[3].get(), 58, 65, 4, 4);
    place(ticks[4].get(), 18, 65, 4, 4);
    place(ticks[1].get(), 38, 97, 4, 12);
    place(ticks[5].get(), 58, 113, 4, 4);
    place(ticks[6].get(), 18, 113, 4, 4);
    place(at(labels, pitchBendDown), 205, 143, 97, 16);
    place(at(floatEditors, pitchBendDown), 104, 143, 48, 16);
    place(ticks[2].get(), 54, 145, 4, 12);
    place(at(floatEditors, pitchBendUp), 48, 143, 48, 16);
    place(at(glyphs, pitch), 66, 169, 16, 16);
    place(at(floatEditors, pitch), 48, 169, 48, 16);
    place(at(glyphs, amplitude), 66, 193, 16, 16);
    place(at(floatEditors, amplitude), 48, 193, 48, 16);
    place(at(labels, tracking), 171, 217, 53, 16);
    place(at(floatEditors, tracking), 118, 217, 40, 16);
    place(at(glyphs, pan), 66, 217, 16, 16);
    place(at(floatEditors, pan), 48, 217, 48, 16);
}

namespace
{
std::vector<std::filesystem::path> pathsOf(const juce::StringArray& files)
{
    std::vector<std::filesystem::path> out;
    // toStdString gives UTF-8, while a path built from a plain string would read it in the
    // platform's own encoding on Windows. The helper keeps names with other than ASCII characters
    // intact.
    for (const auto& f : files)
        out.push_back(infrastructure::pathFromUtf8Text(f.toStdString()));
    return out;
}
} // namespace

juce::Rectangle<int> MappingDisplay::layoutArea() const
{
    // Leaves 20 pixels above for the header and 206 at the right for the fields; a display of 500
    // by 300 gives 294 by 280. Layout, the test for the left half and the drop hints share this
    // rectangle, so the hints cover exactly the map page.
    return {0, 20, std::max(0, getWidth() - 206), std::max(0, getHeight() - 20)};
}

bool MappingDisplay::isInterestedInFileDrag(const juce::StringArray& files)
{
    // Besides the answer, the call stores in the model how many items the preview has to lay out.
    return acceptsMappingFileDrag(pathsOf(files), model.dragItemCount);
}

// Shared by enter and move. The dragged file is classified on entry alone, and the moves reuse the
// stored kind and name and update just the position and the half.
void MappingDisplay::trackDrag(const juce::StringArray& files, int x, int y, bool entering)
{
    model.isDraggingOver = true;
    model.dragPosition = layoutPoint({x, y});
    if (entering)
    {
        model.curveAnchor = -1.0;
        model.dropKind = 0;
        dropName.clear();
        // Several files leave the kind at 0, so no panel is painted over the map and its own
        // placement preview stays visible.
        if (files.size() == 1)
        {
            const shared::SampleDropSource d(pathsOf(files)[0]);
            model.dropKind = d.type;
            dropName = d.file;
        }
    }
    if (model.dropKind == shared::SampleDropSource::INSTRUMENT)
        dropOnLeftHalf = onLeftHalf(x);
    repaintDropPreview();
}

void MappingDisplay::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    trackDrag(files, x, y, true);
}

void MappingDisplay::fileDragMove(const juce::StringArray& files, int x, int y)
{
    trackDrag(files, x, y, false);
}

void MappingDisplay::fileDragExit(const juce::StringArray&)
{
    endDrag();
    repaintDropPreview();
}

void MappingDisplay::endDrag()
{
    model.isDraggingOver = false;
    model.dropKind = 0;
    model.curveAnchor = -1.0;
    dropName.clear();
}

PointF MappingDisplay::layoutPoint(juce::Point<int> p) const
{
    // Converts through the component tree, so the page's offset inside the zoom container and
    // below the header is accounted for.
    const auto at = layoutDisplay->getLocalPoint(this, p);
    return {static_cast<double>(at.x), static_cast<double>(at.y)};
}

void MappingDisplay::repaintDropPreview()
{
    layoutDisplay->repaint();
    layoutKeyboard->repaint();
    repaint();
}

void MappingDisplay::modifierKeysChanged(const juce::ModifierKeys&)
{
    if (model.isDraggingOver)
        repaintDropPreview();
}

bool MappingDisplay::onLeftHalf(int x) const
{
    const auto area = layoutArea();
    // The half is that of the visible area, not of the key range, so zoom and scroll play no part.
    // With a map 594 wide, x = 296 is left and 297 is right.
    return x < area.getX() + area.getWidth() / 2;
}

void MappingDisplay::filesDropped(const juce::StringArray& files, int x, int y)
{
    // The preview and the drop read the same placement: the curve anchor goes after the drop.
    model.isDraggingOver = false;
    // The flag and the kind are cleared before the drop runs, so that a repaint it causes, as by a
    // prompt, draws no drag hint.
    model.dropKind = 0;
    dropFilesOnMapping(layoutDisplay->gestures, dropHost, pathsOf(files), layoutPoint({x, y}),
                       currentPointerModifiers(), onLeftHalf(x));
    endDrag();
    repaintDropPreview();
}

bool MappingDisplay::isInterestedInDragSource(const SourceDetails& details)
{
    // A drag that does not come from a browser row yields null and is turned down.
    auto* row = sidebar_support::browserSourceOf(details.sourceComponent.get());
    if (row == nullptr)
        return false;
    // The preview needs the number of samples before the drag enters, so it is counted here: the
    // whole selection if the row belongs to it, otherwise 1.
    model.dragItemCount =
        row->coversSeveralSamples() ? static_cast<int>(row->coveredSampleInfos().size()) : 1;
    return true;
}

void MappingDisplay::trackItemDrag(const SourceDetails& details, bool entering)
{
    model.isDraggingOver = true;
    model.dragPosition = layoutPoint(details.localPosition);
    if (entering)
    {
        model.curveAnchor = -1.0;
        model.dropKind = 0;
        dropName.clear();
        auto* row = sidebar_support::browserSourceOf(details.sourceComponent.get());
        // One row alone has a single kind and name to show; a selection keeps kind 0 and relies on
        // the map's preview.
        if (row != nullptr && !row->coversSeveralSamples())
            if (const auto d = shared::dropSourceOf(sidebar_support::dragItemOf(*row)))
            {
                model.dropKind = d->type;
                dropName = d->file;
            }
    }
    if (model.dropKind == shared::SampleDropSource::INSTRUMENT)
        dropOnLeftHalf = onLeftHalf(details.localPosition.x);
    repaintDropPreview();
}

void MappingDisplay::itemDragEnter(const SourceDetails& details)
{
    trackItemDrag(details, true);
}

void MappingDisplay::itemDragMove(const SourceDetails& details)
{
    trackItemDrag(details, false);
}

void MappingDisplay::itemDragExit(const SourceDetails&)
{
    endDrag();
    repaintDropPreview();
}

void MappingDisplay::itemDropped(const SourceDetails& details)
{
    model.isDraggingOver = false;
    model.dropKind = 0;
    std::vector<shared::BrowserDragItem> rows;
    bool several = false;
    // If the source row has gone by the time of the drop, the list stays empty and the drop
    // function loads nothing.
    if (auto* row = sidebar_support::browserSourceOf(details.sourceComponent.get()))
    {
        several = row->coversSeveralSamples();
        rows = several ? sidebar_support::coveredDragItems(*row)
                       : std::vector<shared::BrowserDragItem>{sidebar_support::dragItemOf(*row)};
    }
    const auto at = details.localPosition;
    dropBrowserRowsOnMapping(layoutDisplay->gestures, dropHost, rows, several, layoutPoint(at),
                             currentPointerModifiers(), onLeftHalf(at.x));
    endDrag();
    repaintDropPreview();
}

// Runs after the children have painted, so the hints lie over the map. A sample or a mixed drag
// returns at once, because for these the map and the strip show the landing zones themselves.
void MappingDisplay::paintOverChildren(juce::Graphics& g)
{
    const int dropKind = model.dropKind;
    if (!model.isDraggingOver || dropKind == 0 || dropKind == shared::SampleDropSource::SAMPLE)
        return;
    const auto colour = [this](std::uint32_t id, float alpha = 1.f)
    {
        const auto c = colours().get(id, alpha);
        return juce::Colour(c.r, c.g, c.b, c.a);
    };
    using theme::ColorMap;
    const auto frame = layoutArea().toFloat();
    if (dropKind == shared::SampleDropSource::INSTRUMENT)
    {
        // The opaque background goes first to hide the map; the tints that follow are translucent
        // and would let the zones show through.
        g.setColour(colour(ColorMap::bg_1));
        g.fillRect(frame);
        g.setFont(sidebar_support::themeFont(theme::ThemeApplier::interMediumFor(13)));
        const float mid = frame.getX() + frame.getWidth() / 2.f;
        auto left = frame.withRight(mid);
        auto right = frame.withLeft(mid);
        // The half under the pointer gets 0.35 and the other 0.15, from the same flag that
        // trackDrag and trackItemDrag keep current.
        g.setColour(colour(ColorMap::accent_1b, dropOnLeftHalf ? 0.35f : 0.15f));
        g.fillRect(left);
        g.setColour(colour(ColorMap::accent_1b, dropOnLeftHalf ? 0.15f : 0.35f));
        g.fillRect(right);
        g.setColour(colour(ColorMap::generic_content_high));
        g.drawText("Drop here to replace part", left, juce::Justification::centred, true);
        g.drawText("Drop here to add to part", right, juce::Justification::centred, true);
        g.setColour(colour(ColorMap::accent_1b));
        g.drawRect(frame, 2.f);
        g.drawVerticalLine(static_cast<int>(mid), frame.getY(), frame.getBottom());
        return;
    }
    // A part replaces the selected part; a multi is refused here.
    if (!drawTextRowsPanel)
        return;
    if (dropKind == shared::SampleDropSource::MULTI)
        drawTextRowsPanel(g, frame, ColorMap::warning_1a, ColorMap::bg_1,
                          ColorMap::generic_content_high,
                          {"Cannot drop multi onto mapping.", "Use the load function"});
    else
        drawTextRowsPanel(g, frame, ColorMap::accent_1b, ColorMap::bg_1,
                          ColorMap::generic_content_high, {"Replace this part with", dropName});
}
} // namespace klvn::ui::app::edit_screen

/*
 * Builds the sample tab of the edit screen: a tab bar with one zoomable waveform page per variant
 * slot, a row of file and variant controls above it, and a column of fields on the right. Variant
 * records enter through `setVariants`, go into the model, and `rebuildForSelectedVariation` then
 * binds new fields by reference to the selected slot of `model.points`. An edit travels back from
 * a field's attachment through `sendFieldUpdate` to the model, which sends it to the engine. While
 * a field gesture is open, incoming records and rebuilds are held, and they are applied from the
 * message loop once it ends. Menus are made afresh on each request, and their actions check that
 * the tab still exists before they touch the model.
 */
#include "mapping-pane/VariantDisplay.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <tao/json/value.hpp>

#include "editor-shared-ui/EditorSendConnection.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorMenus.h"
#include "editor-services/LentServices.h"
#include "mapping-pane/SidebarSupport.h"
#include "browser/Browser.h"
#include "infrastructure/PathText.h"
#include "json_records/CompoundElementJson.h"
#include "json_records/SampleIDJson.h"
#include "sample/SampleManager.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/TabbedComponent.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/ZoomContainer.h"

namespace klvn::ui::app::edit_screen
{
namespace jcmp = nxa::jucegui::components;
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
using theme::ColorMap;

namespace
{
// A `KeyCommands` value is cast to int before `handleKeyCommand` compares it with these, so the
// numbers have to stay equal to those of that enumeration.
constexpr int copyCommand = 19, cutCommand = 20, pasteCommand = 21;

/// A waveform as the page of a zoom container, which owns it through this client.
struct WaveformZoomClient : jcmp::ZoomContainerClient
{
    // The client takes the waveform over; `VariantDisplay::waveforms` keeps a plain pointer to the
    // same object, which is valid for as long as the zoom container holding this client exists.
    explicit WaveformZoomClient(std::unique_ptr<SampleWaveform> w) : waveform(std::move(w)) {}
    juce::Component* getComponent() override { return waveform.get(); }
    bool supportsVerticalZoom() const override { return true; }
    bool supportsHorizontalZoom() const override { return true; }
    void setHorizontalZoom(float start, float zoom) override
    {
        // Start and zoom are fractions of the whole sample: a start of 0.5 with a zoom of 0.25
        // shows the third quarter.
        waveform->setHorizontalView(start, zoom);
    }
    void setVerticalZoom(float start, float zoom) override
    {
        waveform->setVerticalView(start, zoom);
    }
    std::unique_ptr<SampleWaveform> waveform;
};

/// Covers the tab while the editor has no lead zone.
struct NoSelection : juce::Component
{
    explicit NoSelection(ColourSource c) : colours(std::move(c)) {}
    void paint(juce::Graphics& g) override
    {
        // The colour source is called on every paint and no colour is stored, so a repaint is
        // enough to pick up what the source gives by then.
        const auto bg = colours().get(ColorMap::bg_2);
        const auto fg = colours().get(ColorMap::generic_content_medium);
        g.fillAll(juce::Colour(bg.r, bg.g, bg.b, bg.a));
        g.setColour(juce::Colour(fg.r, fg.g, fg.b, fg.a));
        g.setFont(sidebar_support::themeFont(theme::ThemeApplier::interMediumFor(11)));
        g.drawText("Select a zone to use Sample tab", getLocalBounds(),
                   juce::Justification::centred, true);
    }
    ColourSource colours;
};

// The engine's descriptions of the variant's float members.
ParamMetaData floatMetaData(VariantDisplay::Ctrl c)
{
    // Called for the four float fields of the column; TUNING has no case of its own and takes the
    // default branch.
    switch (c)
    {
    case VariantDisplay::LOOP_CURVE:
    {
        // The range reaches to 1.5, past the default of 1, so the curve can be moved to either
        // side of its default.
        auto md = ParamMetaData().asPercent().withBounds(0, 1.5f).withName("Loop Crossfade Curve");
        md.defaultValue = 1.f;
        return md;
    }
    case VariantDisplay::VOLUME:
        return ParamMetaData().asDecibelFromAmplitudeUpTo(12).withName("Amplitude");
    case VariantDisplay::PAN:
        return ParamMetaData().asPanPosition().withName("Pan");
    default:
        return ParamMetaData().asSemitoneRange(-36, 36).withName("Pitch Offset");
    }
}

// Takes a child out of its parent and destroys it, leaving the slot empty for a successor. An
// empty slot is accepted, which is what the first build of the fields meets.
template <typename T> void removeOld(juce::Component& parent, std::unique_ptr<T>& slot)
{
    if (slot)
        parent.removeChildComponent(slot.get());
    slot.reset();
}
} // namespace

/// The variant tab bar: a change of the current tab shows that variant's fields; sample files
/// dropped on it load into the slot they are dropped on and the slots after it.
struct VariantTabBar : jcmp::TabbedComponent, juce::FileDragAndDropTarget, juce::DragAndDropTarget
{
    // The bar keeps a reference to the tab that owns it, and the tab's destructor destroys the bar
    // explicitly, so the reference holds for the bar's whole life.
    VariantTabBar(VariantDisplay& d, std::function<void(int)> changed)
        : display(d), onChange(std::move(changed))
    {
    }
    bool isInterestedInFileDrag(const juce::StringArray& files) override
    {
        if (getNumTabs() > 16)
            return false;
        // One file that cannot be loaded refuses the whole drag: two loadable files and a text
        // file give false, and none of the three can be dropped.
        for (const auto& f : files)
            if (!browser::Browser::isLoadableSingleSample(
                    infrastructure::pathFromUtf8Text(f.toStdString())))
                return false;
        // An empty list passes the loop above without a refusal, so it is turned down here.
        return !files.isEmpty();
    }
    void filesDropped(const juce::StringArray& files, int x, int y) override
    {
        std::vector<std::string> paths;
        for (const auto& f : files)
            paths.push_back(f.toStdString());
        // The drop point is relative to this component, which is what `targetVariantAt` needs,
        // since it compares the point with the bounds of this component's children. Its result may
        // be -1 when no slot is free, and it is passed on to the model as it is.
        display.model.loadFilesIntoSlots(paths, display.targetVariantAt({x, y}));
    }
    // Browser rows: a sample element, or a file entry (whose kind the drop checks).
    bool isInterestedInDragSource(const SourceDetails& d) override
    {
        // The source is held weakly by the drag: if the row has gone in the meantime, the pointer
        // is null, the cast gives null too, and the drag is refused.
        auto* row = sidebar_support::browserSourceOf(d.sourceComponent.get());
        if (!row)
            return false;
        // The element decides alone when there is one: a row with an element of another type is
        // refused even if it also has a directory entry.
        if (const auto element = row->sampleCompoundElement())
            return element->type == sample::compound::CompoundElement::SAMPLE;
        return row->sampleDirectoryEntry().has_value();
    }
    void itemDropped(const SourceDetails& d) override
    {
        auto* row = sidebar_support::browserSourceOf(d.sourceComponent.get());
        if (!row)
            return;
        // Passed on to the model beside the rows, because a drag that covers several samples may
        // still end up with a single row in the list.
        const bool several = row->coversSeveralSamples();
        std::vector<VariantDropRow> rows;
        // Converts one browser row into the form the model takes, with the element preferred to
        // the file, as in the interest check. A row with neither is still added, with both members
        // left as they were constructed.
        const auto add = [&rows](browser_ui::WithSampleInfo& r)
        {
            VariantDropRow out;
            if (const auto element = r.sampleCompoundElement())
                out.element = json::compoundElementToJson(*element);
            else if (const auto entry = r.sampleDirectoryEntry())
                out.path = infrastructure::pathToUtf8(entry->path());
            rows.push_back(std::move(out));
        };
        if (several)
        {
            for (auto* covered : row->coveredSampleInfos())
                if (covered)
                    add(*covered);
        }
        else
            add(*row);
        // A closing "+" tab stands for no variant and is left out of the count: the tabs 1, 2, 3
        // and "+" give 3, while sixteen numbered tabs give 16. The test for `tabs > 0` comes first
        // so that an empty bar is never indexed with -1.
        const int tabs = getNumTabs();
        const int used = tabs > 0 && getTabNames()[tabs - 1] == "+" ? tabs - 1 : tabs;
        // An error comes back as a pair of title and text. It goes to `displayError`, which is
        // empty until the tab has been placed in an editor, hence the test before the call.
        if (const auto error = display.model.dropBrowserRows(
                rows, several, display.targetVariantAt(d.localPosition.toInt()), used))
            if (display.displayError)
                display.displayError(error->first, error->second);
    }
    VariantDisplay& display;
    void currentTabChanged(int newIndex, const juce::String& name) override
    {
        // Clearing the tabs leaves no current one and reports the index -1, which names no variant
        // and must not reach the callback.
        if (newIndex >= 0 && onChange)
            onChange(newIndex);
        jcmp::TabbedComponent::currentTabChanged(newIndex, name);
    }
    std::function<void(int)> onChange;
};

// Makes the parts that last as long as the tab. The fields bound to one variant are left to the
// closing call of `rebuildForSelectedVariation`, which also makes the controls that
// `updateVariantModeLabels` uses without a null check.
VariantDisplay::VariantDisplay(EngineCopies& copies, EditorSends& s, ColourSource c)
    : model(copies, s), sends(s), colours(std::move(c)),
      // The fields show their values in the tooltip of the editor the tab sits in.
      connection(std::make_unique<WithEditorValueTooltip<SendsConnection>>(*this, s))
{
    setWantsKeyboardFocus(true);
    // A marker dragged on the waveform writes the member its field shows: the whole tab is
    // painted again after each change sent.
    model.onFieldUpdateSent = [this] { repaint(); };
    // Added as a hidden child; `updatePlaceholder` shows it and lifts it above the other children
    // when there is no lead zone.
    noSelection = std::make_unique<NoSelection>(colours);
    addChildComponent(*noSelection);

    variantTabs = std::make_unique<VariantTabBar>(
        *this,
        [this](int index)
        {
            // While the tab list is being refilled, the bar reports changes of the current tab
            // that no user made. Acting on them would rebuild the fields for passing indices and
            // alter the selection in the middle of the rebuild.
            if (listingTabs)
                return;
            const auto tabs = model.tabs();
            // Maps the clicked tab to a slot. With slots 0 and 1 active, the "+" tab at index 2
            // selects slot 2, which is still empty; the last argument permits that. The tab list
            // itself is not refilled, as the click changes no tab.
            if (static_cast<std::size_t>(index) < tabs.size())
                rebuildForSelectedVariation(
                    tabs[static_cast<std::size_t>(index)].first == "+"
                        ? static_cast<std::size_t>(model.leadingActiveCount())
                        : tabs[static_cast<std::size_t>(index)].second,
                    false, true);
        });
    // A tab's menu acts on its variant; the "+" tab's on the first free slot.
    variantTabs->onTabPopupMenu =
        [w = juce::Component::SafePointer<VariantDisplay>(this)](std::uint64_t tab)
    {
        if (!w)
            return;
        // The list is read again at the click, and an index beyond it is ignored, because the bar
        // may still show tabs of an earlier state.
        const auto tabs = w->model.tabs();
        if (tab >= tabs.size())
            return;
        const int index =
            tabs[tab].first == "+" ? w->model.activeCount() : static_cast<int>(tabs[tab].second);
        w->variantTabMenu(index, false).showMenuAsync(w->menuOptions());
    };
    addAndMakeVisible(*variantTabs);
    // Every slot gets its waveform and zoom container once, here. Refilling the tab bar later only
    // lists these containers again, so they stay in place while tabs come and go.
    for (int i = 0; i < maxVariants; ++i)
    {
        // All the waveforms share the tab's single peak cache, so `peaks` has to outlive each of
        // them.
        auto w = std::make_unique<SampleWaveform>(model, peaks, colours);
        w->onPopupMenu = [this, i, weak = std::weak_ptr<int>(alive)]()
        {
            // The weak pointer to `alive` expires with the tab. Each callback that could run
            // during or after its destruction tests it before touching a member.
            if (!weak.expired())
                variantTabMenu(i, true).showMenuAsync(menuOptions());
        };
        // Each page asks for the sample of the selected variation, not of its own slot `i`. A page
        // therefore has the right data only while its slot is the selected one, which is why a
        // page is redrawn when it is shown.
        w->sampleSource = [this] { return shownSample(); };
        w->onDoubleClick = [this]
        {
            if (showMappingTab)
                showMappingTab();
        };
        // The plain pointer has to be taken before the next statement moves the waveform into its
        // zoom container.
        waveforms[static_cast<std::size_t>(i)] = w.get();
        auto zoom = std::make_unique<jcmp::ZoomContainer>(
            std::make_unique<WaveformZoomClient>(std::move(w)));
        // At most 16-fold on either axis: the peaks' pixel rows stay within reach of an int.
        zoom->minimumHorizontalFraction = 0.0625;
        zoom->minimumVerticalFraction = 0.0625;
        zooms[static_cast<std::size_t>(i)] = std::move(zoom);
    }

    variantsLabel = std::make_unique<jcmp::Label>();
    variantsLabel->setText("Variants");
    addAndMakeVisible(*variantsLabel);
    variantPlayModeButton = std::make_unique<jcmp::MenuButton>();
    variantPlayModeButton->onClick = [this] { variantPlaymodeMenu().showMenuAsync(menuOptions()); };
    addAndMakeVisible(*variantPlayModeButton);

    // The switch is bound to `model.editAll`, and each change is also sent as the tab selection
    // "variant.editall" with the text 1 or 0.
    editAllAttachment = std::make_unique<connectors::DirectBooleanPayloadDataAttachment>(
        model.editAll,
        [this, weak = std::weak_ptr<int>(alive)](bool on)
        {
            if (!weak.expired())
                sends.setTabSelection(model.copies, "variant.editall", on ? "1" : "0");
        });
    editAllToggle = std::make_unique<jcmp::ToggleButton>();
    editAllToggle->label = "EDIT ALL";
    editAllToggle->attachDataSource(editAllAttachment.get());
    addAndMakeVisible(*editAllToggle);

    fileLabel = std::make_unique<jcmp::Label>();
    fileLabel->setText("File");
    addAndMakeVisible(*fileLabel);
    fileButton = std::make_unique<jcmp::MenuButton>();
    fileButton->onClick = [this] { showFileBrowser(); };
    addAndMakeVisible(*fileButton);
    nextFileButton = std::make_unique<jcmp::GlyphButton>(jcmp::GlyphPainter::DOWN);
    nextFileButton->tooltip = "Load the next sample file of the folder";
    nextFileButton->onClick = [this] { jogSampleFile(true); };
    prevFileButton = std::make_unique<jcmp::GlyphButton>(jcmp::GlyphPainter::UP);
    prevFileButton->tooltip = "Load the previous sample file of the folder";
    prevFileButton->onClick = [this] { jogSampleFile(false); };
    addAndMakeVisible(*nextFileButton);
    addAndMakeVisible(*prevFileButton);

    // Affects the view alone: nothing is sent to the engine. The callback uses `fileInfos`, which
    // is created a few statements further down, so it must not be triggered before then.
    fileInfoAttachment = std::make_unique<connectors::DirectBooleanPayloadDataAttachment>(
        showFileInfo,
        [this, weak = std::weak_ptr<int>(alive)](bool on)
        {
            if (!weak.expired())
                fileInfos->setVisible(on);
        });
    fileInfoToggle = std::make_unique<jcmp::ToggleButton>();
    fileInfoToggle->drawMode = jcmp::ToggleButton::GLYPH_WITH_BODY;
    fileInfoToggle->onGlyph = fileInfoToggle->offGlyph = jcmp::GlyphPainter::SHOW_INFO;
    fileInfoToggle->tooltip = "Show the sample file's format, length and rate";
    fileInfoToggle->attachDataSource(fileInfoAttachment.get());
    addAndMakeVisible(*fileInfoToggle);
    fileInfos = std::make_unique<FileInfos>(colours);
    addChildComponent(*fileInfos);
    // Evaluated at each call, so a menu or key command sees the clipboard type as it is at that
    // moment.
    clipboardHoldsVariant = [this] { return model.copies.clipboardType == 3; };

    // Slot 0 is shown first, with a full tab list. This call also creates the loop, play mode and
    // interpolation buttons, on which the label updates depend.
    rebuildForSelectedVariation(0, true, false);
}

// No field outlives the attachment it shows; the zoom containers take their waveforms along.
VariantDisplay::~VariantDisplay()
{
    // Detached first, so that ending the edit below cannot ask for a repaint of a tab that is
    // being destroyed.
    model.onFieldUpdateSent = nullptr;
    // An edit cut off by the tab's end still closes the engine's undo step.
    if (openGestures > 0)
        model.endVariantEdit();
    // The editors are destroyed here by hand, ahead of the members, because each of them holds a
    // plain pointer to an attachment that is a member of its own.
    for (auto& w : floatEditors)
        w.reset();
    for (auto& w : sampleEditors)
        w.reset();
    loopCountEditor.reset();
    loopActiveToggle.reset();
    reverseToggle.reset();
    editAllToggle.reset();
    fileInfoToggle.reset();
    variantTabs.reset();
    // Comes after the fields, whose hover and edit callbacks hold a reference to the connection.
    connection->endLifetime();
}

// Gives null for an index outside the slots, so callers can pass `shownVariant` unchecked and test
// the result.
SampleWaveform* VariantDisplay::waveform(int variant)
{
    if (variant < 0 || variant >= maxVariants)
        return nullptr;
    return waveforms[static_cast<std::size_t>(variant)];
}

// Entry point for a new variant record. It is either applied at once or, during a field gesture,
// stored for `fieldGestureEnded`.
void VariantDisplay::setVariants(bool present, const tao::json::value& record)
{
    if (openGestures > 0)
    {
        // The field being edited keeps its place; the newest variants are shown after its end.
        heldVariants = std::make_pair(present, record);
        return;
    }
    // With no gesture open there are no members to keep, so the list is empty and the record is
    // taken as a whole.
    applyVariants(present, record, {});
}

// Takes a record into the model and shows it. `kept` names the members edited during the gesture
// that delayed the record; the record may have been made before the last of those edits, so the
// model is told which members to keep.
void VariantDisplay::applyVariants(bool present, const tao::json::value& record,
                                   const std::vector<std::string>& kept)
{
    active = present;
    for (auto* w : waveforms)
        w->tabActive = present;
    // Without a zone the model keeps its last variants; the waveforms are told through `tabActive`
    // to draw only their empty frame, and `handleKeyCommand` refuses through `active`.
    if (present)
        model.setVariantsKeeping(record, kept);
    rebuildForSelectedVariation(model.selectedVariation, true, false);
}

// Without the sample at hand the points are held only to what the fields can show.
std::int64_t VariantDisplay::shownFrameCount() const
{
    // A sample that was found but whose frames are not usable counts as no sample, and the limit
    // falls back to 2147483647.
    if (sampleSource)
        if (const auto s = sampleSource(); s && s->frames.usable())
            return s->frames.frameCount;
    return std::numeric_limits<std::int32_t>::max();
}

void VariantDisplay::setSampleSource(std::function<std::optional<ShownSample>()> source)
{
    // An empty function is allowed and means that there is no sample. Refreshing the labels
    // straight away brings the new sample's length into the limits of the point fields, and its
    // name into the file button.
    sampleSource = std::move(source);
    updateVariantModeLabels();
}

std::optional<ShownSample> VariantDisplay::shownSample() const
{
    return sampleSource ? sampleSource() : std::nullopt;
}

// Turns one entry of the variant list into the record the waveform draws from. Each way to fail
// gives nullopt: an entry that is no object, one that is inactive or lacks an id, an id that
// cannot be read, and a sample the manager does not have.
std::optional<ShownSample> lookUpVariantSample(const sample::SampleManager& manager,
                                               const tao::json::value& variant)
{
    if (!variant.is_object())
        return std::nullopt;
    const auto* active = variant.find("active");
    const auto* id = variant.find("id");
    if (!active || !active->is_boolean() || !active->get_boolean() || !id)
        return std::nullopt;
    SampleID sid;
    // Reading a malformed id throws. It is caught here and treated as no sample, since this lookup
    // also runs on behalf of painting, where an exception must not escape.
    try
    {
        json::sampleIDFromJson(*id, sid);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
    auto found = manager.getSample(sid);
    if (!found)
        return std::nullopt;
    const auto& s = *found;
    ShownSample out;
    out.key = sid.to_string();
    out.missing = s.isMissing;
    // At most two channels are shown: a file with six channels contributes its first two.
    out.frames.channels = std::min<int>(s.channels, 2);
    out.frames.frameCount = s.sampleLength;
    // Both sample formats are asked for on every channel; `format`, filled in below, tells which
    // of the two the frames are stored in.
    for (int c = 0; c < out.frames.channels; ++c)
    {
        out.frames.int16Data[c] = s.getInt16ChannelData(c);
        out.frames.floatData[c] = s.getFloatChannelData(c);
    }
    out.displayName = s.displayName;
    out.secondaryName = s.containerLocation;
    out.pathUtf8 = infrastructure::pathToUtf8(s.path);
    out.sampleRate = s.sampleRate;
    out.format = s.dataFormat;
    // Both arrays must exist before they are indexed. A count of zero runs no step and leaves the
    // markers empty.
    if (s.meta.hasSlices && s.meta.sliceStarts && s.meta.sliceEnds)
        for (std::int32_t i = 0; i < s.meta.sliceCount; ++i)
            out.markers.emplace_back(s.meta.sliceStarts[static_cast<std::size_t>(i)],
                                     s.meta.sliceEnds[static_cast<std::size_t>(i)]);
    // Moved last, since `s` refers to the sample behind `found`. From here on `hold` is what keeps
    // the channel pointers in `frames` valid.
    out.hold = std::move(found);
    return out;
}

// A display name "Kick" with the secondary name "Drums" gives "Kick (Drums)"; with an empty
// secondary name no brackets are added.
std::string sampleCaption(const ShownSample& sample)
{
    if (sample.secondaryName.empty())
        return sample.displayName;
    return sample.displayName + " (" + sample.secondaryName + ")";
}

void VariantDisplay::connectSampleManager(const sample::SampleManager* manager)
{
    // Null takes the source away; the captions and limits then stay as they were, because the
    // label update changes them only when a usable sample is found.
    if (!manager)
    {
        setSampleSource({});
        return;
    }
    // The source keeps a plain pointer to the manager, so the manager must live until the tab is
    // gone or another source has been set.
    setSampleSource(
        [this, manager]() -> std::optional<ShownSample>
        {
            // The list and the selection are read at every call, so the source follows both
            // without being set again.
            const auto* list =
                model.variantView.is_object() ? model.variantView.find("variants") : nullptr;
            const auto slot = model.selectedVariation;
            // The selected slot can lie past the end of the list when the "+" tab is shown; that
            // is an ordinary case and means no sample.
            if (!list || !list->is_array() || slot >= list->get_array().size())
                return std::nullopt;
            return lookUpVariantSample(*manager, list->get_array()[slot]);
        });
}

// Placed in an editor: the samples, the clipboard and the alerts are the editor's.
void VariantDisplay::parentHierarchyChanged()
{
    // JUCE calls this at every change of a parent, also while the tab is still outside any editor.
    // The flag makes the connection happen once, on the first call that finds an editor.
    if (connectedToEditor)
        return;
    const auto* editor = editorAbove(this);
    if (!editor)
        return;
    connectedToEditor = true;
    // The editor is held weakly, since an error may be reported after it has closed; the message
    // is then dropped.
    displayError = [weak = weakRoles(*editor)](const std::string& t, const std::string& m)
    {
        if (const auto* e = weak.get(); e && e->dialogs)
            e->dialogs->displayError(t, m);
    };
    // The tab also runs without a lent manager, for which it keeps the sample source it already
    // has.
    if (editor->lent && editor->lent->sampleManager())
        connectSampleManager(editor->lent->sampleManager());
}

void VariantDisplay::jogSampleFile(bool forward)
{
    // The neighbouring file is searched from the path of the shown sample, so without a sample or
    // a path there is nowhere to start and the click does nothing.
    const auto s = shownSample();
    if (!s || s->pathUtf8.empty())
        return;
    model.jogSampleFile(infrastructure::pathFromUtf8Text(s->pathUtf8), forward);
}

void FileInfos::paint(juce::Graphics& g)
{
    const auto line = fileFactsLine(facts);
    const auto font = sidebar_support::themeFont(theme::ThemeApplier::interMediumFor(12));
    const auto text = juce::String::fromUTF8(line.c_str());
    // The strip is as wide as its text plus 20 pixels, so it grows with the facts: a text of 200.4
    // pixels gives 220.
    const int w = static_cast<int>(font.getStringWidthFloat(text) + 20.f);
    const int width = std::max(w, 0);
    const auto c = [this](std::uint32_t id, float alpha)
    {
        const auto v = colours().get(id, alpha);
        return juce::Colour(v.r, v.g, v.b, v.a);
    };
    // Half transparent, so that the waveform beneath the strip shows through; the lines along its
    // bottom and right edge are opaque.
    g.setColour(c(ColorMap::bg_3, 0.5f));
    g.fillRect(0, 0, width, 18);
    g.setColour(c(ColorMap::bg_3, 1.f));
    g.drawHorizontalLine(18, 0.f, static_cast<float>(width));
    g.drawVerticalLine(width, 0.f, 18.f);
    g.setColour(c(ColorMap::generic_content_medium, 1.f));
    g.setFont(font);
    // The text box starts at 5 and is 10 pixels narrower than the strip: for a width of 220 it
    // runs from 5 to 215. Taking at least 10 before the subtraction keeps its width from turning
    // negative.
    g.drawText(text, juce::Rectangle<int>(5, 0, std::max(w, 10) - 10, 18),
               juce::Justification::centred, true);
}

/// A field of the column: its gesture is one variant edit for the engine, and its value shows in
/// the editor's tooltip beside it while the pointer rests on it, while it is dragged and for a
/// second after a wheel step. The tab's connection outlives its fields; the tab holds its
/// rebuilds while the edit is open, so the field outlives its gesture.
template <typename Widget, typename Source>
void VariantDisplay::bracketGesture(Widget& w, const Source& source)
{
    // The callbacks hold references to the widget, the attachment and the connection. The widget
    // owns the callbacks, and the attachment has to stay until the widget is destroyed, which is
    // why the field builders drop the old editor before they replace its attachment.
    auto& tips = *connection;
    const auto show = [&w, &source, &tips]
    {
        connectors::detail::refreshTooltip(tips, source);
        tips.showValueTooltip(&w);
    };
    w.onIdleHover = show;
    w.onIdleHoverEnd = [&tips] { tips.hideValueTooltip(); };
    // The gesture is counted before the model opens the edit, so that a record or rebuild arriving
    // as a consequence of that call is already held back.
    w.onBeginEdit = [this, show]
    {
        show();
        ++openGestures;
        model.beginVariantEdit();
    };
    // The engine's edit is closed before the gesture is counted as over, so that held variants are
    // not applied inside an undo step that is still open.
    w.onEndEdit = [this, &tips]
    {
        tips.hideValueTooltip();
        model.endVariantEdit();
        fieldGestureEnded();
    };
    w.onWheelEditOccurred = [&w]
    {
        // Sets how many milliseconds the hover lasts after the wheel step; the direct call below
        // shows the new value without waiting for the hover to begin.
        w.fireIdleHoverFor(1000);
        if (w.onIdleHover)
            w.onIdleHover();
    };
}

void VariantDisplay::fieldGestureEnded()
{
    // The count is kept from falling below zero, as an end without a beginning would otherwise
    // make the next gesture look closed while it is open.
    openGestures = std::max(openGestures - 1, 0);
    if (openGestures > 0)
        return;
    // Nothing arrived during the gesture, so there is no older record the edits have to be kept
    // against, and their list can be dropped.
    if (!heldVariants && !heldRebuild)
    {
        editedMembers.clear();
        return;
    }
    // The field that ended its edit is still on the call stack: it is made again afterwards.
    juce::MessageManager::callAsync(
        [self = juce::Component::SafePointer<VariantDisplay>(this)]()
        {
            // By the time the message runs, the tab may be gone or the user may have begun another
            // gesture. In the second case everything stays held until that gesture ends and posts
            // its own message.
            if (!self || self->openGestures > 0)
                return;
            // All three are emptied before use: what follows may rebuild the fields, and data held
            // in the meantime must not be mixed up with, or wiped by, this round.
            auto variants = std::exchange(self->heldVariants, std::nullopt);
            const auto rebuild = std::exchange(self->heldRebuild, std::nullopt);
            const auto kept = std::exchange(self->editedMembers, {});
            // Held variants come before a held rebuild. Applying them rebuilds the fields and the
            // tab list for the model's selection, so a rebuild held beside them is not run as
            // well.
            if (variants)
                self->applyVariants(variants->first, variants->second, kept);
            else if (rebuild)
                self->rebuildForSelectedVariation(rebuild->variation, rebuild->rebuildTabs,
                                                  rebuild->allowEmptySlot);
        });
}

// The common way out for the field and switch edits made in the column. During a gesture it also
// records which members were changed, for `applyVariants` to keep.
void VariantDisplay::sendFieldUpdate(const VariantMember& m)
{
    model.sendVariantFieldUpdate(m);
    // Each key is listed once: a drag that sends 200 updates for one member adds a single entry. A
    // switch clicked outside any gesture adds none, since nothing is being held back then.
    if (openGestures > 0 &&
        std::find(editedMembers.begin(), editedMembers.end(), m.key) == editedMembers.end())
        editedMembers.emplace_back(m.key);
}

// Builds one of the five sample point fields. `member` refers into the selected variant's points,
// so the field has to be built again when the selection moves to another slot; `marker` is the
// number under which the model shifts this point.
void VariantDisplay::addSamplePointEditor(Ctrl c, std::int64_t& member, const VariantMember& m,
                                          SnapPoint p, int marker, const std::string& name)
{
    const auto slot = static_cast<std::size_t>(c);
    // The old editor goes first, because it still points to the attachment that is replaced at the
    // end of this method.
    if (sampleEditors[slot])
        removeChildComponent(sampleEditors[slot].get());
    sampleEditors[slot].reset();
    auto a = std::make_unique<connectors::SamplePointDataAttachment>(
        member,
        [this, m, weak = std::weak_ptr<int>(alive)](connectors::SamplePointDataAttachment& changed)
        {
            if (weak.expired())
                return;
            // Order of a change: the model sends the member, the tooltip shows the new value, and
            // the waveform's handles follow. The peak paths are untouched, as moving a point does
            // not alter the visible range.
            sendFieldUpdate(m);
            connection->updateDiscreteValueTooltip(changed);
            if (auto* w = waveform(shownVariant))
                w->rebuildHandles();
        });
    a->onShiftRequested = [this, marker, weak = std::weak_ptr<int>(alive)](std::int64_t amount)
    {
        // A shift is handed to the model as a marker number and an amount, rather than as a new
        // value for this one field.
        if (!weak.expired())
            model.shiftVariantMarker(marker, amount);
    };
    // Every entered point stays inside the sample and clear of the others.
    a->constrainValue = [this, p, c](std::int64_t x)
    {
        const auto& v = model.points[model.selectedVariation % 16];
        // Read from the attachment at the time of the entry, because `updateVariantModeLabels`
        // replaces the length whenever another sample is found.
        const auto length = sampleAttachments[static_cast<std::size_t>(c)]->sampleLength;
        // The crossfade is a length, not a position: it may not exceed the loop, nor the stretch
        // from the sample start to the loop start. With a start of 1000 and a loop from 1500 to
        // 5000, an entry of 800 becomes min(800, 3500, 500) = 500. The outer maximum gives 0 if
        // the loop begins before the sample start.
        if (c == LOOP_FADE)
            return std::max<std::int64_t>(
                0, std::min({std::max<std::int64_t>(x, 0), v.endLoop - v.startLoop,
                             v.startLoop - v.startSample}));
        return constrainSamplePoint(p, x, v, length);
    };
    a->sampleLength = shownFrameCount();
    a->label = name;
    auto w = std::make_unique<jcmp::DraggableTextEditableDiscreteValue>();
    w->attachDataSource(a.get());
    bracketGesture(*w, *a);
    // A right click opens the text entry directly; these fields have no menu.
    w->onPopupMenu = [wp = w.get()](const juce::ModifierKeys&) { wp->openTypeIn(); };
    addAndMakeVisible(*w);
    // The assignment destroys the previous attachment, whose editor is already gone. Moving the
    // pointer leaves the new attachment at the address the new editor was given.
    sampleAttachments[slot] = std::move(a);
    sampleEditors[slot] = std::move(w);
}

// The same pattern as for a sample point, for the four float members: the old editor goes, the
// attachment is bound to the selected variant's member, the editor is attached to it, and both are
// stored. Values are limited by the bounds of the metadata, so no constraint function is needed.
void VariantDisplay::addFloatEditor(Ctrl c, float& member, const VariantMember& m)
{
    const auto slot = static_cast<std::size_t>(c);
    if (floatEditors[slot])
        removeChildComponent(floatEditors[slot].get());
    floatEditors[slot].reset();
    auto a = std::make_unique<FloatAttachment>(floatMetaData(c), member);
    a->onGuiValueChanged =
        [this, m, weak = std::weak_ptr<int>(alive)](const FloatAttachment& changed)
    {
        if (weak.expired())
            return;
        sendFieldUpdate(m);
        connection->updateContinuousValueTooltip(changed);
    };
    auto w = std::make_unique<jcmp::DraggableTextEditableValue>();
    w->attachDataSource(a.get());
    bracketGesture(*w, *a);
    // The range of -36 to 36 gives r = 72 and a scale of about 0.069. Dividing by the range keeps
    // the drag step constant in semitones if the bounds are changed; the test rules out a division
    // by zero.
    if (c == TUNING)
        if (const float r = a->getMax() - a->getMin(); r != 0.f)
        {
            w->dragScale = 5.f / r; // 0.05 semitone per pixel
            w->fineDragScale = 0.02f;
        }
    addAndMakeVisible(*w);
    floatAttachments[slot] = std::move(a);
    floatEditors[slot] = std::move(w);
}

void VariantDisplay::addLabel(Ctrl c, const std::string& text)
{
    auto& slot = labels[static_cast<std::size_t>(c)];
    removeOld(*this, slot);
    slot = std::make_unique<jcmp::Label>();
    slot->setText(text);
    slot->justification = juce::Justification::centredRight;
    addAndMakeVisible(*slot);
}

// The glyph travels as an int, cast back here, so callers must pass an enumerator of
// `GlyphPainter::GlyphType`.
void VariantDisplay::addGlyph(Ctrl c, int glyph, const std::string& tooltip)
{
    auto& slot = glyphs[static_cast<std::size_t>(c)];
    removeOld(*this, slot);
    slot = std::make_unique<jcmp::GlyphPainter>(static_cast<jcmp::GlyphPainter::GlyphType>(glyph));
    slot->tooltip = tooltip;
    addAndMakeVisible(*slot);
}

// Makes the two switches and the loop count again for the selected variant, since all three are
// bound by reference to its members.
void VariantDisplay::rebuildSwitches()
{
    auto& v = model.points[model.selectedVariation % 16];
    const auto makeSwitch = [this](std::unique_ptr<jcmp::ToggleButton>& toggle,
                                   std::unique_ptr<BoolAttachment>& att, bool& member,
                                   const char* name, const VariantMember& m)
    {
        // The toggle is removed before its attachment is reset, for it still points to it. The new
        // pair is made in the opposite order.
        removeOld(*this, toggle);
        att.reset();
        ParamMetaData md = ParamMetaData().asSwitch();
        md.name = name;
        att = std::make_unique<BoolAttachment>(md, member);
        // A click is one finished change, so a switch opens no gesture. The labels are refreshed
        // after the send because the loop switch decides which fields are visible and enabled.
        att->onGuiValueChanged = [this, m, weak = std::weak_ptr<int>(alive)](const auto&)
        {
            if (weak.expired())
                return;
            sendFieldUpdate(m);
            updateVariantModeLabels();
        };
        toggle = std::make_unique<jcmp::ToggleButton>();
        toggle->attachDataSource(att.get());
        addAndMakeVisible(*toggle);
    };
    makeSwitch(loopActiveToggle, loopActiveAttachment, v.loopActive, "Loop",
               variant_members::loopActive);
    loopActiveToggle->label = "\u221e";
    loopActiveToggle->tooltip = "Loop the sample between its loop points";
    makeSwitch(reverseToggle, reverseAttachment, v.playReverse, "Reverse",
               variant_members::playReverse);
    reverseToggle->drawMode = jcmp::ToggleButton::GLYPH_WITH_BODY;
    reverseToggle->onGlyph = reverseToggle->offGlyph = jcmp::GlyphPainter::REVERSE;
    reverseToggle->tooltip = "Play the sample backwards";
    // Wraps the callback that `makeSwitch` has just installed. The capture copies the old callback
    // before the assignment replaces it, so the change is sent and the labels refreshed first, and
    // the scroll position is mirrored afterwards.
    reverseAttachment->onGuiValueChanged =
        [this, weak = std::weak_ptr<int>(alive),
         sent = reverseAttachment->onGuiValueChanged](const auto& changed)
    {
        sent(changed);
        if (!weak.expired())
            mirrorScrollAfterReverse();
    };

    // As with the switches, the editor goes before the attachment it shows. The count is an
    // integer from 0 to 255.
    removeOld(*this, loopCountEditor);
    loopCountAttachment.reset();
    ParamMetaData count;
    count.type = ParamMetaData::INTEGER;
    count.name = "LoopCnt";
    count.minimum = 0.f;
    count.maximum = 255.f;
    loopCountAttachment = std::make_unique<IntAttachment>(count, v.loopCountWhenCounted);
    loopCountAttachment->onGuiValueChanged =
        [this, weak = std::weak_ptr<int>(alive)](const IntAttachment& changed)
    {
        if (weak.expired())
            return;
        sendFieldUpdate(variant_members::loopCountWhenCounted);
        connection->updateDiscreteValueTooltip(changed);
    };
    loopCountEditor = std::make_unique<jcmp::DraggableTextEditableDiscreteValue>();
    loopCountEditor->attachDataSource(loopCountAttachment.get());
    bracketGesture(*loopCountEditor, *loopCountAttachment);
    loopCountEditor->onPopupMenu = [wp = loopCountEditor.get()](const juce::ModifierKeys&)
    { wp->openTypeIn(); };
    addAndMakeVisible(*loopCountEditor);
}

// A reversed variant is drawn end first: the scroll position is mirrored so that the same part of
// the sample stays in view, in the shown variant's view and, with "EDIT ALL", in every active one.
void VariantDisplay::mirrorScrollAfterReverse()
{
    for (std::size_t slot = 0; slot < zooms.size(); ++slot)
    {
        // The shown slot is mirrored in any case; another slot has to be active, and "EDIT ALL"
        // on, since only then does the reversal concern it too.
        const bool shown = slot == model.selectedVariation;
        if (!shown && !(model.editAll && model.points[slot].active))
            continue;
        auto* bar = zooms[slot] ? zooms[slot]->hScroll.get() : nullptr;
        if (!bar)
            continue;
        const auto r = bar->getCurrentRange();
        const double s = r.getStart(), z = r.getLength();
        // The distance from the left edge becomes the distance from the right: a view from 0.1
        // with a length of 0.25 moves to 1 - 0.1 - 0.25 = 0.65. The limits keep rounding from
        // pushing the view out of 0 to 1. The notification is synchronous, so that the waveform
        // has its new range before its paths are rebuilt below.
        bar->setCurrentRangeStart(std::min(std::max(0.0, 1.0 - s - z), 1.0 - z),
                                  juce::sendNotificationSync);
        // Unscrolled or not, the peaks are laid out the other way round now.
        waveforms[slot]->rebuildPaths();
        waveforms[slot]->rebuildHandles();
    }
}

// Selects a variant and brings the whole column into line with it. `rebuildTabs` also refills the
// tab bar, needed when the set of variants may have changed; `allowEmptySlot` permits a slot
// without a variant, as the "+" tab needs.
void VariantDisplay::rebuildForSelectedVariation(std::size_t variation, bool rebuildTabs,
                                                 bool allowEmptySlot)
{
    if (openGestures > 0)
    {
        // Held requests are merged: the latest variation wins, but a wish for new tabs is never
        // lost. A request for slot 2 with tabs, followed by one for slot 0 without, is held as
        // slot 0 with tabs.
        const bool tabs = rebuildTabs || (heldRebuild && heldRebuild->rebuildTabs);
        heldRebuild = HeldRebuild{variation, tabs, allowEmptySlot};
        return;
    }
    namespace vm = variant_members;
    // The model has the last word on the selection, so everything below reads `selectedVariation`
    // back instead of using the argument.
    model.selectVariation(variation, allowEmptySlot);
    shownVariant = static_cast<int>(model.selectedVariation);
    auto& v = model.points[model.selectedVariation];

    // These controls are bound to no member of a variant: they read the model when clicked and get
    // their captions from the label update. One set therefore serves all variants, and the first
    // button stands for the group in this test.
    if (!loopModeButton)
    {
        loopModeButton = std::make_unique<jcmp::MenuButton>();
        loopModeButton->onClick = [this]
        { loopModeMenu().showMenuAsync(menuOptions(loopModeButton.get())); };
        addAndMakeVisible(*loopModeButton);
        srcButton = std::make_unique<jcmp::MenuButton>();
        srcButton->onClick = [this] { srcMenu().showMenuAsync(menuOptions()); };
        srcButton->centerTextAndExcludeArrow = true;
        srcButton->setLabel("SRC");
        addAndMakeVisible(*srcButton);

        playModeLabel = std::make_unique<jcmp::Label>();
        playModeLabel->setText("Play");
        playModeLabel->justification = juce::Justification::centredRight;
        addAndMakeVisible(*playModeLabel);
        playModeButton = std::make_unique<jcmp::MenuButton>();
        playModeButton->onClick = [this]
        { playModeMenu().showMenuAsync(menuOptions(playModeButton.get())); };
        addAndMakeVisible(*playModeButton);

        autoZoomButton = std::make_unique<jcmp::GlyphButton>(jcmp::GlyphPainter::SEARCH);
        autoZoomButton->tooltip = "Zoom to fit the sample (coming soon)";
        autoZoomButton->onClick = [this] { showComingSoon("Sample Auto Zoom"); };
        addAndMakeVisible(*autoZoomButton);
        divider = std::make_unique<jcmp::NamedPanelDivider>(false);
        addAndMakeVisible(*divider);
    }
    // The numbers 0 to 4 name the markers for `shiftVariantMarker` and have to match the model's
    // numbering.
    addSamplePointEditor(START_SAMPLE, v.startSample, vm::startSample, SnapPoint::start, 0,
                         "Sample Start");
    addLabel(START_SAMPLE, "Start");
    addSamplePointEditor(END_SAMPLE, v.endSample, vm::endSample, SnapPoint::end, 1, "Sample End");
    addLabel(END_SAMPLE, "End");
    addSamplePointEditor(START_LOOP, v.startLoop, vm::startLoop, SnapPoint::loopStart, 2,
                         "Loop Start");
    addLabel(START_LOOP, "Start");
    addSamplePointEditor(END_LOOP, v.endLoop, vm::endLoop, SnapPoint::loopEnd, 3, "Loop End");
    addLabel(END_LOOP, "End");
    // The snap point is a mere placeholder for the crossfade: its constraint branches off on
    // LOOP_FADE before the point is used.
    addSamplePointEditor(LOOP_FADE, v.loopFade, vm::loopFade, SnapPoint::loopEnd, 4,
                         "Loop Crossfade");
    addLabel(LOOP_FADE, "XF");
    addFloatEditor(LOOP_CURVE, v.loopCurve, vm::loopCurve);
    addGlyph(LOOP_CURVE, jcmp::GlyphPainter::CURVE, "Loop crossfade curve");
    // SRC gets a label but no editor, as its control is `srcButton`, made once above.
    addLabel(SRC, "SRC");
    addFloatEditor(VOLUME, v.amplitude, vm::amplitude);
    addGlyph(VOLUME, jcmp::GlyphPainter::VOLUME, "Sample volume");
    addFloatEditor(PAN, v.pan, vm::pan);
    addGlyph(PAN, jcmp::GlyphPainter::PAN, "Sample pan");
    addFloatEditor(TUNING, v.pitchOffset, vm::pitchOffset);
    addGlyph(TUNING, jcmp::GlyphPainter::TUNING, "Sample tuning");
    rebuildSwitches();

    if (rebuildTabs)
    {
        // Remembered before the list is cleared, and compared with each slot below to find the tab
        // that is to be current.
        const auto keep = model.selectedVariation;
        listingTabs = true;
        variantTabs->clearTabs();
        int current = 0;
        const auto tabs = model.tabs();
        for (std::size_t t = 0; t < tabs.size(); ++t)
        {
            const auto& [name, slot] = tabs[t];
            const auto bg = colours().get(ColorMap::bg_2);
            // The last argument leaves the ownership of the page with `zooms`; otherwise clearing
            // the tabs would delete a container that is listed again later.
            variantTabs->addTab(name, juce::Colour(bg.r, bg.g, bg.b, bg.a), zooms[slot].get(),
                                false);
            if (slot == keep && name != "+")
                current = static_cast<int>(t);
            // A selection past the leading active slots belongs to the "+" tab. With two active
            // slots, selecting slot 1 makes tab 1 current, and selecting slot 2 makes the "+" tab
            // at index 2 current.
            if (name == "+" && keep >= static_cast<std::size_t>(model.leadingActiveCount()))
                current = static_cast<int>(t);
        }
        // The bar reports the new current tab even without a change message, so `listingTabs` may
        // be cleared only after this call.
        variantTabs->setCurrentTabIndex(current, false);
        listingTabs = false;
    }

    // Another variant, or new data for this one: the shown page draws its sample afresh (a page
    // shown before keeps the peaks of what it showed then, and its bounds may not change).
    if (auto* w = waveform(shownVariant))
        w->rebuildPaths();
    updateVariantModeLabels();
    updatePlaceholder();
    // Fields made above have no bounds yet; the layout gives them their places.
    resized();
}

// The cover is shown when there is no lead zone or when one of its three indices is negative.
void VariantDisplay::updatePlaceholder()
{
    const auto& lead = model.copies.leadZoneAddress;
    const bool noLead = !lead || lead->part < 0 || lead->group < 0 || lead->zone < 0;
    noSelection->setVisible(noLead);
    // Fields built after the cover were added above it, so it has to be raised each time; false
    // leaves the keyboard focus where it is.
    if (noLead)
        noSelection->toFront(false);
}

// Brings captions, limits, visibility and enabling into line with the selected variant. It uses
// the buttons and loop fields without null checks, so the first `rebuildForSelectedVariation` must
// have created them.
void VariantDisplay::updateVariantModeLabels()
{
    const auto& v = model.points[model.selectedVariation % 16];
    // An empty caption means that the mode has none; the button then keeps its last text. The same
    // holds for the other captions below.
    if (const auto caption = loopModeCaption(v.loopMode, v.loopDirection); !caption.empty())
        loopModeButton->setLabel(caption);
    if (const auto caption = variantPlaybackCaption(model.variantPlaybackMode()); !caption.empty())
        variantPlayModeButton->setLabel(caption);
    // The play mode between variants and "EDIT ALL" make a difference only from two active
    // variants on, so they are hidden below that.
    const bool several = model.activeCount() >= 2;
    variantsLabel->setVisible(several);
    variantPlayModeButton->setVisible(several);
    editAllToggle->setVisible(several);
    if (const auto caption = interpolationCaption(v.interpolationType); !caption.empty())
        srcButton->setLabel(caption);
    if (const auto caption = playModeCaption(v.playMode); !caption.empty())
        playModeButton->setLabel(caption);

    // The shown sample's facts; without one the caption, limits and strip keep what they had.
    if (const auto shown = shownSample(); shown && shown->frames.usable())
    {
        // The point fields read their limit from here at each entry, so the length must follow the
        // sample even when the fields are not rebuilt.
        for (auto& a : sampleAttachments)
            if (a)
                a->sampleLength = shown->frames.frameCount;
        fileButton->setLabel(sampleCaption(*shown));
        fileInfos->facts = {static_cast<double>(shown->sampleRate),
                            shown->format == 0   ? "I16"
                            : shown->format == 1 ? "F32"
                                                 : "UNKWN",
                            static_cast<std::uint64_t>(shown->frames.frameCount),
                            shown->frames.channels};
        fileInfos->repaint();
    }

    const bool loop = v.loopActive;
    loopModeButton->setEnabled(loop);
    loopCountEditor->setEnabled(loop);
    // With a sample-gated amplitude envelope the loop points matter only for a counted loop.
    const bool gated = amplitudeGateMode == 3;
    // With the gate mode at 3, loop mode 0 gives false and the loop fields turn grey; loop mode 2
    // gives true. With any other gate mode the result is true for all loop modes.
    const bool live = !gated || v.loopMode == 2;
    for (const auto c : {START_LOOP, END_LOOP, LOOP_FADE})
    {
        // Two separate conditions: the loop switch decides whether the fields are seen, the
        // envelope whether they can be used.
        const auto slot = static_cast<std::size_t>(c);
        for (juce::Component* comp : {static_cast<juce::Component*>(sampleEditors[slot].get()),
                                      static_cast<juce::Component*>(labels[slot].get())})
        {
            comp->setVisible(loop);
            comp->setEnabled(live);
        }
    }
    autoZoomButton->setVisible(loop);
    autoZoomButton->setEnabled(live);
    for (juce::Component* comp : {static_cast<juce::Component*>(floatEditors[LOOP_CURVE].get()),
                                  static_cast<juce::Component*>(glyphs[LOOP_CURVE].get())})
    {
        comp->setVisible(loop);
        // The curve needs loop direction 0 as well, so it is greyed for the two "Alternate"
        // entries of the loop menu.
        comp->setEnabled(live && v.loopDirection == 0);
    }
    loopCountEditor->setVisible(v.loopMode == 2);
    if (auto* w = waveform(shownVariant))
        w->rebuildHandles();
    // The layout depends on the loop mode too: a counted loop narrows the mode button to make room
    // for the count.
    resized();
    repaint();
}

namespace
{
// An action that runs only while the tab exists, then refreshes its captions.
template <typename F> std::function<void()> onTab(VariantDisplay* tab, F f)
{
    // Menus are shown asynchronously, so the tab may have been destroyed between the opening of
    // the menu and the choice; the guarded pointer then turns the action into nothing.
    return [w = juce::Component::SafePointer<VariantDisplay>(tab), f]()
    {
        if (!w)
            return;
        f(*w);
        w->updateVariantModeLabels();
    };
}
} // namespace

juce::PopupMenu VariantDisplay::hamburgerMenu()
{
    juce::PopupMenu menu;
    const auto& lead = model.copies.leadZoneAddress;
    // The items need a lead zone and an active selected variant; otherwise they are listed but
    // greyed.
    const bool enabled = lead && lead->zone >= 0 && model.selected().active;
    menu.addSectionHeader("Sample");
    menu.addSeparator();
    // The header states the reach of the actions. Slots count from zero and names from one, so
    // slot 0 reads "Variant 1 of Selected Zones".
    menu.addSectionHeader(model.editAll ? std::string("All Variants of Selected Zones")
                                        : "Variant " + std::to_string(model.selectedVariation + 1) +
                                              " of Selected Zones");
    // The numbers are the action codes of `applyRegionAction`, and the loop below also sets its
    // separators by them, so a new entry has to respect both uses.
    const std::array<std::pair<const char*, int>, 8> items{{{"Restore Loops from Samples", 0},
                                                            {"Copy Current Loop Settings", 1},
                                                            {"Copy Current Sample Start", 2},
                                                            {"Copy Current Sample End", 3},
                                                            {"Adjust Loop Starts -1", 4},
                                                            {"Adjust Loop Starts +1", 5},
                                                            {"Adjust Loop Ends -1", 6},
                                                            {"Adjust Loop Ends +1", 7}}};
    for (const auto& [text, action] : items)
    {
        if (action == 1 || action == 4)
            menu.addSeparator();
        // The structured binding is copied into a capture of its own, as the action runs long
        // after this loop has ended.
        menu.addItem(
            text, enabled, false,
            onTab(this, [a = action](VariantDisplay& t) { t.model.applyRegionAction(a); }));
    }
    return menu;
}

juce::PopupMenu VariantDisplay::playModeMenu()
{
    juce::PopupMenu menu;
    const auto& v = model.selected();
    menu.addSectionHeader("PlayMode");
    menu.addSeparator();
    for (const auto& [text, mode] : {std::pair{"Normal", 0}, std::pair{"On Release (t/k)", 1}})
        menu.addItem(text, true, v.playMode == mode,
                     onTab(this, [m = mode](VariantDisplay& t) { t.model.setPlayMode(m); }));
    menu.addSeparator();
    const bool gated = amplitudeGateMode == 3;
    menu.addItem("Set AMP EG to Sample Gated", true, gated,
                 onTab(this,
                       [gated](VariantDisplay& t)
                       {
                           // A toggle based on the state at the opening of the menu: a ticked item
                           // sets the gate mode to 0, an unticked one to 3. Without a setter the
                           // choice does nothing.
                           if (t.setAmplitudeGateMode)
                               t.setAmplitudeGateMode(gated ? 0 : 3);
                       }));
    return menu;
}

juce::PopupMenu VariantDisplay::loopModeMenu()
{
    juce::PopupMenu menu;
    const auto& v = model.selected();
    menu.addSectionHeader("Loop Mode");
    menu.addSeparator();
    // With a sample-gated envelope only a counted loop lets the voice end.
    const bool gated = amplitudeGateMode == 3;
    // Each entry stands for a pair of mode and direction, and both must match for the tick: "Loop
    // Alternate Until Release" is mode 1 with direction 1. Under a sample-gated envelope the entry
    // with mode 2 alone can be chosen.
    for (const auto& [text, mode, direction] :
         {std::tuple{"Loop", 0, 0}, std::tuple{"Loop Alternate", 0, 1},
          std::tuple{"Loop Until Release", 1, 0}, std::tuple{"Loop Alternate Until Release", 1, 1},
          std::tuple{"Loop For Count", 2, 0}})
        menu.addItem(text, !gated || mode == 2, v.loopMode == mode && v.loopDirection == direction,
                     onTab(this, [m = mode, d = direction](VariantDisplay& t)
                           { t.model.setLoopMode(m, d); }));
    return menu;
}

juce::PopupMenu VariantDisplay::srcMenu()
{
    juce::PopupMenu menu;
    const auto& v = model.selected();
    menu.addSectionHeader("SRC (Interpolation Type)");
    menu.addSeparator();
    // The entries are in display order, not in that of their numbers; the second value is what is
    // stored as the interpolation type, so rows may be moved but their numbers must stay.
    for (const auto& [text, type] :
         {std::pair{"Sinc", 0}, std::pair{"Cubic", 4}, std::pair{"Linear", 1},
          std::pair{"Zero-Order Hold (Anti-Aliased)", 2}, std::pair{"Zero Order Hold", 3}})
        menu.addItem(text, true, v.interpolationType == type,
                     onTab(this, [ty = type](VariantDisplay& t) { t.model.setInterpolation(ty); }));
    return menu;
}

juce::PopupMenu VariantDisplay::variantPlaymodeMenu()
{
    juce::PopupMenu menu;
    const auto current = model.variantPlaybackMode();
    menu.addSectionHeader("Variant Play Mode");
    menu.addSeparator();
    // Here too the second value is the stored mode and the row order is free: "Shuffle" comes
    // second but is mode 3.
    for (const auto& [text, mode] :
         {std::pair{"Round Robin", 0}, std::pair{"Shuffle", 3}, std::pair{"Random", 1},
          std::pair{"Random (no repeats)", 2}, std::pair{"Unison", 4}})
        menu.addItem(
            text, true, current == mode,
            onTab(this, [m = mode](VariantDisplay& t) { t.model.setVariantPlaybackMode(m); }));
    return menu;
}

// Builds one of two menus: for an index past the active variants the short one for adding,
// otherwise the one acting on that variant. `fromWaveform` adds the zero crossing items.
juce::PopupMenu VariantDisplay::variantTabMenu(int variantIndex, bool fromWaveform)
{
    juce::PopupMenu menu;
    const int used = model.activeCount();
    // Decided when the menu is built; the paste items are greyed according to the clipboard at
    // that time.
    const bool canPaste = clipboardHoldsVariant && clipboardHoldsVariant();
    if (variantIndex >= used)
    {
        menu.addSectionHeader("Add Variant");
        menu.addSeparator();
        menu.addItem("Paste", canPaste, false,
                     onTab(this,
                           [a = used](VariantDisplay& t)
                           {
                               // The count is read again at the choice, since variants may have
                               // come or gone while the menu was open. The selection is moved to
                               // the slot to be filled, limited to the current count: 2 at the
                               // opening and 2 now selects slot 2. With all sixteen taken it stays
                               // put.
                               const int b = t.model.activeCount();
                               if (b <= 15)
                                   t.model.selectedVariation =
                                       static_cast<std::size_t>(std::min(std::max(a, 0), b));
                               t.model.pasteVariantAfter(a - 1);
                           }));
        for (const char* feature : {"Copy From", "Sample"})
            menu.addItem(feature, onTab(this, [f = std::string(feature)](VariantDisplay& t)
                                        { t.showComingSoon(f); }));
        return menu;
    }
    const auto n = std::to_string(variantIndex + 1);
    menu.addSectionHeader("Variant " + n);
    menu.addSeparator();
    menu.addItem("Copy", onTab(this, [variantIndex](VariantDisplay& t)
                               { t.model.copyVariantAt(variantIndex); }));
    menu.addItem("Paste", canPaste, false,
                 onTab(this,
                       [variantIndex](VariantDisplay& t)
                       {
                           // The selection moves to the slot behind the copied-to position:
                           // pasting at index 1 of three variants selects slot 2. If the index has
                           // meanwhile fallen outside the active ones, the first slot after them
                           // is taken.
                           const int b = t.model.activeCount();
                           if (b <= 15)
                               t.model.selectedVariation = static_cast<std::size_t>(
                                   variantIndex >= b ? b : variantIndex + 1);
                           t.model.pasteVariantAfter(variantIndex);
                       }));
    menu.addItem("Delete", onTab(this, [variantIndex](VariantDisplay& t)
                                 { t.model.deleteVariantAt(variantIndex); }));
    menu.addSeparator();
    const auto& v = model.points[static_cast<std::size_t>(variantIndex) % 16];
    // With "EDIT ALL" on, the items for a single variant are left out and those for all remain.
    if (!model.editAll)
        menu.addItem("Normalize Variant " + n, onTab(this, [variantIndex](VariantDisplay& t)
                                                     { t.model.normalize(variantIndex); }));
    // An index of -1 stands for all variants, here and in `clearNormalization`.
    menu.addItem("Normalize All Variants",
                 onTab(this, [](VariantDisplay& t) { t.model.normalize(-1); }));
    // A normalization amplitude of exactly 1 means there is nothing to clear, so the item is
    // greyed.
    if (!model.editAll)
        menu.addItem("Clear Variant " + n + " Normalization", !(v.normalizationAmplitude == 1.f),
                     false,
                     onTab(this, [variantIndex](VariantDisplay& t)
                           { t.model.clearNormalization(variantIndex); }));
    menu.addItem("Clear All Variant Normalization", model.anyNormalized(), false,
                 onTab(this, [](VariantDisplay& t) { t.model.clearNormalization(-1); }));
    // Snapping reads the frames through `sampleSource`, which yields the selected variant's
    // sample, so the items are offered for that variant alone.
    if (fromWaveform && static_cast<std::size_t>(variantIndex) == model.selectedVariation)
    {
        menu.addSeparator();
        menu.addSectionHeader("Zero Crossings");
        const auto snap = [this](std::vector<SnapPoint> points)
        {
            return onTab(this,
                         [points](VariantDisplay& t)
                         {
                             if (!t.sampleSource)
                                 return;
                             // The sample is looked up at the choice and kept in a local, which
                             // holds its frames alive while the model searches them.
                             const auto s = t.sampleSource();
                             // The handles are rebuilt only if the model reports success; without
                             // a sample nothing is attempted.
                             if (s && t.model.snapToZeroCrossings(points, &s->frames))
                                 if (auto* w = t.waveform(t.shownVariant))
                                     w->rebuildHandles();
                         });
        };
        using P = SnapPoint;
        menu.addItem("Snap Start to Zero Crossing", snap({P::start}));
        menu.addItem("Snap End to Zero Crossing", snap({P::end}));
        menu.addItem("Snap Loop Start to Zero Crossing", v.loopActive, false, snap({P::loopStart}));
        menu.addItem("Snap Loop End to Zero Crossing", v.loopActive, false, snap({P::loopEnd}));
        // The loop points are left out while the loop is off, just as their single items are
        // greyed.
        menu.addItem("Snap All to Zero Crossings",
                     snap(v.loopActive ? std::vector<P>{P::start, P::end, P::loopStart, P::loopEnd}
                                       : std::vector<P>{P::start, P::end}));
    }
    return menu;
}

// Finds the slot for a drop at a point in the tab bar's own coordinates. The page stands for the
// selected variant and a tab for its index; any other place gives the last tab, or -1 when all
// sixteen variants are in use.
int VariantDisplay::targetVariantAt(juce::Point<int> p) const
{
    if (const auto* page = variantTabs->getCurrentContentComponent();
        page != nullptr && page->getBounds().contains(p))
        return static_cast<int>(model.selectedVariation);
    auto& bar = variantTabs->getTabbedButtonBar();
    for (int i = 0; i < bar.getNumTabs(); ++i)
        if (auto* b = bar.getTabButton(i);
            b != nullptr && b->getBounds().translated(bar.getX(), bar.getY()).contains(p))
            return i;
    return model.activeCount() >= 16 ? -1 : variantTabs->getNumTabs() - 1;
}

void VariantDisplay::showComingSoon(const std::string& feature)
{
    // `makeComingSoon` returns an action, which is run at once. Outside an editor there are no
    // dialogs, and the call does nothing.
    if (const auto* editor = editorAbove(this); editor && editor->dialogs)
        editor->dialogs->makeComingSoon(feature)();
}

// Inside an editor its own menu options are used; otherwise plain JUCE options, with a target
// component only if one was given.
juce::PopupMenu::Options VariantDisplay::menuOptions(juce::Component* target)
{
    if (const auto* editor = editorAbove(this); editor && editor->menus)
        return editor->menus->defaultPopupMenuOptions(target);
    const auto plain = juce::PopupMenu::Options();
    return target ? plain.withTargetComponent(target) : plain;
}

void VariantDisplay::showHamburgerMenu()
{
    hamburgerMenu().showMenuAsync(menuOptions());
}

void VariantDisplay::showFileBrowser()
{
    // It starts in the shown sample's folder when there is one.
    juce::File start;
    if (const auto s = shownSample(); s && !s->pathUtf8.empty())
        if (const auto folder = infrastructure::pathFromUtf8Text(s->pathUtf8).parent_path();
            !folder.empty())
            start = juce::File(juce::String::fromUTF8(infrastructure::pathToUtf8(folder).c_str()));
    // The chooser is a member because it has to live until its asynchronous answer. An earlier one
    // is destroyed before the next is made, so at most one dialog is open.
    fileChooser.reset();
    fileChooser = std::make_unique<juce::FileChooser>("Select an audio file...", start,
                                                      "*.wav,*.flac,*.mp3,*.opus,*.aif,*.aiff",
                                                      true, false, nullptr);
    fileChooser->launchAsync(
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [w = juce::Component::SafePointer<VariantDisplay>(this)](const juce::FileChooser& c)
        {
            if (!w)
                return;
            // The target zone and slot are read when the answer comes, so the file goes to
            // whatever is selected then, not to what was selected when the dialog opened. A
            // cancelled dialog gives no results and sends nothing.
            const auto& lead = w->model.copies.leadZoneAddress;
            if (!c.getResults().isEmpty() && lead)
                w->sends.send(
                    messaging::client::ClientToEngineMessageId::LoadSamplesIntoZone,
                    std::make_tuple(c.getResult().getFullPathName().toStdString(), lead->part,
                                    lead->group, lead->zone,
                                    static_cast<std::int32_t>(w->model.selectedVariation)));
            // Released after the call back has returned (the chooser is still running it), and
            // only while it is still the tab's: a chooser opened since stays.
            juce::MessageManager::callAsync(
                [w, done = &c]()
                {
                    // `done` is compared but never dereferenced, so it does not matter whether the
                    // chooser it points to still exists.
                    if (w && w->fileChooser.get() == done)
                        w->fileChooser.reset();
                });
        });
}

// Asks the clipboard test at the moment of the key press; an unset test counts as an empty
// clipboard.
bool VariantDisplay::handleKeyCommand(KeyCommands command)
{
    return handleKeyCommand(static_cast<int>(command),
                            clipboardHoldsVariant && clipboardHoldsVariant());
}

bool VariantDisplay::handleKeyCommand(int command, bool clipboardHoldsVariant)
{
    // Without a shown zone the commands are declined, and false tells the caller that the key was
    // not used here. For the three known commands the model's own answer is returned.
    if (!active)
        return false;
    switch (command)
    {
    case copyCommand:
        return model.copyVariant();
    case cutCommand:
        return model.cutVariant();
    case pasteCommand:
        return model.pasteVariant(clipboardHoldsVariant);
    default:
        return false;
    }
}

void VariantDisplay::resized()
{
    // The field column is placed from the right edge and the top row mostly from the left, so the
    // waveform and the file button take up a change of width. Rows within a group are 23 pixels
    // apart, as in 103, 126 and 149, with a wider gap between groups.
    const int W = getWidth(), H = getHeight();
    const auto set = [](juce::Component* c, int x, int y, int w, int h)
    {
        // Missing components are passed over, and sizes are held at zero or more: at a width of
        // 100 the tab bar would otherwise get 100 - 146 = -46.
        if (c != nullptr)
            c->setBounds(x, y, std::max(w, 0), std::max(h, 0));
    };
    const auto at = [](auto& slots, Ctrl c) { return slots[static_cast<std::size_t>(c)].get(); };
    set(variantTabs.get(), 0, 5, W - 146, H - 5);
    set(divider.get(), W - 143, 24, 4, H - 28);
    set(variantsLabel.get(), 351, 1, 42, 18);
    set(variantPlayModeButton.get(), 396, 1, 100, 18);
    set(editAllToggle.get(), 499, 1, 55, 18);
    set(fileInfoToggle.get(), 557, 1, 18, 18);
    set(fileLabel.get(), 578, 1, 20, 18);
    set(fileButton.get(), 601, 1, W - 618, 18);
    set(prevFileButton.get(), W - 14, 1, 14, 9);
    set(nextFileButton.get(), W - 14, 10, 14, 9);
    set(fileInfos.get(), 0, 5 + 20, W, 70);
    set(noSelection.get(), 0, 0, W, H);

    set(reverseToggle.get(), W - 136, 24, 14, 18);
    set(at(labels, START_SAMPLE), W - 118, 24, 46, 18);
    set(at(sampleEditors, START_SAMPLE), W - 68, 24, 72, 18);
    set(at(labels, END_SAMPLE), W - 136, 47, 60, 18);
    set(at(sampleEditors, END_SAMPLE), W - 72, 47, 72, 18);
    // A counted loop shortens the mode button from 118 to 88 pixels. It then ends at W - 48, and
    // the count field fits between W - 44 and W - 18, just before the loop switch at W - 14.
    const bool counted = model.points[model.selectedVariation % 16].loopMode == 2;
    set(loopModeButton.get(), W - 136, 80, counted ? 88 : 118, 18);
    // When the loop is not counted the field keeps its old bounds, which does no harm since
    // `updateVariantModeLabels` hides it in that case.
    if (counted)
        set(loopCountEditor.get(), W - 44, 80, 26, 18);
    set(loopActiveToggle.get(), W - 14, 80, 14, 18);
    set(autoZoomButton.get(), W - 136, 103, 16, 18);
    set(at(labels, START_LOOP), W - 116, 103, 40, 18);
    set(at(sampleEditors, START_LOOP), W - 72, 103, 72, 18);
    set(at(labels, END_LOOP), W - 136, 126, 60, 18);
    set(at(sampleEditors, END_LOOP), W - 72, 126, 72, 18);
    set(at(labels, LOOP_FADE), W - 136, 149, 25, 18);
    set(at(sampleEditors, LOOP_FADE), W - 107, 149, 34, 18);
    set(at(glyphs, LOOP_CURVE), W - 62, 149, 18, 18);
    set(at(floatEditors, LOOP_CURVE), W - 40, 149, 40, 18);
    set(at(labels, SRC), W - 136, 182, 25, 18);
    set(srcButton.get(), W - 107, 182, 34, 18);
    set(at(glyphs, VOLUME), W - 62, 182, 18, 18);
    set(at(floatEditors, VOLUME), W - 40, 182, 40, 18);
    set(at(glyphs, PAN), W - 136, 205, 25, 18);
    set(at(floatEditors, PAN), W - 107, 205, 34, 18);
    set(at(glyphs, TUNING), W - 62, 205, 18, 18);
    set(at(floatEditors, TUNING), W - 40, 205, 40, 18);
    // The play mode is the column's last row, one row step under the pan and tuning.
    set(playModeLabel.get(), W - 136, 228, 25, 18);
    set(playModeButton.get(), W - 107, 228, 107, 18);
}
} // namespace klvn::ui::app::edit_screen

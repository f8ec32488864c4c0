/*
 * Builds sliders, knobs and toggles over one envelope and binds them to a single working copy,
 * `currentStorage`. A gesture on a control writes into that copy and sends the touched field by
 * its byte offset; a gate-mode choice sends the whole envelope. Engine reports overwrite the same
 * copy in place, so the controls stay bound to it. In the tabbed pane a tab change swaps the copy
 * with a parked one and rebuilds the controls, whose callbacks carry a fixed envelope number.
 */
#include "edit-screen-ui/AdsrPane.h"
#include "editor-services/IconTooltips.h"

#include <cstddef>
#include <utility>

#include "utils/MemberMetadata.h"

#include "editor-shared-ui/EditorSendConnection.h"
#include "editor-responses/EditorSends.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorMenus.h"
#include "edit-screen-ui/ModulationTheme.h"
#include "editor-services/ToolkitConversions.h"

namespace klvn::ui::app::edit_screen
{
namespace w = nxa::jucegui::components;

namespace
{
// The order ties several arrays together: the first six entries match `sliders`, `labels` and
// `stageLabels`, the last three match `knobs`, and `sustainSlot` is the place of `sustain`. The
// offsets also name the changed field in each send.
constexpr std::array<std::size_t, 9> floatOffsets{
    offsetof(AdsrStorage, delay),  offsetof(AdsrStorage, attack),  offsetof(AdsrStorage, hold),
    offsetof(AdsrStorage, decay),  offsetof(AdsrStorage, sustain), offsetof(AdsrStorage, release),
    offsetof(AdsrStorage, aShape), offsetof(AdsrStorage, dShape),  offsetof(AdsrStorage, rShape)};
constexpr std::array<const char*, 6> stageLabels{"Dly", "A", "H", "D", "S", "R"};
constexpr int sustainSlot{4};

float& floatAt(AdsrStorage& s, std::size_t offset)
{
    return *reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(&s) + offset);
}
} // namespace

AdsrPane::AdsrPane(const EditorRoles* e, int i, bool fz)
    : NamedPanel(i == 0 ? "AMP EG" : "EG 2"), HasEditor(e), index(i), forZone(fz)
{
    currentStorage = AdsrStorage{};
    tabCopies.fill(AdsrStorage{});
    // rebuildControls adds its widgets to the content area without a null check, so the area has
    // to exist first.
    setContentAreaComponent(std::make_unique<juce::Component>());
    rebuildControls(envelopeIndex());
    juce::WeakReference<AdsrPane> self(this);
    hasHamburger = true;
    onHamburger = [self]
    {
        if (auto* p = self.get())
            p->showHamburgerMenu();
    };
    if (index == 1)
    {
        isTabbed = true;
        // Tab names run one ahead of the envelope numbers: tab 0 of a zone pane reads "EG2" and
        // edits envelope 1, tab 3 reads "EG5" and edits envelope 4.
        const std::string prefix = forZone ? "EG" : "GEG";
        tabNames.clear();
        for (int n = 2; n <= 5; ++n)
            tabNames.push_back(prefix + std::to_string(n));
        onTabSelected = [self](int t)
        {
            if (auto* p = self.get())
                p->showTab(t, true);
        };
        // False, so that building the pane does not overwrite the stored tab choice with 0.
        showTab(0, false);
    }
}

AdsrPane::~AdsrPane()
{
    // The header's toggle reads `tempoSyncAttachment`, a member that is destroyed before the base
    // class's components are, so the toggle has to go first.
    headerExtraComponents.clear();
    if (contentAreaComp)
        contentAreaComp->removeAllChildren();
}

// The override wins over the editor's own path. With neither the result is null, and callers then
// change only the local copy.
EditorSends* AdsrPane::sendPath() const
{
    if (sendsOverride)
        return sendsOverride;
    return editor ? &editor->data->sends : nullptr;
}

// Runs at construction and again for each tab shown. `envelope` is copied into the callbacks, so
// controls built for one envelope would go on sending to it until rebuilt.
void AdsrPane::rebuildControls(int envelope)
{
    juce::WeakReference<AdsrPane> self(this);
    auto* content = contentAreaComp.get();
    for (std::size_t m = 0; m < floatOffsets.size(); ++m)
    {
        const auto offset = floatOffsets[m];
        auto md = memberMetaData<AdsrStorage>(currentStorage, offset);
        md.hasTextForm = true;
        auto att = std::make_unique<FloatAttachment>(md, floatAt(currentStorage, offset));
        att->onGuiValueChanged = [self, envelope, offset](const FloatAttachment& a)
        {
            if (auto* p = self.get())
            {
                if (auto* sends = p->sendPath())
                    sendEnvelopeFloat(*sends, p->forZone, envelope,
                                      static_cast<std::int64_t>(offset), a.getValue());
                p->repaint();
            }
        };
        // Read at the time of use, so both the toggle and an engine report take effect without a
        // rebuild.
        if (md.allowsTemposync)
            att->temposyncTest = [self](const FloatAttachment&)
            {
                auto* p = self.get();
                return p && p->currentStorage.tsync;
            };
        const auto begin = [self, envelope]
        {
            if (auto* p = self.get())
                if (auto* sends = p->sendPath())
                    sendEnvelopeBeginEdit(*sends, p->forZone, envelope);
        };
        const auto end = [self]
        {
            if (auto* p = self.get())
                if (auto* sends = p->sendPath())
                    sends->send(ClientToEngineMessageId::EndEdit, true);
        };
        w::ContinuousParamEditor* widget{nullptr};
        // Entries 0 to 5 become sliders and 6 to 8 knobs: m = 7, `dShape`, lands in knobs[1]. On a
        // rebuild the old widget is destroyed here, while attachments[m] still holds the
        // attachment it read.
        if (m < sliders.size())
        {
            sliders[m] = std::make_unique<w::VSlider>();
            widget = sliders[m].get();
        }
        else
        {
            knobs[m - sliders.size()] = std::make_unique<w::Knob>();
            widget = knobs[m - sliders.size()].get();
        }
        widget->attachDataSource(att.get());
        widget->onBeginEdit = begin;
        widget->onEndEdit = end;
        addValueTooltip(editor, *widget, *att);
        if (editor)
            editor->menus->bindContinuousPopupMenu(*widget);
        attachments[m] = std::move(att);
        content->addAndMakeVisible(*widget);
    }
    for (std::size_t l = 0; l < labels.size(); ++l)
    {
        labels[l] = std::make_unique<w::Label>();
        labels[l]->setText(stageLabels[l]);
        content->addAndMakeVisible(*labels[l]);
    }
    // Only a group pane gets this attachment; it stays null for a zone, which the menu callback
    // tests for.
    if (!forZone)
    {
        gateAttachment = std::make_unique<FlagAttachment>(
            memberMetaData<AdsrStorage>(currentStorage, offsetof(AdsrStorage, groupGate)),
            currentStorage.groupGate);
        gateAttachment->onGuiValueChanged = [self, envelope](const auto& a)
        {
            if (auto* p = self.get())
                if (auto* sends = p->sendPath())
                    sendEnvelopeBool(*sends, false, envelope, offsetof(AdsrStorage, groupGate),
                                     a.getValue() != 0);
        };
    }
    tempoSyncAttachment = std::make_unique<FlagAttachment>(
        memberMetaData<AdsrStorage>(currentStorage, offsetof(AdsrStorage, tsync)),
        currentStorage.tsync);
    tempoSyncAttachment->onGuiValueChanged = [self, envelope](const auto& a)
    {
        if (auto* p = self.get())
        {
            if (auto* sends = p->sendPath())
                sendEnvelopeBool(*sends, p->forZone, envelope, offsetof(AdsrStorage, tsync),
                                 a.getValue() != 0);
            p->repaint();
        }
    };
    auto toggle = std::make_unique<w::ToggleButton>();
    toggle->drawMode = w::ToggleButton::GLYPH;
    toggle->onGlyph = toggle->offGlyph = w::GlyphPainter::METRONOME;
    toggle->tooltip = icon_tooltips::temposync;
    toggle->attachDataSource(tempoSyncAttachment.get());
    tempoSyncButton = toggle.get();
    for (auto& [c, width] : headerExtraComponents)
        removeChildComponent(c.get());
    headerExtraComponents.clear();
    addHeaderExtraComponent(std::move(toggle));

    applyModulationTheme(*this, forZone);
    updateGateModeDisplay();
    // New widgets start out enabled, so a pane that was switched off has to pass its state on to
    // them. They also have no bounds yet, hence the layout pass that follows.
    setEnabledState(controlsEnabled);
    resized();
}

void AdsrPane::showEnvelope(const AdsrStorage& s)
{
    // Copied over the old values at the same address, because the attachments are bound there. The
    // gate mode may have changed too, so the sustain label and the title follow.
    currentStorage = s;
    setEnabledState(true);
    updateGateModeDisplay();
    repaint();
}

void AdsrPane::showEnvelope(const AdsrStorage& s, int envelope)
{
    if (envelope < 1 || envelope > 4)
        return;
    // Kept for hidden tabs too, so that showTab finds the latest report: envelope 3 goes to slot 2
    // and reaches the controls at once only if tab 2 is selected.
    tabCopies[static_cast<std::size_t>(envelope - 1)] = s;
    if (envelope - 1 == static_cast<int>(selectedTab))
    {
        currentStorage = s;
        updateGateModeDisplay();
    }
    setEnabledState(true);
    repaint();
}

void AdsrPane::deactivate()
{
    setEnabledState(false);
    repaint();
}

void AdsrPane::applyGateMode(std::int32_t mode)
{
    currentStorage.gateMode = static_cast<AdsrStorage::GateMode>(mode);
    updateGateModeDisplay();
    repaint();
    // No attachment covers the gate mode, so the whole envelope goes out.
    if (auto* sends = sendPath())
        sendFullEnvelope(*sends, forZone, envelopeIndex(), currentStorage);
}

void AdsrPane::showHamburgerMenu()
{
    juce::WeakReference<AdsrPane> self(this);
    auto menu =
        toPopupMenu(envelopeMenu(index, forZone, currentTab, currentStorage),
                    [self](std::int32_t id)
                    {
                        auto* p = self.get();
                        if (!p)
                            return;
                        if (id != groupGateMenuId)
                            p->applyGateMode(id);
                        else if (p->gateAttachment)
                        {
                            // Flipped through the attachment as if clicked, so that its callback
                            // sends the change; writing the flag directly would send nothing.
                            p->gateAttachment->setValueFromGUI(p->currentStorage.groupGate ? 0 : 1);
                            p->repaint();
                        }
                    });
    if (menuSeam)
        menuSeam(std::move(menu));
    else
        menu.showMenuAsync(editor ? editor->menus->defaultPopupMenuOptions()
                                  : juce::PopupMenu::Options{});
}

void AdsrPane::showTab(int tab, bool storeSelection)
{
    if (tab < 0 || tab > 3)
        return;
    // Edits since the last report live only in `currentStorage`, so they are parked before
    // `currentTab` moves on; after that they would land in the new tab's slot.
    tabCopies[static_cast<std::size_t>(currentTab)] = currentStorage;
    currentTab = tab;
    currentStorage = tabCopies[static_cast<std::size_t>(tab)];
    updateGateModeDisplay();
    contentAreaComp->removeAllChildren();
    rebuildControls(envelopeIndex());
    if (storeSelection && editor)
        editor->data->sends.setTabSelection(editor->data->model.copies, envelopeTabKey(forZone),
                                            std::to_string(tab));
    repaint();
}

void AdsrPane::setEnabledState(bool enabled)
{
    controlsEnabled = enabled;
    for (auto& s : sliders)
        if (s)
            s->setEnabled(enabled);
    for (auto& k : knobs)
        if (k)
            k->setEnabled(enabled);
}

void AdsrPane::updateGateModeDisplay()
{
    const auto mode = static_cast<std::int32_t>(currentStorage.gateMode);
    if (auto& sustain = attachments[sustainSlot])
    {
        if (mode == 1 || mode == 2)
            sustain->labelOverride = "Breakpoint";
        else
            sustain->labelOverride.reset();
    }
    if (auto& label = labels[sustainSlot])
        label->setText(sustainLabel(mode));
    setName(adsrPaneTitle(index, forZone, mode, name));
}

void AdsrPane::resized()
{
    NamedPanel::resized();
    if (!contentAreaComp)
        return;
    const auto area = getContentArea();
    contentAreaComp->setBounds(area);
    const int W = area.getWidth();
    const int H = area.getHeight();
    // Six columns of 35 make 210, centred: a width of 300 gives x0 = 45, so the sustain column
    // starts at 45 + 140 = 185. Below 210, x0 turns negative and the columns overhang both sides.
    const int x0 = static_cast<int>((W - 210) * 0.5);
    for (std::size_t c = 0; c < sliders.size(); ++c)
    {
        const int x = x0 + 35 * static_cast<int>(c);
        if (sliders[c])
            sliders[c]->setBounds(x, 20, 35, static_cast<int>(H - 16.0 - 20.0));
        if (labels[c])
            labels[c]->setBounds(x, H - 16, 35, 16);
    }
    // The shape knobs sit above the attack, decay and release columns.
    constexpr std::array<int, 3> shapeColumns{1, 3, 5};
    // A knob 20 wide in a column of 35 leaves 7.5 on each side; with x0 = 45 the attack knob lands
    // at 87.5, cut to 87.
    for (std::size_t k = 0; k < knobs.size(); ++k)
        if (knobs[k])
            knobs[k]->setBounds(static_cast<int>(x0 + 35 * shapeColumns[k] + 7.5), 4, 20, 20);
}
} // namespace klvn::ui::app::edit_screen

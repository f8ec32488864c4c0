#include "edit-screen/EditScreen.h"

#include <algorithm>
#include <string>

#include "sidebar-logic/GroupZoneSidebarLogic.h"
#include "editor-services/EditorData.h"
#include "edit-screen-ui/LfoPane.h"
#include "mapping-pane/MappingMenus.h"
#include "edit-screen/TabSelectionNumber.h"
#include "theme/ThemeApplier.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
// The screen's fixed columns and rows, in pixels.
constexpr int sideColumnWidth{196};
constexpr int processorRowHeight{176};
constexpr int modulationRowHeight{160};
constexpr int envelopeRowHeight{160};
constexpr int lowerRowsHeight{processorRowHeight + modulationRowHeight + envelopeRowHeight};

// A rectangle whose negative width or height counts as 0.
juce::Rectangle<int> editScreenRect(int x, int y, int w, int h)
{
    return {x, y, std::max(w, 0), std::max(h, 0)};
}

int truncated(double v)
{
    return static_cast<int>(v);
}

tao::json::value addressJson(const WireZoneAddress& a)
{
    return tao::json::value{{"p", a.part}, {"g", a.group}, {"z", a.zone}};
}

tao::json::value addressListJson(const std::vector<WireZoneAddress>& addresses)
{
    tao::json::value list = tao::json::empty_array;
    for (const auto& a : addresses)
        list.get_array().push_back(addressJson(a));
    return list;
}

bool namesAGroup(const std::optional<WireZoneAddress>& a)
{
    return a && a->group >= 0;
}

// The stored tab of a panel with tabs, when the key holds one in range.
void restorePanelTab(const EditorRoles& editor, const char* key,
                     nxa::jucegui::components::NamedPanel& p)
{
    const auto& tabs = editor.data->model.copies.tabSelection;
    const auto it = tabs.find(key);
    if (it == tabs.end() || it->second.empty())
        return;
    const auto n = leadingTabNumber(it->second);
    if (n >= 0 && static_cast<std::size_t>(n) < p.tabNames.size())
        p.selectTab(n);
}
} // namespace

template <typename SidePanes>
EditScreen::ZoneOrGroupElements<SidePanes>::ZoneOrGroupElements(EditScreen& screen,
                                                                const EditorRoles* editor)
{
    constexpr bool forZone = SidePanes::forZone;
    for (int slot = 0; slot < 4; ++slot)
    {
        auto& p = processors[static_cast<std::size_t>(slot)];
        p = std::make_unique<ProcessorPane>(editor, slot, forZone);
        p->hasHamburger = true;
        screen.addChildComponent(*p);
    }
    modulation = std::make_unique<typename SidePanes::Modulation>(editor, forZone ? 1 : 0);
    routing = std::make_unique<typename SidePanes::Routing>(editor);
    for (std::size_t slot = 0; slot < processors.size(); ++slot)
        routing->processorPanes[slot] = processors[slot].get();
    routing->rebuild();
    screen.addChildComponent(*modulation);
    screen.addChildComponent(*routing);
    for (int i = 0; i < 2; ++i)
    {
        envelopes[static_cast<std::size_t>(i)] = std::make_unique<AdsrPane>(editor, i, forZone);
        screen.addChildComponent(*envelopes[static_cast<std::size_t>(i)]);
    }
    lfo = std::make_unique<LfoPane>(editor, forZone);
    screen.addChildComponent(*lfo);
    if constexpr (!forZone)
    {
        lfo->setGroupTabNames();
        envelopes[0]->setName("GRP EG1");
    }
    const auto sideTheme = forZone ? &theme::ThemeApplier::applyZoneMultiScreenTheme
                                   : &theme::ThemeApplier::applyGroupMultiScreenTheme;
    const auto modulationTheme = forZone
                                     ? &theme::ThemeApplier::applyZoneMultiScreenModulationTheme
                                     : &theme::ThemeApplier::applyGroupMultiScreenModulationTheme;
    sideTheme(*routing);
    for (auto& p : processors)
        sideTheme(*p);
    modulationTheme(*modulation);
    for (auto& e : envelopes)
        modulationTheme(*e);
    modulationTheme(*lfo);
}

template <typename SidePanes> void EditScreen::ZoneOrGroupElements<SidePanes>::setVisible(bool v)
{
    routing->setVisible(v);
    lfo->setVisible(v);
    for (auto& e : envelopes)
        e->setVisible(v);
    modulation->setVisible(v);
    for (auto& p : processors)
        p->setVisible(v);
}

template <typename SidePanes>
void EditScreen::ZoneOrGroupElements<SidePanes>::layout(juce::Rectangle<int> column)
{
    const int x = column.getX(), y = column.getY(), w = column.getWidth(), h = column.getHeight();
    const int quarter = truncated(w * 0.25);
    const int processorTop = y + h - lowerRowsHeight;
    for (std::size_t i = 0; i < processors.size(); ++i)
        processors[i]->setBounds(editScreenRect(x + static_cast<int>(i) * quarter, processorTop,
                                                quarter, processorRowHeight));
    const int modulationTop = y + h - modulationRowHeight - envelopeRowHeight;
    const int matrixWidth = truncated(w * 0.625);
    modulation->setBounds(editScreenRect(x, modulationTop, matrixWidth, modulationRowHeight));
    routing->setBounds(
        editScreenRect(x + matrixWidth, modulationTop, truncated(w * 0.375), modulationRowHeight));
    const int envelopeTop = y + h - envelopeRowHeight;
    envelopes[0]->setBounds(editScreenRect(x, envelopeTop, quarter, envelopeRowHeight));
    envelopes[1]->setBounds(editScreenRect(x + quarter, envelopeTop, quarter, envelopeRowHeight));
    const int half = truncated(2 * (w * 0.25));
    lfo->setBounds(editScreenRect(x + half, envelopeTop, half, envelopeRowHeight));
}

EditScreen::EditScreen(const EditorRoles* e) : juce::Component("EditScreen"), HasEditor(e)
{
    sidebar = std::make_unique<PartGroupSidebar>(e);
    addAndMakeVisible(*sidebar);
    browser = std::make_unique<EditScreenBrowserPane>(e);
    browser->takesStoredBrowserState = true; // it alone takes the stored source and folder back
    addAndMakeVisible(*browser);
    mappingPane = std::make_unique<MacroMappingVariantPane>(e);
    installMappingMenus(
        mappingPane->mappingDisplay, *e,
        [this] { return sidebar ? &sidebar->refresh.pgzStructure : nullptr; },
        [this]
        {
            if (sidebar)
                sidebar->setSelectedTab(2);
        });
    addAndMakeVisible(*mappingPane);
    zoneElements = std::make_unique<ZoneOrGroupElements<ZoneSidePanes>>(*this, e);
    groupElements = std::make_unique<ZoneOrGroupElements<GroupSidePanes>>(*this, e);
    partEditScreen = std::make_unique<PartEditScreen>(this);
    addAndMakeVisible(*partEditScreen);
    connectMappingPane();
    setTabIndex(zoneSide);
}

void EditScreen::connectMappingPane()
{
    auto& mapping = mappingPane->mappingDisplay;
    // A press on the zone map while the group list shows brings the zone list forward.
    mapping.layoutDisplay->gestures.switchSidebarToZones = [this]
    {
        if (sidebar && sidebar->currentTab() == 1)
            sidebar->setSelectedTab(2);
    };
    mapping.layoutDisplay->voiceCountForZone = [this](const WireZoneAddress& zone)
    {
        const auto it = playing.find(zone);
        return it == playing.end() ? 0 : static_cast<int>(std::min<std::uint64_t>(it->second, 512));
    };
    mapping.editScreenCommand = [this](KeyCommands command)
    { return doSelectionKeyCommand(command, true); };
    mapping.editScreenInZoneMode = [this] { return shownSide == zoneSide; };
    // The zone's amplitude envelope pane changes its gate mode and sends the envelope.
    mappingPane->sampleDisplay.setAmplitudeGateMode = [this](int mode)
    {
        if (zoneElements && zoneElements->envelopes[0])
            zoneElements->envelopes[0]->applyGateMode(mode);
    };
}

EditScreen::~EditScreen() = default;

void EditScreen::setTabIndex(int value)
{
    if (value == shownSide)
        return;
    shownSide = value;
    if (value >= noSide && value <= partSide)
    {
        zoneElements->setVisible(value == zoneSide);
        groupElements->setVisible(value == groupSide);
        mappingPane->setVisible(value != partSide);
        partEditScreen->setVisible(value == partSide);
    }
    repaint();
}

void EditScreen::resized()
{
    const int w = getWidth(), h = getHeight();
    sidebar->setBounds(editScreenRect(0, 0, sideColumnWidth, h));
    browser->setBounds(editScreenRect(w - sideColumnWidth, 0, sideColumnWidth, h));
    const int columnWidth = w - 2 * sideColumnWidth;
    partEditScreen->setBounds(editScreenRect(sideColumnWidth, 0, columnWidth, h));
    mappingPane->setBounds(editScreenRect(sideColumnWidth, 0, columnWidth, h - lowerRowsHeight));
    const juce::Rectangle<int> column{sideColumnWidth, 0, columnWidth, h};
    zoneElements->layout(column);
    groupElements->layout(column);
}

void EditScreen::onOtherTabSelection()
{
    auto& tabs = editor->data->model.copies.tabSelection;
    const auto stored = [&tabs](const char* key) -> std::string
    {
        const auto it = tabs.find(key);
        return it == tabs.end() ? std::string{} : it->second;
    };
    if (const auto pgz = stored("multi.pgz"); !pgz.empty())
        sidebar->setSelectedTab(pgz == "part" ? 0 : pgz == "group" ? 1 : 2);
    restorePanelTab(*editor, "multi.group.lfo", *groupElements->lfo);
    restorePanelTab(*editor, "multi.zone.lfo", *zoneElements->lfo);
    restorePanelTab(*editor, "multi.zone.eg", *zoneElements->envelopes[1]);
    restorePanelTab(*editor, "multi.group.eg", *groupElements->envelopes[1]);
    if (const auto mapping = stored("multi.mapping"); !mapping.empty())
        if (const auto n = leadingTabNumber(mapping); n >= 0 && n <= 2)
            mappingPane->setSelectedTab(static_cast<unsigned>(n));
    // The lock and "EDIT ALL" stay as they are when none is stored; zone names default on.
    if (const auto lock = stored("mapping.lock"); !lock.empty())
        mappingPane->setMappingLock(leadingTabNumber(lock) != 0);
    if (const auto all = stored("variant.editall"); !all.empty())
        mappingPane->setVariantEditAll(leadingTabNumber(all) != 0);
    const auto names = stored("mapping.zonenames");
    mappingPane->setShowZoneNames(names.empty() || leadingTabNumber(names) != 0);
    if (const auto top = stored("multi.part.top"); !top.empty())
        if (const auto n = leadingTabNumber(top); n >= 0 && n <= 1)
            partEditScreen->macroPanel->selectTab(n);
}

void EditScreen::onPartSelected()
{
    // The sidebar hears of the new part itself, through the editor's sidebar events.
    mappingPane->selectedPartChanged();
    partEditScreen->selectedPartChanged();
}

void EditScreen::onMacroChanged(int part, int index)
{
    mappingPane->macroDataChanged(part, index);
    partEditScreen->macroDataChanged(part, index);
}

void EditScreen::updatePlayingZones(std::span<const VoiceDisplayEntry> voices)
{
    playing.clear();
    auto& keys = mappingPane->mappingDisplay.layoutKeyboard->logic;
    keys.clearVoiceStates();
    for (const auto& v : voices)
        if (v.active)
        {
            ++playing[WireZoneAddress{v.part, v.group, v.zone}];
            keys.addVoice(v.key, v.gated);
        }
    mappingPane->repaint();
    sidebar->repaint();
}

void EditScreen::zoneMappingChanged()
{
    const auto& p = editor->data->model.panes;
    mappingPane->setActive(p.mappingVariantActive);
    if (p.mappingVariantActive)
        mappingPane->setMappingData(p.mappingData.value);
}

void EditScreen::zoneVariantsChanged()
{
    const auto& p = editor->data->model.panes;
    mappingPane->sampleDisplay.amplitudeGateMode = p.zoneFirstEnvelopeGateMode;
    mappingPane->setActive(p.mappingVariantActive);
    if (p.mappingVariantActive)
        mappingPane->setVariantData(p.variantsData.value);
}

void EditScreen::zoneAmplitudeGateChanged()
{
    auto& samples = mappingPane->sampleDisplay;
    samples.amplitudeGateMode = editor->data->model.panes.zoneFirstEnvelopeGateMode;
    samples.updateVariantModeLabels();
}

void EditScreen::partStructureChanged()
{
    mappingPane->setZoneMappingSummary(editor->data->model.panes.partStructure);
}

void EditScreen::leadZoneChanged()
{
    mappingPane->selectionChanged();
}

void EditScreen::clearSamplePlayheads()
{
    auto& samples = mappingPane->sampleDisplay;
    if (auto* w = samples.waveform(samples.shownVariant))
        w->clearPlayheads();
}

bool EditScreen::sampleTabShown() const
{
    return isVisible() && mappingPane->isVisible() && mappingPane->sampleDisplay.isVisible();
}

void EditScreen::addSamplePlayhead(int variant, std::int64_t position)
{
    auto& samples = mappingPane->sampleDisplay;
    if (!mappingPane->isVisible() || !samples.isVisible() || samples.shownVariant != variant)
        return;
    if (auto* w = samples.waveform(variant))
        w->addPlayhead(position);
}

void EditScreen::selectAll(bool forZone)
{
    sendSelectAll(editor->data->sends, editor->data->model.copies,
                  readStructureEntries(editor->data->model.panes.engineStructure), forZone);
}

std::vector<WireZoneAddress> EditScreen::currentSelectionAddresses(bool forZone) const
{
    const auto& copies = editor->data->model.copies;
    const auto& selected = forZone ? copies.selectedZones : copies.selectedGroups;
    if (!selected.empty())
        return {selected.begin(), selected.end()};
    const auto& lead = forZone ? copies.leadZoneAddress : copies.leadGroupAddress;
    if (namesAGroup(lead))
        return {*lead};
    return {};
}

bool EditScreen::doSelectionKeyCommand(KeyCommands command, bool forZone)
{
    using Id = ClientToEngineMessageId;
    auto& sends = editor->data->sends;
    const auto& copies = editor->data->model.copies;
    if (command == KeyCommands::selectAll)
    {
        selectAll(forZone);
        return true;
    }
    if (command == KeyCommands::paste)
    {
        if (copies.clipboardType != (forZone ? 1 : 2))
            return false;
        WireZoneAddress target{copies.selectedPart, -1, -1};
        if (forZone && namesAGroup(copies.leadZoneAddress))
            target = *copies.leadZoneAddress;
        else if (namesAGroup(copies.leadGroupAddress))
            target = *copies.leadGroupAddress;
        sends.send(forZone ? Id::PasteZone : Id::PasteGroup, addressJson(target));
        return true;
    }
    if (command != KeyCommands::copy && command != KeyCommands::cut &&
        command != KeyCommands::duplicate && command != KeyCommands::deleteSelected)
        return false;
    const auto addresses = currentSelectionAddresses(forZone);
    if (addresses.empty())
        return false;
    const auto remove = [&]
    { sends.send(forZone ? Id::RemoveSelectedZones : Id::DeleteSelectedGroups, true); };
    switch (command)
    {
    case KeyCommands::copy:
        sends.send(forZone ? Id::CopyZones : Id::CopyGroups, addressListJson(addresses));
        break;
    case KeyCommands::cut:
        sends.send(forZone ? Id::CopyZones : Id::CopyGroups, addressListJson(addresses));
        remove();
        break;
    case KeyCommands::duplicate:
        sends.send(forZone ? Id::DuplicateZones : Id::DuplicateGroups, addressListJson(addresses));
        break;
    default:
        remove();
        break;
    }
    return true;
}

template struct EditScreen::ZoneOrGroupElements<ZoneSidePanes>;
template struct EditScreen::ZoneOrGroupElements<GroupSidePanes>;
} // namespace klvn::ui::app::edit_screen

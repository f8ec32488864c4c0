/*
 * Builds one mixer channel and keeps it in step with the mixer screen's data. The widgets work
 * through attachments on the mixer's own bus record and effect slots, so a gesture changes that
 * data first and a callback then asks the mixer to send it. For changes from elsewhere,
 * effectsChanged and busSendDataChanged bring the widgets up to date. Only part strips have aux
 * sends, and the main strip has no mute, solo or output menu, so shared methods test for these.
 * Callbacks hold a weak reference to the strip's alive token and do nothing once it has expired.
 */
#include "mixer-screen/ChannelStrip.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "connectors/BoundControl.h"
#include "editor-shared/BusEffectSlots.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "mixer-screen/MixerScreen.h"
#include "theme/ThemeApplier.h"

namespace klvn::ui::app::mixer_screen
{
namespace jcmp = nxa::jucegui::components;
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

namespace
{
constexpr int beginEditBusSends{11};

ParamMetaData sendMetaData(int i)
{
    return ParamMetaData().asPercent().withName("Aux " + std::to_string(i + 1) + " Send");
}

ParamMetaData panMetaData()
{
    return ParamMetaData().asPercentBipolar().withName("Pan");
}

ParamMetaData levelMetaData()
{
    // The record holds a linear amplitude that is shown in decibels. The default of 1 is 0 dB, the
    // same level the JSON reader assumes when the key is missing.
    auto md = ParamMetaData().asDecibelFromAmplitude(0.f).withName("Level");
    md.defaultValue = 1.f;
    return md;
}

std::string stripTitle(int bus, ChannelStrip::BusType type)
{
    switch (type)
    {
    case ChannelStrip::MAIN:
        return "MAIN";
    case ChannelStrip::AUX:
        // Aux buses start at 17, so bus 17 is titled AUX 1.
        return "AUX " + std::to_string(bus - 16);
    default:
        return "BUS " + std::to_string(bus);
    }
}

float shownLevel(float v)
{
    // NaN never equals itself, so without this setLevels would take a NaN level for a change on
    // every call.
    return std::isfinite(v) ? v : 0.f;
}

} // namespace

// ---- The slot buttons ---------------------------------------------------------------------------

void DraggableMenuButton::mouseDown(const juce::MouseEvent& e)
{
    isDragging = false;
    clickArmed = false;
    // The arrow zone is the last 1.3 button heights: on a button 60 wide and 15 high it starts at
    // 60 - 19.5 = 40.5. A press there, or anywhere on an empty slot, goes straight to MenuButton.
    // A press on the name is only armed, since it may still turn into a drag, and acts on release.
    const float arrowStart =
        static_cast<float>(getWidth()) - 1.3f * static_cast<float>(getHeight());
    if (label == "-" || static_cast<float>(e.position.x) > arrowStart)
    {
        MenuButton::mouseDown(e);
        return;
    }
    clickArmed = true;
}

void DraggableMenuButton::mouseDrag(const juce::MouseEvent& e)
{
    shared::startSlotDrag(*this, *this, e, isDragging, true);
}

void DraggableMenuButton::mouseUp(const juce::MouseEvent& e)
{
    // Runs for an armed press that did not become a drag. Presses handed to MenuButton in
    // mouseDown are not armed, so they do not fire onClick from here.
    if (!isDragging && clickArmed && onClick && isEnabled())
        onClick();
    clickArmed = false;
    MenuButton::mouseUp(e);
}

void DraggableMenuButton::paint(juce::Graphics& g)
{
    MenuButton::paint(g);
    if (!dropHovered)
        return;
    auto* editor = mixer ? mixer->editor : nullptr;
    g.setColour(editor ? editor->look->themeColor(0) : juce::Colours::white);
    g.drawRoundedRectangle(1.f, 1.f, static_cast<float>(std::max(getWidth() - 2, 0)),
                           static_cast<float>(std::max(getHeight() - 2, 0)), 1.5f, 1.f);
}

void DraggableMenuButton::showDropHover(bool shown)
{
    dropHovered = shown;
    repaint();
}

void DraggableMenuButton::slotDropped(const shared::FXSlotBearing& source)
{
    // Part effect slots are welcome to hover, but only a bus slot moves between buses.
    if (!source.isBus || !mixer)
        return;
    mixer->swapBusEffects(
        static_cast<std::int16_t>(source.busOrPart), static_cast<std::int16_t>(source.slot),
        static_cast<std::int16_t>(busOrPart), static_cast<std::int16_t>(slot), source.dragMode);
}

// ---- The strip ----------------------------------------------------------------------------------

ChannelStrip::ChannelStrip(const EditorRoles* e, MixerScreen& m, int bus, BusType type)
    : HasEditor(e), NamedPanel(stripTitle(bus, type)), mixer(&m),
      busIndex(static_cast<std::int16_t>(bus)), busType(type),
      connection(std::make_unique<EditorSendConnection>(e))
{
    centeredHeader = true;
    selectable = true;
    // Captured by the callbacks below, which check it before they touch the strip; the destructor
    // lets it expire.
    std::weak_ptr<int> weak = alive;
    // The attachments get the fields of the mixer's own record, not of a copy. That is why
    // sendBusSendData needs only the bus number, and why the record has to stay in place while the
    // strip lives.
    auto& record = sends();

    fxLabel = std::make_unique<jcmp::Label>();
    fxLabel->setText("FX");
    addAndMakeVisible(*fxLabel);
    for (int i = 0; i < 4; ++i)
    {
        auto& b = fxMenu[static_cast<std::size_t>(i)];
        b = std::make_unique<DraggableMenuButton>();
        b->mixer = mixer;
        b->slot = i;
        b->busOrPart = bus;
        b->isBus = true;
        theme::ThemeApplier::applyChannelStripSlotButton(*b);
        b->onClick = [this, weak, i]()
        {
            if (!weak.expired())
                mixer->showEffectTypeMenu(busIndex, i);
        };
        addAndMakeVisible(*b);
    }
    for (int i = 0; i < 4; ++i)
    {
        const auto u = static_cast<std::size_t>(i);
        auto& att = fxToggleAttachment[u];
        att = std::make_unique<EffectFlagAttachment>(
            shared::switchDescription("Bypass"),
            mixer->busEffectsData[static_cast<std::size_t>(bus)][u].storage.isActive);
        // The toggle has already written isActive into the mixer's slot, so bus and slot number
        // are enough to send it.
        att->onGuiValueChanged = [this, weak, i](const auto&)
        {
            if (!weak.expired())
                mixer->sendBusEffectStorage(busIndex, i);
        };
        auto& t = fxToggle[u];
        t = std::make_unique<jcmp::ToggleButton>();
        t->drawMode = jcmp::ToggleButton::FILLED;
        t->attachDataSource(att.get());
        t->setTitle("Bypass");
        addAndMakeVisible(*t);
    }

    // Shared by the aux sends, pan and level. Each change sends the bus's whole record, then
    // refreshes the value tooltip.
    auto floatChanged = [this, weak](const FloatAttachment& a)
    {
        if (weak.expired())
            return;
        mixer->sendBusSendData(busIndex);
        connection->updateContinuousValueTooltip(a);
    };
    if (busType == PART)
    {
        auxLabel = std::make_unique<jcmp::Label>();
        auxLabel->setText("AUX");
        addAndMakeVisible(*auxLabel);
        for (int i = 0; i < 4; ++i)
        {
            const auto u = static_cast<std::size_t>(i);
            auxAttachment[u] =
                std::make_unique<FloatAttachment>(sendMetaData(i), record.sendLevels[u]);
            auxAttachment[u]->onGuiValueChanged = floatChanged;
            auxSlider[u] = std::make_unique<jcmp::HSliderFilled>();
            auxSlider[u]->attachDataSource(auxAttachment[u].get());
            setupContinuous(*auxSlider[u], *auxAttachment[u]);
            addAndMakeVisible(*auxSlider[u]);
        }
        for (int i = 0; i < 4; ++i)
        {
            const auto u = static_cast<std::size_t>(i);
            auxNumber[u] = std::make_unique<jcmp::ToggleButton>();
            auxNumber[u]->label = std::to_string(i + 1);
            addAndMakeVisible(*auxNumber[u]);
        }
        for (int i = 0; i < 4; ++i)
        {
            const auto u = static_cast<std::size_t>(i);
            auxRouting[u] =
                std::make_unique<jcmp::GlyphButton>(jcmp::GlyphPainter::ROUTING_PRE_FADER);
            auxRouting[u]->onClick = [this, weak, i]()
            {
                if (!weak.expired())
                    showAuxRouting(i);
            };
            addAndMakeVisible(*auxRouting[u]);
            // Replaces the glyph given at construction by the one for the stored routing; the
            // button must exist by now.
            updateAuxRoutingGlyph(i);
        }
    }

    panAttachment = std::make_unique<FloatAttachment>(panMetaData(), record.pan);
    panAttachment->onGuiValueChanged = floatChanged;
    panKnob = std::make_unique<jcmp::Knob>();
    panKnob->drawLabel = true;
    panKnob->attachDataSource(panAttachment.get());
    setupContinuous(*panKnob, *panAttachment);
    addAndMakeVisible(*panKnob);
    levelAttachment = std::make_unique<FloatAttachment>(levelMetaData(), record.level);
    levelAttachment->onGuiValueChanged = floatChanged;
    levelSlider = std::make_unique<jcmp::VSlider>();
    levelSlider->attachDataSource(levelAttachment.get());
    setupContinuous(*levelSlider, *levelAttachment);
    addAndMakeVisible(*levelSlider);

    // On the main strip these pointers stay null, which updateOutputLabel, setMuteEnabled and
    // resized rely on.
    if (busType != MAIN)
    {
        auto flagChanged = [this, weak](const auto& a)
        {
            if (weak.expired())
                return;
            mixer->sendBusSendData(busIndex);
            connection->updateDiscreteValueTooltip(a);
        };
        muteAttachment =
            std::make_unique<SendFlagAttachment>(shared::switchDescription("Mute"), record.mute);
        muteAttachment->onGuiValueChanged = flagChanged;
        muteButton = std::make_unique<jcmp::ToggleButton>();
        muteButton->label = "M";
        muteButton->attachDataSource(muteAttachment.get());
        addAndMakeVisible(*muteButton);
        soloAttachment =
            std::make_unique<SendFlagAttachment>(shared::switchDescription("Solo"), record.solo);
        soloAttachment->onGuiValueChanged = flagChanged;
        // Solo concerns more than this bus, so besides sending the record the mixer has to work
        // out its solo state again.
        connectors::addGuiStep(*soloAttachment,
                               [this, weak](const auto&)
                               {
                                   if (!weak.expired())
                                       mixer->updateSoloState();
                               });
        soloButton = std::make_unique<jcmp::ToggleButton>();
        soloButton->label = "S";
        soloButton->attachDataSource(soloAttachment.get());
        addAndMakeVisible(*soloButton);
        outputMenu = std::make_unique<jcmp::MenuButton>();
        outputMenu->setLabel("MAIN");
        updateOutputLabel();
        outputMenu->onClick = [this, weak]()
        {
            if (!weak.expired())
                showPluginOutput();
        };
        addAndMakeVisible(*outputMenu);
    }

    vuMeter = std::make_unique<jcmp::VUMeter>();
    addAndMakeVisible(*vuMeter);
    // Sets the first slot names, so it has to come after the slot buttons and toggles are made.
    effectsChanged();
    if (busType == AUX)
        theme::ThemeApplier::applyAuxChannelStripTheme(*this);
    else
        theme::ThemeApplier::applyChannelStripTheme(*this);
}

ChannelStrip::~ChannelStrip()
{
    // Expires the callbacks first, so that one set off while the widgets are being taken down
    // finds the token gone and returns.
    alive.reset();
    connection->endLifetime();
    // Widgets go before the attachments they show.
    vuMeter.reset();
    outputMenu.reset();
    muteButton.reset();
    soloButton.reset();
    panKnob.reset();
    levelSlider.reset();
    for (auto& w : auxRouting)
        w.reset();
    for (auto& w : auxNumber)
        w.reset();
    for (auto& w : auxSlider)
        w.reset();
    for (auto& w : fxToggle)
        w.reset();
    for (auto& w : fxMenu)
        w.reset();
}

BusSendRecord& ChannelStrip::sends() const
{
    // There is no range check: busIndex must be a valid bus, 0 to 20. Callers get a reference and
    // change the mixer's data directly.
    return mixer->busSendData[static_cast<std::size_t>(busIndex)];
}

template <typename Widget, typename Attachment>
void ChannelStrip::setupContinuous(Widget& w, Attachment& a)
{
    std::weak_ptr<int> weak = alive;
    // Ties the start of a gesture on this widget to beginEdit, so the engine hears of the edit as
    // a bus send edit of this bus.
    a.beginEditSender = [this, weak]()
    {
        if (!weak.expired())
            beginEdit();
    };
    connectors::setupFloatWidget(w, a, *connection);
    // Without an editor the widget still works but gets no popup menu.
    if (editor)
        editor->menus->bindContinuousPopupMenu(w);
}

void ChannelStrip::beginEdit()
{
    // The engine keeps the bus's send settings as they were for the gesture's undo step.
    connection->clientSendToSerialization(connectors::encodeArrayMessage(
        connectors::idNumber(connectors::ClientToEngineMessageId::BeginEdit),
        {std::int64_t{beginEditBusSends}, false, std::int64_t{busIndex}}));
}

void ChannelStrip::effectsChanged()
{
    const auto& slots = mixer->busEffectsData[static_cast<std::size_t>(busIndex)];
    for (std::size_t i = 0; i < fxMenu.size(); ++i)
    {
        const auto type = static_cast<int>(slots[i].storage.type);
        // Type 0 is an empty slot. Its label must stay "-", because DraggableMenuButton::mouseDown
        // compares with that text to tell an empty slot from a filled one.
        fxMenu[i]->setLabel(type == 0 ? "-" : shared::busEffectStripName(type));
        fxToggle[i]->repaint();
    }
    repaint();
}

void ChannelStrip::updateOutputLabel()
{
    if (!outputMenu)
        return;
    // Output 0 reads MAIN and output 3 reads OUT 3.
    const auto n = static_cast<std::uint16_t>(sends().pluginOutputBus);
    outputMenu->setLabel(n == 0 ? "MAIN" : "OUT " + std::to_string(n));
}

void ChannelStrip::updateAuxRoutingGlyph(int i)
{
    // Main and aux strips have no routing buttons, so busSendDataChanged can call this for all
    // four sends on any strip.
    if (i < 0 || i >= 4 || !auxRouting[static_cast<std::size_t>(i)])
        return;
    auto& button = *auxRouting[static_cast<std::size_t>(i)];
    const auto location = sends().auxLocation[static_cast<std::size_t>(i)];
    static constexpr std::array<const char*, 3> taps{
        "before the effects", "after the effects, before the fader", "after the fader"};
    if (location >= 0 && location <= 2)
    {
        // Counts on from ROUTING_PRE_FX, so the three routing glyphs must follow one another in
        // the order of the locations: location 2 takes the second glyph after it. A location
        // outside 0 to 2 leaves glyph and tooltip as they were.
        button.glyph = static_cast<jcmp::GlyphPainter::GlyphType>(
            static_cast<int>(jcmp::GlyphPainter::ROUTING_PRE_FX) + location);
        button.tooltip = "Aux " + std::to_string(i + 1) + " send taps the bus " +
                         taps[static_cast<std::size_t>(location)] + " (click to change)";
    }
    button.repaint();
}

void ChannelStrip::busSendDataChanged()
{
    updateOutputLabel();
    for (int i = 0; i < 4; ++i)
        updateAuxRoutingGlyph(i);
    // The record has already changed underneath the attachments, so each is handed its own current
    // value to pass on to its widget. The aux entries are null except on part strips. Mute and
    // solo are not in the list; the repaint below redraws them with the strip.
    for (auto* a : {auxAttachment[0].get(), auxAttachment[1].get(), auxAttachment[2].get(),
                    auxAttachment[3].get(), panAttachment.get(), levelAttachment.get()})
        if (a)
            a->setValueFromModel(*a->value);
    repaint();
}

void ChannelStrip::setMuteEnabled(bool enabled)
{
    if (muteButton)
        muteButton->setEnabled(enabled);
}

juce::PopupMenu ChannelStrip::auxRoutingMenu(int i)
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Aux " + std::to_string(i + 1) + " Routing");
    menu.addSeparator();
    std::weak_ptr<int> weak = alive;
    // The clamp only protects this lookup; chooseAuxLocation rejects an index outside 0 to 3.
    const auto current = sends().auxLocation[static_cast<std::size_t>(std::clamp(i, 0, 3))];
    int location = 0;
    // The position in this list is the location that gets stored, so the texts must keep the order
    // of the AuxLocation values.
    for (const char* text : {"Pre-FX", "Post-FX, Pre VCA", "Post VCA"})
    {
        menu.addItem(text, true, current == location,
                     [this, weak, i, location]()
                     {
                         if (!weak.expired())
                             chooseAuxLocation(i, location);
                     });
        ++location;
    }
    return menu;
}

void ChannelStrip::chooseAuxLocation(int i, int location)
{
    if (i < 0 || i >= 4 || location < 0 || location > 2)
        return;
    // The record is changed before it is sent, as the mixer is told only which bus to send.
    sends().auxLocation[static_cast<std::size_t>(i)] =
        static_cast<BusSendRecord::AuxLocation>(location);
    mixer->sendBusSendData(busIndex);
    updateAuxRoutingGlyph(i);
}

void ChannelStrip::showAuxRouting(int i)
{
    // The menu is shown asynchronously and may outlast the strip, which is why its items check the
    // weak token.
    if (editor)
        auxRoutingMenu(i).showMenuAsync(editor->menus->defaultPopupMenuOptions());
}

juce::PopupMenu ChannelStrip::pluginOutputMenu()
{
    juce::PopupMenu menu;
    std::weak_ptr<int> weak = alive;
    menu.addSectionHeader("Plugin Routing");
    menu.addSeparator();
    // This entry and the next go to the mixer and cover all buses; the numbered ones below change
    // this bus alone.
    menu.addItem("All Busses to Main",
                 [this, weak]()
                 {
                     if (!weak.expired() && mixer)
                         mixer->setAllBussesToMain();
                 });
    menu.addItem("Each Bus to Unique Output",
                 [this, weak]()
                 {
                     if (!weak.expired() && mixer)
                         mixer->setEachBusToUniqueOutput();
                 });
    menu.addSeparator();
    const auto current = static_cast<std::uint16_t>(sends().pluginOutputBus);
    // The bus count also serves as the output count: 0 is Main and 1 to 20 are the separate
    // outputs, the same range the JSON reader accepts.
    for (int n = 0; n < MixerScreen::numBusses; ++n)
        menu.addItem(n == 0 ? std::string("Main") : "Out " + std::to_string(n), true, current == n,
                     [this, weak, n]()
                     {
                         if (!weak.expired())
                             choosePluginOutput(n);
                     });
    return menu;
}

void ChannelStrip::choosePluginOutput(int n)
{
    if (n < 0 || n >= MixerScreen::numBusses)
        return;
    sends().pluginOutputBus = static_cast<std::uint16_t>(n);
    mixer->sendBusSendData(busIndex);
    updateOutputLabel();
}

void ChannelStrip::showPluginOutput()
{
    if (editor)
        pluginOutputMenu().showMenuAsync(editor->menus->defaultPopupMenuOptions());
}

bool ChannelStrip::setLevels(float left, float right)
{
    const float l = shownLevel(left), r = shownLevel(right);
    // Equal levels cost no redraw. The result tells the caller whether the meter changed, and
    // meterUpdates counts those changes.
    if (l == lastVULevel[0] && r == lastVULevel[1])
        return false;
    lastVULevel = {l, r};
    ++meterUpdates;
    vuMeter->setLevels(l, r);
    return true;
}

void ChannelStrip::mouseDown(const juce::MouseEvent& e)
{
    // A press that reached this method from another component, through a mouse listener, does not
    // select the bus.
    if (e.eventComponent != this)
        return;
    mixer->selectBus(busIndex, true);
}

void ChannelStrip::resized()
{
    NamedPanel::resized();
    const auto c = getContentArea();
    const int x = c.getX(), y = c.getY(), w = c.getWidth(), h = c.getHeight();
    auto nonNegative = [](int v) { return std::max(v, 0); };
    // Rows are 16 high: the FX label, four slots down to y + 80, then on part strips the AUX label
    // and four sends down to y + 160. Other strips leave that space empty, so pan and level sit at
    // the same height on every strip.
    fxLabel->setBounds(x, y, w, 16);
    for (int i = 0; i < 4; ++i)
    {
        const auto u = static_cast<std::size_t>(i);
        fxToggle[u]->setBounds(x, y + 16 + 16 * i, 10, 15);
        fxMenu[u]->setBounds(x + 11, y + 16 + 16 * i, nonNegative(w - 11), 15);
    }
    if (busType == PART)
    {
        // With w = 60, t is 49, g is 13 and d is 1: the slider covers x + 11 to x + 46, and a 13
        // by 13 routing button ends at the right edge, x + 60. The minimum of 14 keeps the slider
        // width t - 14 from going negative.
        const int t = std::max(w - 11, 14);
        const int g = std::max(w - t + 2, 0);
        const int d = (15 - g) / 2;
        auxLabel->setBounds(x, y + 80, w, 16);
        for (int i = 0; i < 4; ++i)
        {
            const auto u = static_cast<std::size_t>(i);
            const int row = y + 96 + 16 * i;
            auxNumber[u]->setBounds(x, row, 9, 15);
            auxSlider[u]->setBounds(x + 11, row, t - 14, 15);
            auxRouting[u]->setBounds(x + t - 2, row + d, g, nonNegative(15 - 2 * d));
        }
    }
    const int quarter = w / 4;
    panKnob->setBounds(x + w / 8, y + 168, 2 * quarter, 32);
    // Mute, solo and the output menu are created together, so one test covers all three. With w =
    // 60 the knob ends at x + 37 and the two buttons, 13 wide, start at x + 38, stacked within the
    // knob's height.
    if (muteButton)
    {
        const int mx = x + w / 8 + 2 * quarter + 1;
        const int mw = nonNegative(std::max(quarter, 2) - 2);
        muteButton->setBounds(mx, y + 169, mw, 14);
        soloButton->setBounds(mx, y + 185, mw, 14);
        outputMenu->setBounds(x, y + h - 24, w, 16);
    }
    // The slider ends at y + h - 33, 9 above the output menu. With h = 300 it is 58 high; at 242
    // or less it shrinks to nothing instead of going negative.
    levelSlider->setBounds(x + 1, y + 209, nonNegative(std::max(w - w / 2, 2) - 2),
                           nonNegative(h - 242));
    // With w = 60 the meter starts at x + 38, clear of the slider, which ends at x + 29. It
    // reaches 1 further than the slider at top and bottom.
    vuMeter->setBounds(x + 1 + static_cast<int>(static_cast<float>(w) * 2.5f * 0.25f), y + 208, 11,
                       nonNegative(h - 240));
}
} // namespace klvn::ui::app::mixer_screen

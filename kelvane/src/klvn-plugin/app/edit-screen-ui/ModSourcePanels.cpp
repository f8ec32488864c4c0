/*
 * Builds and runs the controls for the phasor, random and envelope follower modulation sources,
 * plus the notice shown when the selected LFOs have different shapes. A phasor or random edit
 * writes the field in storage, sends the whole record, then refreshes the widgets from storage, so
 * storage is what the display follows. A follower knob sends just its own float, while a follower
 * menu choice sends the whole audio record. Menu and button callbacks can run long after they were
 * made, so they hold a weak reference and do nothing once their panel is gone. Sends and menus go
 * through the LfoPane, which MiscPanel may lack but the other two panels require.
 */
#include "edit-screen-ui/ModSourcePanels.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "editor-shared-ui/EditorSendConnection.h"
#include "utils/MemberMetadata.h"

#include "editor-responses/EditorSends.h"
#include "editor-services/EditorMenus.h"
#include "edit-screen-ui/LfoPane.h"
#include "editor-services/ToolkitConversions.h"

namespace klvn::ui::app::edit_screen
{
namespace w = nxa::jucegui::components;
using klvn::modulation::modulators::EnvFollowerStorage;
using klvn::modulation::modulators::RandomStorage;

namespace
{
// The parent only lists the label as a child and does not own it. The caller must keep the
// returned pointer for as long as the label should stay on screen.
std::unique_ptr<w::Label> visibleLabel(juce::Component& parent, const std::string& text)
{
    auto l = std::make_unique<w::Label>();
    l->setText(text);
    parent.addAndMakeVisible(*l);
    return l;
}

// The cast accepts any number without a check, so callers must pass the value of a real
// enumerator.
PhasorStorage::Division divisionFrom(int value)
{
    return static_cast<PhasorStorage::Division>(value);
}
} // namespace

// ---- the phasors' quantised rate ----

MiscPanel::NumDenQuantAtt::NumDenQuantAtt(IntAttachment& n, IntAttachment& d, MiscPanel& p, int i)
    : numerator(n), denominator(d), panel(p), index(i),
      exponent(static_cast<float>(ratioExponent(n.getValue(), d.getValue())))
{
}

// The slider value is an exponent that is rounded to the nearest whole step before it is turned
// into a ratio: 1.6 asks for the ratio of exponent 2, and -2.4 for that of -2.
void MiscPanel::NumDenQuantAtt::setValueFromGUI(const float& f)
{
    exponent = f;
    // Both numbers are held in locals before the first write. That write can run the numerator's
    // callback, which refreshes the panel and recomputes `exponent` from the new numerator and the
    // old denominator.
    const auto [num, den] = ratioForExponent(static_cast<int>(std::round(f)));
    // Each member sends the whole record on its own, the numerator first.
    numerator.setValueFromGUI(num);
    // This second write completes the pair. Going from 1/4 to 2/1, the record sent after the first
    // write would read 2/4, and only the one after this write reads 2/1; the refresh that follows
    // also settles `exponent`.
    denominator.setValueFromGUI(den);
}

// A typed rate can carry a division as well as a ratio. The ratio is written first, then
// `setDivision` stores the division, quantises the ratio again and sends the result.
bool MiscPanel::NumDenQuantAtt::setValueAsString(const std::string& s)
{
    const auto typed = readTypedRate(s);
    // The writes below run callbacks and sends that may destroy the panel, and this object with
    // it. The local weak reference can still be tested afterwards, whereas `panel` and `index` may
    // be read only if it is still set.
    juce::WeakReference<MiscPanel> alive(&panel);
    setValueFromGUI(static_cast<float>(typed.exponent));
    if (alive && typed.division)
        panel.setDivision(index, *typed.division);
    return true;
}

// Draws a ratio as two boxes, 20 pixels wide, at the left and right ends with the slash centred
// between them, so "3/16" puts 3 on the left and 16 on the right. This matches the look of the
// separate numerator and denominator editors.
void MiscPanel::CustomDTEV::paint(juce::Graphics& g)
{
    const auto* source = continuous();
    const auto text = source ? source->getValueAsString() : std::string();
    const auto slash = text.find('/');
    // The base class paints when there is no source, when the type-in is open, or when the text
    // has no slash to split at. The null test must come first in spirit with the line above, which
    // gives an empty text for a missing source.
    if (!source || editor->isVisible() || slash == std::string::npos)
    {
        DraggableTextEditableValue::paint(g);
        return;
    }
    const int W = getWidth();
    const int H = getHeight();
    g.setColour(colour(isHovered ? "background_hover" : "background"));
    g.fillRoundedRectangle(juce::Rectangle<int>(0, 0, 20, H).toFloat(), 3.f);
    g.fillRoundedRectangle(juce::Rectangle<int>(W - 20, 0, 20, H).toFloat(), 3.f);
    g.setFont(font("labelfont"));
    g.setColour(colour("value").withAlpha(isEnabled() ? 1.f : 0.5f));
    g.drawText(juce::String::fromUTF8(text.substr(0, slash).c_str()), 0, 0, 20, H,
               juce::Justification::centred, true);
    g.drawText(juce::String::fromUTF8(text.substr(slash + 1).c_str()), W - 20, 0, 20, H,
               juce::Justification::centred, true);
    // Without a style sheet the slash keeps the value colour set above, including its half
    // transparency when disabled.
    if (auto sheet = style())
        g.setColour(nxa::jucegui::style::toJuceColour(sheet->getColour("label", "labelcolor")));
    g.drawText("/", getLocalBounds(), juce::Justification::centred, true);
}

// ---- MISC ----

MiscPanel::MiscPanel(bool fz, HasEditor& parent, MiscSourceStorage& s, LfoPane* pane)
    : HasEditor(parent), forZone(fz), storage(s), lfoPane(pane)
{
    buildComponents();
}

MiscPanel::~MiscPanel() = default;

// Sends a copy of the complete record. Without a pane or a send path nothing is sent, and the edit
// stays in local storage.
void MiscPanel::pushStorage()
{
    if (auto* sends = lfoPane ? lfoPane->sendPath() : nullptr)
        sendMiscSources(*sends, forZone, MiscSourceStorage{storage});
}

void MiscPanel::buildComponents()
{
    juce::WeakReference<MiscPanel> self(this);
    phasorsLabel = visibleLabel(*this, "PHASORS");
    randomLabel = visibleLabel(*this, "RANDOM");
    divider = std::make_unique<w::NamedPanelDivider>(true);
    divider->isHorizontal = false;
    addAndMakeVisible(*divider);
    // Makes a menu button whose click calls the given member function with row `i`. The builder
    // uses `this` at once, but the stored click handler keeps only the weak reference, the
    // function pointer and the index.
    const auto button = [this, self](const std::string& text, auto show, int i)
    {
        auto b = std::make_unique<w::MenuButton>();
        b->setLabel(text);
        b->onClick = [self, show, i]
        {
            if (auto* p = self.get())
                (p->*show)(i);
        };
        addAndMakeVisible(*b);
        return b;
    };
    for (std::size_t i = 0; i < N; ++i)
    {
        const int index = static_cast<int>(i);
        auto& phasor = storage.phasors[i];
        phasorLetters[i] = visibleLabel(*this, std::string(1, static_cast<char>('A' + index)));
        modeButtons[i] = button("SELECT MODE", &MiscPanel::showSyncMenu, index);
        divisionButtons[i] = button("DIV", &MiscPanel::showDivisionMenu, index);
        // Captures by reference because it runs only inside this loop pass, while the callbacks it
        // stores capture by value. The field and the offset passed in must name the same member,
        // since one gives the data and the other its metadata.
        const auto member = [&](std::int32_t& m, std::size_t offset,
                                std::unique_ptr<IntAttachment>& att,
                                std::unique_ptr<DiscreteEditor>& ed)
        {
            att = std::make_unique<IntAttachment>(memberMetaData<PhasorStorage>(phasor, offset), m);
            // Runs on edits from the number editors and also on the writes of the quantised rate,
            // which uses these same attachments.
            att->onGuiValueChanged = [self](const IntAttachment&)
            {
                if (auto* p = self.get())
                {
                    p->pushStorage();
                    p->refreshFromStorage();
                }
            };
            ed = std::make_unique<DiscreteEditor>();
            ed->attachDataSource(att.get());
            juce::Component::SafePointer<DiscreteEditor> editor(ed.get());
            // A right click on these editors opens the text entry directly, whereas the quantised
            // editor below opens a menu of rates.
            ed->onPopupMenu = [editor](const juce::ModifierKeys&)
            {
                if (editor)
                    editor->openTypeIn();
            };
            addAndMakeVisible(*ed);
        };
        member(phasor.numerator, offsetof(PhasorStorage, numerator), numeratorAttachments[i],
               numeratorEditors[i]);
        member(phasor.denominator, offsetof(PhasorStorage, denominator), denominatorAttachments[i],
               denominatorEditors[i]);
        slashLabels[i] = visibleLabel(*this, "/");
        // Both attachments are dereferenced here, so they must be built first, and replacing one
        // later would require rebuilding this object too.
        quantSources[i] = std::make_unique<NumDenQuantAtt>(
            *numeratorAttachments[i], *denominatorAttachments[i], *this, index);
        quantEditors[i] = std::make_unique<CustomDTEV>();
        quantEditors[i]->attachDataSource(quantSources[i].get());
        quantEditors[i]->onPopupMenu = [self, index](const juce::ModifierKeys&)
        {
            if (auto* p = self.get())
                p->showQuantValueMenu(index);
        };
        addAndMakeVisible(*quantEditors[i]);
        // Gives a defined starting variant, because the refresh leaves this flag alone when the
        // stored division has no text.
        ratioShown[i] = false;
    }
    for (std::size_t i = 0; i < randomButtons.size(); ++i)
    {
        randomLetters[i] = visibleLabel(*this, std::string(1, static_cast<char>('A' + i)));
        randomButtons[i] = button("MODE", &MiscPanel::showRandomModeMenu, static_cast<int>(i));
    }
    refreshFromStorage();
    resized();
}

// Brings the widgets in line with storage without sending anything, so it can follow both a local
// edit and a change that came from outside.
void MiscPanel::refreshFromStorage()
{
    for (std::size_t i = 0; i < N; ++i)
    {
        const auto& phasor = storage.phasors[i];
        modeButtons[i]->setLabel(phasorModeText(phasor, forZone));
        // For a division with no known text, the button keeps its last label and the row keeps its
        // last variant.
        if (const auto text = divisionText(phasor.division))
        {
            divisionButtons[i]->setLabel(*text);
            ratioShown[i] = phasor.division == PhasorStorage::Division::op;
        }
        // Recomputed even while the quantised editor is hidden, so that it shows the current ratio
        // as soon as the division brings it back.
        quantSources[i]->exponent = static_cast<float>(ratioExponent(
            numeratorAttachments[i]->getValue(), denominatorAttachments[i]->getValue()));
        quantEditors[i]->setVisible(!ratioShown[i]);
        numeratorEditors[i]->setVisible(ratioShown[i]);
        denominatorEditors[i]->setVisible(ratioShown[i]);
        slashLabels[i]->setVisible(ratioShown[i]);
        quantEditors[i]->repaint();
    }
    for (std::size_t i = 0; i < randomButtons.size(); ++i)
        if (const auto text = randomStyleText(storage.randoms[i].style))
            randomButtons[i]->setLabel(*text);
    // Needed after the visibility changes above: the layout skips the hidden variant, so one that
    // has just been shown may still have empty or outdated bounds.
    resized();
}

void MiscPanel::resized()
{
    // Before the widgets are built there is nothing to place; the divider stands for the whole
    // set.
    if (!divider)
        return;
    const auto r = miscPanelRects(getWidth(), getHeight());
    phasorsLabel->setBounds(toJuceRectangle(r.phasorsLabel));
    divider->setBounds(toJuceRectangle(r.divider));
    randomLabel->setBounds(toJuceRectangle(r.randomLabel));
    for (std::size_t i = 0; i < N; ++i)
    {
        const auto& row = r.phasors[i];
        phasorLetters[i]->setBounds(toJuceRectangle(row.letter));
        modeButtons[i]->setBounds(toJuceRectangle(row.mode));
        // The hidden variant keeps its old bounds.
        if (ratioShown[i])
        {
            numeratorEditors[i]->setBounds(toJuceRectangle(row.numerator));
            slashLabels[i]->setBounds(toJuceRectangle(row.slash));
            denominatorEditors[i]->setBounds(toJuceRectangle(row.denominator));
        }
        else
        {
            quantEditors[i]->setBounds(toJuceRectangle(row.quantised));
        }
        divisionButtons[i]->setBounds(toJuceRectangle(row.division));
    }
    for (std::size_t i = 0; i < randomButtons.size(); ++i)
    {
        randomLetters[i]->setBounds(toJuceRectangle(r.randoms[i].letter));
        randomButtons[i]->setBounds(toJuceRectangle(r.randoms[i].mode));
    }
}

void MiscPanel::showSyncMenu(int i)
{
    juce::WeakReference<MiscPanel> self(this);
    // Used only for the ticks while the menu is being built. The chosen item looks its phasor up
    // again through the weak reference, because the panel may be gone by then.
    const auto& phasor = storage.phasors[static_cast<std::size_t>(i)];
    juce::PopupMenu menu;
    menu.addSectionHeader("Phasor Mode");
    menu.addSeparator();
    // Adds an item that applies `write` to the phasor, then sends and refreshes. `write` is copied
    // into the item and so must not refer to locals of this method.
    const auto item = [&](const juce::String& text, bool ticked, auto write)
    {
        menu.addItem(text, true, ticked,
                     [self, i, write]
                     {
                         if (auto* p = self.get())
                         {
                             write(p->storage.phasors[static_cast<std::size_t>(i)]);
                             p->pushStorage();
                             p->refreshFromStorage();
                         }
                     });
    };
    using Sync = PhasorStorage::SyncMode;
    using Direction = PhasorStorage::Direction;
    item("Song Position", phasor.syncMode == Sync::sp,
         [](PhasorStorage& p) { p.syncMode = Sync::sp; });
    item(forZone ? "Voice Position" : "Group Position", phasor.syncMode == Sync::vp,
         [](PhasorStorage& p) { p.syncMode = Sync::vp; });
    menu.addSeparator();
    // Phases are fractions of a turn, so 90 degrees is 0.25. The value 1 does not mean a full turn
    // here but selects the random phase, which keeps it distinct from 0.
    const std::array<std::pair<const char*, float>, 5> phases{{{"0\xC2\xB0 phase", 0.f},
                                                               {"90\xC2\xB0 phase", 0.25f},
                                                               {"180\xC2\xB0 phase", 0.5f},
                                                               {"270\xC2\xB0 phase", 0.75f},
                                                               {"Random phase", 1.f}}};
    // The tolerance absorbs float rounding: 0.2505 still ticks 90 degrees, while 0.1 ticks
    // nothing. `value` is captured with an initialiser because a structured binding cannot be
    // captured directly before C++20.
    for (const auto& [text, value] : phases)
        item(juce::String::fromUTF8(text), std::abs(phasor.phase - value) < 0.001f,
             [value = value](PhasorStorage& p) { p.phase = value; });
    menu.addSeparator();
    item("Ascending", phasor.direction == Direction::a,
         [](PhasorStorage& p) { p.direction = Direction::a; });
    item("Descending", phasor.direction == Direction::d,
         [](PhasorStorage& p) { p.direction = Direction::d; });
    if (lfoPane)
        lfoPane->showMenu(std::move(menu));
}

void MiscPanel::showDivisionMenu(int i)
{
    juce::WeakReference<MiscPanel> self(this);
    juce::PopupMenu menu;
    menu.addSectionHeader("Phasor Division");
    menu.addSeparator();
    const auto current = static_cast<int>(storage.phasors[static_cast<std::size_t>(i)].division);
    // The numbers are the stored enumerator values and are not in menu order: Dotted is 2 but is
    // listed before Triplet, which is 1. Reordering the items is harmless as long as each name
    // keeps its number.
    const std::array<std::pair<const char*, int>, 4> items{
        {{"Note", 0}, {"Dotted", 2}, {"Triplet", 1}, {"x BPM", 3}}};
    for (const auto& [text, value] : items)
        menu.addItem(text, true, value == current,
                     [self, i, value = value]
                     {
                         if (auto* p = self.get())
                             p->setDivision(i, divisionFrom(value));
                     });
    if (lfoPane)
        lfoPane->showMenu(std::move(menu));
}

void MiscPanel::showQuantValueMenu(int i)
{
    juce::WeakReference<MiscPanel> self(this);
    juce::PopupMenu menu;
    menu.addSectionHeader("Value");
    menu.addSeparator();
    const auto& source = *quantSources[static_cast<std::size_t>(i)];
    const int current = static_cast<int>(std::trunc(source.getValue()));
    // Lists the rates from the highest exponent down to the lowest, both included. The texts come
    // from the same source as the editor, so the menu and the editor word a rate alike.
    for (int e = maximumRateExponent; e >= minimumRateExponent; --e)
        menu.addItem(source.getValueAsStringFor(static_cast<float>(e)), true, e == current,
                     [self, i, e]
                     {
                         if (auto* p = self.get())
                         {
                             p->quantSources[static_cast<std::size_t>(i)]->setValueFromGUI(
                                 static_cast<float>(e));
                             // The write above sends and refreshes through the attachments'
                             // callbacks, so the panel is tested again before `p` is used.
                             if (!self)
                                 return;
                             p->pushStorage();
                             p->refreshFromStorage();
                             p->repaint();
                         }
                     });
    if (lfoPane)
        lfoPane->showMenu(std::move(menu));
}

void MiscPanel::showRandomModeMenu(int i)
{
    juce::WeakReference<MiscPanel> self(this);
    juce::PopupMenu menu;
    menu.addSectionHeader("Random Distribution");
    menu.addSeparator();
    // An item's position is the stored style value, so choosing "Boolean+" stores 4. The names
    // must stay in enumerator order, and a new style needs its name at the matching position.
    const std::array<const char*, 7> items{"Uniform Unipolar", "Uniform Bipolar", "Normal",
                                           "Half Normal",      "Boolean+",        "Boolean-",
                                           "Ternary"};
    const auto current = static_cast<int>(storage.randoms[static_cast<std::size_t>(i)].style);
    for (int v = 0; v < static_cast<int>(items.size()); ++v)
        menu.addItem(items[static_cast<std::size_t>(v)], true, v == current,
                     [self, i, v]
                     {
                         if (auto* p = self.get())
                         {
                             p->storage.randoms[static_cast<std::size_t>(i)].style =
                                 static_cast<RandomStorage::Style>(v);
                             p->pushStorage();
                             p->refreshFromStorage();
                         }
                     });
    if (lfoPane)
        lfoPane->showMenu(std::move(menu));
}

// Changes storage and the shown exponent but sends nothing; the caller must push afterwards.
void MiscPanel::quantizeRatio(int i)
{
    // The qualifier is required, because the member function of the same name would otherwise hide
    // the free function.
    edit_screen::quantizeRatio(storage.phasors[static_cast<std::size_t>(i)]);
    const auto& phasor = storage.phasors[static_cast<std::size_t>(i)];
    quantSources[static_cast<std::size_t>(i)]->exponent =
        static_cast<float>(ratioExponent(phasor.numerator, phasor.denominator));
}

// Shared by the division menu and the typed rate. The division is stored before quantising, so the
// ratio is adjusted on a record that already has the new division, and a single send then carries
// both.
void MiscPanel::setDivision(int i, PhasorStorage::Division d)
{
    storage.phasors[static_cast<std::size_t>(i)].division = d;
    quantizeRatio(i);
    pushStorage();
    refreshFromStorage();
}

// ---- AUDIO ----

namespace
{
constexpr std::array<const char*, 3> followerControlNames{"Attack", "Release", "Gain"};
constexpr std::array<std::size_t, 3> followerControlOffsets{offsetof(EnvFollowerStorage, attack),
                                                            offsetof(EnvFollowerStorage, release),
                                                            offsetof(EnvFollowerStorage, gain)};
} // namespace

// The attachments are bound to floats inside the pane's `audioStorage`, so that storage must stay
// at the same address while this panel exists. New values have to be assigned into it.
AudioPane::AudioPane(LfoPane& p) : HasEditor(p), pane(p)
{
    juce::WeakReference<AudioPane> self(this);
    auto& audio = pane.audioStorage;
    for (std::size_t f = 0; f < 2; ++f)
    {
        sourceLabels[f] = visibleLabel(*this, "Source");
        sourceButtons[f] = std::make_unique<w::MenuButton>();
        sourceButtons[f]->setLabel(followerSourceLabel(audio.followers[f].source));
        sourceButtons[f]->onClick = [self, f]
        {
            if (auto* a = self.get())
                a->showSourceMenu(static_cast<int>(f));
        };
        addAndMakeVisible(*sourceButtons[f]);
        for (std::size_t c = 0; c < followerControlOffsets.size(); ++c)
        {
            // Byte offset from the start of the whole audio record, used for the data pointer, the
            // metadata and the message alike. For the second follower's gain it is one follower
            // size plus the offset of `gain`. It holds only while the followers are a contiguous
            // array at the very start of the record and the listed members are floats.
            const auto position = static_cast<std::int64_t>(f * sizeof(EnvFollowerStorage) +
                                                            followerControlOffsets[c]);
            auto* member = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(&audio) +
                                                    static_cast<std::size_t>(position));
            auto md =
                memberMetaData<AudioSourceStorage>(audio, static_cast<std::uint64_t>(position));
            md.hasTextForm = true;
            auto& att = attachments[c][f];
            att = std::make_unique<FloatAttachment>(md, *member);
            att->onGuiValueChanged = [self, position](const FloatAttachment& a)
            {
                if (auto* p = self.get())
                {
                    if (auto* sends = p->pane.sendPath())
                        sendAudioSourceFloat(*sends, p->pane.forZone, position, a.getValue());
                    p->repaint();
                }
            };
            auto& knob = knobs[c][f];
            knob = std::make_unique<w::Knob>();
            knob->attachDataSource(att.get());
            // Begin and end messages bracket a knob gesture, with the single-float messages of the
            // attachment in between.
            knob->onBeginEdit = [self]
            {
                if (auto* p = self.get())
                    if (auto* sends = p->pane.sendPath())
                        sendAudioSourceBeginEdit(*sends, p->pane.forZone);
            };
            knob->onEndEdit = [self]
            {
                if (auto* p = self.get())
                    if (auto* sends = p->pane.sendPath())
                        sends->send(ClientToEngineMessageId::EndEdit, true);
            };
            addValueTooltip(editor, *knob, *att);
            if (editor)
                editor->menus->bindContinuousPopupMenu(*knob);
            addAndMakeVisible(*knob);
            knobLabels[c][f] = visibleLabel(*this, followerControlNames[c]);
        }
    }
}

AudioPane::~AudioPane() = default;

void AudioPane::showSourceMenu(int follower)
{
    juce::WeakReference<AudioPane> self(this);
    const auto& f = pane.audioStorage.followers[static_cast<std::size_t>(follower)];
    juce::PopupMenu menu;
    // Wraps a change of one follower into a menu action: apply it to current storage, send the
    // whole audio record, update the labels. The follower is looked up when the item is chosen,
    // not when the menu is built.
    const auto choose = [self, follower](auto write)
    {
        return [self, follower, write]
        {
            auto* p = self.get();
            if (!p)
                return;
            write(p->pane.audioStorage.followers[static_cast<std::size_t>(follower)]);
            if (auto* sends = p->pane.sendPath())
                sendAudioSources(*sends, p->pane.forZone, p->pane.audioStorage);
            p->updateSourceLabels();
        };
    };
    using Source = EnvFollowerStorage::Source;
    menu.addSectionHeader("Audio Source");
    menu.addSeparator();
    menu.addItem("Pre-Processors", true, f.source == Source::prep,
                 choose([](EnvFollowerStorage& e) { e.source = Source::prep; }));
    menu.addItem("Post-Processors", true, f.source == Source::pop,
                 choose([](EnvFollowerStorage& e) { e.source = Source::pop; }));
    menu.addSeparator();
    menu.addSectionHeader("Stereo Processing");
    menu.addItem("Linked", true, f.stereoLink,
                 choose([](EnvFollowerStorage& e) { e.stereoLink = true; }));
    menu.addItem("Unlinked", true, !f.stereoLink,
                 choose([](EnvFollowerStorage& e) { e.stereoLink = false; }));
    pane.showMenu(std::move(menu));
}

void AudioPane::updateSourceLabels()
{
    for (std::size_t f = 0; f < 2; ++f)
        sourceButtons[f]->setLabel(followerSourceLabel(pane.audioStorage.followers[f].source));
}

// Each follower takes half the height, the second starting 5 pixels below the middle: at height
// 130 the rows start at 0 and 70. The knob columns start at 101, 157 and 213, so the last label
// ends at 258 and a narrower panel would cut it off.
void AudioPane::resized()
{
    const int half = getHeight() / 2;
    for (std::size_t f = 0; f < 2; ++f)
    {
        const int top = f == 0 ? 0 : half + 5;
        sourceButtons[f]->setBounds(5, top, 86, 18);
        sourceLabels[f]->setBounds(5, top + 30, 86, 15);
        for (std::size_t c = 0; c < knobs.size(); ++c)
        {
            const int x = 101 + 56 * static_cast<int>(c);
            knobs[c][f]->setBounds(x, top, 41, 41);
            // The labels keep their knobs' centres, 8 pixels wider than the 41 that cannot
            // hold "Release" (the columns are 56 apart, so they stay 7 pixels apart).
            knobLabels[c][f]->setBounds(x - 4, top + 41, 49, 15);
        }
    }
}

// ---- mixed shapes ----

ConsistencyLFOPane::ConsistencyLFOPane(LfoPane& p) : pane(p)
{
    label = visibleLabel(*this, "Multiple LFO Types Selected");
    button = std::make_unique<w::TextPushButton>();
    button->setLabel("Label This");
    juce::WeakReference<ConsistencyLFOPane> self(this);
    // Writes the shape back unchanged. The write itself is the purpose, since it sends the shown
    // shape through the attachment's edit path, so skipping it for an equal value would defeat the
    // button. The attachment is looked up at each click, and a null one makes the click do
    // nothing.
    button->onClick = [self]
    {
        if (auto* c = self.get())
            if (auto* att = c->pane.shapeAttachment.get())
                att->setValueFromGUI(att->getValue());
    };
    addAndMakeVisible(*button);
}

ConsistencyLFOPane::~ConsistencyLFOPane()
{
    button.reset();
    label.reset();
}

// The button text is built each time the pane appears, so it names the shape held at that moment.
// A shape without a display text falls back to its number, as in "Set all LFO shapes to 3".
void ConsistencyLFOPane::visibilityChanged()
{
    if (!isVisible())
        return;
    if (auto* att = pane.shapeAttachment.get())
        button->setLabel("Set all LFO shapes to " +
                         att->description.formatValueForDisplay(static_cast<float>(att->getValue()))
                             .value_or(std::to_string(att->getValue())));
}

void ConsistencyLFOPane::resized()
{
    // Keeps the width from going negative: a pane 15 pixels wide gives 0, not -5.
    const int wp = std::max(getWidth() - 20, 0);
    label->setBounds(10, 30, wp, 24);
    button->setBounds(10, 60, wp, 24);
}
} // namespace klvn::ui::app::edit_screen

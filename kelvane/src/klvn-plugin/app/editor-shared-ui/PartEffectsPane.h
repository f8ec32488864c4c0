/*
 * klvn::ui::app::shared::PartEffectsPane<N>: the panel that shows and edits one effect slot:
 * `PartEffectsPane<1>` a mixer bus slot (the mixer screen holds four, following the selected
 * bus), `PartEffectsPane<0>` a part's own slot (the part edit screen's).
 *
 * The pane keeps no effect state: it reads the owning screen's copy of the slot (twelve
 * parameter descriptions and the storage), builds its header (title, power switch, tempo-sync
 * switch) and body from it on every rebuild, edits the copy in place and sends the whole storage
 * (message 100). The body comes from the effect's layout document ("partfx-layouts/<streaming
 * id>.json"): each control bound by index to a parameter as a float (knob, slider, value edit)
 * or as an integer (switch, jogs, multi-switch, integer knob through the whole-number adapter),
 * with unbound labels and lines. An effect without a document, or whose document fails, gets the
 * three-column default grid: a knob per float parameter, a value menu per integer one, a label
 * alone for a switch, and a small power light on each parameter that can be switched off. The
 * parsed document is kept, so a resize replays its controls without parsing (ParsedLayouts.h),
 * and a broken document is reported once per pane, not on every rebuild. The hamburger offers the
 * presets (".busfx"), the title the effect type menu; the pane drags onto and takes drops from
 * every other effect slot ("BusEffect").
 *
 * Edits are sent only once the owning screen has assigned the pane its bus or part.
 *
 * `EffectSlotPane` holds what both instances share; each instance's owner rules (where its copy
 * lives, its slot address, undo key, type change and swap) are defined by the owning screen.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor-shared/BusEffectSlots.h"
#include "editor-shared-ui/EditorSendConnection.h"
#include "editor-shared-ui/FXSlotBearing.h"
#include "editor-shared-ui/FXSlotDragDrop.h"
#include "editor-services/HasEditor.h"
#include "connectors/PayloadDataAttachment.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/layouts/JsonLayout.h"

namespace klvn::ui::app::mixer_screen
{
class MixerScreen;
}
namespace klvn::ui::app::edit_screen
{
struct PartEditScreen;
}

namespace klvn::ui::app::shared
{
/// The largest number of items of an integer parameter's value menu.
inline constexpr int maxIntegerMenuItems{256};

class EffectSlotPane : public HasEditor,
                       public nxa::jucegui::components::NamedPanel,
                       public FXSlotDropTarget,
                       public FXSlotBearing,
                       public nxa::jucegui::layouts::JsonLayoutHost
{
  public:
    using FloatAttachment = connectors::PayloadDataAttachment<EffectStorage>;
    using BoolAttachment = connectors::BooleanPayloadDataAttachment<EffectStorage>;
    using IntAdapter = connectors::DiscreteFromFloatAdapterAttachment<FloatAttachment>;
    using LayoutControl = nxa::jucegui::layouts::json_document::Control;
    using LayoutClass = nxa::jucegui::layouts::json_document::Class;

    /// The "Effects" type menu: a header, then the offered types; choosing one calls `choose`
    /// with its type (the caller's function checks that its owner still exists).
    static juce::PopupMenu effectTypeMenu(const std::function<void(int)>& choose);
    /// The layout document of an effect type ("partfx-layouts/delay.json"); none for type 0.
    static std::string layoutPathFor(int type);

    EffectSlotPane(const EditorRoles* e, int slot, bool isBus);
    ~EffectSlotPane() override;

    /// Rebuilds title, header and body from the owning screen's copy of the slot.
    void rebuild();
    /// The body from the layout document at `path`, or the default grid when there is none or
    /// it fails ("JSON Parsing Error").
    void rebuildFromLayout(const std::string& path);
    /// The loader's text of a document; empty, with "JSON Path Error", when there is none.
    std::string resolveJsonPath(const std::string& path) const override;
    void createBindAndPosition(const LayoutControl& control, const LayoutClass& cls) override;
    /// The presets menu, unshown.
    juce::PopupMenu hamburgerMenu();
    void showHamburger();
    void savePreset();
    void loadPreset();
    /// Reads a preset into the slot: on success sends the slot and rebuilds; on failure shows
    /// "Preset Load Error" and sends nothing. True on success.
    bool applyPreset(const std::string& text);
    /// The "FX Presets" folder of the user's data, joined with the effect's folder name.
    std::filesystem::path presetTypeFolder() const;
    /// The value menu of integer parameter i, unshown; choosing sets, relabels and sends.
    juce::PopupMenu integerMenu(int i, juce::Component::SafePointer<juce::Component> button);

    /// The owning screen's copy of the slot (entry 0 while `busOrPart` is unassigned).
    virtual BusEffectSlotCopy& slotCopy() const = 0;
    /// Message 100 with the slot's storage (nothing while `busOrPart` is unassigned).
    void sendStorage();
    /// The effect type menu of this slot.
    virtual void showTypeMenu() = 0;

    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;

    bool isDragging{false};
    std::vector<std::unique_ptr<juce::Component>> components;
    std::vector<std::unique_ptr<FloatAttachment>> floatAttachments;
    std::vector<std::unique_ptr<BoolAttachment>> boolAttachments;
    /// The whole-number adapters of the layout's integer-bound controls, by parameter; they live
    /// until the next layout build.
    std::array<std::unique_ptr<IntAdapter>, numEffectParams> intAdapters;
    /// The layout's labels and its controls without a binding.
    std::vector<std::unique_ptr<juce::Component>> layoutComponents;
    /// Times the pane was rebuilt.
    int rebuilds{0};
    /// Set while the owning screen's instance exists, so that a resize during construction or
    /// destruction builds nothing.
    bool ready{false};

  protected:
    /// The slot address of message 100 ahead of the storage: (bus, -1, slot) or (-1, part, slot).
    virtual std::array<std::int64_t, 3> slotAddress() const = 0;
    /// The index of the begin-edit message that makes one undo step of a knob gesture.
    virtual std::int64_t beginEditIndex() const = 0;
    /// The owning screen's swap of the dropped slot with this one.
    virtual void swapFrom(const FXSlotBearing& source) = 0;
    void showDropHover(bool shown) override;
    /// A drop between slots that both have their bus or part assigned.
    void slotDropped(const FXSlotBearing& source) override;

  private:
    void clearBuild();
    void buildDefaultLayout();
    void reportLayoutError(const std::string& controlName, const std::string& text);
    std::unique_ptr<FloatAttachment> makeFloatAttachment(int i);
    void buildHeader();
    void attachWidgetToFloat(int i, juce::Rectangle<int> bounds);
    void attachMenuButtonToInt(int i, juce::Rectangle<int> bounds);
    void attachToggleToDeactivated(int i, juce::Rectangle<int> bounds);
    void floatEdited(const FloatAttachment& a);
    void scheduleRebuild();
    template <typename Widget, typename Attachment>
    void setupWidget(Widget& w, Attachment& a, bool withBeginEdit);

    std::unique_ptr<EditorSendConnection> connection;
    std::shared_ptr<int> alive{std::make_shared<int>(0)};
    /// The broken document last reported, so that rebuilding it again shows no new alert.
    std::shared_ptr<const void> reportedLayout;
};

template <int N> struct EffectSlotScreenOf;
template <> struct EffectSlotScreenOf<1>
{
    using type = mixer_screen::MixerScreen;
};
template <> struct EffectSlotScreenOf<0>
{
    using type = edit_screen::PartEditScreen;
};

template <int N> class PartEffectsPane : public EffectSlotPane
{
  public:
    using Screen = typename EffectSlotScreenOf<N>::type;
    PartEffectsPane(const EditorRoles* e, Screen& s, int slot);
    ~PartEffectsPane() override { ready = false; }
    /// The "Effects" type menu of a slot of the screen, unshown and shown.
    static juce::PopupMenu fxSelectionMenu(Screen* screen, int busOrPart, int slot);
    static void showFXSelectionMenu(Screen* screen, int busOrPart, int slot);

    BusEffectSlotCopy& slotCopy() const override;
    void showTypeMenu() override { showFXSelectionMenu(screen, busOrPart, slot); }

    Screen* screen;

  protected:
    std::array<std::int64_t, 3> slotAddress() const override;
    std::int64_t beginEditIndex() const override;
    void swapFrom(const FXSlotBearing& source) override;
};
} // namespace klvn::ui::app::shared

// The editor's main menu with its zoom and developer submenus, the tuning menu and the MIDI
// channel usage and MPE menu: built afresh on each opening from the editor's copies; every choice
// acts only while the editor exists, and what it sends is one client message. A part's whole
// configuration is sent only once the engine has sent it.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor-impl/KLVNEditor.h"

#include "editor-shared-ui/HeaderRegion.h"
#include "other-screens/TuningScreen.h"
#include "other-screens/WelcomeLogScreens.h"
#include "infrastructure/DefaultsProvider.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "utils/Logging.h"

namespace klvn::ui::app
{
namespace
{
using Safe = juce::Component::SafePointer<KLVNEditor>;

// Adds an item whose action runs only while the editor exists.
void addAction(juce::PopupMenu& menu, const juce::String& text, bool enabled, bool ticked,
               KLVNEditor* editor, std::function<void(KLVNEditor&)> action)
{
    // The menu is shown asynchronously, so the editor can be deleted while it is still open. The
    // lambda holds a SafePointer, which turns null when the component goes, and the action
    // receives the editor as an argument rather than capturing it.
    menu.addItem(text, enabled, ticked,
                 [safe = Safe(editor), action = std::move(action)]
                 {
                     if (safe)
                         action(*safe);
                 });
}

// A missing member and one of another type both yield the fallback, so a stored 1 does not count
// as true.
bool flagOf(const JsonRecord& record, const char* key, bool fallback)
{
    const auto* v = record.value.find(key);
    return v && v->is_boolean() ? v->get_boolean() : fallback;
}

// The JSON value keeps signed, unsigned and floating numbers as distinct kinds, so each is tested
// in turn. A double is cut towards zero, 24.7 giving 24; a member that is absent or not a number
// gives the fallback.
std::int64_t numberOf(const JsonRecord& record, const char* key, std::int64_t fallback)
{
    const auto* v = record.value.find(key);
    if (!v)
        return fallback;
    if (v->is_signed())
        return v->get_signed();
    if (v->is_unsigned())
        return static_cast<std::int64_t>(v->get_unsigned());
    if (v->is_double())
        return static_cast<std::int64_t>(v->get_double());
    return fallback;
}

// Wraps addAction for items that need nothing from the editor but its sends; such items are
// enabled and carry no tick.
void addSend(juce::PopupMenu& menu, const juce::String& text, KLVNEditor* editor,
             std::function<void(EditorSends&)> send)
{
    addAction(menu, text, true, false, editor,
              [send = std::move(send)](KLVNEditor& e) { send(e.sends); });
}

// The project's public source code.
constexpr const char* sourceCodeUrl{"https://grellis-synth-team.org"};

// The configuration members the menus change.
constexpr const char* skipTuningKey{"f12"};
// Whole semitones, as the MPE menu offers them; a record without this member is shown as 24.
constexpr const char* mpeBendRangeKey{"mbr"};
// Milliseconds, where 0 is the choice labelled "Off" and also what an absent member is read as.
constexpr const char* mpeSmoothingKey{"mps"};
} // namespace

// Modes as used here: 0 is twelve-tone equal temperament, 1 and 2 are the continuous and note-on
// MTS-ESP variants, 3 is the SCL/KBM scale. The mode is read once, so ticks and enabled states
// describe the moment of opening.
void KLVNEditor::addTuningMenu(juce::PopupMenu& menu, bool withTitle)
{
    const auto& c = model.copies;
    const auto mode = c.tuningMode;
    const auto resolution = c.tuningZoneResolution;
    const bool mts = mode == 1 || mode == 2;
    if (withTitle)
    {
        menu.addSectionHeader("Tuning");
        menu.addSeparator();
    }
    // Makes "Use MTS-ESP" a toggle that returns to the mode last used on the other side. In mode 2
    // the item is ticked and sends lastTuningModeOther; in mode 0 it is unticked and sends
    // lastTuningModeOneOrTwo.
    const auto useMts = mts ? c.lastTuningModeOther : c.lastTuningModeOneOrTwo;
    // Builds the action for one mode. The zone resolution travels in the same message as the mode,
    // so the current value is sent along to keep it unchanged.
    const auto sendMode = [resolution](std::int32_t m)
    { return [m, resolution](KLVNEditor& e) { e.sends.applyTuningStatus(m, resolution); }; };
    addAction(menu, "Use MTS-ESP", true, mts, this, sendMode(useMts));
    // A disabled status line: it reports whether a source was found and has an empty action.
    menu.addItem(mtsEspSourceFound ? "MTS-ESP source found" : "No MTS-ESP source", false, false,
                 [] {});
    menu.addSectionHeader("MTS-ESP Updates");
    // The two update styles can be picked only while an MTS-ESP mode is on; from mode 0 or 3 the
    // toggle above has to be used first.
    addAction(menu, "Continuous", mts, mode == 1, this, sendMode(1));
    addAction(menu, "Note-On Only", mts, mode == 2, this, sendMode(2));
    menu.addSectionHeader("Without MTS-ESP");
    addAction(menu, "Twelve-Tone Equal Temperament", true, mode == 0, this, sendMode(0));

    juce::PopupMenu skip;
    // Parts count from 0 in the arrays and messages but from 1 in the labels, so p = 0 appears as
    // "Part 1".
    for (std::int16_t p = 0; p < numParts; ++p)
        addAction(skip, "Part " + juce::String(p + 1), true,
                  flagOf(c.partConfigurations[static_cast<std::size_t>(p)], skipTuningKey, false),
                  this,
                  [p](KLVNEditor& e)
                  {
                      auto& copies = e.model.copies;
                      const auto i = static_cast<std::size_t>(p);
                      // A part whose configuration has not arrived keeps the engine's.
                      if (!copies.partConfigurationReceived[i])
                          return;
                      // A reference, so the change lands in the editor's own copy, which is then
                      // sent whole. The flag is read again here rather than taken from the tick,
                      // so it flips the value held at the moment of choosing.
                      auto& record = copies.partConfigurations[i];
                      record.value[skipTuningKey] = !flagOf(record, skipTuningKey, false);
                      e.sends.updatePartFullConfig(copies, p);
                  });
    menu.addSubMenu("Skip Tuning for Part", skip);
    // Depends on the scale text alone: with a KBM loaded but no SCL this stays disabled, while the
    // reset item below is enabled by either text.
    addAction(menu, "SCL/KBM Scale", !c.sclText.empty(), mode == 3, this, sendMode(3));
    menu.addSeparator();

    juce::PopupMenu scl;
    addAction(scl, "Load SCL...", true, false, this, [](KLVNEditor& e) { e.promptForLoadSCL(); });
    addAction(scl, "Load KBM...", true, false, this, [](KLVNEditor& e) { e.promptForLoadKBM(); });
    addKeyCommandItem(scl, "Edit SCL/KBM...", KeyCommands::showTuningEditor);
    scl.addSeparator();
    addAction(scl, "Reset to No SCL/KBM", !c.sclText.empty() || !c.kbmText.empty(), false, this,
              [](KLVNEditor& e) { e.sendSclKbm({}, {}); });
    menu.addSubMenu("SCL/KBM", scl);
    menu.addSeparator();

    // Covers modes 1 and 3, so in mode 0 or 2 both items below are greyed out, though their ticks
    // still show the stored setting.
    const bool awareEnabled = mode == 1 || mode == 3;
    addAction(menu, "Tuning-Aware Pitch Bend", awareEnabled, c.pitchBendTuningAwareness, this,
              [](KLVNEditor& e)
              {
                  // The copy is flipped before sending because the message carries the new state,
                  // not a request to toggle.
                  auto& aware = e.model.copies.pitchBendTuningAwareness;
                  aware = !aware;
                  e.sends.send(ClientToEngineMessageId::ApplyPitchBendTuningAwareness, aware);
              });
    addAction(menu, "Tuning-Aware MPE/Note Expression glides", awareEnabled, c.mpeTuningAwareness,
              this, [](KLVNEditor& e) { e.toggleMpeTuningAwareness(); });
}

void KLVNEditor::addOmniFlavorMenu(juce::PopupMenu& menu)
{
    static constexpr const char* names[] = {"Omni", "MPE", "Channel/Octave"};
    const auto usage = model.copies.omniFlavor;
    menu.addSectionHeader("MIDI Channel usage");
    menu.addSeparator();
    // The loop index doubles as the flavor value and the index into names, so the order of the
    // names must match the values 0 to 2.
    for (std::int32_t f = 0; f < 3; ++f)
        addAction(menu, names[f], true, usage == f, this,
                  [f](KLVNEditor& e) { e.setOmniFlavor(f, false); });
    menu.addSeparator();
    // The range test keeps an unexpected flavor from indexing outside the three names.
    const juce::String name = usage >= 0 && usage <= 2 ? names[usage] : "";
    // The label is fixed when the menu is built, while the action reads the flavor at the time of
    // choosing.
    addAction(menu, "Use " + name + " as default for new instances", true, false, this,
              [](KLVNEditor& e) { e.setOmniFlavorDefault(e.model.copies.omniFlavor); });
    menu.addSeparator();

    // The ticks reflect the first part only, although a choice is written to each part that has
    // arrived. A value outside the offered list, such as a bend range of 36, leaves every item in
    // its group unticked.
    const auto& first = model.copies.partConfigurations[0];
    const auto range = numberOf(first, mpeBendRangeKey, 24);
    const auto smoothing = numberOf(first, mpeSmoothingKey, 0);
    juce::PopupMenu mpe;
    mpe.addSectionHeader("MPE Settings");
    mpe.addSeparator();
    for (const std::int32_t r : {12, 24, 48, 96})
        addAction(mpe, juce::String(r) + " semi bend range", true, range == r, this,
                  [r](KLVNEditor& e) { e.setAllPartsConfigurationMember(mpeBendRangeKey, r); });
    mpe.addSeparator();
    mpe.addSectionHeader("MPE Pitch Smoothing");
    for (const std::int32_t t : {0, 10, 25, 50, 100})
        addAction(mpe, t == 0 ? juce::String("Off") : juce::String(t) + "ms", true, smoothing == t,
                  this,
                  [t](KLVNEditor& e) { e.setAllPartsConfigurationMember(mpeSmoothingKey, t); });
    mpe.addSeparator();
    addAction(mpe, "Tuning-Aware MPE glides", model.copies.tuningMode == 1,
              model.copies.mpeTuningAwareness, this,
              [](KLVNEditor& e) { e.toggleMpeTuningAwareness(); });
    menu.addSubMenu("MPE Settings", mpe);
}

// Sends one full configuration per part that has arrived: with three received, three messages go
// out. Skipped parts are not remembered, so they do not pick up the value when their configuration
// comes in later.
void KLVNEditor::setAllPartsConfigurationMember(const char* key, std::int32_t value)
{
    for (std::int16_t p = 0; p < numParts; ++p)
    {
        const auto i = static_cast<std::size_t>(p);
        if (!model.copies.partConfigurationReceived[i])
            continue;
        model.copies.partConfigurations[i].value[key] = value;
        sends.updatePartFullConfig(model.copies, p);
    }
}

void KLVNEditor::toggleMpeTuningAwareness()
{
    auto& aware = model.copies.mpeTuningAwareness;
    aware = !aware;
    sends.send(ClientToEngineMessageId::ApplyMpeTuningAwareness, aware);
}

// Both texts travel in one message, so a caller replacing one must pass the current other along or
// it is lost. The editor's copies are not touched here.
void KLVNEditor::sendSclKbm(const std::string& scl, const std::string& kbm)
{
    sends.send(ClientToEngineMessageId::ApplySclKbm, std::make_tuple(scl, kbm));
}

namespace
{
// The tuning menu's file prompts: the chosen file's text goes to the engine as read, beside the
// editor's current text of the other kind; the engine parses both.
void promptForTuningFile(KLVNEditor& editor, bool forScl)
{
    editor.launchFileChooser(
        editor.fileChooser,
        {forScl ? "Load Scale (SCL)" : "Load Keyboard Mapping (KBM)",
         {},
         forScl ? "*.scl" : "*.kbm",
         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles},
        [safe = Safe(&editor), forScl](std::vector<std::filesystem::path> chosen)
        {
            // The chooser answers later, so the editor is checked before anything else. Any result
            // other than exactly one path, including an empty one, is dropped silently.
            if (!safe || chosen.size() != 1)
                return;
            const auto reading = other_screens::readFileToString(chosen.front());
            if (!reading.text)
            {
                // A file that opens but is refused (too large, not UTF-8) says why.
                std::error_code ec;
                // The error_code overload reports a failed lookup as false instead of throwing,
                // and the stream is opened only for a regular file. The outcome decides between
                // the reader's own message and the generic one.
                const bool opens = std::filesystem::is_regular_file(chosen.front(), ec) &&
                                   std::ifstream(chosen.front()).good();
                safe->displayError("Tuning Error",
                                   opens    ? reading.error
                                   : forScl ? "Unable to open that scale for reading."
                                            : "Unable to open that mapping for reading.");
                return;
            }
            // The copies are read after the file is chosen, so the unchanged text is the one
            // current now, not when the prompt opened.
            const auto& c = safe->model.copies;
            if (forScl)
                safe->sendSclKbm(*reading.text, c.kbmText);
            else
                safe->sendSclKbm(c.sclText, *reading.text);
        });
}
} // namespace

void KLVNEditor::promptForLoadSCL()
{
    promptForTuningFile(*this, true);
}
void KLVNEditor::promptForLoadKBM()
{
    promptForTuningFile(*this, false);
}

// Stores the default without changing this instance's flavor; with no defaults store it does
// nothing.
void KLVNEditor::setOmniFlavorDefault(std::int32_t flavour)
{
    if (defaults)
        defaults->updateUserDefaultValue(infrastructure::DefaultKeys::omniFlavor, flavour);
}

// Assembles and returns the menu without showing it; showMainMenu does that.
juce::PopupMenu KLVNEditor::mainMenu()
{
    using Id = ClientToEngineMessageId;
    juce::PopupMenu menu;
    menu.addSectionHeader("Kelvane");
    menu.addSeparator();
    juce::PopupMenu tuning;
    addTuningMenu(tuning, true);
    menu.addSubMenu("Tuning", tuning);
    juce::PopupMenu zoom;
    addZoomMenu(zoom, true);
    menu.addSubMenu("Zoom", zoom);
    juce::PopupMenu behaviour;
    addUIThemesMenu(behaviour, true);
    menu.addSubMenu("UI Behavior", behaviour);
    addKeyCommandItem(menu, "Keyboard Shortcuts...", KeyCommands::showKeyBindingsEditor);
    menu.addSeparator();
    // Both voice items use the same message; the flag separates releasing (false) from stopping
    // (true).
    addSend(menu, "Release all Voices", this,
            [](EditorSends& s) { s.send(Id::StopSounds, false); });
    addSend(menu, "Stop all Sounds", this, [](EditorSends& s) { s.send(Id::StopSounds, true); });
    menu.addSeparator();
    addKeyCommandItem(menu, "Show Log", KeyCommands::showLog);
    addAction(menu, "Show Welcome Screen", true, false, this,
              [](KLVNEditor& e) { e.showWelcomeScreen(); });
    // Captures a copy of openUrlSeam instead of the editor. When a function is set there it
    // receives the URL in place of the system browser.
    menu.addItem("Read Source",
                 [open = openUrlSeam]
                 {
                     if (open)
                         open(sourceCodeUrl);
                     else
                         juce::URL(sourceCodeUrl).launchInDefaultBrowser();
                 });
    menu.addSeparator();
    addKeyCommandItem(menu, "About Kelvane", KeyCommands::showAbout);
    menu.addSeparator();

    juce::PopupMenu developer;
    developer.addSectionHeader("Developer");
    developer.addSeparator();
    addSend(developer, "Resend full engine state to UI", this,
            [](EditorSends& s) { s.send(Id::RequestFullRefresh, true); });
    developer.addSeparator();
    // The first entry names std::pair so the list's element type can be deduced; the braced
    // entries after it convert to that type. Each action is copied into a std::string for the
    // message.
    for (const auto& [text, action] : {std::pair{"Pretty JSON (DAW)", "pretty_json_daw"},
                                       {"Pretty JSON (MULTI)", "pretty_json_multi"},
                                       {"Pretty JSON (PROCESS)", "pretty_json"},
                                       {"Pretty JSON Selected Part", "pretty_json_part"}})
        addSend(developer, text, this,
                [a = std::string(action)](EditorSends& s) { s.send(Id::DebugAction, a); });
    developer.addSeparator();
    developer.addItem("Dump Colormap JSON",
                      [this] { KLVN_LOG(logChannelAlways, activeThemeJson()); });
    developer.addSeparator();
    developer.addSeparator();
    addAction(developer, "Toggle Focus Debugger", true, false, this,
              [](KLVNEditor& e) { e.toggleFocusDebugger(); });
    developer.addSeparator();

    juce::PopupMenu testTools;
    addAction(testTools, "Raise Dummy OK Cancel", true, false, this,
              [](KLVNEditor& e)
              {
                  e.promptOKCancel(
                      "Dummy OK Cancel", "This is the dummy OK Cancel Message",
                      [] { KLVN_LOG(logChannelAlways, "OK Pressed"); },
                      [] { KLVN_LOG(logChannelAlways, "Cancel Pressed"); });
              });
    // The number in the label is also the payload, so the two items send 1 and 4.
    for (const std::int32_t n : {1, 4})
        addSend(testTools, "Raise Dummy Error (" + juce::String(n) + ")", this,
                [n](EditorSends& s) { s.send(Id::RaiseDebugMessageBox, n); });
    testTools.addSeparator();
    for (const std::int32_t step : {30, 3, 0})
        addAction(testTools, "Sweep keys (" + juce::String(step) + "ms)", true, false, this,
                  [step](KLVNEditor& e) { e.devSweepKeys(step, 0); });
    developer.addSubMenu("Test Tools", testTools);
    developer.addSeparator();

    // With nothing stored the buttons count as shown. The state is captured at build time, so the
    // item writes and applies the opposite of what its tick displayed.
    const bool undoRedoShown = userDefault(infrastructure::DefaultKeys::showUndoRedo, 1) != 0;
    addAction(developer, "Show Undo/Redo", true, undoRedoShown, this,
              [undoRedoShown](KLVNEditor& e)
              {
                  // The header bar's undo and redo buttons follow the stored setting.
                  if (e.defaults)
                      e.defaults->updateUserDefaultValue(infrastructure::DefaultKeys::showUndoRedo,
                                                         undoRedoShown ? 0 : 1);
                  // Applied directly and separately from storing, so the header changes even when
                  // there is no defaults store.
                  if (e.header)
                      e.header->setUndoRedoVisible(!undoRedoShown);
              });
    menu.addSubMenu("Developer", developer);
    return menu;
}

// The menu call returns at once and the choice arrives later. Without anchoring, a null target
// goes to defaultPopupMenuOptions.
void KLVNEditor::showMainMenu(bool anchorToMenuButton)
{
    auto* target = anchorToMenuButton ? mainMenuButton : nullptr;
    mainMenu().showMenuAsync(defaultPopupMenuOptions(target));
}

void KLVNEditor::addZoomMenu(juce::PopupMenu& menu, bool withTitle)
{
    if (withTitle)
    {
        menu.addSectionHeader("Zoom");
        menu.addSeparator();
    }
    // zoomFactor is a fraction, 1.25 meaning 125%. The tolerance of one point absorbs
    // floating-point error, and since the presets lie at least 5 apart, no more than one can be
    // ticked.
    for (const int percent : {75, 80, 90, 100, 110, 125, 150, 200})
        addAction(menu, juce::String(percent) + "%", true,
                  std::fabs(zoomFactor * 100.0 - percent) < 1.0, this,
                  [percent](KLVNEditor& e)
                  { e.setZoomFactor(static_cast<float>(percent * 0.01)); });

    const bool inverted = userDefault(infrastructure::DefaultKeys::invertScroll, 0) == 1;
    juce::PopupMenu mapping;
    addAction(mapping, "Invert Mouse Scroll Direction", true, inverted, this,
              [inverted](KLVNEditor& e)
              {
                  const std::int32_t value = inverted ? 0 : 1;
                  if (e.defaults)
                      e.defaults->updateUserDefaultValue(infrastructure::DefaultKeys::invertScroll,
                                                         value);
                  // This variable belongs to the component library, not to this editor, so its
                  // other users see the change too. Setting it makes the choice take effect now;
                  // the stored default only keeps it.
                  nxa::jucegui::components::invertScrollWheel = value == 1;
              });
    menu.addSeparator();
    menu.addSubMenu("Mapping Zoom", mapping);
}

// Builds the Item by hand because it also carries a shortcut text. The choice goes to
// handleKeyCommand, so the menu holds no behavior of its own for these commands.
void KLVNEditor::addKeyCommandItem(juce::PopupMenu& menu, const juce::String& text,
                                   KeyCommands command)
{
    juce::PopupMenu::Item item(text);
    item.setEnabled(true).setTicked(false).setAction(
        [safe = Safe(this), command]
        {
            if (safe)
                safe->handleKeyCommand(command);
        });
    // The text is looked up at each build, so a changed binding appears at the next opening.
    // Without bindings the item still works but shows no shortcut.
    if (keyBindings)
        item.shortcutKeyDescription = keyBindings->shortcutTextFor(command);
    menu.addItem(std::move(item));
}

// The pane flags and the overlay are changed together so that the model agrees with what is on
// screen, with one of the three panes marked visible. welcomeScreen is dereferenced unchecked and
// must already exist.
void KLVNEditor::showWelcomeScreen()
{
    auto& p = model.panes;
    p.welcomeVisible = true;
    p.aboutVisible = p.logVisible = false;
    showOverlay(*welcomeScreen, {aboutScreen.get(), logScreen.get()});
    repaint();
}

// The debugger is created on first use and then kept, so later calls just flip its enabled state.
void KLVNEditor::toggleFocusDebugger()
{
    if (!focusDebugger)
        focusDebugger = std::make_unique<nxa::jucegui::accessibility::FocusDebugger>(*this);
    focusDebugger->setFocusDebugEnabled(!focusDebugger->enabled);
}
} // namespace klvn::ui::app

/*
 * Builds the header's row of buttons, name label and meters, and turns clicks, drops and menu
 * choices into engine messages, dialogs and file actions reached through `editor`. The constructor
 * makes the children and sizes the header last; afterwards the update and status methods push new
 * values into them. Menus are built afresh at each opening from the current model, and since their
 * actions run later, they go through `guarded`. The shown file and its siblings are remembered
 * between updates so that jogging can step through them.
 */
#include "editor-shared-ui/HeaderRegion.h"

#include <cmath>

#include "editor-services/EditorCommands.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "editor-services/LentServices.h"
#include "theme/ThemeApplier.h"
#include "infrastructure/DefaultsProvider.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/NameJogLabel.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/VUMeter.h"

namespace klvn::ui::app::shared
{
namespace fs = std::filesystem;
namespace w = nxa::jucegui::components;
using Keys = infrastructure::DefaultKeys;
using Id = ClientToEngineMessageId;
using theme::ThemeApplier;

namespace
{
using SafeHeader = juce::Component::SafePointer<HeaderRegion>;

// An action that runs while the header exists.
template <typename F> std::function<void()> guarded(HeaderRegion* h, F f)
{
    // Menu choices and dialog answers arrive after the call that set them up has returned, when
    // the header may already be deleted. The safe pointer turns null with the component, so a late
    // action is dropped instead of using a dangling `this`.
    return [safe = SafeHeader(h), f = std::move(f)]() mutable
    {
        if (safe)
            f(*safe);
    };
}

std::vector<std::string> utf8Names(const juce::StringArray& files)
{
    // `toStdString` yields UTF-8, so names with non-ASCII characters survive the conversion.
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(f.toStdString());
    return out;
}

juce::String toJuce(const std::string& s)
{
    // Building a `juce::String` straight from a `const char*` expects plain ASCII; the explicit
    // UTF-8 conversion keeps accented file and patch names intact.
    return juce::String::fromUTF8(s.c_str());
}

std::unique_ptr<w::TextPushButton> textButton(const std::string& label, const std::string& title)
{
    auto b = std::make_unique<w::TextPushButton>();
    b->setLabel(label);
    // The title is the name accessibility clients read, which matters where the visible label is a
    // mark: the panic button shows "!" but is titled "Panic".
    b->setTitle(toJuce(title));
    return b;
}

std::unique_ptr<w::Label> label(const std::string& text, juce::Justification j)
{
    auto l = std::make_unique<w::Label>();
    l->setText(text);
    l->justification = j.getFlags();
    return l;
}
} // namespace

// Draws the rounded background and the centred activity text in the theme's colours; without an
// editor or a theme applier it paints nothing.
void ActivityDisplay::paint(juce::Graphics& g)
{
    if (!editor || !editor->look->themeApplier)
        return;
    const auto& colours = editor->look->themeApplier->colorMap();
    const auto inner = getLocalBounds().reduced(1).toFloat();
    g.setColour(nxa::jucegui::style::toJuceColour(colours.get(theme::ColorMap::bg_2)));
    g.fillRoundedRectangle(inner, 1.5f);
    g.setColour(
        nxa::jucegui::style::toJuceColour(colours.get(theme::ColorMap::generic_content_high)));
    g.setFont(nxa::jucegui::style::toJuceFont(ThemeApplier::interMediumFor(14)));
    g.drawText(toJuce(activity), getLocalBounds(), juce::Justification::centred, true);
}

// Makes the child widgets and wires their callbacks, then applies the themes and sets the size. A
// null editor is tolerated while building: the values read from it here fall back to defaults.
HeaderRegion::HeaderRegion(const EditorRoles* e) : HasEditor(e)
{
    installPartFileActions();
    setComponentID("header");
    screenSwitch = std::make_unique<w::ToggleButtonRadioGroup>();
    // The switch keeps a pointer to this member, so the destructor detaches it before the members
    // go.
    screenSwitch->setSource(&screenSwitchData);
    addAndMakeVisible(*screenSwitch);

    vuMeter = std::make_unique<w::VUMeter>();
    vuMeter->direction = w::VUMeter::HORIZONTAL;
    addAndMakeVisible(*vuMeter);

    mainMenuButton = std::make_unique<w::GlyphButton>(w::GlyphPainter::KELVANE_LOGO);
    mainMenuButton->setTitle("Main Menu");
    mainMenuButton->onClick =
        guarded(this, [](HeaderRegion& h) { h.editor->menus->showMainMenu(true); });
    addAndMakeVisible(*mainMenuButton);

    undoButton = textButton("Undo", "Undo");
    undoButton->onClick = guarded(this, [](HeaderRegion& h) { h.editor->data->sends.undo(); });
    addAndMakeVisible(*undoButton);
    redoButton = textButton("Redo", "Redo");
    redoButton->onClick = guarded(this, [](HeaderRegion& h) { h.editor->data->sends.redo(); });
    addAndMakeVisible(*redoButton);
    auto* defaults = editor ? editor->lent->userDefaults() : nullptr;
    // The undo and redo buttons are visible unless the stored value is 0: an unset preference
    // reads as 1, and a missing defaults provider also shows them.
    setUndoRedoVisible(!defaults ||
                       defaults->getUserDefaultValue(Keys::showUndoRedo, 1, false) != 0);

    tuningButton = textButton("Tune", "Tuning");
    tuningButton->onClick = guarded(
        this,
        [](HeaderRegion& h)
        {
            // The menu is filled at the click rather than once in the constructor, so it reflects
            // the state at that moment.
            juce::PopupMenu menu;
            h.editor->menus->addTuningMenu(menu, true);
            menu.showMenuAsync(h.editor->menus->defaultPopupMenuOptions(h.tuningButton.get()));
        });
    addAndMakeVisible(*tuningButton);

    omniFlavorButton = textButton("", "");
    setOmniFlavorLabel(editor ? editor->data->model.panes.channelUseLabel : "");
    omniFlavorButton->onClick = guarded(
        this,
        [](HeaderRegion& h)
        {
            juce::PopupMenu menu;
            h.editor->menus->addOmniFlavorMenu(menu);
            menu.showMenuAsync(h.editor->menus->defaultPopupMenuOptions(h.omniFlavorButton.get()));
        });
    addAndMakeVisible(*omniFlavorButton);

    panicButton = textButton("!", "Panic");
    panicButton->tooltip = "Panic: stop every sound at once (right-click for notes off)";
    // The flag separates the two kinds of stop: true is the one the panic menu lists as "All
    // Sounds Off", false the one it lists as "All Notes Off".
    panicButton->onClick =
        guarded(this, [](HeaderRegion& h) { h.editor->data->sends.send(Id::StopSounds, true); });
    panicButton->onPopupClick =
        guarded(this,
                [](HeaderRegion& h) {
                    h.panicMenu().showMenuAsync(
                        h.editor->menus->defaultPopupMenuOptions(h.panicButton.get()));
                });
    addAndMakeVisible(*panicButton);

    saveButton = std::make_unique<w::GlyphButton>(w::GlyphPainter::SAVE);
    saveButton->setTitle("Save and Load");
    saveButton->onClick = guarded(this, [](HeaderRegion& h) { h.showSaveMenu(false); });
    addAndMakeVisible(*saveButton);

    nameLabel = std::make_unique<w::NameJogLabel>();
    // `guarded` wraps actions without arguments, so the callbacks that receive a text or a
    // direction hold the safe pointer themselves and make the same check.
    nameLabel->onNameChanged = [safe = SafeHeader(this)](const std::string& text)
    {
        if (safe)
            safe->renameTo(text);
    };
    nameLabel->onJog = [safe = SafeHeader(this)](int direction)
    {
        if (safe)
            safe->jogPatch(direction);
    };
    nameLabel->onPopupClick = guarded(this, [](HeaderRegion& h) { h.showSaveMenu(true); });
    addAndMakeVisible(*nameLabel);
    // Forced, so that the sibling list is filled once even if the shown file and mode equal the
    // initial values of `listedFile` and `listedAsPart`.
    updatePatchNameDisplay(true);

    activityDisplay = std::make_unique<ActivityDisplay>(editor);
    // Added without being made visible; `setActivity` shows it when something is under way.
    addChildComponent(*activityDisplay);

    cpuCaption = label("CPU", juce::Justification::centredLeft);
    // The text stands until the first value arrives through `setCPULevel`; the memory label
    // likewise waits for `setMemoryText`.
    cpuLabel = label("x%", juce::Justification::centredRight);
    memoryCaption = label("RAM", juce::Justification::centredLeft);
    memoryLabel = label("xMB", juce::Justification::centredRight);
    for (auto* l : {cpuCaption.get(), cpuLabel.get(), memoryCaption.get(), memoryLabel.get()})
        addAndMakeVisible(*l);

    ThemeApplier::applyHeaderTheme(*this);
    ThemeApplier::applyUtilLabelHighlight(*cpuLabel);
    ThemeApplier::applyUtilLabelHighlight(*memoryLabel);
    ThemeApplier::applyHeaderMenuButtonAccent(*mainMenuButton);
    ThemeApplier::applyHeaderPanicButton(*panicButton);
    // Must stay after the creation of all children: changing the size calls `resized` at once, and
    // that dereferences them without a test.
    setSize(standardWidth, standardHeight);
}

HeaderRegion::~HeaderRegion()
{
    // The switch would otherwise still point at `screenSwitchData` while the members are being
    // destroyed.
    if (screenSwitch)
        screenSwitch->setSource(nullptr);
    // Lets go of whatever file chooser the slot still holds while the header is still whole.
    chooserSlot.reset();
}

int HeaderRegion::activeScreen() const
{
    // Without an editor the header reports screen 0.
    return editor ? editor->data->model.activeScreen : 0;
}

void HeaderRegion::setActiveScreen(int screen)
{
    if (editor)
        editor->commands->setActiveScreen(screen);
}

void HeaderRegion::resized()
{
    // Leaves a margin of 6 pixels above and below: a height of 40 gives 28, the same as the
    // fixed-height widgets and the two stacked 14-pixel text rows. The clamp keeps a header lower
    // than 12 pixels from producing negative heights. Horizontal positions are fixed, with the
    // last button ending at 1278.
    const int h = std::max(0, getHeight() - 12);
    screenSwitch->setBounds(6, 6, 196, h);
    undoButton->setBounds(252, 6, 48, h);
    redoButton->setBounds(302, 6, 48, h);
    nameLabel->setBounds(427, 6, 330, h);
    // Covers the name label exactly, so a visible activity text takes the place of the patch name.
    activityDisplay->setBounds(nameLabel->getBounds());
    saveButton->setBounds(761, 6, 24, h);
    tuningButton->setBounds(829, 6, 48, h);
    omniFlavorButton->setBounds(879, 6, 48, h);
    panicButton->setBounds(994, 6, 28, 28);
    cpuCaption->setBounds(1028, 6, 25, 14);
    memoryCaption->setBounds(1028, 20, 25, 14);
    cpuLabel->setBounds(1058, 6, 48, 14);
    memoryLabel->setBounds(1058, 20, 48, 14);
    vuMeter->setBounds(1114, 6, 136, 28);
    mainMenuButton->setBounds(1254, 6, 24, h);
}

void HeaderRegion::mouseDown(const juce::MouseEvent& e)
{
    // A popup click on the header's own background opens the main menu; clicks on child widgets go
    // to those widgets.
    if (e.mods.isPopupMenu() && editor)
        editor->menus->showMainMenu(false);
}

// Refreshes the name label from the model and, when needed, the list of files that jogging steps
// through. Call it after the model's patch name, file or mode has changed.
void HeaderRegion::updatePatchNameDisplay(bool force)
{
    if (!nameLabel || !editor)
        return;
    const auto shown = patchNameDisplay(editor->data->model);
    nameLabel->setPrefix(shown.prefix);
    nameLabel->setLabel(shown.name);
    // The list is rebuilt when the mode or the file differs from the one last listed, or on
    // `force`; a mere change of name keeps it. Pass `force` when the neighbouring files may have
    // changed while the shown file stayed the same.
    if (force || shown.partMode != listedAsPart || shown.file != listedFile)
    {
        listedAsPart = shown.partMode;
        listedFile = shown.file;
        siblings = siblingFiles(shown.file, shown.extension);
    }
    // A single entry leaves nothing to step to, so the jog arrows need at least two files.
    nameLabel->setShowJog(siblings.size() > 1);
}

void HeaderRegion::setUndoRedoVisible(bool visible)
{
    undoButton->setVisible(visible);
    redoButton->setVisible(visible);
}

void HeaderRegion::jogPatch(int direction)
{
    if (!editor)
        return;
    // The current file is read from the model again, while `siblings` dates from the last display
    // update. If no neighbour is found nothing is sent. In part mode the file is loaded as a part,
    // with the selected part as its destination; otherwise it is loaded as a multi.
    const auto shown = patchNameDisplay(editor->data->model);
    if (const auto next = jogNeighbour(siblings, shown.file, direction))
        sendLoad(editor->data->sends, !shown.partMode, *next,
                 editor->data->model.copies.selectedPart);
}

void HeaderRegion::renameTo(const std::string& text)
{
    // The display is worked out at the moment of renaming, so the new name applies to whatever the
    // label stands for then, the multi or a part.
    if (editor)
        sendRename(editor->data->sends, editor->data->model.copies,
                   patchNameDisplay(editor->data->model), text);
}

juce::PopupMenu HeaderRegion::panicMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Panic");
    menu.addSeparator();
    menu.addItem("All Sounds Off", guarded(this, [](HeaderRegion& h)
                                           { h.editor->data->sends.send(Id::StopSounds, true); }));
    menu.addItem("All Notes Off", guarded(this, [](HeaderRegion& h)
                                          { h.editor->data->sends.send(Id::StopSounds, false); }));
    return menu;
}

bool HeaderRegion::isInterestedInFileDrag(const juce::StringArray& files)
{
    // Shares its name conversion with `filesDropped`, so both judge the same UTF-8 paths.
    return acceptsHeaderDrag(utf8Names(files));
}

void HeaderRegion::filesDropped(const juce::StringArray& files, int, int)
{
    // Acceptance of the drag does not settle the drop: the files are examined again here, and an
    // empty result ends it without a dialog.
    const auto drop = headerDrop(utf8Names(files));
    if (!drop || !editor)
        return;
    editor->dialogs->promptOKCancel(
        drop->title, drop->message,
        guarded(this,
                [multi = drop->multi, file = drop->file](HeaderRegion& h) {
                    // Runs after the user confirms, and reads the selected part only then: if part
                    // 3 is selected at the drop but part 5 at the confirmation, the file goes with
                    // part 5.
                    sendLoad(h.editor->data->sends, multi, file,
                             h.editor->data->model.copies.selectedPart);
                }),
        [] {});
}

// ---- Save and Load ----------------------------------------------------------------------------

void HeaderRegion::showSaveMenu(bool atMouse)
{
    if (!editor)
        return;
    // The save button opens the menu attached to itself, a popup click on the name label at the
    // mouse.
    auto options = atMouse ? editor->menus->defaultPopupMenuOptions().withMousePosition()
                           : editor->menus->defaultPopupMenuOptions(saveButton.get());
    saveMenu().showMenuAsync(options);
}

juce::PopupMenu HeaderRegion::saveMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Save and Load");
    menu.addSeparator();
    populateSaveMenu(menu);
    menu.addSeparator();
    // Both helpers add nothing without an editor, which leaves just the heading and separators.
    addResetMenuItems(menu);
    return menu;
}

void HeaderRegion::populateSaveMenu(juce::PopupMenu& menu)
{
    if (!editor)
        return;
    // Every part entry acts on the part it names: the one selected when the menu was built.
    const int part = editor->data->model.copies.selectedPart;
    // Parts count from 0 inside and from 1 in the menu: part 0 is shown as "Save Part 1".
    const auto n = std::to_string(part + 1);
    // Index -1 asks for the location of the multi, 0 and up for that of a part. When the location
    // is a monolith, the plain in-place save is greyed out, while the "As..." entries stay
    // available.
    const auto multiMono = patchLocation(editor->data->model.copies, -1).mono;
    const auto partMono = patchLocation(editor->data->model.copies, part).mono;
    const auto saveMulti = [this](SaveStyles style)
    { return guarded(this, [style](HeaderRegion& h) { doSaveMulti(&h, h.chooserSlot, style); }); };
    // `part` is captured by value, so the action matches the number in its label even if another
    // part is selected while the menu is open.
    const auto savePart = [this, part](SaveStyles style)
    {
        return guarded(this, [style, part](HeaderRegion& h)
                       { doSavePart(&h, h.chooserSlot, part, style); });
    };

    menu.addItem("Save Multi", !multiMono, false,
                 guarded(this, [](HeaderRegion& h) { doSaveMultiInPlace(&h, h.chooserSlot); }));
    menu.addItem("Save Multi As...", saveMulti(PLAIN));
    menu.addItem("Save Multi as Monolith...", saveMulti(AS_MONOLITH));
    menu.addItem("Save Multi with Collected Samples...", saveMulti(WITH_COLLECTED_SAMPLES));
    menu.addSeparator();
    menu.addItem(
        toJuce("Save Part " + n), !partMono, false,
        guarded(this, [part](HeaderRegion& h) { doSavePartInPlace(&h, h.chooserSlot, part); }));
    menu.addItem(toJuce("Save Part " + n + " As..."), savePart(PLAIN));
    menu.addItem(toJuce("Save Part " + n + " as Monolith..."), savePart(AS_MONOLITH));
    menu.addItem(toJuce("Save Part " + n + " with Collected Samples..."),
                 savePart(WITH_COLLECTED_SAMPLES));
    menu.addSeparator();

    juce::PopupMenu exportMenu;
    exportMenu.addItem(
        toJuce("Export Part " + n + " as SFZ"),
        guarded(this,
                [part](HeaderRegion& h)
                {
                    // Two delays follow each other here, the menu and then the confirmation, and
                    // the header can go during either. The inner action is therefore guarded anew
                    // instead of relying on the outer check.
                    h.editor->dialogs->promptOKCancel(
                        "Export Part as SFZ",
                        "Export Part as SFZ will save a tiny subset of Kelvane's features. Use "
                        "this feature just to export geometry and samples in a portable format. Do "
                        "not use it to preserve and transmit complete Kelvane programs.",
                        guarded(&h, [part](HeaderRegion& hh)
                                { doSavePart(&hh, hh.chooserSlot, part, AS_SFZ); }),
                        [] {});
                }));
    exportMenu.addSeparator();
    exportMenu.addItem("Collect All Samples", saveMulti(COLLECT_SAMPLES_ONLY));
    exportMenu.addItem(toJuce("Collect Part " + n + " Samples"), savePart(COLLECT_SAMPLES_ONLY));
    // A submenu is handed over by value, so its entries must all be added before this call.
    menu.addSubMenu("Export", exportMenu);
    menu.addSeparator();
    menu.addItem("Load Multi",
                 guarded(this, [](HeaderRegion& h) { doLoadMulti(&h, h.chooserSlot); }));
    menu.addItem(
        toJuce("Load Part Into " + n),
        guarded(this, [part](HeaderRegion& h) { doLoadPartInto(&h, h.chooserSlot, part); }));
}

// ---- Reset Engine To --------------------------------------------------------------------------

void HeaderRegion::confirmReset(const std::string& what, std::function<void()> action)
{
    // These resets replace every part and empty the undo history, so nothing could bring the
    // lost work back: they ask first, as a dropped multi does.
    editor->dialogs->promptOKCancel(
        "Reset Engine",
        "Resetting the engine to " + what +
            " will replace every part and clear the undo history. Continue?",
        std::move(action), [] {});
}

// Gathers the reset choices in one submenu: built-in templates, the user's templates if there are
// some, and the startup default. Template files and the startup path are looked up at each call,
// so additions show up the next time the menu opens.
void HeaderRegion::addResetMenuItems(juce::PopupMenu& menu)
{
    if (!editor)
        return;
    juce::PopupMenu reset;
    reset.addSectionHeader("Built-in Templates");
    for (const auto& t : builtInTemplates)
        reset.addItem(t.label,
                      guarded(this,
                              [t](HeaderRegion& h)
                              {
                                  // The template is copied through both the menu action and the
                                  // confirmation, as either may run after this function's locals
                                  // are gone.
                                  h.confirmReset(std::string("\"") + t.label + "\"",
                                                 guarded(&h,
                                                         [t](HeaderRegion& hh) {
                                                             hh.editor->data->sends.send(
                                                                 Id::InitFromResourceBundle,
                                                                 std::string(t.resource));
                                                         }));
                              }));

    const auto templates = listUserTemplates(editor->dialogs->patchesFolder() / "Templates");
    // Captures by reference because it runs only within this function; the menu actions it creates
    // outlive the call and so copy `multi` and the file.
    const auto addSection =
        [&](const char* word, const std::vector<UserTemplates::Entry>& list, bool multi)
    {
        // An empty list adds neither separator nor heading, so no bare section appears.
        if (list.empty())
            return;
        reset.addSeparator();
        reset.addSectionHeader(toJuce(std::string("User ") + word + " Templates"));
        for (const auto& entry : list)
            reset.addItem(toJuce(entry.label),
                          guarded(this,
                                  [multi, file = entry.file](HeaderRegion& h) {
                                      // For a part template the destination is the part selected
                                      // when the entry is chosen, unlike the save entries, which
                                      // fix their part when the menu is built.
                                      sendLoad(h.editor->data->sends, multi, file,
                                               h.editor->data->model.copies.selectedPart);
                                  }));
    };
    addSection("Multi", templates.multis, true);
    addSection("Part", templates.parts, false);
    // Checked after the sections are added, so the templates found before the error are still
    // offered.
    if (!templates.error.empty())
        editor->dialogs->displayError("Filesystem Error",
                                      "Unable to traverse user templates " + templates.error);

    // An empty path means no startup default is set. The entries to reset to it and to clear it
    // are then left out, and only the one to set it remains.
    const auto startup =
        getUserDefaultPath(editor->lent->userDefaults(), Keys::startupPatchPath, fs::path());
    reset.addSeparator();
    reset.addSectionHeader("Startup Default");
    if (!startup.empty())
        reset.addItem(toJuce(startupEntryLabel(startup)),
                      guarded(this,
                              [](HeaderRegion& h)
                              {
                                  h.confirmReset("the startup default",
                                                 guarded(&h,
                                                         [](HeaderRegion& hh) {
                                                             hh.editor->data->sends.send(
                                                                 Id::ResetToStartupPatch, true);
                                                         }));
                              }));
    reset.addItem("Set Startup Default...",
                  guarded(this, [](HeaderRegion& h) { h.doChooseStartupPatch(); }));
    if (!startup.empty())
        reset.addItem("Clear Startup Default",
                      guarded(this,
                              [](HeaderRegion& h)
                              {
                                  // The provider is fetched when the entry is chosen, and may be
                                  // null, in which case nothing is stored.
                                  if (auto* d = h.editor->lent->userDefaults())
                                      d->updateUserDefault(
                                          Keys::startupPatchPath, "",
                                          infrastructure::DefaultsProvider::textType);
                              }));
    // Attached last, since the menu takes a copy of `reset` and later additions would not reach
    // it.
    menu.addSubMenu("Reset Engine To", reset);
}

void HeaderRegion::doChooseStartupPatch()
{
    if (!editor)
        return;
    // The pattern lists the extensions in both cases because file names can be case-sensitive. The
    // chooser is kept in `chooserSlot`, which the destructor resets.
    editor->dialogs->launchFileChooser(chooserSlot,
                                       {"Set Startup Default", editor->dialogs->patchesFolder(),
                                        "*.klm;*.klp;*.KLM;*.KLP", loadFileFlags},
                                       [safe = SafeHeader(this)](std::vector<fs::path> chosen)
                                       {
                                           // Anything but exactly one chosen file, a cancelled
                                           // dialog included, leaves the stored default as it was.
                                           if (!safe || chosen.size() != 1)
                                               return;
                                           if (auto* d = safe->editor->lent->userDefaults())
                                               d->updateUserDefault(
                                                   Keys::startupPatchPath, utf8Text(chosen.front()),
                                                   infrastructure::DefaultsProvider::textType);
                                       });
}

// ---- Status displays --------------------------------------------------------------------------

void HeaderRegion::setVULevels(float left, float right)
{
    if (!vuMeter)
        return;
    // `status` decides whether the new levels are worth showing; without a result the meter keeps
    // its last ones.
    if (const auto levels = status.vuLevels(left, right))
        vuMeter->setLevels(levels->first, levels->second);
}

void HeaderRegion::setCPULevel(float percent)
{
    // As with the meter, no returned text means the label stays unchanged.
    if (const auto text = status.cpuText(percent))
        cpuLabel->setText(*text);
}

void HeaderRegion::setMemoryText(const std::string& text)
{
    memoryLabel->setText(text);
}

// Takes 1 to show the activity, 0 to hide it, and another value to replace the text alone. A
// sequence of 1, 2, 0 thus shows the display, changes its wording and hides it again.
void HeaderRegion::setActivity(int flag, const std::string& text)
{
    if (flag == 1)
    {
        activityDisplay->setVisible(true);
        // Raised above the name label, which has the same bounds; false keeps the keyboard focus
        // where it is.
        activityDisplay->toFront(false);
        if (editor)
            editor->look->setEditorMouseCursor(juce::MouseCursor::WaitCursor);
    }
    else if (flag == 0)
    {
        activityDisplay->setVisible(false);
        if (editor)
            editor->look->setEditorMouseCursor(juce::MouseCursor::NormalCursor);
        // The text passed with 0 is ignored, as the display is already hidden.
        return;
    }
    // Reached for each flag but 0. Visibility and cursor change just at 1 and 0, so an update sent
    // while the display is hidden stays unseen.
    activityDisplay->activity = text;
    activityDisplay->repaint();
}

void HeaderRegion::setOmniFlavorLabel(const std::string& label)
{
    // Needs the button to exist, so the constructor calls this only after making it.
    omniFlavorButton->setLabel(label);
}
} // namespace klvn::ui::app::shared

/*
 * Maps key presses to editor commands and back to shortcut texts, and lets the user change and
 * keep the mapping. KeyBindings registers the defaults in a KeyBindingStore and then overlays the
 * user's XML file on them, so the order of those two steps matters. The store keeps current and
 * default bindings side by side, which lets saving write just the differences. The shortcut editor
 * works on copies: entries go out through makeEditorEntries and, on OK, come back through
 * applyEditedEntries, after which save writes the file.
 */
#include "editor-services/KeyBindings.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <tinyxml2.h>

#include "utils/Logging.h"

namespace klvn::ui::app
{
namespace
{
using Binding = KeyBindingStore::Binding;

// What is fixed about a command: the name used in the XML file, the text shown to the user, its
// heading and its context. Changing a name makes the loader skip bindings already saved under the
// old one.
struct CommandRow
{
    const char* name;
    const char* displayName;
    const char* group;
    // 1 marks the selection and clipboard commands, which makeEditorEntries labels "edit"; 0 gives
    // an empty label.
    std::int32_t context;
};

constexpr const char* general{"General"};
constexpr const char* screens{"Screens"};
constexpr const char* editing{"Selection and Clipboard"};

// Indexed by the command's enum value, so the rows must stay in the order of KeyCommands. An extra
// row does not compile, but a forgotten one does and leaves null texts at the end.
constexpr std::array<CommandRow, numKeyCommands> commandRows{{
    {"undo", "Undo", general, 0},
    {"redo", "Redo", general, 0},
    {"showKeyBindingsEditor", "Keyboard Shortcuts", general, 0},
    {"showTuningEditor", "Tuning Editor", general, 0},
    {"showLog", "Show Log", general, 0},
    {"showAbout", "About Kelvane", general, 0},
    {"focusPlay", "Play Screen", screens, 0},
    {"focusParts", "Edit Parts", screens, 0},
    {"focusGroups", "Edit Groups", screens, 0},
    {"focusZones", "Edit Zones", screens, 0},
    {"focusMixer", "Mixer Screen", screens, 0},
    {"switchGroupZoneSelection", "Swap Group and Zone Editing", screens, 0},
    {"selectAll", "Select All", editing, 1},
    {"selectPrevious", "Select Previous", editing, 1},
    {"selectNext", "Select Next", editing, 1},
    {"activate", "Open or Load", editing, 1},
    {"collapse", "Collapse", editing, 1},
    {"expand", "Expand", editing, 1},
    {"rename", "Rename", editing, 1},
    {"copy", "Copy", editing, 1},
    {"cut", "Cut", editing, 1},
    {"paste", "Paste", editing, 1},
    {"duplicate", "Duplicate", editing, 1},
    {"deleteSelected", "Delete", editing, 1},
}};

// Builds a key-code binding; the fields not set here keep the defaults of Binding.
Binding keyBinding(int keyCode, std::int32_t modifier = 0)
{
    Binding b;
    b.type = Binding::keyCode;
    b.keyCodeValue = keyCode;
    b.modifier = modifier;
    return b;
}

// Letters compare without case, as JUCE's own key presses do.
bool sameKey(int a, int b)
{
    // 'g' is 103 and folds to 103 - 97 + 65 = 71, which is 'G'. Codes outside a to z, such as
    // those of the arrow keys, pass unchanged.
    const auto fold = [](int k) { return k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k; };
    return fold(a) == fold(b);
}

std::int32_t readInt(const char* text)
{
    // A value that doesn't begin with a decimal integer reads as 0.
    return static_cast<std::int32_t>(std::strtol(text, nullptr, 10));
}

void warnAboutFile(const std::filesystem::path& path, const std::string& fault)
{
    KLVN_LOG_WARNING("Key bindings file " + path.string() + " not used: " + fault);
}
} // namespace

// Looks the command up by its value. Any value outside the table gives an empty info, and the end
// marker numKeyCommands is also logged; makeEditorEntries leaves out commands whose display name
// is empty.
KeyCommandInfo keyCommandInfo(KeyCommands command)
{
    const auto i = static_cast<std::int32_t>(command);
    if (i < 0 || i >= numKeyCommands)
    {
        if (i == numKeyCommands)
            KLVN_LOG_WARNING("LOGIC ERROR Unstreaming Key Command");
        return {};
    }
    const auto& row = commandRows[static_cast<std::size_t>(i)];
    return {row.name, row.displayName, row.group, row.context};
}

std::string keyCommandName(KeyCommands command)
{
    return keyCommandInfo(command).name;
}

// Builds the reverse of the command table, from name to command, which unstreamFromXML uses to
// resolve each "function" attribute.
KeyBindingStore::KeyBindingStore(std::filesystem::path dir, std::string product)
    : directory(std::move(dir)), productName(std::move(product))
{
    for (std::int32_t i = 0; i < numKeyCommands; ++i)
        commandsByName.emplace(commandRows[static_cast<std::size_t>(i)].name,
                               static_cast<KeyCommands>(i));
}

std::filesystem::path KeyBindingStore::filePath() const
{
    return directory / (productName + "KeyboardMappings.xml");
}

// Records a default in both maps. try_emplace keeps a binding that is already there, so a second
// call for the same command changes nothing.
void KeyBindingStore::addBinding(KeyCommands command, const Binding& binding)
{
    bindings.try_emplace(command, binding);
    defaultBindings.try_emplace(command, binding);
}

// Overlays the user's file on the bindings held. Every false return comes before the first change,
// so the defaults then stay whole. A missing folder or file is silent, while one that can't be
// used is logged. Elements with no function or an unknown one are skipped and the result is still
// true.
bool KeyBindingStore::unstreamFromXML()
{
    if (directory.empty())
        return false;
    const auto path = filePath();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return false;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
    {
        warnAboutFile(path, "unreadable (" + ec.message() + ")");
        return false;
    }
    // Checked before reading, so an oversized file is never loaded into memory.
    if (size > maxFileBytes)
    {
        warnAboutFile(path, "larger than " + std::to_string(maxFileBytes) + " bytes");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that fails to open yields an empty text and sets the fail bit, so it is reported here
    // as unreadable and not below as empty.
    if (!in.good() && !in.eof())
    {
        warnAboutFile(path, "unreadable");
        return false;
    }
    tinyxml2::XMLDocument doc;
    if (text.empty() || doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
    {
        warnAboutFile(path,
                      text.empty() ? "empty" : "not XML (" + std::string(doc.ErrorStr()) + ")");
        return false;
    }
    const auto* root = doc.FirstChildElement("keymappings");
    if (!root)
    {
        warnAboutFile(path, "no \"keymappings\" element");
        return false;
    }
    for (const auto* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
    {
        const char* function = e->Attribute("function");
        if (!function)
        {
            KLVN_LOG_WARNING("Ignoring binding with no function in " + path.string());
            continue;
        }
        const auto found = commandsByName.find(function);
        if (found == commandsByName.end())
        {
            KLVN_LOG_WARNING("Ignoring binding for unknown element " + std::string(function) +
                             " in " + path.string());
            continue;
        }
        // Attributes that are absent keep the value already held: an element with just a function
        // and modifier="0" keeps the default key and drops its modifiers. When a command appears
        // twice, the later element's attributes win.
        auto& b = bindings[found->second]; // a fresh binding when there is none
        if (const char* v = e->Attribute("type"))
            b.type = readInt(v);
        // Read as a number, so "1" switches the binding on, while "0" and a word such as "true"
        // switch it off.
        if (const char* v = e->Attribute("active"))
            b.active = readInt(v) != 0;
        if (const char* v = e->Attribute("modifier"))
            b.modifier = readInt(v);
        // streamToXML writes an empty text when there is no character; that leaves the held one
        // unchanged.
        if (const char* v = e->Attribute("textChar"); v && *v)
            b.textCharacter = v[0];
        // The key is stored as JUCE's description of it, not as a number. Just the key code is
        // taken from it; the modifiers come from their own attribute.
        if (const char* v = e->Attribute("keyCode"))
            b.keyCodeValue =
                juce::KeyPress::createFromDescription(juce::String::fromUTF8(v)).getKeyCode();
    }
    return true;
}

// Writes the bindings that differ from their defaults, or all of them when writeAllBindings is
// set. A command left out gets its default again at the next load, because the constructor
// registers the defaults first. A command without a default is always written.
bool KeyBindingStore::streamToXML() const
{
    if (directory.empty())
    {
        KLVN_LOG_WARNING("Unable to save key bindings: no user folder");
        return false;
    }
    tinyxml2::XMLDocument doc;
    auto* root = doc.NewElement("keymappings");
    for (const auto& [command, b] : bindings)
    {
        if (!writeAllBindings)
            if (const auto d = defaultBindings.find(command); d != defaultBindings.end())
            {
                const auto& def = d->second;
                // Compares just the field that the type uses, so a leftover character on a
                // key-code binding does not make it count as changed. A binding the user cleared
                // differs in type from a key-code default, so it is written and stays cleared
                // after a reload.
                const bool sameKeyPart = b.type == Binding::keyCode
                                             ? b.keyCodeValue == def.keyCodeValue
                                             : b.textCharacter == def.textCharacter;
                if (b.modifier == def.modifier && b.active == def.active && b.type == def.type &&
                    sameKeyPart)
                    continue;
            }
        auto* e = doc.NewElement("binding");
        e->SetAttribute("function", keyCommandName(command).c_str());
        e->SetAttribute("active", b.active ? 1 : 0);
        e->SetAttribute("type", b.type);
        e->SetAttribute("modifier", b.modifier);
        e->SetAttribute("keyCode",
                        juce::KeyPress(b.keyCodeValue).getTextDescription().toStdString().c_str());
        const char text[2] = {b.textCharacter, 0};
        e->SetAttribute("textChar", text);
        root->InsertEndChild(e);
    }
    doc.InsertEndChild(root);
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    const auto path = filePath();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // CStrSize counts the terminating zero, which must not reach the file.
    out.write(printer.CStr(), static_cast<std::streamsize>(printer.CStrSize() - 1));
    out.close();
    // Tested after close, since closing flushes the buffer and may be the first step to fail; a
    // failed open also ends up here.
    if (!out)
    {
        KLVN_LOG_WARNING("Unable to save key bindings to " + path.string());
        return false;
    }
    return true;
}

// Gives every command bound to the press, in the order of the command values, or an empty list.
// Several commands may share a key; choosing among them is left to the caller.
std::vector<KeyCommands> KeyBindingStore::findMatchingCommands(const juce::KeyPress& press) const
{
    std::vector<KeyCommands> out;
    const auto mods = press.getModifiers();
    for (const auto& [command, b] : bindings)
    {
        if (!b.active)
            continue;
        // Modifiers must match exactly, both ways: with undo on command and Z, adding Shift to the
        // press no longer matches. This holds for character bindings too, so one typed with Shift
        // needs the shift flag.
        if (mods.isShiftDown() != ((b.modifier & Binding::shift) != 0))
            continue;
        if (mods.isCtrlDown() != ((b.modifier & (Binding::command | Binding::control)) != 0))
            continue;
        if (mods.isAltDown() != ((b.modifier & Binding::alt) != 0))
            continue;
        // A binding of type none satisfies neither side, so a cleared command never matches.
        const bool keyMatches =
            (b.type == Binding::keyCode && sameKey(press.getKeyCode(), b.keyCodeValue)) ||
            (b.type == Binding::textChar &&
             static_cast<int>(press.getTextCharacter()) == static_cast<int>(b.textCharacter));
        if (keyMatches)
            out.push_back(command);
    }
    return out;
}

// Empty for a command that is unbound, switched off or cleared, so a text stands just for a
// shortcut that is in force.
std::string KeyBindingStore::shortcutTextFor(KeyCommands command) const
{
    const auto it = bindings.find(command);
    if (it == bindings.end() || !it->second.active || it->second.type == Binding::none)
        return {};
    const auto& b = it->second;
    int mods = 0;
    if (b.modifier & Binding::shift)
        mods |= juce::ModifierKeys::shiftModifier;
    if (b.modifier & Binding::alt)
        mods |= juce::ModifierKeys::altModifier;
    // Either flag gives the same command modifier, so the text does not tell them apart.
    if (b.modifier & (Binding::command | Binding::control))
        mods |= juce::ModifierKeys::commandModifier;
    const auto press = b.type == Binding::keyCode
                           ? juce::KeyPress(b.keyCodeValue, juce::ModifierKeys(mods), 0)
                           : juce::KeyPress(0, juce::ModifierKeys(mods),
                                            static_cast<juce::juce_wchar>(b.textCharacter));
    return press.getTextDescription().toStdString();
}

// Registers the defaults and then loads the user's file over them. showLog and showAbout get no
// default, so they have no binding until the file or the shortcut editor gives them one.
KeyBindings::KeyBindings(const std::filesystem::path& userDataDirectory, const EditorRoles* e)
    : editor(e), store(userDataDirectory, "Kelvane")
{
    using K = juce::KeyPress;
    constexpr auto cmd = Binding::command;
    constexpr auto alt = Binding::alt;
    store.addBinding(undo, keyBinding('Z', cmd));
    store.addBinding(redo, keyBinding('Y', cmd));
    store.addBinding(showKeyBindingsEditor, keyBinding('B', alt));
    store.addBinding(showTuningEditor, keyBinding('T', alt));
    store.addBinding(focusPlay, keyBinding('5', cmd));
    store.addBinding(focusParts, keyBinding('3', cmd));
    store.addBinding(focusGroups, keyBinding('2', cmd));
    store.addBinding(focusZones, keyBinding('1', cmd));
    store.addBinding(focusMixer, keyBinding('4', cmd));
    store.addBinding(switchGroupZoneSelection, keyBinding('G', alt));
    store.addBinding(selectAll, keyBinding('A', cmd));
    store.addBinding(selectPrevious, keyBinding(K::upKey));
    store.addBinding(selectNext, keyBinding(K::downKey));
    store.addBinding(activate, keyBinding(K::returnKey));
    store.addBinding(collapse, keyBinding(K::leftKey));
    store.addBinding(expand, keyBinding(K::rightKey));
    store.addBinding(rename, keyBinding('R', cmd));
    store.addBinding(copy, keyBinding('C', cmd));
    store.addBinding(cut, keyBinding('X', cmd));
    store.addBinding(paste, keyBinding('V', cmd));
    store.addBinding(duplicate, keyBinding('D', cmd));
    store.addBinding(deleteSelected, keyBinding(K::deleteKey));
    // Must come after the defaults, which it overlays attribute by attribute; the result is
    // ignored because on failure the defaults simply stay.
    store.unstreamFromXML();
}

// Reports a failed write through onSaveFailed when one is set; the bindings in memory stay as
// edited either way.
void KeyBindings::save()
{
    if (store.streamToXML())
        return;
    if (onSaveFailed)
        onSaveFailed("Key Bindings Not Saved",
                     "Unable to write the key bindings to " + store.filePath().string());
}
} // namespace klvn::ui::app

namespace klvn::ui::app
{
namespace
{
using EditorBinding = nxa::jucegui::screens::KeyBindingEditor::Binding;

// Translates a stored binding for the shortcut editor, whose kinds are 1 for a key code, 2 for a
// character and 0 for none. Command and control both become command, so a stored control flag
// comes back from an edit as command.
EditorBinding toEditorBinding(const KeyBindingStore::Binding& b)
{
    using B = KeyBindingStore::Binding;
    EditorBinding out;
    out.kind = b.type == B::keyCode ? 1 : b.type == B::textChar ? 2 : 0;
    out.keyCode = b.keyCodeValue;
    // Going through unsigned char keeps bytes above 127 positive: 0xE9 becomes 233, not -23 where
    // char is signed.
    out.textChar = static_cast<unsigned char>(b.textCharacter);
    out.shift = (b.modifier & B::shift) != 0;
    out.alt = (b.modifier & B::alt) != 0;
    out.command = (b.modifier & (B::command | B::control)) != 0;
    out.control = false;
    out.active = b.active;
    return out;
}

EditorBinding bindingOrEmpty(const std::map<KeyCommands, KeyBindingStore::Binding>& map,
                             KeyCommands command)
{
    if (const auto it = map.find(command); it != map.end())
        return toEditorBinding(it->second);
    EditorBinding empty;
    // Marked active because applyEditedEntries copies the flag and findMatchingCommands skips
    // inactive bindings.
    empty.active = true;
    return empty;
}
} // namespace

// Makes one entry per command that has a display name, holding copies of its current and default
// bindings. The entry's id is the command's value, which applyEditedEntries casts back.
std::vector<nxa::jucegui::screens::KeyBindingEditor::Entry> KeyBindings::makeEditorEntries() const
{
    std::vector<nxa::jucegui::screens::KeyBindingEditor::Entry> entries;
    entries.reserve(numKeyCommands);
    for (std::int32_t i = 0; i < numKeyCommands; ++i)
    {
        const auto command = static_cast<KeyCommands>(i);
        const auto info = keyCommandInfo(command);
        if (info.displayName.empty())
            continue;
        entries.push_back({static_cast<std::uint32_t>(i), info.displayName, info.group,
                           info.context == 1 ? "edit" : "", bindingOrEmpty(store.bindings, command),
                           bindingOrEmpty(store.defaultBindings, command)});
    }
    return entries;
}

// Copies the edited bindings into the store, effective at once but not saved until save is called.
// Commands not among the entries keep their bindings, and ids outside the command range are
// skipped.
void KeyBindings::applyEditedEntries(
    const std::vector<nxa::jucegui::screens::KeyBindingEditor::Entry>& entries)
{
    using B = KeyBindingStore::Binding;
    for (const auto& e : entries)
    {
        if (e.id >= static_cast<std::uint32_t>(numKeyCommands))
            continue;
        const auto command = static_cast<KeyCommands>(e.id);
        const auto& b = e.binding;
        // A command with neither a default nor a key is removed; otherwise streamToXML would write
        // an empty binding for it. One that has a default is kept with type none, to record that
        // the user cleared it.
        if (!store.defaultBindings.contains(command) && b.kind == 0)
        {
            store.bindings.erase(command);
            continue;
        }
        auto& target = store.bindings[command];
        target.type = b.kind == 1 ? B::keyCode : b.kind == 2 ? B::textChar : B::none;
        target.modifier = (b.shift ? B::shift : 0) | (b.alt ? B::alt : 0) |
                          (b.command ? B::command : 0) | (b.control ? B::control : 0);
        target.textCharacter = static_cast<char>(b.textChar);
        target.keyCodeValue = b.keyCode;
        target.active = b.active;
    }
}

// Opens the shortcut editor unless one is already shown. An editor, when given, must fill the
// dialogs and look roles, as both are used unchecked.
void KeyBindings::showEditor()
{
    using nxa::jucegui::screens::KeyBindingEditor;
    using nxa::jucegui::screens::KeyBindingEditorModal;
    if (!editor || editor->dialogs->shownOverlay<KeyBindingEditorModal>())
        return;
    auto modal = std::make_unique<KeyBindingEditorModal>(makeEditorEntries(), "Keyboard Shortcuts");
    if (editor->look->styleSheet)
        modal->setStyle(editor->look->styleSheet);
    // The modal belongs to the editor's overlays, but its callback may be kept by whoever calls
    // it: it reaches the bindings only through the editor, and only while the editor exists.
    modal->onOK = [weak = weakRoles(*editor)](const std::vector<KeyBindingEditor::Entry>& entries)
    {
        const auto* roles = weak.get();
        if (!roles || !roles->menus || !roles->menus->keyBindings)
            return;
        // Apply before saving, since save writes what the store holds.
        roles->menus->keyBindings->applyEditedEntries(entries);
        roles->menus->keyBindings->save();
    };
    // Ownership passes to the overlays here, so the style and the callback have to be set before.
    editor->dialogs->displayModalOverlay(std::move(modal));
}
} // namespace klvn::ui::app

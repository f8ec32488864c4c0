/*
 * Turns a request to save or load the multi or one part into at most one engine message. The
 * shared helpers take a negative part number as the multi, so both kinds follow the same path, and
 * the entry points check the part range before calling them. A save normally runs through a file
 * dialog; an in-place save first works out a target from the stored location and current name, and
 * falls back to that dialog when it cannot. Dialog and prompt callbacks run later, so they hold
 * the host weakly and touch their plain editor pointer only after finding the host alive.
 */
#include "editor-shared-ui/PatchMultiIO.h"

#include <algorithm>
#include <system_error>
#include <tuple>

#include "editor-shared/HeaderLogic.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/LentServices.h"
#include "editor-shared-ui/SidebarMenus.h"
#include "infrastructure/DefaultsProvider.h"
#include "utils/Logging.h"

namespace klvn::ui::app::shared
{
namespace fs = std::filesystem;
using Keys = infrastructure::DefaultKeys;
using Id = ClientToEngineMessageId;

namespace
{

// Where part `part` (the multi for a negative part) starts its dialogs.
fs::path startFolder(const EditorRoles& editor, int part)
{
    // Without a defaults store, or with nothing saved yet, this is empty text, and the stored
    // patch path and the patches folder remain as candidates.
    const auto lastSaved =
        utf8Text(getUserDefaultPath(editor.lent->userDefaults(), Keys::lastSavedPath, fs::path()));
    return resolveDefaultPatchDirectory(patchLocation(editor.data->model.copies, part).path,
                                        lastSaved, editor.dialogs->patchesFolder());
}

// The pattern as the dialog filters: JUCE's own browser matches letter case on Linux, so the
// upper-case form is offered too.
std::string dialogPatterns(const std::string& pattern)
{
    // "*.klm" becomes "*.klm;*.KLM", while a pattern without lower-case letters comes back as it
    // was. Mixed case such as "*.Klm" is not added.
    auto upper = pattern;
    // The unsigned char parameter matters: toupper is undefined for a negative char, which bytes
    // above 127 can be.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == pattern ? pattern : pattern + ";" + upper;
}

void rememberSaveDirectory(const EditorRoles& editor, const fs::path& result)
{
    // What is stored is the directory of the saved path, and startFolder reads it back for the
    // next dialog. With no store the save still goes ahead and nothing is remembered.
    if (auto* d = editor.lent->userDefaults())
        d->updateUserDefault(Keys::lastSavedPath, utf8Text(savedDirectoryOf(result)),
                             infrastructure::DefaultsProvider::textType);
}

using SafeHost = juce::Component::SafePointer<juce::Component>;

// The save dialog of a multi (part < 0) or part; the chosen path goes to `send`.
void saveThroughDialog(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot,
                       int part, SaveStyles style,
                       std::function<void(const EditorRoles&, const fs::path&)> send)
{
    // A combination of kind and style that has no dialog ends here, before the slot is touched and
    // without sending anything.
    const auto dialog = saveDialogFor(part < 0, style);
    if (!dialog)
        return;
    const auto folder = startFolder(editor, part);
    const auto name =
        part < 0 ? editor.data->model.copies.multiName : partName(editor.data->model.copies, part);
    // Collecting samples starts from the bare folder, with no suggested file name, and the
    // callback correspondingly leaves the chosen path without a forced extension.
    const auto initial = style == COLLECT_SAMPLES_ONLY
                             ? folder
                             : makeSuggestedSaveFile(folder, name, dialog->pattern);
    // The callback outlives this call, so it owns its copy of the pattern and the moved send
    // function; the local dialog description is gone by the time the user answers.
    editor.dialogs->launchFileChooser(
        slot, {dialog->title, initial, dialogPatterns(dialog->pattern), dialog->flags},
        [safe = SafeHost(&host), editor = &editor, style, pattern = std::string(dialog->pattern),
         send = std::move(send)](std::vector<fs::path> chosen)
        {
            // Anything but exactly one path, such as the empty list of a cancelled dialog, sends
            // nothing and leaves the remembered directory alone.
            if (!safe || chosen.size() != 1)
                return;
            rememberSaveDirectory(*editor, chosen.front());
            // A typed name may lack the extension, so it is forced here, before the path reaches
            // the engine.
            const auto path = style == COLLECT_SAMPLES_ONLY
                                  ? chosen.front()
                                  : withForcedExtension(chosen.front(), pattern);
            send(*editor, path);
        });
}

void loadThroughDialog(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot,
                       int part)
{
    const bool multi = part < 0;
    // For the multi, part is -1: it selects the start folder and is still passed to sendLoad,
    // where the multi flag tells the two kinds apart.
    editor.dialogs->launchFileChooser(
        slot,
        {multi ? "Load Multi" : "Load Part", startFolder(editor, part),
         dialogPatterns(multi ? "*.klm" : "*.klp"), loadFileFlags},
        [safe = SafeHost(&host), editor = &editor, multi, part](std::vector<fs::path> chosen)
        {
            if (safe && chosen.size() == 1)
                sendLoad(editor->data->sends, multi, chosen.front(),
                         static_cast<std::int16_t>(part));
        });
}

void sendSaveMulti(const EditorRoles& e, const fs::path& path, SaveStyles style)
{
    // The style travels as a 32-bit integer, and so does the part number in SavePart below; the
    // tuple's order and types form the message layout.
    e.data->sends.send(Id::SaveMulti, std::tuple(utf8Text(path), static_cast<std::int32_t>(style)));
}

void sendSavePart(const EditorRoles& e, const fs::path& path, int part, SaveStyles style)
{
    e.data->sends.send(Id::SavePart, std::tuple(utf8Text(path), static_cast<std::int32_t>(part),
                                                static_cast<std::int32_t>(style)));
}

bool samePath(const fs::path& a, const fs::path& b)
{
    // The comparison is by text alone and does not read the disk: "a/./b.klm" equals "a/b.klm",
    // but a link or another letter case counts as a different file and so can lead to the
    // overwrite question.
    return a.lexically_normal() == b.lexically_normal();
}

// The in-place save of the multi (part < 0) or a part.
void saveInPlace(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot, int part)
{
    const bool multi = part < 0;
    const auto stored = patchLocation(editor.data->model.copies, part);
    // Capturing by reference is fine because this lambda is called only before saveInPlace
    // returns; the save callback further down captures by value for the opposite reason.
    const auto dialogSave = [&](SaveStyles style)
    {
        if (multi)
            patch_io_detail::doSaveMulti(host, editor, slot, style);
        else
            patch_io_detail::doSavePart(host, editor, slot, part, style);
    };
    // A patch stored as a monolith is not rewritten in place: the user confirms a path in the
    // monolith dialog.
    if (stored.mono)
        return dialogSave(AS_MONOLITH);
    const auto name =
        multi ? editor.data->model.copies.multiName : partName(editor.data->model.copies, part);
    // The target follows the current name, not the old file name: a multi stored as A.klm and
    // since renamed B aims at B.klm in the same folder. With no usable target the plain dialog
    // asks for one.
    const auto target = inPlaceSavePath(stored.path, name, multi ? "*.klm" : "*.klp");
    if (!target)
        return dialogSave(PLAIN);
    // Saving over the patch's own file needs no question. In the example above, B.klm differs from
    // the stored path, so the user is asked if it already exists.
    patch_io_detail::checkOverwriteThenSave(
        host, editor, *target, samePath(*target, stored.path), multi ? "Multi" : "Part",
        [safe = SafeHost(&host), editor = &editor, path = *target, part, multi]
        {
            // This may run at once or after the prompt is answered, so the host is checked here as
            // well.
            if (!safe)
                return;
            if (multi)
                sendSaveMulti(*editor, path, PLAIN);
            else
                sendSavePart(*editor, path, part, PLAIN);
        });
}
} // namespace

fs::path getUserDefaultPath(infrastructure::DefaultsProvider* defaults,
                            infrastructure::DefaultKeys key, const fs::path& fallback)
{
    if (!defaults)
        return fallback;
    return pathFromUtf8(defaults->getUserDefaultText(key, utf8Text(fallback), false));
}

namespace patch_io_detail
{
void doSaveMulti(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot,
                 SaveStyles style)
{
    // Refused before a chooser opens, so the user is not asked for a path that would go unused.
    if (style == AS_SFZ)
    {
        KLVN_LOG_WARNING("Software error. MULTI as SFZ should not occur");
        return;
    }
    saveThroughDialog(host, editor, slot, -1, style,
                      [style](const EditorRoles& e, const fs::path& p)
                      { sendSaveMulti(e, p, style); });
}

void doSavePart(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot, int part,
                SaveStyles style)
{
    // The range check also keeps a negative part from being taken for the multi by the shared
    // helpers, which would pair the multi's dialog with a SavePart message.
    if (part < 0 || part >= numParts)
        return;
    saveThroughDialog(host, editor, slot, part, style,
                      [style, part](const EditorRoles& e, const fs::path& p)
                      { sendSavePart(e, p, part, style); });
}

void doLoadMulti(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot)
{
    loadThroughDialog(host, editor, slot, -1);
}

void doLoadPartInto(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot, int part)
{
    // Without the lower bound, a part of -1 would open the multi's dialog and load a multi.
    if (part >= 0 && part < numParts)
        loadThroughDialog(host, editor, slot, part);
}

void doSaveMultiInPlace(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot)
{
    saveInPlace(host, editor, slot, -1);
}

void doSavePartInPlace(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot,
                       int part)
{
    // The same bound keeps a negative part from saving the multi in place.
    if (part >= 0 && part < numParts)
        saveInPlace(host, editor, slot, part);
}

void checkOverwriteThenSave(juce::Component& host, const EditorRoles& editor,
                            const fs::path& target, bool sameAsStored, const std::string& kind,
                            std::function<void()> onOK)
{
    // The error_code overload reports failure instead of throwing. If access is denied, exists is
    // false but ec is set, so the code goes on to the prompt.
    std::error_code ec;
    const bool exists = fs::exists(target, ec);
    // A target that cannot be looked at may exist: ask rather than overwrite unasked.
    if (sameAsStored || (!exists && !ec))
        return onOK();
    editor.dialogs->promptOKCancel(
        "Overwrite " + kind,
        utf8Text(target.filename()) + " already exists in this folder. Overwrite it?",
        [safe = SafeHost(&host), onOK = std::move(onOK)]
        {
            if (safe)
                onOK();
        },
        [] {});
}
} // namespace patch_io_detail

void installPartFileActions()
{
    auto& hooks = partFileActions();
    hooks.loadPartInto = [](juce::Component& host, const EditorRoles& editor, std::int32_t part)
    { patch_io_detail::doLoadPartInto(host, editor, editor.dialogs->fileChooser, part); };
    hooks.savePart =
        [](juce::Component& host, const EditorRoles& editor, std::int32_t part, std::int32_t style)
    {
        // The style arrives from the menu as a plain integer, so it is checked against the enum's
        // ends before the cast; a value outside them does nothing.
        if (style >= PLAIN && style <= COLLECT_SAMPLES_ONLY)
            patch_io_detail::doSavePart(host, editor, editor.dialogs->fileChooser, part,
                                        static_cast<SaveStyles>(style));
    };
    hooks.savePartInPlace = [](juce::Component& host, const EditorRoles& editor, std::int32_t part)
    { patch_io_detail::doSavePartInPlace(host, editor, editor.dialogs->fileChooser, part); };
}
} // namespace klvn::ui::app::shared

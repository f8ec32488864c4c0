/*
 * klvn::ui::app::shared: saving and loading parts and multis from the editor. The editor never
 * reads or writes a patch file: each operation asks for a path (a file dialog held in the host's
 * chooser slot), applies the file-name rules of FileNames.h and sends one message (4, 5, 6, 8);
 * the engine saves or loads and reports the new names and locations.
 *
 * A host is a component holding the editor (`HasEditor`) and owning a chooser slot; the header
 * bar is one; the part menus of the sidebars run these operations through their hooks. Every
 * callback holds a weak reference to its host and does nothing once the host is gone. Dialogs go
 * through `EditorDialogs::launchFileChooser`, which tests replace.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "editor-shared/FileNames.h"
#include "editor-services/HasEditor.h"

namespace klvn::infrastructure
{
class DefaultsProvider;
enum class DefaultKeys : std::int32_t;
} // namespace klvn::infrastructure

namespace klvn::ui::app::shared
{
using ChooserSlot = std::unique_ptr<juce::FileChooser>;

/// The key's text (UTF-8) as a path; the fallback when there is no store or the key has no text.
std::filesystem::path getUserDefaultPath(infrastructure::DefaultsProvider* defaults,
                                         infrastructure::DefaultKeys key,
                                         const std::filesystem::path& fallback);

/// The operations on a host given as its component, its editor and its slot.
namespace patch_io_detail
{
void doSaveMulti(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot,
                 SaveStyles style);
void doSavePart(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot, int part,
                SaveStyles style);
void doLoadMulti(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot);
void doLoadPartInto(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot, int part);
void doSaveMultiInPlace(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot);
void doSavePartInPlace(juce::Component& host, const EditorRoles& editor, ChooserSlot& slot,
                       int part);
/// Asks "Overwrite <kind>" before `onOK` when the target exists and is not the slot's own last
/// file; a target whose existence cannot be told is asked about too.
void checkOverwriteThenSave(juce::Component& host, const EditorRoles& editor,
                            const std::filesystem::path& target, bool sameAsStored,
                            const std::string& kind, std::function<void()> onOK);
} // namespace patch_io_detail

/// The save dialog for the multi; sends SaveMulti (style 3 is refused and logged).
template <typename T> void doSaveMulti(T* host, ChooserSlot& slot, SaveStyles style)
{
    if (host && host->editor)
        patch_io_detail::doSaveMulti(*host, *host->editor, slot, style);
}
/// The save dialog for one part; sends SavePart.
template <typename T> void doSavePart(T* host, ChooserSlot& slot, int part, SaveStyles style)
{
    if (host && host->editor)
        patch_io_detail::doSavePart(*host, *host->editor, slot, part, style);
}
/// The open dialog for a multi file; sends LoadMulti.
template <typename T> void doLoadMulti(T* host, ChooserSlot& slot)
{
    if (host && host->editor)
        patch_io_detail::doLoadMulti(*host, *host->editor, slot);
}
/// The open dialog for a part file; sends LoadPartInto the part.
template <typename T> void doLoadPartInto(T* host, ChooserSlot& slot, int part)
{
    if (host && host->editor)
        patch_io_detail::doLoadPartInto(*host, *host->editor, slot, part);
}
/// Saves the multi beside its last file under its current name (asking before overwriting
/// another file), or opens the dialog: the monolith one for a monolith, else the plain one.
template <typename T> void doSaveMultiInPlace(T* host, ChooserSlot& slot)
{
    if (host && host->editor)
        patch_io_detail::doSaveMultiInPlace(*host, *host->editor, slot);
}
/// The same for one part.
template <typename T> void doSavePartInPlace(T* host, ChooserSlot& slot, int part)
{
    if (host && host->editor)
        patch_io_detail::doSavePartInPlace(*host, *host->editor, slot, part);
}
/// Makes the part menus' file entries (SidebarMenus.h) open these dialogs, in the editor's own
/// dialog slot.
void installPartFileActions();
} // namespace klvn::ui::app::shared

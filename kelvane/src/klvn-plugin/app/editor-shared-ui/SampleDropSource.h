/*
 * klvn::ui::app::shared::SampleDropSource: one item dropped or dragged onto a sidebar list, a
 * part card or the mapping display, classified once (nothing loadable, a multi file, a part
 * file, an instrument file, a single sample), and the messages that load it into a part.
 *
 * InstrumentPrompt: the "Select Instrument" overlay that picks one element of a file holding
 * several instruments (the presets of an SF2 file); OK hands the chosen element to its action.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sample/compound/CompoundElement.h"

#include "editor-services/HasEditor.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/screens/ModalBase.h"

namespace klvn::ui::app
{
struct EditorRoles;
class EditorSends;
} // namespace klvn::ui::app

namespace klvn::ui::app::shared
{
using sample::compound::CompoundElement;

struct SampleDropSource
{
    enum DropType : std::int32_t
    {
        NONE = 0,
        MULTI = 1,
        PART = 2,
        INSTRUMENT = 3,
        SAMPLE = 4
    };

    SampleDropSource() = default;
    /// Classifies a file by its extension (letter case ignored).
    explicit SampleDropSource(const std::filesystem::path& path);
    /// A browser element: an instrument, or one of the sampler's own part or multi files, or
    /// (any other element) a sample.
    explicit SampleDropSource(const CompoundElement& element);

    /// Sends the messages that load the item into `part`; `replace` clears the part first
    /// (instruments only). A file with several instruments asks which one first, and sends
    /// nothing unless the user picks one.
    void dropOnPart(std::int16_t part, bool replace, const HasEditor& holder) const;

    DropType type{NONE};
    std::string file;
    std::string path; // UTF-8
    std::optional<CompoundElement> compoundElement;
};

/// One entry of a drag from the browser: a file, or an element of a container file.
struct BrowserDragItem
{
    std::optional<std::filesystem::path> file;
    std::optional<CompoundElement> element;
};

/// The drop record of a browser entry (its element when it has one); none for neither.
std::optional<SampleDropSource> dropSourceOf(const BrowserDragItem& item);

/// One browser sample dropped on a sidebar row of (part, group): a container's element goes to
/// the engine's selected part and group, a sample file into the row's group. Anything that is
/// not a sample sends nothing; answers whether something was sent.
bool dropBrowserSampleOnGroup(EditorSends& sends, const SampleDropSource& source, std::int32_t part,
                              std::int32_t group);

/// Several browser entries dropped on a group row, as one undo step: `BeginEdit` (13), one
/// element load per container element (part and multi files left out), one load of all the
/// sample files into the group, `EndEdit`.
void loadBrowserSelectionIntoGroup(EditorSends& sends, const std::vector<BrowserDragItem>& items,
                                   std::int32_t part, std::int32_t group);

/// The presets of an SF2 file that holds more than one; empty for every other file and for an
/// SF2 file that cannot be read (a reading failure is an error entry when the reader gives
/// one; nothing escapes).
std::vector<CompoundElement> instrumentChoicesFor(const std::filesystem::path& path);

/// Shows the error entry of a one-entry error list, or the prompt over the editor.
void promptForInstrumentChoice(const EditorRoles& editor,
                               const std::vector<CompoundElement>& elements,
                               std::function<void(const CompoundElement&)> onChoose);

struct InstrumentPrompt : nxa::jucegui::screens::ModalBase
{
    InstrumentPrompt(const std::vector<CompoundElement>& elements,
                     std::function<void(const CompoundElement&)> onChoose);
    ~InstrumentPrompt() override;

    void showMenu();
    /// The choice menu, unshown.
    juce::PopupMenu choiceMenu();
    void resized() override;
    void paintContents(juce::Graphics& g) override;
    juce::Point<int> getInnerSize() const override { return {300, 150}; }
    void onEscape() override { setVisible(false); }

    std::vector<CompoundElement> elements;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> okButton;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> cancelButton;
    std::unique_ptr<nxa::jucegui::components::MenuButton> instrumentButton;
    int selectedIndex{0};
    std::function<void(const CompoundElement&)> onChoose;
};
} // namespace klvn::ui::app::shared

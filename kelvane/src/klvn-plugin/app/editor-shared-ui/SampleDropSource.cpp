/*
 * Turns browser items dropped on a part or a group into engine messages. A drop source first
 * classifies a file or compound element, and dropOnPart then picks the messages by that type. An
 * SF2 file with several presets takes a detour through InstrumentPrompt, whose callback sends the
 * messages once the user has chosen. Several messages name no part and act on the selected one, so
 * dropOnPart sends SelectPart ahead of them.
 */
#include "editor-shared-ui/SampleDropSource.h"

#include <exception>
#include <utility>

#include <tao/json/value.hpp>

#include "browser/Browser.h"
#include "infrastructure/ExtensionMatches.h"
#include "infrastructure/PathText.h"
#include "json_records/CompoundElementJson.h"
#include "protocol/ClientToEngineMessageId.h"
#include "sample/compound/CompoundListing.h"

#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "theme/ThemeApplier.h"

namespace klvn::ui::app::shared
{
namespace
{
using Id = messaging::client::ClientToEngineMessageId;

// Root key 60, keys 0 to 127, velocities 0 to 127: where a dropped item is placed.
tao::json::value placedWholeKeyboard(tao::json::value first)
{
    return tao::json::value::array({std::move(first), 60, 0, 127, 0, 127});
}

// The message carries no part or group, so the element lands in whatever is selected when the
// engine handles it.
void sendElement(const EditorRoles& editor, const CompoundElement& element)
{
    editor.data->sends.send(Id::LoadCompoundElementIntoSelectedPartAndGroup,
                            placedWholeKeyboard(json::compoundElementToJson(element)));
}
} // namespace

SampleDropSource::SampleDropSource(const std::filesystem::path& p)
{
    path = infrastructure::pathToUtf8(p);
    file = infrastructure::pathToUtf8(p.filename());
    // The tests run in order and the first match wins, so a file that passes both the multi-sample
    // and single-sample tests counts as an instrument.
    if (infrastructure::extensionMatches(p, ".klm"))
        type = MULTI;
    else if (infrastructure::extensionMatches(p, ".klp"))
        type = PART;
    else if (browser::Browser::isLoadableMultiSample(p))
        type = INSTRUMENT;
    else if (browser::Browser::isLoadableSingleSample(p))
        type = SAMPLE;
}

SampleDropSource::SampleDropSource(const CompoundElement& element) : compoundElement(element)
{
    file = element.name;
    type = element.type == CompoundElement::INSTRUMENT ? INSTRUMENT : SAMPLE;
    const auto& container = element.addr.path;
    // An instrument inside a .klm with a negative preset means the whole multi; with preset 3 it
    // means one part of it, and an instrument in a .klp is a part. Other containers, such as .sf2,
    // keep the type set above and do not get a path here.
    if (element.type == CompoundElement::INSTRUMENT &&
        browser::Browser::isLoadableKlvnFile(container))
    {
        path = infrastructure::pathToUtf8(container);
        type = infrastructure::extensionMatches(container, ".klm") && element.addr.preset < 0
                   ? MULTI
                   : PART;
    }
}

std::optional<SampleDropSource> dropSourceOf(const BrowserDragItem& item)
{
    // An item carrying both an element and a file is taken as the element.
    if (item.element)
        return SampleDropSource(*item.element);
    if (item.file)
        return SampleDropSource(*item.file);
    return std::nullopt;
}

bool dropBrowserSampleOnGroup(EditorSends& sends, const SampleDropSource& source, std::int32_t part,
                              std::int32_t group)
{
    // False means nothing was sent, which lets the caller handle the other types in its own way.
    if (source.type != SampleDropSource::SAMPLE)
        return false;
    // The two messages aim differently: an element goes to the selected part and group and ignores
    // the arguments, while a file goes to the part and group given.
    if (source.compoundElement)
        sends.send(Id::LoadCompoundElementIntoSelectedPartAndGroup,
                   placedWholeKeyboard(json::compoundElementToJson(*source.compoundElement)));
    else
        sends.send(Id::LoadSampleIntoGroup, tao::json::value::array({source.path, part, group}));
    return true;
}

void loadBrowserSelectionIntoGroup(EditorSends& sends, const std::vector<BrowserDragItem>& items,
                                   std::int32_t part, std::int32_t group)
{
    // The begin-edit kind that keeps one undo step for the whole drop.
    constexpr std::int32_t dropEditKind{13};
    // These pointers refer into items, which stays alive and unchanged for the whole call.
    // Collecting first means all elements are sent before the files, whatever their order in the
    // selection.
    std::vector<const CompoundElement*> elements;
    auto files = tao::json::value::array({});
    for (const auto& item : items)
    {
        if (item.element)
        {
            // A multi or a part cannot go into a group, so instrument elements from .klm and .klp
            // containers are skipped; instruments from other containers are kept.
            const auto& path = item.element->addr.path;
            if (item.element->type == CompoundElement::INSTRUMENT &&
                (infrastructure::extensionMatches(path, ".klm") ||
                 infrastructure::extensionMatches(path, ".klp")))
                continue;
            elements.push_back(&*item.element);
        }
        else if (item.file)
            files.push_back(tao::json::value::array(
                {infrastructure::pathToUtf8(*item.file), 60, 0, 127, 0, 127, true}));
    }
    // The begin and end messages are sent even when every item was skipped, so the pair stays
    // balanced.
    sends.send(Id::BeginEdit, tao::json::value::array({dropEditKind, false, -1}));
    for (const auto* e : elements)
        sends.send(Id::LoadCompoundElementIntoSelectedPartAndGroup,
                   placedWholeKeyboard(json::compoundElementToJson(*e)));
    // Files travel together in one message, unlike elements, which take one each; an empty list is
    // not sent.
    if (!files.get_array().empty())
        sends.send(Id::LoadSamplesIntoPartAndGroup,
                   tao::json::value::array({std::move(files), part, group}));
    sends.send(Id::EndEdit, false);
}

void SampleDropSource::dropOnPart(std::int16_t part, bool replace, const HasEditor& holder) const
{
    auto* editor = holder.editor;
    if (!editor)
        return;
    auto& sends = editor->data->sends;
    switch (type)
    {
    case MULTI:
        sends.send(Id::LoadMulti, path);
        return;
    case PART:
        // A part inside a multi needs its preset number too: preset 3 dropped on part 5 sends the
        // path, 3 and 5. The part's own .klp file needs just the path and the target.
        if (compoundElement && infrastructure::extensionMatches(compoundElement->addr.path, ".klm"))
            sends.send(Id::LoadPartFromMultiInto,
                       tao::json::value::array(
                           {path, static_cast<std::int16_t>(compoundElement->addr.preset), part}));
        else
            sends.send(Id::LoadPartInto, tao::json::value::array({path, part}));
        return;
    case INSTRUMENT:
    {
        // Selecting must come before the load, which names no part. The lambda captures by value
        // and takes the editor as an argument because the prompt may call it after dropOnPart has
        // returned.
        const auto selectAndClear = [part, replace](const EditorRoles& e)
        {
            e.data->sends.send(Id::SelectPart, part);
            if (replace)
                e.data->sends.send(Id::ClearPart, static_cast<std::int32_t>(part));
        };
        if (compoundElement)
        {
            selectAndClear(*editor);
            sendElement(*editor, *compoundElement);
            return;
        }
        if (path.empty())
            return;
        // An empty list means there is nothing to choose, as for a file other than SF2 or an SF2
        // with a single preset, and the file is loaded directly.
        auto choices = instrumentChoicesFor(infrastructure::pathFromUtf8Text(path));
        if (choices.empty())
        {
            selectAndClear(*editor);
            sends.send(Id::LoadSampleIntoSelectedPartAndGroupWithRanges, placedWholeKeyboard(path));
            return;
        }
        // The part is selected and cleared only once the user has picked a preset: cancelling
        // the prompt keeps the part as it was.
        promptForInstrumentChoice(
            *editor, choices,
            [weak = weakRoles(*editor), selectAndClear](const CompoundElement& chosen)
            {
                // The editor may close while the prompt is open, so it is looked up again through
                // the weak handle, and a choice made too late is dropped.
                const auto* e = weak.get();
                if (!e)
                    return;
                selectAndClear(*e);
                sendElement(*e, chosen);
            });
        return;
    }
    case SAMPLE:
        // The replace flag has no effect here: a dropped sample is added without clearing the
        // part.
        sends.send(Id::SelectPart, part);
        if (compoundElement)
            sendElement(*editor, *compoundElement);
        else
            sends.send(Id::LoadSampleIntoSelectedPartAndGroupWithRanges, placedWholeKeyboard(path));
        return;
    case NONE:
        return;
    }
}

std::vector<CompoundElement> instrumentChoicesFor(const std::filesystem::path& path)
{
    if (!infrastructure::extensionMatches(path, ".sf2"))
        return {};
    try
    {
        auto presets = sample::compound::listSF2Presets(path);
        // With one preset or none the function falls through to the empty result, so no prompt
        // appears.
        if (presets.size() > 1)
            return presets;
    }
    catch (const std::exception& e)
    {
        // A failed read comes back as a single ERROR element, which promptForInstrumentChoice
        // shows as an alert. Since nothing is chosen then, dropOnPart neither selects nor clears
        // the part.
        return {{CompoundElement::ERROR, "Error loading SF2 file", e.what(), {}}};
    }
    return {};
}

void promptForInstrumentChoice(const EditorRoles& editor,
                               const std::vector<CompoundElement>& elements,
                               std::function<void(const CompoundElement&)> onChoose)
{
    if (elements.empty())
        return;
    if (elements.size() == 1 && elements.front().type == CompoundElement::ERROR)
    {
        editor.dialogs->displayError(elements.front().name, elements.front().emsg);
        return;
    }
    editor.dialogs->displayModalOverlay(
        std::make_unique<InstrumentPrompt>(elements, std::move(onChoose)));
}

InstrumentPrompt::InstrumentPrompt(const std::vector<CompoundElement>& e,
                                   std::function<void(const CompoundElement&)> choose)
    : elements(e), onChoose(std::move(choose))
{
    okButton = std::make_unique<nxa::jucegui::components::TextPushButton>();
    okButton->setLabel("OK");
    okButton->onClick = [w = juce::Component::SafePointer<InstrumentPrompt>(this)]()
    {
        if (!w)
            return;
        // An index outside the list closes the prompt without choosing anything.
        if (w->onChoose && w->selectedIndex >= 0 &&
            static_cast<std::size_t>(w->selectedIndex) < w->elements.size())
            w->onChoose(w->elements[static_cast<std::size_t>(w->selectedIndex)]);
        // The handle is tested again because the choice callback may have led to the prompt's
        // destruction.
        if (w)
            w->setVisible(false);
    };
    cancelButton = std::make_unique<nxa::jucegui::components::TextPushButton>();
    cancelButton->setLabel("Cancel");
    cancelButton->onClick = [w = juce::Component::SafePointer<InstrumentPrompt>(this)]()
    {
        // Cancel just hides the prompt; onChoose is not called.
        if (w)
            w->setVisible(false);
    };
    instrumentButton = std::make_unique<nxa::jucegui::components::MenuButton>();
    instrumentButton->setLabel(elements.empty() ? std::string{} : elements.front().name);
    instrumentButton->onClick = [w = juce::Component::SafePointer<InstrumentPrompt>(this)]()
    {
        if (w)
            w->showMenu();
    };
    addAndMakeVisible(*okButton);
    addAndMakeVisible(*cancelButton);
    addAndMakeVisible(*instrumentButton);
}

InstrumentPrompt::~InstrumentPrompt() = default;

juce::PopupMenu InstrumentPrompt::choiceMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Select Instrument");
    menu.addSeparator();
    // Picking an entry records its index and updates the button's label; nothing is loaded until
    // OK is pressed.
    for (std::size_t i = 0; i < elements.size(); ++i)
        menu.addItem(elements[i].name,
                     [w = juce::Component::SafePointer<InstrumentPrompt>(this), i]()
                     {
                         if (!w || i >= w->elements.size())
                             return;
                         w->selectedIndex = static_cast<int>(i);
                         w->instrumentButton->setLabel(w->elements[i].name);
                     });
    return menu;
}

void InstrumentPrompt::showMenu()
{
    choiceMenu().showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(instrumentButton.get()));
}

void InstrumentPrompt::resized()
{
    const auto d = getBox();
    const int dw = d.getWidth(), dh = d.getHeight();
    // In a box 300 wide the button is 272 wide, with a margin of 14 on each side. Below a width of
    // 29 it collapses to 0 instead of going negative.
    instrumentButton->setBounds(d.getX() + 14, d.getY() + 40, dw - 8 >= 21 ? dw - 28 : 0, 22);
    // The buttons are placed from the bottom right corner. In a box of 300 by 200, bx is 292 and
    // by is 178 from the box's origin, so Cancel spans 216 to 296 and OK 132 to 212, leaving a gap
    // of 4 between them and 4 below.
    const int bx = d.getX() + std::max(0, dw - 8), by = d.getY() + std::max(0, dh - 8) - 14;
    cancelButton->setBounds(bx - 76, by, 80, 18);
    okButton->setBounds(bx - 160, by, 80, 18);
}

void InstrumentPrompt::paintContents(juce::Graphics& g)
{
    const auto d = getBox();
    // The inner width leaves 4 on each side, 292 for a box 300 wide, and is held at 0 for a box
    // narrower than 9.
    const int inner = d.getWidth() >= 9 ? d.getWidth() - 8 : 0;
    g.setColour(colour("brightoutline"));
    g.drawHorizontalLine(d.getY() + 26, static_cast<float>(d.getX() + 4),
                         static_cast<float>(d.getX() + 4 + inner));
    g.setColour(colour("labelcolor"));
    g.setFont(font("labelfont"));
    // The title fills the strip from 4 to 22 below the box's top, just above the line drawn at 26.
    g.drawText("Select Instrument", d.getX() + 4, d.getY() + 4, inner, 18,
               juce::Justification::centredLeft, true);
}
} // namespace klvn::ui::app::shared

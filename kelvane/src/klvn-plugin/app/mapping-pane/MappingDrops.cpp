/*
 * Turns files or browser rows dropped on the zone map into load messages for the engine. Both drop
 * functions first ask the map's gestures which key and velocity spans the items get, and stop if
 * there are none. Several plain files on a single span become variants of one new zone; otherwise
 * each item is loaded into its own span, loaded as a part, or handed to a prompt when it holds
 * several instruments. Instruments dropped on the left half replace the part, so a clear is sent
 * ahead of the load. The host's hooks are optional, and a missing one is skipped.
 */
#include "mapping-pane/MappingDrops.h"

#include <algorithm>
#include <memory>

#include <tao/json/value.hpp>

#include "editor-shared-ui/SampleDropSource.h"
#include "infrastructure/PathText.h"
#include "json_records/CompoundElementJson.h"

namespace klvn::ui::app::edit_screen
{
using Id = messaging::client::ClientToEngineMessageId;
using shared::SampleDropSource;

namespace
{
constexpr std::size_t maxVariants{16};

/// The item first, then the span's root key, key range and velocity range.
tao::json::value placed(tao::json::value item, const DropSpan& s)
{
    // A path with root key 60, keys 48 to 72 and velocities 0 to 127 becomes [path, 60, 48, 72, 0,
    // 127]. The order is part of the message format.
    return tao::json::value::array(
        {std::move(item), s.rootKey, s.keyStart, s.keyEnd, s.velocityStart, s.velocityEnd});
}

/// One entry of a batch load: a file, where it goes, and no root-key detection.
tao::json::value batchEntry(const std::string& path, const DropSpan& s)
{
    return tao::json::value::array(
        {path, s.rootKey, s.keyStart, s.keyEnd, s.velocityStart, s.velocityEnd, false});
}

void beginEdit(EditorSends& sends, std::int32_t kind, std::int32_t index)
{
    // The callers in this unit pass kind 12 with the part's number and kind 13 with -1.
    sends.send(Id::BeginEdit, std::make_tuple(kind, false, index));
}

/// Clears the part as one undo step that keeps the whole part, before what replaces it loads.
void clearForReplace(EditorSends& sends, std::int16_t part)
{
    // The edit begins before the clear, so that the state recorded for undo still holds the part's
    // contents.
    beginEdit(sends, 12, part);
    sends.send(Id::ClearPart, static_cast<std::int32_t>(part));
}

// Reports the refused count; callers return with it before sending anything, so the part stays as
// it was.
void refuseTooMany(const MappingDropHost& host, std::size_t count)
{
    if (host.displayError)
        host.displayError("Too many samples",
                          "You tried to stack " + std::to_string(count) +
                              " samples as variants, but a zone can hold at most " +
                              std::to_string(maxVariants) + ".");
}

void sendVariantStack(EditorSends& sends, const std::vector<std::string>& paths, const DropSpan& s)
{
    // The whole list of paths is the first element, as in [[a, b], 60, ...], so one message makes
    // one zone however many files there are.
    sends.send(Id::LoadSamplesIntoNewZoneAsVariants, placed(tao::json::value(paths), s));
}

void showZoneList(const MappingDropHost& host)
{
    if (host.showZoneList)
        host.showZoneList();
}

std::vector<CompoundElement> choicesFor(const MappingDropHost& host, const std::filesystem::path& p)
{
    // Without the hook the list is empty, which callers treat like a file with a single
    // instrument: it loads without a prompt.
    return host.instrumentChoices ? host.instrumentChoices(p) : std::vector<CompoundElement>{};
}

/// The clear that a chosen instrument makes first when it replaces the part: the first prompt of
/// a drop that the user answers sends it, a cancelled one leaves the part as it was.
std::function<void()> replaceOnChoice(EditorSends& sends, std::int16_t part)
{
    // The flag is shared because std::function is copied into each prompt. The first answer flips
    // it and clears the part, and later ones find it false. With a flag per copy, a second answer
    // would clear away what the first had loaded.
    return [s = &sends, part, pending = std::make_shared<bool>(true)]
    {
        if (std::exchange(*pending, false))
            clearForReplace(*s, part);
    };
}
} // namespace

bool acceptsMappingFileDrag(const std::vector<std::filesystem::path>& files, int& itemCount)
{
    if (files.size() == 1)
    {
        // A lone multi is accepted here although dropping it does nothing, so that the display
        // gets the drag and can show why it is refused.
        const auto t = SampleDropSource(files[0]).type;
        if (t == SampleDropSource::PART || t == SampleDropSource::MULTI)
        {
            itemCount = 1;
            return true;
        }
    }
    for (const auto& f : files)
    {
        // In a list, one file that is neither a sample nor an instrument turns down the whole
        // drag. A part is thus accepted alone but not beside samples.
        const auto t = SampleDropSource(f).type;
        if (t != SampleDropSource::SAMPLE && t != SampleDropSource::INSTRUMENT)
        {
            itemCount = 1;
            return false;
        }
    }
    itemCount = static_cast<int>(files.size());
    // An empty list passes the loop, so it is refused here.
    return !files.empty();
}

void dropFilesOnMapping(ZoneLayoutGestures& layout, const MappingDropHost& host,
                        const std::vector<std::filesystem::path>& files, PointF at,
                        const PointerModifiers& mods, bool leftHalf)
{
    if (files.empty())
        return;
    auto& model = layout.owner;
    auto& sends = model.sends;
    const auto part = model.copies.selectedPart;
    if (files.size() == 1)
    {
        const SampleDropSource d(files[0]);
        if (d.type == SampleDropSource::MULTI)
            return; // a multi is loaded from the header, never onto the map
        if (d.type == SampleDropSource::PART)
        {
            // A part takes over the selected part whichever half it falls on, so neither the spans
            // nor leftHalf are looked at.
            sends.send(Id::LoadPartInto, tao::json::value::array({d.path, part}));
            return;
        }
    }
    bool allInstruments = true;
    std::vector<SampleDropSource> sources;
    std::vector<std::vector<CompoundElement>> choices;
    for (const auto& f : files)
    {
        // sources and choices grow in step with files, so one index serves all three below.
        sources.emplace_back(f);
        allInstruments = allInstruments && sources.back().type == SampleDropSource::INSTRUMENT;
        choices.push_back(choicesFor(host, f));
    }
    // One plain sample among the instruments turns replacement off, and the left half then acts
    // like the right.
    const bool replace = allInstruments && leftHalf;
    // The Ctrl gesture's anchor stays as the preview left it: the drop creates what it showed.
    const auto spans = layout.dropSpansAt(at, static_cast<int>(files.size()), mods);
    // This must stay ahead of the clears below, or a drop that lands nowhere would empty the part.
    if (spans.empty())
        return;
    const auto offersChoice = [](const auto& c) { return c.size() > 1; };

    // One span for two or more files means that they are stacked. A file that still needs a choice
    // rules this out, as its instrument is not known yet.
    if (spans.size() == 1 && files.size() >= 2 &&
        std::none_of(choices.begin(), choices.end(), offersChoice))
    {
        // The limit is tested before the clear: 16 files pass, and 17 are refused with the part
        // untouched.
        if (files.size() > maxVariants)
            return refuseTooMany(host, files.size());
        std::vector<std::string> paths;
        for (const auto& s : sources)
            paths.push_back(s.path);
        if (replace)
            clearForReplace(sends, part);
        sendVariantStack(sends, paths, spans[0]);
        // Closes the edit that clearForReplace began; without a replacement none was opened on
        // this path.
        if (replace)
            sends.send(Id::EndEdit, false);
        return showZoneList(host);
    }

    auto loads = tao::json::value::array({});
    std::vector<std::size_t> prompts;
    // The index counts prompted files too, so the others keep the spans the preview gave them: of
    // three files with a prompt for the second, the first and third load into spans 0 and 2. If
    // there are fewer spans than files, the rest share the last one.
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        if (offersChoice(choices[i]))
            prompts.push_back(i);
        else
            loads.push_back(batchEntry(sources[i].path, spans[std::min(i, spans.size() - 1)]));
    }
    const bool loadsNow = !loads.get_array().empty();
    // The part is cleared now if something loads without a question. If every file needs a prompt,
    // the clear waits for the first answer, so that cancelling them all loses nothing.
    if (replace && loadsNow)
        clearForReplace(sends, part);
    const auto replaceLater = replace && !loadsNow ? replaceOnChoice(sends, part) : nullptr;
    if (host.promptForMultiInstrument)
        for (const auto i : prompts)
            host.promptForMultiInstrument(choices[i], replaceLater);
    if (loadsNow)
    {
        beginEdit(sends, 13, -1);
        sends.send(Id::LoadSamplesIntoPartAndGroup, tao::json::value::array({loads, -1, -1}));
        sends.send(Id::EndEdit, false);
    }
    showZoneList(host);
}

void dropBrowserRowsOnMapping(ZoneLayoutGestures& layout, const MappingDropHost& host,
                              const std::vector<shared::BrowserDragItem>& rows, bool severalRows,
                              PointF at, const PointerModifiers& mods, bool leftHalf)
{
    if (rows.empty())
        return showZoneList(host);
    auto& model = layout.owner;
    auto& sends = model.sends;
    const auto part = model.copies.selectedPart;
    const auto spans = layout.dropSpansAt(at, static_cast<int>(rows.size()), mods);
    if (spans.empty())
        return;
    const auto elementJson = [](const CompoundElement& e)
    { return json::compoundElementToJson(e); };

    // The flag tells that a selection was dragged, which decides the path even if it yields just
    // one row.
    if (severalRows)
    {
        const bool filesOnly = std::all_of(rows.begin(), rows.end(),
                                           [](const auto& r) { return r.file && !r.element; });
        if (spans.size() == 1 && rows.size() >= 2 && filesOnly)
        {
            if (rows.size() > maxVariants)
                return refuseTooMany(host, rows.size());
            std::vector<std::string> paths;
            for (const auto& r : rows)
                paths.push_back(infrastructure::pathToUtf8(*r.file));
            sendVariantStack(sends, paths, spans[0]);
            return showZoneList(host);
        }
        // One edit encloses both kinds of load: elements go out one message at a time inside the
        // loop, while plain files are gathered and follow in a single batch. A skipped part or
        // multi still uses up its span, so the other rows land where the preview showed them.
        beginEdit(sends, 13, -1);
        auto loads = tao::json::value::array({});
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            const auto& span = spans[std::min(i, spans.size() - 1)];
            if (const auto& element = rows[i].element)
            {
                // Parts and multis of the sampler's own files are not loaded as zones.
                const SampleDropSource d(*element);
                if (d.type != SampleDropSource::PART && d.type != SampleDropSource::MULTI)
                    sends.send(Id::LoadCompoundElementIntoSelectedPartAndGroup,
                               placed(elementJson(*element), span));
            }
            else if (rows[i].file)
                loads.push_back(batchEntry(infrastructure::pathToUtf8(*rows[i].file), span));
        }
        if (!loads.get_array().empty())
            sends.send(Id::LoadSamplesIntoPartAndGroup, tao::json::value::array({loads, -1, -1}));
        sends.send(Id::EndEdit, false);
        return showZoneList(host);
    }

    const auto& row = rows.front();
    if (row.element)
    {
        const SampleDropSource d(*row.element);
        if (d.type == SampleDropSource::MULTI)
            return;
        if (d.type == SampleDropSource::PART)
        {
            // A part stored as an element is left to the host, unlike a part that is a plain file,
            // which goes to the engine by path further down.
            if (host.loadPart)
                host.loadPart(d);
            return;
        }
        // The halves count for instruments; a sample is added at its span on either side.
        const bool replace = d.type == SampleDropSource::INSTRUMENT && leftHalf;
        if (replace)
            clearForReplace(sends, part);
        sends.send(Id::LoadCompoundElementIntoSelectedPartAndGroup,
                   placed(elementJson(*row.element), spans[0]));
        if (replace)
            sends.send(Id::EndEdit, false);
        return showZoneList(host);
    }
    if (row.file)
    {
        const SampleDropSource d(*row.file);
        // Shared by a sample and by an instrument file without a choice, which differ just in the
        // clear that may come first.
        const auto loadWithRanges = [&]
        {
            sends.send(Id::LoadSampleIntoSelectedPartAndGroupWithRanges,
                       placed(tao::json::value(d.path), spans[0]));
        };
        if (d.type == SampleDropSource::SAMPLE)
            loadWithRanges();
        else if (d.type == SampleDropSource::PART)
            sends.send(Id::LoadPartInto, tao::json::value::array({d.path, part}));
        else if (d.type == SampleDropSource::INSTRUMENT)
        {
            const bool replace = leftHalf;
            // With more than one instrument in the file, the load is left to the prompt, which
            // gets the deferred clear or null when nothing is to be replaced.
            if (const auto choices = choicesFor(host, *row.file); choices.size() > 1)
            {
                if (host.promptForMultiInstrument)
                    host.promptForMultiInstrument(choices,
                                                  replace ? replaceOnChoice(sends, part) : nullptr);
            }
            else
            {
                if (replace)
                    clearForReplace(sends, part);
                loadWithRanges();
                if (replace)
                    sends.send(Id::EndEdit, false);
            }
        }
    }
    showZoneList(host);
}
} // namespace klvn::ui::app::edit_screen

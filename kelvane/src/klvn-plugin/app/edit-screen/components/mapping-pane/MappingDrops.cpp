/*
 * Judges whether dragged files may land on the zone map and turns a drop into messages for the
 * engine. Paths are classified through SampleDropSource. A drop then takes one of three routes: a
 * lone part file is loaded into the selected part, several files on a single span become variants
 * of a new zone, and other files go out as a list of single loads. Whatever needs the editor goes
 * through optional callbacks in MappingDropHost, which are tested before they are called.
 */
#include "MappingDrops.h"

#include <tao/json.hpp>

#include "SampleDropSource.h"

namespace klvn::ui::app::edit_screen
{
using Id = messaging::client::ClientToEngineMessageId;
using shared::SampleDropSource;

namespace
{
constexpr std::size_t maxVariants{16};

tao::json::value spanFields(const DropSpan& s)
{
    return tao::json::value::array(
        {s.rootKey, s.keyStart, s.keyEnd, s.velocityStart, s.velocityEnd});
}

void beginEdit(EditorSends& sends, std::int32_t kind, std::int32_t index)
{
    sends.send(Id::BeginEdit, std::make_tuple(kind, false, index));
}
} // namespace

// A part or a multi is accepted only when it is alone; two or more files must each be a sample or
// an instrument. itemCount is written on every path: 1 for a lone part or multi and also when a
// file is refused, otherwise the number of files, so an empty list gives 0 and false.
bool acceptsMappingFileDrag(const std::vector<std::filesystem::path>& files, int& itemCount)
{
    if (files.size() == 1)
    {
        const auto t = SampleDropSource(files[0]).type;
        if (t == SampleDropSource::PART || t == SampleDropSource::MULTI)
        {
            itemCount = 1;
            return true;
        }
    }
    for (const auto& f : files)
    {
        const auto t = SampleDropSource(f).type;
        if (t != SampleDropSource::SAMPLE && t != SampleDropSource::INSTRUMENT)
        {
            itemCount = 1;
            return false;
        }
    }
    itemCount = static_cast<int>(files.size());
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
            sends.send(Id::LoadPartInto, tao::json::value::array({d.path, part}));
            return;
        }
    }
    bool allInstruments = true;
    std::vector<SampleDropSource> sources;
    for (const auto& f : files)
    {
        sources.emplace_back(f);
        allInstruments = allInstruments && sources.back().type == SampleDropSource::INSTRUMENT;
    }
    if (allInstruments && leftHalf)
    {
        beginEdit(sends, 12, part);
        sends.send(Id::ClearPart, static_cast<std::int32_t>(part));
    }
    model.curveAnchor = -1.0;
    const auto spans = layout.dropSpansAt(at, static_cast<int>(files.size()), mods);
    if (spans.empty())
        return;
    const auto choicesFor = [&](const std::filesystem::path& p)
    { return host.instrumentChoices ? host.instrumentChoices(p) : std::vector<CompoundElement>{}; };

    // One span for several files means stacking. A file that offers more than one instrument
    // choice cancels this, and the drop falls through to the loads below, where the index into
    // spans stays at 0.
    if (spans.size() == 1 && files.size() >= 2)
    {
        std::vector<std::string> paths;
        bool stack = true;
        for (std::size_t i = 0; i < files.size() && stack; ++i)
        {
            if (choicesFor(files[i]).size() > 1)
                stack = false;
            else
                paths.push_back(sources[i].path);
        }
        if (stack)
        {
            // 16 paths still fit; 17 end the drop with an error and no load message.
            if (paths.size() > maxVariants)
            {
                if (host.displayError)
                    host.displayError("Too many samples",
                                      "You tried to stack " + std::to_string(files.size()) +
                                          " samples as variants, but a zone can hold at most " +
                                          std::to_string(maxVariants) + ".");
                return;
            }
            auto payload = spanFields(spans[0]);
            // The paths go in front, which gives [paths, root key, key start, key end, velocity
            // start, velocity end].
            payload.get_array().insert(payload.get_array().begin(), tao::json::value(paths));
            sends.send(Id::LoadSamplesIntoNewZoneAsVariants, payload);
            if (host.showZoneList)
                host.showZoneList();
            return;
        }
    }

    auto loads = tao::json::value::array({});
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        // The last span serves all files beyond the number of spans: with 3 spans, files 0 to 4
        // take spans 0, 1, 2, 2 and 2.
        const auto& s = spans[std::min(i, spans.size() - 1)];
        if (const auto choices = choicesFor(files[i]); choices.size() > 1)
        {
            if (host.promptForMultiInstrument)
                host.promptForMultiInstrument(choices);
            continue;
        }
        loads.push_back(tao::json::value::array({sources[i].path, s.rootKey, s.keyStart, s.keyEnd,
                                                 s.velocityStart, s.velocityEnd, false}));
    }
    // Files with several choices were skipped above, so a drop of only such files opens no edit
    // here. BeginEdit and EndEdit enclose the load as a pair and must stay together.
    if (!loads.get_array().empty())
    {
        beginEdit(sends, 13, -1);
        sends.send(Id::LoadSamplesIntoPartAndGroup, tao::json::value::array({loads, -1, -1}));
        sends.send(Id::EndEdit, false);
    }
    if (host.showZoneList)
        host.showZoneList();
}
} // namespace klvn::ui::app::edit_screen

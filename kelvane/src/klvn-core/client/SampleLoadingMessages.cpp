/*
 * Turns client requests to load samples into calls on structure_edits::SampleLoading, which does
 * the loading. Each handler unpacks its payload, converts UTF-8 paths, narrows numbers where the
 * call takes 16 bits and builds key and velocity ranges. A SampleLoading object is made for each
 * message and dropped after its one call, so the handlers share no state of their own. Requests
 * for a selected part and group carry no address, while the others name their target or use the
 * lead zone.
 */
#include "client/SampleLoadingMessages.h"

#include <algorithm>
#include <filesystem>
#include <source_location>
#include <utility>
#include <fmt/format.h>

#include "engine/OperationCallText.h"
#include "json/EngineState.h"
#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"
#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageHelpers.h"
#include "protocol/EngineToClientMessageId.h"
#include "structure_edits/SampleLoading.h"
#include "undo_manager/UndoCaptures.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
using engine::detail::unavailable;

void LoadSampleIntoSelectedPartAndGroup::executeOnSerialization(const payload_t& path,
                                                                engine::Engine& engine,
                                                                MessageController&)
{
    // The payload is only a path, so root key 60, keys 48 to 72 and the full velocity range 0 to
    // 127 are filled in here. The first flag is true here and false in the variant with ranges,
    // where the client supplies these values itself.
    structure_edits::SampleLoading(engine).loadSampleIntoSelectedPartAndGroup(
        pathFromUtf8(path), 60, keyRange(48, 72), velocityRange(0, 127), true, false);
}

void LoadSampleIntoSelectedPartAndGroupWithRanges::executeOnSerialization(const payload_t& p,
                                                                          engine::Engine& engine,
                                                                          MessageController&)
{
    const auto& [path, root, k0, k1, v0, v1] = p;
    structure_edits::SampleLoading(engine).loadSampleIntoSelectedPartAndGroup(
        pathFromUtf8(path), static_cast<std::int16_t>(root), keyRange(k0, k1),
        velocityRange(v0, v1), false, false);
}

void LoadSamplesIntoNewZoneAsVariants::executeOnSerialization(const payload_t& p,
                                                              engine::Engine& engine,
                                                              MessageController&)
{
    const auto& [paths, root, k0, k1, v0, v1] = p;
    // Converted in the order received, then handed over in one call, so that all the files end up
    // as variants of a single new zone instead of one zone each.
    std::vector<std::filesystem::path> wide;
    for (const auto& s : paths)
        wide.push_back(pathFromUtf8(s));
    structure_edits::SampleLoading(engine).loadSamplesIntoNewZoneAsVariants(
        wide, static_cast<std::int16_t>(root), keyRange(k0, k1), velocityRange(v0, v1));
}

void LoadSampleIntoGroup::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                 MessageController&)
{
    structure_edits::SampleLoading(engine).loadSampleIntoGroup(pathFromUtf8(std::get<0>(p)),
                                                               std::get<1>(p), std::get<2>(p));
}

void LoadSamplesIntoZone::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                 MessageController&)
{
    const auto& [path, part, group, zone, variant] = p;
    // A list with one entry, because the zone loader takes several variants at a time. The entry
    // names the variant it is meant for, and its nullopt marks a plain file with no compound
    // element.
    structure_edits::SampleLoading(engine).loadSamplesIntoZone(
        {{variant, pathFromUtf8(path), std::nullopt}}, static_cast<std::int16_t>(part),
        static_cast<std::int16_t>(group), static_cast<std::int16_t>(zone));
}

void AutoLoadSampleIntoLeadZone::executeOnSerialization(const payload_t& path,
                                                        engine::Engine& engine, MessageController&)
{
    structure_edits::SampleLoading(engine).autoLoadSampleIntoLeadZone(pathFromUtf8(path));
}

void LoadCompoundElementIntoSelectedPartAndGroup::executeOnSerialization(const payload_t& p,
                                                                         engine::Engine& engine,
                                                                         MessageController&)
{
    // The element is passed whole, since its path alone would not tell which element inside the
    // file is wanted.
    const auto& [element, root, k0, k1, v0, v1] = p;
    structure_edits::SampleLoading(engine).loadCompoundElementIntoSelectedPartAndGroup(
        element, static_cast<std::int16_t>(root), keyRange(k0, k1), velocityRange(v0, v1));
}

void LoadCompoundElementIntoZone::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                         MessageController&)
{
    const auto& [element, part, group, zone, variant] = p;
    // Uses the same zone loader as a plain file, but with the element filled in. The path comes
    // from the element's own address, so the payload needs no separate path and the two can't
    // disagree.
    structure_edits::SampleLoading(engine).loadSamplesIntoZone(
        {{variant, element.addr.path, element}}, static_cast<std::int16_t>(part),
        static_cast<std::int16_t>(group), static_cast<std::int16_t>(zone));
}

void LoadSamplesIntoPartAndGroup::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                         MessageController&)
{
    const auto& [entries, part, group] = p;
    std::vector<structure_edits::SampleToAdd> samples;
    // Every entry keeps its own root, ranges and file mapping: three entries give three samples
    // with separate ranges, passed on together in one call for the same part and group.
    for (const auto& [path, root, k0, k1, v0, v1, fileMapping] : entries)
        samples.push_back({pathFromUtf8(path), static_cast<std::int16_t>(root), keyRange(k0, k1),
                           velocityRange(v0, v1), fileMapping});
    structure_edits::SampleLoading(engine).loadSamplesIntoPartAndGroup(samples, part, group);
}

void LoadSampleSetIntoZone::executeOnSerialization(const payload_t& p, engine::Engine& engine,
                                                   MessageController&)
{
    const auto& [paths, elements, part, group, zone] = p;
    // Plain files and compound elements are merged into one list, files first. Two paths and one
    // element make three entries, and each carries its own variant number, so its place in the
    // list need not match that number.
    std::vector<structure_edits::VariantToAdd> variants;
    for (const auto& [path, variant] : paths)
        variants.push_back({variant, pathFromUtf8(path), std::nullopt});
    for (const auto& [element, variant] : elements)
        variants.push_back({variant, element.addr.path, element});
    // One call for the merged list, so the whole set reaches the zone as a single edit. It is also
    // made when both lists are empty, with no variants in it.
    structure_edits::SampleLoading(engine).loadSamplesIntoZone(
        variants, static_cast<std::int16_t>(part), static_cast<std::int16_t>(group),
        static_cast<std::int16_t>(zone));
}

} // namespace klvn::messaging::client

#include "json/EngineState.h"
#include <tao/json/msgpack/events/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tao/json/events/from_value.hpp>
#include <tao/json/events/to_value.hpp>
#include <tao/json/events/virtual_base.hpp>

#include "engine/BusEffect.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/ProcessorDescriptions.h"
#include "infrastructure/DefaultsProvider.h"
#include "protocol/BoundedValueBuilder.h"
#include "protocol/JsonTextEvents.h"
#include "sample/SampleManager.h"
#include "json/GroupStreamingBuilder.h"
#include "json/JsonRules.h"
#include "json/LoadRollback.h"
#include "json/MacroJson.h"
#include "json/PartJson.h"
#include "json/PatchBussesJson.h"
#include "json/SampleFileAddressJson.h"
#include "json/SampleIDJson.h"
#include "json/SelectionStateJson.h"
#include "json/StreamContext.h"
#include "json/ZoneGroupJson.h"
#include "protocol/PayloadConversion.h"
#include "utils/Logging.h"

namespace klvn::json
{
namespace
{
const tao::json::value* member(const tao::json::value::object_t& o, const char* key)
{
    const auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

tao::json::value stateRuntimeConfigToJson(const engine::Engine::RuntimeConfig& c)
{
    using E = engine::Engine;
    tao::json::value v{{"tm", enumToJson(E::toStringTuningMode(c.tuningMode))},
                       {"tz", enumToJson(E::toStringTuningZoneResolution(c.tuningZoneResolution))},
                       {"ma", c.mpeTuningAwareness},
                       {"pa", c.pitchBendTuningAwareness}};
    if (streamContext().reason == StreamReason::DAW)
        v["of"] = enumToJson(E::toStringOmniFlavor(c.omniFlavor));
    return v;
}

// The omni flavour an instance takes when a document stores none: the user's default.
engine::Engine::OmniFlavor defaultOmniFlavorOf(const engine::Engine& engine)
{
    using E = engine::Engine;
    if (!engine.defaultsProvider)
        return E::OMNI;
    const auto flavor = engine.defaultsProvider->getUserDefaultValue(
        infrastructure::DefaultKeys::omniFlavor, static_cast<std::int32_t>(E::OMNI), true);
    return flavor >= E::OMNI && flavor <= E::CHANNEL_OCTAVE ? static_cast<E::OmniFlavor>(flavor)
                                                            : E::OMNI;
}

// Reads the stored members over `c`; an absent omni flavour is left for the caller.
bool runtimeConfigFromJson(const tao::json::value& v, engine::Engine::RuntimeConfig& c)
{
    using E = engine::Engine;
    (void)v.get_object();
    if (const auto* x = v.find("tm"))
        c.tuningMode = E::fromStringTuningMode(enumNameFromJson(*x, "engine::Engine::TuningMode"));
    if (const auto* x = v.find("tz"))
        c.tuningZoneResolution = E::fromStringTuningZoneResolution(
            enumNameFromJson(*x, "engine::Engine::TuningZoneResolution"));
    readBoolIfPresent(v, "ma", c.mpeTuningAwareness);
    readBoolIfPresent(v, "pa", c.pitchBendTuningAwareness);
    const auto* flavor = v.find("of");
    if (flavor)
        c.omniFlavor =
            E::fromStringOmniFlavor(enumNameFromJson(*flavor, "engine::Engine::OmniFlavor"));
    return flavor != nullptr;
}

void stateRuntimeConfigFromJson(const tao::json::value& v, engine::Engine& engine)
{
    auto c = engine.runtimeConfig;
    if (!runtimeConfigFromJson(v, c))
        c.omniFlavor = defaultOmniFlavorOf(engine);
    engine.runtimeConfig = c;
}

tao::json::value sampleAddressesToJson(const sample::SampleManager& manager)
{
    auto list = manager.getAllSampleAddresses();
    // The store is a hash map: the document lists its samples in identity order, so that one
    // engine always saves the same bytes.
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return tao::json::value{{"sampleAddresses", sampleAddressPairsToJson(list)}};
}

sample::SampleManager::SampleAddressList sampleAddressesFromJson(const tao::json::value& v)
{
    sample::SampleManager::SampleAddressList list;
    const auto* addresses = v.find("sampleAddresses");
    if (!addresses)
        return list;
    sampleAddressPairsFromJson(*addresses, list);
    return list;
}

// Every text of a stored document must be UTF-8, or no reader takes the document back: a file
// name of other bytes (Linux allows any) would make the whole state unloadable. Such a text is
// stored with its bad bytes replaced, and the log says so.
bool keepTextsValid(tao::json::value& v)
{
    bool changed{false};
    switch (v.type())
    {
    case tao::json::type::STRING:
    {
        auto& text = v.get_string();
        auto valid = validUtf8(text);
        if (valid != text)
        {
            text = std::move(valid);
            changed = true;
        }
        break;
    }
    case tao::json::type::ARRAY:
        for (auto& e : v.get_array())
            changed = keepTextsValid(e) || changed;
        break;
    case tao::json::type::OBJECT:
        for (auto& [key, e] : v.get_object())
            changed = keepTextsValid(e) || changed;
        break;
    default:
        break;
    }
    return changed;
}

tao::json::value dawExtraStateToJson(const engine::Engine& engine)
{
    return tao::json::value{{"editedColormap", engine.editedColormap},
                            {"kbmContents", engine.kbmContents},
                            {"sclContents", engine.sclContents}};
}

// The shape every reader below relies on, checked before the engine is touched: a document
// of the wrong shape is refused with nothing changed.
void checkDocumentShape(const tao::json::value& document)
{
    const auto& o = document.get_object();
    if (const auto* patch = member(o, "patch"); patch && !patch->is_null())
    {
        const auto* parts = member(patch->get_object(), "parts");
        if (!parts)
            throw std::out_of_range("JSON object key \"parts\" not found in \"patch\"");
        for (const auto& part : parts->get_array())
            if (!part.is_null())
                (void)part.get_object();
    }
    if (const auto* x = member(o, "sampleManager"); x && !x->is_null())
        (void)sampleAddressesFromJson(*x);
    if (const auto* x = member(o, "runtimeConfig"))
        (void)x->get_object();
    if (const auto* x = member(o, "selectionManager"); x && !x->is_null())
        (void)x->get_object();
    if (const auto* x = member(o, "dawExtraState"))
        (void)x->get_object();
}

std::uint64_t documentVersion(const tao::json::value::object_t& o)
{
    if (const auto* x = member(o, "streamingVersion"))
        return static_cast<std::uint32_t>(messaging::client::payloadFromJson<std::int32_t>(*x));
    return 0;
}

// Reads the document into the engine, whose patch is a fresh one (holding the old patch's
// settings without groups when the document has no patch), each part taking the groups `apart`
// holds for it, read from the same document. Throws on the first record that cannot be read.
void readDocument(const tao::json::value& document, engine::Patch* apart, engine::Engine& engine)
{
    const auto& o = document.get_object();
    const auto version = documentVersion(o);
    KLVN_LOG_ALWAYS("Unstreaming engine state. Stream version : " + streamVersionText(version));
    warnIfNewerStream(*engine.messageController, version);
    ScopedVersionedRead versioned(version);

    // The samples come first, so that each zone finds its sample when it is read. The samples
    // loaded before stay until the load has succeeded (the caller purges what nothing uses).
    if (const auto* x = member(o, "sampleManager"); x && !x->is_null() && engine.sampleManager)
        engine.sampleManager->restoreFromSampleAddressesAndIDs(sampleAddressesFromJson(*x));

    if (const auto* patch = member(o, "patch"); patch && !patch->is_null())
    {
        for (std::int16_t p = 0; p < engine::Engine::numParts; ++p)
            for (std::int16_t m = 0; m < engine::Engine::macrosPerPart; ++m)
            {
                engine::Macro blank;
                blank.part = p;
                blank.index = m;
                blank.name = engine::Macro::defaultName(m);
                engine.replaceMacro(p, m, blank);
            }
        const auto& po = patch->get_object();
        if (const auto* stored = member(po, "busses");
            stored && streamContext().reason != StreamReason::LISTING)
            bussesFromJson(*stored, engine.patch->busses);
        const auto& parts = member(po, "parts")->get_array();
        const auto n = std::min<std::size_t>(parts.size(), engine::Engine::numParts);
        for (std::size_t p = 0; p < n; ++p)
            if (!parts[p].is_null())
            {
                auto groups = std::move(apart->parts[p]->groups);
                apart->parts[p]->groups.clear();
                partFromJson(parts[p], *engine.patch->parts[p], groups);
            }
    }

    // The selection is read after the patch, so that re-selecting its lead zone finds the zone.
    if (const auto* x = member(o, "selectionManager");
        x && !x->is_null() && engine.selectionManager &&
        engine.serviceEntryPoints().selectionManagerFromJson)
        engine.serviceEntryPoints().selectionManagerFromJson(engine, *x);

    if (const auto* x = member(o, "runtimeConfig"))
        stateRuntimeConfigFromJson(*x, engine);
    if (version <= lastStreamWithLegacyChannelModes)
        recoverLegacyChannelModes(engine);

    // Buses are rebuilt from their stored slots; which buses send is fixed by their kind.
    engine.patch->busses.initializeAfterUnstream(&engine);
    engine.onPartConfigurationUpdated();
    if (!(engine.patch->sampleRate == engine.sampleRate))
        engine.patch->setSampleRate(engine.sampleRate, engine.sampleRateInv);

    const auto* daw = member(o, "dawExtraState");
    if (daw)
    {
        readTextIfPresent(*daw, "editedColormap", engine.editedColormap);
        readTextIfPresent(*daw, "sclContents", engine.sclContents);
        readTextIfPresent(*daw, "kbmContents", engine.kbmContents);
        engine.resetTuningFromSclKbm();
    }
    engine.resetTuningFromTuningMode();
}

// A document without a patch keeps the patch's settings and loses only its groups, as if the
// patch had been emptied: the buses and each part without its groups, copied in today's form.
void copySettingsWithoutGroups(const engine::Patch& from, engine::Patch& to)
{
    ScopedStreamReason all(StreamReason::IN_PROCESS);
    ScopedVersionedRead current(currentStreamVersion);
    bussesFromJson(bussesToJson(from.busses), to.busses);
    for (std::size_t p = 0; p < from.parts.size(); ++p)
    {
        auto settings = partToJson(*from.parts[p]);
        settings["groups"] = tao::json::empty_array;
        partFromJson(settings, *to.parts[p]);
    }
}
} // namespace

void recoverLegacyChannelModes(engine::Engine& engine)
{
    using E = engine::Engine;
    bool anyMPE{false};
    bool anyChOct{false};
    for (const auto& part : engine.patch->parts)
    {
        if (!part)
            continue;
        anyMPE = anyMPE || part->configuration.channel == -2;
        anyChOct = anyChOct || part->configuration.channel == -3;
    }
    auto& flavor = engine.runtimeConfig.omniFlavor;
    const char* where = "src/klvn-core/json/engine_traits";
    if (anyMPE && flavor != E::MPE)
    {
        flavor = E::MPE;
        std::string text = "Loaded patch had MPE on some parts but the global mode was not MPE; "
                           "switched global mode to MPE.";
        if (anyChOct)
            text += " (Ch/Oct sentinels were also present and have been ignored.)";
        engine.messageController->reportWarningToClient("Recovered MPE mode from legacy patch",
                                                        text, where, 0);
    }
    else if (anyChOct && flavor != E::CHANNEL_OCTAVE)
    {
        flavor = E::CHANNEL_OCTAVE;
        engine.messageController->reportWarningToClient(
            "Recovered Ch/Oct mode from legacy patch",
            "Loaded patch had Ch/Oct on some parts but the global mode was not Ch/Oct; switched "
            "global mode to Ch/Oct.",
            where, 0);
    }
    for (auto& part : engine.patch->parts)
        if (part && part->configuration.channel <= -2)
            part->configuration.channel = -1;
}

std::string streamVersionText(std::uint64_t version)
{
    return fmt::format("{:04x}-{:02x}-{:02x}", (version >> 16) & 0xFFFF, (version >> 8) & 0xFF,
                       version & 0xFF);
}

namespace
{
// JSON text has no form for NaN or the infinities: a NaN is written as 0 and an infinity as the
// largest float of its sign, which reads back into any float member.
template <typename Consumer> struct NonFiniteToFloatRange : Consumer
{
    using Consumer::Consumer;
    using Consumer::number;

    void number(const double v)
    {
        constexpr double big = std::numeric_limits<float>::max();
        if (std::isnan(v))
            Consumer::number(0.0);
        else if (std::isinf(v))
            Consumer::number(v < 0 ? -big : big);
        else
            Consumer::number(v);
    }
};
} // namespace

std::string toText(const tao::json::value& v, bool pretty)
{
    return pretty ? tao::json::to_string<NonFiniteToFloatRange>(v, 3)
                  : tao::json::to_string<NonFiniteToFloatRange>(v);
}

tao::json::value parseStream(std::string_view bytes, bool msgpack)
{
    protocol::BoundedValueBuilder builder(maxDocumentNesting, "document");
    if (msgpack)
    {
        if (bytes.empty())
            throw std::runtime_error("empty msgpack stream");
        tao::json::msgpack::events::from_string(builder, bytes.data(), bytes.size());
    }
    else
    {
        protocol::jsonTextEvents(builder, bytes);
    }
    return std::move(builder.value);
}

namespace
{
// A part's groups in a document written as text: each group's document is built only when the
// writer reaches it and freed after it is written, so that a bank's document never exists as
// one tree. The producer of an opaque value in the part's "groups".
struct GroupsToWrite
{
    const engine::Part* part{nullptr};
    mutable bool textsReplaced{false}; // a group's text was not UTF-8
};

void writeGroups(tao::json::events::virtual_base& consumer, const void* data)
{
    const auto& groups = *static_cast<const GroupsToWrite*>(data);
    const auto& all = groups.part->groups;
    const auto n = static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [](const auto& g) { return g != nullptr; }));
    consumer.begin_array(n);
    for (const auto& g : all)
        if (g)
        {
            auto document = groupToJson(*g);
            groups.textsReplaced = keepTextsValid(document) || groups.textsReplaced;
            tao::json::events::from_value(consumer, document);
            consumer.element();
        }
    consumer.end_array(n);
}

void warnOfReplacedTexts()
{
    KLVN_LOG_WARNING("A text of the engine state was not UTF-8; its other bytes were stored "
                     "as replacement characters");
}

// The document; with `streamed`, each part's "groups" is instead an opaque value that writes the
// part's groups as the document is written (one entry of `streamed` per part, which must outlive
// the writing). Answers whether a text outside the groups was not UTF-8.
bool buildDocument(const engine::Engine& engine, tao::json::value& document,
                   std::vector<GroupsToWrite>* streamed)
{
    if (streamContext().reason == StreamReason::IN_PROCESS)
        KLVN_LOG_WARNING("Engine is streaming for state 'IN_PROCESS'");

    tao::json::value patch = tao::json::null;
    if (engine.patch)
    {
        tao::json::value parts = tao::json::empty_array;
        if (streamed)
            streamed->reserve(engine.patch->parts.size());
        for (const auto& part : engine.patch->parts)
        {
            if (!part)
            {
                parts.get_array().emplace_back(tao::json::null);
                continue;
            }
            if (!streamed)
            {
                parts.get_array().push_back(partToJson(*part));
                continue;
            }
            auto written = partToJsonWithoutGroups(*part);
            streamed->push_back({part.get()});
            written["groups"].set_opaque_ptr(&streamed->back(), &writeGroups);
            parts.get_array().push_back(std::move(written));
        }
        patch = tao::json::value{{"busses", bussesToJson(engine.patch->busses)},
                                 {"parts", std::move(parts)}};
    }
    tao::json::value selection = tao::json::null;
    if (engine.selectionManager && engine.serviceEntryPoints().selectionManagerToJson)
        selection = engine.serviceEntryPoints().selectionManagerToJson(
            engine, streamContext().reason != StreamReason::MULTI);
    document = tao::json::value{
        {"patch", std::move(patch)},
        {"selectionManager", std::move(selection)},
        {"runtimeConfig", stateRuntimeConfigToJson(engine.runtimeConfig)},
        {"sampleManager", engine.sampleManager ? sampleAddressesToJson(*engine.sampleManager)
                                               : tao::json::value(tao::json::null)},
        {"streamingVersion", currentStreamVersion},
        {"streamingVersionHumanReadable", streamVersionText(currentStreamVersion)}};
    if (streamContext().reason == StreamReason::DAW)
        document["dawExtraState"] = dawExtraStateToJson(engine);
    return keepTextsValid(document);
}
} // namespace

tao::json::value engineStateToJson(const engine::Engine& engine)
{
    tao::json::value document;
    if (buildDocument(engine, document, nullptr))
        warnOfReplacedTexts();
    return document;
}

namespace
{
// The groups a streamed parse has read so far, and the first failure of reading one.
struct StreamedGroups
{
    std::unique_ptr<engine::Patch> patch{std::make_unique<engine::Patch>()};
    std::size_t failedPart{0};
    std::exception_ptr failure;
    bool any{false};
};

// The steps of readDocument, in its order, each into records of its own in no engine: the parts
// into a patch of their own, which is returned with their groups (null without a patch). The
// groups come from `streamed` when the parse has read them already, else from the document.
std::unique_ptr<engine::Patch> readApart(const tao::json::value& document, StreamedGroups* streamed)
{
    checkDocumentShape(document);
    const auto& o = document.get_object();
    ScopedVersionedRead versioned(documentVersion(o));
    if (const auto* x = member(o, "sampleManager"); x && !x->is_null())
        (void)sampleAddressesFromJson(*x);
    std::unique_ptr<engine::Patch> trial;
    if (const auto* patch = member(o, "patch"); patch && !patch->is_null())
    {
        // A patch in no engine: its parts read all but what a part hands to its engine, which
        // the part check reads apart.
        trial = streamed ? std::move(streamed->patch) : std::make_unique<engine::Patch>();
        const auto& po = patch->get_object();
        if (const auto* stored = member(po, "busses");
            stored && streamContext().reason != StreamReason::LISTING)
            bussesFromJson(*stored, trial->busses);
        const auto& parts = member(po, "parts")->get_array();
        const auto n = std::min<std::size_t>(parts.size(), engine::Engine::numParts);
        for (std::size_t p = 0; p < n; ++p)
            if (!parts[p].is_null())
            {
                auto& part = *trial->parts[p];
                if (streamed)
                {
                    auto groups = std::move(part.groups);
                    part.groups.clear();
                    partTrialFromJson(parts[p], part, &groups);
                    if (streamed->failure && streamed->failedPart == p)
                        std::rethrow_exception(streamed->failure);
                }
                else
                {
                    partTrialFromJson(parts[p], part, nullptr);
                }
                checkPartEngineRecords(parts[p]);
            }
    }
    if (const auto* x = member(o, "selectionManager"); x && !x->is_null())
    {
        SelectionManagerRecord record;
        OtherTabSelections tabs;
        selectionManagerFromJson(*x, record, tabs);
    }
    if (const auto* x = member(o, "runtimeConfig"))
    {
        engine::Engine::RuntimeConfig config;
        (void)runtimeConfigFromJson(*x, config);
    }
    if (const auto* daw = member(o, "dawExtraState"))
    {
        std::string text;
        for (const char* key : {"editedColormap", "sclContents", "kbmContents"})
            readTextIfPresent(*daw, key, text);
    }
    return trial;
}

// Replaces the engine's state with the document, whose parts' groups `apart` holds read.
void install(const tao::json::value& document, std::unique_ptr<engine::Patch> apart,
             engine::Engine& engine)
{
    checkDocumentShape(document);
    // The document is read into a fresh patch and a fresh selection manager; the old ones, and
    // the picture of what else a load changes, stay aside until the load has succeeded, and a
    // failure puts them back untouched.
    engine.stopAllSounds();
    LoadRollback rollback(engine, -1);
    const engine::BusEffectLoadReport refusedEffects(engine);
    // Zones read alike share their slot descriptions over the whole document.
    const engine::ProcessorDescriptions::ReadSharing sharing;
    auto fresh = std::make_unique<engine::Patch>();
    fresh->parentEngine = &engine;
    const auto* patch = member(document.get_object(), "patch");
    if (!patch || patch->is_null())
        copySettingsWithoutGroups(*engine.patch, *fresh);
    auto old = std::exchange(engine.patch, std::move(fresh));
    if (const auto make = engine.serviceEntryPoints().makeSelectionManager)
        engine.selectionManager = make();
    // The editor's other-tab selections belong to the selection that is replaced: the document's
    // own tabs (none when it holds none) take their place rather than joining the old ones.
    engine.otherTabSelections.clear();
    try
    {
        readDocument(document, apart.get(), engine);
    }
    catch (...)
    {
        engine.patch = std::move(old);
        rollback.restore();
        engine.onPartConfigurationUpdated();
        engine.markTreeChanged();
        throw;
    }
    // What the old tree and the parse left behind goes now, before anything else is built.
    apart.reset();
    old.reset();
    engine.markTreeChanged();
}
} // namespace

void engineStateFromJson(const tao::json::value& document, engine::Engine& engine)
{
    auto apart = readApart(document, nullptr);
    install(document, std::move(apart), engine);
}

void checkEngineState(const tao::json::value& document)
{
    (void)readApart(document, nullptr);
}

PreparedEngineState::PreparedEngineState() = default;
PreparedEngineState::PreparedEngineState(PreparedEngineState&&) noexcept = default;
PreparedEngineState& PreparedEngineState::operator=(PreparedEngineState&&) noexcept = default;
PreparedEngineState::~PreparedEngineState() = default;

namespace
{
PreparedEngineState prepareWhole(std::string_view text)
{
    PreparedEngineState prepared;
    prepared.document = std::make_unique<tao::json::value>(parseStream(text, false));
    if (!prepared.document->is_object())
        throw std::runtime_error("the text is not a JSON object");
    prepared.patch = readApart(*prepared.document, nullptr);
    return prepared;
}

// Whether groups read under the version this build writes were read as the document asks: it
// has that version, and none of its parts is a stand-alone part document with a version of its
// own. A document that cannot tell is read again whole, which reports what is wrong with it.
bool groupsReadAsStored(const tao::json::value& document) noexcept
{
    try
    {
        const auto& o = document.get_object();
        if (documentVersion(o) != currentStreamVersion)
            return false;
        const auto* patch = member(o, "patch");
        const auto* parts = patch ? member(patch->get_object(), "parts") : nullptr;
        if (!parts)
            return true;
        for (const auto& part : parts->get_array())
            if (part.is_object() && flagOr(part, "streamedForPart", false))
                return false;
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace

PreparedEngineState prepareEngineState(std::string_view text)
{
    // A listing reads no groups at all.
    if (streamContext().reason == StreamReason::LISTING)
        return prepareWhole(text);
    // Groups are read as soon as each is parsed, under the version this build writes: every
    // state it saved has that version. A document of another version, or with a stand-alone
    // part of its own version (known only after the part's groups), is read again whole.
    PreparedEngineState prepared;
    StreamedGroups streamed;
    {
        const ScopedVersionedRead assumed(currentStreamVersion);
        GroupStreamingBuilder builder(
            maxDocumentNesting, "document",
            [&streamed](std::size_t p, std::size_t, tao::json::value&& group)
            {
                streamed.any = true;
                if (streamed.failure)
                    return; // the rest is only parsed
                try
                {
                    auto& part = *streamed.patch->parts[p];
                    part.addGroup(std::make_unique<engine::Group>());
                    groupFromJson(group, *part.groups.back());
                }
                catch (...)
                {
                    streamed.failedPart = p;
                    streamed.failure = std::current_exception();
                }
            });
        protocol::jsonTextEvents(builder, text);
        prepared.document = std::make_unique<tao::json::value>(std::move(builder.document()));
    }
    if (!prepared.document->is_object())
        throw std::runtime_error("the text is not a JSON object");
    if (streamed.any && !groupsReadAsStored(*prepared.document))
    {
        streamed = StreamedGroups{};
        return prepareWhole(text);
    }
    prepared.patch = readApart(*prepared.document, &streamed);
    return prepared;
}

void installEngineState(PreparedEngineState prepared, engine::Engine& engine)
{
    if (!prepared.document)
        throw std::invalid_argument("no prepared engine state");
    install(*prepared.document, std::move(prepared.patch), engine);
}

std::string streamEngineState(const engine::Engine& engine, bool pretty)
{
    std::vector<GroupsToWrite> groups;
    tao::json::value document;
    bool replaced = buildDocument(engine, document, &groups);
    auto text = toText(document, pretty);
    for (const auto& g : groups)
        replaced = replaced || g.textsReplaced;
    if (replaced)
        warnOfReplacedTexts();
    return text;
}

void unstreamEngineState(engine::Engine& engine, std::string_view bytes, bool msgpack)
{
    if (msgpack)
        unstreamEngineState(engine, parseStream(bytes, msgpack));
    else
        unstreamEngineState(engine, prepareEngineState(bytes));
}

void unstreamEngineState(engine::Engine& engine, PreparedEngineState prepared)
{
    installEngineState(std::move(prepared), engine);
    engine.purgeUnreferencedSamples();
    engine.sendFullRefreshToClient();
}

void unstreamEngineState(engine::Engine& engine, const tao::json::value& document)
{
    engineStateFromJson(document, engine);
    engine.purgeUnreferencedSamples();
    engine.sendFullRefreshToClient();
}
} // namespace klvn::json

// Tables of client message cases, one per concept of handlers. Each case runs a valid payload
// through the message's handler table entry and checks what reached the operation: the effect of
// an operation that is built, or the call (name and decoded arguments) that an operation not yet
// built recorded in its error. When such an operation lands, its row changes from the recorded
// call to a check of the effect; the table keeps its shape. The malformed forms of every valid
// payload are reported while decoding and change nothing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>

#include "engine/OperationCallText.h"
#include "json/EngineState.h"
#include "json/RoutingTableJson.h"
#include "client/ClientMessageDispatch.h"
#include "engine/Patch.h"
#include "messaging_test_support.h"
#include "json/PartJson.h"
#include "json_records/StreamContext.h"
#include "utils/Logging.h"

namespace klvn::engine
{
inline void PrintTo(const OperationCall& c, std::ostream* os)
{
    *os << c.operation << '(';
    for (std::size_t i = 0; i < c.arguments.size(); ++i)
        *os << (i ? ", " : "") << c.arguments[i];
    *os << ')';
}
} // namespace klvn::engine

namespace klvn::test
{
using engine::OperationCall;
using tao::json::value;
using Address = engine::ZoneAddress;

inline OperationCall call(std::string operation, std::vector<std::string> arguments = {})
{
    return {std::move(operation), std::move(arguments)};
}

// The ids of every engine-to-client message sent so far, in order.
inline std::vector<std::int32_t> sentIds(RecordingClient& client)
{
    std::vector<std::int32_t> ids;
    for (const auto& m : client.snapshot())
        ids.push_back(m.id);
    return ids;
}

inline value addr(int p, int g, int z)
{
    return value{{"p", p}, {"g", g}, {"z", z}};
}

inline value arr(std::initializer_list<value> l)
{
    value v = tao::json::empty_array;
    for (const auto& e : l)
        v.push_back(e);
    return v;
}

inline value element(const char* name, const char* path)
{
    return value{{"type", 1},
                 {"name", name},
                 {"addr", value{{"type", "sf2"}, {"path", path}, {"preset", 3}}}};
}

// A routing row as the editor sends it: endpoints, a curve and the extra payload it was shown
// with.
inline value routingRowPayload()
{
    return tao::json::from_string(
        R"({"active":true,"source":{"g":2053924463,"t":1869968496,"i":1},"sourceVia":null,)"
        R"("target":{"g":1935764848,"t":1953852005,"i":0},"curve":1970170224,"depth":0.5,)"
        R"("srcLMS":20,"srVLMS":0,"appm":1,"srcLE":false,"srVLE":true,)"
        R"("extraPayload":{"selC":true,"targetBaseValue":0.25}})");
}

// An engine with a recording client. The populated tree: part 0 holds group 0 with three zones
// and group 1 with one zone; the three zones of group 0 and both groups are selected, zone 0/0/0
// and group 0/0 lead.
struct MessageTree
{
    ManualEngine m;
    RecordingClient client;
    // The call an operation that is not built yet recorded during `run`.
    std::optional<OperationCall> reached;

    explicit MessageTree(bool populated = true)
    {
        if (populated)
            populate();
        m.attach(client);
    }

    void populate()
    {
        addGroupsToFirstPart(e(), {3, 1});
        auto& lead = zone(0, 0);
        auto& v0 = lead.variantData.variants[0];
        v0.active = true;
        v0.sampleID.md5[0] = 'a';
        v0.normalizationAmplitude = 0.5f;
        lead.variantData.variants[1].pan = 0.7f;

        auto& sm = *e().selectionManager;
        sm.selectedPart = 0;
        sm.selectedZones[0] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}};
        sm.selectedGroups[0] = {{0, 0, -1}, {0, 1, -1}};
        sm.leadZone[0] = {0, 0, 0};
        sm.leadGroup[0] = {0, 0, -1};
    }

    engine::Engine& e() { return *m.engine; }
    engine::Zone& zone(int g, int z) { return *group(g).zones[static_cast<std::size_t>(z)]; }
    engine::Group& group(int g)
    {
        return *e().patch->parts[0]->groups[static_cast<std::size_t>(g)];
    }
    std::vector<engine::Zone*> selectedZones() { return {&zone(0, 0), &zone(0, 1), &zone(0, 2)}; }
    std::vector<engine::Group*> groups() { return {&group(0), &group(1)}; }

    // Everything a message may change: every record of every zone and group of part 0, the
    // selection, the runtime settings the messages write and the undo history.
    std::string state()
    {
        std::string s;
        auto add = [&s](const auto& r) { s.append(reinterpret_cast<const char*>(&r), sizeof r); };
        for (auto& g : e().patch->parts[0]->groups)
        {
            add(g->outputInfo), add(g->egStorage), add(g->modulatorStorage),
                add(g->miscSourceStorage);
            add(g->audioSourceStorage), add(g->processorStorage);
            s += tao::json::to_string(json::routingTableToJson(g->routingTable));
            for (auto& z : g->zones)
            {
                add(z->mapping), add(z->variantData), add(z->outputInfo), add(z->egStorage);
                add(z->modulatorStorage), add(z->miscSourceStorage), add(z->audioSourceStorage);
                add(z->processorStorage), add(z->valueLag);
                s += tao::json::to_string(json::routingTableToJson(z->routingTable));
            }
        }
        const auto& config = e().runtimeConfig;
        add(config.tuningMode), add(config.tuningZoneResolution), add(config.mpeTuningAwareness);
        add(config.pitchBendTuningAwareness), add(config.omniFlavor), add(e().noteLearnArmed);
        s += e().editedColormap;
        for (const auto& [tab, selected] : e().otherTabSelections)
            s += tab + '=' + selected + ';';
        s += std::to_string(e().selectionManager->selectedPart);
        s += std::to_string(e().undoHistory->undoStepCount()) +
             e().undoHistory->currentCoalescingKey();
        return s;
    }

    // Runs the handler table entry of `id` on the encoded message, as the dispatcher does with the
    // engine mutex held, and keeps the call an operation not built yet recorded. Any other error
    // escapes to the test.
    void run(MessageId id, const value& payload)
    {
        const auto decoded = messaging::client::decodeClientMessage(envelope(id, payload));
        std::unique_lock guard(m.engine->engineMutex);
        try
        {
            messaging::client::clientMessageHandlers[static_cast<std::size_t>(id)](
                decoded, *m.engine, m.controller());
            // What the edit handed back (serial halves waiting their turn, objects to destroy)
            // is taken at the end of the pass, as the serialization thread does.
            guard.unlock();
            m.controller().drainAudioToSerialRing();
        }
        catch (const engine::UnavailableCall& unavailable)
        {
            reached = unavailable.call();
        }
        catch (const engine::NotYetAvailable& unavailable)
        {
            // Raised below the messages by a subsystem that records no arguments: its name only.
            std::string what = unavailable.what();
            what.resize(what.size() - std::string_view(" is not yet available").size());
            reached = call(what);
        }
    }

    // Every message the editor queued, decoded ({"id", "object"}), then run by the engine in that
    // order as the serialization thread would.
    std::vector<value> runQueued()
    {
        auto& c = m.controller();
        std::vector<std::string> raw;
        {
            std::lock_guard lock(c.inboundMutex);
            raw.assign(c.inboundQueue.begin(), c.inboundQueue.end());
            c.inboundQueue.clear();
        }
        std::vector<value> out;
        for (const auto& encoded : raw)
        {
            out.push_back(messaging::client::decodeClientMessage(encoded));
            m.dispatch(encoded);
            c.drainAudioToSerialRing();
        }
        return out;
    }

    // The whole engine as stored text: every record, name, flag and selection of every part.
    std::string tree() { return json::streamEngineState(e(), false); }

    // Takes the audio thread as running: pairs queue until `settle` plays the blocks.
    void audioRunning() { m.controller().audioRunningSnapshot = true; }
    // Plays blocks and serialization passes until every queued pair, pause and restart is
    // through (a few suffice; the replacement of a part needs three).
    void settle()
    {
        for (int i = 0; i < 6; ++i)
        {
            e().renderBlock();
            m.controller().drainAudioToSerialRing();
        }
    }

    // Dispatches the encoded message the way the serialization thread does: every error is
    // reported to the client.
    void dispatch(MessageId id, const value& payload)
    {
        m.dispatch(envelope(id, payload));
        m.controller().drainAudioToSerialRing();
    }

    std::vector<std::string> reportField(std::size_t field)
    {
        std::vector<std::string> out;
        for (const auto& r : client.withId(reportId))
            out.push_back(r.object.get_array().at(field).get_string());
        return out;
    }
    std::vector<std::string> reports() { return reportField(2); }
    std::vector<std::string> reportTitles() { return reportField(1); }
};

/// The stored bytes of every part of the tree as a part file holds them, without the part's
/// selection (which an undo step leaves as the edit made it).
inline std::string treeBytes(engine::Engine& engine)
{
    const json::ScopedStreamReason reason(json::StreamReason::PART);
    std::string s;
    for (const auto& part : engine.patch->parts)
    {
        auto v = json::partToJson(*part);
        v.get_object().erase("selection");
        s += tao::json::to_string(v) + '\n';
    }
    return s;
}

/// Where two texts first differ, with a little context, for readable failures.
inline std::string firstDifference(const std::string& a, const std::string& b)
{
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const auto from = at > 60 ? at - 60 : 0;
    return "at " + std::to_string(at) + ":\n  " + a.substr(from, 140) + "\n  " +
           b.substr(from, 140);
}

struct ClientMessageTree : MessageTree, ::testing::Test
{
};

struct ClientMessageEmptyEngine : MessageTree, ::testing::Test
{
    ClientMessageEmptyEngine() : MessageTree(false) {}
};

// One row: a valid payload and what reaching the operation shows.
struct MessageCase
{
    MessageId id;
    value payload;
    std::optional<OperationCall> reaches;    // the call of an operation not built yet
    std::function<void(MessageTree&)> check; // what the entry did; may be empty
    bool fixedLength{true};                  // a tuple: one element more or less is an error
    bool onTree{true};                       // false: on an engine with no groups
    bool reportsItself{false};               // the entry's effect is a report to the client
    bool undoable{false}; // undo restores the tree's bytes and redo repeats the edit
    std::function<void(MessageTree&)> setup{}; // changes the tree before the message
    // The edit selects what it made and undo leaves the selection so: undo and redo are compared
    // on the parts' stored bytes without their selection.
    bool selectionFollowsEdit{false};
};

/// One concept's table: cases on the populated tree, then cases on an engine with no groups and
/// nothing selected.
inline std::vector<MessageCase> messageTable(std::vector<MessageCase> onTree,
                                             std::vector<MessageCase> onEmptyEngine = {})
{
    for (auto& c : onEmptyEngine)
    {
        c.onTree = false;
        onTree.push_back(std::move(c));
    }
    return onTree;
}

/// The table with its rows of the messages `ids` marked undoable; with `selectionFollowsEdit`
/// their undo and redo are compared without the selection.
inline std::vector<MessageCase> withUndoableRows(std::vector<MessageCase> table,
                                                 std::initializer_list<MessageId> ids,
                                                 bool selectionFollowsEdit = false)
{
    for (auto& c : table)
        if (std::find(ids.begin(), ids.end(), c.id) != ids.end())
        {
            c.undoable = true;
            c.selectionFollowsEdit = c.selectionFollowsEdit || selectionFollowsEdit;
        }
    return table;
}

struct EachClientMessage : ::testing::TestWithParam<MessageCase>
{
};

inline void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << "message " << c.id << ' ' << tao::json::to_string(c.payload);
}

inline std::string caseName(const ::testing::TestParamInfo<MessageCase>& info)
{
    // The row's place keeps the names apart when one message has rows on both trees.
    return "id" + std::to_string(info.param.id) + "_" + std::to_string(info.index);
}
} // namespace klvn::test

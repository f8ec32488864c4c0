// The engine's tuning: the tuning mode mapped onto the provider, SCL and KBM texts from the client
// (message 96) and from stored state, and the MTS-ESP poll.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "../messaging/messaging_test_support.h"
#include "mts-esp/MtsEspClient.h"
#include "tuning/TuningManager.h"
#include "tuning/TuningProvider.h"

using namespace klvn;
using engine::Engine;
using tao::json::value;
using ProviderMode = tuning::TuningProvider::Mode;

namespace
{
using TuningModes = klvn::engine::EngineTuning;

// Drives a test engine by client messages and by direct calls, then compares three things that
// have to agree: the provider's mode and table, the mode in runtimeConfig, and what the recording
// client was sent. Message 40 carries the scale and mapping texts, message 39 the tuning mode with
// its zone resolution, and failures arrive as reports. The fixture attaches the client in its
// constructor, so replies are recorded from the first message on. The poll test swaps in a
// provider with a scripted source, because the other tests run without one.
const std::string quarterTones = "quarter tones\n2\n50.0\n100.0\n";
// Lines in KBM order: pattern size 7, keys 0 to 127, middle key 60, reference key 60 at its
// frequency, period at degree 12, then the degree each of the seven keys plays. Key 61 therefore
// plays degree 2.
const std::string sevenKeys = "7\n0\n127\n60\n60\n261.6255653\n12\n0\n2\n4\n5\n7\n9\n11\n";

// Starts from an explicit empty array and appends, because braces around key and value pairs make
// an object, as status() uses them.
value arr(std::initializer_list<value> l)
{
    value v = tao::json::empty_array;
    for (const auto& e : l)
        v.push_back(e);
    return v;
}

// Serves both as the payload to send and as the expected reply, since the two have the same shape:
// [{"e": "mts"}, {"e": "tp"}].
value status(const char* mode, const char* resolution = "tp")
{
    return arr({value{{"e", mode}}, value{{"e", resolution}}});
}

// A tuning source whose master comes and goes as the test sets `connected`. A provider built on it
// has to be replaced before it is destroyed.
class ScriptedSource : public mts_esp::ClientKit
{
  public:
    bool connected{false};
    // Only a non-null handle: the other overrides ignore their client argument, so the pointer is
    // never used as a Client.
    mts_esp::Client* registerClient() override { return reinterpret_cast<mts_esp::Client*>(this); }
    void deregisterClient(mts_esp::Client*) noexcept override {}
    bool hasMaster(const mts_esp::Client*) noexcept override { return connected; }
    double retuningInSemitones(const mts_esp::Client*, int, int) noexcept override { return 0.0; }
    int mapSize(const mts_esp::Client*) noexcept override { return 19; }
};

// Shares its name with the engine's own EngineTuning, which is why the tests reach that type's
// modes through the alias TuningModes.
struct EngineTuning : ::testing::Test
{
    EngineTuning() { m.attach(client); }

    Engine& e() { return *m.engine; }
    tuning::TuningProvider& provider() { return *e().tuning.provider; }
    void dispatch(test::MessageId id, const value& payload)
    {
        m.dispatch(test::envelope(id, payload));
    }
    // Sends both texts in one message, scale first; an empty string stands for a text that is not
    // given.
    void sendTexts(const std::string& scl, const std::string& kbm)
    {
        dispatch(test::ClientId::ApplySclKbm, arr({scl, kbm}));
    }

    // Picks one field from each recorded report, in the order sent: 1 is the title, 2 the message
    // text.
    std::vector<std::string> reports(std::size_t field = 2)
    {
        std::vector<std::string> out;
        for (const auto& r : client.withId(test::reportId))
            out.push_back(r.object.get_array().at(field).get_string());
        return out;
    }

    test::ManualEngine m;
    test::RecordingClient client;
};
} // namespace

TEST_F(EngineTuning, FreshEngineStartsInMtsModeWithEqualTemperamentUntilAReset)
{
    // The configured mode and the provider's mode differ at this point. They come together when
    // resetFromTuningMode runs, which turns this same configured mode into MTS_ESP in the next
    // test.
    EXPECT_EQ(e().runtimeConfig.tuningMode, TuningModes::MTS_CONTINUOUS);
    EXPECT_EQ(e().runtimeConfig.tuningZoneResolution, TuningModes::TUNED_PITCH);
    EXPECT_TRUE(e().runtimeConfig.mpeTuningAwareness);
    EXPECT_TRUE(e().runtimeConfig.pitchBendTuningAwareness);
    // No MTS-ESP library on this machine: no source, so the provider starts in equal temperament.
    EXPECT_EQ(provider().getMode(), ProviderMode::EQUAL_TEMPERAMENT);
    EXPECT_FALSE(provider().hasMTSSource());
    EXPECT_TRUE(e().tuning.sclContents.empty());
}

TEST_F(EngineTuning, TuningModeMapsOntoTheProvider)
{
    struct Case
    {
        TuningModes::TuningMode mode;
        bool tableValid;
        ProviderMode provider;
        TuningModes::TuningMode after;
    };
    // SCL_KBM without a valid table is the one combination that also rewrites the configured mode.
    // The others leave it as it was, whether or not a table is there.
    for (const Case c :
         {Case{TuningModes::TWELVE_TET, false, ProviderMode::EQUAL_TEMPERAMENT,
               TuningModes::TWELVE_TET},
          {TuningModes::TWELVE_TET, true, ProviderMode::EQUAL_TEMPERAMENT, TuningModes::TWELVE_TET},
          {TuningModes::MTS_CONTINUOUS, false, ProviderMode::MTS_ESP, TuningModes::MTS_CONTINUOUS},
          {TuningModes::MTS_CONTINUOUS, true, ProviderMode::MTS_ESP, TuningModes::MTS_CONTINUOUS},
          {TuningModes::MTS_NOTE_ON, true, ProviderMode::MTS_ESP, TuningModes::MTS_NOTE_ON},
          {TuningModes::SCL_KBM, true, ProviderMode::STATIC_TABLE, TuningModes::SCL_KBM},
          {TuningModes::SCL_KBM, false, ProviderMode::EQUAL_TEMPERAMENT, TuningModes::TWELVE_TET}})
    {
        // The cases share one provider, so each sets or clears the table first. An empty table
        // will do, as only its validity matters to the mode.
        if (c.tableValid)
            provider().setStaticTable({});
        else
            provider().clearStaticTable();
        e().runtimeConfig.tuningMode = c.mode;
        e().tuning.resetFromTuningMode();
        EXPECT_EQ(provider().getMode(), c.provider) << c.mode << " " << c.tableValid;
        EXPECT_EQ(e().runtimeConfig.tuningMode, c.after) << c.mode << " " << c.tableValid;
        EXPECT_EQ(provider().isTableValid(), c.tableValid);
    }
    // A mode outside the enumeration changes nothing.
    provider().setMode(ProviderMode::STATIC_TABLE);
    // The last case left the provider in equal temperament. It was moved to the table just above,
    // so that a fallback for unknown modes would be noticed.
    e().runtimeConfig.tuningMode = static_cast<TuningModes::TuningMode>(9);
    e().tuning.resetFromTuningMode();
    EXPECT_EQ(provider().getMode(), ProviderMode::STATIC_TABLE);
}

TEST_F(EngineTuning, ScaleTextsSwitchToTheTableWhichLaterModesKeep)
{
    sendTexts(quarterTones, "");
    EXPECT_EQ(e().runtimeConfig.tuningMode, TuningModes::SCL_KBM);
    EXPECT_EQ(provider().getMode(), ProviderMode::STATIC_TABLE);
    // Two notes make a period of 100 cents, so key 61 lies 50 cents above key 60 where equal
    // temperament has 100. That gives the offset of -0.5 below.
    EXPECT_EQ(provider().notesPerPeriod(false), 2);
    // Key 61 sounds half a semitone above key 60.
    EXPECT_NEAR(provider().pitchOffsetForNote(0, 61, 61, false), -0.5f, 1e-4f);
    EXPECT_EQ(client.withId(40).back().object, arr({quarterTones, ""}));
    EXPECT_EQ(client.withId(39).back().object, status("sclkbm"));

    // MTS-ESP chosen: the table stays but is not used.
    dispatch(test::ClientId::ApplyTuningStatus, status("mts"));
    EXPECT_EQ(provider().getMode(), ProviderMode::MTS_ESP);
    EXPECT_TRUE(provider().isTableValid());
    // Exactly 0 although the table is still valid: the mode decides whether the table is
    // consulted.
    EXPECT_EQ(provider().pitchOffsetForNote(0, 61, 61, false), 0.f);
    // Back to the scale: the same table, not rebuilt.
    dispatch(test::ClientId::ApplyTuningStatus, status("sclkbm", "k"));
    EXPECT_EQ(provider().getMode(), ProviderMode::STATIC_TABLE);
    EXPECT_NEAR(provider().pitchOffsetForNote(0, 61, 61, false), -0.5f, 1e-4f);
    EXPECT_EQ(client.withId(39).back().object, status("sclkbm", "k"));
    EXPECT_TRUE(reports().empty());
}

TEST_F(EngineTuning, MappingWithoutScaleUsesTheBuiltInScale)
{
    sendTexts("", sevenKeys);
    // The built-in scale's text is stored and sent to the client in place of the empty one, so
    // both sides name the scale in use.
    EXPECT_EQ(e().tuning.sclContents, tuning::TuningManager::defaultScale());
    EXPECT_EQ(e().tuning.kbmContents, sevenKeys);
    // The period counts the mapping's seven keys, not the notes of the scale.
    EXPECT_EQ(provider().notesPerPeriod(false), 7);
    // Key 61 is one step above middle key 60 and plays degree 2, which in the built-in scale is
    // note 62.
    EXPECT_EQ(provider().retuneNote(0, 61, false), 62);
    EXPECT_EQ(client.withId(40).back().object,
              arr({tuning::TuningManager::defaultScale(), sevenKeys}));
}

TEST_F(EngineTuning, EmptyTextsClearTheTable)
{
    sendTexts(quarterTones, "");
    ASSERT_TRUE(provider().isTableValid());
    // Two empty texts ask for the table to be dropped, while a single empty one is filled in or
    // left out of the mapping.
    sendTexts("", "");
    EXPECT_FALSE(provider().isTableValid());
    EXPECT_TRUE(e().tuning.sclContents.empty());
    // The scale mode has no table left and falls back to equal temperament.
    EXPECT_EQ(e().runtimeConfig.tuningMode, TuningModes::TWELVE_TET);
    EXPECT_EQ(provider().getMode(), ProviderMode::EQUAL_TEMPERAMENT);
    EXPECT_EQ(client.withId(40).back().object, arr({"", ""}));
    EXPECT_EQ(client.withId(39).back().object, status("12t"));
}

TEST_F(EngineTuning, TextsThatDoNotBuildChangeNothing)
{
    sendTexts(quarterTones, "");
    // Leaves the scale mode first, so that a bad text that was applied after all would show as a
    // switch back to it.
    dispatch(test::ClientId::ApplyTuningStatus, status("mtsno"));
    // Drops the replies to the setup, so the checks for no message 40 or 39 cover the two bad
    // texts alone.
    client.clear();
    // This scale promises three notes and holds one; the mapping after it has -1 as its seventh
    // line. Each must give one report of its own.
    sendTexts("desc\n3\n100.0\n", "");
    sendTexts(quarterTones, "0\n0\n127\n60\n60\n261\n-1\n");
    EXPECT_EQ(reports(1), (std::vector<std::string>{"Tuning Error", "Tuning Error"}));
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "Read fewer notes than count in file. Count = 3 notes. Array size = 1",
                             "Invalid line 7. line='-1'. Bad character is '-/45'"}));
    EXPECT_EQ(e().tuning.sclContents, quarterTones);
    EXPECT_EQ(e().runtimeConfig.tuningMode, TuningModes::MTS_NOTE_ON);
    EXPECT_TRUE(provider().isTableValid());
    EXPECT_EQ(provider().getMode(), ProviderMode::MTS_ESP);
    EXPECT_TRUE(client.withId(40).empty());
    EXPECT_TRUE(client.withId(39).empty());
}

TEST_F(EngineTuning, ScaleModeWithoutTableRevertsAndTellsTheClient)
{
    dispatch(test::ClientId::ApplyTuningStatus, status("sclkbm"));
    EXPECT_EQ(e().runtimeConfig.tuningMode, TuningModes::TWELVE_TET);
    EXPECT_EQ(provider().getMode(), ProviderMode::EQUAL_TEMPERAMENT);
    // The reply names the mode that took effect, not the one asked for, so the client does not go
    // on showing the scale mode.
    EXPECT_EQ(client.withId(39).back().object, status("12t"));
}

TEST_F(EngineTuning, StoredStateRebuildsTheTableOrReportsOnce)
{
    struct Case
    {
        std::string scl;
        TuningModes::TuningMode storedMode;
        bool builds;
        TuningModes::TuningMode mode;
        ProviderMode provider;
    };
    for (const Case& c : std::vector<Case>{
             {quarterTones, TuningModes::SCL_KBM, true, TuningModes::SCL_KBM,
              ProviderMode::STATIC_TABLE},
             {"broken\n", TuningModes::SCL_KBM, false, TuningModes::TWELVE_TET,
              ProviderMode::EQUAL_TEMPERAMENT},
             {"broken\n", TuningModes::MTS_CONTINUOUS, false, TuningModes::MTS_CONTINUOUS,
              ProviderMode::MTS_ESP},
             {"", TuningModes::SCL_KBM, false, TuningModes::TWELVE_TET,
              ProviderMode::EQUAL_TEMPERAMENT},
         })
    {
        client.clear();
        provider().setStaticTable({}); // what an earlier state left
        e().editedColormap = "warm";
        // Fills the fields directly, as restored state would, and leaves parsing, choice of mode
        // and all messages to resetFromSclKbm.
        e().tuning.sclContents = c.scl;
        e().tuning.kbmContents = "";
        e().runtimeConfig.tuningMode = c.storedMode;
        e().tuning.resetFromSclKbm();

        EXPECT_EQ(provider().isTableValid(), c.builds) << c.scl;
        EXPECT_EQ(e().runtimeConfig.tuningMode, c.mode) << c.scl;
        EXPECT_EQ(provider().getMode(), c.provider) << c.scl;
        // A text that does not parse is kept as stored and is also sent to the client in message
        // 40.
        EXPECT_EQ(e().tuning.sclContents, c.scl);
        if (c.scl == "broken\n")
            EXPECT_EQ(reports(), (std::vector<std::string>{
                                     "The scale stored in this session did not parse, so tuning "
                                     "has reverted to 12-TET. Incomplete SCL content. Only able "
                                     "to read 1 lines of data. Found content up to reading scale "
                                     "count."}));
        else
            EXPECT_TRUE(reports().empty());
        // Takes all messages in the order they were sent, since the order itself is checked.
        const auto sent = client.snapshot();
        std::vector<std::int32_t> ids;
        for (const auto& s : sent)
            ids.push_back(s.id);
        // A report must come second, right after message 44. With it removed, both outcomes leave
        // the same sequence: 44, 40, 39.
        if (!reports().empty())
            ids.erase(ids.begin() + 1);
        EXPECT_EQ(ids, (std::vector<std::int32_t>{44, 40, 39})) << c.scl;
        EXPECT_EQ(client.withId(44).at(0).object, value("warm"));
        EXPECT_EQ(client.withId(40).at(0).object, arr({c.scl, ""}));
        // Message 39 has to carry the mode after any fallback, so it is sent after the table has
        // been decided.
        EXPECT_EQ(client.withId(39).at(0).object,
                  status(std::string(TuningModes::toStringTuningMode(c.mode)).c_str()));
    }
}

TEST_F(EngineTuning, PollPublishesTheSourceAtMostEveryHalfSecond)
{
    ScriptedSource source;
    source.connected = true;
    // A provider with a source starts in MTS_ESP, unlike the fixture's own, which has none.
    e().tuning.provider = std::make_unique<tuning::TuningProvider>(source);
    EXPECT_EQ(provider().getMode(), ProviderMode::MTS_ESP);

    e().tuning.pollMTSSource(1'000'000'000);
    EXPECT_TRUE(e().tuning.mtsSourcePresent.load());
    EXPECT_EQ(e().tuning.scaleLength.load(), 19);
    source.connected = false;
    // Times are in nanoseconds. This is 0.4 s after the first poll, too early, so the old answer
    // stays although the master has gone; the next, at exactly 0.5 s, is let through.
    e().tuning.pollMTSSource(1'400'000'000);
    EXPECT_TRUE(e().tuning.mtsSourcePresent.load());
    e().tuning.pollMTSSource(1'500'000'000);
    EXPECT_FALSE(e().tuning.mtsSourcePresent.load());
    e().tuning.provider = std::make_unique<tuning::TuningProvider>(); // before `source` goes
}

TEST(EngineTuningNames, NamesAndTheirDefaults)
{
    EXPECT_EQ(TuningModes::toStringTuningMode(TuningModes::SCL_KBM), "sclkbm");
    // Values outside the enumerations get a fixed word instead of failing: "err" for the tuning
    // types, "wtf" for the omni flavour.
    EXPECT_EQ(TuningModes::toStringTuningMode(static_cast<TuningModes::TuningMode>(4)), "err");
    EXPECT_EQ(TuningModes::toStringTuningZoneResolution(
                  static_cast<TuningModes::TuningZoneResolution>(-1)),
              "err");
    EXPECT_EQ(Engine::toStringOmniFlavor(static_cast<Engine::OmniFlavor>(3)), "wtf");
    EXPECT_EQ(TuningModes::fromStringTuningMode("mtsno"), TuningModes::MTS_NOTE_ON);
    // A name that is not known reads as the mode a fresh engine starts in, and the zone resolution
    // below does the same.
    EXPECT_EQ(TuningModes::fromStringTuningMode("equal"), TuningModes::MTS_CONTINUOUS);
    EXPECT_EQ(TuningModes::fromStringTuningZoneResolution("x"), TuningModes::TUNED_PITCH);
    EXPECT_EQ(Engine::fromStringOmniFlavor("choct"), Engine::CHANNEL_OCTAVE);
    // The word written for an invalid flavour is not recognised on reading and gives OMNI, so an
    // invalid value does not survive a round trip.
    EXPECT_EQ(Engine::fromStringOmniFlavor("wtf"), Engine::OMNI);
}

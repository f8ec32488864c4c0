// The tuning provider in its three modes, over a scripted MTS-ESP source, and the static table
// built from SCL and KBM texts.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mts-esp/MtsEspClient.h"
#include "tuning/TuningManager.h"
#include "tuning/TuningProvider.h"

using klvn::tuning::StaticTuningTable;
using klvn::tuning::TuningManager;
using klvn::tuning::TuningProvider;
using Mode = TuningProvider::Mode;

namespace
{
// A scripted source: registration may fail, the source may be connected or not, offsets per key
// and a map size. It records every key it was asked for.
class FakeKit : public mts_esp::ClientKit
{
  public:
    // The defaults describe a kit that registers clients but has no source connected, so a
    // provider built over it starts in equal temperament. Tests set these fields before or after
    // building the provider, and the methods read them afresh on each call.
    bool registers{true};
    bool connected{false};
    int size{12};
    std::map<int, double> offsets;
    mutable std::vector<std::pair<int, int>> asked;
    // Registrations minus deregistrations. It returns to 0 once each provider has released its
    // client.
    int registered{0};

    // The handle is the address of a private int, used purely as a non-null token. It must not be
    // dereferenced as a real client. A refused registration returns null and leaves the count
    // alone.
    mts_esp::Client* registerClient() override
    {
        if (!registers)
            return nullptr;
        ++registered;
        return reinterpret_cast<mts_esp::Client*>(&token);
    }
    // Null is ignored, so a provider whose registration failed cannot push the count below zero.
    void deregisterClient(mts_esp::Client* client) noexcept override
    {
        if (client)
            --registered;
    }
    bool hasMaster(const mts_esp::Client*) noexcept override { return connected; }
    // The query is logged before the lookup, so keys without an entry show up in the log too. They
    // answer 0.0. The connection flag plays no part here, which lets a test disconnect the source
    // and still get offsets.
    double retuningInSemitones(const mts_esp::Client*, int key, int channel) noexcept override
    {
        asked.emplace_back(key, channel);
        const auto it = offsets.find(key);
        return it == offsets.end() ? 0.0 : it->second;
    }
    int mapSize(const mts_esp::Client*) noexcept override { return size; }

  private:
    int token{0};
};

// Keys run from -256 to 255 and are stored at key + 256, so key 60 lands at index 316 and key -256
// at index 0. A key outside that range would write out of bounds. Entries not listed keep the
// table's default value.
StaticTuningTable tableWith(std::initializer_list<std::pair<int, float>> entries, int period = 12)
{
    StaticTuningTable t;
    for (const auto& [key, offset] : entries)
        t.offsets[static_cast<std::size_t>(key + 256)] = offset;
    t.notesPerPeriod = period;
    return t;
}
} // namespace

TEST(TuningProvider, ConstructionChoosesMtsOnlyWithAConnectedSource)
{
    FakeKit absent;
    absent.registers = false;
    FakeKit idle;
    FakeKit live;
    live.connected = true;
    {
        // The inner scope destroys the three providers before the registration counts are read
        // below, while the kits, declared outside it, outlive them.
        TuningProvider a(absent), b(idle), c(live);
        EXPECT_EQ(a.getMode(), Mode::EQUAL_TEMPERAMENT);
        EXPECT_EQ(b.getMode(), Mode::EQUAL_TEMPERAMENT);
        EXPECT_EQ(c.getMode(), Mode::MTS_ESP);
        EXPECT_FALSE(a.hasMTSSource());
        EXPECT_FALSE(b.hasMTSSource());
        EXPECT_TRUE(c.hasMTSSource());
        // Being in MTS mode does not make the static table valid; none has been set here.
        EXPECT_FALSE(c.isTableValid());
        EXPECT_EQ(live.registered, 1);
    }
    EXPECT_EQ(live.registered, 0);
    EXPECT_EQ(idle.registered, 0);
}

TEST(TuningProvider, StaticTableRoundsHalvesAwayFromZero)
{
    FakeKit kit;
    TuningProvider p(kit);
    p.setMode(Mode::STATIC_TABLE);
    struct Case
    {
        int key;
        float offset;
        int retuned;
    };
    // The sum of key and offset is rounded, not the offset alone: 60 - 0.5 = 59.5 gives 60,
    // whereas rounding -0.5 first would give 59. Below zero, -3 - 0.5 = -3.5 gives -4 and -3 + 0.5
    // = -2.5 gives -3.
    for (const Case c : {Case{60, 0.5f, 61},
                         {60, -0.5f, 60},
                         {60, 0.4999f, 60},
                         {-3, -0.5f, -4},
                         {-3, 0.5f, -3},
                         {0, -0.5f, -1},
                         {0, 0.f, 0}})
    {
        p.setStaticTable(tableWith({{c.key, c.offset}}));
        EXPECT_EQ(p.retuneNote(0, c.key, false), c.retuned) << c.key << " " << c.offset;
        // The arguments are the channel, the note that sounds and then the key whose tuning is
        // looked up. The result is what rounding left over: for key 60 with offset 0.5, 60.5 - 61
        // = -0.5.
        EXPECT_FLOAT_EQ(p.pitchOffsetForNote(0, c.retuned, c.key, false),
                        static_cast<float>(c.key) + c.offset - static_cast<float>(c.retuned));
    }
    EXPECT_TRUE(kit.asked.empty());
}

TEST(TuningProvider, KeysBeyondTheTableUseItsEnds)
{
    FakeKit kit;
    TuningProvider p(kit);
    p.setMode(Mode::STATIC_TABLE);
    p.setStaticTable(tableWith({{255, 3.f}, {-256, -2.f}}));
    // Only the table lookup is clamped, not the key itself: 300 borrows key 255's offset of 3 and
    // becomes 303, and -400 borrows key -256's offset of -2 and becomes -402.
    EXPECT_EQ(p.retuneNote(0, 300, false), 303);
    EXPECT_EQ(p.retuneNote(0, 255, false), 258);
    EXPECT_EQ(p.retuneNote(0, -400, false), -402);
    // Adding 3 to the largest int would overflow in integer arithmetic. The check asks just for a
    // positive result and leaves the exact value open.
    EXPECT_EQ(p.retuneNote(0, 2147483647, false) > 0, true);
    EXPECT_FLOAT_EQ(p.pitchOffsetForNote(0, -400, -400, false), -2.f);
}

TEST(TuningProvider, SkipTuningAndAnInvalidTableAreEqualTemperament)
{
    FakeKit kit;
    kit.connected = true;
    kit.size = 7;
    kit.offsets = {{60, 1.25}};
    TuningProvider p(kit);
    // The kit's map size is 7, the table's period is 5 and the default is 12, so a value leaking
    // from the wrong source would be recognisable. The table is stored while the provider is in
    // MTS mode and is still there when the mode changes.
    p.setStaticTable(tableWith({{60, 0.75f}}, 5));
    for (const Mode m : {Mode::EQUAL_TEMPERAMENT, Mode::MTS_ESP, Mode::STATIC_TABLE})
    {
        p.setMode(m);
        EXPECT_EQ(p.retuneNote(0, 60, true), 60);
        EXPECT_EQ(p.pitchOffsetForNote(0, 60, 60, true), 0.f);
        EXPECT_EQ(p.interpolatedPitchOffset(0, 60, 60, 0.5f, true), 0.f);
        EXPECT_EQ(p.notesPerPeriod(true), 12);
    }
    // Skipping must bypass the source, not merely discard its answer. The log holds offset
    // queries; map size queries are not recorded.
    EXPECT_TRUE(kit.asked.empty());

    p.setMode(Mode::STATIC_TABLE);
    EXPECT_EQ(p.notesPerPeriod(false), 5);
    EXPECT_FLOAT_EQ(p.pitchOffsetForNote(0, 60, 60, false), 0.75f);
    // The mode is not changed here, so static mode without a table has to fall back to 12 notes
    // and zero offsets by itself.
    p.clearStaticTable();
    EXPECT_FALSE(p.isTableValid());
    EXPECT_EQ(p.notesPerPeriod(false), 12);
    EXPECT_EQ(p.pitchOffsetForNote(0, 60, 60, false), 0.f);
    EXPECT_EQ(p.retuneNote(0, 60, false), 60);

    p.setMode(Mode::EQUAL_TEMPERAMENT);
    EXPECT_EQ(p.notesPerPeriod(false), 12);
    EXPECT_EQ(p.pitchOffsetForNote(0, 60, 60, false), 0.f);
}

TEST(TuningProvider, InterpolatedOffsetBetweenWholeKeys)
{
    FakeKit kit;
    TuningProvider p(kit);
    p.setMode(Mode::STATIC_TABLE);
    p.setStaticTable(tableWith({{60, 0.2f}, {61, 0.6f}, {-4, 1.0f}, {-3, 3.0f}}));
    EXPECT_NEAR(p.interpolatedPitchOffset(0, 60, 60, 0.f, false), 0.2f, 1e-5f);
    // The fraction blends the two neighbouring offsets, 0.2 + 0.5 * (0.6 - 0.2) = 0.4. It is not
    // itself added to the pitch, or the result would be 0.9.
    EXPECT_NEAR(p.interpolatedPitchOffset(0, 60, 60, 0.5f, false), 0.4f, 1e-5f);
    EXPECT_NEAR(p.interpolatedPitchOffset(0, 60, 60, 0.25f, false), 0.3f, 1e-5f);
    // The sum is taken in single precision around the key, hence the tolerance.
    // Below key 0 the fraction still lies between the two keys around it: -3.5 is halfway
    // between -4 and -3, not beyond -3.
    EXPECT_NEAR(p.interpolatedPitchOffset(0, -3, -3, -0.5f, false), 2.0f, 1e-5f);
    EXPECT_NEAR(p.interpolatedPitchOffset(0, -3, -3, 0.f, false), 3.0f, 1e-5f);
    // Relative to the played key: one whole key up adds one semitone.
    EXPECT_NEAR(p.interpolatedPitchOffset(0, 59, 60, 0.f, false), 1.2f, 1e-5f);
}

TEST(TuningProvider, MtsSourceAnswersPerKeyWithKeysClampedToMidi)
{
    FakeKit kit;
    kit.connected = true;
    kit.offsets = {{60, 0.5}, {61, -0.25}, {0, -1.0}, {127, 2.0}};
    TuningProvider p(kit);
    ASSERT_EQ(p.getMode(), Mode::MTS_ESP);
    // 60 + 0.5 = 60.5 rounds up to 61. The next line looks up key 61 against sounding note 60: 61
    // - 0.25 - 60 = 0.75. The interpolated value is the midpoint of 0.5 and -0.25.
    EXPECT_EQ(p.retuneNote(3, 60, false), 61);
    EXPECT_FLOAT_EQ(p.pitchOffsetForNote(3, 60, 61, false), 0.75f);
    EXPECT_FLOAT_EQ(p.interpolatedPitchOffset(3, 60, 60, 0.5f, false), 0.125f);

    // Clearing the log limits the loop below to the three calls with extreme arguments. The last
    // one starts at key 127, whose upper neighbour, 128, must not reach the kit.
    kit.asked.clear();
    p.pitchOffsetForNote(20, 200, 200, false);
    p.pitchOffsetForNote(-1, -30, -30, false);
    p.interpolatedPitchOffset(0, 127, 127, 0.5f, false);
    for (const auto& [key, channel] : kit.asked)
    {
        EXPECT_GE(key, 0);
        EXPECT_LE(key, 127);
        EXPECT_GE(channel, 0);
        EXPECT_LE(channel, 15);
    }
    // Clamping applies to the queried key alone. Key 200 takes key 127's offset of 2, and since
    // the sounding note is also 200, nothing else is added.
    EXPECT_FLOAT_EQ(p.pitchOffsetForNote(0, 200, 200, false), 2.f);
    EXPECT_FLOAT_EQ(p.pitchOffsetForNote(0, -30, -30, false), -1.f);

    // The source's map size, taken as a signed byte: negative means unknown.
    kit.size = 7;
    EXPECT_EQ(p.notesPerPeriod(false), 7);
    kit.size = -1;
    EXPECT_EQ(p.notesPerPeriod(false), 12);
    // 200 does not fit a signed byte and becomes -56, so it falls under the same rule as -1.
    kit.size = 200;
    EXPECT_EQ(p.notesPerPeriod(false), 12);

    // Connected or not, mode 1 keeps asking the kit (it answers with its own fallback).
    kit.connected = false;
    EXPECT_FALSE(p.hasMTSSource());
    EXPECT_EQ(p.retuneNote(0, 60, false), 61);
}

TEST(TuningProvider, NullClientInMtsModeIsEqualTemperament)
{
    FakeKit kit;
    kit.registers = false;
    // The fake reports a connected source whatever handle it is given, so the provider has to test
    // its own null handle before trusting that answer.
    kit.connected = true;
    kit.offsets = {{60, 0.5}};
    TuningProvider p(kit);
    p.setMode(Mode::MTS_ESP);
    EXPECT_FALSE(p.hasMTSSource());
    EXPECT_EQ(p.retuneNote(0, 60, false), 60);
    EXPECT_EQ(p.notesPerPeriod(false), 12);
    EXPECT_TRUE(kit.asked.empty());
}

// ---- Static tables from texts ----------------------------------------------------------------

TEST(StaticTuningTable, EqualTemperamentTextsGiveNoOffsets)
{
    StaticTuningTable t;
    std::string error;
    ASSERT_TRUE(TuningManager::buildStaticTable(TuningManager::defaultScale(),
                                                TuningManager::defaultMapping(), t, error))
        << error;
    // The check covers the whole table, including the keys outside 0 to 127.
    for (const float o : t.offsets)
        EXPECT_NEAR(o, 0.f, 1e-4f);
    EXPECT_EQ(t.notesPerPeriod, 12);
}

TEST(StaticTuningTable, OffsetsAndNotesPerPeriod)
{
    const std::string quarterTones = "quarter tones\n24\n" + []
    {
        std::string s;
        // The tones run from 50.0 to 1200.0 cents, and the last one is the period, so 24 keys span
        // an octave.
        for (int i = 1; i <= 24; ++i)
            s += std::to_string(i * 50) + ".0\n";
        return s;
    }();
    StaticTuningTable t;
    std::string error;
    ASSERT_TRUE(TuningManager::buildStaticTable(quarterTones, "", t, error)) << error;
    EXPECT_EQ(t.notesPerPeriod, 24);
    // Key 60 stays; each key above it is half a semitone up from the one before.
    EXPECT_NEAR(t.offsets[60 + 256], 0.f, 1e-4f);
    // Offsets are measured from the key's equal-tempered pitch. Key 62 is two quarter tones above
    // 60 and sounds as 61, hence -1. Key 84 sounds as 72, hence -12, and key 36 sounds as 48,
    // hence 12.
    EXPECT_NEAR(t.offsets[62 + 256], -1.f, 1e-4f);
    EXPECT_NEAR(t.offsets[84 + 256], -12.f, 1e-4f);
    EXPECT_NEAR(t.offsets[36 + 256], 12.f, 1e-4f);

    // Seven keys cover scale degree 12, so the map repeats after 7 keys while the pitch rises an
    // octave. Notes per period then follows the map size, 7, and not the scale's 12 tones.
    const std::string sevenKeys = "! m\n7\n0\n127\n60\n60\n261.6255653\n12\n0\n2\n4\n5\n7\n9\n11\n";
    ASSERT_TRUE(TuningManager::buildStaticTable(TuningManager::defaultScale(), sevenKeys, t, error))
        << error;
    EXPECT_EQ(t.notesPerPeriod, 7);
    EXPECT_NEAR(t.offsets[61 + 256], 1.f, 1e-4f); // key 61 plays D
    EXPECT_NEAR(t.offsets[67 + 256], 5.f, 1e-4f); // key 67 plays the C above
}

TEST(StaticTuningTable, FailuresLeaveTheTableAlone)
{
    struct Case
    {
        std::string scl, kbm;
        const char* error;
    };
    const std::string zeroReference = "0\n0\n127\n60\n60\n0\n0\n";
    // The last two cases parse without error and fail only when pitches are computed: a reference
    // frequency of 0 and a negative ratio have no finite logarithm. Key -256 is named because it
    // is the lowest in the table.
    for (const Case& c : std::vector<Case>{
             {"", "", "No scale (SCL) provided."},
             {"desc\n", "",
              "Incomplete SCL content. Only able to read 1 lines of data. Found "
              "content up to reading scale count."},
             {TuningManager::defaultScale(), "-1\n",
              "Invalid line 1. line='-1'. Bad character is '-/45'"},
             {TuningManager::defaultScale(), zeroReference,
              "Scale produced a non-finite pitch at midi note -256"},
             {"d\n1\n-3/2\n", "", "Scale produced a non-finite pitch at midi note -256"},
         })
    {
        // The table starts with recognisable contents, so a partial write before the failure would
        // be noticed.
        StaticTuningTable t = tableWith({{10, 0.25f}}, 9);
        std::string error;
        EXPECT_FALSE(TuningManager::buildStaticTable(c.scl, c.kbm, t, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(t.offsets[10 + 256], 0.25f);
        EXPECT_EQ(t.notesPerPeriod, 9);
    }
}

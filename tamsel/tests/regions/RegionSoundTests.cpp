// Region opcodes of levels, stereo placement, crossfades, pitch, filters, equalisers and effect
// sends: (opcodes) -> member tables, the growth of the filter and equaliser lists, and refusals.
#include "RegionTestSupport.h"
#include "test_support/CapturedLog.h"

namespace sfz::test
{
namespace
{
// Feeds region opcodes through parseOpcode and checks what the region stores. Each row of the
// table applies its opcodes in order to a fresh region and reads one member back as a double, so
// that a single parameterised test can serve them all. Order within a row matters:
// pitch_keycenter=sample sets a flag and keeps an earlier key of 62, while a number given after it
// clears the flag. The tests after the table cover what one number cannot show: refused opcodes,
// log text, and the size and order of lists.
const MemberCase soundCases[] = {
    // Levels and stereo: bounds are kept, not enforced
    {{{"volume", "60"}}, [](const Region& r) -> double { return r.volume; }, 60},
    {{{"gain", "-6"}}, [](const Region& r) -> double { return r.volume; }, -6},
    {{{"volume", "1e400"}},
     [](const Region& r) -> double { return r.volume; },
     std::numeric_limits<double>::infinity()},
    {{{"amplitude", "50"}}, [](const Region& r) -> double { return r.amplitude; }, 0.5},
    {{{"amplitude", "x"}}, [](const Region& r) -> double { return r.amplitude; }, 1.0},
    {{{"pan", "-100"}}, [](const Region& r) -> double { return r.pan; }, -1.0},
    {{{"width", "150"}}, [](const Region& r) -> double { return r.width; }, 1.5},
    {{{"position", "25"}}, [](const Region& r) -> double { return r.position; }, 0.25},
    {{{"amp_keycenter", "a4"}}, [](const Region& r) -> double { return r.amp_keycenter; }, 69},
    {{{"amp_keytrack", "-3"}}, [](const Region& r) -> double { return r.amp_keytrack; }, -3},
    {{{"amp_veltrack", "-50"}}, [](const Region& r) -> double { return r.amp_veltrack; }, -0.5},
    {{{"amp_veltrack_oncc4", "40"}},
     [](const Region& r) -> double { return r.ampVeltrackCC.getWithDefault(4).modifier; },
     0.4},
    {{{"amp_veltrack_curvecc4", "3"}},
     [](const Region& r) -> double { return r.ampVeltrackCC.getWithDefault(4).curve; },
     3},
    {{{"amp_veltrack_curvecc4", "256"}},
     [](const Region& r) -> double { return r.ampVeltrackCC.getWithDefault(4).curve; },
     0},
    {{{"gain_random", "3"}}, [](const Region& r) -> double { return r.amp_random; }, 3},
    {{{"group_amplitude", "20"}}, [](const Region& r) -> double { return r.group_amplitude; }, 0.2},
    {{{"master_volume", "-12"}}, [](const Region& r) -> double { return r.master_volume; }, -12},
    {{{"rt_decay", "-5"}}, [](const Region& r) -> double { return r.rt_decay; }, 0},
    {{{"rt_decay", "300"}}, [](const Region& r) -> double { return r.rt_decay; }, 300},
    {{{"ampeg_depth", "5"}, {"ampeg_vel2depth", "5"}},
     [](const Region& r) -> double { return r.connections.size(); },
     0},
    // Crossfades
    {{{"xfin_lokey", "c3"}}, [](const Region& r) -> double { return r.xfin_key_range.low; }, 48},
    {{{"xfin_hikey", "200"}}, [](const Region& r) -> double { return r.xfin_key_range.high; }, 0},
    {{{"xfout_lokey", "100"}},
     [](const Region& r) -> double { return r.xfout_key_range.low; },
     100},
    {{{"xfout_hikey", "x"}}, [](const Region& r) -> double { return r.xfout_key_range.high; }, 127},
    {{{"xfin_hivel", "63"}},
     [](const Region& r) -> double { return r.xfin_vel_range.high; },
     std::nextafter(64.0f / 127.0f, 0.0f)},
    {{{"xfout_lovel", "x"}}, [](const Region& r) -> double { return r.xfout_vel_range.low; }, 1},
    {{{"xf_velcurve", "gain"}},
     [](const Region& r) -> double { return static_cast<int>(r.xf_velcurve); },
     0},
    {{{"xfin_locc7", "127"}},
     [](const Region& r) -> double { return r.xfin_cc_range.getWithDefault(7).low; },
     1},
    {{{"xfin_locc7", "127"}},
     [](const Region& r) -> double { return r.xfin_cc_range.getWithDefault(7).high; },
     0},
    {{{"xfout_hicc7", "0"}},
     [](const Region& r) -> double { return r.xfout_cc_range.getWithDefault(7).high; },
     std::nextafter(1.0f / 127.0f, 0.0f)},
    {{{"xfout_hicc7", "0"}},
     [](const Region& r) -> double { return r.xfout_cc_range.getWithDefault(7).low; },
     1},
    // Pitch
    {{{"pitch_keycenter", "62"}, {"pitch_keycenter", "sample"}},
     [](const Region& r) -> double { return r.pitch_keycenter; },
     62},
    {{{"pitch_keycenter", "sample"}},
     [](const Region& r) -> double { return r.pitchKeycenterFromSample; },
     1},
    {{{"pitch_keycenter", "sample"}, {"pitch_keycenter", "62"}},
     [](const Region& r) -> double { return r.pitchKeycenterFromSample; },
     0},
    {{{"pitch_keycenter", "Sample"}},
     [](const Region& r) -> double { return r.pitch_keycenter; },
     60},
    {{{"pitch_keytrack", "0"}}, [](const Region& r) -> double { return r.pitch_keytrack; }, 0},
    {{{"pitch_random", "50"}}, [](const Region& r) -> double { return r.pitch_random; }, 50},
    {{{"pitch_veltrack_oncc1", "1200"}},
     [](const Region& r) -> double { return r.pitchVeltrackCC.getWithDefault(1).modifier; },
     1200},
    {{{"transpose", "-12"}}, [](const Region& r) -> double { return r.transpose; }, -12},
    {{{"tune", "-25"}}, [](const Region& r) -> double { return r.pitch; }, -25},
    {{{"bendup", "1200"}}, [](const Region& r) -> double { return r.bend_up; }, 1200},
    {{{"bend_down", "x"}}, [](const Region& r) -> double { return r.bend_down; }, -200},
    {{{"bend_step", "0"}}, [](const Region& r) -> double { return r.bend_step; }, 1},
    {{{"bend_step", "5000"}}, [](const Region& r) -> double { return r.bend_step; }, 5000},
    {{{"bend_smooth", "-1"}}, [](const Region& r) -> double { return r.bend_smooth; }, 0},
    {{{"bend_smooth", "500"}}, [](const Region& r) -> double { return r.bend_smooth; }, 500},
    // Filters and equalisers
    {{{"cutoff", "500"}}, [](const Region& r) -> double { return r.filters.at(0).cutoff; }, 500},
    {{{"resonance2", "6"}}, [](const Region& r) -> double { return r.filters.at(1).resonance; }, 6},
    {{{"fil_gain", "-3"}}, [](const Region& r) -> double { return r.filters.at(0).gain; }, -3},
    {{{"fil2_keytrack", "100"}},
     [](const Region& r) -> double { return r.filters.at(1).keytrack; },
     100},
    {{{"fil1_keycenter", "c5"}},
     [](const Region& r) -> double { return r.filters.at(0).keycenter; },
     72},
    {{{"fil_veltrack", "2400"}},
     [](const Region& r) -> double { return r.filters.at(0).veltrack; },
     2400},
    {{{"fil1_veltrack_oncc2", "-600"}},
     [](const Region& r) -> double
     { return r.filters.at(0).veltrackCC.getWithDefault(2).modifier; },
     -600},
    {{{"fil1_veltrack_curvecc2", "5"}},
     [](const Region& r) -> double { return r.filters.at(0).veltrackCC.getWithDefault(2).curve; },
     5},
    {{{"cutoff_random", "100"}},
     [](const Region& r) -> double { return r.filters.at(0).random; },
     100},
    {{{"fil2type", "hpf_2p"}},
     [](const Region& r) -> double { return static_cast<int>(r.filters.at(1).type); },
     9},
    {{{"filtype", "brf_1p"}},
     [](const Region& r) -> double { return static_cast<int>(r.filters.at(0).type); },
     7},
    {{{"eq1_bw", "0.5"}},
     [](const Region& r) -> double { return r.equalizers.at(0).bandwidth; },
     0.5},
    {{{"eq2_freq", "800"}},
     [](const Region& r) -> double { return r.equalizers.at(1).frequency; },
     800},
    {{{"eq2_freq", "800"}},
     [](const Region& r) -> double { return r.equalizers.at(0).bandwidth; },
     1},
    {{{"eq3_gain", "x"}}, [](const Region& r) -> double { return r.equalizers.size(); }, 3},
    {{{"eq1_vel2freq", "1000"}},
     [](const Region& r) -> double { return r.equalizers.at(0).vel2frequency; },
     1000},
    {{{"eq1_vel2gain", "6"}},
     [](const Region& r) -> double { return r.equalizers.at(0).vel2gain; },
     6},
    {{{"eq1_type", "hshelf"}},
     [](const Region& r) -> double { return static_cast<int>(r.equalizers.at(0).type); },
     3},
    // Effect sends
    {{{"effect1", "150"}}, [](const Region& r) -> double { return r.gainToEffect.at(1); }, 0},
    {{{"effect256", "100"}}, [](const Region& r) -> double { return r.gainToEffect.size(); }, 257},
};

// GoogleTest runs every instantiation of a suite with every TEST_P of that suite. A fixture of its
// own keeps these rows from being mixed with those of another table built on MemberTable.
class SoundTable : public MemberTable
{
};
// A value that cannot be read leaves the default, yet the opcode still counts as taken:
// amplitude=x reads 1.0 and bend_down=x reads -200. Upper bounds of velocity and controller ranges
// are stored just below the next step, so xfin_hivel=63 gives the float before 64/127 and values
// between steps 63 and 64 stay inside. Setting one end leaves the other at its default, even when
// that puts low above high, as xfin_locc7=127 does with 1 and 0.
TEST_P(SoundTable, LevelPitchFilterAndSendOpcodes)
{
    // Every opcode of a row must be taken, so refused ones cannot go in the table. The tolerance
    // grows with the expected value, 0.0024 for 2400 but 1e-6 for 0.2; an infinite value is
    // compared for equality, because the difference of two infinities is NaN.
    expectMember(GetParam());
}
// The generated tests are named by row index, so a row inserted in the middle renumbers those
// after it. The opcodes that PrintTo writes identify a failing row more reliably.
INSTANTIATE_TEST_SUITE_P(SfzRegionSound, SoundTable, ::testing::ValuesIn(soundCases));

TEST(SfzRegionSound, FilterNumberGrowsTheListWithDefaults)
{
    // Opcode numbers count from 1 and the list from 0, so cutoff3 writes filters[2] and has to
    // create the two entries before it.
    const Region region = regionWith({{"cutoff3", "500"}});
    // The lines below index the list, so a wrong size has to end the test here.
    ASSERT_EQ(region.filters.size(), 3u);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(region.filters[i].cutoff, 0.0f);
        // The default shape is a real one, lpf_2p, and not the none that an unknown type name
        // stores.
        EXPECT_EQ(region.filters[i].type, FilterShape::lpf_2p);
    }
    EXPECT_EQ(region.filters[2].cutoff, 500.0f);
    EXPECT_GE(region.filters.capacity(), 3u);
    // A lower number later never shrinks the list.
    EXPECT_EQ(regionWith({{"cutoff3", "500"}, {"cutoff1", "100"}}).filters.size(), 3u);
}

TEST(SfzRegionSound, NumberZeroAndTooLargeNumbersAreRefused)
{
    // Zero has no place in lists counted from 1, while 65, 100 and 65535 lie beyond the limit of
    // 64. Velocity points end at 127, so 128 is refused as well.
    for (const char* name : {"fil0_type", "eq0_gain", "cutoff0", "resonance0_oncc1", "eq0_bw_oncc1",
                             "amp_velcurve_128", "cutoff65535", "eq65_freq", "fil100_gain"})
    {
        std::vector<bool> taken;
        const Region region = regionWith({{name, "3"}}, &taken);
        EXPECT_FALSE(taken[0]) << name;
        // The number has to be checked before any list grows, or a refused cutoff65535 would leave
        // thousands of default filters behind. Connections are checked too, since two of the names
        // end in a controller suffix.
        EXPECT_TRUE(region.filters.empty() && region.equalizers.empty() &&
                    region.velocityPoints.empty() && region.connections.empty())
            << name;
    }
    // The largest numbers allowed still work.
    EXPECT_EQ(regionWith({{"cutoff64", "3"}}).filters.size(), maxFiltersPerRegion);
    // The numbers in these names are written out, so they must follow any change of the two
    // limits.
    EXPECT_EQ(regionWith({{"eq64_gain", "3"}}).equalizers.size(), maxEqualizersPerRegion);
}

TEST(SfzRegionSound, VelocityTrackControllerRefusedAfterTheFilterExists)
{
    std::vector<bool> taken;
    const Region region = regionWith({{"fil2_veltrack_oncc512", "100"}}, &taken);
    EXPECT_FALSE(taken[0]);
    // Here the filter number is valid and the list grows before the controller is refused. A
    // refused opcode can therefore still leave default filters behind, unlike one refused for its
    // filter number.
    ASSERT_EQ(region.filters.size(), 2u);
    EXPECT_TRUE(region.filters[1].veltrackCC.empty());
}

TEST(SfzRegionSound, UnknownFilterAndEqualiserTypesWarnAndStoreNone)
{
    // The messages are written while the opcodes are parsed, so the capture has to start before
    // the region is built.
    instruments::test::startLogCapture();
    const Region region = regionWith({{"fil1_type", "apf_1p"}, {"eq1_type", "Peak"}});
    // The whole text is compared, so one more message, or the two in another order, fails the
    // test.
    EXPECT_EQ(instruments::test::endLogCapture(),
              "Unknown/unsupported filter type: apf_1p\nUnknown EQ type: Peak\n");
    // The unknown name replaces the default lpf_2p; the filter does not keep its earlier shape.
    EXPECT_EQ(region.filters.at(0).type, FilterShape::none);
    EXPECT_EQ(region.equalizers.at(0).type, EqShape::None);
}

TEST(SfzRegionSound, VelocityCurvePointsKeepTheirOrder)
{
    std::vector<bool> taken;
    const Region region = regionWith(
        {{"amp_velcurve_64", "0.5"}, {"amp_velcurve_32", "0.2"}, {"amp_velcurve_128", "1"}},
        &taken);
    EXPECT_EQ(taken, (std::vector<bool>{true, true, false}));
    using Point = std::pair<std::uint8_t, float>;
    // Points stay in the order of the opcodes, 64 before 32, so code that reads them cannot take
    // them as sorted by velocity.
    EXPECT_EQ(region.velocityPoints, (std::vector<Point>{{64, 0.5f}, {32, 0.2f}}));
}

TEST(SfzRegionSound, EffectSendsGrowWithZerosAndIgnoreNumbersOutOfRange)
{
    std::vector<bool> taken;
    const Region region =
        regionWith({{"effect2", "50"}, {"effect0", "50"}, {"effect300", "50"}}, &taken);
    // An effect number out of range still counts as taken and is then ignored, whereas filter and
    // equaliser opcodes with such a number are refused.
    EXPECT_EQ(taken, (std::vector<bool>{true, true, true}));
    // Effect numbers index the list directly: effect2 needs three entries and fills the gap at 1
    // with zero. Entry 0 keeps its 1.0, which shows that effect0 changed nothing.
    EXPECT_EQ(region.gainToEffect, (std::vector<float>{1.0f, 0.0f, 0.5f}));
}
} // namespace
} // namespace sfz::test

// The "MISC" tab's decisions: the phasor button texts, the rate held as a power of two (the
// quantisation of a ratio, typed rates and their texts) and the panel's rectangles.
#include <gtest/gtest.h>

#include <string>

#include "sidebar-logic/MiscPanelLogic.h"

namespace
{
using namespace klvn::ui::app::edit_screen;
using Sync = PhasorStorage::SyncMode;
using Division = PhasorStorage::Division;
using klvn::ui::app::RectI;

// The expected text is a base name picked by sync mode and zone flag, plus a suffix picked by the
// phase: 0.25 adds +90 degrees, 1 adds RND. A sync value outside the enum leaves the base name
// empty and keeps the suffix, hence " RND" with its leading space.
TEST(MiscPanelLogic, ThePhasorModeTextNamesTheSyncAndThePhase)
{
    struct Case
    {
        Sync sync;
        float phase;
        bool forZone;
        const char* text;
    };
    const Case cases[] = {
        {Sync::sp, 0.f, true, "SONG"},
        {Sync::sp, 0.25f, true, "SONG +90\xC2\xB0"},
        {Sync::vp, 0.5f, true, "VOICE +180\xC2\xB0"},
        {Sync::vp, 0.75f, false, "GROUP +270\xC2\xB0"},
        {Sync::sp, 1.f, true, "SONG RND"},
        {Sync::sp, 0.8f, true, "SONG"}, // not a menu value: no suffix
        {static_cast<Sync>(7), 1.f, true, " RND"},
    };
    for (const auto& c : cases)
    {
        PhasorStorage p;
        p.syncMode = c.sync;
        p.phase = c.phase;
        EXPECT_EQ(phasorModeText(p, c.forZone), c.text) << c.phase;
    }
    // A value past the enum yields no text, so callers must test the result before showing it.
    EXPECT_FALSE(divisionText(static_cast<Division>(9)));
    EXPECT_EQ(divisionText(Division::op), "x BPM");
}

// Nearest is measured on the exponent, not on the ratio. 3/8 lies exactly midway between 1/4 and
// 1/2, but its base-2 logarithm is about -1.42, which rounds to -1 and gives 1/2. In the same way
// 3/4 (-0.42) becomes 1/1 and 6/4 (0.58) becomes 2/1. With Division::op the ratio stays as it is.
TEST(MiscPanelLogic, ANoteDivisionMakesTheRatioTheNearestPowerOfTwo)
{
    struct Case
    {
        Division division;
        int num, den, wantNum, wantDen;
    };
    const Case cases[] = {
        {Division::n, 3, 8, 1, 2},   {Division::n, 3, 4, 1, 1},  {Division::d, 6, 4, 2, 1},
        {Division::t, 1, 64, 1, 64}, {Division::op, 3, 8, 3, 8},
    };
    for (const auto& c : cases)
    {
        PhasorStorage p;
        p.division = c.division;
        p.numerator = c.num;
        p.denominator = c.den;
        quantizeRatio(p);
        EXPECT_EQ(std::make_pair(p.numerator, p.denominator), std::make_pair(c.wantNum, c.wantDen))
            << c.num << "/" << c.den;
    }
}

// Typed numbers round down to a power of two, unlike the ratios above: "3" gives 1, and "1/3"
// gives -1 because its denominator is read as 2. Whole numbers above 16 and text that is no rate
// fall back to -2, a quarter, while a too large denominator stops at -6. A d, t or n suffix is
// reported separately and is kept even when no number precedes it.
TEST(MiscPanelLogic, TypedRatesGiveTheirExponentAndDivision)
{
    struct Case
    {
        const char* text;
        int exponent;
        std::optional<Division> division;
    };
    const Case cases[] = {
        {"", -2, {}},
        {"0", -2, {}},
        {" -3", -2, {}},
        {"2", 1, {}},
        {"3", 1, {}},
        {"16", 4, {}},
        {"17", 4, {}},
        {"32", -2, {}},
        {"1/64", -6, {}},
        {"1/0", -2, {}},
        {"1/3", -1, {}},
        {"1/6", -2, {}},
        {"2/3t", -2, {}},
        {"3/4", -2, {}},
        {"1/4d", -2, Division::d},
        {"1/4D", -2, Division::d},
        {"d", -2, Division::d},
        {"1/8t", -3, Division::t},
        {"1/2n", -1, Division::n},
        {"1/2", -1, {}},
        // Beyond the rate range: held at 1 / 64, never an overflowing power of two.
        {"1/128", -6, {}},
        {"1/99999999999999999999", -6, {}},
    };
    for (const auto& c : cases)
    {
        const auto r = readTypedRate(c.text);
        EXPECT_EQ(r.exponent, c.exponent) << '"' << c.text << '"';
        EXPECT_EQ(r.division, c.division) << '"' << c.text << '"';
    }
    EXPECT_EQ(rateExponentText(4), "16 Wh");
    // Fractional exponents are rounded before they become text: 0.4 goes to 0, and -0.5 goes away
    // from zero to -1.
    EXPECT_EQ(rateExponentText(0.4f), "1 Wh");
    EXPECT_EQ(rateExponentText(-0.5f), "1 / 2");
    EXPECT_EQ(rateExponentText(-6), "1 / 64");
}

TEST(MiscPanelLogic, TheRowsLineUpOnlyAtTwentyPixels)
{
    const auto r = miscPanelRects(400, 120);
    EXPECT_EQ(r.rowHeight, 20);
    EXPECT_EQ(r.phasorWidth, 251);
    EXPECT_EQ(r.randomWidth, 131);
    for (int i = 0; i < 4; ++i)
    {
        const auto& p = r.phasors[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.mode, (RectI{23, 25 * (i + 1), 96, 20}));
        EXPECT_EQ(p.numerator.x, 127);
        EXPECT_EQ(p.slash.x, 150);
        EXPECT_EQ(p.denominator.x, 168);
        // The quantised button spans the numerator, slash and denominator columns, from 127 to
        // 188, and leaves 3 pixels before the division at 191.
        EXPECT_EQ(p.quantised, (RectI{127, 25 * (i + 1), 61, 20}));
        EXPECT_EQ(p.division.x, 191);
        EXPECT_EQ(r.randoms[static_cast<std::size_t>(i)].mode, (RectI{283, 25 * (i + 1), 108, 20}));
    }
    EXPECT_EQ(r.divider, (RectI{254, 0, 3, 120}));
    EXPECT_EQ(r.randomLabel, (RectI{260, 0, 131, 20}));

    EXPECT_EQ(miscPanelRects(350, 120).phasorWidth, 218) << "0.65 x 350 in single precision";
    EXPECT_EQ(miscPanelRects(350, 120).randomWidth, 113);

    // With rows of 24 the two columns drift apart: the fourth phasor row sits at 4 * (24 + 5) =
    // 116, the fourth random row 4 pixels higher.
    const auto tall = miscPanelRects(400, 140);
    EXPECT_EQ(tall.rowHeight, 24);
    EXPECT_EQ(tall.phasors[3].mode.y, 116);
    EXPECT_EQ(tall.randoms[3].mode.y, 112);

    // A panel smaller than its fixed margins must give sizes of 0, never negative ones.
    const auto tiny = miscPanelRects(10, 10);
    EXPECT_EQ(tiny.phasors[0].mode.w, 0);
    EXPECT_EQ(tiny.phasors[0].mode.h, 0);
}
} // namespace

// The response displays' curves and waveforms, checked against audio rendered through the
// engine's own processors of the same types: what a display draws is what the slot sounds like.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "sidebar-logic/EqDisplayLogic.h"
#include "processor_test_support.h"

namespace eq_display_logic_test
{
namespace ed = klvn::ui::app::edit_screen;

double toDecibels(double linear)
{
    return 20.0 * std::log10(linear);
}

// The column nearest `hz`.
const ed::CurvePoint& columnAt(const ed::Curve& c, double hz)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < c.size(); ++i)
        if (std::abs(std::log(c[i].frequency / hz)) < std::abs(std::log(c[best].frequency / hz)))
            best = i;
    return c[best];
}

double curveDbAt(const ed::Curve& c, double hz)
{
    return toDecibels(columnAt(c, hz).magnitude);
}

// The engine's processor of `type` with `floats` and `ints`, its gain in dB at `hz` measured on
// a rendered sine once its filters have settled.
double renderedGainDb(int type, const std::vector<float>& floats, double hz,
                      const std::vector<int>& ints = {})
{
    klvn::test::ProcessorSlot slot(static_cast<klvn::dsp::processor::ProcessorType>(type), false);
    std::copy(floats.begin(), floats.end(), slot.floats.begin());
    std::copy(ints.begin(), ints.end(), slot.ints.begin());
    const auto in = klvn::test::sineWave(hz, 0.25f, 48000, 48000.0);
    const auto out = klvn::test::renderThrough(slot, in, true);
    return toDecibels(klvn::test::toneAmplitude(out.left, hz, 48000.0, 24000) / 0.25);
}

// The curve against the rendered gain at the columns nearest each frequency (rendered at the
// column's own frequency).
void expectCurveSoundsAsDrawn(const ed::Curve& c, int type, const std::vector<float>& floats,
                              std::initializer_list<double> frequencies, double tolerance,
                              const std::vector<int>& ints = {})
{
    for (const double hz : frequencies)
    {
        const auto& p = columnAt(c, hz);
        EXPECT_NEAR(toDecibels(p.magnitude), renderedGainDb(type, floats, p.frequency, ints),
                    tolerance)
            << p.frequency << " Hz";
    }
}

TEST(EqDisplayCurves, ParametricCurveMatchesTheRenderedResponse)
{
    // Band 1: +6 dB at 1 kHz over an octave; the others flat.
    const float semitonesOf1k = static_cast<float>(12.0 * std::log2(1000.0 / 440.0));
    const std::vector<float> floats{6.f, semitonesOf1k, 1.f, 0.f, -18.f, 1.f, 0.f, 18.f, 1.f};
    ed::ProcessorStorage view;
    std::copy(floats.begin(), floats.end(), view.floatParams.begin());
    ed::ParametricEqFx fx;
    fx.storage = &view;
    std::array<ed::Curve, 4> curves;
    ed::parametricCurves(fx, 400, curves);
    ASSERT_EQ(curves[0].size(), 400u);
    EXPECT_NEAR(curves[0].front().frequency, 8.f, 0.01f);
    EXPECT_NEAR(curves[0].back().frequency, 23170.f, 1.f);
    EXPECT_NEAR(curveDbAt(curves[0], 1000.0), 6.0, 0.25);
    expectCurveSoundsAsDrawn(curves[0], 31, floats, {40.0, 100.0, 1000.0, 3000.0, 12000.0}, 0.2);
    EXPECT_NEAR(curveDbAt(curves[0], 40.0), 0.0, 0.2);
    EXPECT_NEAR(curveDbAt(curves[0], 12000.0), 0.0, 0.2);
    // The band curves: band 1 alone carries the peak; flat bands have unity sections.
    EXPECT_NEAR(curveDbAt(curves[1], 1000.0), 6.0, 0.25);
    for (const auto& p : curves[2])
        EXPECT_FLOAT_EQ(p.magnitude, 1.f);
}

TEST(EqDisplayCurves, ParametricCurveFollowsAnEditWithTheEffectsGlide)
{
    ed::ProcessorStorage view;
    view.floatParams = {0.f, 0.f, 1.f, 0.f, -18.f, 1.f, 0.f, 18.f, 1.f};
    ed::ParametricEqFx fx;
    fx.storage = &view;
    std::array<ed::Curve, 4> curves;
    ed::parametricCurves(fx, 200, curves);
    for (const auto& p : curves[0])
        EXPECT_FLOAT_EQ(p.magnitude, 1.f) << "all bands at 0 dB lie on the zero line";
    // After an edit the curve shows the effect's filters as they glide to the new design: each
    // rebuild nearer, until it shows the design.
    view.floatParams[0] = 12.f;
    double previous = 0.0;
    for (int rebuild = 0; rebuild < 12; ++rebuild)
    {
        ed::parametricCurves(fx, 200, curves);
        const double now = curveDbAt(curves[0], 440.0);
        EXPECT_GE(now, previous - 1e-6) << rebuild;
        if (rebuild == 0)
            EXPECT_LT(now, 11.5) << "the first rebuild shows the glide under way";
        previous = now;
    }
    EXPECT_NEAR(previous, 12.0, 0.05);
}

TEST(EqDisplayCurves, GraphicCurveMatchesTheRenderedResponse)
{
    const std::vector<float> floats{-6.f, 0.f, 0.f, 6.f, 0.f, 3.f};
    ed::ProcessorStorage view;
    std::copy(floats.begin(), floats.end(), view.floatParams.begin());
    ed::GraphicEqFx fx;
    fx.storage = &view;
    ed::Curve curve;
    ed::graphicCurve(fx, 300, curve);
    ASSERT_EQ(curve.size(), 300u);
    EXPECT_NEAR(curve.front().frequency, 32.f, 0.01f);
    EXPECT_NEAR(curve.back().frequency, 20171.f, 2.f);
    expectCurveSoundsAsDrawn(curve, 32, floats, {40.0, 250.0, 1600.0, 5000.0, 15000.0}, 0.3);
    EXPECT_NEAR(curveDbAt(curve, 1600.0), 6.0, 0.5);
}

TEST(EqDisplayCurves, MorphCurvesAreTheBlendAndEachEndPointAlone)
{
    ed::ProcessorStorage view;
    view.intParams[0] = 9; // "Formant E"
    view.intParams[1] = 1; // "Tone LP 1"
    ed::MorphEqFx fx;
    fx.storage = &view;
    ed::MorphEqCurves morph(&view);
    std::array<ed::Curve, 3> curves;
    auto prepare = [&](int k) { morph.designEndPoint(k); };
    morph.compute(fx, 1000, curves, prepare);
    // At morph 0 the settled blend lies on end point A, which sounds as drawn.
    for (std::size_t i = 0; i < curves[0].size(); i += 10)
        EXPECT_NEAR(toDecibels(curves[0][i].magnitude), toDecibels(curves[1][i].magnitude), 0.05)
            << i;
    expectCurveSoundsAsDrawn(curves[1], 33, {0.f, 0.f, 0.f, 0.f, 0.f}, {150.0, 560.0, 1000.0}, 0.2,
                             {9, 1});
    // "Gain" and "Freq1" move the blend and A, never B.
    const auto endB = curves[2];
    const auto blend = curves[0];
    view.floatParams[3] = 6.f;
    view.floatParams[1] = 0.5f;
    morph.compute(fx, 1000, curves, prepare);
    for (std::size_t i = 0; i < endB.size(); ++i)
        EXPECT_EQ(curves[2][i].magnitude, endB[i].magnitude);
    EXPECT_NE(curveDbAt(curves[0], 560.0), curveDbAt(blend, 560.0));
    // At morph 1 without offsets the settled blend lies on B.
    view.floatParams = {1.f, 0.5f, 0.f, 0.f, 0.f};
    for (int settle = 0; settle < 12; ++settle)
        morph.compute(fx, 1000, curves, prepare);
    for (std::size_t i = 0; i < curves[0].size(); i += 10)
        EXPECT_NEAR(toDecibels(curves[0][i].magnitude), toDecibels(curves[2][i].magnitude), 0.05)
            << i;
}

TEST(EqDisplayHandles, HandlesAndDragsMapFrequencyAndGain)
{
    ed::ProcessorStorage s;
    s.floatParams[0] = 24.f; // band 1 at +24 dB, 440 Hz
    s.floatParams[3] = -24.f;
    s.floatParams[4] = static_cast<float>(12.0 * std::log2(8.0 / 440.0));
    const auto top = ed::handleRect(s, 0, 231, 83);
    EXPECT_NEAR(top.y, -2.5f, 0.01f) << "+24 dB sits at the top edge";
    EXPECT_NEAR(top.x + 2.5f, 230.0 * (std::log2(440.0) - 3.0) / 11.5, 0.01);
    const auto leftBottom = ed::handleRect(s, 1, 231, 83);
    EXPECT_NEAR(leftBottom.x, -2.5f, 0.01f);
    EXPECT_NEAR(leftBottom.y, 83.f - 2.5f, 0.02f);
    s.floatParams[7] = std::nanf("");
    const auto lost = ed::handleRect(s, 2, 231, 83);
    EXPECT_TRUE(std::isfinite(lost.x) && std::isfinite(lost.y));
    EXPECT_FALSE(ed::handleHit(lost, 0.f, 0.f));
    EXPECT_TRUE(ed::handleHit(top, top.x - 5.f, top.y));
    EXPECT_FALSE(ed::handleHit(top, top.x + 10.f, top.y));
    // A drag at a handle's centre asks for the values the handle shows.
    const auto t = ed::handleTargetAt(top.x + 2.5f, top.y + 2.5f, 231, 83);
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->semitones, 0.f, 0.01f);
    EXPECT_NEAR(t->gainDb, 24.f, 0.01f);
    const auto left = ed::handleTargetAt(0.f, 41.5f, 231, 83);
    EXPECT_NEAR(left->semitones, -69.38f, 0.05f);
    EXPECT_NEAR(left->gainDb, 0.f, 0.01f);
    // Displays too small to map give nothing rather than a division by zero.
    EXPECT_FALSE(ed::handleTargetAt(0.f, 0.f, 1, 83));
    EXPECT_FALSE(ed::handleTargetAt(0.f, 0.f, 231, 0));
    // +24 dB is drawn 36 px above the zero line whatever the height; silence at the bottom.
    EXPECT_NEAR(ed::curveY(15.8489f, 83), 41.5f - 36.f, 0.2f);
    EXPECT_NEAR(ed::curveY(15.8489f, 200), 100.f - 36.f, 0.2f);
    EXPECT_EQ(ed::curveY(0.f, 83), 83.f);
    EXPECT_EQ(ed::curveY(std::nanf(""), 83), 83.f);
}

// Levels from a hostile slot read the decibel table's ends (or 0 dB for NaN), never past it.
TEST(EqDisplayLevels, LevelsOutsideTheTableReadItsEnds)
{
    const ed::fxAdapterBase base;
    const struct
    {
        float db;
        double linear;
    } cases[] = {{-6.f, 0.5011872},
                 {0.f, 1.0},
                 {-384.f, std::pow(10.0, -384.0 / 20.0)},
                 {-1000.f, std::pow(10.0, -384.0 / 20.0)},
                 {-1e30f, std::pow(10.0, -384.0 / 20.0)},
                 {1e9f, std::pow(10.0, 127.0 / 20.0)},
                 {std::nanf(""), 1.0}};
    for (const auto& c : cases)
    {
        const double got = ed::fxAdapter::dbToLinear(&base, c.db);
        EXPECT_NEAR(got, c.linear, c.linear * 1e-3) << c.db;
    }
}

TEST(SinePlusWaveform, OnePeriodOfTheRootFillsTheWidth)
{
    ed::ProcessorStorage view;
    view.floatParams = {7.f, 12.f, 43.02f, -1.f, -0.5f, 1.f}; // the root alone, full level
    ed::SinePlusFx fx, pristine;
    fx.storage = pristine.storage = &view;
    const auto wave = ed::sinePlusWaveform(fx, pristine, view, 100);
    ASSERT_EQ(wave.first.size(), 100u) << "seven blocks, the last cut";
    EXPECT_TRUE(wave.second.empty());
    EXPECT_EQ(view.floatParams[0], 7.f) << "the stored root pitch is restored";
    // One period of a sine from phase zero: a 480 Hz tone at 48 kHz.
    const auto& period = wave.first;
    const double a = klvn::test::toneAmplitude(period, 480.0, 48000.0);
    EXPECT_GT(a, 0.5);
    EXPECT_NEAR(period[0], 0.f, 0.02f * a);
    EXPECT_NEAR(std::abs(period[25]), a, 0.03 * a) << "a quarter period in";
    EXPECT_NEAR(period[75], -period[25], 0.03 * a);
    EXPECT_NEAR(klvn::test::toneAmplitude(period, 960.0, 48000.0), 0.0, 0.02 * a);
    // The same settings draw the same waveform again, and stereo offsets the two channels.
    EXPECT_EQ(ed::sinePlusWaveform(fx, pristine, view, 100).first, wave.first);
    view.intParams[2] = 1;
    const auto stereo = ed::sinePlusWaveform(fx, pristine, view, 100);
    ASSERT_EQ(stereo.second.size(), 100u);
    for (std::size_t i = 0; i < 100; ++i)
        EXPECT_NEAR(stereo.second[i] - stereo.first[i], 0.2f, 1e-5f) << "root alone in both";
    EXPECT_TRUE(ed::sinePlusWaveform(fx, pristine, view, 0).first.empty());
}
} // namespace eq_display_logic_test

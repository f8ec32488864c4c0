// The cubic throw rescaler over a modulation depth: the widget's value is the cube root of the
// depth, texts and typed text stay in the depth's terms, and a source that goes first is survived.
#include <gtest/gtest.h>

#include <memory>

#include "connector_test_support.h"
#include "nxa/jucegui/component-adapters/ThrowRescaler.h"
#include "connectors/PayloadDataAttachment.h"
#include "test_support/CapturedLog.h"

namespace
{
using namespace klvn::ui::connectors;
using nxa::jucegui::component_adapters::CubicThrowRescaler;

struct Row
{
    float depth{0.f};
};
using DepthAtt = PayloadDataAttachment<Row>;

ParamMetaData depthDescription()
{
    auto md = ParamMetaData{}.asPercentBipolar().withName("Depth");
    md.hasTextForm = true;
    return md;
}

TEST(CubicThrowRescaler, TheWidgetSeesTheCubeRootOfTheDepthBothWays)
{
    Row row;
    DepthAtt att(depthDescription(), row.depth);
    CubicThrowRescaler<DepthAtt> throwOf(att);
    EXPECT_EQ(throwOf.getLabel(), "Depth");
    EXPECT_EQ(throwOf.getMin(), -1.f);
    EXPECT_EQ(throwOf.getMax(), 1.f);
    EXPECT_TRUE(throwOf.isBipolar());
    EXPECT_EQ(throwOf.getDefaultValue(), 0.f);

    struct Case
    {
        float depth;
        float widget;
    };
    for (const auto c : {Case{0.f, 0.f}, Case{1.f, 1.f}, Case{-1.f, -1.f}, Case{0.125f, 0.5f},
                         Case{-0.125f, -0.5f}, Case{0.5f, 0.7937005f}, Case{0.015625f, 0.25f}})
    {
        row.depth = c.depth;
        EXPECT_NEAR(throwOf.getValue(), c.widget, 1e-6f) << c.depth;
        throwOf.setValueFromGUI(c.widget);
        EXPECT_NEAR(row.depth, c.depth, 1e-6f) << c.widget;
    }
    row.depth = 0.125f;
    EXPECT_FLOAT_EQ(throwOf.getValue01(), 0.75f);
    // Texts are the depth's own, of the real value.
    EXPECT_EQ(throwOf.getValueAsString(), att.getValueAsStringFor(0.125f));
    EXPECT_EQ(throwOf.getValueAsStringFor(0.5f), "12.50 %");

    // A typed text is in the depth's terms: 25 % of the depth, not of the throw.
    EXPECT_TRUE(throwOf.setValueAsString("25"));
    EXPECT_NEAR(row.depth, 0.25f, 1e-6f);
}

TEST(CubicThrowRescaler, ItPassesUserChangesOnButNotTheModels)
{
    Row row;
    DepthAtt att(depthDescription(), row.depth);
    int sent = 0;
    att.onGuiValueChanged = [&](const DepthAtt&) { ++sent; };
    CubicThrowRescaler<DepthAtt> throwOf(att);
    klvn::test::CountingListener slider;
    throwOf.addGUIDataListener(&slider);
    throwOf.setValueFromGUIQuantized(0.5f);
    EXPECT_EQ(sent, 1);
    att.setValueFromModel(0.9f);
    EXPECT_EQ(slider.changes, 0) << "the row repaints the slider itself";
    throwOf.removeGUIDataListener(&slider);
}

TEST(CubicThrowRescaler, ASourceGoneFirstLeavesAQuietAdapter)
{
    Row row;
    auto att = std::make_unique<DepthAtt>(depthDescription(), row.depth);
    CubicThrowRescaler<DepthAtt> throwOf(*att);
    instruments::test::startLogCapture();
    att.reset();
    EXPECT_NE(instruments::test::endLogCapture().find("weak source vanished before rescaler"),
              std::string::npos);
    instruments::test::startLogCapture();
    EXPECT_EQ(throwOf.getValue(), 0.f);
    throwOf.setValueFromGUI(0.5f);
    EXPECT_EQ(throwOf.getValueAsString(), "");
    EXPECT_NE(instruments::test::endLogCapture().find("no source in 'under()'"), std::string::npos);
    EXPECT_EQ(row.depth, 0.f);
}
} // namespace

// Every test of this program runs with JUCE's message manager on the test thread and no display
// (DISPLAY names no server, as in every test program): the widgets are painted into images and
// driven through their handlers.
#include <memory>

#include "widget_test_support.h"

namespace
{
class JuceWithoutDisplay : public ::testing::Environment
{
  public:
    void SetUp() override { juce_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce_.reset(); }

  private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce_;
};

[[maybe_unused]] auto* const juceEnvironment =
    ::testing::AddGlobalTestEnvironment(new JuceWithoutDisplay);
} // namespace

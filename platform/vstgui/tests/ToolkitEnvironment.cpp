// Keeps the windowing library running for the whole test program, with the test fonts
// registered.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

class ToolkitEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        // These tests need no window: DISPLAY names no server, as in every test program.
        toolkit = std::make_unique<VSTGUI::ScopedToolkit>();
        VSTGUI::getPlatformFactory().registerFontsFromFolder(toolkit_test::kTestFontFolder);
    }
    void TearDown() override { toolkit.reset(); }

  private:
    std::unique_ptr<VSTGUI::ScopedToolkit> toolkit;
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

} // namespace

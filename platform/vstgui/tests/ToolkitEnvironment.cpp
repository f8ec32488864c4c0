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
        // These tests need no window. Without DISPLAY the windowing library would try ":0",
        // which on a shared machine may be another program's server, gone before these end:
        // name one that cannot exist instead.
        ::setenv("DISPLAY", ":no-display", 0);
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

// The editor's system operations: deferred actions, images and their fit, and the programs
// started for a text file, a folder or an address (as argument arrays, never shell text).
#include "editor/PlatformOperations.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace
{
using namespace tamsel;
using namespace VSTGUI;

TEST(PlatformOperations, ADeferredActionRunsOnceAfterItsDelayAndLeavesNoTimer)
{
    // Time passes in this test when the seam clock is advanced by hand, so the delays below are
    // exact milliseconds and nothing sleeps.
    toolkit_test::SeamScope seams;
    // Counted after the scope is built, so whatever the scope itself creates is in both counts and
    // the last check sees just what callLater left behind.
    const auto before = CBaseObject::liveObjects();
    int first = 0, second = 0;
    callLater([&] { ++first; }, 10);
    callLater([&] { ++second; }, 20);
    // One millisecond short of the first delay. The next step makes it exactly 10, so the action
    // is due at its delay and not one tick later.
    seams.clock.advance(9);
    EXPECT_EQ(first, 0);
    seams.clock.advance(1);
    EXPECT_EQ(first, 1);
    // Goes past the second delay of 20 and over many multiples of 10; a timer that repeated would
    // raise the first count above 1 here.
    seams.clock.advance(100);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(seams.clock.runningCount(), 0u);
    EXPECT_EQ(CBaseObject::liveObjects(), before);
}

TEST(PlatformOperations, ImagesArePremultipliedExactlyAndLargeOnesShrinkToFit)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("tamsel-image-" + std::to_string(::getpid()) + ".png");
    const unsigned char pixel[4] = {200, 100, 50, 128};
    ASSERT_TRUE(stbi_write_png(path.c_str(), 1, 1, 4, pixel, 4));
    auto bitmap = loadImageFile(path.string());
    // Removed before the assertion that can end the test, so a failed load leaves no file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(bitmap);
    const uint32_t argb = bitmap->copyPremultipliedPixels().at(0);
    // Each colour is multiplied by alpha and divided by 255, then rounded: 200 * 128 / 255 is
    // 100.4 and gives 100, 100 gives 50 and 50 gives 25. Alpha itself stays 128 in the top byte,
    // followed by red, green and blue.
    EXPECT_EQ(argb, (128u << 24) | (100u << 16) | (50u << 8) | 25u);
    EXPECT_FALSE(loadImageFile("/no/such/image.png"));

    struct Case
    {
        CPoint image, view;
        double scale;
    };
    // The scale is the larger of the two ratios of image to view, and not below 1. 800x400 in
    // 400x335 has ratios 2 and 1.19 and gives 2; 400x670 is decided by its height; 300x200 is
    // smaller than the view and is not enlarged.
    const Case cases[] = {{{800, 400}, {400, 335}, 2},
                          {{300, 200}, {400, 335}, 1},
                          {{400, 670}, {400, 335}, 2},
                          {{775, 515}, {775, 515}, 1}};
    for (const auto& c : cases)
    {
        CBitmap b(c.image);
        fitBitmap(b, c.view);
        EXPECT_DOUBLE_EQ(b.getScaleFactor(), c.scale) << c.image.x << "x" << c.image.y;
    }
}

TEST(PlatformOperations, FilesFoldersAndAddressesOpenThroughArgumentArrays)
{
    std::vector<std::vector<std::string>> started;
    setProgramLauncher(
        [&](const std::vector<std::string>& argv)
        {
            started.push_back(argv);
            return true;
        });
    // A shell would split this name at the space, end the command at the semicolon and run the
    // part in parentheses. It has to arrive as one unchanged element of the array.
    const std::string tricky = "/tmp/a b;$(rm -rf x)'\".sfz";
    EXPECT_TRUE(openFolder("/tmp/sfz folder"));
    EXPECT_TRUE(openUrl("https://example.org/?a=1&b=2"));
    ::setenv("XDG_CONFIG_HOME", "/nonexistent-config", 1);
    EXPECT_TRUE(openInTextEditor(tricky));
    ::unsetenv("XDG_CONFIG_HOME");
    // The launcher holds a reference to the local vector, so it is taken out before the vector
    // goes.
    setProgramLauncher(nullptr);
    EXPECT_EQ(started,
              (std::vector<std::vector<std::string>>{{"xdg-open", "/tmp/sfz folder"},
                                                     {"xdg-open", "https://example.org/?a=1&b=2"},
                                                     {"xdg-open", tricky}}));

    // The text/plain line under the first heading must not count, although it comes earlier. The
    // right heading ends in a carriage return and is still recognised, and of the two handlers in
    // the list the first is taken.
    EXPECT_EQ(textHandlerIn(
                  "[Added Associations]\ntext/plain=other.desktop\n[Default Applications]\r\n"
                  "text/html=web.desktop\ntext/plain=org.gnome.TextEditor.desktop;vim.desktop\n"),
              "org.gnome.TextEditor.desktop");
    // A handler is a plain file name; one with a path in it is dropped as if none were set.
    EXPECT_EQ(textHandlerIn("[Default Applications]\ntext/plain=../../bin/evil.desktop\n"), "");
    EXPECT_EQ(textHandlerIn(""), "");

    EXPECT_TRUE(launchProgram({"true"}));
    // A program that cannot be found must come back to the caller as false, not just fail in the
    // child.
    EXPECT_FALSE(launchProgram({"no-such-program-of-this-test"}));
    EXPECT_FALSE(launchProgram({}));
}
} // namespace

namespace
{
using namespace tamsel;

TEST(PlatformOperations, TheAboutBoxNamesTheProgramTheSystemAndTheProcessorOrItsFallbacks)
{
    // This is the name of the test executable itself, so renaming that target means changing this
    // text too.
    EXPECT_EQ(hostProgramName(), "tamsel_editor_tests");
    struct Case
    {
        const char* text;
        const char* name;
    };
    // The value may stand in double quotes, single quotes or none, and escaped quotes inside it
    // are resolved. NAME alone is not used, even when it comes first.
    const Case systems[] = {
        {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted'\n", "Single quoted"},
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"PRETTY_NAME=\"With \\\"quote\\\"\"\n", "With \"quote\""},
        {"PRETTY_NAME=\"\"\n", "Linux (unknown)"},
        {"NAME=x\n", "Linux (unknown)"},
        {"", "Linux (unknown)"},
    };
    for (const auto& c : systems)
        EXPECT_EQ(operatingSystemNameIn(c.text), c.name) << c.text;
    // The first model name wins when several processors are listed. A Hardware line is no
    // substitute, and a value of blanks counts as missing.
    const Case processors[] = {
        {"processor\t: 0\nmodel name\t: AMD EPYC 7B13 64-Core Processor\nmodel name\t: second\n",
         "AMD EPYC 7B13 64-Core Processor"},
        {"processor\t: 0\nHardware\t: BCM2835\n", "Unknown"},
        {"model name\t:   \n", "Unknown"},
    };
    for (const auto& c : processors)
        EXPECT_EQ(processorNameIn(c.text), c.name) << c.text;
    // The real answers differ from machine to machine, so all that can be asked of them is some
    // text; the fallbacks provide it even where nothing is found.
    EXPECT_FALSE(operatingSystemName().empty());
    EXPECT_FALSE(processorName().empty());
}
} // namespace

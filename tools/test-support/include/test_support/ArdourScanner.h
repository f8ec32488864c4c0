// Ardour's VST3 scanner run over a built bundle, for the tests that check a real host accepts
// it: the scanner loads the bundle, creates its classes, reads their buses and writes its cache
// entry, which it also prints. It runs only where Ardour is installed (ARDOUR_VST3_SCANNER
// names a scanner elsewhere, its libraries beside it); its cache goes to a folder of the test's
// own.
#pragma once

#include "test_support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace instruments::test
{
/// Expects the scanner to accept `bundle`, printing each of `expected` and none of
/// `unexpected`; skips the test where the scanner cannot run.
inline void expectArdourScannerAccepts(const std::string& bundle,
                                       const std::vector<std::string>& expected,
                                       const std::vector<std::string>& unexpected = {})
{
    namespace fs = std::filesystem;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitized bundle loads only into a sanitized process";
#endif
    const char* chosen = std::getenv("ARDOUR_VST3_SCANNER");
    const fs::path scanner = chosen && *chosen ? chosen : "/usr/lib/ardour7/ardour-vst3-scanner";
    if (!fs::exists(scanner))
        GTEST_SKIP() << "Ardour's VST3 scanner is not installed";
    const auto home = scratch("ardour-home");
    fs::create_directories(home);
    const auto r = run(scanner.string(), {"-f", "-v", bundle},
                       {"LD_LIBRARY_PATH=" + scanner.parent_path().string(),
                        "HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / "cache").string()});
    const auto all = r.out + r.err;
    ASSERT_EQ(r.exitCode, 0) << all;
    for (const auto& text : expected)
        EXPECT_NE(all.find(text), std::string::npos) << text << " missing from:\n" << all;
    for (const auto& text : unexpected)
        EXPECT_EQ(all.find(text), std::string::npos) << text << " in:\n" << all;
}
} // namespace instruments::test

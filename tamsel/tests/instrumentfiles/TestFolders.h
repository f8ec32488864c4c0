// A temporary folder per test, and the environment of a user whose home is such a folder (set
// before any test runs, so that the documents folder, found once per process, is a test one).
#pragma once

#include "../audio/AudioTestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace instrument_files_test
{
using audio_test::TempDir;

/// Sets an environment variable for the life of the object, then restores it.
class ScopedEnvironment
{
  public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    std::string old_;
    bool had_{false};
};

/// The process's test home: HOME and XDG_CONFIG_HOME point into it, SFZ_PATH is unset.
const std::filesystem::path& testHome();

/// A 0.1 s mono 16-bit WAV of a 440 Hz sine at 44.1 kHz.
inline audio_test::ByteVector sineWav()
{
    return audio_test::wav16(1, 44100, audio_test::sine16(4410, 1, 440.0, 44100.0));
}
} // namespace instrument_files_test

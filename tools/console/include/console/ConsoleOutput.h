// The console of the command-line tools (plugin-host, kelvane-import-state). A plug-in or the
// sampler's engine writes its detailed log (source paths, time stamps, notices) to the process's
// standard output; on a console that buries the few lines a user needs. So a tool takes standard
// output for its own lines before it loads or runs such code, and descriptor 1 then goes nowhere,
// or to standard error when the detailed log is asked for. Standard error is left as it is:
// warnings and errors in plain words stay on it.
//
// Main thread only, once, before any plug-in loads or any engine is built.
#pragma once

#include <cstdio>
#include <string_view>

namespace console
{
/// The environment variable that asks every tool for the detailed log ("1", or any value but
/// "" and "0").
inline constexpr const char* detailedLogVariable = "INSTRUMENTS_VERBOSE";

/// Whether the environment asks for the detailed log.
bool detailedLogRequested();

/// Keeps the process's standard output for the tool's own lines and points descriptor 1 at
/// standard error (`detailedLog`) or at the null device. Returns the stream of the tool's own
/// lines: standard output itself when the descriptors could not be rearranged.
std::FILE* takeStandardOutput(bool detailedLog);

/// Whether the detailed log was asked for at `takeStandardOutput` (false before it): the tools'
/// own notices (a plug-in's debug and info messages, for one) follow it too.
bool detailedLogShown();

/// Writes `text` to `out` and flushes it.
void writeLine(std::FILE* out, std::string_view text);
} // namespace console

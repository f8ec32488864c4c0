// The console of the command-line tools (plugin-host, kelvane-import-state, kelvane-describe).
// The code a tool links writes its detailed log (source paths, time stamps, notices) to the
// program's log (logging/Log.h); on a console that buries the few lines a user needs. So a tool
// sets the log before it runs such code: its lines go nowhere, or to standard error when the
// detailed log is asked for. Standard output holds the tool's own lines; the tool's own warnings
// and errors, in plain words, go to standard error.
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

/// Sets the program's log: every line, of every level, to standard error (`detailedLog`), or
/// none at all.
void showDetailedLog(bool detailedLog);

/// Whether the detailed log was asked for at `showDetailedLog` (false before it): the tools'
/// own notices (a plug-in's debug and info messages, for one) follow it too.
bool detailedLogShown();

/// Writes `text` to `out` and flushes it.
void writeLine(std::FILE* out, std::string_view text);
} // namespace console

/*
 * What the editor asks of the system: running an action a little later, its resource folder
 * (two levels above the plug-in's module file, then "Resources", as the bundle is laid out),
 * images from files, and the desktop's handlers for a text file, a folder or a web address,
 * started as programs of their own without a shell and without waiting for them.
 * User-interface thread only.
 */
#pragma once

#include "vstgui/vstgui.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tamsel
{
/// Runs `function` once, `milliseconds` later, from a toolkit timer. An owner may cancel what it
/// asked for and has not run yet (a closing editor does, so that nothing outlives it).
void callLater(std::function<void()> function, uint32_t milliseconds, const void* owner = nullptr);
void cancelLaterCalls(const void* owner);

/// The resource folder the toolkit's platform factory holds; set from the module's path on its
/// first use.
std::filesystem::path resourceFolder();
/// The folder two levels above the file of the module holding this code, + "Resources".
std::filesystem::path moduleResourceFolder();

/// An image file (UTF-8 path) as a bitmap with premultiplied pixels, or none.
VSTGUI::SharedPointer<VSTGUI::CBitmap> loadImageFile(const std::string& path);
/// Sets the bitmap's scale factor so that it fits a view of `size`, shrinking only.
void fitBitmap(VSTGUI::CBitmap& bitmap, const VSTGUI::CPoint& size);

/// Starts a program with its arguments (argv[0] looked up in PATH); true when it started.
using ProgramLauncher = std::function<bool(const std::vector<std::string>& argv)>;
/// Tests replace the launcher; an empty function restores the system's.
void setProgramLauncher(ProgramLauncher launcher);
bool launchProgram(const std::vector<std::string>& argv);

bool openInTextEditor(const std::string& path);
bool openFolder(const std::string& path);
bool openUrl(const std::string& url);
/// The desktop file of the user's text/plain handler in a mimeapps.list text, or "".
std::string textHandlerIn(const std::string& mimeapps);

// What the about box tells of the system.
/// The file name of the running program ("/proc/self/exe"), or "".
std::string hostProgramName();
/// PRETTY_NAME of an os-release text (quotes and escapes undone), else "Linux (unknown)".
std::string operatingSystemNameIn(const std::string& osRelease);
std::string operatingSystemName();
/// The first "model name" of a cpuinfo text, else "Unknown".
std::string processorNameIn(const std::string& cpuinfo);
std::string processorName();
} // namespace tamsel

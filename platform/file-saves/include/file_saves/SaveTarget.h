/*
 * Saving a file without losing the old one and without replacing what is not a file.
 *
 * A save names a path. What it writes is the save target: the path itself, or, when the path is a
 * symbolic link, the file the link points to (a chain of links is followed; a link stays a link).
 * A regular file, or a path where nothing is yet, is written through a temporary file beside it
 * that is renamed over it once it is whole, so a reader sees the old file or the new one. A
 * device, FIFO or socket is never renamed over: a command-line tool writes into it in place (so
 * `--out /dev/null` stays the device), a plug-in refuses it with a clear error. A folder is
 * refused by everyone.
 *
 * Threads: any thread (never the audio thread: this is file I/O).
 */
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace file_saves
{
/// A save that could not be made; what() is one line naming the path and the reason.
struct SaveError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

enum class TargetKind
{
    absent,  // nothing there yet: the save creates a regular file
    regular, // a regular file: replaced whole
    special, // a character or block device, a FIFO or a socket
    folder   // a folder or anything else no save may write
};

struct SaveTarget
{
    std::filesystem::path path; // the requested path, or the file its links lead to
    TargetKind kind = TargetKind::absent;
};

/// What a save at `requested` writes. Raises SaveError when a link cannot be read or its chain
/// does not end (a loop).
SaveTarget resolveSaveTarget(const std::filesystem::path& requested);

/// What a save does with a device, FIFO or socket.
enum class SpecialFiles
{
    writeInPlace, // open it and write the bytes into it (command-line tools)
    refuse        // raise SaveError (the plug-ins' patch, state, export and settings saves)
};

/// The one-line error a refused special target gets.
std::string notAFileMessage(const std::filesystem::path& requested);

/// Saves `bytes` at `requested` as described above. Raises SaveError, leaving the old file as it
/// was, when the save cannot be made whole.
void saveFile(const std::filesystem::path& requested, std::string_view bytes,
              SpecialFiles specialFiles);
} // namespace file_saves

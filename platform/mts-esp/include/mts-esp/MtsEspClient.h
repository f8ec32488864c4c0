/*
 * The MTS-ESP client layer: how a plug-in asks an MTS-ESP tuning source for per-note retuning.
 *
 * The MTS-ESP library is looked up at run time; nothing of it is linked at build time. Without
 * it `registerClient` gives a null handle, and every query on a null handle answers as
 * twelve-tone equal temperament (no source, no retuning, map size -1).
 *
 * `ClientKit` is the seam: the tuning provider talks to a kit only through it, so tests put a
 * scripted source in its place.
 *
 * Threads: `registerClient` and `deregisterClient` on the thread that builds and destroys the
 * provider; the queries on any thread (the audio thread included). Queries never allocate, lock
 * or log.
 */
#pragma once

#include <memory>
#include <string>

namespace mts_esp
{
/// One registered client; opaque to its users.
struct Client;

class ClientKit
{
  public:
    virtual ~ClientKit() = default;

    /// Registers one client with the source's library; null when there is none.
    virtual Client* registerClient() = 0;
    /// Releases a handle that `registerClient` gave; null is ignored.
    virtual void deregisterClient(Client* client) noexcept = 0;

    /// True when a tuning source is connected.
    virtual bool hasMaster(const Client* client) noexcept = 0;
    /// How far the source moves MIDI key `key` (0..127) on channel `channel` (0..15) from twelve-
    /// tone equal temperament, in semitones. Keys and channels outside are clamped.
    virtual double retuningInSemitones(const Client* client, int key, int channel) noexcept = 0;
    /// The number of keys after which the source's tuning repeats; negative when unknown.
    virtual int mapSize(const Client* client) noexcept = 0;
};

/// The process's kit over the MTS-ESP library, looked up once on first use in the places the
/// library installs itself. Lives until the process ends.
ClientKit& runtimeClientKit();

/// A kit over the library file at `libraryPath` (for tests with a stand-in library). When the
/// file cannot be loaded or lacks an entry point the kit behaves as with no library.
std::unique_ptr<ClientKit> clientKitForLibrary(const std::string& libraryPath);
} // namespace mts_esp

/*
 * klvn::clap_first::klvn_plugin::EditorWindow: the plug-in's editor window as the CLAP GUI
 * extension sees it, and EditorWindowHost, what the window may ask of the plug-in that owns it.
 *
 * The plug-in front knows no window system and no GUI toolkit: it forwards the host's GUI calls
 * (and, on Linux, the host's timer and fd callbacks) to an EditorWindow made at construction by
 * the EditorWindowFactory it was given. The editor layer implements both the factory and the
 * window; the plug-in file puts the two together. A plug-in made without a factory has no editor
 * window and answers the GUI calls as a plug-in without a GUI does.
 *
 * Ownership: the plug-in owns its window from its construction to its destruction, and destroys
 * it before anything else it owns. The host passed to the factory is the plug-in; it outlives
 * the window.
 *
 * Threads: every call, both ways, on the host's main thread (the GUI's thread).
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <clap/ext/gui.h>
#include <clap/ext/posix-fd-support.h>
#include <clap/host.h>
#include <clap/id.h>

namespace klvn::messaging
{
class MessageController;
}
namespace klvn::browser
{
class Browser;
}
namespace klvn::sample
{
class SampleManager;
}
namespace klvn::infrastructure
{
class DefaultsProvider;
}

namespace klvn::clap_first::klvn_plugin
{
/// What the engine publishes for the editor's meters, read without a lock; the generations
/// change whenever the voice display or the zones' activity changed.
struct EngineDisplayReading
{
    std::uint64_t voiceDisplayGeneration{0};
    std::int32_t voiceCount{0};
    std::uint64_t zoneActivityGeneration{0};
    float mainLevelLeft{0.f};
    float mainLevelRight{0.f};
    /// Percent of the block's real-time budget.
    float processingLoad{0.f};
    /// Loaded samples and the processors' memory pool together.
    std::uint64_t memoryBytes{0};
    /// Left and right meter values of buses 0 (main), 1 to 16 (parts) and 17 to 20 (aux).
    std::array<float, 42> busLevels{};
};

/// One entry of the engine's voice display: whether it sounds, the zone it plays and, per
/// sounding variant, the variant and its sample position.
struct EngineVoiceReading
{
    bool active{false};
    std::int32_t part{-1};
    std::int32_t group{-1};
    std::int32_t zone{-1};
    std::int16_t variantCount{0};
    std::array<std::int16_t, 16> variantIndex{};
    std::array<std::int64_t, 16> playPosition{};
    /// The voice's MIDI key, and whether that key is still held.
    std::int64_t key{-1};
    bool gated{false};
};

class EditorWindowHost
{
  public:
    virtual ~EditorWindowHost() = default;

    /// The engine's message controller, whose one client the editor is while it exists.
    virtual messaging::MessageController& editorMessageController() = 0;
    /// The user defaults (the editor's zoom lives there); null when there are none.
    virtual infrastructure::DefaultsProvider* editorUserDefaults() = 0;
    /// The engine's browser, which the editor's browser panes read; null when there is none.
    virtual browser::Browser* editorBrowser() { return nullptr; }
    /// The engine's sample manager, whose loaded samples the sample tab reads; null when there is
    /// none.
    virtual sample::SampleManager* editorSampleManager() { return nullptr; }
    /// The host's record, for the host's context-menu items in the editor's menus.
    virtual const clap_host_t* editorClapHost() const = 0;
    /// Fills `out` with the engine's display values; false (and `out` untouched) when there is
    /// no engine to read.
    virtual bool readEngineDisplay(EngineDisplayReading& /*out*/) const { return false; }
    /// Fills `out` with every entry of the engine's voice display; false (and `out` untouched)
    /// when there is no engine to read.
    virtual bool readVoiceDisplay(std::vector<EngineVoiceReading>& /*out*/) const { return false; }

    /// Asks the host to resize its window to `width` x `height` (host pixels). False when the
    /// host has no GUI extension or refuses.
    virtual bool requestEditorResize(std::uint32_t width, std::uint32_t height) = 0;
    /// Asks the host for a timer of about `periodMs` milliseconds and stores its id in `timerId`.
    /// False when the host has no timer support or refuses.
    virtual bool registerTimer(std::uint32_t periodMs, clap_id& timerId) = 0;
    /// Releases a timer registered above. False when the host has no timer support.
    virtual bool unregisterTimer(clap_id timerId) = 0;
    /// Asks the host to watch `fd` for the conditions in `flags` (CLAP_POSIX_FD_*). False when
    /// the host has no fd support or refuses.
    virtual bool registerPosixFd(int fd, clap_posix_fd_flags_t flags) = 0;
    /// Stops the host watching `fd`. False when the host has no fd support.
    virtual bool unregisterPosixFd(int fd) = 0;
};

/// Each member answers the CLAP GUI call of the same name; `width` and `height` are never null.
class EditorWindow
{
  public:
    virtual ~EditorWindow() = default;

    virtual bool isApiSupported(const char* api, bool isFloating) const = 0;
    virtual bool create(const char* api, bool isFloating) = 0;
    virtual void destroy() = 0;
    virtual bool setScale(double scale) = 0;
    virtual bool getSize(std::uint32_t* width, std::uint32_t* height) const = 0;
    virtual bool canResize() const = 0;
    virtual bool adjustSize(std::uint32_t* width, std::uint32_t* height) const = 0;
    virtual bool setSize(std::uint32_t width, std::uint32_t height) = 0;
    virtual bool setParent(const clap_window_t* window) = 0;
    virtual bool show() = 0;

    /// The host's callbacks for the timers and descriptors the window registered through its
    /// EditorWindowHost.
    virtual void onTimer(clap_id timerId) = 0;
    virtual void onPosixFd(int fd, clap_posix_fd_flags_t flags) = 0;
};

/// Makes the editor window of a new plug-in, which is `host`. May throw; the plug-in is then
/// not made.
using EditorWindowFactory = std::unique_ptr<EditorWindow> (*)(EditorWindowHost& host);
} // namespace klvn::clap_first::klvn_plugin

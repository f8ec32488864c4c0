/*
 * klvn::ui::app::LentServices: what the engine lends the editor (the lent role of
 * EditorRoles.h): the user defaults, the sample manager, the engine's browser and the CLAP host
 * record. Each may be null: an editor without an engine at hand, or before the editor window set
 * it.
 *
 * Ownership: none of them is owned here; each outlives the editor.
 *
 * Threads: every member on the user-interface thread (the host's main thread).
 */
#pragma once

#include <clap/host.h>

namespace klvn::infrastructure
{
class DefaultsProvider;
}
namespace klvn::browser
{
class Browser;
}
namespace klvn::sample
{
class SampleManager;
}

namespace klvn::ui::app
{
class LentServices
{
  public:
    virtual ~LentServices();

    /// The user defaults the editor was given; null when there are none.
    virtual infrastructure::DefaultsProvider* userDefaults() const = 0;
    /// The engine's sample manager (null without one); its `getSample` locks its own lookup.
    virtual sample::SampleManager* sampleManager() const = 0;
    /// The engine's browser (locations, container listings), read on this thread; null until
    /// the editor window sets it.
    browser::Browser* engineBrowser{nullptr};
    /// The CLAP host record, null until the editor window sets it; used only for host context
    /// menus.
    const clap_host_t* pluginHost{nullptr};
};
} // namespace klvn::ui::app

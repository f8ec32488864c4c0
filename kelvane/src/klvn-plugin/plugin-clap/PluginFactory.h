/*
 * The sampler library's front door: the plug-in descriptor, the plug-in factory that offers
 * exactly one plug-in, and the factory information that presents it to Audio Unit hosts.
 *
 * A plug-in factory carries the editor-window factory its plug-ins are made with (EditorWindow.h):
 * the library's exported `clap_entry` (ClapEntry.cpp) hands out one that makes the editor's
 * windows through `getFactory`; `pluginFactory` makes plug-ins without an editor window.
 *
 * Threads: every function here may be called from any thread; all results except
 * `makePluginFactory`'s are static data that lives until the library is unloaded.
 */
#pragma once

#include <clap/factory/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/wrapper/auv2.h>

#include "editor-window/EditorWindow.h"

namespace klvn::clap_first
{
/// A plug-in factory: the host sees `clap`, its first member; the plug-ins it makes get their
/// editor windows from `editorWindows` (null: no editor window).
struct PluginFactory
{
    clap_plugin_factory_t clap;
    klvn_plugin::EditorWindowFactory editorWindows;
};

/// The one plug-in's descriptor, built on first use and never freed.
const clap_plugin_descriptor_t* pluginDescriptor() noexcept;
/// The factory of plug-ins without an editor window.
const clap_plugin_factory_t* pluginFactory() noexcept;
/// A factory whose plug-ins get their editor windows from `editorWindows`; the caller keeps it
/// for as long as a host may use it.
PluginFactory makePluginFactory(klvn_plugin::EditorWindowFactory editorWindows) noexcept;
const clap_plugin_factory_as_auv2_t* auv2FactoryInfo() noexcept;

/// "clap.plugin-factory" gives `plugins` (without it, the factory of plug-ins without an editor
/// window), "clap.plugin-factory-info-as-auv2.draft0" the Audio Unit information; any other id
/// (or null) gives null.
const void* getFactory(const char* factoryId) noexcept;
const void* getFactory(const char* factoryId, const PluginFactory& plugins) noexcept;
} // namespace klvn::clap_first

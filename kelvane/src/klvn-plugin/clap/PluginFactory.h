/*
 * The sampler library's front door: the plug-in descriptor, the plug-in factory that offers
 * exactly one plug-in, and the factory information that presents it to Audio Unit hosts.
 *
 * The library's exported `clap_entry` (ClapEntry.cpp) hands these out through `getFactory`.
 *
 * Threads: every function here may be called from any thread; all results are static data
 * that lives until the library is unloaded.
 */
#pragma once

#include <clap/factory/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/wrapper/auv2.h>

namespace klvn::clap_first
{
/// The one plug-in's descriptor, built on first use and never freed.
const clap_plugin_descriptor_t *pluginDescriptor() noexcept;
const clap_plugin_factory_t *pluginFactory() noexcept;
const clap_plugin_factory_as_auv2_t *auv2FactoryInfo() noexcept;

/// "clap.plugin-factory" gives the plug-in factory, "clap.plugin-factory-info-as-auv2.draft0"
/// the Audio Unit information; any other id (or null) gives null.
const void *getFactory(const char *factoryId) noexcept;
} // namespace klvn::clap_first

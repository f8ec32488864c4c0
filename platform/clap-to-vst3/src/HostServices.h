#pragma once
// The CLAP host record a wrapped plug-in is created with.

#include <clap/host.h>

namespace clap_to_vst3
{
class WrappedPlugin;

// Fills `host` so that every call reaches `owner`. `name` must outlive the record.
void initHostRecord(clap_host_t& host, WrappedPlugin* owner, const char* name);
} // namespace clap_to_vst3

// Where the components report a host's call on the wrong thread (see setMisuseHandler in
// Wrapper.h). Internal to the wrapper.
#pragma once

namespace clap_to_vst3
{

// Any thread. `call` names the entry point, `rule` the thread it is for; both are literals.
void reportMisuse(const char* call, const char* rule);

} // namespace clap_to_vst3

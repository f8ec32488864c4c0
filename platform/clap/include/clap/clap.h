#pragma once
/* Our own declaration of the CLAP 1.2 plug-in ABI (entry, factory, plug-in, host, process,
   events, streams) and of the extensions this tree uses. Layouts, ids and constant values
   follow the published ABI so that any CLAP host or plug-in can talk to ours.

   Thread markers in the comments: [main thread], [audio thread], [thread-safe]. */

#include "audio-buffer.h"
#include "entry.h"
#include "events.h"
#include "factory/plugin-factory.h"
#include "fixedpoint.h"
#include "host.h"
#include "id.h"
#include "plugin-features.h"
#include "plugin.h"
#include "process.h"
#include "stream.h"
#include "string-sizes.h"
#include "version.h"

#include "ext/audio-ports.h"
#include "ext/context-menu.h"
#include "ext/gui.h"
#include "ext/latency.h"
#include "ext/log.h"
#include "ext/note-ports.h"
#include "ext/params.h"
#include "ext/posix-fd-support.h"
#include "ext/render.h"
#include "ext/state.h"
#include "ext/tail.h"
#include "ext/thread-check.h"
#include "ext/timer-support.h"

#include "wrapper/auv2.h"
#include "wrapper/host-information.h"
#include "wrapper/vst3.h"

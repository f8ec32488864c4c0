/*
 * The parameter descriptions of the processor types that run through `ProcessorShim` while
 * their sound is not built: 27 Auto Wah and 33 Morph. They carry the names, ranges, defaults,
 * units and texts the types' effects describe, so that stored values keep their ranges (slot
 * edits clamp to them) and the editor shows the real controls. Any other
 * type gets neutral records named by position.
 *
 * Threads: any but the audio thread (the records' texts allocate).
 */
#pragma once

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "dsp/processor/ProcessorRegistry.h"

namespace klvn::dsp::processor
{
/// Float parameter `index` of `type`; some depend on the key-tracking switch (`keytracked`).
nxa::basic_blocks::params::ParamMetaData shimFloatParamMetadata(ProcessorType type, int index,
                                                                bool keytracked);
/// Integer parameter `index` of `type`.
nxa::basic_blocks::params::ParamMetaData shimIntParamMetadata(ProcessorType type, int index);
} // namespace klvn::dsp::processor

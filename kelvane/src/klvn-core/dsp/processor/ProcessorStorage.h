/*
 * Processor slots of zones and groups as the processors see them: the slot record
 * (protocol/ProcessorStorage.h, which the editor shares) with the processor registry and the
 * record's member table (dsp/processor/ProcessorStorageMemberMetadata.cpp).
 *
 * Threads: as the record's.
 */
#pragma once

#include "dsp/processor/ProcessorRegistry.h"
#include "protocol/ProcessorStorage.h"
#include "utils/MemberMetadata.h"

namespace klvn
{
KLVN_DECLARE_MEMBER_METADATA(dsp::processor::ProcessorStorage,
                             "klvn::dsp::processor::ProcessorStorage");
} // namespace klvn

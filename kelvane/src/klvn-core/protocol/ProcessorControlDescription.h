/*
 * klvn::dsp::processor::ProcessorControlDescription: what the editor shows for one processor
 * slot: the type, its names, what it supports and the descriptions of its float and integer
 * parameters. Each zone and group keeps one per slot; the editor receives it with the slot's
 * storage (engine-to-client message 23) and reads it into the same record, so the record lives
 * here with the protocol (its JSON form: json_records/ProcessorControlDescriptionJson.h).
 *
 * A plain value; copied on the serialization thread and on the editor's thread. The counts say
 * how many of the nine float and five integer descriptions are in use (0..9 and 0..5). The
 * short name and the dependent-parameters flag are the engine's own: message 23 does not carry
 * them, and the editor's copy keeps their defaults.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "protocol/ProcessorStorage.h"

namespace klvn::dsp::processor
{
struct ProcessorControlDescription
{
    ProcessorType type{0};
    std::string typeDisplayName{"None"};
    std::string typeShortName{"None"};
    /// Integer parameters change the meaning of the float parameters.
    bool hasDependentParameters{false};
    bool supportsKeytrack{false};
    bool supportsTemposync{false};
    int32_t numFloatParams{0};
    std::array<nxa::basic_blocks::params::ParamMetaData, maxProcessorFloatParams>
        floatControlDescriptions{};
    int32_t numIntParams{0};
    std::array<nxa::basic_blocks::params::ParamMetaData, maxProcessorIntParams>
        intControlDescriptions{};
};
} // namespace klvn::dsp::processor

/*
 * The processor's brand name as it reports it through CPUID (the about screen's system line), or
 * "Unknown CPU" where it reports none. Callable from any thread.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace nxa::jucegui::components
{
std::string processorBrandString();
/// The brand text laid out from the registers of the three brand leaves, EAX to EDX each,
/// little-endian: the bytes up to the first zero, at most 48.
std::string brandStringFromLeaves(const std::array<std::uint32_t, 12>& registers);
} // namespace nxa::jucegui::components

#pragma once

namespace nxa::basic_blocks::dsp
{
// What the processor the code runs on offers beyond the build's baseline, for the kernels that
// carry a wider form beside their portable one. Each answer is asked of the processor once and
// then kept; on a build for another architecture both are false.
bool processorHasAvx2() noexcept;
bool processorHasAvx2AndFma() noexcept;
} // namespace nxa::basic_blocks::dsp

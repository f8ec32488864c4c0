#pragma once

namespace sfz
{
/// A stereo pair that a voice adds its frames into, times a gain (an effect bus's inputs).
struct VoiceSend
{
    float* left{nullptr};
    float* right{nullptr};
    float gain{0.0f};
};
} // namespace sfz

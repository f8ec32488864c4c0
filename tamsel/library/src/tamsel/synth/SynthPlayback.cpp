// The event entry points and the block render. Until voices play,
// events change nothing and a block renders silence.
#include "tamsel/synth/Synth.h"

#include "tamsel/synth/SynthImpl.h"

namespace sfz
{
void Synth::noteOn(int delay, int noteNumber, float velocity) noexcept
{
    (void)delay;
    (void)noteNumber;
    (void)velocity;
}

void Synth::noteOff(int delay, int noteNumber, float velocity) noexcept
{
    (void)delay;
    (void)noteNumber;
    (void)velocity;
}

void Synth::controllerChange(int delay, int ccNumber, float value) noexcept
{
    (void)delay;
    (void)ccNumber;
    (void)value;
}

void Synth::pitchBend(int delay, float value) noexcept
{
    (void)delay;
    (void)value;
}

void Synth::channelAftertouch(int delay, float value) noexcept
{
    (void)delay;
    (void)value;
}

void Synth::polyAftertouch(int delay, int noteNumber, float value) noexcept
{
    (void)delay;
    (void)noteNumber;
    (void)value;
}

void Synth::renderBlock(AudioSpan<float> buffer) noexcept
{
    buffer.fill(0.0f);
}
} // namespace sfz

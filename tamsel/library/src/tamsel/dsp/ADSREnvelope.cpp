#include "tamsel/dsp/ADSREnvelope.h"

#include <algorithm>
#include <cmath>

namespace sfz
{
namespace adsr_impl
{
float nonNegative(float value) noexcept
{
    return value >= 0.0f ? value : 0.0f;
}
float unit(float value) noexcept
{
    return value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
}
} // namespace adsr_impl

void ADSREnvelope::setSampleRate(float sampleRate) noexcept
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        sampleRate_ = sampleRate;
}

int ADSREnvelope::toFrames(float seconds) const noexcept
{
    const double frames = static_cast<double>(adsr_impl::nonNegative(seconds)) * sampleRate_;
    return static_cast<int>(std::min(frames + 0.5, 2.0e9));
}

float ADSREnvelope::coefficientFor(int frames) const noexcept
{
    if (frames <= 0)
        return 0.0f;
    return static_cast<float>(
        std::exp(std::log(static_cast<double>(exponentialResidual)) / frames));
}

void ADSREnvelope::reset(const ADSRParameters& parameters, int delayFrames) noexcept
{
    parameters_ = parameters;
    parameters_.sustain = adsr_impl::unit(parameters.sustain);
    parameters_.start = adsr_impl::unit(parameters.start);
    releasePending_ = false;
    releaseDelay_ = 0;
    triggerDelay_ = std::max(delayFrames, 0);
    level_ = 0.0f;
    enter(State::Delay);
}

void ADSREnvelope::startRelease(int delayFrames) noexcept
{
    if (state_ == State::Idle || state_ == State::Done || state_ == State::Release ||
        releasePending_)
        return;
    releasePending_ = true;
    releaseDelay_ = std::max(delayFrames, 0);
}

void ADSREnvelope::setReleaseTime(float seconds) noexcept
{
    parameters_.release = adsr_impl::nonNegative(seconds);
}

void ADSREnvelope::cancelRelease() noexcept
{
    releasePending_ = false;
    if (state_ == State::Release)
        enter(State::Decay);
}

void ADSREnvelope::enter(State state) noexcept
{
    state_ = state;
    switch (state)
    {
    case State::Delay:
        remaining_ = triggerDelay_ + toFrames(parameters_.delay);
        if (remaining_ > 0)
            break;
        [[fallthrough]];
    case State::Attack:
        state_ = State::Attack;
        level_ = parameters_.start;
        remaining_ = toFrames(parameters_.attack);
        if (remaining_ > 0)
        {
            step_ = (1.0f - level_) / static_cast<float>(remaining_);
            break;
        }
        [[fallthrough]];
    case State::Hold:
        state_ = State::Hold;
        level_ = 1.0f;
        remaining_ = toFrames(parameters_.hold);
        if (remaining_ > 0)
            break;
        [[fallthrough]];
    case State::Decay:
        state_ = State::Decay;
        remaining_ = toFrames(parameters_.decay);
        target_ = parameters_.sustain;
        coefficient_ = coefficientFor(remaining_);
        if (remaining_ > 0)
            break;
        [[fallthrough]];
    case State::Sustain:
        state_ = State::Sustain;
        level_ = parameters_.sustain;
        break;
    case State::Release:
        remaining_ = toFrames(parameters_.release);
        target_ = 0.0f;
        coefficient_ = coefficientFor(remaining_);
        if (remaining_ > 0)
            break;
        [[fallthrough]];
    case State::Done:
        state_ = State::Done;
        level_ = 0.0f;
        break;
    case State::Idle:
        level_ = 0.0f;
        break;
    }
}

float ADSREnvelope::next() noexcept
{
    switch (state_)
    {
    case State::Delay:
        if (--remaining_ <= 0)
            enter(State::Attack);
        return 0.0f;
    case State::Attack:
    {
        const float out = level_;
        level_ += step_;
        if (--remaining_ <= 0)
            enter(State::Hold);
        return out;
    }
    case State::Hold:
        if (--remaining_ <= 0)
            enter(State::Decay);
        return 1.0f;
    case State::Decay:
    case State::Release:
    {
        const float out = level_;
        level_ = target_ + (level_ - target_) * coefficient_;
        if (--remaining_ <= 0)
        {
            if (state_ == State::Decay)
                enter(State::Sustain);
            else
                enter(State::Done);
        }
        return out;
    }
    case State::Sustain:
        return level_;
    default:
        return 0.0f;
    }
}

void ADSREnvelope::getBlock(std::span<float> output) noexcept
{
    for (std::size_t i = 0; i < output.size(); ++i)
    {
        if (state_ == State::Sustain && !releasePending_)
        {
            // Held at the sustain level until a release comes.
            std::fill(output.begin() + static_cast<std::ptrdiff_t>(i), output.end(), level_);
            return;
        }
        if (releasePending_ && releaseDelay_-- <= 0)
        {
            releasePending_ = false;
            // A release during the delay ends the envelope; otherwise it starts from the
            // level reached.
            if (state_ == State::Delay)
                enter(State::Done);
            else
                enter(State::Release);
        }
        output[i] = next();
    }
}
} // namespace sfz

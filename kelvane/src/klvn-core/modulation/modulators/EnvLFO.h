/*
 * klvn::modulation::modulators::EnvLFO: the envelope-shaped modulator (shape "lenv"): one
 * 16-sample envelope whose rate comes from the LFO itself. Copies keep their envelope pointed at
 * themselves.
 */
#pragma once

#include "modulation/modulators/AdsrEnvelope.h"
#include "utils/SampleRateSupport.h"

namespace klvn::modulation::modulators
{
class EnvLFO : public SampleRateSupport
{
  public:
    EnvLFO() noexcept : envelope(this) {}
    EnvLFO(const EnvLFO& other) noexcept : SampleRateSupport(other), envelope(other.envelope)
    {
        envelope.rateProvider = this;
    }
    EnvLFO& operator=(const EnvLFO& other) noexcept
    {
        SampleRateSupport::operator=(other);
        envelope = other.envelope;
        envelope.rateProvider = this;
        return *this;
    }
    ~EnvLFO() = default;

    void onSampleRateChanged() override {}

    AdsrEnvelope<16> envelope;
};
} // namespace klvn::modulation::modulators

/*
 * klvn::SampleRateSupport: the sample rate an object runs at, with its reciprocal, and a
 * notification when it changes. A base of the engine, the patch, parts, groups, zones, voices
 * and processors.
 *
 * The rate is held in three pairs (rate, reciprocal), all 1.0 in a fresh object:
 *  - `sampleRate` / `sampleRateInv`: the rate the object renders at;
 *  - `hostSampleRate` / `hostSampleRateInv`: the host's rate, kept when an object renders at a
 *    multiple of it;
 *  - `oversampledRate` / `oversampledRateInv`: the rate of the object's oversampled path, which
 *    an object with one sets from its own notification (a group sets twice its rate).
 * `setSampleRate` writes all three and notifies only when the rate differs from the stored one.
 *
 * Threads: changed on the host's main thread while the audio thread is not processing, or on
 * the serialization thread for objects the audio thread does not see yet.
 */
#pragma once

namespace klvn
{
class SampleRateSupport
{
  public:
    SampleRateSupport() = default;
    SampleRateSupport(const SampleRateSupport&) = default;
    SampleRateSupport& operator=(const SampleRateSupport&) = default;
    SampleRateSupport(SampleRateSupport&&) noexcept = default;
    SampleRateSupport& operator=(SampleRateSupport&&) noexcept = default;

    /// Called after a new rate was stored.
    virtual void onSampleRateChanged() {}

    /// Stores `rate` and 1 / `rate` in every pair, then notifies; nothing when `rate` is the rate
    /// already stored.
    void setSampleRate(double rate) { setSampleRate(rate, 1.0 / rate); }
    /// The same with a reciprocal the caller already holds (a parent hands down its own).
    void setSampleRate(double rate, double reciprocal)
    {
        if (rate == sampleRate)
            return;
        sampleRate = hostSampleRate = oversampledRate = rate;
        sampleRateInv = hostSampleRateInv = oversampledRateInv = reciprocal;
        onSampleRateChanged();
    }

    double sampleRate{1.0};
    double sampleRateInv{1.0};
    double hostSampleRate{1.0};
    double hostSampleRateInv{1.0};
    double oversampledRate{1.0};
    double oversampledRateInv{1.0};

  protected:
    ~SampleRateSupport() = default;
};
} // namespace klvn

/*
 * nxa::jucegui::data::ContinuousModulatable: a continuous value that also carries a modulation
 * depth in -1..1, which widgets edit instead of the value while they are set to.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include "nxa/jucegui/data/Continuous.h"

namespace nxa::jucegui::data
{
struct ContinuousModulatable : public Continuous
{
    virtual float getModulationValuePM1() const = 0;
    virtual void setModulationValuePM1(const float& f) = 0;
    virtual bool isModulationBipolar() const = 0;
    virtual float getModulationQuantizedStep() const { return 0.1f; }
};
} // namespace nxa::jucegui::data

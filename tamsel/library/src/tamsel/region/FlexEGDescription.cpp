/*
 * Stores a point's segment shape together with the shared curve looked up for it.
 */
#include "tamsel/region/FlexEGDescription.h"

#include "tamsel/dsp/FlexEnvelope.h"

namespace sfz
{
void FlexEGPoint::setShape(float shape)
{
    shape_ = shape;
    shapeCurve_ = getFlexShapeCurve(shape);
}
} // namespace sfz

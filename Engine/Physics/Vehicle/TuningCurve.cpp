// The piecewise-linear lookup and its helpers. Comparisons widen to double; every intermediate
// result is rounded to float, as the job's other arithmetic expects.
#include "Engine/Physics/Vehicle/TuningCurve.h"

namespace km
{

float TuningCurve::evaluate(float at) const
{
    return evaluatePiecewiseLinear(8, x, y, at);
}

float evaluatePiecewiseLinear(int32_t count, const float* xValues, const float* yValues, float x)
{
    const double xd = x;
    if (static_cast<double>(xValues[0]) > xd)
        return yValues[0];
    if (xd >= static_cast<double>(xValues[count - 1]))
        return yValues[count - 1];
    int32_t i = 1;
    while (i < count && !(static_cast<double>(xValues[i]) > xd))
        ++i;
    if (i >= count)
        return yValues[0]; // only a NaN x gets here
    const float d = xValues[i] - xValues[i - 1];
    if (static_cast<double>(d) > 0.0)
    {
        const float slope = (yValues[i] - yValues[i - 1]) / d;
        const float offset = x - xValues[i - 1];
        const float step = slope * offset;
        return yValues[i - 1] + step;
    }
    return yValues[i];
}

float inverseLerpClampedEpsilon(float x, float low, float high)
{
    const float range = high - low;
    if (!(static_cast<double>(range) > 1.1920929e-7))
        return 0.0f;
    const float t = (x - low) / range;
    if (t > 1.0f)
        return 1.0f;
    if (t < 0.0f)
        return 0.0f;
    return t;
}

const TuningCurve& curvePairElement(const TuningCurve* pair, int32_t index)
{
    return index == 1 ? pair[1] : pair[0];
}

TuningCurve& curvePairElementSlot(TuningCurve* pair, int32_t index)
{
    return index == 1 ? pair[1] : pair[0];
}

} // namespace km

// Spline curves from arbitrary data: counts 0, mismatched counts and unordered knots through
// evaluation, copies and the builders.
#include "Engine/Physics/Vehicle/SplineCurve.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size < 8 || size > 8192)
        return 0;
    const uint32_t nx = data[0] % 24, ny = data[1] % 24, nd = data[2] % 24;
    data += 3;
    size -= 3;
    std::vector<float> floats(size / sizeof(float) + 76, 0.0f);
    std::memcpy(floats.data(), data, size / sizeof(float) * sizeof(float));
    SplineCurve view;
    view.inputMin = floats[0];
    view.inputMax = floats[1];
    view.outputMin = floats[2];
    view.outputMax = floats[3];
    view.knotX = floats.data() + 4;
    view.knotY = floats.data() + 28;
    view.secondDerivative = floats.data() + 52;
    view.knotXCount = nx;
    view.knotYCount = ny;
    view.secondDerivativeCount = nd;
    for (int i = 0; i < 8; ++i)
    {
        view.evaluate(floats[i]);
        view.evaluateClamped(floats[i]);
        view.evaluateLine(floats[i]);
    }
    SplineCurve copy(view);
    copy.evaluate(floats[0]);
    SplineCurve built(nx == 0 ? 1 : nx);
    buildSpline(view.knotY, view.knotX, nx, view.inputMin, view.inputMax, view.outputMin,
                view.outputMax, built);
    built.evaluate(floats[1]);
    SplineCurve offset(nx == 0 ? 1 : nx);
    offsetSpline(copy, floats[2], floats[3], offset);
    SplineCurve blended(8);
    blendSplines(built, copy, 0.5f, blended, nullptr, nullptr);
    view.knotX = view.knotY = view.secondDerivative = nullptr;
    return 0;
}

// Constant tables. The axis directions and companion blocks are constant-initialised (no guard
// or lock needed); the sine/cosine table is filled by a static initialiser of this file.
#include "Engine/Core/Math/MathTables.h"

#include "Engine/Core/Math/Scalar.h"

namespace km
{
namespace
{

alignas(16) constexpr Vec3 s_axisDirections[6] = {
    {-1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f},  {0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}};
alignas(16) constexpr Vec3 s_zeroBlocks[3][6] = {};

constexpr Mat4 s_identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Vec2 s_quarterSinCos[kQuarterSinCosEntries];

struct QuarterSinCosInit
{
    QuarterSinCosInit() { buildQuarterSinCosTable(s_quarterSinCos); }
} s_quarterSinCosInit;

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

const Vec3* axisDirections()
{
    return s_axisDirections;
}
const Vec3* axisDirectionsCompanion0()
{
    return s_zeroBlocks[0];
}
const Vec3* axisDirectionsCompanion1()
{
    return s_zeroBlocks[1];
}
const Vec3* axisDirectionsCompanion2()
{
    return s_zeroBlocks[2];
}

const Mat4& identityMatrix()
{
    return s_identity;
}

void buildQuarterSinCosTable(Vec2* table)
{
    const float pi = 3.1415927f;
    for (int i = 0; i < kQuarterSinCosEntries; ++i)
    {
        const float a = float(i) * pi / 180.0f;
        table[i] = {clamp01(mathSin(a)), clamp01(mathCos(a))};
    }
}

const Vec2* quarterSinCosTable()
{
    return s_quarterSinCos;
}

} // namespace km

#include "Engine/Physics/Math/RotationBuilders.h"

#include "Engine/Core/Math/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace km;

namespace
{

void expectRows(const LinearTransform& m, const float (&rows)[16])
{
    float got[16];
    std::memcpy(got, &m, sizeof(got));
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(got[i], rows[i]) << "value " << i;
}

} // namespace

TEST(RotationBuilders, ZeroAngleGivesIdentityWithZeroTranslationRow)
{
    LinearTransform m;
    std::memset(&m, 0x7f, sizeof(m)); // every value must be written
    EXPECT_EQ(makeRotationX(m, 0.0f), &m);
    expectRows(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
    std::memset(&m, 0x7f, sizeof(m));
    EXPECT_EQ(makeRotationZ(m, 0.0f), &m);
    expectRows(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
}

TEST(RotationBuilders, QuarterTurnZMapsXTowardsY)
{
    LinearTransform m;
    makeRotationZ(m, 3.14159265f / 2.0f);
    EXPECT_NEAR(m.right.x, 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(m.right.y, 1.0f);
    EXPECT_FLOAT_EQ(m.up.x, -1.0f);
}

TEST(RotationBuilders, AgreeWithTheEngineMatrixBuildersAndDoublePrecision)
{
    for (float a : {-2.5f, -0.3f, 0.7f, 1.0f, 3.0f})
    {
        const float c = float(std::cos(double(a))), s = float(std::sin(double(a)));
        LinearTransform x, z;
        makeRotationX(x, a);
        makeRotationZ(z, a);
        expectRows(x, {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 0});
        expectRows(z, {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
        // Same turning sense as the engine's Mat4 builders.
        const Mat4 mx = makeRotationXMatrix(a), mz = makeRotationZMatrix(a);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
            {
                EXPECT_NEAR(reinterpret_cast<const float*>(&x.right + r)[col], mx.get(r, col),
                            1e-5f);
                EXPECT_NEAR(reinterpret_cast<const float*>(&z.right + r)[col], mz.get(r, col),
                            1e-5f);
            }
    }
}

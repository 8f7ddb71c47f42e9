// Small helpers shared by the math tests.
#pragma once

#include "Engine/Core/Math/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace km::test
{

inline Vec3 v3(float x, float y, float z)
{
    return {x, y, z, 0.0f};
}

inline void expectVec3Near(const Vec3& a, const Vec3& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

inline void expectVec3Eq(const Vec3& a, const Vec3& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

inline void expectQuatNear(const Quat& a, const Quat& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

// Rotation equality up to the sign of the quaternion.
inline void expectSameRotation(const Quat& a, const Quat& b, float tol)
{
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(d), 1.0f, tol);
}

inline void expectTransformNear(const LinearTransform& a, const LinearTransform& b, float tol)
{
    expectVec3Near(a.right, b.right, tol);
    expectVec3Near(a.up, b.up, tol);
    expectVec3Near(a.forward, b.forward, tol);
    expectVec3Near(a.trans, b.trans, tol);
}

// Deterministic generator for the sampling tests (xorshift).
struct TestRandom
{
    uint32_t state = 0x12345678u;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(next() >> 8) / 16777216.0f; }
    Vec3 vec(float lo, float hi) { return v3(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); }
};

inline LinearTransform randomRotation(TestRandom& r)
{
    Vec128 axis = vecLoad(r.vec(-1.0f, 1.0f));
    vecNormalize3Exact(axis);
    const Mat4 m = makeRotationAxisMatrix(toVec3(axis), r.uniform(-3.1f, 3.1f));
    LinearTransform t;
    std::memcpy(&t, &m, 64);
    t.trans = v3(0, 0, 0);
    return t;
}

} // namespace km::test

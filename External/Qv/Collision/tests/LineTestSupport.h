// Small helpers shared by the line test suites.
#pragma once

#include "External/Qv/Collision/linetests/LineSegmentHit.h"
#include "External/Qv/Collision/volumes/Volume.h"

#include <gtest/gtest.h>

#include <cstring>

namespace linetest
{

using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

inline void ExpectVector(const Vector4& v, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(v.X(), x, tol);
    EXPECT_NEAR(v.Y(), y, tol);
    EXPECT_NEAR(v.Z(), z, tol);
}

inline void ExpectZero(const Vector4& v)
{
    EXPECT_EQ(v.X(), 0.0f);
    EXPECT_EQ(v.Y(), 0.0f);
    EXPECT_EQ(v.Z(), 0.0f);
}

// A hit record filled with a recognisable pattern, so that what a test writes can be told apart.
inline zw::collision::LineSegmentHit Poisoned()
{
    zw::collision::LineSegmentHit hit;
    std::memset(static_cast<void*>(&hit), 0x5A, sizeof hit);
    return hit;
}

class RegisteredTypes : public ::testing::Test
{
protected:
    void SetUp() override { zw::collision::RegisterVolumeTypes(); }
};

// A cylinder built in the test's own aligned memory.
struct CylinderHolder
{
    alignas(16) unsigned char memory[sizeof(zw::collision::Volume)];
    zw::collision::CylinderVolume* volume;

    CylinderHolder(float discRadius, float halfHeight, float radius)
    {
        volume = zw::collision::CylinderVolume::Construct(zw::collision::MemoryBlock(memory),
                                                          discRadius, halfHeight, radius);
    }
};

} // namespace linetest

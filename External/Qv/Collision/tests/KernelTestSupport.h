// Shared fixtures of the contact kernel tests: a contact output over separate point arrays whose
// normal slot starts as a sentinel (so "nothing written" is visible), a one-sided mesh triangle
// that refuses normals from behind, and tolerant vector comparisons for values formed through the
// estimate helpers.
#pragma once

#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace zw::collision::test
{

using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

inline constexpr float Sentinel = 7.0f;

struct Sink
{
    static constexpr uint32_t Capacity = 16;

    alignas(16) Vector3 normal;
    alignas(16) Vector3 onA[Capacity];
    alignas(16) Vector3 onB[Capacity];
    ContactOutput out;

    Sink()
    {
        std::memset(static_cast<void*>(&out), 0, sizeof out);
        const VecFloat ks(0.9f), kc(0.0f), kf(GetDefaultFaceCosine()), t(DefaultEdgeTolerance);
        out.SetFilterThresholds(&ks, &kc, &kf, &t);
        normal = Vector3(Sentinel, Sentinel, Sentinel);
        for (uint32_t i = 0; i < Capacity; ++i)
            onA[i] = onB[i] = Vector3(Sentinel, Sentinel, Sentinel);
        out.Init(&normal, onA, onB, Capacity, 1);
    }
    uint32_t Count() const { return out.GetCount(); }
    bool NormalUntouched() const
    {
        return normal.X() == Sentinel && normal.Y() == Sentinel && normal.Z() == Sentinel;
    }
};

// The triangle (0,0,0), (1,0,0), (0,1,0) with front normal +z as a one-sided mesh triangle with
// edge cosines: a normal pointing along +z (the other body behind the face) is refused.
inline WorldPrimitive RefusingTriangle()
{
    WorldPrimitive p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    const uint32_t flags = VolumeFlag_OneSided | VolumeFlag_EdgeCosines | VolumeFlag_Edge0Convex |
                           VolumeFlag_Edge1Convex | VolumeFlag_Edge2Convex;
    FillTrianglePrimitive(&p, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), VecFloat(0.0f),
                          flags, -1.0f, -1.0f, -1.0f, nullptr, 0, Vector3(0, 0, 1));
    return p;
}

inline void ExpectVector(const Vector4& v, float x, float y, float z, const std::string& what,
                         float tol = 1e-4f)
{
    EXPECT_NEAR(v.X(), x, tol) << what;
    EXPECT_NEAR(v.Y(), y, tol) << what;
    EXPECT_NEAR(v.Z(), z, tol) << what;
}

inline bool Finite3(const Vector4& v)
{
    return std::isfinite(v.X()) && std::isfinite(v.Y()) && std::isfinite(v.Z());
}

// Everything the sink holds is finite or untouched.
inline void ExpectNothingNonFinite(const Sink& s, const std::string& what)
{
    EXPECT_TRUE(s.NormalUntouched() || Finite3(s.normal)) << what;
    for (uint32_t i = 0; i < s.Count(); ++i)
    {
        EXPECT_TRUE(Finite3(s.onA[i])) << what << " pair " << i;
        EXPECT_TRUE(Finite3(s.onB[i])) << what << " pair " << i;
    }
}

} // namespace zw::collision::test

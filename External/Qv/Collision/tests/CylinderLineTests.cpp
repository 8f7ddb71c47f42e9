// The cylinder's line segment test: side, caps and rims, thin and fattened, starts inside each
// region, and the root search skipped when the segment passes the cylinder by.
#include "External/Qv/Collision/linetests/VolumeLineTests.h"

#include "LineTestSupport.h"

#include <cmath>

using namespace zw::collision;
using namespace linetest;
using zw::math::vpu::Matrix44Affine;

namespace
{

class CylinderLine : public RegisteredTypes
{
};

struct Case
{
    const char* name;
    float radius;
    Vector3 start, end;
    float fatness;
    bool hit;
    float t;
    Vector3 normal;
    uint32_t rootSearches;
};

const float Diagonal = std::sqrt(0.5f);

const Case Cases[] = {
    {"side", 0.0f, {5, 0, 0}, {-5, 0, 0}, 0.0f, true, 0.4f, {1, 0, 0}, 0},
    {"side fat", 0.0f, {5, 0, 0}, {-5, 0, 0}, 0.5f, true, 0.35f, {1, 0, 0}, 0},
    {"top cap", 0.0f, {0.5f, 0, 5}, {0.5f, 0, -5}, 0.0f, true, 0.3f, {0, 0, 1}, 0},
    {"bottom cap", 0.0f, {0.5f, 0, -5}, {0.5f, 0, 5}, 0.0f, true, 0.3f, {0, 0, -1}, 0},
    {"rounded top cap", 0.5f, {0, 0, 5}, {0, 0, -5}, 0.0f, true, 0.25f, {0, 0, 1}, 0},
    {"fat top cap", 0.0f, {0, 0, 5}, {0, 0, -5}, 0.5f, true, 0.25f, {0, 0, 1}, 0},
    {"rim", 0.5f, {1.3f, 0, 5}, {1.3f, 0, -5}, 0.0f, true, 0.26f, {0.6f, 0, 0.8f}, 1},
    {"rim fat", 0.25f, {1.3f, 0, 5}, {1.3f, 0, -5}, 0.25f, true, 0.26f, {0.6f, 0, 0.8f}, 1},
    {"rim diagonal",
     0.5f,
     {4, 0, 5},
     {-2, 0, -1},
     0.0f,
     true,
     (3.0f - 0.5f * Diagonal) / 6.0f,
     {Diagonal, 0, Diagonal},
     1},
    {"start inside side", 0.0f, {0.5f, 0, 1}, {5, 0, 1}, 0.0f, true, 0, {1, 0, 0}, 0},
    {"start inside cap", 0.5f, {0.2f, 0, 2.3f}, {0.2f, 0, 5}, 0.0f, true, 0, {0, 0, 1}, 0},
    {"start inside tube",
     0.5f,
     {1.2f, 0, 2.2f},
     {5, 0, 5},
     0.0f,
     true,
     0,
     {Diagonal, 0, Diagonal},
     0},
    {"parallel to the caps outside", 0.0f, {5, 0, 3}, {-5, 0, 3}, 0.0f, false, 0, {}, 0},
    {"passes by", 0.5f, {5, 2, 5}, {-5, 2, -5}, 0.0f, false, 0, {}, 0},
    {"passes by along the axis", 0.5f, {3, 0, 5}, {3, 0, -5}, 0.0f, false, 0, {}, 0},
    {"passes by against the axis", 0.5f, {3, 0, -5}, {3, 0, 5}, 0.0f, false, 0, {}, 0},
    {"ends early", 0.0f, {5, 0, 0}, {2, 0, 0}, 0.0f, false, 0, {}, 0},
    {"passes over the rim", 0.5f, {0.9f, 0, 3.0f}, {2.4f, 0, 1.5f}, 0.0f, false, 0, {}, 1},
};

TEST_F(CylinderLine, WorkedExamples)
{
    for (const Case& c : Cases)
    {
        SCOPED_TRACE(c.name);
        CylinderHolder holder(1.0f, 2.0f, c.radius);
        LineSegmentHit hit = Poisoned();
        LineTestCounters counters;
        EXPECT_EQ(CylinderIntersectLineSegmentCounted(holder.volume, &c.start, &c.end, nullptr,
                                                      &hit, c.fatness, &counters),
                  c.hit);
        EXPECT_EQ(counters.rimRootSearches, c.rootSearches);
        EXPECT_EQ(hit.volume, holder.volume);
        ExpectZero(hit.feature);
        if (!c.hit)
        {
            EXPECT_EQ(hit.t, 0.0f);
            ExpectZero(hit.position);
            ExpectZero(hit.normal);
            continue;
        }
        EXPECT_NEAR(hit.t, c.t, c.rootSearches != 0 ? 1e-4f : 1e-5f);
        ExpectVector(hit.normal, c.normal.X(), c.normal.Y(), c.normal.Z(), 1e-3f);
        const float t = hit.t;
        ExpectVector(
            hit.position, c.start.X() + t * (c.end.X() - c.start.X()) - c.fatness * hit.normal.X(),
            c.start.Y() + t * (c.end.Y() - c.start.Y()) - c.fatness * hit.normal.Y(),
            c.start.Z() + t * (c.end.Z() - c.start.Z()) - c.fatness * hit.normal.Z(), 1e-4f);
        // The dispatching test answers the same.
        LineSegmentHit again = Poisoned();
        EXPECT_TRUE(
            holder.volume->IntersectLineSegment(&c.start, &c.end, nullptr, &again, c.fatness));
        EXPECT_EQ(again.t, hit.t);
    }
}

TEST_F(CylinderLine, PlacedAndTransformed)
{
    CylinderHolder holder(1.0f, 2.0f, 0.0f);
    // Axis along x, centred at (10, 0, 0).
    holder.volume->transform.row[0] = Vector4(0, 0, -1, 0);
    holder.volume->transform.row[2] = Vector4(1, 0, 0, 0);
    holder.volume->transform.row[3] = Vector4(10, 0, 0, 0);
    const Vector3 a(10, 5, 0), b(10, -5, 0);
    LineSegmentHit hit = Poisoned();
    ASSERT_TRUE(holder.volume->IntersectLineSegment(&a, &b, nullptr, &hit, 0.0f));
    EXPECT_NEAR(hit.t, 0.4f, 1e-5f);
    ExpectVector(hit.normal, 0, 1, 0, 1e-5f);
    // The same in a frame moved by (0, 0, 3): the segment is given in that frame.
    Matrix44Affine frame = Matrix44Affine::Identity();
    frame.row[3] = Vector4(0, 0, 3, 0);
    const Vector3 c(10, 5, 3), d(10, -5, 3);
    ASSERT_TRUE(holder.volume->IntersectLineSegment(&c, &d, &frame, &hit, 0.0f));
    EXPECT_NEAR(hit.t, 0.4f, 1e-5f);
    ExpectVector(hit.position, 10, 1, 3, 1e-4f);
}

} // namespace

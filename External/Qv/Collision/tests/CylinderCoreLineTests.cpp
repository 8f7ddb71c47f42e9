// The exact cylinder line tests: the thin segment against the flat-capped core, the torus root,
// and the fat segment against the rounded cylinder (caps, side, rims, the earliest of a side and
// a rim hit), placed and transformed.
#include "External/Qv/Collision/linetests/LineSegmentHit.h"
#include "External/Qv/Collision/linetests/QuarticSolvers.h"
#include "External/Qv/Collision/trees/FatLine.h"

#include "LineTestSupport.h"

#include <cmath>

using namespace zw::collision;
using namespace linetest;
using zw::math::vpu::Matrix44Affine;

namespace
{

class CylinderCore : public RegisteredTypes
{
};

void ExpectVector(const Vector3& v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.X(), x, tolerance);
    EXPECT_NEAR(v.Y(), y, tolerance);
    EXPECT_NEAR(v.Z(), z, tolerance);
}

LineSegmentHit Sentinel()
{
    LineSegmentHit hit;
    hit.volume = nullptr;
    hit.position = Vector3(7, 7, 7);
    hit.normal = Vector3(8, 8, 8);
    hit.feature = Vector3(9, 9, 9);
    hit.t = -1.0f;
    return hit;
}

TEST_F(CylinderCore, WorkedExamples)
{
    const struct
    {
        const char* name;
        Vector3 start, end;
        bool hit;
        float t;
        Vector3 position, normal;
    } cases[] = {
        {"cap", {0, 0, 5}, {0, 0, -5}, true, 0.3f, {0, 0, 2}, {0, 0, 1}},
        {"bottom cap", {0.5f, 0, -5}, {0.5f, 0, 5}, true, 0.3f, {0.5f, 0, -2}, {0, 0, -1}},
        {"side", {5, 0, 0}, {-5, 0, 0}, true, 0.4f, {1, 0, 0}, {1, 0, 0}},
        {"both ends above", {5, 0, 2.5f}, {-5, 0, 2.5f}, false, 0, {}, {}},
        {"starts inside", {0.5f, 0, 1}, {0.5f, 0, -1}, true, 0.0f, {0.5f, 0, 1}, {1, 0, 0}},
        {"moves away", {2, 0, 0}, {3, 0, 0}, false, 0, {}, {}},
        {"ends before the side", {5, 0, 0}, {1.5f, 0, 0}, false, 0, {}, {}},
        {"passes beside", {5, 2, 0}, {-5, 2, 0}, false, 0, {}, {}},
        {"enters the side above the top", {3, 0, 2.5f}, {-3, 0, 1.9f}, false, 0, {}, {}},
        {"cap from the slant",
         {3, 0, 3},
         {-1, 0, 1.5f},
         true,
         2.0f / 3.0f,
         {1.0f / 3.0f, 0, 2},
         {0, 0, 1}},
    };
    for (const auto& c : cases)
    {
        CylinderHolder holder(1.0f, 2.0f, 0.25f);
        LineSegmentHit hit = Sentinel();
        EXPECT_EQ(holder.volume->IntersectLineSegmentCore(c.start, c.end, nullptr, &hit),
                  c.hit ? 1 : 0)
            << c.name;
        EXPECT_EQ(hit.volume, holder.volume) << c.name;
        ExpectVector(hit.feature, 9, 9, 9); // never written
        if (!c.hit)
        {
            EXPECT_EQ(hit.t, -1.0f) << c.name;
            continue;
        }
        EXPECT_NEAR(hit.t, c.t, 1e-6f) << c.name;
        ExpectVector(hit.position, c.position.X(), c.position.Y(), c.position.Z());
        ExpectVector(hit.normal, c.normal.X(), c.normal.Y(), c.normal.Z());
    }
}

TEST_F(CylinderCore, PlacedAndTransformed)
{
    CylinderHolder holder(1.0f, 2.0f, 0.0f);
    holder.volume->transform.row[3] = Vector4(5, 0, 0, 0);
    LineSegmentHit hit = Sentinel();
    ASSERT_EQ(
        holder.volume->IntersectLineSegmentCore(Vector3(7, 0, 0), Vector3(3, 0, 0), nullptr, &hit),
        1);
    EXPECT_NEAR(hit.t, 0.25f, 1e-6f);
    ExpectVector(hit.position, 6, 0, 0);
    ExpectVector(hit.normal, 1, 0, 0);

    // The cylinder's axis along x (its z row mapped to x) under a transform that moves it up by
    // 10: the same local segment gives the same answer in the caller's frame.
    CylinderHolder lying(1.0f, 2.0f, 0.0f);
    lying.volume->transform.row[0] = Vector4(0, 1, 0, 0);
    lying.volume->transform.row[1] = Vector4(0, 0, 1, 0);
    lying.volume->transform.row[2] = Vector4(1, 0, 0, 0);
    Matrix44Affine up = Matrix44Affine::Identity();
    up.row[3] = Vector4(0, 0, 10, 0);
    ASSERT_EQ(
        lying.volume->IntersectLineSegmentCore(Vector3(5, 0, 10), Vector3(-5, 0, 10), &up, &hit),
        1);
    EXPECT_NEAR(hit.t, 0.3f, 1e-6f);
    ExpectVector(hit.position, 2, 0, 10);
    ExpectVector(hit.normal, 1, 0, 0);
}

TEST(TorusLine, OuterSurface)
{
    float root = -1.0f;
    ASSERT_TRUE(IntersectLineTorus(&root, Vector3(5, 0, 0), Vector3(-1, 0, 0), 2.0f, 0.5f));
    EXPECT_NEAR(root, 2.5f, 1e-5f);
    // From above the tube: first meeting at z = 0.5 over the circle.
    ASSERT_TRUE(IntersectLineTorus(&root, Vector3(2, 0, 3), Vector3(0, 0, -1), 2.0f, 0.5f));
    EXPECT_NEAR(root, 2.5f, 1e-4f);
    // A line far from the torus: no root, and the parameter holds 0 or the last iterate.
    EXPECT_FALSE(IntersectLineTorus(&root, Vector3(0, 50, 10), Vector3(1, 0, 0), 2.0f, 0.5f));
}

TEST(FatLineThin, PaddingWithoutFatness)
{
    FatLine line;
    const BoundingBox box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    EXPECT_EQ(line.InitThin(Vector3(-4, 0.5f, 0), Vector3(2, 0.5f, 1), box), &line);
    EXPECT_FLOAT_EQ(line.margin[0], 4e-6f);
    EXPECT_FLOAT_EQ(line.base[0], -4.0f);
    EXPECT_FLOAT_EQ(line.delta[0], 6.0f);
    // y does not move: lengthened to 2g both ways, g = 1e-6 * max(|box|, |start|) = 1e-6.
    EXPECT_GT(line.delta[1], 0.0f);
    EXPECT_NEAR(line.margin[1], 0.5e-6f + 1e-6f, 1e-9f);
}

class RoundedCylinder : public RegisteredTypes
{
};

TEST_F(RoundedCylinder, WorkedExamples)
{
    const float rimZ = 2.0f + std::sqrt(0.25f - 0.04f);
    const struct
    {
        const char* name;
        float radius;
        Vector3 start, end;
        float fatness;
        bool hit;
        float t;
        Vector3 position, normal;
    } cases[] = {
        {"cap", 0.0f, {0.2f, 0, 5}, {0.2f, 0, -5}, 0.0f, true, 0.3f, {0.2f, 0, 2}, {0, 0, 1}},
        {"bottom cap",
         0.0f,
         {0.2f, 0, -5},
         {0.2f, 0, 5},
         0.0f,
         true,
         0.3f,
         {0.2f, 0, -2},
         {0, 0, -1}},
        {"side", 0.0f, {5, 0, 0}, {-5, 0, 0}, 0.0f, true, 0.4f, {1, 0, 0}, {1, 0, 0}},
        {"fattened side", 0.1f, {5, 0, 0}, {-5, 0, 0}, 0.2f, true, 0.37f, {1.1f, 0, 0}, {1, 0, 0}},
        {"fattened cap",
         0.25f,
         {0, 0, 5},
         {0, 0, -5},
         0.25f,
         true,
         0.25f,
         {0, 0, 2.25f},
         {0, 0, 1}},
        {"rim",
         0.5f,
         {1.2f, 0, 5},
         {1.2f, 0, -5},
         0.0f,
         true,
         (5.0f - rimZ) / 10.0f,
         {1.2f, 0, rimZ},
         {0.4f, 0, (rimZ - 2.0f) / 0.5f}},
        {"above capH", 0.5f, {0, 0, 3}, {5, 0, 2.6f}, 0.0f, false, 0, {}, {}},
        {"below -capH", 0.5f, {0, 0, -3}, {5, 0, -2.6f}, 0.0f, false, 0, {}, {}},
        {"starts inside the side",
         0.0f,
         {0.5f, 0, 1},
         {0.5f, 0, 5},
         0.0f,
         true,
         0.0f,
         {0.5f, 0, 1},
         {1, 0, 0}},
        {"passes beside", 0.2f, {5, 2, 0}, {-5, 2, 0}, 0.0f, false, 0, {}, {}},
    };
    for (const auto& c : cases)
    {
        CylinderHolder holder(1.0f, 2.0f, c.radius);
        LineSegmentHit hit = Sentinel();
        EXPECT_EQ(
            holder.volume->IntersectLineSegmentRounded(c.start, c.end, nullptr, &hit, c.fatness),
            c.hit ? 1 : 0)
            << c.name;
        EXPECT_EQ(hit.volume, holder.volume) << c.name;
        ExpectVector(hit.feature, 9, 9, 9);
        if (!c.hit)
            continue;
        EXPECT_NEAR(hit.t, c.t, 2e-5f) << c.name;
        ExpectVector(hit.position, c.position.X(), c.position.Y(), c.position.Z(), 2e-4f);
        ExpectVector(hit.normal, c.normal.X(), c.normal.Y(), c.normal.Z(), 2e-4f);
    }
}

TEST_F(RoundedCylinder, RimNormalPointsAwayFromTheRimCircle)
{
    // Diagonally into the top rim from outside and above, entering the fattened side within the
    // rim band: x = 4 - u, z = 4.8 - u meets the tube about (1, 0, 2) where
    // (3 - u)^2 + (2.8 - u)^2 = 0.25.
    CylinderHolder holder(1.0f, 2.0f, 0.5f);
    LineSegmentHit hit = Sentinel();
    ASSERT_EQ(holder.volume->IntersectLineSegmentRounded(Vector3(4, 0, 4.8f), Vector3(-2, 0, -1.2f),
                                                         nullptr, &hit, 0.0f),
              1);
    const float u = (11.6f - std::sqrt(1.84f)) / 4.0f;
    EXPECT_NEAR(hit.t, u / 6.0f, 1e-4f);
    ExpectVector(hit.normal, (3.0f - u) / 0.5f, 0, (2.8f - u) / 0.5f, 1e-3f);
    // The hit lies on the tube: 0.5 from the rim circle (radius 1 at z = 2).
    const float radial = std::hypot(hit.position.X(), hit.position.Y()) - 1.0f;
    EXPECT_NEAR(std::hypot(radial, hit.position.Z() - 2.0f), 0.5f, 1e-3f);
}

TEST_F(RoundedCylinder, EarlierOfSideAndRimWins)
{
    // Entering the fattened side within the rim band, then crossing the rim: the rim's hit is
    // the first along the segment.
    CylinderHolder holder(1.0f, 2.0f, 0.5f);
    LineSegmentHit hit = Sentinel();
    ASSERT_EQ(holder.volume->IntersectLineSegmentRounded(Vector3(3, 0, 2.3f), Vector3(-3, 0, 2.3f),
                                                         nullptr, &hit, 0.0f),
              1);
    // Tube: (x - 1)^2 + 0.09 = 0.25 -> x = 1.4.
    EXPECT_NEAR(hit.t, (3.0f - 1.4f) / 6.0f, 1e-4f);
    ExpectVector(hit.position, 1.4f, 0, 2.3f, 1e-3f);
    ExpectVector(hit.normal, 0.8f, 0, 0.6f, 1e-3f);

    // Entering the side just below the rim band: the side's hit, with a radial normal.
    ASSERT_EQ(holder.volume->IntersectLineSegmentRounded(Vector3(3, 0, 1.9f), Vector3(-3, 0, 1.9f),
                                                         nullptr, &hit, 0.0f),
              1);
    EXPECT_NEAR(hit.t, (3.0f - 1.5f) / 6.0f, 1e-5f);
    ExpectVector(hit.normal, 1, 0, 0);
}

TEST_F(RoundedCylinder, PlacedAndTransformed)
{
    CylinderHolder holder(1.0f, 2.0f, 0.1f);
    holder.volume->transform.row[3] = Vector4(0, 5, 0, 0);
    Matrix44Affine shift = Matrix44Affine::Identity();
    shift.row[3] = Vector4(10, 0, 0, 0);
    LineSegmentHit hit = Sentinel();
    ASSERT_EQ(holder.volume->IntersectLineSegmentRounded(Vector3(15, 5, 0), Vector3(5, 5, 0),
                                                         &shift, &hit, 0.2f),
              1);
    EXPECT_NEAR(hit.t, 0.37f, 1e-5f);
    ExpectVector(hit.position, 11.1f, 5, 0, 1e-4f);
    ExpectVector(hit.normal, 1, 0, 0);
}

} // namespace

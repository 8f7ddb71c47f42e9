// The sphere, capsule and box line segment tests, their dispatch and their miss record.
#include "External/Qv/Collision/linetests/VolumeLineTests.h"

#include "LineTestSupport.h"

#include <cmath>
#include <cstddef>
#include <limits>

using namespace zw::collision;
using namespace linetest;
using zw::math::vpu::Matrix44Affine;

namespace
{

class VolumeLineTest : public RegisteredTypes
{
};

struct Case
{
    const char* name;
    Vector3 start, end;
    float fatness;
    bool hit;
    float t;
    Vector3 normal;
    Vector3 position;
};

TEST_F(VolumeLineTest, SphereExamples)
{
    SphereVolume sphere(1.0f);
    const Case cases[] = {
        {"through", {-3, 0, 0}, {3, 0, 0}, 0.0f, true, 1.0f / 3.0f, {-1, 0, 0}, {-1, 0, 0}},
        {"fat", {-3, 0, 0}, {3, 0, 0}, 0.5f, true, 0.25f, {-1, 0, 0}, {-1, 0, 0}},
        {"inside", {0, 0.5f, 0}, {3, 0.5f, 0}, 0.0f, true, 0.0f, {0, 1, 0}, {0, 0.5f, 0}},
        {"short", {-3, 0, 0}, {-2, 0, 0}, 0.0f, false, 0, {0, 0, 0}, {0, 0, 0}},
        {"away", {-3, 0, 0}, {-6, 0, 0}, 0.0f, false, 0, {0, 0, 0}, {0, 0, 0}},
        {"beside", {-3, 1.2f, 0}, {3, 1.2f, 0}, 0.0f, false, 0, {0, 0, 0}, {0, 0, 0}},
        {"beside fat",
         {-3, 1.2f, 0},
         {3, 1.2f, 0},
         0.25f,
         true,
         0.5f - std::sqrt(1.5625f - 1.44f) / 6,
         {-0.28f, 0.96f, 0},
         {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LineSegmentHit hit = Poisoned();
        EXPECT_EQ(sphere.IntersectLineSegment(&c.start, &c.end, nullptr, &hit, c.fatness), c.hit);
        EXPECT_EQ(hit.volume, &sphere);
        if (!c.hit)
        {
            EXPECT_EQ(hit.t, 0.0f);
            ExpectZero(hit.position);
            ExpectZero(hit.normal);
            ExpectZero(hit.feature);
            continue;
        }
        EXPECT_NEAR(hit.t, c.t, 1e-5f);
        EXPECT_NEAR(hit.normal.Y(), c.normal.Y(), 1e-4f);
        EXPECT_NEAR(hit.normal.X(), c.normal.X(), 1e-4f);
        ExpectZero(hit.feature);
        if (std::string(c.name) != "beside fat")
            ExpectVector(hit.position, c.position.X(), c.position.Y(), c.position.Z(), 1e-4f);
    }
}

TEST_F(VolumeLineTest, PositionIsTheFatLinesTouchingPoint)
{
    SphereVolume sphere(1.0f);
    const Vector3 a(-3, 1.2f, 0), b(3, 1.2f, 0);
    LineSegmentHit hit = Poisoned();
    ASSERT_TRUE(sphere.IntersectLineSegment(&a, &b, nullptr, &hit, 0.25f));
    // The touching point lies on the sphere's surface.
    const float x = hit.position.X(), y = hit.position.Y(), z = hit.position.Z();
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0f, 1e-4f);
}

TEST_F(VolumeLineTest, TransformPlacesTheVolume)
{
    SphereVolume sphere(1.0f);
    Matrix44Affine frame = Matrix44Affine::Identity();
    frame.row[3] = Vector4(10, 0, 0, 0);
    const Vector3 a(7, 0, 0), b(13, 0, 0);
    LineSegmentHit hit = Poisoned();
    ASSERT_TRUE(sphere.IntersectLineSegment(&a, &b, &frame, &hit, 0.0f));
    EXPECT_NEAR(hit.t, 1.0f / 3.0f, 1e-5f);
    ExpectVector(hit.position, 9, 0, 0, 1e-4f);
}

TEST_F(VolumeLineTest, CapsuleExamples)
{
    CapsuleVolume capsule(1.0f, 2.0f);
    struct CapsuleCase
    {
        const char* name;
        Vector3 start, end;
        float fatness;
        bool hit;
        float t;
        Vector3 normal;
        float feature;
    };
    const CapsuleCase cases[] = {
        {"side", {5, 0, 0}, {-5, 0, 0}, 0.0f, true, 0.4f, {1, 0, 0}, 0.0f},
        {"side fat", {5, 0, 0}, {-5, 0, 0}, 1.0f, true, 0.3f, {1, 0, 0}, 0.0f},
        {"top", {0, 0, 6}, {0, 0, -6}, 0.0f, true, 0.25f, {0, 0, 1}, 1.0f},
        {"bottom", {0, 0, -6}, {0, 0, 6}, 0.0f, true, 0.25f, {0, 0, -1}, -1.0f},
        {"parallel inside",
         {0.5f, 0, 6},
         {0.5f, 0, -6},
         0.0f,
         true,
         (6.0f - 2.0f - std::sqrt(0.75f)) / 12.0f,
         {0.5f, 0, std::sqrt(0.75f)},
         1.0f},
        {"start inside side", {0.5f, 0, 0}, {5, 0, 0}, 0.0f, true, 0.0f, {1, 0, 0}, 0.0f},
        {"start inside end",
         {0, 0.5f, 2.5f},
         {0, 5, 2.5f},
         0.0f,
         true,
         0.0f,
         {0, 0.5f / std::sqrt(0.5f), 0.5f / std::sqrt(0.5f)},
         1.0f},
        {"passes beside", {5, 1.5f, 0}, {-5, 1.5f, 0}, 0.0f, false, 0, {0, 0, 0}, 0},
        {"passes above", {5, 0, 3.5f}, {-5, 0, 3.5f}, 0.0f, false, 0, {0, 0, 0}, 0},
        {"ends early", {5, 0, 0}, {2, 0, 0}, 0.0f, false, 0, {0, 0, 0}, 0},
        {"rounded end",
         {5, 0, 2.5f},
         {-5, 0, 2.5f},
         0.0f,
         true,
         (5.0f - std::sqrt(0.75f)) / 10.0f,
         {std::sqrt(0.75f), 0, 0.5f},
         1.0f},
    };
    for (const CapsuleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        LineSegmentHit hit = Poisoned();
        EXPECT_EQ(capsule.IntersectLineSegment(&c.start, &c.end, nullptr, &hit, c.fatness), c.hit);
        EXPECT_EQ(hit.volume, &capsule);
        if (!c.hit)
        {
            EXPECT_EQ(hit.t, 0.0f);
            ExpectZero(hit.position);
            ExpectZero(hit.normal);
            ExpectZero(hit.feature);
            continue;
        }
        EXPECT_NEAR(hit.t, c.t, 1e-5f);
        ExpectVector(hit.normal, c.normal.X(), c.normal.Y(), c.normal.Z(), 1e-4f);
        EXPECT_EQ(hit.feature.X(), c.feature);
        EXPECT_EQ(hit.feature.Y(), 0.0f);
        EXPECT_EQ(hit.feature.Z(), 0.0f);
    }
}

// A segment exactly along the axis and outside the infinite cylinder never reaches the side; in
// both directions it must miss instead of depending on 0/0.
TEST_F(VolumeLineTest, CapsuleAxisParallelSegmentsOutsideMiss)
{
    CapsuleVolume capsule(1.0f, 2.0f);
    const Vector3 ends[][2] = {{{3, 0, -6}, {3, 0, 6}},
                               {{3, 0, 6}, {3, 0, -6}},
                               {{0, -2, 6}, {0, -2, -6}},
                               {{0, -2, -6}, {0, -2, 6}}};
    for (const auto& e : ends)
    {
        LineSegmentHit hit = Poisoned();
        EXPECT_FALSE(capsule.IntersectLineSegment(&e[0], &e[1], nullptr, &hit, 0.0f));
        EXPECT_EQ(hit.t, 0.0f);
        ExpectZero(hit.normal);
    }
}

TEST_F(VolumeLineTest, BoxExamples)
{
    struct BoxCase
    {
        const char* name;
        float radius;
        Vector3 start, end;
        float fatness;
        bool hit;
        float t;
        Vector3 normal;
        Vector3 feature;
    };
    const float s = std::sqrt(0.5f);
    const BoxCase cases[] = {
        {"face", 0.0f, {5, 0, 0}, {-5, 0, 0}, 0.0f, true, 0.4f, {1, 0, 0}, {1, 0, 0}},
        {"face fat", 0.0f, {5, 0, 0}, {-5, 0, 0}, 0.5f, true, 0.35f, {1, 0, 0}, {1, 0, 0}},
        {"face from below",
         0.0f,
         {0.5f, 0.5f, -5},
         {0.5f, 0.5f, 5},
         0.0f,
         true,
         0.4f,
         {0, 0, -1},
         {0, 0, -1}},
        {"rounded edge", 0.5f, {5, 5, 0}, {-5, -5, 0}, 0.0f, true, 0.36464f, {s, s, 0}, {1, 1, 0}},
        {"rounded corner",
         0.5f,
         {5, 5, 5},
         {-5, -5, -5},
         0.0f,
         true,
         (5.0f * std::sqrt(3.0f) - std::sqrt(3.0f) - 0.5f) / (10.0f * std::sqrt(3.0f)),
         {0.57735f, 0.57735f, 0.57735f},
         {1, 1, 1}},
        {"inside", 0.0f, {0.5f, 0, 0}, {5, 0, 0}, 0.0f, true, 0.0f, {1, 0, 0}, {0, 0, 0}},
        {"in face plane", 0.0f, {5, 1, 0}, {-5, 1, 0}, 0.0f, true, 0.4f, {1, 0, 0}, {1, 1, 0}},
        {"beside face plane", 0.0f, {5, 1.001f, 0}, {-5, 1.001f, 0}, 0.0f, false, 0, {}, {}},
        {"misses rounded edge", 0.5f, {-5, 7.9f, 0}, {7.9f, -5, 0}, 0.0f, false, 0, {}, {}},
        {"ends early", 0.0f, {5, 0, 0}, {2, 0, 0}, 0.0f, false, 0, {}, {}},
    };
    for (const BoxCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BoxVolume box(Vector3(1, 1, 1), c.radius);
        LineSegmentHit hit = Poisoned();
        EXPECT_EQ(box.IntersectLineSegment(&c.start, &c.end, nullptr, &hit, c.fatness), c.hit);
        EXPECT_EQ(hit.volume, &box);
        if (!c.hit)
        {
            EXPECT_EQ(hit.t, 0.0f);
            ExpectZero(hit.position);
            ExpectZero(hit.normal);
            ExpectZero(hit.feature);
            continue;
        }
        EXPECT_NEAR(hit.t, c.t, 1e-5f);
        ExpectVector(hit.normal, c.normal.X(), c.normal.Y(), c.normal.Z(), 1e-4f);
        EXPECT_EQ(hit.feature.X(), c.feature.X());
        EXPECT_EQ(hit.feature.Y(), c.feature.Y());
        EXPECT_EQ(hit.feature.Z(), c.feature.Z());
    }
}

TEST_F(VolumeLineTest, RotatedBox)
{
    BoxVolume box(Vector3(1, 1, 1), 0.0f);
    // 90 degrees about z.
    box.transform.row[0] = Vector4(0, 1, 0, 0);
    box.transform.row[1] = Vector4(-1, 0, 0, 0);
    const Vector3 a(0, 5, 0), b(0, -5, 0);
    LineSegmentHit hit = Poisoned();
    ASSERT_TRUE(box.IntersectLineSegment(&a, &b, nullptr, &hit, 0.0f));
    EXPECT_NEAR(hit.t, 0.4f, 1e-5f);
    ExpectVector(hit.normal, 0, 1, 0, 1e-5f);
    ExpectVector(hit.position, 0, 1, 0, 1e-4f);
}

TEST_F(VolumeLineTest, DisabledVolumesAnswerFalseThroughDispatch)
{
    SphereVolume sphere(1.0f);
    CapsuleVolume capsule(1.0f, 1.0f);
    BoxVolume box(Vector3(1, 1, 1), 0.0f);
    TriangleVolume triangle(Vector3(-1, -1, 0), Vector3(2, -1, 0), Vector3(-1, 2, 0), 0.0f);
    CylinderHolder cylinder(1.0f, 1.0f, 0.0f);
    Volume* volumes[] = {&sphere, &capsule, &box, &triangle, cylinder.volume};
    const Vector3 a(0.1f, 0.1f, 5), b(0.1f, 0.1f, -5);
    for (Volume* v : volumes)
    {
        LineSegmentHit hit = Poisoned();
        EXPECT_TRUE(v->IntersectLineSegment(&a, &b, nullptr, &hit, 0.0f)) << v->GetType();
        EXPECT_EQ(hit.volume, v);
        v->SetFlags(v->GetFlags() & ~uint32_t(VolumeFlag_Enabled));
        EXPECT_FALSE(v->IntersectLineSegment(&a, &b, nullptr, &hit, 0.0f)) << v->GetType();
    }
}

TEST_F(VolumeLineTest, TypeRecordsNameTheTests)
{
    EXPECT_EQ(VolumeTypeRecords[VolumeType_Sphere]->IntersectLineSegment,
              &SphereIntersectLineSegment);
    EXPECT_EQ(VolumeTypeRecords[VolumeType_Capsule]->IntersectLineSegment,
              &CapsuleIntersectLineSegment);
    EXPECT_EQ(VolumeTypeRecords[VolumeType_Triangle]->IntersectLineSegment,
              &TriangleIntersectLineSegment);
    EXPECT_EQ(VolumeTypeRecords[VolumeType_Box]->IntersectLineSegment, &BoxIntersectLineSegment);
    EXPECT_EQ(VolumeTypeRecords[VolumeType_Cylinder]->IntersectLineSegment,
              &CylinderIntersectLineSegment);
    EXPECT_EQ(VolumeTypeRecords[VolumeType_Aggregate]->IntersectLineSegment, nullptr);
}

// Zero-length segments, zero axes and non-finite values must not turn a miss into a hit.
TEST_F(VolumeLineTest, DegenerateInputsAnswerMiss)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    SphereVolume sphere(1.0f);
    CapsuleVolume capsule(1.0f, 2.0f);
    CapsuleVolume flat(1.0f, 2.0f);
    flat.transform.row[2] = Vector4(0, 0, 0, 0);
    BoxVolume box(Vector3(1, 1, 1), 0.5f);
    BoxVolume zeroFrame(Vector3(1, 1, 1), 0.5f);
    zeroFrame.transform.row[0] = Vector4(0, 0, 0, 0);
    CylinderHolder cylinder(1.0f, 2.0f, 0.5f);
    CylinderHolder zeroAxis(1.0f, 2.0f, 0.5f);
    zeroAxis.volume->transform.row[2] = Vector4(0, 0, 0, 0);
    Volume* volumes[] = {&sphere,    &capsule,        &flat,          &box,
                         &zeroFrame, cylinder.volume, zeroAxis.volume};
    const Vector3 segments[][2] = {
        {{5, 5, 5}, {5, 5, 5}},       // zero length, outside
        {{nan, 0, 0}, {-5, 0, 0}},    // NaN start
        {{5, 0, 0}, {nan, nan, nan}}, // NaN end
        {{inf, 0, 0}, {-inf, 0, 0}},  // infinite
        {{5, 0, 0}, {-inf, 0, 0}},
    };
    for (Volume* v : volumes)
        for (const auto& s : segments)
        {
            LineSegmentHit hit = Poisoned();
            const bool answer = v->IntersectLineSegment(&s[0], &s[1], nullptr, &hit, 0.0f);
            EXPECT_FALSE(answer) << v->GetType() << " " << s[0].X() << " " << s[1].X();
            EXPECT_EQ(hit.volume, v);
            EXPECT_EQ(hit.t, 0.0f);
        }
    // A NaN fatness or radius is a miss as well.
    const Vector3 a(5, 0, 0), b(-5, 0, 0);
    for (Volume* v : {static_cast<Volume*>(&sphere), static_cast<Volume*>(&capsule),
                      static_cast<Volume*>(&box), static_cast<Volume*>(cylinder.volume)})
    {
        LineSegmentHit hit = Poisoned();
        EXPECT_FALSE(v->IntersectLineSegment(&a, &b, nullptr, &hit, nan)) << v->GetType();
    }
}

} // namespace

namespace
{

TEST(LineSegmentHitRecord, FieldsInTheirOrderAligned)
{
    static_assert(alignof(LineSegmentHit) == 16);
    EXPECT_EQ(offsetof(LineSegmentHit, volume), 0u);
    EXPECT_LT(offsetof(LineSegmentHit, volume), offsetof(LineSegmentHit, position));
    EXPECT_EQ(offsetof(LineSegmentHit, position) % 16, 0u);
    EXPECT_EQ(offsetof(LineSegmentHit, normal), offsetof(LineSegmentHit, position) + 16);
    EXPECT_EQ(offsetof(LineSegmentHit, feature), offsetof(LineSegmentHit, normal) + 16);
    EXPECT_EQ(offsetof(LineSegmentHit, t), offsetof(LineSegmentHit, feature) + 16);
}

} // namespace

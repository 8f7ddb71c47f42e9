#include "External/Qv/Collision/volumes/PartProvider.h"
#include "External/Qv/Collision/volumes/Volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace zw::collision;
using zw::math::vpu::Matrix44Affine;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

namespace
{

constexpr float Tol = 1e-5f;

void ExpectXYZ(const Vector4& v, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v.X(), x, Tol) << what;
    EXPECT_NEAR(v.Y(), y, Tol) << what;
    EXPECT_NEAR(v.Z(), z, Tol) << what;
}

Matrix44Affine Translation(float x, float y, float z)
{
    Matrix44Affine m = Matrix44Affine::Identity();
    m.row[3] = Vector4(x, y, z, 0);
    return m;
}

// 90 degrees about z.
Matrix44Affine TurnZ()
{
    Matrix44Affine m = Matrix44Affine::Identity();
    m.row[0] = Vector4(0, 1, 0, 0);
    m.row[1] = Vector4(-1, 0, 0, 0);
    return m;
}

class Boxes : public ::testing::Test
{
protected:
    void SetUp() override { RegisterVolumeTypes(); }
};

} // namespace

TEST_F(Boxes, WorkedExamples)
{
    alignas(16) PartProvider provider{};
    provider.m_bbox = BoundingBox(Vector3(-1, -2, -3), Vector3(1, 2, 3));

    SphereVolume sphere(1.0f);
    sphere.transform.row[3] = Vector4(1, 2, 3, 0);
    CapsuleVolume capsule(0.5f, 2.0f);
    alignas(16) unsigned char cylMemory[2][sizeof(Volume)];
    CylinderVolume* cylinder =
        CylinderVolume::Construct(MemoryBlock(cylMemory[0]), 1.0f, 2.0f, 0.0f);
    CylinderVolume* tilted = CylinderVolume::Construct(MemoryBlock(cylMemory[1]), 1.0f, 2.0f, 0.0f);
    // Axis (0.6, 0, 0.8), a rotation about y.
    tilted->transform.row[0] = Vector4(0.8f, 0, -0.6f, 0);
    tilted->transform.row[2] = Vector4(0.6f, 0, 0.8f, 0);
    BoxVolume box(Vector3(1, 2, 3), 0.0f);
    box.transform = TurnZ();
    TriangleVolume triangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 0.1f);
    AggregateVolume aggregate(&provider);
    aggregate.transform = TurnZ();
    aggregate.transform.row[3] = Vector4(1, 0, 0, 0);

    const Matrix44Affine right10 = Translation(10, 0, 0);
    const Matrix44Affine up10 = Translation(0, 10, 0);
    const struct
    {
        const char* what;
        const Volume* volume;
        const Matrix44Affine* frame;
        float min[3], max[3];
    } cases[] = {
        {"sphere", &sphere, nullptr, {0, 1, 2}, {2, 3, 4}},
        {"sphere moved", &sphere, &right10, {10, 1, 2}, {12, 3, 4}},
        {"capsule", &capsule, nullptr, {-0.5f, -0.5f, -2.5f}, {0.5f, 0.5f, 2.5f}},
        {"cylinder", cylinder, nullptr, {-1, -1, -2}, {1, 1, 2}},
        {"cylinder tilted", tilted, nullptr, {-2.0f, -1, -2.2f}, {2.0f, 1, 2.2f}},
        {"box turned", &box, nullptr, {-2, -1, -3}, {2, 1, 3}},
        {"triangle", &triangle, nullptr, {-0.1f, -0.1f, -0.1f}, {1.1f, 1.1f, 0.1f}},
        {"aggregate", &aggregate, nullptr, {-1, -1, -3}, {3, 1, 3}},
        {"aggregate moved", &aggregate, &up10, {-1, 9, -3}, {3, 11, 3}},
    };
    for (const auto& c : cases)
    {
        BoundingBox out;
        EXPECT_TRUE(c.volume->GetBoundingBox(c.frame, nullptr, &out)) << c.what;
        ExpectXYZ(out.m_min, c.min[0], c.min[1], c.min[2], c.what);
        ExpectXYZ(out.m_max, c.max[0], c.max[1], c.max[2], c.what);
    }

    const struct
    {
        const char* what;
        const Volume* volume;
        float size[4];
    } sizes[] = {
        {"sphere", &sphere, {2, 2, 2, 2}},       {"capsule", &capsule, {1, 1, 5, 1}},
        {"cylinder", cylinder, {2, 2, 4, 2}},    {"cylinder tilted", tilted, {2, 2, 4, 2}},
        {"box turned", &box, {4, 2, 6, 0}},      {"triangle", &triangle, {1.2f, 1.2f, 0.2f, 0}},
        {"aggregate", &aggregate, {4, 2, 6, 0}},
    };
    for (const auto& s : sizes)
    {
        Vector3 out;
        EXPECT_EQ(s.volume->GetBoundingSize(&out), &out);
        ExpectXYZ(out, s.size[0], s.size[1], s.size[2], s.what);
    }
    Vector3 out;
    cylinder->GetBoundingSize(&out);
    EXPECT_EQ(out.W(), 2.0f);
}

TEST(BoundingBoxOps, TransformGrowAndValidity)
{
    const BoundingBox b(Vector3(-1, -2, -3), Vector3(1, 2, 3));
    BoundingBox out;
    EXPECT_EQ(b.Transform(&out, nullptr), &out);
    ExpectXYZ(out.m_min, -1, -2, -3, "copy");
    ExpectXYZ(out.m_max, 1, 2, 3, "copy");

    Matrix44Affine t = TurnZ();
    t.row[3] = Vector4(5, 0, 0, 0);
    b.Transform(&out, &t);
    ExpectXYZ(out.m_min, 3, -1, -3, "turned");
    ExpectXYZ(out.m_max, 7, 1, 3, "turned");

    // A 45-degree turn encloses the rotated corners.
    const float h = std::sqrt(0.5f);
    Matrix44Affine r = Matrix44Affine::Identity();
    r.row[0] = Vector4(h, h, 0, 0);
    r.row[1] = Vector4(-h, h, 0, 0);
    BoundingBox unit(Vector3(-1, -1, 0), Vector3(1, 1, 0));
    unit.Transform(&out, &r);
    ExpectXYZ(out.m_max, 2 * h, 2 * h, 0, "45");

    BoundingBox g(Vector3(0, 0, 0), Vector3(0, 0, 0));
    EXPECT_TRUE(g.IsValid());
    g.Grow(Vector3(1, -1, 2));
    g.Grow(Vector3(-3, 4, 0));
    ExpectXYZ(g.m_min, -3, -1, 0, "grow");
    ExpectXYZ(g.m_max, 1, 4, 2, "grow");
    EXPECT_TRUE(g.IsValid());

    BoundingBox copy(g);
    ExpectXYZ(copy.m_max, 1, 4, 2, "copy construction");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        Vector3 min, max;
        bool valid;
    } validity[] = {
        {Vector3(1, 1, 1), Vector3(1, 1, 1), true},
        {Vector3(0, 0, 0), Vector3(-1, 1, 1), false},
        {Vector3(0, 0, 0), Vector3(1, -1, 1), false},
        {Vector3(0, 0, 0), Vector3(1, 1, -1), false},
        {Vector3(nan, 0, 0), Vector3(1, 1, 1), false},
        {Vector3(0, 0, 0), Vector3(1, 1, nan), false},
        {Vector3(0, 0, 0, nan), Vector3(1, 1, 1, -5), true},
    };
    for (const auto& v : validity)
        EXPECT_EQ(BoundingBox(v.min, v.max).IsValid(), v.valid);
}

TEST(BoundingBoxOps, SmallLaneOperations)
{
    Vector3 v = VectorFromFloat3(Float3{1, 2, 3});
    EXPECT_EQ(v.W(), 1.0f);
    Float3 a = AbsFloat3(Float3{-1.5f, -0.0f, 2});
    EXPECT_EQ(a.x, 1.5f);
    EXPECT_FALSE(std::signbit(a.y));
    EXPECT_EQ(a.z, 2.0f);
    EntryBox e = EntryBoxFromCorners(Float3{1, 2, 3}, Float3{4, 5, 6});
    EXPECT_EQ(e.m_min[2], 3.0f);
    EXPECT_EQ(e.m_max[0], 4.0f);

    Vector4 w(1, 2, 3, 4);
    SetXLane(&w, Vector4(9, 9, 9, 9));
    SetZLane(&w, Vector4(8, 8, 7, 8));
    EXPECT_EQ(w.X(), 9.0f);
    EXPECT_EQ(w.Y(), 2.0f);
    EXPECT_EQ(w.Z(), 7.0f);
    EXPECT_EQ(w.W(), 4.0f);
    SetElement(&w, 3, 6.0f);
    EXPECT_EQ(w.W(), 6.0f);
    Vector4 s = LaneSqrt(Vector4(4, 9, 16, 25));
    EXPECT_EQ(s.W(), 5.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector4 p(1, 2, 3, 0), q(1, 1, 4, 0), n(nan, nan, nan, nan);
    using Compare = bool (*)(const Vector4&, const Vector4&);
    const struct
    {
        Compare op;
        bool pq;
    } compares[] = {
        {&XLessEqualY, true}, // 1 <= 1
        {&XLessEqualZ, true}, // 1 <= 4
        {&YLessEqualZ, true}, // 2 <= 4
        {&XLess, false},      // 1 < 1
        {&YGreater, true},    // 2 > 1
        {&YLess, false},      // 2 < 1
        {&ZGreater, false},   // 3 > 4
        {&ZLess, true},       // 3 < 4
    };
    for (const auto& c : compares)
    {
        EXPECT_EQ(c.op(p, q), c.pq);
        EXPECT_FALSE(c.op(n, q));
        EXPECT_FALSE(c.op(p, n));
    }
    uint32_t word = 0;
    uint16_t half = 0;
    EXPECT_EQ(ReadWord(&(word = 42)), 42u);
    EXPECT_EQ(StoreAndPass(&word, 7u, 8u), 8u);
    EXPECT_EQ(word, 7u);
    EXPECT_EQ(StoreAndPass(&half, uint16_t(3), 4u), 4u);
    EXPECT_EQ(half, 3u);
}

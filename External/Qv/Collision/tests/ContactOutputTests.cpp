// The contact output: set-up, normal storage, the triangle normal filter as a table over flags and
// normal directions, point snapping, masks, side swaps, both record layouts and the capacity.
#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace zw::collision;
using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

namespace
{

constexpr float Pi = 3.14159265358979f;

void ExpectNear(const Vector4& v, float x, float y, float z, const std::string& what,
                float tol = 1e-5f)
{
    EXPECT_NEAR(v.X(), x, tol) << what;
    EXPECT_NEAR(v.Y(), y, tol) << what;
    EXPECT_NEAR(v.Z(), z, tol) << what;
}

// The triangle (0,0,0), (1,0,0), (0,1,0) with front normal +z, or its copy turned half a turn
// about x (front normal -z), which sees every normal turned the same way identically.
WorldPrimitive Triangle(uint32_t flags, float c0 = 1.0f, float c1 = 1.0f, float c2 = 1.0f,
                        bool turned = false)
{
    WorldPrimitive p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    const float s = turned ? -1.0f : 1.0f;
    FillTrianglePrimitive(&p, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, s, 0), VecFloat(0.0f),
                          flags, c0, c1, c2, nullptr, 0, Vector3(0, 0, s));
    return p;
}

WorldPrimitive ZeroAreaTriangle(uint32_t flags)
{
    WorldPrimitive p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    FillTrianglePrimitive(&p, Vector3(0, 0, 0), Vector3(1, 1, 0), Vector3(2, 2, 0), VecFloat(0.0f),
                          flags, 1.0f, 1.0f, 1.0f, nullptr, 0, Vector3(0, 0, 1));
    return p;
}

// Thresholds as the batch drivers install them, with the snap limit and slack given.
ContactOutput Output(float snapLimit = 0.9f, float slack = 0.0f)
{
    ContactOutput out;
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    const VecFloat ks(snapLimit), kc(slack), kf(GetDefaultFaceCosine()), t(DefaultEdgeTolerance);
    out.SetFilterThresholds(&ks, &kc, &kf, &t);
    return out;
}

// n points from the other body into the triangle; -n is the outward contact direction.
// Outward across edge 0 (the edge along x at y = 0), theta away from the front normal.
Vector3 AcrossEdge0(float degrees)
{
    const float a = degrees * Pi / 180.0f;
    return Vector3(0, std::sin(a), -std::cos(a));
}
// Outward past vertex 0 (the origin), theta away from the front normal.
Vector3 PastVertex0(float degrees)
{
    const float a = degrees * Pi / 180.0f;
    const float s = std::sin(a) / std::sqrt(2.0f);
    return Vector3(s, s, -std::cos(a));
}
const Vector3 FromFront(0, 0, -1);
const Vector3 FromBehind(0, 0, 1);

TEST(CollisionContactOutput, FieldsComeInTheirFixedOrder)
{
    const size_t fields[] = {offsetof(ContactOutput, m_sign),
                             offsetof(ContactOutput, m_snapCosineLimit),
                             offsetof(ContactOutput, m_coneSlack),
                             offsetof(ContactOutput, m_faceCosine),
                             offsetof(ContactOutput, m_edgeTolerance),
                             offsetof(ContactOutput, m_radiusForFilterB),
                             offsetof(ContactOutput, m_radiusForFilterA),
                             offsetof(ContactOutput, m_normalOut),
                             offsetof(ContactOutput, m_pointsOnA),
                             offsetof(ContactOutput, m_pointsOnB),
                             offsetof(ContactOutput, m_capacity),
                             offsetof(ContactOutput, m_stride),
                             offsetof(ContactOutput, m_count),
                             offsetof(ContactOutput, m_snappedA),
                             offsetof(ContactOutput, m_snappedB),
                             offsetof(ContactOutput, m_filterA),
                             offsetof(ContactOutput, m_filterB)};
    for (size_t i = 1; i < sizeof fields / sizeof fields[0]; ++i)
        EXPECT_LT(fields[i - 1], fields[i]) << i;
    EXPECT_EQ(alignof(ContactOutput), 16u);
    EXPECT_EQ(offsetof(ContactOutput, m_normalOut), 7u * 16u);
}

TEST(CollisionContactOutput, DefaultFaceCosineStartsAndReturnsPrevious)
{
    EXPECT_EQ(GetDefaultFaceCosine(), 0.99985f);
    EXPECT_EQ(SetDefaultFaceCosine(0.5f), 0.99985f);
    EXPECT_EQ(GetDefaultFaceCosine(), 0.5f);
    EXPECT_EQ(SetDefaultFaceCosine(0.99985f), 0.5f);
}

TEST(CollisionContactOutput, DefaultFaceCosineIsSharedSafely)
{
    // One thread changes the setting while another reads it, as batch drivers on several
    // threads do; the thread sanitizer build checks the access.
    std::thread writer(
        []
        {
            for (int i = 0; i < 1000; ++i)
                SetDefaultFaceCosine(i % 2 ? 0.99985f : 0.9f);
        });
    for (int i = 0; i < 1000; ++i)
    {
        const float f = GetDefaultFaceCosine();
        EXPECT_TRUE(f == 0.99985f || f == 0.9f);
    }
    writer.join();
    SetDefaultFaceCosine(0.99985f);
}

TEST(CollisionContactOutput, StaleSnappedFlagWithoutFilterWritesPointsAsPassed)
{
    // Init leaves the snapped flags as they were; without a filter they must not be acted on.
    ContactOutput out = Output();
    out.m_snappedA = true;
    out.m_snappedB = true;
    Vector3 normal, a[1], b[1];
    out.Init(&normal, a, b, 1, 1);
    const Vector3 n(0, 0, 1), pa(1, 2, 3), pb(4, 5, 6);
    out.AddContact(&n, &pa, &pb);
    ExpectNear(a[0], 1, 2, 3, "A", 0);
    ExpectNear(b[0], 4, 5, 6, "B", 0);
}

TEST(CollisionContactOutput, InitLeavesThresholdsRadiiAndFlags)
{
    ContactOutput out;
    std::memset(static_cast<void*>(&out), 0x5A, sizeof out);
    ContactOutput before = out;
    Vector3 normal, a[2], b[2];
    out.Init(&normal, a, b, 2, 1);
    EXPECT_EQ(out.m_normalOut, &normal);
    EXPECT_EQ(out.m_pointsOnA, a);
    EXPECT_EQ(out.m_pointsOnB, b);
    EXPECT_EQ(out.m_capacity, 2u);
    EXPECT_EQ(out.m_stride, 1u);
    EXPECT_EQ(out.GetCount(), 0u);
    EXPECT_EQ(out.m_filterA, nullptr);
    EXPECT_EQ(out.m_filterB, nullptr);
    EXPECT_EQ(_mm_movemask_ps(_mm_cmpeq_ps(out.m_sign.v, _mm_set1_ps(1.0f))), 0xF);
    // Thresholds and radii: the five vectors after m_sign and the two radii.
    EXPECT_EQ(std::memcmp(&out.m_snapCosineLimit, &before.m_snapCosineLimit, 6 * 16), 0);
    EXPECT_EQ(std::memcmp(&out.m_snappedA, &before.m_snappedA, 2), 0);
}

TEST(CollisionContactOutput, SetNormalStoresSignedNormalEvenWhenRefusing)
{
    const WorldPrimitive oneSided = Triangle(VolumeFlag_OneSided);
    ContactOutput out = Output();
    Vector3 normal(9, 9, 9), a[1], b[1];
    out.Init(&normal, a, b, 1, 1);
    const VecFloat radius(0.0f);
    out.SetTriangleFilterA(&oneSided, &radius);
    EXPECT_EQ(out.SetNormal(&FromBehind), 0);
    ExpectNear(normal, 0, 0, 1, "stored before refusing");
    EXPECT_EQ(out.SetNormal(&FromFront), 1);
    ExpectNear(normal, 0, 0, -1, "accepted");

    // After a swap the sign is -1 and the filter moved to side B, which sees -n.
    out.SwapSides();
    EXPECT_EQ(out.SetNormal(&FromFront), 0);
    ExpectNear(normal, 0, 0, 1, "negated before refusing");
    out.WriteNormal(&FromBehind);
    ExpectNear(normal, 0, 0, -1, "WriteNormal signed");
}

struct FilterCase
{
    const char* what;
    uint32_t flags;
    Vector3 n;
    bool refuse;
};

void RunFilterCases(const std::vector<FilterCase>& cases, float c0, float c1, float c2)
{
    for (const FilterCase& c : cases)
    {
        const WorldPrimitive tri = Triangle(c.flags, c0, c1, c2);
        const ContactOutput out = Output();
        bool snapped = true;
        EXPECT_EQ(out.FilterTriangleNormal(&tri, &c.n, &snapped), c.refuse)
            << c.what << " flags " << std::hex << c.flags;
        if (!(c.flags & VolumeFlag_EdgeCosines))
        {
            EXPECT_TRUE(snapped) << c.what << ": left alone without edge cosines";
        }
    }
}

TEST(CollisionContactOutput, FilterWithoutEdgeCosines)
{
    const uint32_t allConvex =
        VolumeFlag_Edge0Convex | VolumeFlag_Edge1Convex | VolumeFlag_Edge2Convex;
    RunFilterCases(
        {
            {"face from front", 0, FromFront, false},
            {"face from front, one-sided", VolumeFlag_OneSided, FromFront, false},
            {"face from behind", 0, FromBehind, false},
            {"face from behind, one-sided", VolumeFlag_OneSided, FromBehind, true},
            {"non-convex edge", 0, AcrossEdge0(30), true},
            {"non-convex edge, steep", 0, AcrossEdge0(80), true},
            {"convex edge", VolumeFlag_Edge0Convex, AcrossEdge0(30), false},
            {"other edges convex", VolumeFlag_Edge1Convex | VolumeFlag_Edge2Convex, AcrossEdge0(30),
             true},
            {"inside the face cone", 0, AcrossEdge0(0.5f), false},
            {"vertex enabled", 0, PastVertex0(40), false},
            {"vertex disabled", VolumeFlag_Vertex0Disabled, PastVertex0(40), true},
            {"other vertex disabled", VolumeFlag_Vertex1Disabled | VolumeFlag_Vertex2Disabled,
             PastVertex0(40), false},
            {"disabled vertex, face contact", VolumeFlag_Vertex0Disabled, FromFront, false},
            {"convex edges, disabled vertex", allConvex | VolumeFlag_Vertex0Disabled,
             PastVertex0(40), true},
        },
        1.0f, 1.0f, 1.0f);
}

TEST(CollisionContactOutput, FilterWithEdgeCosines)
{
    const uint32_t ec = VolumeFlag_EdgeCosines;
    const uint32_t allConvex =
        VolumeFlag_Edge0Convex | VolumeFlag_Edge1Convex | VolumeFlag_Edge2Convex;
    // Edge cosines 1.0 and convex edges: beyond the face cone, outward normals are refused.
    RunFilterCases(
        {
            {"face", ec | allConvex, FromFront, false},
            {"face from behind", ec | allConvex, FromBehind, false},
            {"face from behind, one-sided", ec | allConvex | VolumeFlag_OneSided, FromBehind, true},
            {"edge within face cone", ec | allConvex, AcrossEdge0(0.9f), false},
            {"edge beyond face cone", ec | allConvex, AcrossEdge0(1.1f), true},
            {"edge steep", ec | allConvex, AcrossEdge0(60), true},
            {"vertex", ec | allConvex, PastVertex0(30), true},
        },
        1.0f, 1.0f, 1.0f);
    // Edge cosines stored as -1.0: no limit; only the vertex flags and one-sidedness refuse.
    RunFilterCases(
        {
            {"no limit, convex edge", ec | allConvex, AcrossEdge0(60), false},
            {"no limit, non-convex edge", ec, AcrossEdge0(60), false},
            {"no limit, vertex", ec, PastVertex0(60), false},
            {"no limit, disabled vertex", ec | VolumeFlag_Vertex0Disabled, PastVertex0(60), true},
            {"no limit, one-sided from behind", ec | VolumeFlag_OneSided | allConvex, FromBehind,
             true},
        },
        -1.0f, -1.0f, -1.0f);
}

TEST(CollisionContactOutput, ConvexEdgeRefusesBeyondItsLimit)
{
    const uint32_t flags = VolumeFlag_EdgeCosines | VolumeFlag_Edge0Convex;
    const float limit = std::cos(20.0f * Pi / 180.0f);
    struct Case
    {
        float degrees;
        bool refuse;
    };
    for (const Case& c :
         {Case{10, false}, Case{19.5f, false}, Case{20.5f, true}, Case{45, true}, Case{89, true}})
    {
        const WorldPrimitive tri = Triangle(flags, limit, 1.0f, 1.0f);
        const ContactOutput out = Output();
        bool snapped = true;
        const Vector3 n = AcrossEdge0(c.degrees);
        EXPECT_EQ(out.FilterTriangleNormal(&tri, &n, &snapped), c.refuse) << c.degrees;
        EXPECT_FALSE(snapped) << c.degrees;
        // The same normal pointing inward across the edge is never refused by it.
        const Vector3 inward(n.X(), -n.Y(), n.Z());
        const WorldPrimitive wide = Triangle(flags, limit, -1.0f, -1.0f);
        EXPECT_FALSE(out.FilterTriangleNormal(&wide, &inward, &snapped)) << c.degrees;
    }
    // The cone slack moves the limit: refused when c|c| < e|e| + kc/|w|^2.
    const WorldPrimitive tri = Triangle(flags, limit, 1.0f, 1.0f);
    bool snapped = false;
    const Vector3 near = AcrossEdge0(19.5f), far = AcrossEdge0(30);
    EXPECT_TRUE(Output(0.9f, 0.2f).FilterTriangleNormal(&tri, &near, &snapped));
    EXPECT_FALSE(Output(0.9f, -0.2f).FilterTriangleNormal(&tri, &far, &snapped));
}

TEST(CollisionContactOutput, SentinelEdgeCosineDiffersFromJustAbove)
{
    // A non-convex edge: -1.0 reads as -2.0 (no limit), -0.999 limits normals close to the face.
    const uint32_t flags = VolumeFlag_EdgeCosines;
    const Vector3 n = AcrossEdge0(1.8f); // outside the face cone, cos^2 above 0.998
    const ContactOutput out = Output();
    bool snapped = false;
    const WorldPrimitive sentinel = Triangle(flags, -1.0f, -1.0f, -1.0f);
    const WorldPrimitive above = Triangle(flags, -0.999f, -1.0f, -1.0f);
    EXPECT_FALSE(out.FilterTriangleNormal(&sentinel, &n, &snapped));
    EXPECT_TRUE(out.FilterTriangleNormal(&above, &n, &snapped));
    // Through a vertex sub-test: a convex edge 0 at -1.0 against -0.999 for a vertex normal.
    const uint32_t convex = flags | VolumeFlag_Edge0Convex | VolumeFlag_Edge2Convex;
    const Vector3 v = PastVertex0(179.0f);
    const WorldPrimitive vs = Triangle(convex, -1.0f, -1.0f, -1.0f);
    const WorldPrimitive va = Triangle(convex, -0.999f, -1.0f, -1.0f);
    EXPECT_FALSE(out.FilterTriangleNormal(&vs, &v, &snapped));
    EXPECT_TRUE(out.FilterTriangleNormal(&va, &v, &snapped));
}

TEST(CollisionContactOutput, OneSidedNonConvexEdgeSnapsOrRefuses)
{
    const uint32_t flags = VolumeFlag_EdgeCosines | VolumeFlag_OneSided;
    struct Case
    {
        float cosine, degrees;
        bool refuse, snapped;
    };
    const Case cases[] = {
        {0.5f, 20, false, true}, // within 60 degrees of the face: snaps
        {0.5f, 70, true, false}, // beyond: refused
        {0.95f, 5, true, false}, // a cosine above the snap limit never snaps
        {-0.5f, 5, true, false}, // a cosine not above 0 never snaps
        {-1.0f, 5, true, false},
    };
    for (const Case& c : cases)
    {
        const WorldPrimitive tri = Triangle(flags, c.cosine, 1.0f, 1.0f);
        const ContactOutput out = Output(0.9f);
        bool snapped = !c.snapped;
        const Vector3 n = AcrossEdge0(c.degrees);
        EXPECT_EQ(out.FilterTriangleNormal(&tri, &n, &snapped), c.refuse)
            << c.cosine << " " << c.degrees;
        EXPECT_EQ(snapped, c.snapped) << c.cosine << " " << c.degrees;
    }
}

TEST(CollisionContactOutput, ZeroAreaTriangleNeverRefuses)
{
    const Vector3 normals[] = {
        FromFront,       FromBehind,        AcrossEdge0(30),   AcrossEdge0(-30),
        PastVertex0(40), Vector3(1, -1, 0), Vector3(-1, 1, 0), Vector3(0.3f, -0.2f, 0.9f)};
    for (uint32_t flags = 0; flags < 0x1000; flags += 0x10)
    {
        const WorldPrimitive tri = ZeroAreaTriangle(flags);
        const ContactOutput out = Output();
        for (const Vector3& n : normals)
        {
            bool snapped = false;
            EXPECT_FALSE(out.FilterTriangleNormal(&tri, &n, &snapped)) << std::hex << flags;
            EXPECT_FALSE(snapped);
        }
    }
}

TEST(CollisionContactOutput, BothSidesSnappingRefuses)
{
    const uint32_t flags = VolumeFlag_EdgeCosines | VolumeFlag_OneSided;
    const WorldPrimitive a = Triangle(flags, 0.5f, 1.0f, 1.0f);
    const WorldPrimitive b = Triangle(flags, 0.5f, 1.0f, 1.0f, true);
    ContactOutput out = Output(0.9f);
    Vector3 normal, pa[1], pb[1];
    out.Init(&normal, pa, pb, 1, 1);
    const VecFloat r(0.0f);
    const Vector3 n = AcrossEdge0(20);
    out.SetTriangleFilterA(&a, &r);
    EXPECT_EQ(out.SetNormal(&n), 1);
    EXPECT_TRUE(out.m_snappedA);
    EXPECT_FALSE(out.m_snappedB);
    out.SetTriangleFilterB(&b, &r);
    EXPECT_EQ(out.SetNormal(&n), 0);
    EXPECT_TRUE(out.m_snappedA);
    EXPECT_TRUE(out.m_snappedB);
    // One side alone snaps and is accepted.
    out.m_filterA = nullptr;
    EXPECT_EQ(out.SetNormal(&n), 1);
    EXPECT_FALSE(out.m_snappedA);
    EXPECT_TRUE(out.m_snappedB);
}

TEST(CollisionContactOutput, AddContactSnapsPerSide)
{
    const WorldPrimitive a = Triangle(0);
    const WorldPrimitive b = Triangle(0, 1, 1, 1, true);
    const Vector3 n(0, 0.6f, -0.8f), pa(1, 2, 3), pb(4, 5, 6);
    Vector3 normal, outA[3], outB[3];
    ContactOutput out = Output();
    out.Init(&normal, outA, outB, 3, 1);
    const VecFloat ra(0.5f), rb(0.25f);
    out.SetTriangleFilterA(&a, &ra);
    out.SetTriangleFilterB(&b, &rb);

    // Side A snapped: b = pB - r n; A = b projected onto A's face plane through pA; B = b - r F.
    out.m_snappedA = true;
    out.m_snappedB = false;
    out.AddContact(&n, &pa, &pb);
    ExpectNear(outA[0], 4, 4.7f, 3, "A snapped, point A");
    ExpectNear(outB[0], 4, 4.7f, 5.9f, "A snapped, point B");
    // Side B snapped: c = pA + r n; A = c - r F; B = c projected onto B's face plane through pB.
    out.m_snappedA = false;
    out.m_snappedB = true;
    out.AddContact(&n, &pa, &pb);
    ExpectNear(outA[1], 1, 2.15f, 3.05f, "B snapped, point A");
    ExpectNear(outB[1], 1, 2.15f, 6, "B snapped, point B");
    // Neither: as passed.
    out.m_snappedB = false;
    out.AddContact(&n, &pa, &pb);
    ExpectNear(outA[2], 1, 2, 3, "plain A", 0);
    ExpectNear(outB[2], 4, 5, 6, "plain B", 0);
    EXPECT_EQ(out.GetCount(), 3u);
}

TEST(CollisionContactOutput, MaskedAdds)
{
    const WorldPrimitive a = Triangle(0);
    const Vector3 n(0, 0, 1), pa(1, 2, 3), pb(4, 5, 6);
    struct Case
    {
        Vector4 mask;
        bool adds;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {Vector4(0, 0, 0, 0), false},         {Vector4(-0.0f, -0.0f, -0.0f, -0.0f), false},
        {Vector4(0, -0.0f, 0, -0.0f), false}, {Vector4(0, 0, 0, 1), true},
        {Vector4(nan, 0, 0, 0), true},        {Vector4(_mm_castsi128_ps(_mm_set1_epi32(-1))), true},
        {Vector4(0, 1e-40f, 0, 0), true},
    };
    for (const Case& c : cases)
    {
        Vector3 normal, outA[1] = {Vector3(7, 7, 7)}, outB[1] = {Vector3(7, 7, 7)};
        ContactOutput out = Output();
        out.Init(&normal, outA, outB, 1, 1);
        const VecFloat r(1.0f);
        out.SetTriangleFilterA(&a, &r);
        out.m_snappedA = true; // AddContact snaps; AddPoints ignores it
        out.m_snappedB = false;
        out.AddContactIfNonZero(&n, &pa, &pb, &c.mask);
        EXPECT_EQ(out.GetCount(), c.adds ? 1u : 0u);
        if (c.adds)
            ExpectNear(outA[0], 4, 5, 3, "snapped point A");
        else
            ExpectNear(outA[0], 7, 7, 7, "untouched", 0);

        ContactOutput raw = Output();
        raw.Init(&normal, outA, outB, 1, 1);
        raw.SetTriangleFilterA(&a, &r);
        raw.m_snappedA = true;
        raw.m_snappedB = false;
        raw.AddPointsIfNonZero(&pa, &pb, &c.mask);
        EXPECT_EQ(raw.GetCount(), c.adds ? 1u : 0u);
        if (c.adds)
        {
            ExpectNear(outA[0], 1, 2, 3, "points as passed A", 0);
            ExpectNear(outB[0], 4, 5, 6, "points as passed B", 0);
        }
    }
}

TEST(CollisionContactOutput, SwapSidesTwiceRestores)
{
    const WorldPrimitive a = Triangle(0), b = Triangle(VolumeFlag_OneSided);
    ContactOutput out = Output();
    Vector3 normal, pa[2], pb[2];
    out.Init(&normal, pa, pb, 2, 1);
    const VecFloat ra(0.5f), rb(0.25f);
    out.SetTriangleFilterA(&a, &rb);
    out.SetTriangleFilterB(&b, &ra);
    unsigned char before[sizeof(ContactOutput)]; // bytes, padding included
    std::memcpy(before, &out, sizeof out);
    out.SwapSides();
    EXPECT_EQ(out.m_pointsOnA, pb);
    EXPECT_EQ(out.m_filterA, &b);
    EXPECT_EQ(out.m_radiusForFilterA.Get(), 0.5f);
    EXPECT_EQ(out.m_sign.Get(), -1.0f);
    out.SwapSides();
    EXPECT_EQ(std::memcmp(&out, before, sizeof out), 0);

    // A kernel written for (X, Y) run after the swap lands its points in the caller's arrays.
    out.SwapSides();
    const Vector3 n(0, 0, -1), px(1, 1, 1), py(2, 2, 2);
    ASSERT_EQ(out.SetNormal(&n), 1);
    out.AddContact(&n, &px, &py);
    ExpectNear(normal, 0, 0, 1, "normal from the caller's B into A", 0);
    ExpectNear(pb[0], 1, 1, 1, "X's point in the caller's B array", 0);
    ExpectNear(pa[0], 2, 2, 2, "Y's point in the caller's A array", 0);
}

template <typename T> T ReadAt(const void* base, size_t offset)
{
    T t;
    std::memcpy(&t, static_cast<const uint8_t*>(base) + offset, sizeof t);
    return t;
}

void ExpectFloatsAt(const void* base, size_t offset, float x, float y, float z,
                    const std::string& what)
{
    EXPECT_EQ(ReadAt<float>(base, offset), x) << what;
    EXPECT_EQ(ReadAt<float>(base, offset + 4), y) << what;
    EXPECT_EQ(ReadAt<float>(base, offset + 8), z) << what;
}

TEST(CollisionContactOutput, StrideTwoRecordLayout)
{
    ContactRecord record;
    std::memset(static_cast<void*>(&record), 0xEE, sizeof record);
    ContactOutput out = Output();
    record.InitOutput(&out);
    EXPECT_EQ(out.m_capacity, 16u);
    EXPECT_EQ(out.m_stride, 2u);
    const Vector3 n(0, 0, 1);
    ASSERT_EQ(out.SetNormal(&n), 1);
    for (int i = 0; i < 3; ++i)
    {
        const Vector3 pa(float(i), 1, 2), pb(float(i), 3, 4);
        out.AddContact(&n, &pa, &pb);
    }
    EXPECT_EQ(out.GetCount(), 3u);
    ExpectFloatsAt(&record, 32, 0, 0, 1, "normal at byte 32");
    for (int i = 0; i < 3; ++i)
    {
        ExpectFloatsAt(&record, 48 + 32 * i, float(i), 1, 2, "A at 48 + 32i");
        ExpectFloatsAt(&record, 64 + 32 * i, float(i), 3, 4, "B at 64 + 32i");
    }
    // The driver's words and the slots after the last pair are untouched.
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(ReadAt<uint8_t>(&record, i), 0xEE);
    EXPECT_EQ(ReadAt<uint32_t>(&record, 48 + 32 * 3), 0xEEEEEEEEu);
}

TEST(CollisionContactOutput, StrideOneLayout)
{
    alignas(16) uint8_t bytes[16 + 16 * 4 * 2];
    std::memset(bytes, 0xEE, sizeof bytes);
    auto* normal = reinterpret_cast<Vector3*>(bytes);
    auto* a = reinterpret_cast<Vector3*>(bytes + 16);
    auto* b = reinterpret_cast<Vector3*>(bytes + 16 + 64);
    ContactOutput out = Output();
    out.Init(normal, a, b, 4, 1);
    const Vector3 n(1, 0, 0);
    out.WriteNormal(&n);
    for (int i = 0; i < 2; ++i)
    {
        const Vector3 pa(float(i), 5, 6), pb(float(i), 7, 8);
        out.AddContact(&n, &pa, &pb);
    }
    ExpectFloatsAt(bytes, 0, 1, 0, 0, "normal");
    ExpectFloatsAt(bytes, 16, 0, 5, 6, "A0");
    ExpectFloatsAt(bytes, 32, 1, 5, 6, "A1");
    ExpectFloatsAt(bytes, 80, 0, 7, 8, "B0");
    ExpectFloatsAt(bytes, 96, 1, 7, 8, "B1");
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 48), 0xEEEEEEEEu);
}

TEST(CollisionContactOutput, FullArraysDropFurtherPairs)
{
    alignas(16) Vector3 normal, a[3], b[3];
    for (int i = 0; i < 3; ++i)
        a[i] = b[i] = Vector3(-1, -1, -1);
    ContactOutput out = Output();
    out.Init(&normal, a, b, 2, 1);
    const Vector3 n(0, 0, 1), p(1, 2, 3);
    const Vector4 mask(1, 1, 1, 1);
    out.AddContact(&n, &p, &p);
    out.AddContact(&n, &p, &p);
    out.AddContact(&n, &p, &p);
    out.AddContactIfNonZero(&n, &p, &p, &mask);
    out.AddPointsIfNonZero(&p, &p, &mask);
    EXPECT_EQ(out.GetCount(), 2u);
    ExpectNear(a[2], -1, -1, -1, "no write past capacity", 0);
    ExpectNear(b[2], -1, -1, -1, "no write past capacity", 0);
    EXPECT_EQ(out.m_pointsOnA, a + 2);
}

TEST(CollisionContactOutput, DecodeTriangleFlagMasks)
{
    struct Case
    {
        uint32_t flags;
        uint32_t vertex, convex, oneSided; // movemask bits, lane 0 lowest
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {VolumeFlag_OneSided, 0, 0, 0xF},
        {VolumeFlag_Edge0Convex, 0, 0b0001, 0},
        {VolumeFlag_Edge1Convex, 0, 0b1010, 0},
        {VolumeFlag_Edge2Convex, 0, 0b0100, 0},
        {VolumeFlag_Vertex0Disabled, 0b0001, 0, 0},
        {VolumeFlag_Vertex1Disabled, 0b1010, 0, 0},
        {VolumeFlag_Vertex2Disabled, 0b0100, 0, 0},
        {0xFFFFFFFFu, 0xF, 0xF, 0xF},
        {VolumeFlag_EdgeCosines | VolumeFlag_Enabled, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        Vector4 v, cv, os;
        DecodeTriangleFlagMasks(&v, &cv, &os, c.flags);
        EXPECT_EQ(uint32_t(_mm_movemask_ps(v.v)), c.vertex) << std::hex << c.flags;
        EXPECT_EQ(uint32_t(_mm_movemask_ps(cv.v)), c.convex) << std::hex << c.flags;
        EXPECT_EQ(uint32_t(_mm_movemask_ps(os.v)), c.oneSided) << std::hex << c.flags;
        // Every lane all set or all clear.
        for (const Vector4* m : {&v, &cv, &os})
            for (int lane = 0; lane < 4; ++lane)
            {
                uint32_t u;
                float f = m->Lane(uint32_t(lane));
                std::memcpy(&u, &f, 4);
                EXPECT_TRUE(u == 0 || u == 0xFFFFFFFFu);
            }
    }
}

TEST(CollisionContactOutput, TriangleBackFaceMask)
{
    const Vector3 v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
    struct Case
    {
        Vector3 n;
        uint32_t bits;
    };
    const Case cases[] = {{Vector3(0, 0, 1), 0xF},
                          {Vector3(0, 0, -1), 0},
                          {Vector3(1, 1, 0), 0},
                          {Vector3(0, 0, std::nanf("")), 0}};
    for (const Case& c : cases)
    {
        Vector4 out;
        TriangleBackFaceMask(&out, &c.n, &v0, &v1, &v2);
        EXPECT_EQ(uint32_t(_mm_movemask_ps(out.v)), c.bits) << c.n.Z();
    }
}

TEST(CollisionContactOutput, TriangleFeatureFilterMask)
{
    const Vector3 v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
    const Vector3 front(0, 0, -1), behind(0, 0, 1);
    auto mask = [](uint32_t bits)
    {
        return Vector4(_mm_castsi128_ps(_mm_setr_epi32(bits & 1 ? -1 : 0, bits & 2 ? -1 : 0,
                                                       bits & 4 ? -1 : 0, bits & 8 ? -1 : 0)));
    };
    struct Case
    {
        const char* what;
        Vector3 n;
        uint32_t feature, convex, vertex, oneSided;
        bool refuse;
    };
    const Case cases[] = {
        {"face", front, 0b111, 0, 0xF, 0, false},
        {"face one-sided front", front, 0b111, 0, 0, 0xF, false},
        {"behind one-sided", behind, 0b111, 0xF, 0, 0xF, true},
        {"behind one-sided, any feature", behind, 0b001, 0xF, 0, 0xF, true},
        {"behind two-sided", behind, 0b111, 0, 0, 0, false},
        {"edge 0 non-convex", front, 0b011, 0b110, 0, 0, true},
        {"edge 0 convex", front, 0b011, 0b001, 0, 0, false},
        {"edge 1 non-convex", front, 0b110, 0b101, 0, 0, true},
        {"edge 2 non-convex", front, 0b101, 0b011, 0, 0, true},
        {"edge 2 convex", front, 0b101, 0b100, 0, 0, false},
        {"vertex 1 disabled", front, 0b010, 0xF, 0b010, 0, true},
        {"vertex 1 enabled", front, 0b010, 0xF, 0b101, 0, false},
        {"vertex 2 disabled", front, 0b100, 0, 0b100, 0, true},
        {"no feature", front, 0b000, 0, 0xF, 0, false},
        {"lane 3 ignored", front, 0b1000, 0, 0xF, 0, false},
    };
    for (const Case& c : cases)
    {
        const Vector4 f = mask(c.feature), cv = mask(c.convex), vm = mask(c.vertex),
                      os = mask(c.oneSided);
        Vector4 out;
        TriangleFeatureFilterMask(&out, &c.n, &f, &v0, &v1, &v2, &cv, &vm, &os);
        EXPECT_EQ(uint32_t(_mm_movemask_ps(out.v)), c.refuse ? 0xFu : 0u) << c.what;
    }
}

} // namespace

// The table-driven triangle-box contact: the worked placements on a unit box, the reach and the
// degenerate axes, and agreement of the point-returning form with the contact-output form.
#include "External/Qv/Collision/kernels/TriangleBoxContact.h"

#include "KernelTestSupport.h"

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace
{

using namespace zw::collision;
using namespace zw::collision::test;

struct Box
{
    Vector3 c = Vector3(0, 0, 0);
    Vector3 a0 = Vector3(1, 0, 0), a1 = Vector3(0, 1, 0), a2 = Vector3(0, 0, 1);
    VecFloat h0 = VecFloat(1.0f), h1 = VecFloat(1.0f), h2 = VecFloat(1.0f);
};

struct Params
{
    float triangleRadius = 0.0f, boxRadius = 0.0f, tolerance = 0.0f, k = 0.99f, eps = 1e-12f;
};

struct Contact
{
    Vector3 onA, onB;
};

struct Outcome
{
    int32_t result;
    Vector3 normal;
    std::vector<Contact> contacts;
};

Outcome Contacts(Vector3 p0, Vector3 p1, Vector3 p2, const Params& q = {}, const Box& b = {})
{
    Sink s;
    const VecFloat tr(q.triangleRadius), br(q.boxRadius), tol(q.tolerance), k(q.k), eps(q.eps);
    Outcome o;
    o.result = TriangleBoxContact(&s.out, &p0, &p1, &p2, &tr, &b.c, &b.a0, &b.a1, &b.a2, &b.h0,
                                  &b.h1, &b.h2, &br, &tol, &k, &eps);
    o.normal = s.normal;
    for (uint32_t i = 0; i < s.Count(); ++i)
        o.contacts.push_back({s.onA[i], s.onB[i]});
    return o;
}

// The distinct box points (rounded to 1e-3) of a contact set.
std::set<std::pair<int, int>> BoxXY(const Outcome& o)
{
    std::set<std::pair<int, int>> xy;
    for (const Contact& c : o.contacts)
        xy.insert({static_cast<int>(std::lround(c.onB.X() * 1000.0f)),
                   static_cast<int>(std::lround(c.onB.Y() * 1000.0f))});
    return xy;
}

TEST(TriangleBoxContact, TriangleInsideTheTopFace)
{
    const Outcome o =
        Contacts(Vector3(-0.5f, -0.5f, 0.9f), Vector3(0.5f, -0.5f, 0.95f), Vector3(0, 0.5f, 0.92f));
    EXPECT_EQ(o.result, 1);
    ExpectVector(o.normal, 0, 0, 1, "normal");
    ASSERT_EQ(o.contacts.size(), 3u);
    for (const Contact& c : o.contacts)
    {
        EXPECT_NEAR(c.onB.Z(), 1.0f, 1e-5f);
        EXPECT_NEAR(c.onA.X(), c.onB.X(), 1e-5f);
        EXPECT_NEAR(c.onA.Y(), c.onB.Y(), 1e-5f);
    }
    EXPECT_EQ(BoxXY(o), (std::set<std::pair<int, int>>{{-500, -500}, {500, -500}, {0, 500}}));
}

TEST(TriangleBoxContact, TriangleCoveringTheTopFace)
{
    const Outcome o = Contacts(Vector3(-3, -3, 0.9f), Vector3(3, -3, 0.9f), Vector3(0, 4, 0.9f));
    ExpectVector(o.normal, 0, 0, 1, "normal");
    ASSERT_EQ(o.contacts.size(), 4u);
    for (const Contact& c : o.contacts)
    {
        ExpectVector(c.onA, c.onB.X(), c.onB.Y(), 0.9f, "triangle point", 1e-3f);
        EXPECT_NEAR(c.onB.Z(), 1.0f, 1e-5f);
    }
    EXPECT_EQ(BoxXY(o), (std::set<std::pair<int, int>>{
                            {-1000, -1000}, {1000, -1000}, {-1000, 1000}, {1000, 1000}}));
}

TEST(TriangleBoxContact, EdgeInTheContactPlane)
{
    const Outcome o =
        Contacts(Vector3(-0.5f, -0.5f, 0.9f), Vector3(0.5f, -0.5f, 0.9f), Vector3(0, 0.5f, 1.5f));
    ExpectVector(o.normal, 0, 0, 1, "normal");
    EXPECT_EQ(o.contacts.size(), 2u);
    EXPECT_EQ(BoxXY(o), (std::set<std::pair<int, int>>{{-500, -500}, {500, -500}}));

    // A longer edge is clipped to the face.
    const Outcome l =
        Contacts(Vector3(-3, -0.5f, 0.9f), Vector3(3, -0.5f, 0.9f), Vector3(0, 0.5f, 1.5f));
    EXPECT_EQ(BoxXY(l), (std::set<std::pair<int, int>>{{-1000, -500}, {1000, -500}}));
    for (const Contact& c : l.contacts)
        EXPECT_NEAR(c.onA.Z(), 0.9f, 1e-5f);
}

TEST(TriangleBoxContact, DeepestVertexAgainstTheTolerance)
{
    const Vector3 p0(-0.5f, -0.5f, 0.9f), p1(0.5f, -0.5f, 1.2f), p2(0, 0.5f, 1.5f);
    const Outcome o = Contacts(p0, p1, p2);
    ASSERT_EQ(o.contacts.size(), 1u);
    ExpectVector(o.contacts[0].onA, -0.5f, -0.5f, 0.9f, "triangle point");
    ExpectVector(o.contacts[0].onB, -0.5f, -0.5f, 1.0f, "box point");
    Params loose;
    loose.k = 0.9f;
    EXPECT_EQ(Contacts(p0, p1, p2, loose).contacts.size(), 2u);
}

TEST(TriangleBoxContact, TiltedCornerThroughALargeTriangle)
{
    // Box axes whose sum is sqrt(3) along z: the corner (1, 1, 1) points straight up.
    const float r2 = 1.0f / std::sqrt(2.0f), r6 = 1.0f / std::sqrt(6.0f),
                r3 = 1.0f / std::sqrt(3.0f);
    Box b;
    b.a0 = Vector3(r2, r6, r3);
    b.a1 = Vector3(-r2, r6, r3);
    b.a2 = Vector3(0, -2 * r6, r3);
    const Outcome o = Contacts(Vector3(-10, -10, 1.3f), Vector3(10, -10, 1.3f),
                               Vector3(0, 10, 1.3f), Params{}, b);
    ExpectVector(o.normal, 0, 0, 1, "normal", 1e-3f);
    ASSERT_GE(o.contacts.size(), 1u);
    for (const Contact& c : o.contacts)
    {
        ExpectVector(c.onB, 0, 0, std::sqrt(3.0f), "corner", 2e-3f);
        ExpectVector(c.onA, 0, 0, 1.3f, "below the corner", 2e-3f);
    }
}

TEST(TriangleBoxContact, GapToleranceAndRadii)
{
    const Vector3 p0(-0.5f, -0.5f, 1.2f), p1(0.5f, -0.5f, 1.2f), p2(0, 0.5f, 1.2f);
    Sink s;
    const Outcome none = Contacts(p0, p1, p2);
    EXPECT_EQ(none.result, 0);
    EXPECT_TRUE(none.contacts.empty());

    struct Case
    {
        float tolerance, boxRadius, triangleRadius, triangleZ, boxZ;
    };
    const Case cases[] = {
        {0.3f, 0.0f, 0.0f, 1.2f, 1.0f},
        {0.0f, 0.3f, 0.0f, 1.2f, 1.3f},
        {0.0f, 0.0f, 0.3f, 0.9f, 1.0f},
    };
    for (const Case& c : cases)
    {
        Params q;
        q.tolerance = c.tolerance;
        q.boxRadius = c.boxRadius;
        q.triangleRadius = c.triangleRadius;
        const Outcome o = Contacts(p0, p1, p2, q);
        EXPECT_EQ(o.result, 1);
        ASSERT_EQ(o.contacts.size(), 3u);
        for (const Contact& k : o.contacts)
        {
            EXPECT_NEAR(k.onA.Z(), c.triangleZ, 1e-4f);
            EXPECT_NEAR(k.onB.Z(), c.boxZ, 1e-4f);
        }
    }
}

TEST(TriangleBoxContact, NearlyParallelEdgeEndIsClampedNotCut)
{
    const Outcome o =
        Contacts(Vector3(0.95f, -3, 0.9f), Vector3(1.05f, 3, 0.9f), Vector3(0, 0, 0.9f));
    ExpectVector(o.normal, 0, 0, 1, "normal");
    const std::set<std::pair<int, int>> xy = BoxXY(o);
    EXPECT_TRUE(xy.count({1000, 1000})) << "the pinned end clamped to the corner";
    EXPECT_TRUE(xy.count({0, 0}));
    // Nothing at a cut through the parallel edge at x = 1 other than the corners.
    for (const auto& p : xy)
        EXPECT_LE(p.first, 1000);
}

TEST(TriangleBoxContact, MinimumDistanceAboveEveryAxis)
{
    Params q;
    q.eps = 1e6f;
    const Vector3 p0(-0.5f, -0.5f, 0.9f), p1(0.5f, -0.5f, 0.95f), p2(0, 0.5f, 0.92f);
    Sink s;
    const Outcome o = Contacts(p0, p1, p2, q);
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.contacts.empty());

    Vector4 result(1, 1, 1, 1), masks[7];
    Vector3 normal(Sentinel, Sentinel, Sentinel), tri[7], box[7];
    for (Vector4& m : masks)
        m = Vector4(Sentinel, Sentinel, Sentinel, Sentinel);
    const Box b;
    const VecFloat zero(0.0f), k(0.99f), eps(1e6f);
    TriangleBoxContactPoints(&result, &normal, &masks[0], &tri[0], &box[0], &masks[1], &tri[1],
                             &box[1], &masks[2], &tri[2], &box[2], &masks[3], &tri[3], &box[3],
                             &masks[4], &tri[4], &box[4], &masks[5], &tri[5], &box[5], &masks[6],
                             &tri[6], &box[6], &p0, &p1, &p2, &zero, &b.c, &b.a0, &b.a1, &b.a2,
                             &b.h0, &b.h1, &b.h2, &zero, &zero, &k, &eps);
    EXPECT_EQ(_mm_movemask_ps(result.v), 0);
    EXPECT_EQ(normal.X(), Sentinel);
    EXPECT_EQ(masks[0].X(), Sentinel);
}

TEST(TriangleBoxContact, ApartWithinReachEdgeOverEdge)
{
    Params q;
    q.tolerance = 1.0f;
    const Outcome o =
        Contacts(Vector3(-0.5f, 1.5f, 1.5f), Vector3(0.5f, 1.5f, 1.5f), Vector3(0, 3, 4), q);
    EXPECT_EQ(o.result, 1);
    const float r = std::sqrt(0.5f);
    ExpectVector(o.normal, 0, r, r, "normal", 1e-3f);
    EXPECT_FALSE(o.contacts.empty());
}

TEST(TriangleBoxContact, DegenerateTriangleWritesNoNonFiniteValues)
{
    Params q;
    q.eps = 0.0f;
    const Outcome o = Contacts(Vector3(0, 0, 1), Vector3(0, 0, 1), Vector3(0, 0, 1), q);
    for (const Contact& c : o.contacts)
    {
        EXPECT_TRUE(Finite3(c.onA));
        EXPECT_TRUE(Finite3(c.onB));
    }
    if (o.result != 0)
    {
        EXPECT_TRUE(Finite3(o.normal));
    }
}

TEST(TriangleBoxContact, PointsFormAgreesWithTheContactOutput)
{
    std::mt19937 rng(76);
    std::uniform_real_distribution<float> pos(-2.5f, 2.5f), ext(0.3f, 1.5f), ang(-3.1f, 3.1f);
    int compared = 0;
    for (int iter = 0; iter < 2000; ++iter)
    {
        // A random rotation from two angles.
        const float t = ang(rng), u = ang(rng);
        Box b;
        b.c = Vector3(pos(rng) * 0.2f, pos(rng) * 0.2f, pos(rng) * 0.2f);
        b.a0 = Vector3(std::cos(t), std::sin(t), 0);
        b.a1 = Vector3(-std::sin(t) * std::cos(u), std::cos(t) * std::cos(u), std::sin(u));
        b.a2 = Vector3(std::sin(t) * std::sin(u), -std::cos(t) * std::sin(u), std::cos(u));
        b.h0 = VecFloat(ext(rng));
        b.h1 = VecFloat(ext(rng));
        b.h2 = VecFloat(ext(rng));
        const Vector3 p0(pos(rng), pos(rng), pos(rng)), p1(pos(rng), pos(rng), pos(rng)),
            p2(pos(rng), pos(rng), pos(rng));
        Params q;
        q.triangleRadius = 0.05f;
        q.boxRadius = 0.02f;
        q.tolerance = 0.1f;
        const Outcome o = Contacts(p0, p1, p2, q, b);

        Vector4 result, masks[7];
        Vector3 normal, tri[7], box[7];
        const VecFloat tr(q.triangleRadius), br(q.boxRadius), tol(q.tolerance), k(q.k), eps(q.eps);
        TriangleBoxContactPoints(&result, &normal, &masks[0], &tri[0], &box[0], &masks[1], &tri[1],
                                 &box[1], &masks[2], &tri[2], &box[2], &masks[3], &tri[3], &box[3],
                                 &masks[4], &tri[4], &box[4], &masks[5], &tri[5], &box[5],
                                 &masks[6], &tri[6], &box[6], &p0, &p1, &p2, &tr, &b.c, &b.a0,
                                 &b.a1, &b.a2, &b.h0, &b.h1, &b.h2, &br, &tol, &k, &eps);
        if (o.result == 0)
        {
            // Either no axis, or apart: then every mask is clear.
            if (_mm_movemask_ps(result.v) != 0)
            {
                for (const Vector4& m : masks)
                {
                    EXPECT_EQ(_mm_movemask_ps(m.v), 0);
                }
            }
            continue;
        }
        EXPECT_EQ(_mm_movemask_ps(result.v), 0xF);
        ++compared;
        EXPECT_EQ(std::memcmp(&normal, &o.normal, 12), 0);
        size_t next = 0;
        for (int j = 0; j < 7; ++j)
        {
            if (_mm_movemask_ps(masks[j].v) == 0)
                continue;
            ASSERT_LT(next, o.contacts.size());
            EXPECT_EQ(std::memcmp(&tri[j], &o.contacts[next].onA, 12), 0) << iter << " " << j;
            EXPECT_EQ(std::memcmp(&box[j], &o.contacts[next].onB, 12), 0) << iter << " " << j;
            ++next;
        }
        EXPECT_EQ(next, o.contacts.size());
    }
    EXPECT_GT(compared, 100);
}

// The least overlap of a box and a triangle over the thirteen separating-axis candidates, in
// double precision: the depth that a full separating-axis search finds.
double LeastOverlap(const Box& b, const Vector3 (&tri)[3])
{
    struct D3
    {
        double x, y, z;
    };
    auto d3 = [](const Vector3& v) { return D3{v.X(), v.Y(), v.Z()}; };
    auto dot = [](D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto sub = [](D3 a, D3 b) { return D3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto cross = [](D3 a, D3 b) {
        return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const D3 c = d3(b.c), a[3] = {d3(b.a0), d3(b.a1), d3(b.a2)};
    const double h[3] = {b.h0.Get(), b.h1.Get(), b.h2.Get()};
    const D3 p[3] = {d3(tri[0]), d3(tri[1]), d3(tri[2])};
    std::vector<D3> axes = {cross(sub(p[1], p[0]), sub(p[2], p[0])), a[0], a[1], a[2]};
    for (int e = 0; e < 3; ++e)
        for (int i = 0; i < 3; ++i)
            axes.push_back(cross(sub(p[(e + 1) % 3], p[e]), a[i]));
    double least = INFINITY;
    for (const D3& axis : axes)
    {
        const double l = std::sqrt(dot(axis, axis));
        if (l < 1e-9)
            continue;
        const D3 n = {axis.x / l, axis.y / l, axis.z / l};
        const double r = h[0] * std::fabs(dot(n, a[0])) + h[1] * std::fabs(dot(n, a[1])) +
                         h[2] * std::fabs(dot(n, a[2]));
        double lo = INFINITY, hi = -INFINITY;
        for (const D3& v : p)
        {
            lo = std::fmin(lo, dot(n, sub(v, c)));
            hi = std::fmax(hi, dot(n, sub(v, c)));
        }
        least = std::fmin(least, std::fmin(r - lo, hi + r));
    }
    return least;
}

// Over random overlapping pairs the normal's depth (the box's reach beyond the triangle's lowest
// vertex along it) is the least overlap: the search misses no axis.
TEST(TriangleBoxContact, NormalDepthIsTheLeastOverlap)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int compared = 0;
    for (int iter = 0; iter < 3000; ++iter)
    {
        const float t = u(rng) * 3.1f, w = u(rng) * 3.1f;
        Box b;
        b.c = Vector3(u(rng) * 0.2f, u(rng) * 0.2f, u(rng) * 0.2f);
        b.a0 = Vector3(std::cos(t), std::sin(t), 0);
        b.a1 = Vector3(-std::sin(t) * std::cos(w), std::cos(t) * std::cos(w), std::sin(w));
        b.a2 = Vector3(std::sin(t) * std::sin(w), -std::cos(t) * std::sin(w), std::cos(w));
        b.h0 = b.h1 = b.h2 = VecFloat(0.5f);
        const Vector3 tri[3] = {Vector3(u(rng) * 1.5f, u(rng) * 1.5f, u(rng) * 1.5f),
                                Vector3(u(rng) * 1.5f, u(rng) * 1.5f, u(rng) * 1.5f),
                                Vector3(u(rng) * 1.5f, u(rng) * 1.5f, u(rng) * 1.5f)};
        Params q;
        q.k = 0.9999999f;
        const Outcome o = Contacts(tri[0], tri[1], tri[2], q, b);
        if (o.contacts.empty())
            continue;
        const float nx = o.normal.X(), ny = o.normal.Y(), nz = o.normal.Z();
        auto along = [&](const Vector3& v) { return nx * v.X() + ny * v.Y() + nz * v.Z(); };
        const double reach = along(b.c) + 0.5 * (std::fabs(along(b.a0)) + std::fabs(along(b.a1)) +
                                                 std::fabs(along(b.a2)));
        const double depth =
            reach - std::fmin(std::fmin(along(tri[0]), along(tri[1])), along(tri[2]));
        if (depth < 0.01)
            continue;
        ++compared;
        EXPECT_NEAR(depth, LeastOverlap(b, tri), 1e-4) << iter;
    }
    EXPECT_GT(compared, 500);
}

} // namespace

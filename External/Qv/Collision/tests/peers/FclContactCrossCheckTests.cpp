// Cross-check of the round-shape contact kernels against FCL's collide and distance over random
// sphere, capsule, box and triangle pairs: where a pair is clearly apart or clearly overlapping,
// the signed gap along our normal and the normal itself agree with FCL's within 1e-4. Built only
// with QV_COLLISION_PEERS; FCL never enters the library's link line.
#include "External/Qv/Collision/kernels/BoxSphereContact.h"
#include "External/Qv/Collision/kernels/SphereCapsuleContacts.h"
#include "External/Qv/Collision/kernels/TriangleCapsuleContact.h"
#include "External/Qv/Collision/kernels/TriangleSphereContacts.h"

#include <fcl/fcl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

using namespace zw::collision;
using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;

namespace
{

constexpr int PairsPerKind = 1700; // six kinds: about 10^4 pairs
constexpr double Margin = 0.01;    // "clearly" apart or overlapping
constexpr double Agreement = 1e-4;
constexpr double Thin = 0.05;

// Our contact: the signed gap of the surfaces along the normal, and the normal (B into A).
struct Ours
{
    bool contact = false;
    double gap = 0;
    fcl::Vector3d normal = fcl::Vector3d::Zero();
};

struct Sink
{
    alignas(16) Vector3 normal;
    alignas(16) Vector3 onA[4];
    alignas(16) Vector3 onB[4];
    ContactOutput out;

    Sink()
    {
        std::memset(static_cast<void*>(&out), 0, sizeof out);
        out.Init(&normal, onA, onB, 4, 1);
    }
    Ours Read() const
    {
        Ours o;
        if (out.GetCount() == 0)
            return o;
        o.contact = true;
        o.normal = fcl::Vector3d(normal.X(), normal.Y(), normal.Z());
        const fcl::Vector3d d(double(onA[0].X()) - onB[0].X(), double(onA[0].Y()) - onB[0].Y(),
                              double(onA[0].Z()) - onB[0].Z());
        o.gap = d.dot(o.normal);
        return o;
    }
};

const VecFloat Reach(100.0f), NoRadius(0.0f), MinDistanceSquared(1e-12f),
    ParallelCosineSquared(0.9999f);

fcl::Vector3d D(const Vector3& v)
{
    return fcl::Vector3d(v.X(), v.Y(), v.Z());
}

fcl::Transform3d Placed(const Vector3& centre, const Vector3& zAxis = Vector3(0, 0, 1))
{
    fcl::Transform3d t = fcl::Transform3d::Identity();
    t.linear() = fcl::Quaterniond::FromTwoVectors(fcl::Vector3d::UnitZ(), D(zAxis).normalized())
                     .toRotationMatrix();
    t.translation() = D(centre);
    return t;
}

// Compares our contact with FCL's answer for the same pair (A = o1, B = o2). Returns whether the
// pair was clear enough to compare.
bool Compare(const Ours& ours, const fcl::CollisionGeometryd& a, const fcl::Transform3d& ta,
             const fcl::CollisionGeometryd& b, const fcl::Transform3d& tb, const std::string& what)
{
    if (!ours.contact || std::fabs(ours.gap) < Margin)
        return false;
    if (ours.gap > 0)
    {
        fcl::DistanceRequestd request(true);
        request.gjk_solver_type = fcl::GST_INDEP;
        request.distance_tolerance = 1e-9;
        fcl::DistanceResultd result;
        fcl::distance(&a, ta, &b, tb, request, result);
        EXPECT_NEAR(result.min_distance, ours.gap, Agreement) << what;
        const fcl::Vector3d direction = result.nearest_points[0] - result.nearest_points[1];
        if (direction.norm() > Margin)
        {
            const fcl::Vector3d n = direction.normalized();
            EXPECT_NEAR((n - ours.normal).norm(), 0.0, Agreement) << what;
        }
        return true;
    }
    fcl::CollisionRequestd request(1, true);
    request.gjk_solver_type = fcl::GST_INDEP;
    request.gjk_tolerance = 1e-9;
    fcl::CollisionResultd result;
    fcl::collide(&a, ta, &b, tb, request, result);
    EXPECT_TRUE(result.isCollision()) << what;
    if (!result.isCollision())
        return true;
    const fcl::Contactd& contact = result.getContact(0);
    EXPECT_NEAR(contact.penetration_depth, -ours.gap, Agreement) << what;
    // FCL's normal points from o1 to o2; ours from B into A.
    EXPECT_NEAR((contact.normal + ours.normal).norm(), 0.0, Agreement) << what;
    return true;
}

// B's core as a segment along its local z axis (half length 0 for a point).
struct SegmentCore
{
    double halfLength;
};

// Compares through the cores (the shapes without their radii, which FCL answers by its distance
// query also where the rounded surfaces overlap): the core distance is our gap plus both radii,
// the core direction our normal. Returns whether the cores were clearly apart.
bool CompareCores(const Ours& ours, double radii, const fcl::CollisionGeometryd& a,
                  const fcl::Transform3d& ta, const fcl::CollisionGeometryd& b,
                  const fcl::Transform3d& tb, const std::string& what,
                  const SegmentCore* segmentB = nullptr)
{
    if (!ours.contact || ours.gap + radii < Margin)
        return false;
    fcl::DistanceRequestd request(true);
    request.gjk_solver_type = fcl::GST_INDEP;
    request.distance_tolerance = 1e-9;
    fcl::DistanceResultd result;
    fcl::distance(&a, ta, &b, tb, request, result);
    EXPECT_NEAR(result.min_distance, ours.gap + radii, Agreement) << what;
    // Against a mesh FCL gives the other object's nearest point in a frame of its own; B's core
    // point is then the point of B's segment nearest the mesh's point (in the world frame).
    const fcl::Vector3d pa = result.nearest_points[0];
    fcl::Vector3d pb = result.nearest_points[1];
    if (segmentB)
    {
        const fcl::Vector3d axis = tb.linear().col(2), centre = tb.translation();
        const double t = std::fmax(-segmentB->halfLength,
                                   std::fmin(segmentB->halfLength, (pa - centre).dot(axis)));
        pb = centre + t * axis;
    }
    const fcl::Vector3d n = (pa - pb).normalized();
    EXPECT_NEAR((n - ours.normal).norm(), 0.0, Agreement) << what;
    return true;
}

// One triangle as FCL's mesh, which its distance query serves.
std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>>
TriangleMesh(const fcl::Vector3d& a, const fcl::Vector3d& b, const fcl::Vector3d& c)
{
    auto mesh = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
    mesh->beginModel();
    mesh->addTriangle(a, b, c);
    mesh->endModel();
    return mesh;
}

class Random
{
public:
    explicit Random(uint32_t seed) : m_rng(seed) {}
    float Uniform(float lo, float hi)
    {
        return std::uniform_real_distribution<float>(lo, hi)(m_rng);
    }
    Vector3 Point(float extent)
    {
        return Vector3(Uniform(-extent, extent), Uniform(-extent, extent),
                       Uniform(-extent, extent));
    }
    Vector3 Direction()
    {
        for (;;)
        {
            const Vector3 v = Point(1.0f);
            const float l = std::sqrt(v.X() * v.X() + v.Y() * v.Y() + v.Z() * v.Z());
            if (l > 0.1f && l <= 1.0f)
                return Vector3(v.X() / l, v.Y() / l, v.Z() / l);
        }
    }

private:
    std::mt19937 m_rng;
};

TEST(FclCrossCheck, SphereSphere)
{
    Random r(1);
    int compared = 0;
    for (int i = 0; i < PairsPerKind; ++i)
    {
        const Vector3 ca = r.Point(1), cb = r.Point(1);
        const VecFloat ra(r.Uniform(0.1f, 1)), rb(r.Uniform(0.1f, 1));
        Sink s;
        SphereSphereContact(&s.out, &ca, &ra, &cb, &rb, &Reach, &MinDistanceSquared);
        const fcl::Sphered a(ra.Get()), b(rb.Get());
        compared += Compare(s.Read(), a, Placed(ca), b, Placed(cb), "pair " + std::to_string(i));
    }
    EXPECT_GT(compared, PairsPerKind / 2);
}

TEST(FclCrossCheck, CapsuleSphere)
{
    Random r(2);
    int compared = 0;
    for (int i = 0; i < PairsPerKind; ++i)
    {
        const Vector3 c = r.Point(1), axis = r.Direction(), cs = r.Point(1.5f);
        const VecFloat h(r.Uniform(0.1f, 1)), rc(r.Uniform(0.1f, 0.6f)), rs(r.Uniform(0.1f, 0.6f));
        Sink s;
        CapsuleSphereContact(&s.out, &c, &axis, &h, &rc, &cs, &rs, &Reach, &MinDistanceSquared);
        const fcl::Capsuled a(rc.Get(), 2.0 * h.Get());
        const fcl::Sphered b(rs.Get());
        compared +=
            Compare(s.Read(), a, Placed(c, axis), b, Placed(cs), "pair " + std::to_string(i));
    }
    EXPECT_GT(compared, PairsPerKind / 2);
}

TEST(FclCrossCheck, CapsuleCapsule)
{
    Random r(3);
    int compared = 0;
    for (int i = 0; i < PairsPerKind; ++i)
    {
        const Vector3 ca = r.Point(1), axisA = r.Direction(), cb = r.Point(1),
                      axisB = r.Direction();
        const VecFloat ha(r.Uniform(0.1f, 1)), hb(r.Uniform(0.1f, 1)), ra(r.Uniform(0.1f, 0.5f)),
            rb(r.Uniform(0.1f, 0.5f));
        Sink s;
        CapsuleCapsuleContact(&s.out, &ca, &axisA, &ha, &ra, &cb, &axisB, &hb, &rb, &Reach,
                              &ParallelCosineSquared, &MinDistanceSquared);
        const fcl::Capsuled a(0.0, 2.0 * ha.Get()), b(0.0, 2.0 * hb.Get());
        compared += CompareCores(s.Read(), ra.Get() + rb.Get(), a, Placed(ca, axisA), b,
                                 Placed(cb, axisB), "pair " + std::to_string(i));
    }
    EXPECT_GT(compared, PairsPerKind / 2);
}

TEST(FclCrossCheck, BoxSphere)
{
    Random r(4);
    int compared = 0;
    for (int i = 0; i < PairsPerKind; ++i)
    {
        const Vector3 c = r.Point(0.5f), z = r.Direction(), cs = r.Point(2);
        const fcl::Transform3d tb = Placed(c, z);
        const fcl::Matrix3d m = tb.linear();
        const Vector3 ax(m(0, 0), m(1, 0), m(2, 0)), ay(m(0, 1), m(1, 1), m(2, 1)),
            az(m(0, 2), m(1, 2), m(2, 2));
        const VecFloat hx(r.Uniform(0.2f, 1)), hy(r.Uniform(0.2f, 1)), hz(r.Uniform(0.2f, 1)),
            rs(r.Uniform(0.1f, 0.8f));
        Sink s;
        BoxSphereContact(&s.out, &c, &ax, &ay, &az, &hx, &hy, &hz, &NoRadius, &cs, &rs, &Reach,
                         &MinDistanceSquared);
        const fcl::Boxd a(2.0 * hx.Get(), 2.0 * hy.Get(), 2.0 * hz.Get());
        const fcl::Sphered b(rs.Get());
        compared += Compare(s.Read(), a, tb, b, Placed(cs), "pair " + std::to_string(i));
    }
    EXPECT_GT(compared, PairsPerKind / 2);
}

TEST(FclCrossCheck, TriangleSphere)
{
    Random r(5);
    int compared = 0;
    for (int i = 0; i < PairsPerKind; ++i)
    {
        const Vector3 a = r.Point(1), b = r.Point(1), c = r.Point(1), cs = r.Point(1.5f);
        const VecFloat rs(r.Uniform(0.1f, 0.8f));
        Sink s;
        TriangleSphereContact(&s.out, &a, &b, &c, &NoRadius, &cs, &rs, &Reach, &MinDistanceSquared);
        const auto t = TriangleMesh(D(a), D(b), D(c));
        const fcl::Sphered point(0.0);
        const SegmentCore point0{0.0};
        compared += CompareCores(s.Read(), rs.Get(), *t, fcl::Transform3d::Identity(), point,
                                 Placed(cs), "pair " + std::to_string(i), &point0);
    }
    EXPECT_GT(compared, PairsPerKind / 2);
}

TEST(FclCrossCheck, TriangleCapsule)
{
    Random r(6);
    int compared = 0;
    for (int i = 0; i < PairsPerKind; ++i)
    {
        const Vector3 a = r.Point(1), b = r.Point(1), c = r.Point(1), cc = r.Point(1.5f),
                      axis = r.Direction();
        const VecFloat h(r.Uniform(0.1f, 0.8f)), rc(r.Uniform(0.1f, 0.5f));
        Sink s;
        TriangleCapsuleContact(&s.out, &a, &b, &c, &NoRadius, &cc, &axis, &h, &rc, &Reach,
                               &ParallelCosineSquared, &MinDistanceSquared);
        const auto t = TriangleMesh(D(a), D(b), D(c));
        // A thin capsule: FCL's distance to a capsule of no radius misses some segment ends.
        const fcl::Capsuled segment(Thin, 2.0 * h.Get());
        const SegmentCore core{h.Get()};
        compared += CompareCores(s.Read(), rc.Get() - Thin, *t, fcl::Transform3d::Identity(),
                                 segment, Placed(cc, axis), "pair " + std::to_string(i), &core);
    }
    EXPECT_GT(compared, PairsPerKind / 2);
}

} // namespace

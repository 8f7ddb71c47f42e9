// Cross-check of the cylinder separating-axis kernels against FCL's distance: a separating axis
// bounds the true distance from below, so a positive separation never exceeds FCL's distance
// between the same cylinder and cylinder, triangle or box (beyond a small allowance for FCL's own
// iterative answer). Built only with QV_COLLISION_PEERS.
#include "External/Qv/Collision/kernels/CylinderSeparation.h"

#include <fcl/fcl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using namespace zw::collision;

namespace
{

constexpr int Pairs = 3000;
constexpr double Allowance = 2e-3;

struct Cylinder
{
    fcl::Vector3d centre, direction;
    double half, radius;
};

fcl::Transform3d Placement(const fcl::Vector3d& centre, const fcl::Vector3d& direction)
{
    fcl::Transform3d t = fcl::Transform3d::Identity();
    t.linear() =
        fcl::Quaterniond::FromTwoVectors(fcl::Vector3d::UnitZ(), direction).toRotationMatrix();
    t.translation() = centre;
    return t;
}

Vector3 Ours(const fcl::Vector3d& v)
{
    return Vector3(float(v.x()), float(v.y()), float(v.z()));
}

class Random
{
public:
    fcl::Vector3d Point(double scale)
    {
        return fcl::Vector3d(m_u(m_rng), m_u(m_rng), m_u(m_rng)) * scale;
    }
    fcl::Vector3d Direction()
    {
        fcl::Vector3d d;
        do
            d = Point(1.0);
        while (d.norm() < 0.1);
        return d.normalized();
    }
    double Size() { return 0.3 + 0.7 * (m_u(m_rng) + 1.0) * 0.5; }
    Cylinder Make(double spread) { return {Point(spread), Direction(), Size(), Size()}; }

private:
    std::mt19937 m_rng{109};
    std::uniform_real_distribution<double> m_u{-1.0, 1.0};
};

double FclDistance(const fcl::CollisionGeometryd& a, const fcl::Transform3d& ta,
                   const fcl::CollisionGeometryd& b, const fcl::Transform3d& tb)
{
    fcl::DistanceRequestd request;
    request.gjk_solver_type = fcl::GST_INDEP;
    fcl::DistanceResultd result;
    fcl::distance(&a, ta, &b, tb, request, result);
    return result.min_distance;
}

const VecFloat Epsilon(1e-6f);

TEST(FclCylinderSeparation, CylinderPairs)
{
    Random random;
    int checked = 0;
    for (int i = 0; i < Pairs; ++i)
    {
        const Cylinder a = random.Make(0.0), b = random.Make(3.0);
        const Vector3 ca = Ours(a.centre), da = Ours(a.direction), cb = Ours(b.centre),
                      db = Ours(b.direction);
        const VecFloat ha(float(a.half)), ra(float(a.radius)), hb(float(b.half)),
            rb(float(b.radius));
        VecFloat separation;
        Vector3 axis;
        CylinderCylinderSeparation(&separation, &axis, &ca, &da, &ha, &ra, &cb, &db, &hb, &rb,
                                   &Epsilon);
        if (!(separation.Get() > 0.0f))
            continue;
        const fcl::Cylinderd ga(a.radius, 2 * a.half), gb(b.radius, 2 * b.half);
        const double d =
            FclDistance(ga, Placement(a.centre, a.direction), gb, Placement(b.centre, b.direction));
        EXPECT_LE(separation.Get(), d + Allowance) << "pair " << i;
        ++checked;
    }
    EXPECT_GT(checked, Pairs / 4);
}

TEST(FclCylinderSeparation, CylinderTriangleAndBox)
{
    Random random;
    int checked = 0;
    for (int i = 0; i < Pairs; ++i)
    {
        const Cylinder a = random.Make(0.0);
        const Vector3 ca = Ours(a.centre), da = Ours(a.direction);
        const VecFloat ha(float(a.half)), ra(float(a.radius));
        const fcl::Cylinderd cylinder(a.radius, 2 * a.half);
        const fcl::Transform3d ta = Placement(a.centre, a.direction);

        const fcl::Vector3d offset = random.Point(3.0);
        const fcl::Vector3d v[3] = {offset + random.Point(1.0), offset + random.Point(1.0),
                                    offset + random.Point(1.0)};
        if ((v[1] - v[0]).cross(v[2] - v[0]).norm() > 1e-2)
        {
            const Vector3 v0 = Ours(v[0]), v1 = Ours(v[1]), v2 = Ours(v[2]);
            VecFloat separation;
            Vector3 axis;
            TriangleCylinderSeparation(&separation, &axis, &ca, &da, &ha, &ra, &v0, &v1, &v2,
                                       &Epsilon);
            if (separation.Get() > 0.0f)
            {
                fcl::BVHModel<fcl::OBBRSSd> mesh;
                mesh.beginModel();
                mesh.addTriangle(v[0], v[1], v[2]);
                mesh.endModel();
                const double d = FclDistance(cylinder, ta, mesh, fcl::Transform3d::Identity());
                EXPECT_LE(separation.Get(), d + Allowance) << "triangle " << i;
                ++checked;
            }
        }

        const fcl::Vector3d boxCentre = random.Point(3.0);
        const fcl::Transform3d tb = Placement(boxCentre, random.Direction());
        const fcl::Vector3d e(random.Size(), random.Size(), random.Size());
        const Vector3 bc = Ours(boxCentre), u0 = Ours(tb.linear().col(0)),
                      u1 = Ours(tb.linear().col(1)), u2 = Ours(tb.linear().col(2));
        const VecFloat e0(float(e.x())), e1(float(e.y())), e2(float(e.z()));
        VecFloat separation;
        Vector3 axis;
        BoxCylinderSeparation(&separation, &axis, &ca, &da, &ha, &ra, &bc, &u0, &u1, &u2, &e0, &e1,
                              &e2, &Epsilon);
        if (separation.Get() > 0.0f)
        {
            const fcl::Boxd box(2 * e.x(), 2 * e.y(), 2 * e.z());
            EXPECT_LE(separation.Get(), FclDistance(cylinder, ta, box, tb) + Allowance)
                << "box " << i;
            ++checked;
        }
    }
    EXPECT_GT(checked, Pairs / 4);
}

} // namespace

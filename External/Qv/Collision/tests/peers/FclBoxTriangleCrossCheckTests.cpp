// Cross-check of the box-triangle contact kernels against FCL's collide over random box-triangle
// pairs: where both report a clear overlap, the depth of the pair along our normal is the least
// overlap over the thirteen separating-axis candidates within 1e-4. Built only with
// QV_COLLISION_PEERS; FCL never enters the library's link line.
#include "External/Qv/Collision/kernels/TriangleBoxContact.h"
#include "External/Qv/Collision/kernels/TriangleBoxFeatureContact.h"

#include <fcl/fcl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace zw::collision;
using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;

namespace
{

constexpr int Pairs = 3000;
constexpr double Margin = 0.01;
constexpr double Agreement = 1e-4;

fcl::Vector3d D(const Vector3& v)
{
    return fcl::Vector3d(v.X(), v.Y(), v.Z());
}

struct Sink
{
    alignas(16) Vector3 normal;
    alignas(16) Vector3 onA[16];
    alignas(16) Vector3 onB[16];
    ContactOutput out;

    Sink()
    {
        std::memset(static_cast<void*>(&out), 0, sizeof out);
        out.Init(&normal, onA, onB, 16, 1);
    }
};

// The overlap of the box and the triangle along the unit normal n (from the box towards the
// triangle): the box's extent beyond the triangle's lowest vertex.
double DepthAlong(const fcl::Vector3d& n, const fcl::Vector3d& c, const fcl::Matrix3d& axes,
                  double h, const fcl::Vector3d p[3])
{
    const double support =
        n.dot(c) + h * (std::fabs(n.dot(axes.col(0))) + std::fabs(n.dot(axes.col(1))) +
                        std::fabs(n.dot(axes.col(2))));
    return support - std::fmin(std::fmin(n.dot(p[0]), n.dot(p[1])), n.dot(p[2]));
}

// The least overlap over the thirteen separating-axis candidates of a box and a triangle, in
// double precision: the depth a separating-axis kernel should find.
double LeastOverlap(const fcl::Vector3d& c, const fcl::Matrix3d& axes, double h,
                    const fcl::Vector3d p[3])
{
    std::vector<fcl::Vector3d> candidates = {(p[1] - p[0]).cross(p[2] - p[0]), axes.col(0),
                                             axes.col(1), axes.col(2)};
    for (int e = 0; e < 3; ++e)
        for (int i = 0; i < 3; ++i)
            candidates.push_back((p[(e + 1) % 3] - p[e]).cross(axes.col(i)));
    double least = INFINITY;
    for (const fcl::Vector3d& a : candidates)
    {
        if (a.norm() < 1e-9)
            continue;
        const fcl::Vector3d n = a.normalized();
        const double r = h * (std::fabs(n.dot(axes.col(0))) + std::fabs(n.dot(axes.col(1))) +
                              std::fabs(n.dot(axes.col(2))));
        const double lo = std::fmin(std::fmin(n.dot(p[0]), n.dot(p[1])), n.dot(p[2])) - n.dot(c);
        const double hi = std::fmax(std::fmax(n.dot(p[0]), n.dot(p[1])), n.dot(p[2])) - n.dot(c);
        least = std::fmin(least, std::fmin(r - lo, hi + r));
    }
    return least;
}

template <typename Kernel> void CrossCheck(Kernel kernel, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const double h = 0.5;
    int compared = 0;
    for (int i = 0; i < Pairs; ++i)
    {
        const fcl::Quaterniond q = fcl::Quaterniond(u(rng), u(rng), u(rng), u(rng)).normalized();
        const fcl::Matrix3d axes = q.toRotationMatrix();
        const Vector3 c(u(rng) * 0.2f, u(rng) * 0.2f, u(rng) * 0.2f);
        const Vector3 p0(u(rng) * 1.5f, u(rng) * 1.5f, u(rng) * 1.5f),
            p1(u(rng) * 1.5f, u(rng) * 1.5f, u(rng) * 1.5f),
            p2(u(rng) * 1.5f, u(rng) * 1.5f, u(rng) * 1.5f);
        const Vector3 a0(axes(0, 0), axes(1, 0), axes(2, 0)),
            a1(axes(0, 1), axes(1, 1), axes(2, 1)), a2(axes(0, 2), axes(1, 2), axes(2, 2));
        Sink s;
        kernel(&s.out, p0, p1, p2, c, a0, a1, a2);
        if (s.out.GetCount() == 0)
            continue;

        const fcl::Vector3d p[3] = {D(p0), D(p1), D(p2)};
        const fcl::Vector3d n = D(s.normal).normalized();
        // Our normal is single precision: take the box's axes as the kernel saw them.
        fcl::Matrix3d seen;
        seen.col(0) = D(a0);
        seen.col(1) = D(a1);
        seen.col(2) = D(a2);
        const double ours = DepthAlong(n, D(c), seen, h, p);
        if (ours < Margin)
            continue;

        auto mesh = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
        mesh->beginModel();
        mesh->addTriangle(p[0], p[1], p[2]);
        mesh->endModel();
        fcl::Transform3d tb = fcl::Transform3d::Identity();
        tb.linear() = seen;
        tb.translation() = D(c);
        const fcl::Boxd box(2 * h, 2 * h, 2 * h);
        fcl::CollisionRequestd request(1, true);
        request.gjk_solver_type = fcl::GST_INDEP;
        request.gjk_tolerance = 1e-9;
        fcl::CollisionResultd result;
        fcl::collide(mesh.get(), fcl::Transform3d::Identity(), &box, tb, request, result);
        if (!result.isCollision())
            continue;
        ++compared;
        // Where both find a clear overlap, ours is the least overlap over the
        // separating-axis candidates. FCL's mesh-box penetration is not that least overlap (it
        // differs on a few pairs in ten), so its depth is not compared.
        EXPECT_NEAR(LeastOverlap(D(c), seen, h, p), ours, Agreement) << "pair " << i;
    }
    EXPECT_GT(compared, 100);
}

const VecFloat Zero(0.0f), Parallel(0.9999999f), MinDistance(1e-12f);

TEST(FclBoxTriangleCrossCheck, TableDrivenKernel)
{
    CrossCheck(
        [](ContactOutput* out, Vector3 p0, Vector3 p1, Vector3 p2, Vector3 c, Vector3 a0,
           Vector3 a1, Vector3 a2)
        {
            const VecFloat h(0.5f);
            TriangleBoxContact(out, &p0, &p1, &p2, &Zero, &c, &a0, &a1, &a2, &h, &h, &h, &Zero,
                               &Zero, &Parallel, &MinDistance);
        },
        11);
}

TEST(FclBoxTriangleCrossCheck, KernelByFeatureCases)
{
    CrossCheck(
        [](ContactOutput* out, Vector3 p0, Vector3 p1, Vector3 p2, Vector3 c, Vector3 a0,
           Vector3 a1, Vector3 a2)
        {
            const VecFloat h(0.5f);
            TriangleBoxFeatureContact(out, &p0, &p1, &p2, &Zero, &c, &a0, &a1, &a2, &h, &h, &h,
                                      &Zero, &Zero, &Parallel, &MinDistance, &Zero);
        },
        12);
}

} // namespace

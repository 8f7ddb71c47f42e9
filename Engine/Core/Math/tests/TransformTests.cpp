// Transform builders, projections, inverses, frames and plane operations.
#include "TestUtil.h"

using namespace km;
using namespace km::test;

namespace
{
const float kPi = 3.14159265358979f;

Vec4 mulRow(const Vec4& p, const Mat4& m)
{
    Vec4 r = {0, 0, 0, 0};
    const float in[4] = {p.x, p.y, p.z, p.w};
    float out[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            out[c] += in[k] * m.get(k, c);
    r = {out[0], out[1], out[2], out[3]};
    return r;
}

} // namespace

TEST(MathTransform, Mat4Basics)
{
    Mat4 m;
    m.setZero();
    EXPECT_EQ(m.m33, 0.0f);
    m.setIdentity();
    EXPECT_EQ(m.m33, 1.0f);
    m.setRows({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
    EXPECT_EQ(m.row(2).y, 10.0f);
    EXPECT_EQ(*m.element(3, 1), 14.0f);
    EXPECT_EQ(m.get(1, 3), 8.0f);
    m.setRow(0, {0, 0, 0, 1});
    EXPECT_EQ(m.m14, 1.0f);
    EXPECT_EQ(m.add(m).m22, 12.0f);
    EXPECT_EQ(m.subtract(m).m22, 0.0f);
    EXPECT_EQ(m.scaled(0.5f).m44, 8.0f);
    const Mat4 d = Mat4::diagonal({1, 2, 3, 4});
    EXPECT_EQ(d.m33, 3.0f);
    EXPECT_EQ(d.m34, 0.0f);
    EXPECT_EQ(d.determinant(), 24.0f);
    Mat4 c;
    c.copy(d);
    EXPECT_EQ(c.m44, 4.0f);
}

TEST(MathTransform, ConversionsAndTransposed)
{
    LinearTransform t = {v3(1, 2, 3), v3(4, 5, 6), v3(7, 8, 9), v3(10, 11, 12)};
    t.right.w = 55; // fourth components are not part of the value
    const Mat4 m = Mat4::fromLinearTransform(t);
    EXPECT_EQ(m.m14, 0.0f);
    EXPECT_EQ(m.m44, 1.0f);
    EXPECT_EQ(m.m42, 11.0f);
    Transposed3x4 x;
    t.toTransposed3x4(x);
    const float expected[3][4] = {{1, 4, 7, 10}, {2, 5, 8, 11}, {3, 6, 9, 12}};
    EXPECT_EQ(std::memcmp(x.m, expected, 48), 0);

    LinearTransform arr[2] = {t, LinearTransform::identity()};
    Transposed3x4 xs[2];
    convertTransformsToTransposed3x4(arr, xs, 2);
    EXPECT_EQ(xs[1].m[1][1], 1.0f);
    alignas(16) uint8_t out[2 * 80] = {};
    convertTransformsToMat4(arr, out, 2, sizeof(LinearTransform), 80);
    Mat4 second;
    std::memcpy(&second, out + 80, 64);
    EXPECT_EQ(second.m44, 1.0f);
    EXPECT_EQ(second.m22, 1.0f);
    EXPECT_EQ(out[64], 0); // the gap of the stride is untouched
}

TEST(MathTransform, RotationBuildersFollowRowVectorRules)
{
    const float a = kPi / 2;
    // Positive angles: +y towards +z (X), +z towards +x (Y), +x towards +y (Z).
    Vec4 r = mulRow({0, 1, 0, 1}, makeRotationXMatrix(a));
    EXPECT_NEAR(r.z, 1.0f, 1e-6f);
    r = mulRow({0, 0, 1, 1}, makeRotationYMatrix4(a));
    EXPECT_NEAR(r.x, 1.0f, 1e-6f);
    r = mulRow({1, 0, 0, 1}, makeRotationZMatrix(a));
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);

    const LinearTransform y = makeRotationYMatrix(a);
    const Vec3 p = transformPoint(v3(0, 0, 1), y);
    expectVec3Near(p, v3(1, 0, 0), 1e-6f);
    EXPECT_EQ(transformPoint(v3(0, 5, 0), y).y, 5.0f);
    expectVec3Eq(y.trans, v3(0, 0, 0));
    EXPECT_EQ(y.trans.w, 0.0f);

    TestRandom rnd;
    for (int i = 0; i < 20; ++i)
    {
        const float ang = rnd.uniform(-3, 3);
        const Mat4 ax = makeRotationAxisMatrix(v3(0, 1, 0), ang);
        const Mat4 ry = makeRotationYMatrix4(ang);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(ax.data()[k], ry.data()[k], 1e-6f);
        const Mat4 axx = makeRotationAxisMatrix(v3(1, 0, 0), ang);
        const Mat4 rx = makeRotationXMatrix(ang);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(axx.data()[k], rx.data()[k], 1e-6f);
    }
}

TEST(MathTransform, ProjectionsMapDepthToZeroOne)
{
    struct Case
    {
        bool rh;
        float zNear, zFar;
    } cases[] = {{false, 1.0f, 101.0f}, {true, -1.0f, -101.0f}};
    for (const Case& c : cases)
    {
        const Mat4 m = makePerspectiveProjection(kPi / 2, 1.0f, 1.0f, 101.0f, c.rh);
        const Vec4 n = mulRow({0, 0, c.zNear, 1}, m);
        const Vec4 f = mulRow({0, 0, c.zFar, 1}, m);
        EXPECT_NEAR(n.z / n.w, 0.0f, 1e-6f);
        EXPECT_NEAR(f.z / f.w, 1.0f, 1e-6f);
        EXPECT_NEAR(m.m11, 1.0f, 1e-6f);
        EXPECT_NEAR(m.m22, 1.0f, 1e-6f);
        EXPECT_EQ(m.m34, c.rh ? -1.0f : 1.0f);
        EXPECT_EQ(m.m44, 0.0f);
        const Mat4 o = makeOrthoProjection(4, 2, 1, 11, c.rh);
        const float zn = c.rh ? -1.0f : 1.0f, zf = c.rh ? -11.0f : 11.0f;
        EXPECT_NEAR(mulRow({0, 0, zn, 1}, o).z, 0.0f, 1e-6f);
        EXPECT_NEAR(mulRow({0, 0, zf, 1}, o).z, 1.0f, 1e-6f);
        EXPECT_EQ(mulRow({2, 1, zn, 1}, o).x, 1.0f);
        EXPECT_EQ(mulRow({2, 1, zn, 1}, o).y, 1.0f);
    }
    const Mat4 m = makePerspectiveProjection(1.0f, 2.0f, 0.5f, 50.0f, false);
    EXPECT_NEAR(m.m22, 1.0 / std::tan(0.5), 1e-6);
    EXPECT_NEAR(m.m11, m.m22 / 2.0f, 1e-6f);
}

TEST(MathTransform, Inverses)
{
    TestRandom rnd;
    for (int i = 0; i < 50; ++i)
    {
        LinearTransform t = randomRotation(rnd);
        const float s = rnd.uniform(0.5f, 3.0f);
        for (Vec3* row : {&t.right, &t.up, &t.forward})
            *row = toVec3(vecScale(vecLoad(*row), s));
        t.trans = rnd.vec(-10, 10);
        const LinearTransform inv = t.inverse();
        EXPECT_EQ(inv.right.w, 0.0f);
        EXPECT_EQ(inv.trans.w, 0.0f);
        const Vec3 p = rnd.vec(-5, 5);
        expectVec3Near(transformPoint(transformPoint(p, t), inv), p, 1e-4f);

        LinearTransform sr;
        invertScaledRigidTransform(t, sr);
        expectVec3Near(sr.right, inv.right, 1e-5f);
        expectVec3Near(sr.forward, inv.forward, 1e-5f);
        expectVec3Near(sr.trans, inv.trans, 1e-4f);

        const Mat4 m = Mat4::fromLinearTransform(t);
        const Mat4 mi = m.inverse();
        const Mat4 ma = m.inverseAffine();
        EXPECT_EQ(ma.m14, 0.0f);
        EXPECT_EQ(ma.m44, 1.0f);
        for (int k = 0; k < 16; ++k)
        {
            EXPECT_NEAR(mi.data()[k], ma.data()[k], 1e-5f) << k;
        }
        EXPECT_NEAR(m.determinant(), s * s * s, 1e-4f * s * s * s);
    }
    // Uniform scale 2: rows of length 0.5 from both forms.
    LinearTransform s2 = {v3(2, 0, 0), v3(0, 2, 0), v3(0, 0, 2), v3(1, 2, 3)};
    const LinearTransform i2 = s2.inverse();
    EXPECT_EQ(vecLength3(vecLoad(i2.up)), 0.5f);
    expectVec3Eq(i2.trans, v3(-0.5f, -1, -1.5f));
    LinearTransform j2;
    invertScaledRigidTransform(s2, j2);
    expectVec3Near(j2.right, i2.right, 1e-7f);
    expectVec3Near(j2.forward, i2.forward, 1e-7f);

    const Mat4 idInv = identityMatrix().inverseRigid();
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(idInv.data()[k], identityMatrix().data()[k]) << k;
    // General inverse of a projection.
    const Mat4 p = makePerspectiveProjection(1.2f, 1.5f, 0.1f, 100.0f, false);
    const Mat4 pi = p.inverse();
    const Vec4 x = mulRow(mulRow({1, 2, 3, 1}, p), pi);
    EXPECT_NEAR(x.x / x.w, 1.0f, 1e-4f);
    EXPECT_NEAR(x.z / x.w, 3.0f, 1e-4f);
    // Rigid inverse of a rotation and translation.
    LinearTransform r = randomRotation(rnd);
    r.trans = v3(3, -4, 5);
    const Mat4 rm = Mat4::fromLinearTransform(r);
    const Mat4 rinv = rm.inverseRigid();
    const Vec4 back = mulRow(mulRow({1, 2, 3, 1}, rm), rinv);
    EXPECT_NEAR(back.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.y, 2.0f, 1e-5f);
    EXPECT_NEAR(back.z, 3.0f, 1e-5f);
    EXPECT_EQ(back.w, 1.0f);
    // Singular input is not screened: the result is not valid.
    const LinearTransform zero = {};
    EXPECT_FALSE(isValidTransform(zero.inverse()));
}

TEST(MathTransform, FrameBuilders)
{
    const float tol = 2e-6f;
    // Target at the position: forward (0, 0, 1), right from the up argument.
    LinearTransform t = LinearTransform::lookAt(v3(1, 2, 3), v3(1, 2, 3), v3(0, 1, 0));
    expectVec3Eq(t.forward, v3(0, 0, 1));
    expectVec3Near(t.right, v3(1, 0, 0), tol);
    expectVec3Near(t.up, v3(0, 1, 0), tol);
    expectVec3Eq(t.trans, v3(1, 2, 3));
    // Straight down: helper (1, 0, 0).
    t = LinearTransform::lookAt(v3(0, 10, 0), v3(0, 0, 0), v3(0, 1, 0));
    expectVec3Near(t.forward, v3(0, -1, 0), tol);
    expectVec3Near(t.right, v3(0, 0, -1), tol);
    expectVec3Near(t.up, v3(1, 0, 0), tol);
    t = LinearTransform::lookAtDefaultUp(v3(0, 10, 0), v3(0, 0, 0));
    expectVec3Near(t.right, v3(0, 0, -1), tol);
    t = LinearTransform::fromDirection(v3(0, 0, 0));
    expectVec3Near(t.right, v3(1, 0, 0), tol);
    expectVec3Near(t.up, v3(0, 1, 0), tol);
    expectVec3Eq(t.forward, v3(0, 0, 1));
    expectVec3Eq(t.trans, v3(0, 0, 0));
    t = LinearTransform::fromDirection(v3(0, 0, 0.0009f)); // length^2 below 1e-6
    expectVec3Eq(t.forward, v3(0, 0, 1));
    t = LinearTransform::fromForwardAndUp(v3(5, 5, 5), v3(1, 0, 0), v3(0, 1, 0));
    expectVec3Eq(t.forward, v3(1, 0, 0));
    expectVec3Near(t.right, v3(0, 0, -1), tol);
    expectVec3Near(t.up, v3(0, 1, 0), tol);
    // Random frames are orthonormal with right = up x forward.
    TestRandom rnd;
    for (int i = 0; i < 50; ++i)
    {
        const Vec3 pos = rnd.vec(-10, 10), target = rnd.vec(-10, 10);
        const LinearTransform f = LinearTransform::lookAtDefaultUp(pos, target);
        EXPECT_TRUE(isOrthogonalTransform(f));
        expectVec3Near(toVec3(vecCross3(vecLoad(f.up), vecLoad(f.forward))), f.right, 1e-5f);
        EXPECT_NEAR(vecLength3(vecLoad(f.up)), 1.0f, 1e-5f);
        const Mat4 m = Mat4::lookAt(pos, target, v3(0, 1, 0));
        EXPECT_NEAR(m.m31, f.forward.x, 1e-6f);
        EXPECT_EQ(m.m44, 1.0f);
    }
    EXPECT_EQ(Mat4::fromDirection(v3(0, 0, 0)).m33, 1.0f);
    EXPECT_EQ(Mat4::lookAtDefaultUp(v3(1, 1, 1), v3(1, 1, 1)).m42, 1.0f);
}

TEST(MathTransform, VectorsAndPlanes)
{
    LinearTransform t = makeRotationYMatrix(kPi / 2);
    t.trans = v3(10, 0, 0);
    expectVec3Near(rotateVector(v3(0, 0, 1), t), v3(1, 0, 0), 1e-6f);
    expectVec3Near(transformPoint(v3(0, 0, 1), t), v3(11, 0, 0), 1e-6f);
    const Plane p = planeFromNormalAndPoint(v3(0, 1, 0), v3(3, 2, 1));
    EXPECT_EQ(p.w, -2.0f);
    // A plane moved by a transform contains the moved points.
    TestRandom rnd;
    for (int i = 0; i < 20; ++i)
    {
        LinearTransform r = randomRotation(rnd);
        r.trans = rnd.vec(-5, 5);
        Vec128 n = vecLoad(rnd.vec(-1, 1));
        vecNormalize3Exact(n);
        const Vec3 point = rnd.vec(-3, 3);
        const Plane pl = planeFromNormalAndPoint(toVec3(n), point);
        const Plane moved = transformPlane(pl, r);
        const Vec3 q = transformPoint(point, r);
        EXPECT_NEAR(moved.x * q.x + moved.y * q.y + moved.z * q.z + moved.w, 0.0f, 1e-4f);
    }
}

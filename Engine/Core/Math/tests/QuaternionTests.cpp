// Quaternion extraction, products, blends, log/exp, squad, angles and the array forms.
#include "TestUtil.h"

using namespace km;
using namespace km::test;

namespace
{
const float kPi = 3.14159265358979f;

LinearTransform lt(const Mat4& m)
{
    LinearTransform t;
    std::memcpy(&t, &m, 64);
    t.trans = v3(0, 0, 0);
    return t;
}

Mat4 mul3(const Mat4& a, const Mat4& b)
{
    Mat4 r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                *r.element(i, j) += a.get(i, k) * b.get(k, j);
    return r;
}

Quat axisAngle(float x, float y, float z, float a)
{
    const float s = std::sin(a / 2);
    return {x * s, y * s, z * s, std::cos(a / 2)};
}
} // namespace

TEST(MathQuat, FromMatrixBranches)
{
    expectQuatNear(Quat::fromMatrix(LinearTransform::identity()), {0, 0, 0, 1}, 0.0f);
    // Rotation by pi about Y (trace -1): the largest-diagonal branch.
    const LinearTransform piY = {v3(-1, 0, 0), v3(0, 1, 0), v3(0, 0, -1), v3(0, 0, 0)};
    expectQuatNear(Quat::fromMatrix(piY), {0, 1, 0, 0}, 0.0f);
    const LinearTransform piX = {v3(1, 0, 0), v3(0, -1, 0), v3(0, 0, -1), v3(0, 0, 0)};
    expectQuatNear(Quat::fromMatrix(piX), {1, 0, 0, 0}, 0.0f);
    const LinearTransform piZ = {v3(-1, 0, 0), v3(0, -1, 0), v3(0, 0, 1), v3(0, 0, 0)};
    expectQuatNear(Quat::fromMatrix(piZ), {0, 0, 1, 0}, 0.0f);

    const float angles[] = {0.3f, -1.2f, 2.5f, 3.0f, -3.1f};
    for (float a : angles)
    {
        const float s = std::sin(a / 2), c = std::cos(a / 2);
        const Quat qx = Quat::fromMatrix(makeRotationXMatrix(a));
        const Quat qy = Quat::fromMatrix(makeRotationYMatrix4(a));
        const Quat qz = Quat::fromMatrix(lt(makeRotationZMatrix(a)));
        expectSameRotation(qx, {s, 0, 0, c}, 1e-6f);
        expectSameRotation(qy, {0, s, 0, c}, 1e-6f);
        expectSameRotation(qz, {0, 0, s, c}, 1e-6f);
        if (c > 0.1f)
            expectQuatNear(qx, {s, 0, 0, c}, 1e-6f);
    }
    // Round trip through rows for random rotations (all branches).
    TestRandom rnd;
    for (int i = 0; i < 200; ++i)
    {
        const LinearTransform r = randomRotation(rnd);
        const LinearTransform back = quatToRows(Quat::fromMatrix(r));
        expectVec3Near(back.right, r.right, 2e-5f);
        expectVec3Near(back.up, r.up, 2e-5f);
        expectVec3Near(back.forward, r.forward, 2e-5f);
    }
}

// The rows of q computed in double precision, where no float square under- or overflows.
LinearTransform rowsInDouble(const Quat& q)
{
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double s2 = 2.0 / (x * x + y * y + z * z + w * w);
    LinearTransform t;
    t.right = v3(float(1 - s2 * (y * y + z * z)), float(s2 * (x * y + z * w)),
                 float(s2 * (x * z - y * w)));
    t.up = v3(float(s2 * (x * y - z * w)), float(1 - s2 * (x * x + z * z)),
              float(s2 * (y * z + x * w)));
    t.forward = v3(float(s2 * (x * z + y * w)), float(s2 * (y * z - x * w)),
                   float(1 - s2 * (x * x + y * y)));
    t.trans = v3(0, 0, 0);
    return t;
}

TEST(MathQuat, RowsOfZeroTinyAndHugeQuaternions)
{
    expectTransformNear(quatToRows({0, 0, 0, 0}), LinearTransform::identity(), 0.0f);
    expectTransformNear(quatToRows({-0.0f, 0, 0, -0.0f}), LinearTransform::identity(), 0.0f);
    // Scaled copies of one rotation give the rows of the quaternion as stored, whatever the scale.
    TestRandom rnd;
    const float scales[] = {1.0f, 1e-20f, 1e-30f, 1e-38f, 1e-42f, 1e20f, 1e30f, 1e38f};
    for (int i = 0; i < 20; ++i)
    {
        const Quat q = Quat::fromMatrix(randomRotation(rnd));
        for (float s : scales)
        {
            const Quat scaled = {q.x * s, q.y * s, q.z * s, q.w * s};
            const LinearTransform rows = quatToRows(scaled);
            const LinearTransform expected = rowsInDouble(scaled);
            // Denormal components keep few bits: the rotation is only as exact as they are.
            const float tol = s < 1e-37f ? 2e-2f : 1e-4f;
            expectVec3Near(rows.right, expected.right, tol);
            expectVec3Near(rows.up, expected.up, tol);
            expectVec3Near(rows.forward, expected.forward, tol);
        }
    }
}

TEST(MathQuat, MultiplyIsBThenA)
{
    TestRandom rnd;
    for (int i = 0; i < 50; ++i)
    {
        const LinearTransform ra = randomRotation(rnd), rb = randomRotation(rnd);
        const Mat4 ma = Mat4::fromLinearTransform(ra), mb = Mat4::fromLinearTransform(rb);
        // Row vectors: v * Ma * Mb applies a first, then b.
        const Quat qab = Quat::fromMatrix(mul3(ma, mb));
        const Quat prod = Quat::fromMatrix(ra).multiply(Quat::fromMatrix(rb));
        expectSameRotation(prod, qab, 1e-5f);
    }
    // The Hamilton product b (x) a, checked on unit axes: i (x) j = k.
    const Quat i = {1, 0, 0, 0}, j = {0, 1, 0, 0};
    expectQuatNear(j.multiply(i), {0, 0, 1, 0}, 0.0f);
    expectQuatNear(i.multiply(j), {0, 0, -1, 0}, 0.0f);
    expectQuatNear(quatHamilton(i, j), {0, 0, 1, 0}, 0.0f);
    // Rotating (1, 0, 0) by 90 degrees about y gives (0, 0, -1).
    const Vec3 r = axisAngle(0, 1, 0, kPi / 2).rotate(v3(1, 0, 0));
    expectVec3Near(r, v3(0, 0, -1), 1e-6f);
    EXPECT_EQ(r.w, 0.0f);
}

TEST(MathQuat, LerpAndSlerpTransforms)
{
    LinearTransform a = makeRotationYMatrix(0.2f), b = makeRotationYMatrix(1.4f);
    a.trans = v3(1, 2, 3);
    b.trans = v3(5, 6, 7);
    for (auto blend : {&LinearTransform::lerp, &LinearTransform::slerp})
    {
        expectTransformNear(blend(a, b, 0.0f), a, 2e-6f);
        expectTransformNear(blend(a, b, 1.0f), b, 2e-6f);
        const LinearTransform mid = blend(a, b, 0.5f);
        expectVec3Near(mid.trans, v3(3, 4, 5), 1e-6f);
        EXPECT_TRUE(isOrthogonalTransform(mid));
    }
    const LinearTransform s = LinearTransform::slerp(a, b, 0.25f);
    const LinearTransform e = makeRotationYMatrix(0.5f);
    expectVec3Near(s.right, e.right, 2e-6f);

    // Opposite hemispheres: the blend follows the shorter arc.
    const Quat qa = axisAngle(0, 1, 0, 0.1f);
    const Quat qb = {-axisAngle(0, 1, 0, 0.3f).x, -axisAngle(0, 1, 0, 0.3f).y, 0,
                     -axisAngle(0, 1, 0, 0.3f).w};
    expectSameRotation(quatSlerp(qa, qb, 0.5f), axisAngle(0, 1, 0, 0.2f), 1e-6f);
    const Quat l = quatLerpShortest(qa, qb, 0.5f);
    const float len = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z + l.w * l.w);
    expectSameRotation({l.x / len, l.y / len, l.z / len, l.w / len}, axisAngle(0, 1, 0, 0.2f),
                       1e-6f);
    EXPECT_EQ(quatLerpShortest(qa, qa, 0.3f).w, qa.w);

    // Nearly equal rotations blend linearly and still give an orthonormal frame.
    const LinearTransform c = makeRotationYMatrix(0.5f), d = makeRotationYMatrix(0.5001f);
    const LinearTransform n = LinearTransform::slerp(c, d, 0.5f);
    EXPECT_TRUE(isOrthogonalTransform(n));
    EXPECT_NEAR(vecLength3(vecLoad(n.right)), 1.0f, 1e-5f);
}

TEST(MathQuat, LogExpSquad)
{
    expectQuatNear(quatLog(quatIdentity()), {0, 0, 0, 0}, 0.0f);
    expectQuatNear(quatExp({0, 0, 0, 5}), {0, 0, 0, 1}, 0.0f);
    const Quat q = axisAngle(0.6f, 0.0f, 0.8f, 1.0f);
    const Quat lg = quatLog(q);
    EXPECT_NEAR(lg.x, 0.3f, 1e-6f);
    EXPECT_NEAR(lg.z, 0.4f, 1e-6f);
    EXPECT_EQ(lg.w, 0.0f);
    expectQuatNear(quatExp(lg), q, 1e-6f);

    const Quat q0 = axisAngle(0, 0, 1, 0.1f), q1 = axisAngle(0, 0, 1, 0.5f);
    const Quat q2 = axisAngle(0, 0, 1, 0.9f), q3 = axisAngle(0, 0, 1, 1.3f);
    expectQuatNear(quatSquad(q0, q1, q2, q3, 0.0f), q1, 1e-6f);
    expectQuatNear(quatSquad(q0, q1, q2, q3, 1.0f), q2, 1e-6f);
    // Evenly spaced keys about one axis: the inner points coincide with the keys, so squad is
    // the plain spherical blend.
    for (float t : {0.25f, 0.5f, 0.8f})
        expectQuatNear(quatSquad(q0, q1, q2, q3, t), quatSlerp(q1, q2, t), 2e-6f);
    // Hemisphere fix-up: a negated key gives the same rotation.
    const Quat negQ1 = {-q1.x, -q1.y, -q1.z, -q1.w};
    expectQuatNear(quatSquad(q0, negQ1, q2, q3, 0.0f), q1, 1e-6f);
    expectSameRotation(quatSquad(q0, negQ1, q2, q3, 0.5f), quatSlerp(q1, q2, 0.5f), 1e-6f);
}

TEST(MathQuat, EulerAnglesAndQuatTransform)
{
    struct Case
    {
        Quat q;
        Vec4 angles;
    } cases[] = {{{0, 0, 0, 0}, {0, 0, 0, 0}},
                 {{0, 0, 0, 2}, {0, 0, 0, 0}},
                 {axisAngle(0, 1, 0, 0.7f), {0.7f, 0, 0, 0}},
                 {axisAngle(0, 0, 1, -0.4f), {0, -0.4f, 0, 0}},
                 {axisAngle(1, 0, 0, 1.1f), {0, 0, 1.1f, 0}}};
    for (const Case& c : cases)
    {
        const Vec4 a = c.q.toEulerAngles();
        EXPECT_NEAR(a.x, c.angles.x, 1e-6f);
        EXPECT_NEAR(a.y, c.angles.y, 1e-6f);
        EXPECT_NEAR(a.z, c.angles.z, 1e-6f);
        EXPECT_EQ(a.w, 0.0f);
    }
    // Angles are scaled by the input's length.
    const Quat h = axisAngle(0, 1, 0, 0.5f);
    EXPECT_NEAR(Quat({h.x * 2, h.y * 2, h.z * 2, h.w * 2}).toEulerAngles().x, 1.0f, 1e-6f);

    QuatTransform id;
    id.setIdentity();
    EXPECT_EQ(id.getTransAndScale().w, 1.0f);
    EXPECT_EQ(id.getRotation().w, 1.0f);
    LinearTransform t = lt(makeRotationAxisMatrix(v3(0.6f, 0.8f, 0), 0.9f));
    for (Vec3* row : {&t.right, &t.up, &t.forward})
        *row = toVec3(vecScale(vecLoad(*row), 3.0f));
    t.trans = v3(1, 2, 3);
    const QuatTransform qs = QuatTransform::fromLinearTransform(t, true);
    EXPECT_NEAR(qs.transAndScale[3], 3.0f, 1e-6f);
    EXPECT_EQ(qs.transAndScale[0], 1.0f);
    const Quat r = qs.getRotation();
    EXPECT_NEAR(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w, 1.0f, 1e-5f);
    expectSameRotation(r, axisAngle(0.6f, 0.8f, 0, 0.9f), 1e-6f);
    const QuatTransform qn = QuatTransform::fromLinearTransform(t, false);
    EXPECT_EQ(qn.transAndScale[3], 1.0f);
    EXPECT_EQ(qn.transAndScale[2], 3.0f);
}

TEST(MathQuat, DualQuaternionRoundTrip)
{
    TestRandom rnd;
    LinearTransform in[64];
    for (LinearTransform& t : in)
    {
        t = randomRotation(rnd);
        t.trans = rnd.vec(-100, 100);
    }
    DualQuatEntry dq[64];
    LinearTransform out[64];
    encodeDualQuats(in, dq, 64);
    decodeDualQuats(dq, out, 64);
    for (int i = 0; i < 64; ++i)
    {
        expectVec3Near(out[i].right, in[i].right, 2e-5f);
        expectVec3Near(out[i].forward, in[i].forward, 2e-5f);
        expectVec3Near(out[i].trans, in[i].trans, 1e-3f);
    }
    // The component order of the dual part is fixed.
    LinearTransform one = LinearTransform::identity();
    one.trans = v3(2, 4, 6);
    DualQuatEntry e;
    encodeDualQuats(&one, &e, 1);
    EXPECT_EQ(e.d[0], -3.0f); // -0.5 * tz * w
    EXPECT_EQ(e.d[1], 2.0f);  // 0.5 * ty * w
    EXPECT_EQ(e.d[2], -1.0f); // -0.5 * tx * w
    EXPECT_EQ(e.d[3], 0.0f);
}

// Box-sphere contact: the worked examples as a table (outside, inside, the depth ties, touching,
// out of reach, fattening, a turned box), refused normals and non-finite input.
#include "External/Qv/Collision/kernels/BoxSphereContact.h"

#include "KernelTestSupport.h"

#include <limits>

using namespace zw::collision;
using namespace zw::collision::test;

namespace
{

struct Box
{
    Vector3 center, x, y, z;
    float hx, hy, hz, radius;
};

const Box Box123{
    Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), 1, 2, 3, 0};
const Box Cube{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), 1, 1, 1, 0};
const Box Fat123{
    Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), 1, 2, 3, 0.1f};
// Box123 turned a quarter turn about z: it reaches 2 along x and 1 along y.
const Box Turned123{
    Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1), 1, 2, 3, 0};

int32_t RunBox(Sink* s, const Box& box, const Vector3& sphere, float radius, float tolerance = 0.0f)
{
    const VecFloat hx(box.hx), hy(box.hy), hz(box.hz), br(box.radius), sr(radius), tol(tolerance),
        minimum(1.0e-30f);
    return BoxSphereContact(&s->out, &box.center, &box.x, &box.y, &box.z, &hx, &hy, &hz, &br,
                            &sphere, &sr, &tol, &minimum);
}

TEST(BoxSphereContact, WorkedExamples)
{
    struct Row
    {
        const char* what;
        const Box* box;
        Vector3 sphere;
        float radius;
        uint32_t count;
        Vector3 normal, boxPoint, spherePoint;
    } rows[] = {
        {"outside", &Box123, Vector3(1.5f, 0, 0), 1, 1, Vector3(-1, 0, 0), Vector3(1, 0, 0),
         Vector3(0.5f, 0, 0)},
        {"inside, X face", &Box123, Vector3(0.5f, 0.1f, 0.2f), 1, 1, Vector3(-1, 0, 0),
         Vector3(1, 0.1f, 0.2f), Vector3(-0.5f, 0.1f, 0.2f)},
        {"depths 0.1 0.1 0.05: Z", &Cube, Vector3(0.9f, 0.9f, 0.95f), 0.5f, 1, Vector3(0, 0, -1),
         Vector3(0.9f, 0.9f, 1), Vector3(0.9f, 0.9f, 0.45f)},
        {"depths 0.1 0.1 0.2: tie to Y", &Cube, Vector3(0.9f, 0.9f, 0.8f), 0.5f, 1,
         Vector3(0, -1, 0), Vector3(0.9f, 1, 0.8f), Vector3(0.9f, 0.4f, 0.8f)},
        {"depths 0.1 0.2 0.1: tie to Z", &Cube, Vector3(-0.9f, 0.8f, -0.9f), 0.5f, 1,
         Vector3(0, 0, 1), Vector3(-0.9f, 0.8f, -1), Vector3(-0.9f, 0.8f, -0.4f)},
        {"out of reach", &Box123, Vector3(3, 0, 0), 1, 0, Vector3(), Vector3(), Vector3()},
        {"centre at the box's centre", &Box123, Vector3(0, 0, 0), 1, 1, Vector3(1, 0, 0),
         Vector3(-1, 0, 0), Vector3(1, 0, 0)},
        {"touching", &Box123, Vector3(2, 0, 0), 1, 1, Vector3(-1, 0, 0), Vector3(1, 0, 0),
         Vector3(1, 0, 0)},
        {"fattened", &Fat123, Vector3(1.5f, 0, 0), 1, 1, Vector3(-1, 0, 0), Vector3(1.1f, 0, 0),
         Vector3(0.5f, 0, 0)},
        {"fattened, inside", &Fat123, Vector3(0.5f, 0.1f, 0.2f), 1, 1, Vector3(-1, 0, 0),
         Vector3(1.1f, 0.1f, 0.2f), Vector3(-0.5f, 0.1f, 0.2f)},
        {"turned", &Turned123, Vector3(3, 0.5f, 0), 1.5f, 1, Vector3(-1, 0, 0), Vector3(2, 0.5f, 0),
         Vector3(1.5f, 0.5f, 0)},
        {"corner", &Cube, Vector3(2, 2, 0.5f), 1.5f, 1, Vector3(-0.70711f, -0.70711f, 0),
         Vector3(1, 1, 0.5f), Vector3(0.93934f, 0.93934f, 0.5f)},
    };
    for (const Row& row : rows)
    {
        Sink s;
        EXPECT_EQ(RunBox(&s, *row.box, row.sphere, row.radius), 1) << row.what;
        ASSERT_EQ(s.Count(), row.count) << row.what;
        if (row.count == 0)
        {
            EXPECT_TRUE(s.NormalUntouched()) << row.what;
            continue;
        }
        ExpectVector(s.normal, row.normal.X(), row.normal.Y(), row.normal.Z(), row.what);
        ExpectVector(s.onA[0], row.boxPoint.X(), row.boxPoint.Y(), row.boxPoint.Z(), row.what);
        ExpectVector(s.onB[0], row.spherePoint.X(), row.spherePoint.Y(), row.spherePoint.Z(),
                     row.what);
    }
}

TEST(BoxSphereContact, ToleranceWidensTheReach)
{
    Sink near, far;
    EXPECT_EQ(RunBox(&near, Box123, Vector3(2.25f, 0, 0), 1, 0.25f), 1);
    EXPECT_EQ(near.Count(), 1u);
    EXPECT_EQ(RunBox(&far, Box123, Vector3(2.5f, 0, 0), 1, 0.25f), 1);
    EXPECT_EQ(far.Count(), 0u);
}

TEST(BoxSphereContact, RefusedNormalIsStillHandled)
{
    // The sphere below the box's bottom face: the normal +z is refused by the one-sided filter.
    const WorldPrimitive triangle = RefusingTriangle();
    const VecFloat r(1.0f);
    Sink s;
    s.out.SetTriangleFilterA(&triangle, &r);
    EXPECT_EQ(RunBox(&s, Cube, Vector3(0.2f, 0.2f, -1.5f), 1), 1);
    EXPECT_EQ(s.Count(), 0u);
    ExpectVector(s.normal, 0, 0, 1, "stored normal");
}

TEST(BoxSphereContact, NonFiniteInputWritesNothing)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        Vector3 sphere;
        float radius;
    } rows[] = {{Vector3(nan, 0, 0), 1},
                {Vector3(inf, 0, 0), 1},
                {Vector3(1.5f, 0, 0), inf},
                {Vector3(0.5f, 0, 0), nan},
                {Vector3(0.5f, nan, 0), 1}};
    for (const Row& row : rows)
    {
        Sink s;
        EXPECT_EQ(RunBox(&s, Box123, row.sphere, row.radius), 1);
        EXPECT_EQ(s.Count(), 0u);
        EXPECT_TRUE(s.NormalUntouched());
    }
}

} // namespace

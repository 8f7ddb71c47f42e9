#include "Engine/Core/Services/Random.h"
#include "Engine/Entity/Logic/tests/LogicTestRig.h"
#include "Engine/Game/Logic/ShapeQueries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace km
{
namespace
{

Vec3 v(float x, float y, float z)
{
    return Vec3{x, y, z, 0.0f};
}

struct ShapeQueries : ::testing::Test
{
    void SetUp() override { TypeInfo::initializeAll(); }
    void TearDown() override
    {
        for (DataContainer* d : objects)
            d->release();
    }
    template <class T> T* make()
    {
        T* object = makeLogicData<T>();
        objects.push_back(object);
        return object;
    }
    // A 10 x 10 square in x-z around the origin at height y0.
    template <class T> T* square(float y0 = 0.0f)
    {
        T* shape = make<T>();
        for (Vec3 p : {v(-5, y0, -5), v(5, y0, -5), v(5, y0, 5), v(-5, y0, 5)})
            shape->Points.pushBack(p);
        return shape;
    }
    std::vector<DataContainer*> objects;
};

TEST_F(ShapeQueries, FacesOfBoxesAreInsideAndSphereSurfacesOutside)
{
    auto* box = make<AABBData>();
    box->Position = v(1, 2, 3);
    box->HalfExtents = v(1, 2, 3);
    auto* obb = make<OBBData>();
    obb->Transform.trans = v(10, 0, 0);
    obb->HalfExtents = v(1, 1, 1);
    auto* sphere = make<SphereData>();
    sphere->Position = v(0, 0, 0);
    sphere->Radius = 2.0f;
    const struct
    {
        const BaseShapeData* shape;
        Vec3 point;
        bool inside;
    } cases[] = {
        {box, v(2, 2, 3), true},        {box, v(0, 0, 0), true},
        {box, v(2.001f, 2, 3), false},  {obb, v(11, 1, -1), true},
        {obb, v(11.01f, 0, 0), false},  {sphere, v(2, 0, 0), false},
        {sphere, v(1.99f, 0, 0), true}, {make<BaseShapeData>(), v(0, 0, 0), false},
        {nullptr, v(0, 0, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pointInsideShape(c.point, c.shape, nullptr), c.inside)
            << c.point.x << " " << c.point.y << " " << c.point.z;
}

TEST_F(ShapeQueries, TransformTakesThePointIntoTheFrame)
{
    auto* sphere = make<SphereData>();
    sphere->Radius = 1.0f;
    LinearTransform frame = LinearTransform::identity();
    frame.trans = v(100, 0, 0);
    EXPECT_TRUE(pointInsideShape(v(100.5f, 0, 0), sphere, &frame));
    EXPECT_FALSE(pointInsideShape(v(0.5f, 0, 0), sphere, &frame));
    // Uniform scale 2 read from the right row: local = d . axis / 4.
    frame.right = v(2, 0, 0);
    frame.up = v(0, 2, 0);
    frame.forward = v(0, 0, 2);
    const Vec3 local = pointInFrame(v(104, 0, 0), frame);
    EXPECT_FLOAT_EQ(local.x, 2.0f);
}

TEST_F(ShapeQueries, BoxAndSphereDistances)
{
    auto* box = make<AABBData>();
    box->Position = v(1, 0, 0);
    box->HalfExtents = v(1, 1, 1);
    EXPECT_EQ(distanceToShape(v(1.5f, 0, 0), box), 0.0f);
    EXPECT_FLOAT_EQ(distanceToShape(v(3, 0, 0), box), 1.0f);
    EXPECT_FLOAT_EQ(distanceToShape(v(3, 2, 0), box), std::sqrt(2.0f));
    auto* sphere = make<SphereData>();
    sphere->Radius = 2.0f;
    EXPECT_FLOAT_EQ(distanceToShape(v(0, 5, 0), sphere), 3.0f);
    EXPECT_EQ(distanceToShape(v(0, 1, 0), sphere), 0.0f);
    auto* obb = make<OBBData>();
    obb->HalfExtents = v(1, 1, 1);
    EXPECT_FLOAT_EQ(distanceToShape(v(0, 0, 4), obb), 3.0f);
}

TEST_F(ShapeQueries, VolumeBandFromTheCentreAndDistanceFromTheFirstPoint)
{
    auto* volume = square<VolumeVectorShapeData>(0.0f);
    volume->Points[0].y = 4.0f; // centre y = 1, first point y = 4
    volume->Height = 2.0f;
    EXPECT_FALSE(pointInsideShape(v(0, 1.0f, 0), volume, nullptr)); // level with the centre
    EXPECT_TRUE(pointInsideShape(v(0, 3.0f, 0), volume, nullptr));  // at c.y + Height
    EXPECT_FALSE(pointInsideShape(v(0, 3.01f, 0), volume, nullptr));
    EXPECT_TRUE(pointInsideVectorShape(v(0, 50, 0), volume, true));
    EXPECT_FLOAT_EQ(distanceToShape(v(0, 1.0f, 0), volume), 3.0f); // base 4
    EXPECT_FLOAT_EQ(distanceToShape(v(0, 7.0f, 0), volume), 1.0f); // top 6
    EXPECT_EQ(distanceToShape(v(0, 5.0f, 0), volume), 0.0f);
    // Height 0: no band for the inside test; base and top coincide for the distance.
    volume->Height = 0.0f;
    EXPECT_TRUE(pointInsideShape(v(0, -100, 0), volume, nullptr));
    EXPECT_FLOAT_EQ(distanceToShape(v(0, 5.0f, 0), volume), 1.0f);
    // Outside the polygon the distance combines both parts.
    EXPECT_FLOAT_EQ(distanceToShape(v(8, 4, 9), volume), 5.0f);
}

TEST_F(ShapeQueries, ConcavePolygonCrossingTest)
{
    auto* shape = make<VectorShapeData>();
    // An L: the square [0,10]x[0,10] without [5,10]x[5,10].
    for (Vec3 p : {v(0, 0, 0), v(10, 0, 0), v(10, 0, 5), v(5, 0, 5), v(5, 0, 10), v(0, 0, 10)})
        shape->Points.pushBack(p);
    EXPECT_TRUE(pointInsideShape(v(2, 0, 8), shape, nullptr));
    EXPECT_TRUE(pointInsideShape(v(8, 0, 2), shape, nullptr));
    EXPECT_FALSE(pointInsideShape(v(8, 0, 8), shape, nullptr));
    EXPECT_FLOAT_EQ(distanceToShape(v(8, 0, 8), shape), 3.0f);
    auto* spline = square<CustomSplineData>();
    EXPECT_TRUE(pointInsideShape(v(0, 0, 0), spline, nullptr)); // subclasses are vector shapes
}

TEST_F(ShapeQueries, FewerThanThreePointsGiveAZeroCentreAndEmptyShapesReadNothing)
{
    auto* two = make<VectorShapeData>();
    two->Points.pushBack(v(4, 4, 4));
    two->Points.pushBack(v(6, 6, 6));
    const Vec3 c = two->getCenter();
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    auto* empty = make<VolumeVectorShapeData>();
    empty->Height = 3.0f;
    Random random(0, 7);
    EXPECT_FALSE(pointInsideShape(v(0, 1, 0), empty, nullptr));
    EXPECT_EQ(distanceToShape(v(1, 2, 3), empty), 0.0f);
    const Vec3 p = randomPointInShape(empty, random);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_EQ(vectorShapeRadius(empty), 0.0f);
    EXPECT_EQ(boundingRadius(empty), 3.0f);
}

TEST_F(ShapeQueries, RandomPointsStayInside)
{
    Random random(0, 12345);
    auto* big = make<SphereData>();
    big->Position = v(10, 20, 30);
    big->Radius = 5000.0f;
    auto* box = make<AABBData>();
    box->Position = v(-3, 0, 3);
    box->HalfExtents = v(1, 2, 3);
    auto* obb = make<OBBData>();
    obb->Transform.trans = v(50, 0, 0);
    obb->HalfExtents = v(2, 1, 1);
    auto* volume = square<VolumeVectorShapeData>(0.0f);
    volume->Height = 2.0f;
    for (int i = 0; i < 200; ++i)
    {
        const Vec3 s = randomPointInShape(big, random);
        const Vec3 d{s.x - 10, s.y - 20, s.z - 30, 0};
        EXPECT_LE(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 5000.0f);
        EXPECT_TRUE(pointInsideShape(randomPointInShape(box, random), box, nullptr));
        EXPECT_TRUE(pointInsideShape(randomPointInShape(obb, random), obb, nullptr));
        const Vec3 q = randomPointInShape(volume, random);
        EXPECT_TRUE(pointInsideVectorShape(q, volume, true));
        EXPECT_LE(q.y, 2.0f);
    }
    EXPECT_EQ(randomPointInShape(nullptr, random).x, 0.0f);
}

TEST_F(ShapeQueries, ThinConcaveShapeFallsBackToTheVertexBisector)
{
    // A thin sliver far from its centre: the bounding-circle tries miss.
    auto* shape = make<VectorShapeData>();
    for (Vec3 p :
         {v(0, 0, 0), v(100, 0, 0), v(100, 0, 0.5f), v(1, 0, 0.5f), v(1, 0, 100), v(0, 0, 100)})
        shape->Points.pushBack(p);
    Random random(0, 3);
    for (int i = 0; i < 50; ++i)
    {
        const Vec3 p = randomPointInShape(shape, random);
        const bool nearVertex = [&]
        {
            for (const Vec3& q : shape->Points)
                if (std::fabs(p.x - q.x) <= 1.01f && std::fabs(p.z - q.z) <= 1.01f)
                    return true;
            return false;
        }();
        EXPECT_TRUE(pointInsideShape(p, shape, nullptr) || nearVertex);
    }
}

TEST_F(ShapeQueries, BoundingRadiusPerClass)
{
    auto* sphere = make<SphereData>();
    sphere->Radius = 3.0f;
    auto* box = make<AABBData>();
    box->HalfExtents = v(1, 2, 2);
    auto* obb = make<OBBData>();
    obb->HalfExtents = v(2, 3, 6);
    auto* plain = square<VectorShapeData>();
    auto* tall = square<VolumeVectorShapeData>();
    tall->Height = 20.0f;
    auto* flat = square<VolumeVectorShapeData>();
    flat->Height = 1.0f;
    EXPECT_EQ(boundingRadius(nullptr), 0.0f);
    EXPECT_EQ(boundingRadius(make<BaseShapeData>()), 0.0f);
    EXPECT_EQ(boundingRadius(sphere), 3.0f);
    EXPECT_FLOAT_EQ(boundingRadius(box), 3.0f);
    EXPECT_FLOAT_EQ(boundingRadius(obb), 7.0f);
    EXPECT_FLOAT_EQ(boundingRadius(plain), std::sqrt(50.0f));
    EXPECT_EQ(boundingRadius(tall), 20.0f);
    EXPECT_FLOAT_EQ(boundingRadius(flat), std::sqrt(50.0f));
}

} // namespace
} // namespace km

// The vector-shape inside test (pointInVectorShape: pointInsideVectorShape over a 64-point
// polygon) beside Boost.Geometry's within on the same polygon and points.
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Game/Logic/ShapeQueries.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <cmath>
#include <vector>

namespace
{

constexpr int kPoints = 64;

// A star-shaped polygon (radius alternating 10 and 6) and query points on a grid around it.
std::vector<km::Vec3> outline()
{
    std::vector<km::Vec3> points;
    for (int i = 0; i < kPoints; ++i)
    {
        const float angle = float(i) * 6.2831853f / kPoints;
        const float r = (i % 2) ? 6.0f : 10.0f;
        points.push_back(km::Vec3{r * std::cos(angle), 0.0f, r * std::sin(angle), 0.0f});
    }
    return points;
}

std::vector<km::Vec3> queries()
{
    std::vector<km::Vec3> out;
    for (int x = -12; x <= 12; ++x)
        for (int z = -12; z <= 12; ++z)
            out.push_back(km::Vec3{float(x) + 0.37f, 0.0f, float(z) + 0.21f, 0.0f});
    return out;
}

void pointInVectorShape(benchmark::State& state)
{
    km::TypeInfo::initializeAll();
    auto* shape = static_cast<km::VectorShapeData*>(
        km::VectorShapeData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    shape->addRef();
    for (const km::Vec3& p : outline())
        shape->Points.pushBack(p);
    const std::vector<km::Vec3> points = queries();
    for (auto _ : state)
        for (const km::Vec3& p : points)
            benchmark::DoNotOptimize(km::pointInsideVectorShape(p, shape, true));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
    shape->release();
}
BENCHMARK(pointInVectorShape);

void boostGeometryWithin(benchmark::State& state)
{
    namespace bg = boost::geometry;
    using Point = bg::model::d2::point_xy<float>;
    bg::model::polygon<Point, false> polygon;
    for (const km::Vec3& p : outline())
        bg::append(polygon.outer(), Point(p.x, p.z));
    bg::correct(polygon);
    std::vector<Point> points;
    for (const km::Vec3& p : queries())
        points.emplace_back(p.x, p.z);
    for (auto _ : state)
        for (const Point& p : points)
            benchmark::DoNotOptimize(bg::within(p, polygon));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}
BENCHMARK(boostGeometryWithin);

} // namespace

BENCHMARK_MAIN();

// Frustum and box test throughput: the SIMD classification (object and SoA forms), the
// conservative visibility test and the box overlap, beside a plain scalar classification of
// the same rule as the reference peer. Run by hand: bench preset.
#include "Engine/Core/Math/Math.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace km;

namespace
{

struct Scene
{
    Frustum frustum;
    std::vector<AxisAlignedBox> boxes;
    LinearTransform move;

    Scene()
    {
        frustum.setPerspective(1.2f, 1.6f, 0.5f, 200.0f,
                               LinearTransform::lookAtDefaultUp({0, 5, -10, 0}, {10, 0, 50, 0}),
                               false);
        uint32_t s = 12345;
        auto rnd = [&](float lo, float hi)
        {
            s = s * 1664525u + 1013904223u;
            return lo + (hi - lo) * float(s >> 8) / 16777216.0f;
        };
        boxes.resize(4096);
        for (AxisAlignedBox& b : boxes)
        {
            const float x = rnd(-150, 150), y = rnd(-20, 20), z = rnd(-50, 250), h = rnd(0.5f, 8);
            b = {{x - h, y - h, z - h, 0}, {x + h, y + h, z + h, 0}};
        }
        move = makeRotationYMatrix(0.4f);
        move.trans = {1, 2, 3, 0};
    }
};

const Scene& scene()
{
    static Scene s;
    return s;
}

uint32_t scalarClassify(const Plane* planes, const AxisAlignedBox& b)
{
    bool anyOut = false;
    for (int p = 0; p < 6; ++p)
    {
        bool allOut = true;
        for (uint32_t k = 0; k < 8; ++k)
        {
            const Vec3 q = b.getCorner(k);
            const bool out =
                planes[p].x * q.x + planes[p].y * q.y + planes[p].z * q.z + planes[p].w > 0.0f;
            allOut = allOut && out;
            anyOut = anyOut || out;
        }
        if (allOut)
            return 2;
    }
    return anyOut ? 0 : 1;
}

void BM_ClassifyBoxSoA(benchmark::State& state)
{
    const Scene& sc = scene();
    const FrustumPlanesSoA soa = FrustumPlanesSoA::fromFrustum(sc.frustum);
    for (auto _ : state)
        for (const AxisAlignedBox& b : sc.boxes)
            benchmark::DoNotOptimize(soa.classifyBox(b));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sc.boxes.size()));
}

void BM_ClassifyBoxObject(benchmark::State& state)
{
    const Scene& sc = scene();
    for (auto _ : state)
        for (const AxisAlignedBox& b : sc.boxes)
            benchmark::DoNotOptimize(sc.frustum.classifyBox(b));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sc.boxes.size()));
}

void BM_ClassifyTransformedBoxSoA(benchmark::State& state)
{
    const Scene& sc = scene();
    const FrustumPlanesSoA soa = FrustumPlanesSoA::fromFrustum(sc.frustum);
    for (auto _ : state)
        for (const AxisAlignedBox& b : sc.boxes)
            benchmark::DoNotOptimize(soa.classifyTransformedBox(b, sc.move));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sc.boxes.size()));
}

void BM_ClassifyBoxScalarReference(benchmark::State& state)
{
    const Scene& sc = scene();
    for (auto _ : state)
        for (const AxisAlignedBox& b : sc.boxes)
            benchmark::DoNotOptimize(scalarClassify(sc.frustum.planes(), b));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sc.boxes.size()));
}

void BM_IntersectsBox(benchmark::State& state)
{
    Scene sc = scene();
    sc.frustum.getBounds();
    for (auto _ : state)
        for (const AxisAlignedBox& b : sc.boxes)
            benchmark::DoNotOptimize(sc.frustum.intersectsBox(b));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sc.boxes.size()));
}

void BM_BoxOverlaps(benchmark::State& state)
{
    const Scene& sc = scene();
    const AxisAlignedBox probe = {{-20, -5, 20, 0}, {20, 5, 60, 0}};
    for (auto _ : state)
        for (const AxisAlignedBox& b : sc.boxes)
            benchmark::DoNotOptimize(probe.overlaps(b));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sc.boxes.size()));
}

void BM_TriangleBoxOverlap(benchmark::State& state)
{
    const Scene& sc = scene();
    const float tri[9] = {-30, 0, 20, 40, 3, 80, 0, -4, 120};
    for (auto _ : state)
        for (const AxisAlignedBox& b : sc.boxes)
            benchmark::DoNotOptimize(b.overlapsTriangle({tri[0], tri[1], tri[2], 0},
                                                        {tri[3], tri[4], tri[5], 0},
                                                        {tri[6], tri[7], tri[8], 0}));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sc.boxes.size()));
}

} // namespace

BENCHMARK(BM_ClassifyBoxSoA);
BENCHMARK(BM_ClassifyBoxObject);
BENCHMARK(BM_ClassifyTransformedBoxSoA);
BENCHMARK(BM_ClassifyBoxScalarReference);
BENCHMARK(BM_IntersectsBox);
BENCHMARK(BM_BoxOverlaps);
BENCHMARK(BM_TriangleBoxOverlap);
BENCHMARK_MAIN();

// The queries over a KD triangle mesh of 10^5 random triangles beside Bullet: nearest hits of
// 10^6 random segments (thin, and fattened to spheres of radius 0.25), taken 1000 per iteration,
// beside btBvhTriangleMeshShape::performRaycast and a sphere convexSweepTest; box queries beside
// processAllTriangles; and FindPairs between two meshes of 10^4 triangles beside btDbvt::collideTT
// over the same triangle boxes. Run by hand (bench preset); FCL's dynamic AABB tree pair search is
// in peers/FclPairQueryBench.cpp.
#include "External/Qv/Collision/queries/VolumeBBoxQuery.h"
#include "External/Qv/Collision/queries/VolumeLineQuery.h"
#include "External/Qv/Collision/queries/VolumePairQuery.h"
#include "External/Qv/Collision/tests/KDMeshFixtures.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace zw::collision;
using namespace zw::collision::test;

namespace
{

constexpr int PerIteration = 1000;
constexpr float Extent = 100.0f;

struct Scene
{
    RandomKDTriangles source;
    OwnedKDMesh mesh;
    std::vector<Vector3> starts, ends;
    std::vector<BoundingBox> boxes;
    // Bullet's copy of the same triangles.
    std::vector<int> indices;
    std::vector<float> vertices;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
};

const Scene& GetScene()
{
    static std::unique_ptr<Scene> scene;
    if (scene)
        return *scene;
    scene = std::make_unique<Scene>();
    RegisterVolumeTypes();
    scene->source = MakeRandomKDTriangles(100000, Extent, 1.0f, 42);
    scene->mesh = BuildKDMesh(scene->source.vertices, scene->source.triangles);
    scene->mesh.mesh->ComputeEdgeFlags(0.01f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0.0f, Extent);
    std::uniform_real_distribution<float> step(-10.0f, 10.0f);
    for (int i = 0; i < 1000000; ++i)
    {
        const Vector3 a(pos(rng), pos(rng), pos(rng));
        scene->starts.push_back(a);
        scene->ends.emplace_back(a.X() + step(rng), a.Y() + step(rng), a.Z() + step(rng));
    }
    for (int i = 0; i < PerIteration; ++i)
    {
        const float x = pos(rng), y = pos(rng), z = pos(rng);
        scene->boxes.emplace_back(Vector3(x, y, z), Vector3(x + 4, y + 4, z + 4));
    }
    for (const Vector3& v : scene->source.vertices)
        scene->vertices.insert(scene->vertices.end(), {v.X(), v.Y(), v.Z()});
    for (const KDMeshTriangle& t : scene->source.triangles)
        scene->indices.insert(scene->indices.end(), {int(t.a), int(t.b), int(t.c)});
    scene->array = std::make_unique<btTriangleIndexVertexArray>(
        int(scene->source.triangles.size()), scene->indices.data(), 3 * int(sizeof(int)),
        int(scene->source.vertices.size()), scene->vertices.data(), 3 * int(sizeof(float)));
    scene->shape = std::make_unique<btBvhTriangleMeshShape>(scene->array.get(), true);
    return *scene;
}

struct Aligned
{
    void operator()(void* p) const { std::free(p); }
};

void OurNearestHits(benchmark::State& state)
{
    const Scene& scene = GetScene();
    const float fatness = state.range(0) == 0 ? 0.0f : 0.25f;
    AggregateVolume aggregate(scene.mesh.mesh);
    Volume* inputs[] = {&aggregate};
    std::unique_ptr<void, Aligned> block(
        std::aligned_alloc(16, VolumeLineQuery::GetMemoryRequirement(2, 8).size));
    VolumeLineQuery* query = VolumeLineQuery::InitializeInMemory(MemoryBlock(block.get()), 2, 8);
    size_t next = 0;
    int64_t hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < PerIteration; ++i, next = (next + 1) % scene.starts.size())
        {
            query->Begin(inputs, nullptr, 1, scene.starts[next], scene.ends[next], fatness);
            hits += query->GetNearestIntersection() != nullptr ? 1 : 0;
        }
    }
    state.SetItemsProcessed(state.iterations() * PerIteration);
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(OurNearestHits)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

struct ClosestRay : btTriangleCallback
{
    btVector3 from, to;
    float best = 2.0f;
    void processTriangle(btVector3* triangle, int, int) override
    {
        // performRaycast hands over the candidate triangles of the segment; a one-sided
        // segment-triangle test keeps the nearest, as the nearest query does.
        const btVector3 e1 = triangle[1] - triangle[0], e2 = triangle[2] - triangle[0];
        const btVector3 n = e1.cross(e2);
        const btScalar d0 = (from - triangle[0]).dot(n), d1 = (to - triangle[0]).dot(n);
        if (d0 <= 0 || d1 >= 0)
            return;
        const btScalar t = d0 / (d0 - d1);
        const btVector3 p = from.lerp(to, t);
        if ((triangle[1] - triangle[0]).cross(p - triangle[0]).dot(n) < 0 ||
            (triangle[2] - triangle[1]).cross(p - triangle[1]).dot(n) < 0 ||
            (triangle[0] - triangle[2]).cross(p - triangle[2]).dot(n) < 0)
            return;
        if (t < best)
            best = float(t);
    }
};

void BulletPerformRaycast(benchmark::State& state)
{
    const Scene& scene = GetScene();
    size_t next = 0;
    int64_t hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < PerIteration; ++i, next = (next + 1) % scene.starts.size())
        {
            ClosestRay callback;
            const Vector3& a = scene.starts[next];
            const Vector3& b = scene.ends[next];
            callback.from = btVector3(a.X(), a.Y(), a.Z());
            callback.to = btVector3(b.X(), b.Y(), b.Z());
            scene.shape->performRaycast(&callback, callback.from, callback.to);
            hits += callback.best <= 1.0f ? 1 : 0;
        }
    }
    state.SetItemsProcessed(state.iterations() * PerIteration);
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BulletPerformRaycast)->Unit(benchmark::kMicrosecond);

void BulletSphereConvexSweep(benchmark::State& state)
{
    const Scene& scene = GetScene();
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(scene.shape.get());
    world.addCollisionObject(&object);
    world.updateAabbs();
    btSphereShape sphere(0.25f);
    size_t next = 0;
    int64_t hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < PerIteration; ++i, next = (next + 1) % scene.starts.size())
        {
            const Vector3& a = scene.starts[next];
            const Vector3& b = scene.ends[next];
            btTransform from, to;
            from.setIdentity();
            to.setIdentity();
            from.setOrigin(btVector3(a.X(), a.Y(), a.Z()));
            to.setOrigin(btVector3(b.X(), b.Y(), b.Z()));
            btCollisionWorld::ClosestConvexResultCallback callback(from.getOrigin(),
                                                                   to.getOrigin());
            world.convexSweepTest(&sphere, from, to, callback);
            hits += callback.hasHit() ? 1 : 0;
        }
    }
    world.removeCollisionObject(&object);
    state.SetItemsProcessed(state.iterations() * PerIteration);
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BulletSphereConvexSweep)->Unit(benchmark::kMicrosecond);

void OurBoxQueries(benchmark::State& state)
{
    const Scene& scene = GetScene();
    AggregateVolume aggregate(scene.mesh.mesh);
    Volume* inputs[] = {&aggregate};
    std::unique_ptr<void, Aligned> block(
        std::aligned_alloc(16, VolumeBBoxQuery::GetMemoryRequirement(2, 64).size));
    VolumeBBoxQuery* query = VolumeBBoxQuery::InitializeInMemory(MemoryBlock(block.get()), 2, 64);
    int64_t found = 0;
    for (auto _ : state)
    {
        for (const BoundingBox& box : scene.boxes)
        {
            query->Begin(inputs, nullptr, 1, box);
            while (!query->IsFinished())
                found += query->GetOverlaps();
        }
    }
    state.SetItemsProcessed(state.iterations() * PerIteration);
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(OurBoxQueries)->Unit(benchmark::kMicrosecond);

struct CountTriangles : btTriangleCallback
{
    int64_t count = 0;
    void processTriangle(btVector3*, int, int) override { ++count; }
};

void BulletProcessAllTriangles(benchmark::State& state)
{
    const Scene& scene = GetScene();
    CountTriangles callback;
    for (auto _ : state)
    {
        for (const BoundingBox& box : scene.boxes)
            scene.shape->processAllTriangles(
                &callback, btVector3(box.m_min.X(), box.m_min.Y(), box.m_min.Z()),
                btVector3(box.m_max.X(), box.m_max.Y(), box.m_max.Z()));
    }
    state.SetItemsProcessed(state.iterations() * PerIteration);
    state.counters["found"] =
        benchmark::Counter(double(callback.count), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BulletProcessAllTriangles)->Unit(benchmark::kMicrosecond);

// Two meshes of 10^4 triangles in the same cube of 30 units.
struct PairScene
{
    RandomKDTriangles a = MakeRandomKDTriangles(10000, 30.0f, 0.5f, 1);
    RandomKDTriangles b = MakeRandomKDTriangles(10000, 30.0f, 0.5f, 2);
    OwnedKDMesh meshA = BuildKDMesh(a.vertices, a.triangles);
    OwnedKDMesh meshB = BuildKDMesh(b.vertices, b.triangles);
};

const PairScene& GetPairScene()
{
    static PairScene scene;
    return scene;
}

void OurFindPairs(benchmark::State& state)
{
    RegisterVolumeTypes();
    const PairScene& scene = GetPairScene();
    AggregateVolume a(scene.meshA.mesh), b(scene.meshB.mesh);
    Volume* list[] = {&b};
    constexpr uint32_t MaxPairs = 1u << 16;
    std::unique_ptr<void, Aligned> block(
        std::aligned_alloc(16, VolumePairQuery::GetMemoryRequirement(4, MaxPairs).size));
    VolumePairQuery* query =
        VolumePairQuery::InitializeInMemory(MemoryBlock(block.get()), 4, MaxPairs);
    query->m_volumes = list;
    query->m_transforms = nullptr;
    query->m_numVolumes = 1;
    query->m_volume = &a;
    query->m_volumeTransform = nullptr;
    query->m_margin = 0.0f;
    int64_t pairs = 0;
    for (auto _ : state)
    {
        query->m_nextVolume = 0;
        pairs += query->FindPairs();
    }
    state.counters["pairs"] = benchmark::Counter(double(pairs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(OurFindPairs)->Unit(benchmark::kMillisecond);

struct CountPairs : btDbvt::ICollide
{
    int64_t pairs = 0;
    void Process(const btDbvtNode*, const btDbvtNode*) override { ++pairs; }
};

void InsertTriangles(btDbvt* tree, const RandomKDTriangles& source)
{
    for (const KDMeshTriangle& t : source.triangles)
    {
        btVector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        for (uint32_t index : {t.a, t.b, t.c})
        {
            const Vector3& v = source.vertices[index];
            const btVector3 p(v.X(), v.Y(), v.Z());
            lo.setMin(p);
            hi.setMax(p);
        }
        tree->insert(btDbvtVolume::FromMM(lo, hi), nullptr);
    }
}

void BulletDbvtCollideTT(benchmark::State& state)
{
    const PairScene& scene = GetPairScene();
    btDbvt a, b;
    InsertTriangles(&a, scene.a);
    InsertTriangles(&b, scene.b);
    a.optimizeTopDown();
    b.optimizeTopDown();
    CountPairs callback;
    for (auto _ : state)
        a.collideTT(a.m_root, b.m_root, callback);
    state.counters["pairs"] =
        benchmark::Counter(double(callback.pairs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BulletDbvtCollideTT)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

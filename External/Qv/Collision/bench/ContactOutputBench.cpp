// The triangle normal filter per contact: SetNormal with a mesh triangle's filter on, then
// AddContact, over a spread of face, edge and vertex normals; beside Bullet's internal-edge
// adjustment btAdjustInternalEdgeContacts on a two-triangle mesh with its triangle info map.
// Run by hand (bench preset).
#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace zw::collision;

namespace
{

constexpr int NormalCount = 1024;

// Unit normals pointing down into the triangle (0,0,0), (1,0,0), (0,1,0) from above, tilted up to
// 60 degrees in every direction: face, edge and vertex contacts alike.
std::vector<Vector3> Normals()
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> tilt(0.0f, 1.047f), turn(0.0f, 6.2832f);
    std::vector<Vector3> normals;
    for (int i = 0; i < NormalCount; ++i)
    {
        const float t = tilt(rng), a = turn(rng);
        normals.emplace_back(std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), -std::cos(t));
    }
    return normals;
}

void OurSetNormalAndAddContact(benchmark::State& state)
{
    const std::vector<Vector3> normals = Normals();
    WorldPrimitive triangle;
    std::memset(static_cast<void*>(&triangle), 0, sizeof triangle);
    const uint32_t flags = VolumeFlag_EdgeCosines | VolumeFlag_OneSided | VolumeFlag_Edge0Convex |
                           VolumeFlag_Edge2Convex;
    FillTrianglePrimitive(&triangle, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0),
                          VecFloat(0.0f), flags, 0.9f, 0.5f, -1.0f, nullptr, 0, Vector3(0, 0, 1));
    ContactOutput out;
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    const VecFloat ks(0.9f), kc(0.0f), kf(GetDefaultFaceCosine()), tol(DefaultEdgeTolerance);
    out.SetFilterThresholds(&ks, &kc, &kf, &tol);
    ContactRecord record;
    const VecFloat radius(0.5f);
    const Vector3 pointOnA(0.3f, 0.3f, 0.0f), pointOnB(0.3f, 0.3f, -0.1f);
    uint32_t accepted = 0;
    for (auto _ : state)
    {
        for (const Vector3& n : normals)
        {
            record.InitOutput(&out);
            out.SetTriangleFilterA(&triangle, &radius);
            if (out.SetNormal(&n))
                out.AddContact(&n, &pointOnA, &pointOnB);
            accepted += out.GetCount();
        }
        benchmark::DoNotOptimize(record);
    }
    benchmark::DoNotOptimize(accepted);
    state.SetItemsProcessed(int64_t(state.iterations()) * NormalCount);
}

void BulletAdjustInternalEdgeContacts(benchmark::State& state)
{
    const std::vector<Vector3> normals = Normals();
    // Two triangles sharing the edge (1,0,0)-(0,1,0); the contact is on the first.
    btTriangleMesh mesh;
    mesh.addTriangle(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 1, 0));
    mesh.addTriangle(btVector3(1, 0, 0), btVector3(1, 1, 0), btVector3(0, 1, 0));
    btBvhTriangleMeshShape meshShape(&mesh, true);
    btTriangleInfoMap infoMap;
    btGenerateInternalEdgeInfo(&meshShape, &infoMap);
    btCollisionObject meshObject;
    meshObject.setCollisionShape(&meshShape);
    btTriangleShape triangle(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 1, 0));
    btSphereShape sphere(0.5f);
    btCollisionObject sphereObject;
    sphereObject.setCollisionShape(&sphere);
    btTransform identity;
    identity.setIdentity();
    const btCollisionObjectWrapper meshWrap(nullptr, &triangle, &meshObject, identity, 0, 0);
    const btCollisionObjectWrapper sphereWrap(nullptr, &sphere, &sphereObject, identity, -1, -1);
    float sum = 0.0f;
    for (auto _ : state)
    {
        for (const Vector3& n : normals)
        {
            // Bullet's normal points from B into A as ours does here: the sphere is B.
            btManifoldPoint cp(btVector3(0.3f, 0.3f, 0.0f), btVector3(0.3f, 0.3f, -0.1f),
                               btVector3(-n.X(), -n.Y(), -n.Z()), -0.1f);
            cp.m_positionWorldOnA = btVector3(0.3f, 0.3f, 0.0f);
            cp.m_positionWorldOnB = btVector3(0.3f, 0.3f, -0.1f);
            btAdjustInternalEdgeContacts(cp, &meshWrap, &sphereWrap, 0, 0);
            sum += cp.m_normalWorldOnB.z();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * NormalCount);
}

} // namespace

BENCHMARK(OurSetNormalAndAddContact);
BENCHMARK(BulletAdjustInternalEdgeContacts);

BENCHMARK_MAIN();

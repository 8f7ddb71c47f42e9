// Bounding boxes and world primitive fills over a million volumes per type, beside Bullet's
// btCollisionShape::getAabb for the matching shapes. Run by hand (bench preset).
#include "External/Qv/Collision/volumes/WorldPrimitive.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <new>
#include <vector>

using namespace zw::collision;
using zw::math::vpu::Matrix44Affine;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

namespace
{

constexpr int Count = 1000000;

struct AlignedDelete
{
    void operator()(Volume* p) const { ::operator delete[](p, std::align_val_t(16)); }
};

// A million volumes of one type, spread over a few hundred units.
std::unique_ptr<Volume, AlignedDelete> MakeVolumes(uint32_t type)
{
    RegisterVolumeTypes();
    auto* v = static_cast<Volume*>(::operator new[](sizeof(Volume) * Count, std::align_val_t(16)));
    for (int i = 0; i < Count; ++i)
    {
        const float x = float(i % 100), y = float((i / 100) % 100), z = float(i / 10000);
        const Vector3 p(x, y, z);
        switch (type)
        {
        case VolumeType_Sphere:
            ::new (&v[i]) SphereVolume(0.5f);
            break;
        case VolumeType_Capsule:
            ::new (&v[i]) CapsuleVolume(0.5f, 1.0f);
            break;
        case VolumeType_Box:
            ::new (&v[i]) BoxVolume(Vector3(0.5f, 1.0f, 1.5f), 0.0f);
            break;
        case VolumeType_Cylinder:
            CylinderVolume::Construct(MemoryBlock(&v[i]), 0.5f, 1.0f, 0.0f);
            break;
        default:
            ::new (&v[i]) TriangleVolume(p, Vector3(x + 1, y, z), Vector3(x, y + 1, z), 0.0f);
            break;
        }
        if (type != VolumeType_Triangle)
            v[i].transform.row[3] = Vector4(x, y, z, 0);
    }
    return std::unique_ptr<Volume, AlignedDelete>(v);
}

void OurBoundingBox(benchmark::State& state)
{
    auto volumes = MakeVolumes(uint32_t(state.range(0)));
    Matrix44Affine frame = Matrix44Affine::Identity();
    frame.row[3] = Vector4(1, 2, 3, 0);
    for (auto _ : state)
    {
        BoundingBox box;
        for (int i = 0; i < Count; ++i)
        {
            volumes.get()[i].GetBoundingBox(&frame, nullptr, &box);
            benchmark::DoNotOptimize(box);
        }
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void OurFillPrimitive(benchmark::State& state)
{
    auto volumes = MakeVolumes(uint32_t(state.range(0)));
    Matrix44Affine frame = Matrix44Affine::Identity();
    frame.row[3] = Vector4(1, 2, 3, 0);
    for (auto _ : state)
    {
        WorldPrimitive p;
        for (int i = 0; i < Count; ++i)
        {
            volumes.get()[i].FillPrimitive(&p, &frame);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void BulletGetAabb(benchmark::State& state)
{
    std::unique_ptr<btCollisionShape> shape;
    switch (state.range(0))
    {
    case VolumeType_Sphere:
        shape = std::make_unique<btSphereShape>(0.5f);
        break;
    case VolumeType_Capsule:
        shape = std::make_unique<btCapsuleShapeZ>(0.5f, 2.0f);
        break;
    case VolumeType_Box:
        shape = std::make_unique<btBoxShape>(btVector3(0.5f, 1.0f, 1.5f));
        break;
    case VolumeType_Cylinder:
        shape = std::make_unique<btCylinderShapeZ>(btVector3(0.5f, 0.5f, 1.0f));
        break;
    default:
        shape = std::make_unique<btTriangleShape>(btVector3(0, 0, 0), btVector3(1, 0, 0),
                                                  btVector3(0, 1, 0));
        break;
    }
    std::vector<btTransform> placements(Count);
    for (int i = 0; i < Count; ++i)
        placements[i] = btTransform(
            btQuaternion::getIdentity(),
            btVector3(float(i % 100) + 1, float((i / 100) % 100) + 2, float(i / 10000) + 3));
    for (auto _ : state)
    {
        btVector3 lo, hi;
        for (int i = 0; i < Count; ++i)
        {
            shape->getAabb(placements[i], lo, hi);
            benchmark::DoNotOptimize(lo);
            benchmark::DoNotOptimize(hi);
        }
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void Types(benchmark::internal::Benchmark* b)
{
    for (int t : {VolumeType_Sphere, VolumeType_Capsule, VolumeType_Triangle, VolumeType_Box,
                  VolumeType_Cylinder})
        b->Arg(t);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(OurBoundingBox)->Apply(Types);
BENCHMARK(OurFillPrimitive)->Apply(Types);
BENCHMARK(BulletGetAabb)->Apply(Types);

BENCHMARK_MAIN();

// Volume initialisation, the kinds' constructors and accessors, dispatch and the type registry.
//
// The registry's seven entries are atomics: registering writes the same values every time, so a
// second registration racing with readers is harmless, and unregistering at shut-down nulls them.
#include "External/Qv/Collision/volumes/Volume.h"

#include "External/Qv/Collision/volumes/PartProvider.h"

#include <atomic>
#include <new>

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

constinit std::atomic<const VolumeTypeRecord*> s_registry[VolumeType_Count] = {};

// Square of the single-precision epsilon: a cross product at or below it is left unnormalised.
constexpr float DegenerateNormalSquared = 1.4210855e-14f;

} // namespace

bool RegisterVolumeTypes()
{
    for (uint32_t k = 0; k < VolumeType_Count; ++k)
        s_registry[k].store(VolumeTypeRecords[k], std::memory_order_release);
    return true;
}

bool UnregisterVolumeTypes()
{
    for (auto& entry : s_registry)
        entry.store(nullptr, std::memory_order_release);
    return true;
}

const VolumeTypeRecord* GetRegisteredVolumeType(uint32_t type)
{
    return type < VolumeType_Count ? s_registry[type].load(std::memory_order_acquire) : nullptr;
}

Volume* Volume::Initialize(uint32_t type, float radiusValue)
{
    transform = Matrix44Affine::Identity();
    typeRecord = GetRegisteredVolumeType(type);
    radius = radiusValue;
    group = 0;
    surface = 0;
    flags = VolumeFlag_Enabled;
    return this;
}

bool Volume::GetBoundingBox(const Matrix44Affine* frame, const void* reserved,
                            BoundingBox* out) const
{
    if (typeRecord == nullptr || typeRecord->GetBoundingBox == nullptr)
        return false;
    return typeRecord->GetBoundingBox(this, frame, reserved, out);
}

Vector3* Volume::GetBoundingSize(Vector3* out) const
{
    if (typeRecord == nullptr || typeRecord->GetBoundingSize == nullptr)
        return out;
    return typeRecord->GetBoundingSize(this, out);
}

int Volume::FillPrimitive(WorldPrimitive* out, const Matrix44Affine* frame)
{
    if (typeRecord == nullptr || typeRecord->FillPrimitive == nullptr)
        return 0;
    return typeRecord->FillPrimitive(this, out, frame);
}

bool Volume::IntersectLineSegment(const Vector3* start, const Vector3* end,
                                  const Matrix44Affine* frame, LineSegmentHit* result,
                                  float fatness)
{
    if ((flags & VolumeFlag_Enabled) == 0)
        return false;
    // An aggregate has no test of its own (its parts are reached through the provider's line
    // query).
    if (typeRecord == nullptr || typeRecord->IntersectLineSegment == nullptr)
        return false;
    return typeRecord->IntersectLineSegment(this, start, end, frame, result, fatness);
}

void Volume::ScaleUniformly(float factor, bool once)
{
    if (typeRecord != nullptr && typeRecord->ScaleUniformly != nullptr)
        typeRecord->ScaleUniformly(this, factor, once);
}

void Volume::ClearScaleMarkers()
{
    if (typeRecord != nullptr && typeRecord->ClearScaleMarkers != nullptr)
        typeRecord->ClearScaleMarkers(this);
}

namespace
{

template <typename Kind> Kind* PlaceAt(const MemoryBlock& memory)
{
    void* address = UsableAddress(memory);
    return address != nullptr ? ::new (address) Kind : nullptr;
}

} // namespace

SphereVolume::SphereVolume(float radiusValue)
{
    Initialize(VolumeType_Sphere, radiusValue);
}

SphereVolume* SphereVolume::Construct(const MemoryBlock& memory, float radiusValue)
{
    SphereVolume* v = PlaceAt<SphereVolume>(memory);
    if (v != nullptr)
        v->Initialize(VolumeType_Sphere, radiusValue);
    return v;
}

CapsuleVolume::CapsuleVolume(float radiusValue, float halfHeight)
{
    Initialize(VolumeType_Capsule, radiusValue);
    typeWords.words[0] = halfHeight;
}

CapsuleVolume* CapsuleVolume::Construct(const MemoryBlock& memory, float radiusValue,
                                        float halfHeight)
{
    CapsuleVolume* v = PlaceAt<CapsuleVolume>(memory);
    if (v != nullptr)
        ::new (v) CapsuleVolume(radiusValue, halfHeight);
    return v;
}

TriangleVolume::TriangleVolume(const Vector3& v0, const Vector3& v1, const Vector3& v2,
                               float radiusValue)
{
    Initialize(VolumeType_Triangle, radiusValue);
    flags = VolumeFlag_Enabled | VolumeFlag_Edge0Convex | VolumeFlag_Edge1Convex |
            VolumeFlag_Edge2Convex | VolumeFlag_EdgeCosines;
    SetVertices(v0, v1, v2);
    SetEdgeCosines(-1.0f, -1.0f, -1.0f);
}

TriangleVolume* TriangleVolume::Construct(const MemoryBlock& memory, const Vector3& v0,
                                          const Vector3& v1, const Vector3& v2, float radiusValue)
{
    TriangleVolume* v = PlaceAt<TriangleVolume>(memory);
    if (v != nullptr)
        ::new (v) TriangleVolume(v0, v1, v2, radiusValue);
    return v;
}

void TriangleVolume::SetVertices(const Vector3& v0, const Vector3& v1, const Vector3& v2)
{
    transform.row[0] = v0;
    transform.row[1] = v1;
    transform.row[2] = v2;
    flags |= VolumeFlag_NormalStale;
}

void TriangleVolume::GetVertices(Vector3* out0, Vector3* out1, Vector3* out2,
                                 const Matrix44Affine* frame) const
{
    Vector3* out[3] = {out0, out1, out2};
    for (int i = 0; i < 3; ++i)
        out[i]->v =
            frame != nullptr ? TransformPoint(*frame, transform.row[i].v) : transform.row[i].v;
}

void TriangleVolume::GetNormal(Vector3* out, const Matrix44Affine* frame)
{
    if ((flags & VolumeFlag_NormalStale) != 0)
    {
        const __m128 p0 = transform.row[0].v;
        __m128 n = Cross(Sub(transform.row[1].v, p0), Sub(transform.row[2].v, p0));
        const __m128 nn = Dot3(n, n);
        if (_mm_cvtss_f32(nn) > DegenerateNormalSquared)
            n = Mul(n, ReciprocalSqrtRefined(nn));
        transform.row[3].v = n; // the cross product's fourth lane is 0
        flags &= ~uint32_t(VolumeFlag_NormalStale);
    }
    out->v = frame != nullptr ? Rotate(*frame, transform.row[3].v) : transform.row[3].v;
}

void TriangleVolume::SetEdgeCosines(float c0, float c1, float c2)
{
    typeWords.words[0] = c0;
    typeWords.words[1] = c1;
    typeWords.words[2] = c2;
}

BoxVolume::BoxVolume(const Vector3& halfExtents, float radiusValue)
{
    Initialize(VolumeType_Box, radiusValue);
    SetHalfExtents(halfExtents);
}

BoxVolume* BoxVolume::Construct(const MemoryBlock& memory)
{
    return Construct(memory, 0.0f, 0.0f, 0.0f, 0.0f);
}

BoxVolume* BoxVolume::Construct(const MemoryBlock& memory, float x, float y, float z,
                                float radiusValue)
{
    return Construct(memory, Vector3(x, y, z), radiusValue);
}

BoxVolume* BoxVolume::Construct(const MemoryBlock& memory, const Vector3& halfExtents,
                                float radiusValue)
{
    BoxVolume* v = PlaceAt<BoxVolume>(memory);
    if (v != nullptr)
        ::new (v) BoxVolume(halfExtents, radiusValue);
    return v;
}

void BoxVolume::SetHalfExtents(const Vector3& halfExtents)
{
    typeWords.words[0] = halfExtents.X();
    typeWords.words[1] = halfExtents.Y();
    typeWords.words[2] = halfExtents.Z();
}

void BoxVolume::GetHalfExtents(Vector3* out) const
{
    *out = Vector3(typeWords.words[0], typeWords.words[1], typeWords.words[2], typeWords.words[2]);
}

CylinderVolume* CylinderVolume::Construct(const MemoryBlock& memory, float discRadius,
                                          float halfHeight, float radiusValue)
{
    CylinderVolume* v = PlaceAt<CylinderVolume>(memory);
    if (v != nullptr)
    {
        v->Initialize(VolumeType_Cylinder, radiusValue);
        v->typeWords.words[0] = halfHeight;
        v->typeWords.words[1] = discRadius;
    }
    return v;
}

AggregateVolume::AggregateVolume()
{
    Initialize(VolumeType_Aggregate, 0.0f);
}

AggregateVolume::AggregateVolume(PartProvider* provider)
{
    Initialize(VolumeType_Aggregate, 0.0f);
    SetAggregate(provider);
}

AggregateVolume* AggregateVolume::Construct(const MemoryBlock& memory)
{
    AggregateVolume* v = PlaceAt<AggregateVolume>(memory);
    if (v != nullptr)
        v->Initialize(VolumeType_Aggregate, 0.0f);
    return v;
}

AggregateVolume* AggregateVolume::Construct(const MemoryBlock& memory, PartProvider* provider)
{
    AggregateVolume* v = Construct(memory);
    if (v != nullptr)
        v->SetAggregate(provider);
    return v;
}

} // namespace zw::collision

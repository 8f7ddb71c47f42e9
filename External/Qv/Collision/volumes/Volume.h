// Collision volumes: one fixed-size record for every shape, its six kinds, and the table of volume
// type records through which per-type operations are found.
//
// A volume's type is the type id of the record its typeRecord points to, taken from the registry
// when the volume is initialised; there is no separate type field. The kinds add no fields: they
// only fill the three type-specific words. A volume built before registration holds a null record
// and then answers type 0, no box, no primitive and no hit.
#pragma once

#include "External/Qv/Collision/volumes/BoundingBox.h"
#include "External/Qv/Collision/volumes/MemoryBlock.h"
#include "External/Qv/Math/Vpu.h"

#include <cstdint>

namespace zw::collision
{

struct Volume;
struct WorldPrimitive;
struct LineSegmentHit;
struct PartProvider;

enum VolumeType : uint32_t
{
    VolumeType_None = 0,
    VolumeType_Sphere = 1,
    VolumeType_Capsule = 2,
    VolumeType_Triangle = 3,
    VolumeType_Box = 4,
    VolumeType_Cylinder = 5,
    VolumeType_Aggregate = 6,
    VolumeType_Count = 7,
};

enum VolumeFlag : uint32_t
{
    VolumeFlag_Enabled = 0x1,
    VolumeFlag_NormalStale = 0x2,
    VolumeFlag_Scaled = 0x4,
    VolumeFlag_OneSided = 0x10,
    // Edge i of the flag bits runs from vertex i to vertex (i + 1) mod 3.
    VolumeFlag_Edge0Convex = 0x20,
    VolumeFlag_Edge1Convex = 0x40,
    VolumeFlag_Edge2Convex = 0x80,
    VolumeFlag_EdgeCosines = 0x100,
    VolumeFlag_Vertex0Disabled = 0x200,
    VolumeFlag_Vertex1Disabled = 0x400,
    VolumeFlag_Vertex2Disabled = 0x800,
};

// One constant record per volume type; slots in their fixed order.
struct VolumeTypeRecord
{
    using GetBoundingBoxFn = bool (*)(const Volume* volume, const Matrix44Affine* transform,
                                      const void* reserved, BoundingBox* out);
    using GetBoundingSizeFn = Vector3* (*)(const Volume* volume, Vector3* out);
    using FillPrimitiveFn = int (*)(Volume* volume, WorldPrimitive* out,
                                    const Matrix44Affine* transform);
    using IntersectLineSegmentFn = bool (*)(Volume* volume, const Vector3* start,
                                            const Vector3* end, const Matrix44Affine* transform,
                                            LineSegmentHit* result, float fatness);
    using ReservedFn = void (*)(Volume* volume);
    using ClearScaleMarkersFn = void (*)(Volume* volume);
    using ScaleUniformlyFn = void (*)(Volume* volume, float factor, bool once);

    uint32_t typeId;
    GetBoundingBoxFn GetBoundingBox;
    GetBoundingSizeFn GetBoundingSize;
    const void* unusedOperations[2];
    FillPrimitiveFn FillPrimitive;
    IntersectLineSegmentFn IntersectLineSegment;
    ReservedFn Reserved;
    const char* name;
    uint32_t unusedWords[3];
    ClearScaleMarkersFn ClearScaleMarkers;
    ScaleUniformlyFn ScaleUniformly;
};

// The six constant records, indexed by type id 1..6 (entry 0 is null).
extern const VolumeTypeRecord* const VolumeTypeRecords[VolumeType_Count];

// Fills registry entry 0 with null and entries 1..6 with the six records; again writes the same
// values. Must run before any volume is initialised.
bool RegisterVolumeTypes();
// Nulls all seven entries (shut-down). Volumes initialised earlier keep their records.
bool UnregisterVolumeTypes();
// Registry entry of a type id; null for ids outside 0..6 and before registration.
const VolumeTypeRecord* GetRegisteredVolumeType(uint32_t type);

struct alignas(16) Volume
{
    Matrix44Affine transform;
    const VolumeTypeRecord* typeRecord;
    // The three type-specific words; an aggregate's provider pointer takes the place of the words.
    union
    {
        float words[3];
        PartProvider* aggregate;
    } typeWords;
    float radius;
    uint32_t group;
    uint32_t surface;
    uint32_t flags;

    Volume() = default;

    // Identity placement, the registry's record of type, radius, group 0, surface 0, flags
    // enabled. The type-specific words are left as they are.
    Volume* Initialize(uint32_t type, float radiusValue);

    uint32_t GetType() const { return typeRecord != nullptr ? typeRecord->typeId : 0u; }
    Matrix44Affine& GetTransform() { return transform; }
    const Matrix44Affine& GetTransform() const { return transform; }
    uint32_t GetGroup() const { return group; }
    void SetGroup(uint32_t value) { group = value; }
    void SetSurface(uint32_t value) { surface = value; }
    uint32_t IsEnabled() const { return flags & VolumeFlag_Enabled; }
    uint32_t GetFlags() const { return flags; }
    void SetFlags(uint32_t value) { flags = value; }
    void Reserved() {}

    // Dispatch through the type record; a null record or slot answers false / 0.
    bool GetBoundingBox(const Matrix44Affine* frame, const void* reserved, BoundingBox* out) const;
    Vector3* GetBoundingSize(Vector3* out) const;
    int FillPrimitive(WorldPrimitive* out, const Matrix44Affine* frame);
    // False without calling anything when the volume is disabled.
    bool IntersectLineSegment(const Vector3* start, const Vector3* end, const Matrix44Affine* frame,
                              LineSegmentHit* result, float fatness);
    void ScaleUniformly(float factor, bool once);
    void ClearScaleMarkers();
};

struct SphereVolume : Volume
{
    SphereVolume() = default;
    explicit SphereVolume(float radiusValue);
    static SphereVolume* Construct(const MemoryBlock& memory, float radiusValue = 0.0f);
};

struct CapsuleVolume : Volume
{
    CapsuleVolume() = default;
    CapsuleVolume(float radiusValue, float halfHeight);
    static CapsuleVolume* Construct(const MemoryBlock& memory, float radiusValue = 0.0f,
                                    float halfHeight = 0.0f);
    float& GetHalfHeightRef() { return typeWords.words[0]; }
    float GetHalfHeight() const { return typeWords.words[0]; }
};

struct TriangleVolume : Volume
{
    TriangleVolume() = default;
    TriangleVolume(const Vector3& v0, const Vector3& v1, const Vector3& v2, float radiusValue);
    static TriangleVolume* Construct(const MemoryBlock& memory, const Vector3& v0,
                                     const Vector3& v1, const Vector3& v2, float radiusValue);
    void SetVertices(const Vector3& v0, const Vector3& v1, const Vector3& v2);
    void GetVertices(Vector3* out0, Vector3* out1, Vector3* out2,
                     const Matrix44Affine* frame) const;
    // The cached unit normal (recomputed first when stale), rotated by frame when given.
    void GetNormal(Vector3* out, const Matrix44Affine* frame);
    void SetEdgeCosines(float c0, float c1, float c2);
    // The first cosine for 0, the second for 1, the third for any other index.
    float GetEdgeCosine(uint32_t i) const { return typeWords.words[i == 0 ? 0 : (i == 1 ? 1 : 2)]; }
};

struct BoxVolume : Volume
{
    BoxVolume() = default;
    BoxVolume(const Vector3& halfExtents, float radiusValue);
    static BoxVolume* Construct(const MemoryBlock& memory);
    static BoxVolume* Construct(const MemoryBlock& memory, float x, float y, float z,
                                float radiusValue);
    static BoxVolume* Construct(const MemoryBlock& memory, const Vector3& halfExtents,
                                float radiusValue);
    void SetHalfExtents(const Vector3& halfExtents);
    // (x, y, z, z).
    void GetHalfExtents(Vector3* out) const;
};

struct CylinderVolume : Volume
{
    CylinderVolume() = default;
    static CylinderVolume* Construct(const MemoryBlock& memory, float discRadius = 0.0f,
                                     float halfHeight = 0.0f, float radiusValue = 0.0f);
    float GetHalfHeight() const { return typeWords.words[0]; }
    float GetDiscRadius() const { return typeWords.words[1]; }

    // A thin segment against the flat-capped core cylinder (disc radius, half height; the
    // volume's radius is ignored). transform maps the volume's parent frame into the frame of
    // start and end, or is null. 1 on a hit (position, normal and t written), 0 on a miss;
    // volume is written in both cases and feature never.
    int IntersectLineSegmentCore(const Vector3& start, const Vector3& end,
                                 const Matrix44Affine* transform, LineSegmentHit* result);
    // A segment fattened by fatness against the cylinder fattened by its radius: flat caps, a
    // straight side and a torus rim round each cap; the earliest hit wins. Writes volume, and on
    // a hit position (on the fattened volume's surface), normal and t; feature never.
    int IntersectLineSegmentRounded(const Vector3& start, const Vector3& end,
                                    const Matrix44Affine* transform, LineSegmentHit* result,
                                    float fatness);
};

struct AggregateVolume : Volume
{
    // Leaves the provider unset: SetAggregate must come before any other operation.
    AggregateVolume();
    explicit AggregateVolume(PartProvider* provider);
    static AggregateVolume* Construct(const MemoryBlock& memory);
    static AggregateVolume* Construct(const MemoryBlock& memory, PartProvider* provider);
    void SetAggregate(PartProvider* provider) { typeWords.aggregate = provider; }
    PartProvider* GetAggregate() const { return typeWords.aggregate; }
};

static_assert(sizeof(SphereVolume) == sizeof(Volume) && sizeof(CapsuleVolume) == sizeof(Volume) &&
              sizeof(TriangleVolume) == sizeof(Volume) && sizeof(BoxVolume) == sizeof(Volume) &&
              sizeof(CylinderVolume) == sizeof(Volume) &&
              sizeof(AggregateVolume) == sizeof(Volume));
static_assert(alignof(Volume) == 16);

} // namespace zw::collision

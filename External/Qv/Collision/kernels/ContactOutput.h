// The contact output through which every primitive-pair kernel writes its result, and the
// triangle normal filter that keeps bodies from catching on a mesh's inner edges.
//
// A kernel computes a candidate normal (pointing from body B into body A) and hands it to
// SetNormal, which stores it times m_sign and decides whether the contact may be reported; then
// it hands each point pair to AddContact, which writes the pair (snapped onto a triangle's face
// when the filter snapped the normal) and counts it. The record is set up by the caller, used by
// one kernel call at a time and never shared between threads. AddContact writes at most
// m_capacity pairs: a pair beyond that is dropped and not counted.
#pragma once

#include "External/Qv/Collision/volumes/WorldPrimitive.h"

#include <cstddef>
#include <cstdint>

namespace zw::collision
{

// The face cosine the batch drivers install in m_faceCosine; 0.99985 (about 0.99 degrees) until
// changed. Read and written with relaxed ordering: any thread may change it between batches.
float GetDefaultFaceCosine();
// Replaces the face cosine; returns the previous value.
float SetDefaultFaceCosine(float value);

// The edge tolerance the batch drivers install in m_edgeTolerance.
inline constexpr float DefaultEdgeTolerance = 0.05f;

struct alignas(16) ContactOutput
{
    VecFloat m_sign;             // +1 after Init; SwapSides negates it
    VecFloat m_snapCosineLimit;  // lane 0: an edge cosine above it is never snapped
    VecFloat m_coneSlack;        // added to the squared edge cosine in the edge test
    VecFloat m_faceCosine;       // within this cosine of the triangle normal: a face contact
    VecFloat m_edgeTolerance;    // relative width of an edge's band against its vertices
    VecFloat m_radiusForFilterB; // body A's radius, used when side B's filter snaps
    VecFloat m_radiusForFilterA; // body B's radius, used when side A's filter snaps
    Vector3* m_normalOut;
    Vector3* m_pointsOnA;
    Vector3* m_pointsOnB;
    uint32_t m_capacity; // point pairs the caller's arrays hold
    uint32_t m_stride;   // distance between points of one array, in 16-byte units
    uint32_t m_count;    // pairs added since Init
    bool m_snappedA;
    bool m_snappedB;
    const WorldPrimitive* m_filterA;
    const WorldPrimitive* m_filterB;

    // Stores the five values, m_sign = +1, m_count = 0, no filters. Thresholds, radii and the
    // snapped flags keep what they held.
    void Init(Vector3* normalOut, Vector3* pointsOnA, Vector3* pointsOnB, uint32_t capacity,
              uint32_t stride);
    void SetFilterThresholds(const VecFloat* snapCosineLimit, const VecFloat* coneSlack,
                             const VecFloat* faceCosine, const VecFloat* edgeTolerance);
    // The triangle whose filter applies to side A, with the other body's radius (all lanes).
    void SetTriangleFilterA(const WorldPrimitive* primitive, const VecFloat* radiusOfB);
    void SetTriangleFilterB(const WorldPrimitive* primitive, const VecFloat* radiusOfA);
    uint32_t GetCount() const { return m_count; }

    // *m_normalOut = n * m_sign, unfiltered.
    void WriteNormal(const Vector3* n);
    // Stores n * m_sign (always, first), then runs the filters of both sides: 1 = the contact may
    // be reported, 0 = it must not (refused by a filter, or both sides snapped).
    int32_t SetNormal(const Vector3* n);
    // Writes one point pair (snapped onto the filtering triangle's face when SetNormal snapped)
    // and counts it; nothing when the arrays are full.
    void AddContact(const Vector3* n, const Vector3* pointOnA, const Vector3* pointOnB);
    // AddContact unless all four lanes of *mask compare equal to 0.0 (-0.0 included).
    void AddContactIfNonZero(const Vector3* n, const Vector3* pointOnA, const Vector3* pointOnB,
                             const Vector4* mask);
    // The same test; writes the points as passed, whatever the snapped flags say.
    void AddPointsIfNonZero(const Vector3* pointOnA, const Vector3* pointOnB, const Vector4* mask);
    // Exchanges the point arrays, the filters and the filter radii and negates m_sign, so that a
    // kernel written for (X, Y) serves (Y, X).
    void SwapSides();

    // true = refuse the normal n (pointing from the other body into the triangle) for the
    // triangle primitive. *snapped is written only when the triangle has edge cosines.
    bool FilterTriangleNormal(const WorldPrimitive* primitive, const Vector3* n,
                              bool* snapped) const;

private:
    void WritePair(const Vector3& a, const Vector3& b);
};

// The result record of the batch driver that writes whole contact sets (stride 2): the driver's
// own words first, then the normal and the point pairs interleaved, A before B.
struct alignas(16) ContactRecord
{
    static constexpr uint32_t Capacity = 16;

    uint8_t m_driverWords[32];
    Vector3 m_normal;
    Vector3 m_points[2 * Capacity];

    // Sets up out to write into this record: capacity 16, stride 2.
    void InitOutput(ContactOutput* out);
    const Vector3& PointOnA(uint32_t i) const { return m_points[2 * i]; }
    const Vector3& PointOnB(uint32_t i) const { return m_points[2 * i + 1]; }
};
static_assert(offsetof(ContactRecord, m_normal) == 32);
static_assert(offsetof(ContactRecord, m_points) == 48);
static_assert(sizeof(ContactRecord) == 48 + 32 * ContactRecord::Capacity);

// From the triangle flags word: vertexMask = (bit 9, 10, 11, 10), convexMask = (bit 5, 6, 7, 6),
// oneSidedMask = bit 4 in all lanes; each lane all set or all clear.
void DecodeTriangleFlagMasks(Vector4* vertexMask, Vector4* convexMask, Vector4* oneSidedMask,
                             uint32_t flags);
// All lanes set when n . ((v1 - v0) x (v2 - v1)) > 0, else clear.
void TriangleBackFaceMask(Vector4* out, const Vector3* n, const Vector3* v0, const Vector3* v1,
                          const Vector3* v2);
// The filter without edge cosines over precomputed masks. featureMask lane j set: vertex j
// belongs to the nearest feature (all three = face, j and j+1 = edge j, j alone = vertex j).
// out = all set (refuse) when one-sided and the back-face test hold; else clear on a face; else
// set across a non-convex edge; else set on a disabled vertex; else clear.
void TriangleFeatureFilterMask(Vector4* out, const Vector3* n, const Vector4* featureMask,
                               const Vector3* v0, const Vector3* v1, const Vector3* v2,
                               const Vector4* convexMask, const Vector4* vertexMask,
                               const Vector4* oneSidedMask);

} // namespace zw::collision

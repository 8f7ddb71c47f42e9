// The two-stage slab clipper of the box-triangle contact kernels: a triangle (or an edge or a
// point written as a triangle with repeats) lying in the plane of a box's facing side is clipped
// first against the slab of its x coordinate, then against the slab of its y coordinate. Every
// entry carries four values (x, y, u, v); u and v ride along with the positions, so the clip also
// carries the matching points of the other body.
//
// Each stage classifies five entries, looks the pattern up in the case tables and evaluates seven
// fixed output slots: no loops over the polygon, no branches on its shape. The tables are built
// at compile time from the clipping rule (SlabClipRule) and are read-only afterwards.
#pragma once

#include "External/Qv/Math/Vpu.h"

#include <cstdint>

namespace zw::collision
{

using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector4;

// 81 class patterns of entries 1..4 times 64 (P0 outside, five parallel-edge bits).
inline constexpr uint32_t SlabCaseIndexCount = 5184;
inline constexpr uint32_t SlabCaseCount = 148;
inline constexpr uint32_t SlabSlotCount = 7;

// Slot kinds: the entry itself, or where its edge meets the stage's upper or lower bound.
inline constexpr uint8_t SlabKind_Vertex = 0;
inline constexpr uint8_t SlabKind_Upper = 1;
inline constexpr uint8_t SlabKind_Lower = 2;

// Entry classes of a stage, in the stage's canonical orientation.
inline constexpr uint8_t SlabClass_Inside = 0;
inline constexpr uint8_t SlabClass_Up = 1;
inline constexpr uint8_t SlabClass_Down = 2;

struct SlabCaseTables
{
    // Pattern index -> case number.
    uint8_t m_caseIndex[SlabCaseIndexCount];
    // Per case: nibble j (from the most significant) is slot j's source entry; nibble 7 is 0.
    uint32_t m_source[SlabCaseCount];
    // Per case: nibble j is slot j's kind.
    uint32_t m_kind[SlabCaseCount];
};

// The tables shared by the clipper and the feature classifiers.
const SlabCaseTables& GetSlabCaseTables();

// Nibble j (0..7, from the most significant) of a table word.
constexpr uint32_t SlabNibble(uint32_t word, uint32_t j)
{
    return (word >> (28u - 4u * j)) & 0xFu;
}

// One stage: clips the five entries against [lo, hi] on lane `coordinate` (0 = x, 1 = y) with
// the parallel tolerance k and writes the seven slots. *caseOut (when not null) receives the case.
void ClipSlabStage(Vector4 out[SlabSlotCount], const Vector4 entries[5], uint32_t coordinate,
                   float lo, float hi, float k, uint32_t* caseOut = nullptr);

// Both stages. slabX and slabY carry (lo, hi) in lanes x and y; k in lane 0. The three vertices
// give the first stage's entries q0, q1, q2, q0, q0 (q0 the vertex nearest the x slab); the
// second stage takes the first stage's slots 0..4 rotated to start at the first one nearest the
// y slab. The seven slots are neither compacted nor clamped. cases (when not null) receives the
// two stages' case numbers.
void ClipPolygonToSlabs(Vector4 out[SlabSlotCount], const Vector4* t0, const Vector4* t1,
                        const Vector4* t2, const Vector4* slabX, const Vector4* slabY,
                        const VecFloat* k, uint32_t cases[2] = nullptr);

// The contact slots of a clipped face polygon: clips the three entries (x, y, u, v) with
// ClipPolygonToSlabs, clamps every slot's x and y to the slabs and u and v to [0, 1], and marks
// slot j (1..6) invalid (all clear) when its four values equal those of slot 0 or of slot j - 1;
// slot 0 is always valid (all set).
void ClipFaceSlots(Vector4 slots[SlabSlotCount], Vector4 masks[SlabSlotCount], const Vector4* t0,
                   const Vector4* t1, const Vector4* t2, const Vector4* slabX, const Vector4* slabY,
                   const VecFloat* k);

} // namespace zw::collision

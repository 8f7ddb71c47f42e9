// Edge codes of compressed meshes: one byte per triangle edge packing how far a contact normal may
// tilt across the edge (bits 0-4, k: cosine 1 - pi^2 / (8 << k)), whether the edge is convex
// (bit 5) and whether the vertex at the edge's start is disabled (bit 6). These decoders turn the
// codes into a triangle's edge cosines and flags word; for a quad they also derive the shared
// inner edge's cosine and convexity from the geometry.
//
// Two cosine forms exist on purpose and differ in the last bits: the single-precision decoders
// (DecodeEdgeCosines3/4, pi^2 as the float 0x411DE9E6) and EdgeCosineFromCode (double arithmetic
// over the float one unit above it), which the unit decoders of the clustered mesh use.
// Shift counts are taken modulo 32 and 8 << k is formed without signed overflow: k = 28 gives
// -2^31 (cosine 1.0) and k = 29..31 give 0 (cosine -infinity).
#pragma once

#include "External/Qv/Math/Vpu.h"

#include <cstdint>

namespace zw::collision
{

using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

// 9.869604 (0x411DE9E6) in all four lanes.
void SplatPiSquared(Vector4* out);
// 9.869605: one unit in the last place above the SplatPiSquared value.
float GetPiSquared();

// Single-precision cosine of the angle code in the low 5 bits of code.
float DecodeEdgeCosine(uint32_t code);
// {cos c0, cos c1, cos c2, cos c0}.
Vector4 DecodeEdgeCosines3(uint32_t c0, uint32_t c1, uint32_t c2);
// {cos c0, cos c1, cos c2, cos c3}.
Vector4 DecodeEdgeCosines4(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);

// 1 - 9.869605 / (8 << k) in double precision, rounded to float; k = the low 5 bits of code.
float EdgeCosineFromCode(uint32_t code);

// 0x101 | (u & 0x10) | bit 5 of c0, c1, c2 at bits 5, 6, 7 | bit 6 of c0, c1, c2 at bits 9, 10, 11.
uint32_t TriangleFlagsFromEdgeCodes(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t u);
// The convex bits from a0, a1, a2 and the vertex bits from b0, b1, b2.
uint32_t TriangleFlagsFromSplitCodes(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t b0,
                                     uint32_t b1, uint32_t b2, uint32_t u);
// Writes {cos c0, cos c1, cos c2, cos c0} from codes[0..2] and returns the flags word.
uint32_t DecodeTriangleEdgeCodes(Vector4* outCosines, const uint8_t* codes, uint32_t u);

// The quad (P0, P1, P2, P3) is the triangles A = (P0, P1, P2) and B = (P3, P2, P1) sharing the
// edge P1-P2. Returns the cosine between their normals (exactly 1.0 when either is degenerate)
// and writes 0x20 to convex when the quad is convex along the shared edge, else 0.
float QuadSharedEdge(uint8_t* convex, const Vector3& p0, const Vector3& p1, const Vector3& p2,
                     const Vector3& p3);
// The same as lanes: the cosine in all four lanes and an all-ones or all-zero convex mask.
void QuadSharedEdgeMasked(Vector4* outCosine, Vector4* outConvexMask, const Vector3& p0,
                          const Vector3& p1, const Vector3& p2, const Vector3& p3);
// Both triangles of a quad from its four outer-edge codes: P0->P1 (c0), P1->P3 (c1), P2->P0 (c2)
// and P3->P2 (c3). Cosine vectors repeat their third lane in the fourth.
void DecodeQuadEdgeCodes(Vector4* outCosinesA, uint32_t* outFlagsA, Vector4* outCosinesB,
                         uint32_t* outFlagsB, const Vector3& p0, const Vector3& p1,
                         const Vector3& p2, const Vector3& p3, const uint8_t* codes, uint32_t u);

} // namespace zw::collision

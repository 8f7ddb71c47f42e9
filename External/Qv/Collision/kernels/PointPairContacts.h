// The closing step that every round-shape kernel shares: offering a normal to the contact output
// and adding point pairs by the pair rule, and the refinement of a candidate normal from up to a
// few pairs of closest core points.
//
// The pair rule: with the normal n pointing from body B into body A, the point on A is A's core
// point - n * A's radius and the point on B is B's core point + n * B's radius. A normal or a
// point that is not finite is never handed to the output: the pair is dropped whole, before the
// normal is stored.
#pragma once

#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <cstdint>

namespace zw::collision
{

// What OfferContactPairs did.
enum class ContactOffer : int32_t
{
    NotFinite, // the normal or a point is not finite: nothing written, not even the normal
    Refused,   // SetNormal stored the normal and refused it: no pair added
    Added,     // the normal was accepted and every pair added
};

// Checks n and the points of all count pairs for finiteness (x, y, z), then offers n to
// SetNormal and, when it is accepted, adds the pairs (coreA[i] - n*radiusA, coreB[i] + n*radiusB)
// in order.
ContactOffer OfferContactPairs(ContactOutput* out, const Vector3* n, const VecFloat* radiusA,
                               const VecFloat* radiusB, const Vector3* coreA, const Vector3* coreB,
                               uint32_t count);

// true when lanes x, y and z of v are all finite.
bool IsFinite3(const Vector4* v);

// Refines the candidate normal from the pair nearest along it when there are one or two pairs,
// drops the whole set when the separation passes maxDistance, and writes one contact per pair,
// all with the same normal, through the output's SetNormal. A count of 0 writes nothing.
void AddContactsFromPointPairs(ContactOutput* out, const Vector3* normal, const VecFloat* distance,
                               const VecFloat* minDistanceSquared, const VecFloat* maxDistance,
                               const VecFloat* radiusA, const VecFloat* radiusB,
                               const Vector3* pointsA, const Vector3* pointsB, uint32_t count);

} // namespace zw::collision

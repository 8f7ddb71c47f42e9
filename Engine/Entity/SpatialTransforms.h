// World transforms of spatial entities from their authored data. A LinearTransform whose last
// word (the translation row's fourth lane) holds the bit pattern 0xafafafaf is already a world
// transform: combining it with a parent passes it through unchanged. Authored data never holds
// that pattern as a float.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

class EntityBus;
class SpatialEntityData;

constexpr uint32_t kWorldTransformMarker = 0xafafafafu;

bool hasWorldTransformMarker(const LinearTransform& t);
void setWorldTransformMarker(LinearTransform& t);

// a * b with rows as row vectors: each axis row of a combines b's axis rows, a's translation
// row combines them and adds b's translation (all four lanes).
LinearTransform multiplyTransforms(const LinearTransform& a, const LinearTransform& b);

// The data's Transform as the bus sees it: passed through bit for bit when it carries the
// marker, otherwise multiplied by the bus's world transform and marked. bus must not be null.
void computeRelativeTransform(SpatialEntityData* data, LinearTransform* out, EntityBus* bus);

} // namespace km

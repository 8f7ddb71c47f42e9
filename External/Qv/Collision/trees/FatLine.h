// A line segment prepared for slab tests against axis-aligned boxes, fattened by a padding. The
// segment's points are base + t * delta for t in [0, 1]; a slab test against [lo, hi] on an axis
// uses (lo - margin - base) * inverseDelta and (hi + margin - base) * inverseDelta.
//
// No axis of the prepared segment is shorter than twice a tolerance relative to the coordinates
// involved, so every inverse delta stays finite unless start, end and box are all 0 on that axis.
#pragma once

#include "External/Qv/Collision/volumes/BoundingBox.h"

#include <cstdint>

namespace zw::collision
{

struct FatLine
{
    float base[3];
    float delta[3];
    // The processor's reciprocal estimate of delta refined by two Newton-Raphson steps.
    float inverseDelta[3];
    // The caller's padding plus the lengthening of short axes.
    float margin[3];
    // 1 where inverseDelta is greater than 0, else 0.
    uint32_t positive[3];

    // Lengthens every axis whose half extent is below 1e-6 times the largest of |box minimum|,
    // |box maximum| and |start| (per axis) to that size at both ends, in the direction of the
    // half extent (positive when 0), and adds the lengthening to the padding.
    void Init(const Vector3& start, const Vector3& end, const Vector4& padding,
              const BoundingBox& box);
    // Init with padding = 1e-6 * max(|start|, |end|) per axis plus the fatness. Returns this.
    FatLine* InitFattened(const Vector3& start, const Vector3& end, const VecFloat& fatness,
                          const BoundingBox& box);
    // Init with padding = 1e-6 * max(|start|, |end|) per axis and no fatness. Returns this.
    FatLine* InitThin(const Vector3& start, const Vector3& end, const BoundingBox& box);
};
static_assert(sizeof(FatLine) == 15 * 4, "fifteen words");

} // namespace zw::collision

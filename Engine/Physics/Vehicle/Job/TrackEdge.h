// The track-edge probe: once a step (with the assists active) the job looks sideways from the
// chassis along racing-line block 1's direction and finds, on each side, where the edge block
// (block 2 left, block 3 right) bends across the car's line of travel, with the bearing to that
// point. The steering gather and the driving controller's input read it.
//
// Every walk over a block is bounded by its slot-bounded count, so counts above 128, NaN and
// repeated points end the search without reading past the block.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Vehicle/Job/RacingLineBlock.h"

#include <cstdint>

namespace km
{

struct TrackEdgeProbe
{
    Vec4 basePoint;
    Vec4 lineDirection; // block 1's point 4 minus point 0, flattened and normalised
    Vec4 leftBearing;
    Vec4 rightBearing;
    Vec4 leftPoint;
    Vec4 rightPoint;
    uint8_t leftFound = 0;
    uint8_t rightFound = 0;
    uint8_t valid = 0;
};

// The probe's input: the line ahead and the two edges (any may be null), the chassis position
// and velocity.
struct TrackEdgeProbeInput
{
    const RacingLineBlock* line = nullptr;
    const RacingLineBlock* leftEdge = nullptr;
    const RacingLineBlock* rightEdge = nullptr;
    Vec4 position;
    Vec4 linearVelocity;
};

void probeTrackEdges(const TrackEdgeProbeInput& input, TrackEdgeProbe& probe);

// Walks edge from its second point for the first point where the flattened bearing from origin
// crosses to side (-1 or +1); the crossing must be the third point or later and ahead along
// direction, and the rest of the edge must bend away by more than 12 degrees without coming back
// across the bearing. point and bearing are written once the crossing is found.
bool findEdgeCrossing(const RacingLineBlock& edge, const Vec4& origin, const Vec4& direction,
                      float side, Vec4& point, Vec4& bearing);

} // namespace km

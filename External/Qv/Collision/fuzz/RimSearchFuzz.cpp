// Fuzzes the rim searches and the cylinder axis tests with arbitrary circles, segments and boxes
// (non-finite values included). Their loops are capped (20 and 10 steps), so every input returns
// within the fuzzer's time limit; a refused circle pair leaves the output unwritten.
#include "External/Qv/Collision/fuzz/FuzzInput.h"
#include "External/Qv/Collision/kernels/RimKernels.h"

#include <cstdlib>
#include <cstring>

using namespace zw::collision;
using zw::collision::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const Vector3 centre = in.Vector(), axis = in.Vector(), s = in.Vector(), e = in.Vector();
    const VecFloat radius = in.Splat(), half = in.Splat();
    Vector3 out;
    CircleSegmentDirection(&out, &centre, &axis, &radius, &s, &e);
    CylinderCapSegmentDirection(&out, &axis, &half, &radius, &s, &e);

    const Vector3 centreB = in.Vector(), axisB = in.Vector(), hint = in.Vector();
    const VecFloat radiusB = in.Splat();
    const Vector3 marker(1.5f, 2.5f, 3.5f, 4.5f);
    Vector3 direction = marker;
    if (!CircleCircleDirection(&centre, &axis, &radius, &centreB, &axisB, &radiusB, &hint,
                               &direction) &&
        std::memcmp(&direction, &marker, sizeof marker) != 0)
        abort();

    const Vector3 segmentCentre = in.Vector(), segmentDirection = in.Vector();
    const VecFloat segmentHalf = in.Splat(), threshold = in.Splat();
    VecFloat gap;
    Vector3 bestAxis;
    TestCylinderSegmentAxes(&gap, &bestAxis, &centre, &axis, &half, &radius, &segmentCentre,
                            &segmentDirection, &segmentHalf, &threshold);

    const Vector3 hx = in.Vector(), hy = in.Vector(), hz = in.Vector(), boxCentre = in.Vector();
    const Vector3 units[3] = {in.Vector(), in.Vector(), in.Vector()};
    const VecFloat extents[3] = {in.Splat(), in.Splat(), in.Splat()};
    TestCylinderBoxCornerEdges(&axis, &hx, &hy, &hz, &boxCentre, &segmentDirection, &half, &radius,
                               units, extents, &gap, &bestAxis);
    return 0;
}

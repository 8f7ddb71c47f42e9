// Fuzzes every volume type's line segment test and both triangle kernels with arbitrary segments,
// placements, sizes, radii and fatness (NaN, infinities and denormals included): no crash, a hit
// always has t in [0, 1], the volume is written on a hit and on a miss, and the solvers' capped
// loops bound every call.
#include "External/Qv/Collision/fuzz/FuzzInput.h"
#include "External/Qv/Collision/linetests/LineTestBlocks.h"
#include "External/Qv/Collision/linetests/QuarticSolvers.h"
#include "External/Qv/Collision/linetests/TriangleLineKernels.h"
#include "External/Qv/Collision/linetests/VolumeLineTests.h"

#include <cstdlib>

using namespace zw::collision;
using zw::collision::fuzz::FuzzInput;

namespace
{

void CheckHit(bool hit, const LineSegmentHit& result)
{
    if (hit && !(result.t >= 0.0f && result.t <= 1.0f))
        abort();
    if (!hit && result.t != 0.0f)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = RegisterVolumeTypes();
    (void)registered;
    FuzzInput in(data, size);
    const Vector3 start = in.Vector(), end = in.Vector();
    const float fatness = in.Float(), radius = in.Float();
    const float words[3] = {in.Float(), in.Float(), in.Float()};
    const uint32_t mode = in.Word();
    Matrix44Affine placement;
    for (Vector4& row : placement.row)
        row = in.Vector();
    Matrix44Affine frame;
    for (Vector4& row : frame.row)
        row = in.Vector();
    const Matrix44Affine* transform = (mode & 1u) != 0 ? &frame : nullptr;

    alignas(16) unsigned char memory[sizeof(Volume)];
    for (uint32_t type = VolumeType_Sphere; type <= VolumeType_Cylinder; ++type)
    {
        Volume* volume = reinterpret_cast<Volume*>(memory);
        volume->Initialize(type, radius);
        volume->typeWords.words[0] = words[0];
        volume->typeWords.words[1] = words[1];
        volume->typeWords.words[2] = words[2];
        // Either the identity placement or the fuzzed one (triangles read their rows as
        // vertices).
        if ((mode & 2u) != 0)
            volume->transform = placement;
        if ((mode & 4u) != 0)
            volume->flags |= VolumeFlag_OneSided;
        LineSegmentHit result;
        result.volume = nullptr;
        const bool hit = volume->IntersectLineSegment(&start, &end, transform, &result, fatness);
        if (result.volume != volume)
            abort();
        CheckHit(hit, result);
    }

    Vector3 delta;
    delta.v = _mm_sub_ps(end.v, start.v);
    const Vector3 v0(placement.row[0].v), v1(placement.row[1].v), v2(placement.row[2].v);
    LineSegmentHit result;
    CheckHit(IntersectFatLineTriangleOneSided(&result, &start, &delta, &v0, &v1, &v2, fatness,
                                              radius) != 0,
             result);
    CheckHit(IntersectFatLineTriangleTwoSided(&result, &start, &delta, &v0, &v1, &v2, fatness,
                                              radius) != 0,
             result);

    // The quartic solvers on arbitrary coefficients end at their caps.
    const VecFloat q[5] = {VecFloat(words[0]), VecFloat(words[1]), VecFloat(words[2]),
                           VecFloat(fatness), VecFloat(radius)};
    const VecFloat tolerance(0.005f);
    Vector4 root;
    uint32_t steps = 0;
    SmallestRealQuarticRoot(&root, &q[0], &q[1], &q[2], &q[3], &q[4], &tolerance, &steps);
    if (steps > 100)
        abort();
    FirstQuarticRootNewton(&q[0], &q[1], &q[2], &q[3], &q[4], &root, &steps);
    if (steps > 100)
        abort();
    const float coefficients[5] = {words[0], words[1], words[2], fatness, radius};
    float damped;
    SolveQuarticNewtonDamped(coefficients, &damped, &steps);
    if (steps > 50)
        abort();
    return 0;
}

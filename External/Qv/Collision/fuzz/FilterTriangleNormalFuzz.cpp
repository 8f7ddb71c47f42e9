// Fuzzes the triangle normal filter and the contact output around it with arbitrary triangles,
// flags, edge cosines, thresholds and normals (non-finite values included): no access outside the
// caller's arrays, and the count never passes the capacity.
#include "External/Qv/Collision/fuzz/FuzzInput.h"
#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <cstdlib>
#include <cstring>

using namespace zw::collision;
using zw::collision::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    WorldPrimitive triangles[2];
    std::memset(static_cast<void*>(triangles), 0, sizeof triangles);
    for (WorldPrimitive& t : triangles)
    {
        const Vector3 v0 = in.Vector(), v1 = in.Vector(), v2 = in.Vector(), normal = in.Vector();
        const uint32_t flags = in.Word();
        const float c0 = in.Float(), c1 = in.Float(), c2 = in.Float();
        FillTrianglePrimitive(&t, v0, v1, v2, VecFloat(0.0f), flags, c0, c1, c2, nullptr, 0,
                              normal);
    }
    const VecFloat ks = in.Splat(), kc = in.Splat(), kf = in.Splat(), tol = in.Splat();
    const VecFloat ra = in.Splat(), rb = in.Splat();
    const Vector3 n = in.Vector(), pa = in.Vector(), pb = in.Vector();
    const uint32_t mode = in.Word();

    ContactOutput out;
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    out.SetFilterThresholds(&ks, &kc, &kf, &tol);
    bool snapped = false;
    (void)out.FilterTriangleNormal(&triangles[0], &n, &snapped);

    // A small stride-1 or stride-2 destination, filled through both filters.
    constexpr uint32_t Capacity = 3;
    alignas(16) Vector3 normal, points[2 * Capacity];
    const uint32_t stride = (mode & 1u) ? 2u : 1u;
    out.Init(&normal, &points[0], stride == 2 ? &points[1] : &points[Capacity], Capacity, stride);
    if (mode & 2u)
        out.SetTriangleFilterA(&triangles[0], &rb);
    if (mode & 4u)
        out.SetTriangleFilterB(&triangles[1], &ra);
    if (mode & 8u)
        out.SwapSides();
    const int32_t accepted = out.SetNormal(&n);
    if (accepted != 0 && accepted != 1)
        abort();
    const Vector4 mask(pa.X(), pb.Y(), 0.0f, 0.0f);
    for (uint32_t i = 0; i < Capacity + 2; ++i)
    {
        out.AddContact(&n, &pa, &pb);
        out.AddContactIfNonZero(&n, &pa, &pb, &mask);
        out.AddPointsIfNonZero(&pa, &pb, &mask);
    }
    if (out.GetCount() > Capacity)
        abort();

    Vector4 vertexMask, convexMask, oneSidedMask, filtered;
    DecodeTriangleFlagMasks(&vertexMask, &convexMask, &oneSidedMask, triangles[0].flags);
    const Vector4 feature(_mm_castsi128_ps(_mm_set1_epi32(int32_t(mode >> 4))));
    TriangleFeatureFilterMask(&filtered, &n, &feature, &triangles[0].position,
                              &triangles[0].normals[1], &triangles[0].normals[2], &convexMask,
                              &vertexMask, &oneSidedMask);
    return 0;
}

// Fuzzes the feature-pair routine with random features of every kind (discs, points, segments,
// triangles, quads and polygons up to twelve vertices) and random normals, non-finite values
// included. The count stays within the kind pair's maximum and the capacity, and nothing is
// written past the capacity.
#include "External/Qv/Collision/fuzz/FuzzInput.h"
#include "External/Qv/Collision/kernels/FeaturePairContacts.h"

#include <cstdlib>

using namespace zw::collision;
using zw::collision::fuzz::FuzzInput;

namespace
{

uint32_t CellMaximum(uint32_t a, uint32_t b)
{
    if (a > b)
        return CellMaximum(b, a);
    if (a == 0)
        return b == 0 ? 4 : (b == 1 ? 1 : (b == 2 ? 2 : 2 * b + 4));
    if (a == 1)
        return 1;
    if (a == 2)
        return 2;
    return a + b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint32_t word = in.Word();
    const uint32_t kindA = word % 13, kindB = (word >> 8) % 13;
    const uint32_t capacity = (word >> 16) % 40;
    const Vector3 n = in.Vector();
    const VecFloat threshold = in.Splat();
    alignas(16) Vector3 featureA[12], featureB[12];
    for (Vector3& v : featureA)
        v = in.Vector();
    for (Vector3& v : featureB)
        v = in.Vector();

    constexpr uint32_t Size = 48;
    alignas(16) Vector3 pa[Size], pb[Size];
    const Vector3 guard(1.25f, 2.5f, 3.75f, 5.0f);
    for (uint32_t i = 0; i < Size; ++i)
        pa[i] = pb[i] = guard;
    const uint32_t count = ComputeFeatureContactPoints(pa, pb, capacity, n, featureA, kindA,
                                                       featureB, kindB, threshold);
    if (count > capacity || count > CellMaximum(kindA, kindB))
        abort();
    for (uint32_t i = capacity; i < Size; ++i)
    {
        if (pa[i].X() != 1.25f || pb[i].W() != 5.0f)
            abort();
    }
    return 0;
}

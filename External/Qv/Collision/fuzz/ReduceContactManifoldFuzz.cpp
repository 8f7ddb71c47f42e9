// Fuzzes the manifold reduction with 1 to 64 arbitrary point pairs and normals (non-finite values
// included): it answers 1 to 4 indexes, each below the count.
#include "External/Qv/Collision/fuzz/FuzzInput.h"
#include "External/Qv/Collision/kernels/RimKernels.h"

#include <cstdlib>
#include <vector>

using namespace zw::collision;
using zw::collision::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint32_t count = in.Word() % 64u + 1u;
    const Vector3 normal = in.Vector();
    // Exactly count pairs, so a read past them is caught.
    std::vector<Vector3> a(count), b(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        a[i] = in.Vector();
        b[i] = in.Vector();
    }
    uint32_t out[4] = {~0u, ~0u, ~0u, ~0u};
    const uint32_t n = ReduceContactManifold(a.data(), b.data(), count, &normal, out);
    if (n < 1 || n > 4)
        abort();
    for (uint32_t i = 0; i < n; ++i)
        if (out[i] >= count)
            abort();
    return 0;
}

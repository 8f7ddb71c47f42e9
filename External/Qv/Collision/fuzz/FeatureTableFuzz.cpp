// Fuzzes the two readers of the slab clipper's case tables with raw masks (any bit patterns,
// NaNs and both exclusive bits in one lane included) and raw codes: the case stays below the
// case count and every decoded lane is all set or all clear.
#include "External/Qv/Collision/fuzz/FuzzInput.h"
#include "External/Qv/Collision/kernels/FeatureOperations.h"
#include "External/Qv/Collision/kernels/SlabClipper.h"

#include <cstdlib>

using namespace zw::collision;
using zw::collision::fuzz::FuzzInput;

namespace
{

Vector4 Raw(FuzzInput& in)
{
    const float x = in.Float(), y = in.Float(), z = in.Float(), w = in.Float();
    return Vector4(x, y, z, w);
}

bool LanesWhole(const Vector4& v)
{
    const __m128i bits = _mm_castps_si128(v.v);
    const __m128i whole = _mm_or_si128(_mm_cmpeq_epi32(bits, _mm_setzero_si128()),
                                       _mm_cmpeq_epi32(bits, _mm_set1_epi32(-1)));
    return _mm_movemask_epi8(whole) == 0xFFFF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const Vector4 m1 = Raw(in), m2 = Raw(in), m3 = Raw(in), m4 = Raw(in), m5 = Raw(in);
    if (ClassifyFeatureCombination(&m1, &m2, &m3, &m4, &m5) >= SlabCaseCount)
        abort();
    Vector4 o[4];
    if (DecodeFeatureWord(&o[0], &o[1], &o[2], &o[3], in.Word()) != 1)
        abort();
    for (const Vector4& v : o)
        if (!LanesWhole(v))
            abort();
    return 0;
}

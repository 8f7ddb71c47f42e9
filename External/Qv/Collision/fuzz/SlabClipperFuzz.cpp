// Fuzzes the slab clipper with arbitrary entries, bounds and tolerance (non-finite values
// included): both stages stay inside the case tables, every slot names one of the five entries
// with a known kind, and every vertex slot is one of the stage's entries exactly.
#include "External/Qv/Collision/fuzz/FuzzInput.h"
#include "External/Qv/Collision/kernels/SlabClipper.h"

#include <cstdlib>
#include <cstring>

using namespace zw::collision;
using zw::collision::fuzz::FuzzInput;

namespace
{

Vector4 Entry(FuzzInput& in)
{
    const float x = in.Float(), y = in.Float(), u = in.Float(), v = in.Float();
    return Vector4(x, y, u, v);
}

void CheckCase(uint32_t c)
{
    if (c >= SlabCaseCount)
        abort();
    const SlabCaseTables& t = GetSlabCaseTables();
    for (uint32_t j = 0; j < SlabSlotCount; ++j)
        if (SlabNibble(t.m_source[c], j) > 4 || SlabNibble(t.m_kind[c], j) > 2)
            abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const Vector4 t0 = Entry(in), t1 = Entry(in), t2 = Entry(in);
    const float xlo = in.Float(), xhi = in.Float(), ylo = in.Float(), yhi = in.Float();
    const Vector4 slabX(xlo, xhi, 0, 0), slabY(ylo, yhi, 0, 0);
    const VecFloat k(in.Float());
    Vector4 out[SlabSlotCount];
    uint32_t cases[2] = {~0u, ~0u};
    ClipPolygonToSlabs(out, &t0, &t1, &t2, &slabX, &slabY, &k, cases);
    CheckCase(cases[0]);
    CheckCase(cases[1]);

    // One stage on five entries of its own.
    Vector4 entries[5];
    for (Vector4& e : entries)
        e = Entry(in);
    uint32_t c = ~0u;
    ClipSlabStage(out, entries, in.Word() & 1u, xlo, xhi, k.Get(), &c);
    CheckCase(c);
    const SlabCaseTables& t = GetSlabCaseTables();
    for (uint32_t j = 0; j < SlabSlotCount; ++j)
        if (SlabNibble(t.m_kind[c], j) == SlabKind_Vertex &&
            std::memcmp(&out[j], &entries[SlabNibble(t.m_source[c], j)], sizeof(Vector4)) != 0)
            abort();
    return 0;
}

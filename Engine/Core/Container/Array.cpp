// The shared empty-array sentinel: 16 zero bytes in front (the count word is the last 4 of
// them), 16 zero bytes of element space behind, 16-byte aligned on both sides. It is constant
// data: nothing may write it.
#include "Engine/Core/Container/Array.h"

#include "Platform/System/System.h"

namespace km
{
namespace
{

alignas(16) const unsigned char s_arraySentinel[32] = {};

} // namespace

void* arraySentinel()
{
    return const_cast<unsigned char*>(s_arraySentinel + 16);
}

void arrayTooLarge(uint64_t count)
{
    Platform::fatal("reflected array: %llu elements do not fit one block",
                    static_cast<unsigned long long>(count));
}

void resizeUint32Array(Array<uint32_t>& array, uint32_t n, const uint32_t* fill)
{
    array.resize(n, fill ? *fill : 0u);
}

} // namespace km

// The shared empty-array sentinel: 16 zero bytes in front (the count word is the last 4 of
// them), 16 zero bytes of element space behind, 16-byte aligned on both sides.
#include "Engine/Core/Reflection/Array.h"

namespace km
{
namespace
{

alignas(16) constinit unsigned char s_arraySentinel[32] = {};

} // namespace

void* arraySentinel()
{
    return s_arraySentinel + 16;
}

} // namespace km

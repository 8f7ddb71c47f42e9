// Small out-of-line helpers: the bit length of a 64-bit integer (sizes ranged values in the bit
// codecs) and the decoder of a rotation packed into one 32-bit word (two bits naming the omitted
// component, then three 10-bit components, each v standing for v / 1023 x 2 - 1).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

// 64 minus the leading zero bits; 0 for 0.
int32_t bitLength64(uint64_t v);
// The omitted component is rebuilt as the root of 1 - a^2 - b^2 - c^2, clamped at zero.
Quat unpackQuat32(uint32_t word);
// The encoder: normalises, omits the component of largest magnitude (the lower index on a tie,
// the others negated when it is negative) and stores the others as trunc((v + 1) / 2 x 1023). A
// quaternion of zero or non-finite length has no rotation to encode and gives the identity's
// code, 0xDFF7FDFF.
uint32_t packQuaternion32(const Quat& q);
constexpr uint32_t kPackedQuat32Identity = 0xDFF7FDFFu;

} // namespace km

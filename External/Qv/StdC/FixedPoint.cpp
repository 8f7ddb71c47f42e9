// 16.16 fixed point. Quotients that do not fit are cut to their low 32 bits in the plain forms
// (the caller's contract) and replaced by the failure value in the Safe forms; a divisor of 0 in
// a plain form answers 0 rather than trapping.
#include "External/Qv/StdC/FixedPoint.h"

namespace Qv::Support
{
namespace
{

constexpr int32_t kSignedFail = 0x7FFFFFFF;
constexpr uint32_t kUnsignedFail = 0xFFFFFFFFu;

bool FitsSigned(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// Signed 64-bit division that cannot trap (INT64_MIN / -1 is out of reach of 32-bit operands
// scaled by 2^16, but a product of two 32-bit values can reach it).
int64_t Div(int64_t a, int64_t b)
{
    return (a == INT64_MIN && b == -1) ? INT64_MIN : a / b;
}
int64_t Mod(int64_t a, int64_t b)
{
    return (a == INT64_MIN && b == -1) ? 0 : a % b;
}

} // namespace

int32_t FixedMul(int32_t a, int32_t b)
{
    return int32_t((int64_t(a) * b) >> 16);
}
uint32_t FixedMul(uint32_t a, uint32_t b)
{
    return uint32_t((uint64_t(a) * b) >> 16);
}

int32_t FixedDiv(int32_t a, int32_t b)
{
    return b ? int32_t(Div(int64_t(a) * 65536, b)) : 0;
}
uint32_t FixedDiv(uint32_t a, uint32_t b)
{
    return b ? uint32_t((uint64_t(a) << 16) / b) : 0;
}

int32_t FixedDivSafe(int32_t a, int32_t b)
{
    if (b == 0)
        return kSignedFail;
    const int64_t q = Div(int64_t(a) * 65536, b);
    return FitsSigned(q) ? int32_t(q) : kSignedFail;
}
uint32_t FixedDivSafe(uint32_t a, uint32_t b)
{
    if (b == 0)
        return kUnsignedFail;
    const uint64_t q = (uint64_t(a) << 16) / b;
    return q <= 0xFFFFFFFFu ? uint32_t(q) : kUnsignedFail;
}

int32_t FixedMulDiv(int32_t a, int32_t b, int32_t c)
{
    return c ? int32_t(Div(int64_t(a) * b, c)) : 0;
}
uint32_t FixedMulDiv(uint32_t a, uint32_t b, uint32_t c)
{
    return c ? uint32_t(uint64_t(a) * b / c) : 0;
}

int32_t FixedMulDivSafe(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return kSignedFail;
    const int64_t q = Div(int64_t(a) * b, c);
    return FitsSigned(q) ? int32_t(q) : kSignedFail;
}
uint32_t FixedMulDivSafe(uint32_t a, uint32_t b, uint32_t c)
{
    if (c == 0)
        return kUnsignedFail;
    const uint64_t q = uint64_t(a) * b / c;
    return q <= 0xFFFFFFFFu ? uint32_t(q) : kUnsignedFail;
}

int32_t FixedMod(int32_t a, int32_t b)
{
    return b ? int32_t(Mod(int64_t(a) * 65536, b)) : 0;
}
uint32_t FixedMod(uint32_t a, uint32_t b)
{
    return b ? uint32_t((uint64_t(a) << 16) % b) : 0;
}

int32_t FixedModSafe(int32_t a, int32_t b)
{
    if (b == 0 || !FitsSigned(Div(int64_t(a) * 65536, b)))
        return int32_t(kUnsignedFail);
    return int32_t(Mod(int64_t(a) * 65536, b));
}
uint32_t FixedModSafe(uint32_t a, uint32_t b)
{
    if (b == 0 || (uint64_t(a) << 16) / b > 0xFFFFFFFFu)
        return kUnsignedFail;
    return uint32_t((uint64_t(a) << 16) % b);
}

} // namespace Qv::Support

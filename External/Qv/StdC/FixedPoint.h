// 16.16 fixed-point arithmetic in a signed and an unsigned form (chosen by the operand type).
// Products and dividends are formed in 64 bits. The forms without Safe need a divisor that is
// not 0 and a quotient that fits in 32 bits (answers are 0 otherwise, never a trap); the Safe
// forms answer 0x7FFFFFFF (signed) or 0xFFFFFFFF (unsigned) instead, and the Safe modulo answers
// 0xFFFFFFFF in both forms.
//
// Entry points: FixedMul, FixedDiv, FixedMulDiv, FixedMod and their Safe forms, signed or unsigned
// by operand type.
#pragma once

#include <cstdint>

namespace Qv::Support
{

int32_t FixedMul(int32_t a, int32_t b);
uint32_t FixedMul(uint32_t a, uint32_t b);
int32_t FixedDiv(int32_t a, int32_t b);
uint32_t FixedDiv(uint32_t a, uint32_t b);
int32_t FixedDivSafe(int32_t a, int32_t b);
uint32_t FixedDivSafe(uint32_t a, uint32_t b);
int32_t FixedMulDiv(int32_t a, int32_t b, int32_t c);
uint32_t FixedMulDiv(uint32_t a, uint32_t b, uint32_t c);
int32_t FixedMulDivSafe(int32_t a, int32_t b, int32_t c);
uint32_t FixedMulDivSafe(uint32_t a, uint32_t b, uint32_t c);
int32_t FixedMod(int32_t a, int32_t b);
uint32_t FixedMod(uint32_t a, uint32_t b);
int32_t FixedModSafe(int32_t a, int32_t b);
uint32_t FixedModSafe(uint32_t a, uint32_t b);

} // namespace Qv::Support

// Four complex numbers as two four-lane vectors, real parts then imaginary parts, lane k being
// number k: the representation in which the quartic root finder iterates. Every operation works
// lane by lane without branches and comes in two forms with the same results: a free one that
// writes into the result given first, and a member of the first operand that writes into the
// result given next. Each returns its result.
#pragma once

#include "External/Qv/Math/Vpu.h"

namespace zw::collision
{

using zw::math::vpu::Vector4;

struct alignas(16) ComplexVector
{
    Vector4 m_re;
    Vector4 m_im;

    // (re + b, im); b is real.
    ComplexVector* ComplexAddReal(ComplexVector* result, const Vector4* b) const;
    ComplexVector* ComplexSubtract(ComplexVector* result, const ComplexVector* b) const;
    ComplexVector* ComplexMultiply(ComplexVector* result, const ComplexVector* b) const;
    // The conjugate product scaled by the refined reciprocal of |b|^2: dividing by 0 gives
    // non-finite lanes, each lane on its own.
    ComplexVector* ComplexDivide(ComplexVector* result, const ComplexVector* b) const;
};

ComplexVector* ComplexAddReal(ComplexVector* result, const ComplexVector* a, const Vector4* b);
ComplexVector* ComplexSubtract(ComplexVector* result, const ComplexVector* a,
                               const ComplexVector* b);
ComplexVector* ComplexMultiply(ComplexVector* result, const ComplexVector* a,
                               const ComplexVector* b);
ComplexVector* ComplexDivide(ComplexVector* result, const ComplexVector* a, const ComplexVector* b);

} // namespace zw::collision

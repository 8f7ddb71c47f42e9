// Four-lane complex arithmetic; see ComplexVector.h. The free forms hold the arithmetic and the
// members call them. Results are formed before they are stored, so a result may alias an operand.
#include "External/Qv/Collision/kernels/ComplexVector.h"

namespace zw::collision
{

namespace vpu = zw::math::vpu;

ComplexVector* ComplexAddReal(ComplexVector* result, const ComplexVector* a, const Vector4* b)
{
    result->m_re.v = _mm_add_ps(a->m_re.v, b->v);
    result->m_im.v = a->m_im.v;
    return result;
}

ComplexVector* ComplexSubtract(ComplexVector* result, const ComplexVector* a,
                               const ComplexVector* b)
{
    result->m_re.v = _mm_sub_ps(a->m_re.v, b->m_re.v);
    result->m_im.v = _mm_sub_ps(a->m_im.v, b->m_im.v);
    return result;
}

ComplexVector* ComplexMultiply(ComplexVector* result, const ComplexVector* a,
                               const ComplexVector* b)
{
    const __m128 re =
        _mm_sub_ps(_mm_mul_ps(a->m_re.v, b->m_re.v), _mm_mul_ps(a->m_im.v, b->m_im.v));
    const __m128 im =
        _mm_add_ps(_mm_mul_ps(a->m_im.v, b->m_re.v), _mm_mul_ps(a->m_re.v, b->m_im.v));
    result->m_re.v = re;
    result->m_im.v = im;
    return result;
}

ComplexVector* ComplexDivide(ComplexVector* result, const ComplexVector* a, const ComplexVector* b)
{
    const __m128 norm =
        _mm_add_ps(_mm_mul_ps(b->m_re.v, b->m_re.v), _mm_mul_ps(b->m_im.v, b->m_im.v));
    const __m128 k = vpu::ReciprocalRefined(norm);
    const __m128 re =
        _mm_add_ps(_mm_mul_ps(a->m_re.v, b->m_re.v), _mm_mul_ps(a->m_im.v, b->m_im.v));
    const __m128 im =
        _mm_sub_ps(_mm_mul_ps(a->m_im.v, b->m_re.v), _mm_mul_ps(a->m_re.v, b->m_im.v));
    result->m_re.v = _mm_mul_ps(re, k);
    result->m_im.v = _mm_mul_ps(im, k);
    return result;
}

ComplexVector* ComplexVector::ComplexAddReal(ComplexVector* result, const Vector4* b) const
{
    return zw::collision::ComplexAddReal(result, this, b);
}

ComplexVector* ComplexVector::ComplexSubtract(ComplexVector* result, const ComplexVector* b) const
{
    return zw::collision::ComplexSubtract(result, this, b);
}

ComplexVector* ComplexVector::ComplexMultiply(ComplexVector* result, const ComplexVector* b) const
{
    return zw::collision::ComplexMultiply(result, this, b);
}

ComplexVector* ComplexVector::ComplexDivide(ComplexVector* result, const ComplexVector* b) const
{
    return zw::collision::ComplexDivide(result, this, b);
}

} // namespace zw::collision

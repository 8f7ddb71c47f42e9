// Root solving for curve segments. All arithmetic is single precision, as the curve data is.
#include "Engine/Entity/CurveSolving.h"

#include <cmath>

namespace km
{
namespace
{

bool oppositeSigns(float a, float b)
{
    return (a < 0.0f && b > 0.0f) || (a > 0.0f && b < 0.0f);
}

// The roots of c[0..degree] (already a working copy) on the interval; see findPolynomialRoots.
int32_t findRootsInPlace(const float* c, int32_t degree, float lower, bool lowerIncluded,
                         float upper, bool upperIncluded, float* roots)
{
    float sum = 0.0f;
    for (int32_t i = 0; i <= degree; ++i)
        sum += std::fabs(c[i]);
    const float tol = (std::fabs(lower) + std::fabs(upper)) * float(degree + 1) * kCurveEpsilon;
    if (!(sum > tol))
        return -1;

    float work[kMaxPolynomialDegree + 1];
    for (int32_t i = 0; i <= degree; ++i)
        work[i] = c[i] / sum;
    int32_t n = degree;
    while (n > 0 && std::fabs(work[n]) < tol)
        --n;
    if (n == 0)
        return 0;

    if (n == 1)
    {
        float r = -work[0] / work[1];
        const bool aboveLower = lowerIncluded ? lower < r + tol : lower < r - tol;
        const bool belowUpper = upperIncluded ? r - tol < upper : r + tol < upper;
        if (!(aboveLower && belowUpper))
            return 0;
        if (lowerIncluded && r < lower)
            r = lower;
        else if (upperIncluded && r > upper)
            r = upper;
        roots[0] = r;
        return 1;
    }

    float derivative[kMaxPolynomialDegree];
    for (int32_t i = 1; i <= n; ++i)
        derivative[i - 1] = float(i) * work[i];
    float turning[kMaxPolynomialDegree + 1];
    const int32_t turningCount =
        findRootsInPlace(derivative, n - 1, lower, false, upper, false, turning);
    if (turningCount < 0)
        return 0;

    const Polynomial poly{work, n};
    const int32_t pointCount = turningCount + 2;
    int32_t count = 0;
    float previous = lower;
    float fPrevious = evaluatePolynomial(poly, lower);
    if (lowerIncluded && std::fabs(fPrevious) <= tol)
        roots[count++] = lower;
    bool skip = false;
    for (int32_t k = 1; k < pointCount; ++k)
    {
        const bool isUpper = k == pointCount - 1;
        const float v = isUpper ? upper : turning[k - 1];
        const float fv = evaluatePolynomial(poly, v);
        if (skip && !isUpper)
        {
            skip = false;
        }
        else
        {
            skip = false;
            if (std::fabs(fv) >= tol && oppositeSigns(fPrevious, fv))
            {
                const float r = solveBracketed(poly, previous, v, 0.0f);
                if (count > 0 && r >= roots[count - 1] && r - roots[count - 1] < tol)
                    roots[count - 1] = (roots[count - 1] + r) * 0.5f;
                else
                    roots[count++] = r;
            }
            else if (std::fabs(fv) < tol && (!isUpper || upperIncluded))
            {
                roots[count++] = v;
                skip = true;
            }
        }
        if (count > n)
            return count;
        previous = v;
        fPrevious = fv;
    }
    return count;
}

} // namespace

float evaluatePolynomial(const Polynomial& polynomial, float x)
{
    const float* c = polynomial.coefficients;
    int32_t i = polynomial.degree;
    float value = c[i];
    // Four coefficients per step while at least four remain, then one at a time; the rounding
    // order is that of plain Horner evaluation either way.
    while (i >= 4)
    {
        value = value * x + c[i - 1];
        value = value * x + c[i - 2];
        value = value * x + c[i - 3];
        value = value * x + c[i - 4];
        i -= 4;
    }
    while (i > 0)
    {
        value = value * x + c[i - 1];
        --i;
    }
    return value;
}

float refineRoot(const Polynomial& polynomial, float a, float b, float fa, float fb,
                 float tolerance)
{
    float c = b;
    float fc = fb;
    float d = b - a;
    float e = d;
    for (int32_t iteration = 0; iteration < kRefineRootIterations; ++iteration)
    {
        if ((fb > 0.0f && fc > 0.0f) || (fb < 0.0f && fc < 0.0f))
        {
            c = a;
            fc = fa;
            d = b - a;
            e = d;
        }
        if (std::fabs(fc) < std::fabs(fb))
        {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const float tol1 = 2.0f * kCurveEpsilon * std::fabs(b) + 0.5f * tolerance;
        const float m = 0.5f * (c - b);
        if (std::fabs(m) <= tol1 || fb == 0.0f)
            return b;
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb))
        {
            const float s = fb / fa;
            float p;
            float q;
            if (a == c)
            {
                p = 2.0f * m * s;
                q = 1.0f - s;
            }
            else
            {
                const float qa = fa / fc;
                const float r = fb / fc;
                p = s * (2.0f * m * qa * (qa - r) - (b - a) * (r - 1.0f));
                q = (qa - 1.0f) * (r - 1.0f) * (s - 1.0f);
            }
            if (p > 0.0f)
                q = -q;
            p = std::fabs(p);
            const float min1 = 3.0f * m * q - std::fabs(tol1 * q);
            const float min2 = std::fabs(e * q);
            if (2.0f * p < (min1 < min2 ? min1 : min2))
            {
                e = d;
                d = p / q;
            }
            else
            {
                d = m;
                e = d;
            }
        }
        else
        {
            d = m;
            e = d;
        }
        a = b;
        fa = fb;
        if (std::fabs(d) > tol1)
            b += d;
        else
            b += m >= 0.0f ? tol1 : -tol1;
        fb = evaluatePolynomial(polynomial, b);
    }
    return b;
}

float solveBracketed(const Polynomial& polynomial, float a, float b, float tolerance)
{
    const float fa = evaluatePolynomial(polynomial, a);
    if (std::fabs(fa) < kCurveEpsilon)
        return a;
    const float fb = evaluatePolynomial(polynomial, b);
    if (std::fabs(fb) < kCurveEpsilon)
        return b;
    return refineRoot(polynomial, a, b, fa, fb, tolerance);
}

int32_t findPolynomialRoots(const float* coefficients, int32_t degree, float lower,
                            bool lowerIncluded, float upper, bool upperIncluded, float* roots)
{
    if (degree < 0 || degree > kMaxPolynomialDegree)
        return kPolynomialRefused;
    return findRootsInPlace(coefficients, degree, lower, lowerIncluded, upper, upperIncluded,
                            roots);
}

void constrainControlTimes(float& x1, float& x2)
{
    constexpr float fourThirds = 1.3333334f;
    constexpr float oneThird = 0.33333334f;
    const float originalY = 1.0f - x2;
    float y = originalY;
    if (x1 < 0.0f)
        x1 = 0.0f;
    if (y < 0.0f)
        y = 0.0f;
    if (x1 > 1.0f || y > 1.0f)
    {
        if ((y + x1 - 2.0f) * x1 + (y - 2.0f) * y + 1.0f + kCurveEpsilon > 0.0f)
        {
            if (x1 + kCurveEpsilon >= fourThirds)
            {
                x1 = fourThirds - kCurveEpsilon;
                y = oneThird - kCurveEpsilon;
            }
            else
            {
                const float a = x1 - 2.0f;
                const float b = x1 - 1.0f;
                const float r = std::sqrt(a * a - 4.0f * b * b);
                const float high = (r - a) * 0.5f;
                const float low = kCurveEpsilon + (-a - r) * 0.5f;
                if (y + kCurveEpsilon > high)
                    y = high - kCurveEpsilon;
                else if (y < low)
                    y = low;
            }
        }
    }
    // Written back only when moved, so that valid controls keep their exact bits.
    if (y != originalY)
        x2 = 1.0f - y;
}

} // namespace km

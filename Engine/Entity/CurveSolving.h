// Root solving for the cubic segments of animation curves: the shared single-precision epsilon,
// Horner evaluation, Brent refinement of a bracketed root, a real-root finder on an interval that
// isolates roots between the roots of the derivative, and the constraint that keeps a Bezier
// segment's time monotonic in its parameter. Everything works in fixed stack buffers: the degree
// is at most kMaxPolynomialDegree.
#pragma once

#include <cstdint>

namespace km
{

// The single-precision machine epsilon, 2^-23: the smallest c with (float)(1 + c) > 1 doubled.
inline constexpr float kCurveEpsilon = 1.1920929e-7f;
inline constexpr int32_t kMaxPolynomialDegree = 20;
// Brent's method ends after this many rounds even when the bracket is not resolved (a NaN
// bracket never resolves).
inline constexpr int32_t kRefineRootIterations = 100;
// findPolynomialRoots' answer for a degree outside 0..kMaxPolynomialDegree.
inline constexpr int32_t kPolynomialRefused = -2;

// Coefficients c[0] .. c[degree], lowest power first.
struct Polynomial
{
    const float* coefficients;
    int32_t degree;
};

float evaluatePolynomial(const Polynomial& polynomial, float x);
// Brent's method on [a, b], whose ends have values of opposite signs.
float refineRoot(const Polynomial& polynomial, float a, float b, float fa, float fb,
                 float tolerance);
// a or b when the polynomial nearly vanishes there, else refineRoot on [a, b].
float solveBracketed(const Polynomial& polynomial, float a, float b, float tolerance);
// The real roots on the interval in ascending order. Answers their count (roots must hold
// degree + 1 values), -1 when the polynomial is zero within the tolerance on the interval, and
// kPolynomialRefused (writing nothing) for a degree outside 0..kMaxPolynomialDegree.
int32_t findPolynomialRoots(const float* coefficients, int32_t degree, float lower,
                            bool lowerIncluded, float upper, bool upperIncluded, float* roots);
// Moves the normalised inner control times of a cubic Bezier segment (0 at its start, 1 at its
// end) so that time grows monotonically along it. Valid controls are left alone.
void constrainControlTimes(float& x1, float& x2);

} // namespace km

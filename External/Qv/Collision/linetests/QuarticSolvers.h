// The quartic pieces of the curved line tests: the ray-torus quartic's coefficients and three
// root finders. Every loop is capped (100 or 50 steps), so non-finite coefficients end the search
// at its cap with the finder's "no root" answer. The optional outSteps receives the number of
// steps or iterations run.
#pragma once

#include "External/Qv/Collision/kernels/ComplexVector.h"

#include <cstdint>

namespace zw::collision
{

using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

// The largest finite float: SmallestRealQuarticRoot's answer when no root qualifies.
inline constexpr float NoQuarticRoot = 3.4028235e38f;

// Coefficients (constant term first) of the quartic in s whose roots are where base + s*direction
// meets the torus about the z axis with lane i's major and minor radius.
void TorusQuarticCoefficients4(Vector4* out0, Vector4* out1, Vector4* out2, Vector4* out3,
                               Vector4* out4, const Vector3* base, const Vector3* direction,
                               const Vector4* majorRadii, const Vector4* minorRadii);
// Newton's method on four quartics k4 x^4 + ... + k0 (one per lane) from start: at most 100 steps,
// stopping after the first step whose magnitude in lane x is <= tolerance. True when the last
// step was below tolerance in lane x.
bool SolveQuarticNewton4(Vector4* outRoot, const Vector4* k0, const Vector4* k1, const Vector4* k2,
                         const Vector4* k3, const Vector4* k4, const Vector4* start,
                         const Vector4* tolerance, uint32_t* outSteps = nullptr);
// Damped Newton from 0 on a x^4 + b x^3 + c x^2 + d x + e, coefficients (e, d, c, b, a): step i
// is scaled by (50 - i)/50; at most 50 steps, ending after the one whose |f| <= 1e-6. True when
// the last |f| computed is below 0.001.
bool SolveQuarticNewtonDamped(const float coefficients[5], float* outRoot,
                              uint32_t* outSteps = nullptr);

// Where base + x*direction meets the torus about the z axis through (0, 0, 0) with the given
// radii: the torus quartic solved by SolveQuarticNewtonDamped from x = 0, so normally the first
// meeting along the line (not limited to [0, 1]). *outParameter is set to 0 first; true with the
// root when the solver's residual fell below 0.001.
bool IntersectLineTorus(float* outParameter, const Vector3& base, const Vector3& direction,
                        float majorRadius, float minorRadius);

// z^4 + q3 z^3 + q2 z^2 + q1 z + q0 at lane k's point with lane k's coefficients (Horner).
ComplexVector* EvaluateQuarticComplex4(ComplexVector* result, const ComplexVector* z,
                                       const Vector4* q0, const Vector4* q1, const Vector4* q2,
                                       const Vector4* q3);
// All four roots by the Durand-Kerner iteration (at most 100 iterations); 1 when a root's
// imaginary part is below tolerance in magnitude. root (all lanes) = the smallest real part of
// such a root above -tolerance, else NoQuarticRoot.
int SmallestRealQuarticRoot(Vector4* root, const VecFloat* q0, const VecFloat* q1,
                            const VecFloat* q2, const VecFloat* q3, const VecFloat* q4,
                            const VecFloat* tolerance, uint32_t* outIterations = nullptr);
// SolveQuarticNewton4 from 0 with tolerance 0.005: 1 when the last step was below 0.005.
int FirstQuarticRootNewton(const VecFloat* q0, const VecFloat* q1, const VecFloat* q2,
                           const VecFloat* q3, const VecFloat* q4, Vector4* root,
                           uint32_t* outSteps = nullptr);

} // namespace zw::collision

// The ray-torus quartic and the quartic root finders. Divisions use the refined reciprocal
// estimate; every loop has a fixed cap, so a NaN or a quartic without a root ends at the cap.
#include "External/Qv/Collision/linetests/QuarticSolvers.h"

#include <cmath>

namespace zw::collision
{

using namespace zw::math::vpu;

void TorusQuarticCoefficients4(Vector4* out0, Vector4* out1, Vector4* out2, Vector4* out3,
                               Vector4* out4, const Vector3* base, const Vector3* direction,
                               const Vector4* majorRadii, const Vector4* minorRadii)
{
    const __m128 P = base->v, V = direction->v;
    const __m128 A = Dot3(V, V), B = Dot3(P, V);
    const __m128 major2 = Mul(majorRadii->v, majorRadii->v);
    const __m128 minor2 = Mul(minorRadii->v, minorRadii->v);
    const __m128 K = Sub(Dot3(P, P), Add(minor2, major2));
    const __m128 vz = SplatZ(V), pz = SplatZ(P);
    const __m128 four = Splat(4.0f);
    out4->v = Mul(A, A);
    out3->v = Mul(four, Mul(A, B));
    out2->v = Add(Add(Mul(Splat(2.0f), Mul(A, K)), Mul(four, Mul(B, B))),
                  Mul(four, Mul(major2, Mul(vz, vz))));
    out1->v = Add(Mul(four, Mul(B, K)), Mul(Splat(8.0f), Mul(major2, Mul(vz, pz))));
    out0->v = Sub(Mul(K, K), Mul(four, Mul(major2, Sub(minor2, Mul(pz, pz)))));
}

bool SolveQuarticNewton4(Vector4* outRoot, const Vector4* k0, const Vector4* k1, const Vector4* k2,
                         const Vector4* k3, const Vector4* k4, const Vector4* start,
                         const Vector4* tolerance, uint32_t* outSteps)
{
    __m128 x = start->v;
    __m128 step = Splat(NAN);
    const float limit = _mm_cvtss_f32(tolerance->v);
    uint32_t steps = 0;
    while (steps < 100)
    {
        const __m128 f =
            Add(Mul(Add(Mul(Add(Mul(Add(Mul(k4->v, x), k3->v), x), k2->v), x), k1->v), x), k0->v);
        const __m128 slope =
            Add(Mul(Add(Mul(Add(Mul(Mul(Splat(4.0f), k4->v), x), Mul(Splat(3.0f), k3->v)), x),
                        Mul(Splat(2.0f), k2->v)),
                    x),
                k1->v);
        step = Mul(f, ReciprocalRefined(slope));
        x = Sub(x, step);
        outRoot->v = x;
        ++steps;
        if (std::fabs(_mm_cvtss_f32(step)) <= limit)
            break;
    }
    if (outSteps != nullptr)
        *outSteps = steps;
    return limit > std::fabs(_mm_cvtss_f32(step));
}

bool SolveQuarticNewtonDamped(const float coefficients[5], float* outRoot, uint32_t* outSteps)
{
    const float e = coefficients[0], d = coefficients[1], c = coefficients[2], b = coefficients[3],
                a = coefficients[4];
    float x = 0.0f, f = NAN;
    uint32_t steps = 0;
    for (int i = 0; i < 50; ++i)
    {
        f = (((a * x + b) * x + c) * x + d) * x + e;
        const float slope = ((4.0f * a * x + 3.0f * b) * x + 2.0f * c) * x + d;
        const float damping = float(50 - i) / 50.0f;
        x -= damping * f * _mm_cvtss_f32(ReciprocalRefined(_mm_set_ss(slope)));
        ++steps;
        if (std::fabs(f) <= 1.0e-6f)
            break;
    }
    *outRoot = x;
    if (outSteps != nullptr)
        *outSteps = steps;
    return std::fabs(f) < 0.001f;
}

ComplexVector* EvaluateQuarticComplex4(ComplexVector* result, const ComplexVector* z,
                                       const Vector4* q0, const Vector4* q1, const Vector4* q2,
                                       const Vector4* q3)
{
    ComplexVector w;
    ComplexAddReal(&w, z, q3);
    ComplexMultiply(&w, &w, z);
    ComplexAddReal(&w, &w, q2);
    ComplexMultiply(&w, &w, z);
    ComplexAddReal(&w, &w, q1);
    ComplexMultiply(&w, &w, z);
    ComplexAddReal(result, &w, q0);
    return result;
}

namespace
{

ComplexVector SplatComplex(float re, float im)
{
    ComplexVector c;
    c.m_re.v = Splat(re);
    c.m_im.v = Splat(im);
    return c;
}

} // namespace

int SmallestRealQuarticRoot(Vector4* root, const VecFloat* q0, const VecFloat* q1,
                            const VecFloat* q2, const VecFloat* q3, const VecFloat* q4,
                            const VecFloat* tolerance, uint32_t* outIterations)
{
    const __m128 r = ReciprocalRefined(q4->v);
    const Vector4 m0(Mul(q0->v, r)), m1(Mul(q1->v, r)), m2(Mul(q2->v, r)), m3(Mul(q3->v, r));

    // Start values (0.4 + 0.9i)^k, formed in single precision.
    float re[4], im[4];
    re[0] = 1.0f;
    im[0] = 0.0f;
    for (int k = 1; k < 4; ++k)
    {
        re[k] = re[k - 1] * 0.4f - im[k - 1] * 0.9f;
        im[k] = re[k - 1] * 0.9f + im[k - 1] * 0.4f;
    }

    uint32_t iterations = 0;
    for (int iteration = 0; iteration < 100; ++iteration)
    {
        ComplexVector z, value;
        z.m_re = Vector4(re[0], re[1], re[2], re[3]);
        z.m_im = Vector4(im[0], im[1], im[2], im[3]);
        EvaluateQuarticComplex4(&value, &z, &m0, &m1, &m2, &m3);
        float change = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            // Roots before k are already updated; those after k keep their old values.
            ComplexVector product = SplatComplex(1.0f, 0.0f);
            const ComplexVector zk = SplatComplex(re[k], im[k]);
            for (int j = 0; j < 4; ++j)
            {
                if (j == k)
                    continue;
                ComplexVector difference;
                const ComplexVector zj = SplatComplex(re[j], im[j]);
                ComplexSubtract(&difference, &zk, &zj);
                ComplexMultiply(&product, &product, &difference);
            }
            const ComplexVector pk = SplatComplex(value.m_re.Lane(k), value.m_im.Lane(k));
            ComplexVector correction;
            ComplexDivide(&correction, &pk, &product);
            const float dr = correction.m_re.X(), di = correction.m_im.X();
            re[k] -= dr;
            im[k] -= di;
            change += dr * dr + di * di;
        }
        ++iterations;
        if (iteration < 99 && change <= 0x1p-32f)
            break;
    }
    if (outIterations != nullptr)
        *outIterations = iterations;

    const float limit = tolerance->Get();
    int anyReal = 0;
    float smallest = NoQuarticRoot;
    for (int k = 0; k < 4; ++k)
    {
        if (!(std::fabs(im[k]) < limit))
            continue;
        anyReal = 1;
        if (re[k] > -limit && re[k] < smallest)
            smallest = re[k];
    }
    root->v = Splat(smallest);
    return anyReal;
}

int FirstQuarticRootNewton(const VecFloat* q0, const VecFloat* q1, const VecFloat* q2,
                           const VecFloat* q3, const VecFloat* q4, Vector4* root,
                           uint32_t* outSteps)
{
    const Vector4 k0(q0->v), k1(q1->v), k2(q2->v), k3(q3->v), k4(q4->v);
    const Vector4 start(Splat(0.0f)), tolerance(Splat(0.005f));
    return SolveQuarticNewton4(root, &k0, &k1, &k2, &k3, &k4, &start, &tolerance, outSteps) ? 1 : 0;
}

} // namespace zw::collision

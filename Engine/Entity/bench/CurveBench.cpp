// Evaluating 10,000 weighted (Bezier) curve channels per frame, each advancing a small step, beside
// the same number of closed-form cubic solves with GSL's gsl_poly_solve_cubic on the time cubics.
#include "Engine/Entity/AnimCurve.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_poly.h>

#include <random>
#include <vector>

namespace
{

constexpr int kChannels = 10000;

struct Channels
{
    std::vector<km::AnimCurveKey> keys;
    std::vector<km::AnimCurve> curves;
    std::vector<km::AnimCurveCache> caches;

    Channels()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-5.0f, 5.0f);
        std::uniform_real_distribution<float> tangent(0.2f, 1.6f);
        const int keysPerCurve = 8;
        keys.resize(size_t(kChannels) * keysPerCurve);
        for (size_t i = 0; i < keys.size(); ++i)
        {
            const float t = float(i % keysPerCurve);
            // Uneven time tangents so the root finder runs (not the evenly spaced fast path).
            keys[i] = km::AnimCurveKey{
                t, value(random), tangent(random), value(random), tangent(random), value(random)};
        }
        curves.resize(kChannels);
        caches.resize(kChannels);
        for (int c = 0; c < kChannels; ++c)
        {
            curves[size_t(c)].m_keyCount = keysPerCurve;
            curves[size_t(c)].m_isWeighted = 1;
            curves[size_t(c)].m_keys = &keys[size_t(c) * keysPerCurve];
        }
    }
};

void BM_BezierChannelsPerFrame(benchmark::State& state)
{
    Channels channels;
    float time = 0.0f;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int c = 0; c < kChannels; ++c)
            sum += km::AnimCurve::evaluate(&channels.curves[size_t(c)], channels.caches[size_t(c)],
                                           time);
        benchmark::DoNotOptimize(sum);
        time += 1.0f / 60.0f;
        if (time > 7.0f)
            time = 0.0f;
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(BM_BezierChannelsPerFrame);

void BM_GslClosedFormCubics(benchmark::State& state)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> c(0.1, 1.0);
    std::vector<double> coefficients(size_t(kChannels) * 3);
    for (double& v : coefficients)
        v = c(random);
    double s = 0.0;
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int i = 0; i < kChannels; ++i)
        {
            double x0, x1, x2;
            const double* k = &coefficients[size_t(i) * 3];
            gsl_poly_solve_cubic(k[0], k[1], k[2] - s, &x0, &x1, &x2);
            sum += x0;
        }
        benchmark::DoNotOptimize(sum);
        s = s > 1.0 ? 0.0 : s + 1.0 / 60.0;
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(BM_GslClosedFormCubics);

} // namespace

BENCHMARK_MAIN();

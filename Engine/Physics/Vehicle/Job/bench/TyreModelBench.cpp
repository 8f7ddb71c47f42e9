// The tyre force model over 10^6 (slip angle, slip ratio, load) points: the job's build on its
// polynomial sine and cosine beside the same model on the C library's.
#include "Engine/Physics/Vehicle/Job/TyreModel.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

using namespace km;

constexpr int kPoints = 1000000;

TyreParameters benchTyre()
{
    TyreParameters p{};
    p.referenceLoad = 810.0f;
    p.widthTerm = 6.0f;
    p.pressureTerm = 24.0f;
    p.deflectionFactor = 0.05f;
    p.corneringBase = 914.02f;
    p.corneringSlope = 1.2f;
    p.corneringPeakLoad = 2028.24f;
    p.longitudinalStiffness = 14.0f;
    p.saturationCubic = 1.0f;
    p.saturationQuadraticNumerator = 0.6f;
    p.saturationQuadraticDenominator = 0.57f;
    p.saturationLinearDenominator = 0.32f;
    p.longitudinalScale = 1.0f;
    return p;
}

const std::vector<TyreForceQuery>& benchQueries()
{
    static const std::vector<TyreForceQuery> queries = []
    {
        std::vector<TyreForceQuery> q(kPoints);
        for (int i = 0; i < kPoints; ++i)
        {
            TyreForceQuery& x = q[static_cast<size_t>(i)];
            x = TyreForceQuery{};
            x.slipAngle = static_cast<float>(i % 1000) * 0.0015f - 0.75f;
            x.slipRatio = static_cast<float>((i / 1000) % 100) * 0.02f - 1.0f;
            x.load = 1000.0f + static_cast<float>(i / 100000) * 700.0f;
            x.speed = 25.0f;
            x.gripBlend = 0.9f;
            x.friction = 1.1f;
            x.step = 0.016f;
            x.mass = 1200.0f;
        }
        return q;
    }();
    return queries;
}

template <void (*Evaluate)(const TyreParameters&, const TyreForceQuery&, TyreForceResult&)>
void run(benchmark::State& state)
{
    const TyreParameters p = benchTyre();
    const std::vector<TyreForceQuery>& queries = benchQueries();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const TyreForceQuery& q : queries)
        {
            TyreForceResult r;
            Evaluate(p, q, r);
            sum += r.longitudinal + r.lateral;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void TyreForceJobTrig(benchmark::State& state)
{
    run<evaluateTyreForce>(state);
}
BENCHMARK(TyreForceJobTrig)->Unit(benchmark::kMillisecond);

void TyreForceLibraryTrig(benchmark::State& state)
{
    run<evaluateTyreForceLibraryTrig>(state);
}
BENCHMARK(TyreForceLibraryTrig)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

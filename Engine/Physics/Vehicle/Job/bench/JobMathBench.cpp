// The job's polynomial sine and cosine over four lanes beside the C library's, four calls each.
#include "Engine/Physics/Vehicle/Job/JobMath.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

using namespace km;

constexpr int kAngles = 1024;

struct Angles
{
    Vec4 values[kAngles];
    Angles()
    {
        for (int i = 0; i < kAngles; ++i)
        {
            const float a = static_cast<float>(i) * 0.0123f - 6.0f;
            values[i] = Vec4{a, a + 0.5f, a + 1.0f, a + 1.5f};
        }
    }
};
const Angles s_angles;

void ApproxCos4(benchmark::State& state)
{
    for (auto _ : state)
        for (const Vec4& a : s_angles.values)
            benchmark::DoNotOptimize(approxCos(a));
    state.SetItemsProcessed(state.iterations() * kAngles * 4);
}
BENCHMARK(ApproxCos4);

void ApproxSin4(benchmark::State& state)
{
    for (auto _ : state)
        for (const Vec4& a : s_angles.values)
            benchmark::DoNotOptimize(approxSin(a));
    state.SetItemsProcessed(state.iterations() * kAngles * 4);
}
BENCHMARK(ApproxSin4);

void StdCos4(benchmark::State& state)
{
    for (auto _ : state)
        for (const Vec4& a : s_angles.values)
            benchmark::DoNotOptimize(
                Vec4{std::cos(a.x), std::cos(a.y), std::cos(a.z), std::cos(a.w)});
    state.SetItemsProcessed(state.iterations() * kAngles * 4);
}
BENCHMARK(StdCos4);

void StdSin4(benchmark::State& state)
{
    for (auto _ : state)
        for (const Vec4& a : s_angles.values)
            benchmark::DoNotOptimize(
                Vec4{std::sin(a.x), std::sin(a.y), std::sin(a.z), std::sin(a.w)});
    state.SetItemsProcessed(state.iterations() * kAngles * 4);
}
BENCHMARK(StdSin4);

} // namespace

BENCHMARK_MAIN();

// The dynamic entity manager's proximity step over a few thousand dormant records (one full pass:
// every record examined once, in batches of 16), beside a plain loop of the same cull test over
// the same spheres.
#include "Engine/Camera/Camera.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Game/Gameplay/DynamicEntityManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

using namespace km;

class View : public CameraView
{
public:
    LinearTransform getViewTransform() const override { return LinearTransform::identity(); }
    float getFieldOfView() const override { return 70.0f; }
};

// Keeps every record dormant: activation creates nothing.
class DormantManager : public DynamicEntityManager
{
public:
    DormantManager() : DynamicEntityManager(0, 0, kFlagProximity, nullptr) {}

protected:
    void update(float) override {}
    void activateRecord(const DynamicEntityRecord&, uint32_t) override {}
    void deactivateEntity(DynamicEntityHandle*) override {}
    Entity* getEntity(DynamicEntityHandle*) override { return nullptr; }
    uint32_t getRecordData(DynamicEntityHandle*) override { return 0; }
    void getBounds(DynamicEntityHandle*, AxisAlignedBox* out) override { *out = {}; }
    float getLifetime(DynamicEntityHandle*) override { return 0.0f; }
    float getDormantValue(DynamicEntityHandle*) override { return 0.0f; }
    uint32_t getRecordTag(DynamicEntityHandle*) override { return 0; }
};

Vec4 sphereAt(int i)
{
    // A spiral from 0 to about 400 units out, radii 0.5 to 4.
    const float r = float(i) * 0.1f;
    return Vec4{r * std::cos(float(i)), 0.0f, r * std::sin(float(i)), 0.5f + float(i % 8) * 0.5f};
}

void BM_ProximityFullPass(benchmark::State& state)
{
    TypeInfo::initializeAll();
    View view;
    setCameraView(&view);
    DormantManager manager;
    const int n = int(state.range(0));
    for (int i = 0; i < n; ++i)
    {
        DynamicEntityRecord r;
        r.m_sphere = sphereAt(i);
        manager.addDormantRecord(r);
    }
    for (auto _ : state)
    {
        manager.fullPass();
        benchmark::DoNotOptimize(manager.activeCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    setCameraView(nullptr);
}
BENCHMARK(BM_ProximityFullPass)->Arg(4000);

void BM_PlainCullLoop(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<Vec4> spheres;
    for (int i = 0; i < n; ++i)
        spheres.push_back(sphereAt(i));
    const float s = 1.0f / std::tan(70.0f * 3.14159265f / 360.0f);
    for (auto _ : state)
    {
        int kept = 0;
        for (const Vec4& p : spheres)
            kept += DynamicEntityManager::culled(p.x * p.x + p.y * p.y + p.z * p.z, p.w, s) ? 0 : 1;
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_PlainCullLoop)->Arg(4000);

} // namespace

BENCHMARK_MAIN();

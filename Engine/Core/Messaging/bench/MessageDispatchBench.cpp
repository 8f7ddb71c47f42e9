// Synchronous message dispatch to eight listeners of one category, beside Boost.Signals2
// (header-only) calling eight slots of one signal.
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Core/Reflection/Messages.h"

#include <benchmark/benchmark.h>
#include <boost/signals2.hpp>

#include <memory>

namespace
{

constexpr int kListeners = 8;

class BenchMessage final : public km::Message
{
public:
    BenchMessage() : Message(km::fieldNameHash("Bench"), 0) {}
    const km::TypeInfo* getType() const override { return nullptr; }
    int value = 1;
};

class Counter : public km::MessageListener
{
public:
    void onMessage(const km::Message& message) override
    {
        sum += static_cast<const BenchMessage&>(message).value;
    }
    int64_t sum = 0;
};

void BM_MessageManagerDispatch(benchmark::State& state)
{
    auto manager = std::make_unique<km::MessageManager>();
    Counter counters[kListeners];
    const uint32_t category = km::fieldNameHash("Bench");
    for (Counter& c : counters)
        manager->registerListener(category, &c);
    BenchMessage message;
    for (auto _ : state)
        manager->dispatchMessage(message);
    benchmark::DoNotOptimize(counters[0].sum);
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_MessageManagerDispatch);

void BM_Signals2Dispatch(benchmark::State& state)
{
    boost::signals2::signal<void(const BenchMessage&)> signal;
    int64_t sums[kListeners] = {};
    for (int64_t& s : sums)
        signal.connect([&s](const BenchMessage& m) { s += m.value; });
    BenchMessage message;
    for (auto _ : state)
        signal(message);
    benchmark::DoNotOptimize(sums[0]);
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_Signals2Dispatch);

} // namespace

BENCHMARK_MAIN();

// The engine's pair filter and part-key test against Bullet's default group/mask broad-phase
// filter, a million calls each over a fixed set of filter words.
#include "Engine/Physics/World/PhysicsBodyInfo.h"
#include "Engine/Physics/World/PhysicsCollisionFilter.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

constexpr int32_t kCalls = 1000000;
constexpr int32_t kWords = 1024;

std::vector<uint32_t> filterWords()
{
    std::vector<uint32_t> words(kWords);
    uint32_t x = 12345;
    for (uint32_t& word : words)
    {
        x = x * 1664525u + 1013904223u;
        word = (x >> 8) & 31u;
        if ((x >> 20) % 4 == 0)
            word |= ((x >> 13) & 3u) << 16 | ((x >> 3) & 31u) << 5 | ((x >> 24) & 31u) << 10;
    }
    return words;
}

void PairFilter(benchmark::State& state)
{
    km::PhysicsCollisionFilter filter;
    const std::vector<uint32_t> words = filterWords();
    for (auto _ : state)
    {
        int32_t hits = 0;
        for (int32_t i = 0; i < kCalls; ++i)
            hits += filter.isCollisionEnabled(words[i & (kWords - 1)],
                                              words[(i * 7 + 3) & (kWords - 1)])
                        ? 1
                        : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(PairFilter);

void BulletGroupMaskFilter(benchmark::State& state)
{
    // Bullet's default: each side's group must meet the other's mask.
    km::PhysicsCollisionFilter layers;
    const std::vector<uint32_t> words = filterWords();
    std::vector<btBroadphaseProxy> proxies(kWords);
    for (int32_t i = 0; i < kWords; ++i)
    {
        proxies[static_cast<size_t>(i)].m_collisionFilterGroup =
            static_cast<int>(1u << (words[static_cast<size_t>(i)] & 31u));
        proxies[static_cast<size_t>(i)].m_collisionFilterMask =
            static_cast<int>(layers.layerMask(static_cast<int32_t>(words[static_cast<size_t>(i)])));
    }
    btHashedOverlappingPairCache cache;
    for (auto _ : state)
    {
        int32_t hits = 0;
        for (int32_t i = 0; i < kCalls; ++i)
            hits += cache.needsBroadphaseCollision(
                        &proxies[static_cast<size_t>(i & (kWords - 1))],
                        &proxies[static_cast<size_t>((i * 7 + 3) & (kWords - 1))])
                        ? 1
                        : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BulletGroupMaskFilter);

void PartKeyTest(benchmark::State& state)
{
    Platform::Physics::ScriptedSystem system;
    Platform::Physics::Shape* children[8];
    const float offsets[8][3] = {};
    for (int32_t i = 0; i < 8; ++i)
    {
        children[i] = system.createSphere(1.0f);
        children[i]->setUserData(static_cast<uintptr_t>(i));
    }
    Platform::Physics::Shape* list = system.createList(children, offsets, 8);
    uint8_t bits = 0xB7;
    km::PhysicsEntityBodyInfo info;
    info.m_physicsFlags = km::PhysicsKind_Dynamic;
    info.m_partCount = 8;
    info.m_partEnabledBits = &bits;
    for (auto _ : state)
    {
        int32_t hits = 0;
        for (int32_t i = 0; i < kCalls; ++i)
            hits += km::isPartKeyEnabled(&info, list, static_cast<uint32_t>(i & 7)) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    list->removeReference();
    for (Platform::Physics::Shape* child : children)
        child->removeReference();
}
BENCHMARK(PartKeyTest);

} // namespace

BENCHMARK_MAIN();

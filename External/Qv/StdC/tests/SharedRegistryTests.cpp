// The shared object registry: modules attaching to one registry, the object counts, refusals
// that change nothing, the registry's end with the last module, and concurrent use (run under
// the tsan preset too). Modules are SharedRegistryModule objects made by each test, so the
// program's own module stays out of the way except where a test uses it on purpose.
#include "External/Qv/StdC/SharedRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qv::Support;

namespace
{

struct Counter : SharedObjectNode
{
    int value = 0;
};

std::atomic<int> g_made{0};

SharedObjectNode* MakeCounter(uint32_t)
{
    g_made.fetch_add(1);
    return new Counter;
}

SharedObjectNode* MakeNothing(uint32_t)
{
    return nullptr;
}

} // namespace

TEST(SharedRegistry, TwoModulesShareOneRegistry)
{
    SharedRegistryModule a, b;
    EXPECT_EQ(a.GetRegistry(), nullptr);
    ASSERT_TRUE(a.Attach());
    ASSERT_TRUE(b.Attach());
    EXPECT_NE(a.GetRegistry(), nullptr);
    EXPECT_EQ(a.GetRegistry(), b.GetRegistry());
    EXPECT_EQ(a.GetRegistryModuleCount(), 2);
    ASSERT_TRUE(a.Attach()); // a second reference of one module is not another module
    EXPECT_EQ(a.GetReferenceCount(), 2);
    EXPECT_EQ(b.GetRegistryModuleCount(), 2);

    // An object registered through one module is found through the other.
    Counter* c = new Counter;
    ASSERT_TRUE(a.Register(7, c));
    EXPECT_EQ(c->GetSharedId(), 7u);
    EXPECT_EQ(c->GetSharedRefCount(), 1);
    EXPECT_EQ(b.FindOrCreate(7, nullptr), c);
    EXPECT_EQ(c->GetSharedRefCount(), 2);
    EXPECT_FALSE(b.Release(c));
    EXPECT_TRUE(a.Release(c));
    delete c;

    a.Detach();
    a.Detach();
    EXPECT_EQ(a.GetRegistry(), nullptr);
    EXPECT_EQ(b.GetRegistryModuleCount(), 1);
    b.Detach();
    EXPECT_EQ(b.GetRegistry(), nullptr);
}

TEST(SharedRegistry, FindOrCreateAndRelease)
{
    SharedRegistryModule m;
    g_made = 0;
    // Unknown id, no factory (or one that makes nothing): null, no counts change.
    EXPECT_EQ(m.FindOrCreate(1, nullptr), nullptr);
    EXPECT_EQ(m.FindOrCreate(1, MakeNothing), nullptr);
    EXPECT_EQ(m.GetReferenceCount(), 0);
    EXPECT_EQ(m.GetRegistry(), nullptr);

    SharedObjectNode* first = m.FindOrCreate(1, MakeCounter);
    ASSERT_NE(first, nullptr);
    SharedObjectNode* second = m.FindOrCreate(1, MakeCounter);
    EXPECT_EQ(first, second);
    EXPECT_EQ(g_made.load(), 1);
    EXPECT_EQ(first->GetSharedRefCount(), 2);
    EXPECT_EQ(m.GetReferenceCount(), 2); // one per object reference
    SharedObjectNode* other = m.FindOrCreate(2, MakeCounter);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(m.GetRegistryObjectCount(), 2);

    EXPECT_FALSE(m.Release(first));
    EXPECT_EQ(m.GetRegistryObjectCount(), 2);
    EXPECT_TRUE(m.Release(first)); // the second release unlinks it
    EXPECT_EQ(m.GetRegistryObjectCount(), 1);
    EXPECT_EQ(m.FindOrCreate(1, nullptr), nullptr);
    delete static_cast<Counter*>(first);

    // Releasing what is not registered (any more) changes nothing.
    Counter stranger;
    EXPECT_FALSE(m.Release(&stranger));
    EXPECT_FALSE(m.Release(nullptr));
    EXPECT_EQ(m.GetReferenceCount(), 1);

    EXPECT_TRUE(m.Release(other));
    delete static_cast<Counter*>(other);
    EXPECT_EQ(m.GetReferenceCount(), 0);
    EXPECT_EQ(m.GetRegistry(), nullptr); // the last reference ended the registry
    EXPECT_FALSE(m.Release(&stranger));
}

TEST(SharedRegistry, RegisterRefusals)
{
    SharedRegistryModule m;
    Counter a, b;
    ASSERT_TRUE(m.Register(5, &a));
    EXPECT_FALSE(m.Register(5, &b)); // id taken: the first stays
    EXPECT_EQ(m.FindOrCreate(5, nullptr), &a);
    EXPECT_FALSE(m.Register(6, &a)); // already registered under another id
    EXPECT_FALSE(m.Register(6, nullptr));
    EXPECT_EQ(m.GetRegistryObjectCount(), 1);
    EXPECT_EQ(a.GetSharedRefCount(), 2);
    EXPECT_EQ(m.GetReferenceCount(), 2);
    EXPECT_FALSE(m.Release(&a));
    EXPECT_TRUE(m.Release(&a));
    EXPECT_EQ(m.GetRegistry(), nullptr);
}

TEST(SharedRegistry, LastDetachEndsTheRegistry)
{
    SharedRegistryModule m;
    m.Detach(); // not attached: nothing happens
    EXPECT_EQ(m.GetReferenceCount(), 0);
    ASSERT_TRUE(m.Attach());
    Counter kept;
    ASSERT_TRUE(m.Register(9, &kept));
    m.Detach();
    EXPECT_NE(m.GetRegistry(), nullptr); // the object's reference keeps it
    EXPECT_TRUE(m.Release(&kept));
    EXPECT_EQ(m.GetRegistry(), nullptr);

    // A module attaching later makes a new, empty registry.
    SharedRegistryModule later;
    ASSERT_TRUE(later.Attach());
    EXPECT_EQ(later.GetRegistryModuleCount(), 1);
    EXPECT_EQ(later.GetRegistryObjectCount(), 0);
    EXPECT_EQ(later.FindOrCreate(9, nullptr), nullptr);
    later.Detach();
}

TEST(SharedRegistry, ProgramModuleFunctions)
{
    ASSERT_TRUE(AttachSharedRegistry());
    SharedObjectNode* o = FindOrCreateShared(42, MakeCounter);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(FindOrCreateShared(42, nullptr), o);
    Counter extra;
    EXPECT_TRUE(RegisterShared(43, &extra));
    EXPECT_EQ(GetSharedRegistryModule().GetRegistryObjectCount(), 2);
    EXPECT_TRUE(ReleaseShared(&extra));
    EXPECT_FALSE(ReleaseShared(o));
    EXPECT_TRUE(ReleaseShared(o));
    delete static_cast<Counter*>(o);
    DetachSharedRegistry();
    EXPECT_EQ(GetSharedRegistryModule().GetRegistry(), nullptr);
}

TEST(SharedRegistry, ConcurrentModulesAndObjects)
{
    // Threads, each a module, find or create a few shared ids and release them again; the
    // registry comes and goes as modules attach and detach.
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    g_made = 0;
    std::atomic<int> destroyed{0};
    std::atomic<bool> mismatch{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                SharedRegistryModule module;
                for (int round = 0; round < kRounds; ++round)
                {
                    const uint32_t id = uint32_t((round + t) % 3);
                    SharedObjectNode* o = module.FindOrCreate(id, MakeCounter);
                    if (!o || o->GetSharedId() != id)
                        mismatch = true;
                    if (o && module.Release(o))
                    {
                        delete static_cast<Counter*>(o);
                        destroyed.fetch_add(1);
                    }
                    if (round % 50 == 0)
                    {
                        module.Attach();
                        module.Detach();
                    }
                }
                if (module.GetReferenceCount() != 0)
                    mismatch = true;
            });
    for (std::thread& th : threads)
        th.join();
    EXPECT_FALSE(mismatch.load());
    EXPECT_GT(destroyed.load(), 0);
    EXPECT_EQ(destroyed.load(), g_made.load()); // every object made was unlinked once
}

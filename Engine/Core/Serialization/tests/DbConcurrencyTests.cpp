// Shared buffers and identifiers used from several threads at once: the counts must balance
// and identifiers must not repeat.
#include "DbTestUtil.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Serialization/DbObjectId.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace dbtest;
using namespace km;

TEST(DbConcurrency, ReferenceCountsBalance)
{
    const Bytes doc = root({str("k", "v"), i32("n", 3)});
    const DbObjectRef shared = DbObjectRef::borrowed(doc.data()).copyOwned(&g_defaultAllocator);
    ASSERT_NE(shared.buffer(), nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&shared]
            {
                for (int i = 0; i < 5000; ++i)
                {
                    DbObjectRef copy = shared;
                    DbObjectRef inner = copy.refTo(copy.find("k"));
                    EXPECT_STREQ(inner.element().stringText(""), "v");
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared.buffer()->refCount(), 1);
}

TEST(DbConcurrency, ObjectIdsDoNotRepeat)
{
    constexpr int kPerThread = 2000;
    std::vector<std::vector<uint32_t>> counters(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&counters, t]
            {
                for (int i = 0; i < kPerThread; ++i)
                {
                    const DbObjectId id = DbObjectId::generate();
                    counters[t].push_back(uint32_t(id.bytes[8]) << 24 |
                                          uint32_t(id.bytes[9]) << 16 |
                                          uint32_t(id.bytes[10]) << 8 | id.bytes[11]);
                }
            });
    for (std::thread& t : threads)
        t.join();
    std::vector<uint32_t> all;
    for (const auto& c : counters)
        all.insert(all.end(), c.begin(), c.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

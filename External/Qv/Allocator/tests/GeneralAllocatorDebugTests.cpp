// Tests of GeneralAllocatorDebug: guard sizes and overrun detection, fills, the delayed-free queue
// under each policy (and its recovery from overwritten links), records in the block and in
// separate buffers, records across reallocation, statistics, fill changes, descriptions, walks,
// several threads, and that a failed check stops the program when no handler is installed.
#include "External/Qv/Allocator/GeneralAllocatorDebug.h"

#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using Qv::Allocator::GeneralAllocator;
using Qv::Allocator::GeneralAllocatorDebug;

namespace
{

constexpr size_t KB = 1024;
constexpr size_t MB = 1024 * 1024;

struct AssertLog
{
    std::vector<std::string> messages;
    size_t Count(const char* part) const
    {
        size_t n = 0;
        for (const std::string& m : messages)
            n += m.find(part) != std::string::npos;
        return n;
    }
};

void RecordAssert(void* context, const char* message)
{
    static_cast<AssertLog*>(context)->messages.push_back(message);
}

// A debug heap with one core of about `size` bytes and a recording assertion handler.
class DebugHeap : public GeneralAllocatorDebug
{
public:
    explicit DebugHeap(size_t size = 1 * MB)
    {
        SetOption(kOptionCoreReserveSize, 64 * KB);
        Init(nullptr, size - 128);
        SetAssertHandler(RecordAssert, &log);
    }
    AssertLog log;
};

uint8_t* Bytes(void* p)
{
    return static_cast<uint8_t*>(p);
}

uint32_t RecordWord(GeneralAllocatorDebug& heap, void* p, uint16_t id,
                    int32_t location = GeneralAllocatorDebug::kLocationAny)
{
    uint32_t value = 0xFFFFFFFFu;
    EXPECT_GE(heap.ReadDebugRecord(p, id, &value, sizeof(value), location), 4u) << id;
    return value;
}

size_t GuardLength(GeneralAllocatorDebug& heap, void* p)
{
    return heap.ReadDebugRecord(p, GeneralAllocatorDebug::kRecordGuard, nullptr, 0);
}

bool AllEqual(const uint8_t* p, size_t n, uint8_t value)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != value)
            return false;
    return true;
}

constexpr size_t kLinks = GeneralAllocatorDebug::kQueueLinkBytes;

} // namespace

TEST(GeneralAllocatorDebugTest, TypeQueriesAndHookSeesTheVariant)
{
    struct Seen
    {
        int debugInits = 0;
    } seen;
    Qv::Allocator::GeneralAllocatorHook hook{
        nullptr,
        [](GeneralAllocator* allocator, int init, void* context)
        {
            if (init && allocator->AsInterface(GeneralAllocatorDebug::kDebugTypeId))
                ++static_cast<Seen*>(context)->debugInits;
        },
        &seen};
    GeneralAllocator::AddHook(&hook);
    {
        GeneralAllocatorDebug heap(nullptr, 256 * KB);
        EXPECT_EQ(seen.debugInits, 1) << "Init runs once, as the variant";
        EXPECT_EQ(heap.AsInterface(GeneralAllocator::kTypeId), &heap);
        EXPECT_EQ(heap.AsInterface(0x8843221Au), &heap);
        EXPECT_EQ(heap.AsInterface(1), nullptr);
        GeneralAllocatorDebug::Statistics s{};
        ASSERT_TRUE(heap.GetStatistics(0, s));
        EXPECT_EQ(s.allocations, 0u);
        EXPECT_EQ(heap.GetStatistics(4), nullptr);
    }
    GeneralAllocator::RemoveHook(&hook);
}

TEST(GeneralAllocatorDebugTest, GuardSizesAndSettings)
{
    DebugHeap heap;
    struct Case
    {
        size_t request;
        size_t guard;
    };
    const Case cases[] = {{100, 25}, {10, 8}, {0, 8}, {1 * MB, 10000}, {40000, 10000}, {400, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(heap.GuardSizeFor(c.request), c.guard) << c.request;

    // A 100-byte block: its guard record starts right after the request (the gap joins it).
    void* p = heap.Allocate(100);
    const void* guardAt = nullptr;
    uint8_t guard[64];
    const size_t length =
        heap.ReadDebugRecord(p, GeneralAllocatorDebug::kRecordGuard, guard, sizeof(guard),
                             GeneralAllocatorDebug::kLocationAny, &guardAt);
    EXPECT_GE(length, 25u);
    EXPECT_EQ(guardAt, Bytes(p) + 100);
    EXPECT_TRUE(AllEqual(guard, std::min(length, sizeof(guard)), 0xAB));
    EXPECT_TRUE(AllEqual(Bytes(p), 100, 0xCD)) << "new fill";
    heap.Release(p);

    heap.SetGuardSize(9.0f, 50000, 40000); // clamped: ratio 8, maximum and minimum 32767
    EXPECT_EQ(heap.GuardSizeFor(1), GeneralAllocatorDebug::kMaxGuardSize);
    heap.SetGuardSize(1.0f, 0, 100);
    EXPECT_EQ(heap.GuardSizeFor(30), 30u);
    EXPECT_EQ(heap.GuardSizeFor(3000), 100u);
    EXPECT_NE(heap.DefaultRecordFlags() & GeneralAllocatorDebug::kRecordFlagGuard, 0u);
    heap.SetGuardSize(0.0f, 8, 100);
    EXPECT_EQ(heap.DefaultRecordFlags() & GeneralAllocatorDebug::kRecordFlagGuard, 0u);
    void* unguarded = heap.Allocate(100);
    EXPECT_EQ(GuardLength(heap, unguarded), 0u);
    heap.Release(unguarded);
    EXPECT_TRUE(heap.log.messages.empty());
}

TEST(GeneralAllocatorDebugTest, WritesPastTheRequestAreCaught)
{
    struct Case
    {
        size_t request;
        size_t writeAt; // offset from the user pointer
        bool caught;
    };
    const Case cases[] = {
        {100, 99, false},
        {100, 100, true},
        {100, 124, true},
        {10, 10, true},
        {10, 17, true},
        {1000, 1063, true},
        {1000, 1100, false},          // past the checked 64
        {1536 * KB, 1536 * KB, true}, // mapped chunk
    };
    for (const Case& c : cases)
    {
        DebugHeap heap;
        auto* p = Bytes(heap.Allocate(c.request));
        ASSERT_NE(p, nullptr);
        p[c.writeAt] ^= 0x5A;
        EXPECT_EQ(heap.VerifyGuardFill(p), !c.caught) << c.request << " @" << c.writeAt;
        EXPECT_EQ(heap.ValidateBlock(p), !c.caught);
        EXPECT_EQ(heap.ValidateHeap(2), c.caught ? 1 : 0);
        heap.Release(p);
        const size_t reports = heap.log.Count("GeneralAllocatorDebug::VerifyGuardFill failure.\n");
        EXPECT_EQ(reports, c.caught ? 4u : 0u) << "verify, validate block, heap, release";
        if (c.caught)
        {
            EXPECT_NE(heap.log.messages[0].find("\naddr: 0x"), std::string::npos)
                << heap.log.messages[0];
        }
        EXPECT_EQ(heap.ValidateHeap(3), 0) << "the block was released all the same";
    }
}

TEST(GeneralAllocatorDebugTest, OverwrittenRecordAreaIsReadAsNoRecords)
{
    DebugHeap heap;
    auto* p = Bytes(heap.Allocate(100));
    const size_t usable = static_cast<size_t>(heap.UsableSize(p));
    p[usable - 2] = 0xFF; // the area's length word
    p[usable - 1] = 0xFF;
    EXPECT_EQ(heap.ReadDebugRecord(p, GeneralAllocatorDebug::kRecordSize, nullptr, 0), 0u);
    EXPECT_EQ(heap.DebugRecordBytes(p), 0u);
    EXPECT_FALSE(heap.WriteDebugRecord(p, 20, "x", 1));
    EXPECT_FALSE(heap.VerifyGuardFill(p));
    void* q = heap.Reallocate(p, 200); // the records are dropped, the data kept
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(heap.ReadDebugRecord(q, GeneralAllocatorDebug::kRecordSize, nullptr, 0), 0u);
    EXPECT_TRUE(AllEqual(Bytes(q), 100, 0xCD));
    heap.Release(q);
    EXPECT_EQ(heap.ValidateHeap(3), 0);
}

TEST(GeneralAllocatorDebugTest, CountPolicyQueuesAndReleasesNewestFirst)
{
    DebugHeap heap;
    ASSERT_TRUE(heap.SetDelayedFreePolicy(GeneralAllocatorDebug::kDelayedFreeCount, 2));
    void* blocks[4];
    for (void*& b : blocks)
        b = heap.Allocate(64);
    for (int i = 0; i < 3; ++i)
        heap.Release(blocks[i]);
    EXPECT_EQ(heap.DelayedFreeCount(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(heap.IsDelayedFree(blocks[i]));
        EXPECT_TRUE(AllEqual(Bytes(blocks[i]) + kLinks, 64 - kLinks, 0xDE)) << "delayed fill";
        EXPECT_EQ(heap.FindBlock(blocks[i], 1), nullptr) << "a queued block is not answered";
        EXPECT_EQ(heap.FindBlock(blocks[i], -1), blocks[i]);
    }
    heap.Release(blocks[3]);
    EXPECT_EQ(heap.DelayedFreeCount(), 3u);
    EXPECT_FALSE(heap.IsDelayedFree(blocks[2])) << "the most recently queued block went";
    EXPECT_TRUE(heap.IsDelayedFree(blocks[0]));
    EXPECT_TRUE(heap.IsDelayedFree(blocks[1]));
    EXPECT_TRUE(heap.IsDelayedFree(blocks[3]));
    EXPECT_EQ(heap.DelayedFreeBytes(), 3 * static_cast<size_t>(heap.UsableSize(blocks[0])));

    // A second release or a reallocation of a queued block is reported and changes nothing.
    heap.Release(blocks[0]);
    EXPECT_EQ(heap.Reallocate(blocks[0], 10), nullptr);
    EXPECT_EQ(heap.log.Count("already released"), 2u);
    EXPECT_EQ(heap.DelayedFreeCount(), 3u);
    EXPECT_EQ(heap.ValidateHeap(3), 0);

    heap.FlushDelayedFrees();
    EXPECT_EQ(heap.DelayedFreeCount(), 0u);
    EXPECT_EQ(heap.DelayedFreeBytes(), 0u);
    // A pointer into a block is no block: reported, not released.
    auto* inside = Bytes(heap.Allocate(64));
    heap.Release(inside + 16);
    EXPECT_EQ(heap.log.Count("no block in use"), 1u);
    EXPECT_EQ(heap.log.messages.size(), 3u);
    heap.Release(inside);
    EXPECT_EQ(heap.ValidateHeap(3), 0);
}

TEST(GeneralAllocatorDebugTest, WriteAfterReleaseIsCaught)
{
    DebugHeap heap;
    heap.SetDelayedFreePolicy(GeneralAllocatorDebug::kDelayedFreeCount, 10);
    auto* a = Bytes(heap.Allocate(256));
    auto* b = Bytes(heap.Allocate(8)); // too small to queue: released at once
    heap.Release(a);
    heap.Release(b);
    EXPECT_EQ(heap.DelayedFreeCount(), 1u);
    a[100] = 1;
    EXPECT_FALSE(heap.VerifyDelayedFreeFill(a));
    EXPECT_EQ(heap.ValidateHeap(1), 1);
    heap.FlushDelayedFrees();
    EXPECT_EQ(heap.log.Count("GeneralAllocatorDebug::VerifyDelayedFreeFill failure.\n"), 3u);
    EXPECT_EQ(heap.ValidateHeap(3), 0);
}

TEST(GeneralAllocatorDebugTest, OverwrittenQueueLinksDropTheQueueSafely)
{
    DebugHeap heap;
    heap.SetDelayedFreePolicy(GeneralAllocatorDebug::kDelayedFreeCount, 10);
    auto* a = Bytes(heap.Allocate(100));
    auto* b = Bytes(heap.Allocate(100));
    heap.Release(a);
    heap.Release(b);
    std::memset(a, 0x41, 8); // the older block's forward link
    EXPECT_GE(heap.ValidateHeap(1), 1);
    heap.FlushDelayedFrees();
    EXPECT_EQ(heap.log.Count("queue links were overwritten"), 1u);
    EXPECT_EQ(heap.DelayedFreeCount(), 0u);
    EXPECT_EQ(heap.ValidateHeap(3), 0);
    void* c = heap.Allocate(100);
    EXPECT_NE(c, a) << "a dropped block stays allocated";
    heap.Release(c);
}

TEST(GeneralAllocatorDebugTest, BytesAndTimePolicies)
{
    DebugHeap heap;
    heap.SetDelayedFreePolicy(GeneralAllocatorDebug::kDelayedFreeBytes, 400);
    void* blocks[3];
    for (void*& b : blocks)
        b = heap.Allocate(100); // 156 usable bytes each with the records
    for (void* b : blocks)
        heap.Release(b);
    EXPECT_EQ(heap.DelayedFreeCount(), 3u) << "the limit is checked before a block is queued";
    void* d = heap.Allocate(100);
    heap.Release(d);
    EXPECT_EQ(heap.DelayedFreeCount(), 3u);
    EXPECT_FALSE(heap.IsDelayedFree(blocks[2])) << "over 400 bytes: the newest went";
    EXPECT_EQ(heap.DelayedFreeBytes(), 3 * static_cast<size_t>(heap.UsableSize(d)));

    Platform::ManualClock clock(1000ull * 1000000000ull);
    Platform::setClock(&clock);
    ASSERT_TRUE(heap.SetDelayedFreePolicy(GeneralAllocatorDebug::kDelayedFreeTime, 5));
    EXPECT_EQ(heap.DelayedFreeCount(), 0u) << "a policy change releases the queue";
    auto* old = Bytes(heap.Allocate(100));
    heap.Release(old);
    EXPECT_TRUE(AllEqual(old + kLinks + 4, 100 - kLinks - 4, 0xDE)) << "the stamp is skipped";
    clock.advanceMilliseconds(3000);
    void* young = heap.Allocate(100);
    heap.Release(young);
    EXPECT_EQ(heap.DelayedFreeCount(), 2u);
    clock.advanceMilliseconds(2500);
    void* trigger = heap.Allocate(100);
    heap.Release(trigger);
    EXPECT_FALSE(heap.IsDelayedFree(old)) << "five seconds old";
    EXPECT_TRUE(heap.IsDelayedFree(young));
    EXPECT_EQ(heap.DelayedFreeCount(), 2u);
    Platform::setClock(nullptr);
    heap.FlushDelayedFrees();
    EXPECT_TRUE(heap.log.messages.empty());

    EXPECT_FALSE(heap.SetDelayedFreePolicy(7, 1));
}

TEST(GeneralAllocatorDebugTest, FailedAllocationReleasesTheQueueAndRetries)
{
    DebugHeap heap(256 * KB);
    heap.SetOption(GeneralAllocator::kOptionSystemCores, 0);
    heap.SetDelayedFreePolicy(GeneralAllocatorDebug::kDelayedFreeCount, 1000);
    void* a = heap.Allocate(100 * KB);
    void* b = heap.Allocate(100 * KB);
    ASSERT_TRUE(a && b);
    heap.Release(a);
    heap.Release(b);
    EXPECT_EQ(heap.DelayedFreeCount(), 2u);
    void* big = heap.Allocate(180 * KB);
    EXPECT_NE(big, nullptr);
    EXPECT_EQ(heap.DelayedFreeCount(), 0u);
    heap.Release(big);
    EXPECT_EQ(heap.Allocate(300 * KB), nullptr) << "more than the whole core";
    EXPECT_EQ(heap.DelayedFreeCount(), 0u);
    EXPECT_TRUE(heap.log.messages.empty());
}

TEST(GeneralAllocatorDebugTest, RecordsSurviveReallocation)
{
    DebugHeap heap;
    const uint32_t flags = GeneralAllocatorDebug::RecordFlag(GeneralAllocatorDebug::kRecordOwner) |
                           GeneralAllocatorDebug::RecordFlag(GeneralAllocatorDebug::kRecordSlack) |
                           GeneralAllocatorDebug::RecordFlag(GeneralAllocatorDebug::kRecordContext);
    heap.SetContextValue(77);
    auto* p = Bytes(heap.AllocateDebug(100, 0, flags, "engine", "Car/Engine.cpp", 12));
    for (int i = 0; i < 100; ++i)
        p[i] = static_cast<uint8_t>(i);
    uint64_t serial = 0;
    ASSERT_EQ(heap.ReadDebugRecord(p, GeneralAllocatorDebug::kRecordSerial, &serial, 8), 8u);
    EXPECT_EQ(serial, heap.GetAllocationSerial());
    void* blocker = heap.Allocate(50); // so that growth must move the block
    const size_t recordsBefore = heap.DebugRecordBytes(p);

    auto* q = Bytes(heap.Reallocate(p, 5000));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(q[i], static_cast<uint8_t>(i));
    EXPECT_TRUE(AllEqual(q + 100, 4900, 0xCD)) << "new bytes carry the new fill";
    EXPECT_EQ(RecordWord(heap, q, GeneralAllocatorDebug::kRecordSize), 5000u);
    EXPECT_EQ(RecordWord(heap, q, GeneralAllocatorDebug::kRecordContext), 77u);
    char name[16] = {};
    EXPECT_EQ(heap.ReadDebugRecord(q, GeneralAllocatorDebug::kRecordName, name, sizeof(name)), 7u);
    EXPECT_STREQ(name, "engine");
    uint64_t serialAfter = 0;
    heap.ReadDebugRecord(q, GeneralAllocatorDebug::kRecordSerial, &serialAfter, 8);
    EXPECT_EQ(serialAfter, serial) << "the record keeps the first allocation's number";
    GeneralAllocator* owner = nullptr;
    heap.ReadDebugRecord(q, GeneralAllocatorDebug::kRecordOwner, &owner, sizeof(owner));
    EXPECT_EQ(owner, &heap);
    EXPECT_EQ(RecordWord(heap, q, GeneralAllocatorDebug::kRecordSlack), heap.ChunkSizeOf(q) - 5000);
    EXPECT_GE(GuardLength(heap, q), 1250u) << "the guard is rebuilt for the new size";
    EXPECT_GT(heap.DebugRecordBytes(q), recordsBefore);
    EXPECT_TRUE(heap.VerifyGuardFill(q));
    q[5000] = 0;
    EXPECT_FALSE(heap.VerifyGuardFill(q));
    q[5000] = 0xAB;

    auto* r = Bytes(heap.Reallocate(q, 40)); // shrinks in place
    EXPECT_EQ(r, q);
    EXPECT_EQ(RecordWord(heap, r, GeneralAllocatorDebug::kRecordSize), 40u);
    EXPECT_EQ(GuardLength(heap, r) >= 10u && GuardLength(heap, r) < 1250u, true);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(r[i], static_cast<uint8_t>(i));
    r[40] = 0;
    EXPECT_FALSE(heap.VerifyGuardFill(r));
    r[40] = 0xAB;
    EXPECT_EQ(heap.ValidateHeap(3), 0);
    heap.Release(r);
    heap.Release(blocker);
    EXPECT_EQ(heap.log.Count("VerifyGuardFill failure"), 2u);
    EXPECT_EQ(heap.log.messages.size(), 2u);
    void* fresh = heap.Reallocate(nullptr, 30);
    EXPECT_EQ(RecordWord(heap, fresh, GeneralAllocatorDebug::kRecordSize), 30u);
    heap.Release(fresh);
    EXPECT_EQ(heap.ValidateHeap(3), 0);
}

TEST(GeneralAllocatorDebugTest, RecordReadsAndWrites)
{
    DebugHeap heap;
    heap.SetDefaultRecordFlags(
        GeneralAllocatorDebug::RecordFlag(GeneralAllocatorDebug::kRecordSize));
    // Find a request whose chunk leaves 7 spare bytes beyond the request and the records.
    void* p = nullptr;
    size_t spare = 0;
    for (size_t n = 90; n < 130 && spare != 7; ++n)
    {
        heap.Release(p);
        p = heap.Allocate(n);
        spare = static_cast<size_t>(heap.UsableSize(p)) - n - heap.DebugRecordBytes(p);
    }
    ASSERT_EQ(spare, 7u);
    const size_t request = RecordWord(heap, p, GeneralAllocatorDebug::kRecordSize);
    EXPECT_EQ(heap.DebugRecordBytes(p), 2u + 8u);

    const char tag[4] = {'a', 'b', 'c', 'd'};
    EXPECT_TRUE(heap.WriteDebugRecord(p, 40, tag, 3)); // 3 data bytes + 4 take the spare 7
    EXPECT_FALSE(heap.WriteDebugRecord(p, 41, tag, 1)) << "never into the requested bytes";
    EXPECT_TRUE(AllEqual(Bytes(p), request, 0xCD));
    char read[8] = {};
    const void* at = nullptr;
    EXPECT_EQ(heap.ReadDebugRecord(p, 40, read, 2, GeneralAllocatorDebug::kLocationInBlock, &at),
              3u);
    EXPECT_EQ(std::string(read, 2), "ab") << "copies at most the buffer";
    EXPECT_EQ(at, static_cast<const void*>(Bytes(p) + request));
    // A shorter replacement zero-fills the rest; a longer one zero-fills and fails.
    EXPECT_TRUE(heap.WriteDebugRecord(p, 40, "x", 1));
    EXPECT_EQ(heap.ReadDebugRecord(p, 40, read, sizeof(read)), 3u);
    EXPECT_EQ(std::memcmp(read, "x\0\0", 3), 0);
    EXPECT_FALSE(heap.WriteDebugRecord(p, 40, "1234", 4));
    EXPECT_EQ(heap.ReadDebugRecord(p, 40, read, sizeof(read)), 3u);
    EXPECT_EQ(std::memcmp(read, "\0\0\0", 3), 0);
    EXPECT_EQ(heap.ReadDebugRecord(p, 99, read, sizeof(read)), 0u) << "missing";
    EXPECT_FALSE(heap.WriteDebugRecord(p, 0, tag, 4));
    EXPECT_FALSE(heap.WriteDebugRecord(p, 42, tag, 4, GeneralAllocatorDebug::kLocationSeparate))
        << "no separate buffers";
    int local = 0;
    EXPECT_EQ(heap.ReadDebugRecord(&local, 2, nullptr, 0), 0u) << "not a block of the heap";
    EXPECT_FALSE(heap.WriteDebugRecord(&local, 40, tag, 4));
    heap.Release(p);
    EXPECT_TRUE(heap.log.messages.empty());
}

TEST(GeneralAllocatorDebugTest, SeparateRecordsThroughTheHashTable)
{
    DebugHeap heap;
    void* before = heap.Allocate(100); // made before separate records exist
    heap.SetOption(GeneralAllocatorDebug::kOptionSeparateRecords, 1);
    ASSERT_TRUE(heap.SetDefaultRecordLocation(GeneralAllocatorDebug::kLocationSeparate));
    void* p = heap.AllocateDebug(100, GeneralAllocator::kFlagHigh, 0, "wheel");
    EXPECT_EQ(heap.DebugRecordBytes(p, GeneralAllocatorDebug::kLocationInBlock),
              static_cast<size_t>(heap.UsableSize(p)) - 100)
        << "only the guard stays in the block, from the end of the request";
    EXPECT_GE(heap.DebugRecordBytes(p, GeneralAllocatorDebug::kLocationSeparate),
              2u + 8u + 8u + 12u);
    EXPECT_EQ(RecordWord(heap, p, GeneralAllocatorDebug::kRecordSize,
                         GeneralAllocatorDebug::kLocationSeparate),
              100u);
    EXPECT_EQ(RecordWord(heap, p, GeneralAllocatorDebug::kRecordFlags),
              GeneralAllocator::kFlagHigh);
    // A record added later grows the buffer.
    const std::string note(300, 'n');
    EXPECT_TRUE(heap.WriteDebugRecord(p, 50, note.data(), note.size()));
    std::string back(300, '\0');
    EXPECT_EQ(heap.ReadDebugRecord(p, 50, back.data(), back.size()), 300u);
    EXPECT_EQ(back, note);
    EXPECT_EQ(heap.FindBlock(p, 1), p);
    EXPECT_EQ(heap.FindBlock(before, 1), nullptr) << "not in the table";

    // Reallocation moves the table entry.
    void* blocker = heap.Allocate(10);
    void* q = heap.Reallocate(p, 3000);
    ASSERT_NE(q, p);
    EXPECT_EQ(RecordWord(heap, q, GeneralAllocatorDebug::kRecordSize,
                         GeneralAllocatorDebug::kLocationSeparate),
              3000u);
    EXPECT_EQ(heap.ReadDebugRecord(q, 50, nullptr, 0), 300u);
    EXPECT_EQ(heap.FindBlock(q, 1), q);

    heap.Release(before); // unknown to the table: left alone
    EXPECT_GT(heap.UsableSize(before), 100);
    heap.SetOption(GeneralAllocatorDebug::kOptionSeparateRecords, 0);
    EXPECT_EQ(heap.ReadDebugRecord(q, 50, nullptr, 0), 300u) << "refused while separate is default";
    EXPECT_EQ(heap.ValidateHeap(3), 1) << "the block made before is not in the table";
    heap.Release(q);
    heap.Release(blocker);

    // Enough blocks to grow the table past its 4096 buckets.
    std::vector<void*> blocks;
    for (size_t i = 0; i < 3000; ++i)
        blocks.push_back(heap.Allocate(16 + i % 40));
    for (size_t i = 0; i < blocks.size(); i += 97)
        EXPECT_EQ(RecordWord(heap, blocks[i], GeneralAllocatorDebug::kRecordSize), 16 + i % 40);
    EXPECT_EQ(heap.ValidateHeap(3), 1);
    for (void* b : blocks)
        heap.Release(b);
    EXPECT_TRUE(heap.log.messages.empty());

    ASSERT_TRUE(heap.SetDefaultRecordLocation(GeneralAllocatorDebug::kLocationInBlock));
    heap.SetOption(GeneralAllocatorDebug::kOptionSeparateRecords, 0);
    heap.Release(before); // now an ordinary block again
    EXPECT_EQ(heap.UsableSize(before), -1);
    EXPECT_FALSE(heap.SetDefaultRecordLocation(GeneralAllocatorDebug::kLocationSeparate));
    EXPECT_EQ(heap.ValidateHeap(3), 0);
}

TEST(GeneralAllocatorDebugTest, MetadataFromAnotherAllocator)
{
    GeneralAllocator meta(nullptr, 512 * KB);
    GeneralAllocator::Usage usage;
    {
        DebugHeap heap;
        ASSERT_TRUE(heap.SetMetadataAllocator(&meta));
        heap.SetOption(GeneralAllocatorDebug::kOptionSeparateRecords, 1);
        std::vector<void*> blocks;
        for (int i = 0; i < 50; ++i)
            blocks.push_back(heap.AllocateDebug(40, 0, 0, "part"));
        meta.GetUsage(usage);
        EXPECT_EQ(usage.inUseChunkCount, 1u + 50u * 2u) << "buckets, then a buffer and an entry";
        EXPECT_FALSE(heap.SetMetadataAllocator(nullptr)) << "the table lives in the other heap";
        for (size_t i = 0; i < 25; ++i)
            heap.Release(blocks[i]);
        meta.GetUsage(usage);
        EXPECT_EQ(usage.inUseChunkCount, 1u + 25u * 2u);
        EXPECT_EQ(heap.ValidateHeap(3), 0);
        heap.Shutdown(); // gives the other allocator its memory back
        meta.GetUsage(usage);
        EXPECT_EQ(usage.inUseChunkCount, 0u);
        EXPECT_TRUE(heap.log.messages.empty());
    }
    EXPECT_EQ(meta.ValidateHeap(3), 0);
}

TEST(GeneralAllocatorDebugTest, Statistics)
{
    DebugHeap heap;
    void* uncounted = heap.Allocate(10);
    heap.SetOption(GeneralAllocatorDebug::kOptionStatistics, 1);
    void* a = heap.Allocate(100);
    void* b = heap.Allocate(1000);
    void* m = heap.Allocate(100, GeneralAllocator::kFlagMapped);
    const size_t chunkBytes = heap.ChunkSizeOf(a) + heap.ChunkSizeOf(b) + heap.ChunkSizeOf(m);
    const size_t recordBytes =
        heap.DebugRecordBytes(a) + heap.DebugRecordBytes(b) + heap.DebugRecordBytes(m);
    GeneralAllocatorDebug::Statistics s[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(heap.GetStatistics(i, s[i]));
    EXPECT_EQ(s[0].currentBlocks, 3u);
    EXPECT_EQ(s[0].allocations, 3u);
    EXPECT_EQ(s[0].peakBlocks, 3u);
    EXPECT_EQ(s[0].currentBytes, chunkBytes);
    EXPECT_EQ(s[0].bytesAllocated, chunkBytes);
    EXPECT_EQ(s[0].peakBytes, chunkBytes);
    EXPECT_EQ(s[1].currentBytes, 3u * 8u);
    EXPECT_EQ(s[2].currentBytes, recordBytes);
    EXPECT_EQ(s[1].currentBytes + s[2].currentBytes + s[3].currentBytes, s[0].currentBytes);
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_EQ(s[i].currentBlocks, 3u) << "block counters come from record 0";
        EXPECT_EQ(s[i].allocations, 3u);
    }
    heap.Release(a);
    heap.Release(m);
    heap.Release(uncounted); // never goes below zero
    ASSERT_TRUE(heap.GetStatistics(0, s[0]));
    EXPECT_EQ(s[0].currentBlocks, 0u);
    EXPECT_EQ(s[0].releases, 3u);
    EXPECT_EQ(s[0].peakBlocks, 3u);
    EXPECT_EQ(s[0].peakBytes, chunkBytes);
    heap.Release(b);
    const uint64_t serial = heap.GetAllocationSerial();
    EXPECT_EQ(serial, 4u);
    heap.SetOption(GeneralAllocatorDebug::kOptionStatistics, 0);
    heap.Release(heap.Allocate(10));
    ASSERT_TRUE(heap.GetStatistics(0, s[0]));
    EXPECT_EQ(s[0].allocations, 3u) << "off: not counted";
    EXPECT_EQ(heap.GetAllocationSerial(), serial + 1) << "the serial always counts";
}

TEST(GeneralAllocatorDebugTest, FillChangesRewriteExistingMemory)
{
    DebugHeap heap;
    heap.SetDelayedFreePolicy(GeneralAllocatorDebug::kDelayedFreeCount, 10);
    auto* live = Bytes(heap.Allocate(100));
    auto* queued = Bytes(heap.Allocate(100));
    auto* freed = Bytes(heap.Allocate(100));
    void* keep = heap.Allocate(100); // keeps `freed` from joining the top
    heap.Release(queued);
    heap.Release(freed);
    heap.FlushDelayedFrees(); // both free now, joined into one chunk
    queued = Bytes(heap.Allocate(100));
    heap.Release(queued);
    ASSERT_TRUE(heap.IsDelayedFree(queued));
    EXPECT_TRUE(AllEqual(freed + 16, 100, 0xDD)) << "free fill past the header and links";

    heap.SetFillValues(0x11, 0x22, 0x33, 0x44, 0x55);
    EXPECT_TRUE(AllEqual(freed + 16, 100, 0x11));
    EXPECT_TRUE(AllEqual(queued + kLinks, 100 - kLinks, 0x22));
    EXPECT_TRUE(AllEqual(live + 100, GuardLength(heap, live), 0x44));
    EXPECT_TRUE(heap.VerifyGuardFill(live));
    auto* fresh = Bytes(heap.Allocate(60));
    EXPECT_TRUE(AllEqual(fresh, 60, 0x33));
    EXPECT_TRUE(AllEqual(fresh + 60, GuardLength(heap, fresh), 0x44));
    EXPECT_EQ(heap.ValidateHeap(2), 0);

    // Fill 1: no delayed frees, no guard, no new fill.
    heap.SetFillValues(0x11, 1, 1, 1, 0x55);
    EXPECT_EQ(heap.DelayedFreeCount(), 0u);
    EXPECT_FALSE(heap.SetDelayedFreePolicy(GeneralAllocatorDebug::kDelayedFreeCount, 3));
    EXPECT_EQ(heap.DefaultRecordFlags() & GeneralAllocatorDebug::kRecordFlagGuard, 0u);
    heap.Release(fresh);
    auto* again = Bytes(heap.Allocate(60)); // a chunk free since the fills changed
    EXPECT_TRUE(AllEqual(again + 16, 40, 0x11)) << "not filled: the free fill shows";
    EXPECT_EQ(GuardLength(heap, again), 0u);
    for (void* p : {static_cast<void*>(live), static_cast<void*>(again), keep})
        heap.Release(p);
    EXPECT_EQ(heap.ValidateHeap(3), 0);
    EXPECT_TRUE(heap.log.messages.empty());
}

TEST(GeneralAllocatorDebugTest, ZeroedAlignedAndMultiple)
{
    DebugHeap heap;
    auto* z = Bytes(heap.AllocateZeroed(10, 30));
    EXPECT_TRUE(AllEqual(z, 300, 0));
    EXPECT_EQ(RecordWord(heap, z, GeneralAllocatorDebug::kRecordSize), 300u);
    EXPECT_EQ(heap.AllocateZeroed(SIZE_MAX / 2, 4), nullptr);

    auto* a = Bytes(heap.AllocateAlignedDebug(100, 256, 16, 0, 0, "aligned"));
    EXPECT_EQ((reinterpret_cast<uintptr_t>(a) + 16) % 256, 0u);
    uint32_t alignment[2] = {};
    EXPECT_EQ(heap.ReadDebugRecord(a, GeneralAllocatorDebug::kRecordAlignment, alignment, 8), 8u);
    EXPECT_EQ(alignment[0], 256u);
    EXPECT_EQ(alignment[1], 16u);
    auto* m = Bytes(heap.AllocateAligned(1000, 4096, 0, GeneralAllocator::kFlagMapped));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % 4096, 0u);
    EXPECT_EQ(heap.MappedCount(), 1u);
    EXPECT_TRUE(heap.ValidateBlock(m));
    EXPECT_EQ(heap.FindBlock(m, 1), m);
    EXPECT_EQ(heap.ValidateHeap(3), 0);
    heap.Release(m);
    EXPECT_EQ(heap.MappedCount(), 0u);

    heap.Release(z);
    heap.Release(a);
    const size_t sizes[] = {10, 100, 1000};
    for (int separate = 0; separate < 2; ++separate)
    {
        heap.SetOption(GeneralAllocatorDebug::kOptionSeparateRecords, separate);
        void** blocks = heap.AllocateMultiple(3, sizes, false, nullptr);
        ASSERT_NE(blocks, nullptr);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_GE(heap.UsableSize(blocks[i]), static_cast<int64_t>(sizes[i]) + 2);
            std::memset(blocks[i], 0x77, sizes[i]);
        }
        void* given[4];
        EXPECT_EQ(heap.AllocateMultiple(4, sizes, true, given), given);
        for (void* g : given)
            heap.Release(g);
        for (int i = 0; i < 3; ++i)
            heap.Release(blocks[i]);
        heap.Release(blocks);
        EXPECT_EQ(heap.ValidateHeap(3), 0);
    }
    EXPECT_TRUE(heap.log.messages.empty());
}

TEST(GeneralAllocatorDebugTest, AlignedMappedChunkIsFoundByTheBaseInspection)
{
    GeneralAllocator heap(nullptr, 256 * KB);
    void* m = heap.AllocateAligned(1000, 4096, 0, GeneralAllocator::kFlagMapped);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % 4096, 0u);
    EXPECT_TRUE(heap.ValidateChunk(
        reinterpret_cast<const GeneralAllocator::Chunk*>(static_cast<char*>(m) - 8)));
    EXPECT_EQ(heap.FindBlock(m, 1), m);
    EXPECT_EQ(heap.FindBlock(static_cast<char*>(m) + 100, 0), m);
    EXPECT_EQ(heap.ValidateHeap(3), 0);
    bool seen = false;
    heap.ForEachBlock(
        [](const GeneralAllocator::WalkEntry& e, void* context)
        {
            *static_cast<bool*>(context) |= e.mapped && e.usableSize >= 1000;
            return true;
        },
        &seen, GeneralAllocator::kWalkInUse);
    EXPECT_TRUE(seen);
    heap.Release(m);
    EXPECT_EQ(heap.MappedBytes(), 0u);
}

TEST(GeneralAllocatorDebugTest, DescriptionsTracesAndWalks)
{
    DebugHeap heap;
    void* p =
        heap.AllocateDebug(100, GeneralAllocator::kFlagHigh, 0, "wheel", "/src/car/Wheel.cpp", 42);
    char text[4000];
    ASSERT_GT(heap.DescribeBlock(p, text, sizeof(text)), 0u);
    const std::string line = text;
    EXPECT_NE(line.find("flags: high\t"), std::string::npos) << line;
    EXPECT_NE(line.find("name: wheel\t"), std::string::npos) << line;
    EXPECT_NE(line.find("loc: /src/car/Wheel.cpp, 42\t"), std::string::npos) << line;
    EXPECT_LT(line.find("data: "), line.find("flags:"));

    struct Case
    {
        const char* file;
        int32_t line;
        const char* extra;
        size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"/a/b/c.cpp", 12, nullptr, 64, "c.cpp, 12"},
        {"C:\\x\\y.h", 3, "hot path", 64, "y.h, 3, hot path"},
        {"/a/b/c.cpp", 12, nullptr, 6, "c.cpp"},
        {nullptr, 0, nullptr, 64, ", 0"},
    };
    for (const Case& c : cases)
    {
        char out[64];
        const size_t n = GeneralAllocatorDebug::LocationText(c.file, c.line, c.extra, out, c.size);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(n, std::strlen(c.expected));
    }

    heap.SetDelayedFreePolicy(GeneralAllocatorDebug::kDelayedFreeCount, 10);
    heap.Release(heap.Allocate(200));
    EXPECT_EQ(heap.DelayedFreeCount(), 1u);
    std::string trace;
    heap.TraceBlocks([](void* context, const char* t) { *static_cast<std::string*>(context) += t; },
                     &trace, GeneralAllocator::kWalkInUse);
    EXPECT_EQ(heap.DelayedFreeCount(), 0u) << "a walk releases the queue first";
    EXPECT_NE(trace.find("name: wheel\t"), std::string::npos);
    EXPECT_EQ(trace.find("name: wheel\t"), trace.rfind("name: wheel\t"));
    heap.Release(p);
    EXPECT_TRUE(heap.log.messages.empty());
}

class GeneralAllocatorDebugThreads : public ::testing::TestWithParam<int>
{
};

TEST_P(GeneralAllocatorDebugThreads, SharedHeapStaysSound)
{
    DebugHeap heap(4 * MB);
    heap.SetOption(GeneralAllocatorDebug::kOptionStatistics, 1);
    heap.SetDelayedFreePolicy(GeneralAllocatorDebug::kDelayedFreeCount, 16);
    if (GetParam())
    {
        heap.SetOption(GeneralAllocatorDebug::kOptionSeparateRecords, 1);
        heap.SetDefaultRecordLocation(GeneralAllocatorDebug::kLocationSeparate);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&heap, t]
            {
                std::mt19937 random(static_cast<uint32_t>(t + 1));
                struct Live
                {
                    uint8_t* p;
                    size_t n;
                };
                std::vector<Live> live;
                for (int op = 0; op < 1500; ++op)
                {
                    const uint32_t r = random();
                    if (live.size() < 40 && (r % 3 != 0 || live.empty()))
                    {
                        const size_t n = 1 + r % 2000;
                        auto* p = static_cast<uint8_t*>(heap.AllocateDebug(n, 0, 0, "thread"));
                        ASSERT_NE(p, nullptr);
                        std::memset(p, t + 1, n);
                        live.push_back({p, n});
                        continue;
                    }
                    const size_t i = r % live.size();
                    for (size_t k = 0; k < live[i].n; k += 97)
                        ASSERT_EQ(live[i].p[k], t + 1);
                    if (r % 5 == 0)
                    {
                        const size_t n = 1 + (r >> 8) % 3000;
                        auto* q = static_cast<uint8_t*>(heap.Reallocate(live[i].p, n));
                        ASSERT_NE(q, nullptr);
                        std::memset(q, t + 1, n);
                        live[i] = {q, n};
                    }
                    else
                    {
                        heap.Release(live[i].p);
                        live[i] = live.back();
                        live.pop_back();
                    }
                }
                for (const Live& l : live)
                    heap.Release(l.p);
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(heap.ValidateHeap(3), 0);
    heap.FlushDelayedFrees();
    GeneralAllocatorDebug::Statistics s[4];
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(heap.GetStatistics(i, s[i]));
        EXPECT_EQ(s[i].currentBytes, 0u) << i;
        EXPECT_EQ(s[i].bytesAllocated, s[i].bytesReleased) << i;
    }
    EXPECT_EQ(s[0].currentBlocks, 0u);
    EXPECT_EQ(s[0].allocations, s[0].releases);
    EXPECT_EQ(s[0].allocations, heap.GetAllocationSerial());
    EXPECT_TRUE(heap.log.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(RecordPlaces, GeneralAllocatorDebugThreads, ::testing::Values(0, 1));

TEST(GeneralAllocatorDebugDeathTest, FailedCheckStopsTheProgramWithoutAHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            GeneralAllocatorDebug heap(nullptr, 256 * KB);
            auto* p = static_cast<uint8_t*>(heap.Allocate(100));
            p[100] = 0;
            heap.Release(p);
        },
        "GeneralAllocatorDebug::VerifyGuardFill failure\\.");
}

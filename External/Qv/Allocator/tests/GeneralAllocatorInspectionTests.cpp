// Tests of the general allocator's inspection: FindBlock modes, chunk states, validation of a
// sound heap after a stress run and of planted corruptions, live and snapshot walks, block
// descriptions and their room rules, the trace, and the error-text table.
#include "External/Qv/Allocator/GeneralAllocator.h"
#include "External/Qv/Allocator/GeneralAllocatorInspection.h"
#include "External/Qv/Allocator/detail/BlockText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using Qv::Allocator::GeneralAllocator;

namespace
{

constexpr size_t KB = 1024;
constexpr size_t MB = 1024 * 1024;

// A single-core heap of about `size` bytes whose internals the corruption tests may touch.
class InspectedAllocator : public GeneralAllocator
{
public:
    explicit InspectedAllocator(size_t size = 1 * MB)
    {
        SetOption(kOptionCoreReserveSize, 64 * KB);
        Init(nullptr, size - 128);
    }
    uint32_t* BinMap() { return m_binMap; }
    Chunk* Top() { return m_top; }
};

GeneralAllocator::Chunk* ChunkOf(void* p)
{
    return reinterpret_cast<GeneralAllocator::Chunk*>(static_cast<char*>(p) - 8);
}

char* Bytes(void* p)
{
    return static_cast<char*>(p);
}

std::vector<GeneralAllocator::WalkEntry> Collect(GeneralAllocator& heap,
                                                 GeneralAllocator::WalkContext* walk)
{
    std::vector<GeneralAllocator::WalkEntry> entries;
    while (const GeneralAllocator::WalkEntry* e = heap.WalkNext(walk))
        entries.push_back(*e);
    return entries;
}

bool SameEntries(const std::vector<GeneralAllocator::WalkEntry>& a,
                 const std::vector<GeneralAllocator::WalkEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], offsetof(GeneralAllocator::WalkEntry, mapped) + 1) != 0)
            return false;
    return true;
}

std::string Hex12(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%012llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

} // namespace

TEST(GeneralAllocatorInspectionTest, ErrorTextTable)
{
    // Keyed by the named codes rather than by position, so that a code and its text cannot drift
    // apart. The texts are the library's documented messages, spelling included; no operation of
    // the allocator reports a code today, so the table is the only way to reach them.
    using namespace Qv::Allocator;
    struct Case
    {
        AllocatorError code;
        const char* text;
    };
    const Case cases[] = {
        {kErrorBadUserPointer, "Bad user pointer."},
        {kErrorInvalidInput, "Invalid input."},
        {kErrorHeapCorrupted, "Heap structures are corrupted."},
        {kErrorChunkNotInHeap, "Chunk doesn't belong to heap."},
        {kErrorUninitialized, "Heap is unintialized."},
        {kErrorSnapshotMemory, "Snapshot memory exhaustion."},
        {kErrorTraceMemory, "Trace memory exhaustion."},
        {kErrorOperatingSystem, "Operating system error."},
        {kErrorChunkFill, "Chunk has fill error."},
        {kErrorAlignmentInvalid, "Requested alignment is invalid."},
        {kErrorSizeTooLarge, "Requested size is too large."},
        {kErrorCoreInvalid, "Supplied core is invalid."},
        {kErrorReportContextInvalid, "Report context is invalid."},
        {kErrorInternal, "Internal error."},
        {kErrorChunkCorrupted, "Chunk is corrupted."},
        {kErrorUnknown, "Unknown error."},
    };
    static_assert(sizeof(cases) / sizeof(cases[0]) == kErrorCount);
    bool seen[kErrorCount] = {};
    for (const Case& c : cases)
    {
        ASSERT_GE(c.code, 0);
        ASSERT_LT(c.code, kErrorCount);
        EXPECT_FALSE(seen[c.code]) << c.code;
        seen[c.code] = true;
        EXPECT_STREQ(GetErrorText(c.code), c.text) << c.code;
    }
    // Every code has a text of its own; anything outside the table reads as the unknown error.
    for (int32_t i = 0; i < kErrorCount; ++i)
        for (int32_t j = i + 1; j < kErrorCount; ++j)
            EXPECT_STRNE(GetErrorText(i), GetErrorText(j)) << i << " " << j;
    for (int32_t outside : {-1, int32_t(kErrorCount), 1000, INT32_MIN, INT32_MAX})
        EXPECT_STREQ(GetErrorText(outside), "Unknown error.") << outside;
}

TEST(GeneralAllocatorInspectionTest, FindBlockModes)
{
    InspectedAllocator heap;
    char* a = Bytes(heap.Allocate(100));
    char* b = Bytes(heap.Allocate(100));
    ASSERT_TRUE(a && b);
    const size_t usable = static_cast<size_t>(heap.UsableSize(a));

    struct Case
    {
        const char* address;
        int32_t mode;
        const void* expected;
    };
    const Case cases[] = {
        {a, 1, a},
        {a + 8, 1, nullptr}, // 8 bytes into a block is no user pointer
        {a + 8, 0, a},       // but lies inside that block
        {a, 0, a},
        {a + usable - 1, 0, a}, // the last usable byte lies in the next chunk's first word
        {a + 8, -1, a + 8},     // any address inside a core
        {b, 1, b},
        {a - 2, 0, nullptr}, // the block's own header
        {a, 2, nullptr},     // other modes answer nothing
        {a, -2, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heap.FindBlock(c.address, c.mode), c.expected)
            << "offset " << (c.address - a) << " mode " << c.mode;

    char outside[16];
    EXPECT_EQ(heap.FindBlock(outside, -1), nullptr);
    EXPECT_EQ(heap.FindBlock(outside, 0), nullptr);

    // A released block no longer matches; the top chunk never does.
    char* c = Bytes(heap.Allocate(100));
    char* d = Bytes(heap.Allocate(100));
    heap.Release(c);
    EXPECT_EQ(heap.FindBlock(c, 1), nullptr);
    EXPECT_EQ(heap.FindBlock(c + 4, 0), nullptr);
    EXPECT_EQ(heap.FindBlock(Bytes(heap.Top()) + 8, 1), nullptr);
    EXPECT_EQ(heap.FindBlock(Bytes(heap.Top()) + 8, -1), Bytes(heap.Top()) + 8);

    // Mapped chunks answer like blocks in cores.
    char* m = Bytes(heap.Allocate(300 * KB, GeneralAllocator::kFlagMapped));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(heap.FindBlock(m, 1), m);
    EXPECT_EQ(heap.FindBlock(m + 1000, 1), nullptr);
    EXPECT_EQ(heap.FindBlock(m + 1000, 0), m);
    EXPECT_EQ(heap.FindBlock(m + 1000, -1), m + 1000);
    heap.Release(m);
    EXPECT_EQ(heap.FindBlock(m, 1), nullptr);
    heap.Release(a);
    heap.Release(b);
    heap.Release(d);
}

TEST(GeneralAllocatorInspectionTest, ChunkStateAndHighBlocks)
{
    InspectedAllocator heap;
    void* a = heap.Allocate(200);
    void* b = heap.Allocate(200);
    void* c = heap.Allocate(200);
    heap.Release(b);
    EXPECT_EQ(heap.ChunkState(heap.Top()), 3);
    EXPECT_EQ(heap.ChunkState(ChunkOf(b)), 2); // on the unsorted list
    EXPECT_EQ(heap.ChunkState(ChunkOf(a)), 0);
    heap.Release(heap.Allocate(1000)); // drains b into its bin
    EXPECT_EQ(heap.ChunkState(ChunkOf(b)), 2);

    void* low = heap.Allocate(64 * KB);
    void* high = heap.Allocate(64 * KB, GeneralAllocator::kFlagHigh);
    EXPECT_TRUE(heap.IsHighBlock(high));
    EXPECT_FALSE(heap.IsHighBlock(low));
    int outside = 0;
    EXPECT_FALSE(heap.IsHighBlock(&outside));
    // A second core ends the boundary: nothing is high any more.
    alignas(16) static char second[64 * KB];
    ASSERT_TRUE(heap.AddCore(second, sizeof(second)));
    EXPECT_FALSE(heap.IsHighBlock(high));
    heap.Release(low);
    heap.Release(high);
    heap.Release(a);
    heap.Release(c);
    EXPECT_EQ(heap.ValidateHeap(3), 0);
}

TEST(GeneralAllocatorInspectionTest, SoundHeapAfterStressValidatesToZero)
{
    InspectedAllocator heap(4 * MB);
    heap.SetOption(GeneralAllocator::kOptionMappedThreshold, 256 * KB);
    std::mt19937 random(1234);
    std::vector<void*> live;
    for (int step = 0; step < 20000; ++step)
    {
        const uint32_t pick = random() % 100;
        if (pick < 45 || live.empty())
        {
            size_t size = random() % 100 < 95 ? random() % 2000 : random() % (600 * KB);
            void* p =
                (random() % 4 == 0)
                    ? heap.AllocateAligned(size, size_t(16) << (random() % 5), 0)
                    : heap.Allocate(size, random() % 8 == 0 ? GeneralAllocator::kFlagHigh : 0);
            if (p)
            {
                std::memset(p, 0x5A, size < 64 ? size : 64);
                live.push_back(p);
            }
        }
        else if (pick < 55)
        {
            size_t index = random() % live.size();
            if (void* p = heap.Reallocate(live[index], random() % 4000))
                live[index] = p;
        }
        else
        {
            size_t index = random() % live.size();
            heap.Release(live[index]);
            live[index] = live.back();
            live.pop_back();
        }
        if (step % 2500 == 0)
        {
            ASSERT_EQ(heap.ValidateHeap(3), 0) << "step " << step;
        }
    }
    EXPECT_EQ(heap.ValidateHeap(1), 0);
    EXPECT_EQ(heap.ValidateHeap(2), 0);
    EXPECT_EQ(heap.ValidateHeap(3), 0);
    for (void* p : live)
    {
        EXPECT_TRUE(heap.ValidateChunk(ChunkOf(p)));
        heap.Release(p);
    }
    EXPECT_EQ(heap.ValidateHeap(3), 0);
}

// A heap with two free chunks sorted into bin 26 (208-byte chunks) between in-use blocks.
class CorruptionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (void*& p : m_blocks)
        {
            p = m_heap.Allocate(200);
            std::memset(p, 0, 200);
        }
        m_heap.Release(m_blocks[2]);
        m_heap.Release(m_blocks[5]);
        m_blocks[10] = m_heap.Allocate(1000); // drains the unsorted list into the bins
        ASSERT_EQ(m_heap.ChunkState(ChunkOf(m_blocks[2])), 2);
        ASSERT_EQ(m_heap.ValidateHeap(3), 0);
    }
    InspectedAllocator m_heap;
    void* m_blocks[11] = {};
};

TEST_F(CorruptionTest, EachPlantedCorruptionIsFoundAndItsRepairIsSound)
{
    GeneralAllocator::Chunk* freeChunk = ChunkOf(m_blocks[2]);
    GeneralAllocator::Chunk* afterFree = ChunkOf(m_blocks[3]);
    GeneralAllocator::Chunk* inUse = ChunkOf(m_blocks[7]);
    const uint32_t bin = 208 / 8;

    // Footer of a free chunk.
    afterFree->prevSize += 8;
    EXPECT_GE(m_heap.ValidateHeap(3), 1);
    EXPECT_FALSE(m_heap.ValidateChunk(freeChunk));
    afterFree->prevSize -= 8;
    EXPECT_TRUE(m_heap.ValidateChunk(freeChunk));
    EXPECT_EQ(m_heap.ValidateHeap(3), 0);

    // A bin-map bit missing for a non-empty bin: exactly one fault, seen from level 2.
    m_heap.BinMap()[bin >> 5] &= ~(1u << (bin & 31));
    EXPECT_EQ(m_heap.ValidateHeap(1), 0);
    EXPECT_EQ(m_heap.ValidateHeap(2), 1);
    m_heap.BinMap()[bin >> 5] |= 1u << (bin & 31);
    EXPECT_EQ(m_heap.ValidateHeap(3), 0);

    // A broken back link.
    GeneralAllocator::Chunk* savedBk = freeChunk->bk;
    freeChunk->bk = ChunkOf(m_blocks[5]) == savedBk ? freeChunk->fd : ChunkOf(m_blocks[5]);
    EXPECT_GE(m_heap.ValidateHeap(2), 1);
    freeChunk->bk = savedBk;
    EXPECT_EQ(m_heap.ValidateHeap(3), 0);

    // A link pointing out of the heap is reported, not followed.
    GeneralAllocator::Chunk* savedFd = freeChunk->fd;
    freeChunk->fd = reinterpret_cast<GeneralAllocator::Chunk*>(uintptr_t(0x10));
    EXPECT_GE(m_heap.ValidateHeap(3), 1);
    freeChunk->fd = savedFd;
    EXPECT_EQ(m_heap.ValidateHeap(3), 0);

    // The size of an in-use chunk: the chunk walk of level 3 stops at it.
    inUse->sizeFlags += 16;
    EXPECT_EQ(m_heap.ValidateHeap(2), 0);
    EXPECT_GE(m_heap.ValidateHeap(3), 1);
    inUse->sizeFlags -= 16;
    EXPECT_EQ(m_heap.ValidateHeap(3), 0);
}

TEST_F(CorruptionTest, IndependentFaultsAreCountedOneEach)
{
    void* mapped = m_heap.Allocate(200 * KB, GeneralAllocator::kFlagMapped);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(m_heap.ValidateHeap(3), 0);
    const uint32_t bin = 208 / 8;
    m_heap.BinMap()[bin >> 5] &= ~(1u << (bin & 31));             // level 2
    m_heap.SetOption(GeneralAllocator::kOptionTopPad, 200000);    // level 2
    m_heap.SetOption(GeneralAllocator::kOptionMaxMappedCount, 0); // level 1: 1 mapped > 0
    EXPECT_EQ(m_heap.ValidateHeap(1), 1);
    EXPECT_EQ(m_heap.ValidateHeap(2), 3);
    EXPECT_EQ(m_heap.ValidateHeap(3), 3);
    m_heap.BinMap()[bin >> 5] |= 1u << (bin & 31);
    m_heap.SetOption(GeneralAllocator::kOptionTopPad, 64 * KB);
    m_heap.SetOption(GeneralAllocator::kOptionMaxMappedCount, 65536);
    EXPECT_EQ(m_heap.ValidateHeap(3), 0);
    m_heap.Release(mapped);
}

TEST(GeneralAllocatorInspectionTest, SnapshotWalkEqualsLiveWalk)
{
    InspectedAllocator heap;
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i)
        blocks.push_back(heap.Allocate(50 + i * 37));
    for (int i = 0; i < 40; i += 3)
        heap.Release(blocks[i]);
    void* mapped = heap.Allocate(256 * KB, GeneralAllocator::kFlagMapped);
    alignas(16) static char second[128 * KB];
    ASSERT_TRUE(heap.AddCore(second, sizeof(second)));
    void* inSecond = heap.Allocate(1000);

    using W = GeneralAllocator;
    const uint32_t flagSets[] = {W::kWalkInUse, W::kWalkFree, W::kWalkCores,
                                 W::kWalkInUse | W::kWalkFree | W::kWalkCores,
                                 W::kWalkInUse | W::kWalkFree | W::kWalkCores | W::kWalkInternal};
    std::vector<unsigned char> buffer(W::WalkContextSize(200));
    for (uint32_t flags : flagSets)
    {
        std::vector<unsigned char> liveBuffer(W::WalkContextSize(1));
        W::WalkContext* live = heap.WalkBegin(flags, false, liveBuffer.data(), liveBuffer.size());
        ASSERT_EQ(static_cast<void*>(live), liveBuffer.data());
        const auto liveEntries = Collect(heap, live);
        EXPECT_TRUE(heap.WalkEnd(live));

        W::WalkContext* snap = heap.WalkBegin(flags, true, buffer.data(), buffer.size());
        ASSERT_EQ(static_cast<void*>(snap), buffer.data());
        const auto snapEntries = Collect(heap, snap);
        EXPECT_TRUE(SameEntries(liveEntries, snapEntries)) << "flags " << flags;
        EXPECT_TRUE(heap.WalkEnd(snap));
        // Ended, a snapshot in the caller's buffer can be walked again.
        EXPECT_TRUE(SameEntries(Collect(heap, snap), snapEntries));
        EXPECT_TRUE(heap.WalkEnd(snap));
    }

    // A snapshot whose context the heap allocates for itself (an internal chunk) equals a live
    // walk taken while it is open; internal chunks show only with flag 16.
    const uint32_t all = W::kWalkInUse | W::kWalkFree | W::kWalkCores;
    W::WalkContext* snap = heap.WalkBegin(all, true);
    ASSERT_NE(snap, nullptr);
    EXPECT_NE(static_cast<void*>(snap), buffer.data());
    W::WalkContext* live = heap.WalkBegin(all, false, buffer.data(), buffer.size());
    EXPECT_TRUE(SameEntries(Collect(heap, live), Collect(heap, snap)));
    heap.WalkEnd(live);
    live = heap.WalkBegin(all | W::kWalkInternal, false, buffer.data(), buffer.size());
    size_t internal = 0;
    for (const auto& e : Collect(heap, live))
        internal += e.type == W::kWalkInternal;
    EXPECT_EQ(internal, 1u);
    heap.WalkEnd(live);
    heap.WalkEnd(snap);

    // Order and accounting: cores oldest first, each followed by its chunks; mapped chunks last.
    live = heap.WalkBegin(all, false, buffer.data(), buffer.size());
    const auto entries = Collect(heap, live);
    heap.WalkEnd(live);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().type, W::kWalkCores);
    EXPECT_EQ(entries.back().mapped, 1);
    EXPECT_EQ(entries.back().userAddress, mapped);
    size_t cores = 0;
    void* lastCore = nullptr;
    size_t committed = 0;
    size_t chunkBytes = 0;
    for (const auto& e : entries)
    {
        if (e.type == W::kWalkCores)
        {
            ++cores;
            lastCore = e.core;
            committed += e.size;
        }
        else if (!e.mapped)
        {
            EXPECT_EQ(e.core, lastCore);
            chunkBytes += e.size;
        }
    }
    EXPECT_EQ(cores, 2u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lastCore),
              (reinterpret_cast<uintptr_t>(second) + 15) & ~uintptr_t(15));
    EXPECT_EQ(chunkBytes + cores * (W::kCoreHeaderSize + W::kFenceSize), committed);

    // Contexts without the magic answer nothing.
    std::vector<unsigned char> junk(W::WalkContextSize(2), 0);
    EXPECT_EQ(heap.WalkNext(reinterpret_cast<W::WalkContext*>(junk.data())), nullptr);
    EXPECT_FALSE(heap.WalkEnd(reinterpret_cast<W::WalkContext*>(junk.data())));
    EXPECT_EQ(heap.WalkNext(nullptr), nullptr);

    // ForEachBlock stops when the function answers false.
    struct Count
    {
        int seen = 0;
        int stopAt = 5;
    } count;
    heap.ForEachBlock(
        [](const W::WalkEntry&, void* context)
        {
            auto* c = static_cast<Count*>(context);
            return ++c->seen < c->stopAt;
        },
        &count, all);
    EXPECT_EQ(count.seen, 5);
    heap.Release(inSecond);
    heap.Release(mapped);
    EXPECT_EQ(heap.ValidateHeap(3), 0);
}

TEST(GeneralAllocatorInspectionTest, RenderBlockData)
{
    const uint8_t bytes[] = {'A', '"', '\n', ' ', '!', '#', '&', '\'', '(', '~', 0x7F};
    char text[Qv::Allocator::detail::kDataTextSize];
    Qv::Allocator::detail::RenderBlockData(bytes, sizeof(bytes), text);
    std::string expected = "41 22 0a 20 21 23 26 27 28 7e 7f\tA.. !#&.(~.";
    expected.append(255 - expected.size(), ' ');
    EXPECT_EQ(std::string(text), expected);

    std::vector<uint8_t> many(100, 'z');
    Qv::Allocator::detail::RenderBlockData(many.data(), many.size(), text);
    EXPECT_EQ(std::strlen(text), 255u);
    EXPECT_EQ(text[63 * 3 - 1], '\t');
    EXPECT_EQ(std::string(text + 63 * 3, 63), std::string(63, 'z'));
    EXPECT_EQ(text[63 * 4], ' ');
}

TEST(GeneralAllocatorInspectionTest, DescribeBlockFieldsAndRoom)
{
    InspectedAllocator heap;
    char* p = Bytes(heap.Allocate(100)); // a 104-byte chunk: size shown 96
    std::memset(p, 'q', 100);
    char* guard = Bytes(heap.Allocate(100));

    char data[Qv::Allocator::detail::kDataTextSize];
    Qv::Allocator::detail::RenderBlockData(reinterpret_cast<uint8_t*>(p), 63, data);
    const std::string address = "addr: " + Hex12(p) + "\t";
    const std::string size = "size:         96 (      60)\t";
    const std::string dataField = std::string("data: ") + data + "\t";
    ASSERT_EQ(address.size() + 1, 22u);
    ASSERT_EQ(size.size() + 1, 29u);

    struct Case
    {
        size_t room;
        std::string expected;
    };
    const Case cases[] = {
        {0, ""},
        {23, ""},           // less than the address figure
        {24, address},      // exactly the figure: the field is written
        {21 + 29, address}, // one short of the size figure after the address
        {21 + 30, address + size},
        {49 + 264, address + size},
        {49 + 265, address + size + dataField},
        {1000, address + size + dataField},
    };
    for (const Case& c : cases)
    {
        std::vector<char> buffer(c.room + 1, '#');
        const size_t length = heap.DescribeBlock(p, buffer.data(), c.room);
        EXPECT_EQ(length, c.expected.size()) << "room " << c.room;
        if (c.room)
        {
            EXPECT_EQ(std::string(buffer.data()), c.expected) << "room " << c.room;
        }
        EXPECT_EQ(buffer[c.room], '#') << "room " << c.room; // nothing past the room
    }

    // The end-of-line character, and the separators set by SetTraceDelimiters.
    char line[1000];
    heap.SetTraceDelimiters('|', '$');
    const size_t length = heap.DescribeBlock(p, line, sizeof(line), true);
    EXPECT_EQ(line[length - 1], '$');
    EXPECT_EQ(std::string(line).substr(0, 6 + 14 + 1), "addr: " + Hex12(p) + "|");
    heap.SetTraceDelimiters('\t', '\n');

    // A mapped block carries the attribute field; a freed block the free mark.
    char* m = Bytes(heap.Allocate(200 * KB, GeneralAllocator::kFlagMapped));
    heap.DescribeBlock(m, line, sizeof(line));
    EXPECT_NE(std::string(line).find("\tattr:  mapped\t"), std::string::npos);
    heap.Release(p);
    heap.DescribeBlock(p, line, sizeof(line));
    EXPECT_NE(std::string(line).find("\t<space>\t"), std::string::npos);
    EXPECT_EQ(std::string(line).find("attr:"), std::string::npos);

    // Pointers that are no block of the heap are not described.
    EXPECT_EQ(heap.DescribeBlock(guard + 8, line, sizeof(line)), 0u);
    EXPECT_EQ(line[0], '\0');
    int outside = 0;
    EXPECT_EQ(heap.DescribeBlock(&outside, line, sizeof(line)), 0u);
    heap.Release(m);
    heap.Release(guard);
}

TEST(GeneralAllocatorInspectionTest, TraceBlocksDescribesEveryWalkedBlock)
{
    InspectedAllocator heap;
    void* a = heap.Allocate(300);
    void* b = heap.Allocate(300);
    void* c = heap.Allocate(300);
    heap.Release(b);
    struct Lines
    {
        std::vector<std::string> lines;
    } out;
    auto collect = [](void* context, const char* text)
    { static_cast<Lines*>(context)->lines.push_back(text); };
    const uint32_t flags = GeneralAllocator::kWalkInUse | GeneralAllocator::kWalkFree |
                           GeneralAllocator::kWalkInternal;
    heap.TraceBlocks(collect, &out, flags);
    ASSERT_EQ(out.lines.size(), 4u); // a, b (free), c, the top
    EXPECT_EQ(out.lines[0].rfind("addr: " + Hex12(a), 0), 0u);
    EXPECT_EQ(out.lines[1].find("<space>"), out.lines[1].size() - 9);
    for (const std::string& line : out.lines)
        EXPECT_EQ(line.back(), '\n');

    // Internal blocks are traced only with option 13.
    GeneralAllocator::WalkContext* snap = heap.WalkBegin(flags, true);
    ASSERT_NE(snap, nullptr);
    out.lines.clear();
    heap.TraceBlocks(collect, &out, flags);
    EXPECT_EQ(out.lines.size(), 4u);
    heap.SetOption(GeneralAllocator::kOptionTraceInternal, 1);
    out.lines.clear();
    heap.TraceBlocks(collect, &out, flags);
    ASSERT_EQ(out.lines.size(), 5u);
    EXPECT_NE(out.lines[3].find("attr: internal \t"), std::string::npos);
    heap.WalkEnd(snap);
    heap.Release(a);
    heap.Release(c);
}

TEST(GeneralAllocatorInspectionTest, WalksAndValidationRunBesideOtherThreads)
{
    InspectedAllocator heap(8 * MB);
    std::atomic<bool> stop{false};
    std::thread worker(
        [&]
        {
            std::mt19937 random(7);
            std::vector<void*> live;
            for (int i = 0; i < 4000; ++i)
            {
                if (live.size() < 64 && random() % 2)
                    live.push_back(heap.Allocate(random() % 3000));
                else if (!live.empty())
                {
                    heap.Release(live.back());
                    live.pop_back();
                }
            }
            for (void* p : live)
                heap.Release(p);
            stop = true;
        });
    int rounds = 0;
    while (!stop || rounds < 3)
    {
        EXPECT_EQ(heap.ValidateHeap(3), 0);
        GeneralAllocator::WalkContext* snap = heap.WalkBegin(GeneralAllocator::kWalkInUse, true);
        ASSERT_NE(snap, nullptr);
        heap.WalkEnd(snap);
        ++rounds;
    }
    worker.join();
    EXPECT_EQ(heap.ValidateHeap(3), 0);
}

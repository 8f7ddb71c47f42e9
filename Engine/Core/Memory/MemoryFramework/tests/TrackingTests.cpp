#include "FrameworkFixture.h"

#include "Engine/Core/Memory/MemoryFramework/BoundaryGuard.h"
#include "Engine/Core/Memory/MemoryFramework/ReportFile.h"
#include "Platform/System/FileExclusive.h"

#include <cstring>
#include <unistd.h>

using namespace km;
using namespace km::test;

namespace
{

uint32_t wordAt(const uint8_t* p)
{
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

TrackerRecordFields fields(size_t usable, size_t requested, uint32_t alignment, const char* name)
{
    TrackerRecordFields f = {};
    f.usableSize = usable;
    f.requestedSize = requested;
    f.name = name;
    f.categoryIndex = 1;
    f.alignment = alignment;
    return f;
}

class TrackingTest : public FrameworkTest
{
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        fw->registerAllocator("DebugHeap", &debugHeap);
        fw->registerAllocator("Main", &mainHeap);
    }
    void configureTracking(const char* trackerType = "")
    {
        configure(
            std::string("AddCategory Debug []\nAddCategory Guarded []\nAddCategory Tracked []\n"
                        "AddCategory Other []\n"
                        "AddCategoryAllocator Debug DebugHeap []\n"
                        "AddCategoryAllocator Guarded Main [tracking=1, boundary=5]\n"
                        "AddCategoryAllocator Tracked Main [tracking=1, trackingsnapshot=1]\n"
                        "AddCategoryAllocator Other Main [tracking=1]\n"
                        "SetDebugCategory Debug ") +
            trackerType + "\n");
    }
    HeapTestAllocator debugHeap{16};
    HeapTestAllocator mainHeap{32};
};

using TrackingDeathTest = TrackingTest;

} // namespace

TEST(TrackerRecord, CompactAndFullForms)
{
    uint8_t record[kMaxTrackerRecord];
    size_t length = encodeTrackerRecord(fields(112, 100, 16, "abcd"), record);
    EXPECT_EQ(wordAt(record), 0x30038402u);
    EXPECT_EQ(wordAt(record + 4), 0u);
    EXPECT_EQ(wordAt(record + 8), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 12), "abcd");
    EXPECT_EQ(length, 17u);

    length = encodeTrackerRecord(fields(112, 100, 32, "abcd"), record);
    EXPECT_EQ(wordAt(record), 1u | (112u << 1));
    EXPECT_EQ(wordAt(record + 4), 100u << 1);
    EXPECT_EQ(record[8], 1);
    EXPECT_EQ(record[9], 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 10), "abcd");
    EXPECT_EQ(length, 15u);

    // Each condition of the compact form, one at a time.
    const struct
    {
        size_t usable, requested;
        uint32_t alignment;
        bool compact;
    } cases[] = {{32767, 32767 - 63, 128, true},
                 {32768, 32768, 8, false},
                 {100, 37, 4, true},
                 {100, 36, 4, false},
                 {100, 100, 2, true},
                 {100, 100, 64, false}};
    for (const auto& c : cases)
    {
        encodeTrackerRecord(fields(c.usable, c.requested, c.alignment, "n"), record);
        EXPECT_EQ((wordAt(record) & 1) == 0, c.compact)
            << c.usable << " " << c.requested << " " << c.alignment;
        BlockInfo info;
        decodeTrackerRecord(record, 0, info);
        EXPECT_EQ(info.usableSize, c.usable);
        EXPECT_EQ(info.requestedSize, c.requested);
        EXPECT_STREQ(info.name, "n");
    }
}

TEST(TrackerRecord, SequenceNumbersStackAndNames)
{
    uint8_t record[kMaxTrackerRecord];
    void* frames[8];
    for (int i = 0; i < 8; ++i)
        frames[i] = reinterpret_cast<void*>(uintptr_t(0x1000 + i));
    TrackerRecordFields f = fields(112, 100, 16, g_unnamedBlockName);
    f.withSequence = true;
    f.sequence = 5;
    f.withCallStack = true;
    f.callStack = frames;
    f.temporary = true;
    size_t length = encodeTrackerRecord(f, record);
    EXPECT_EQ(length, 12u + 4u + 8u * sizeof(void*)); // the default name is kept by address
    EXPECT_EQ(wordAt(record + 12), 0x80000005u);
    BlockInfo info;
    decodeTrackerRecord(record, kFlagsTrackingSnapshot | kFlagsTrackingCallstack, info);
    EXPECT_EQ(info.name, g_unnamedBlockName);
    EXPECT_EQ(info.sequence, 5u);
    EXPECT_EQ(info.callStack[7], frames[7]);
    EXPECT_EQ(info.temporary, 1);
    EXPECT_EQ(info.alignment, 16u);
    EXPECT_EQ(info.categoryIndex, 1);

    f.name = "full form";
    f.alignment = 4096;
    f.sequence = (uint64_t(1) << 32) + 7;
    length = encodeTrackerRecord(f, record);
    const size_t at = 10 + strlen("full form") + 1;
    EXPECT_EQ(wordAt(record + at), 1u);
    EXPECT_EQ(wordAt(record + at + 4), 7u);
    EXPECT_EQ(length, at + 8 + 8 * sizeof(void*));
    decodeTrackerRecord(record, kFlagsTrackingSnapshot | kFlagsTrackingCallstack, info);
    EXPECT_EQ(info.sequence, (uint64_t(1) << 32) + 7);
    EXPECT_EQ(info.alignment, 4096u);
    EXPECT_EQ(info.callStack[0], frames[0]);

    // Long names are kept to their first 255 characters; larger requests are cut to the usable
    // size.
    std::string longName(400, 'q');
    length = encodeTrackerRecord(fields(64, 100, 16, longName.c_str()), record);
    EXPECT_LE(length, kMaxTrackerRecord);
    decodeTrackerRecord(record, 0, info);
    EXPECT_EQ(strlen(info.name), 255u);
    EXPECT_EQ(info.requestedSize, 64u);
}

TEST(BoundaryGuard, LayoutAndChecks)
{
    alignas(16) uint8_t block[32] = {};
    writeBoundaryGuard(block, 32, 10);
    EXPECT_EQ(wordAt(block + 28), 22u);
    uint8_t pattern = uint8_t((reinterpret_cast<uintptr_t>(block) + 32) >> 4);
    for (int i = 10; i < 28; ++i, ++pattern)
        ASSERT_EQ(block[i], pattern) << i;
    size_t requested, offset;
    EXPECT_EQ(checkBoundaryGuard(block, 32, requested, offset), GuardState::Intact);
    EXPECT_EQ(requested, 10u);

    block[12] ^= 0xFF;
    EXPECT_EQ(checkBoundaryGuard(block, 32, requested, offset), GuardState::PatternCorrupt);
    EXPECT_EQ(offset, 2u);
    block[12] ^= 0xFF;
    block[29] ^= 0x01;
    EXPECT_EQ(checkBoundaryGuard(block, 32, requested, offset), GuardState::HeaderCorrupt);
    block[29] ^= 0x01;
    const uint32_t impossible[] = {0xFFFFFFFFu, 33, 3, 0x20000};
    for (uint32_t d : impossible)
    {
        uint8_t copy[32];
        memcpy(copy, block, 32);
        memcpy(copy + 28, &d, 4);
        EXPECT_EQ(checkBoundaryGuard(copy, 32, requested, offset), GuardState::HeaderCorrupt) << d;
    }
    EXPECT_EQ(checkBoundaryGuard(block, 3, requested, offset), GuardState::HeaderCorrupt);
}

TEST_F(TrackingTest, GuardedBlocksReportCorruption)
{
    configureTracking();
    auto* block = static_cast<uint8_t*>(fw->alloc("Guarded", 10, "guarded"));
    ASSERT_EQ(mainHeap.sizeOf(block), 32u);
    EXPECT_EQ(wordAt(block + 28), 22u);
    EXPECT_EQ(fw->sizeOf(block), 10u);
    EXPECT_TRUE(fw->ValidPointer(block, block + 9));
    block[12] ^= 0x55;
    fw->free("Guarded", block);
    ASSERT_EQ(g_fatal.corruption, 1);
    char expected[512];
    snprintf(expected, sizeof(expected),
             "Boundary check has shown corruption 2 bytes after block %p, size 10 (allocated 32)\n"
             "Block name 'guarded' - category 'Guarded', requested size 10, allocated size "
             "32\nAllocator Main\n",
             static_cast<void*>(block));
    EXPECT_EQ(g_fatal.lastText, expected);
    EXPECT_EQ(mainHeap.liveBlocks(), 0u); // the handler returned: the release went on

    block = static_cast<uint8_t*>(fw->alloc("Guarded", 10, "again"));
    block[29] ^= 0x01;
    EXPECT_EQ(fw->sizeOf(block), 0u);
    EXPECT_EQ(g_fatal.corruption, 2);
    EXPECT_EQ(g_fatal.lastText.rfind(
                  "Boundary check has shown corruption in boundary header after block", 0),
              0u);
    block[29] ^= 0x01;
    fw->free("Guarded", block);
    EXPECT_EQ(g_fatal.corruption, 2);
}

TEST_F(TrackingTest, WrongCategoryAndUnknownReleases)
{
    configureTracking();
    void* block = fw->alloc("Tracked", 40, "mine");
    fw->free("Other", block);
    ASSERT_EQ(g_fatal.invalidRelease, 1);
    char expected[256];
    snprintf(expected, sizeof(expected),
             "Freeing invalid block!, 0x%llx this did not come from this category (Other)!, it "
             "came from Tracked",
             (unsigned long long)reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(g_fatal.lastText, expected);
    EXPECT_EQ(mainHeap.liveBlocks(), 0u);

    CategoryAllocatorEntry entry;
    entry.clear(16);
    void* stranger = mainHeap.alloc(entry, 20);
    fw->free("Other", stranger);
    ASSERT_EQ(g_fatal.invalidRelease, 2);
    snprintf(expected, sizeof(expected),
             "Freeing invalid block at address 0x%llx, we do not recognize it as belonging to us",
             (unsigned long long)reinterpret_cast<uintptr_t>(stranger));
    EXPECT_EQ(g_fatal.lastText, expected);
}

TEST_F(TrackingTest, RecordsAnswerLookupsAndIteration)
{
    configureTracking();
    fw->setThreadLabel("labelled");
    void* a = fw->alloc("Tracked", 40, "first");
    void* b = fw->alloc("Tracked", 50, "");
    fw->setThreadLabel(nullptr);
    void* c = fw->alloc("Other", 300, nullptr);

    BlockInfo info;
    ASSERT_TRUE(fw->lookupBlock(a, info));
    const uint64_t first = info.sequence; // numbers only grow over the process's life
    ASSERT_TRUE(fw->lookupBlock(b, info));
    EXPECT_STREQ(info.name, "labelled");
    EXPECT_EQ(info.sequence, first + 1);
    EXPECT_EQ(info.usableSize, 64u);
    EXPECT_EQ(info.requestedSize, 50u);
    ASSERT_TRUE(fw->lookupBlock(c, info));
    EXPECT_STREQ(info.name, "Unnamed");
    EXPECT_EQ(info.sequence, 0u); // its category records no sequence numbers
    EXPECT_GT(first + 1, 0u);

    char category[8], name[4];
    size_t requested, usable;
    fw->describeBlock(a, category, sizeof(category), name, sizeof(name), &requested, &usable);
    EXPECT_STREQ(category, "Tracked");
    EXPECT_STREQ(name, "fir");
    EXPECT_EQ(requested, 40u);
    EXPECT_EQ(usable, 64u);
    int local;
    fw->describeBlock(&local, category, sizeof(category), name, sizeof(name), &requested, &usable);
    EXPECT_STREQ(category, "Unknown");
    EXPECT_EQ(usable, 0u);

    uint32_t high, low;
    fw->currentSequence(high, low);
    EXPECT_EQ((uint64_t(high) << 32) | low, first + 2);
    ASSERT_TRUE(fw->beginBlockIteration(uint32_t((first + 1) >> 32), uint32_t(first + 1),
                                        uint32_t((first + 2) >> 32), uint32_t(first + 2), true));
    std::vector<uintptr_t> seen;
    while (fw->nextBlockInWindow(info))
        seen.push_back(info.block);
    fw->endBlockIteration();
    EXPECT_EQ(seen, std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(b)});

    // Shrinking rewrites the record.
    fw->shrink(c, 100);
    ASSERT_TRUE(fw->lookupBlock(c, info));
    EXPECT_EQ(info.usableSize, 128u);
    EXPECT_EQ(info.requestedSize, 100u);
    fw->trackAllocation(reinterpret_cast<void*>(0x5000), 64, 60, 16, "Other", "outside", false);
    ASSERT_TRUE(fw->lookupBlock(reinterpret_cast<void*>(0x5000), info));
    EXPECT_STREQ(info.name, "outside");
    for (void* p : {a, b, c})
        fw->free(p);
    EXPECT_EQ(mainHeap.liveBlocks(), 0u);
}

TEST_F(TrackingTest, ValidPointerWithTheExternalTracker)
{
    configureTracking();
    auto* plain = static_cast<uint8_t*>(fw->alloc("Other", 40, "p"));
    EXPECT_TRUE(fw->ValidPointer(plain, plain + 39));
    // Past the request but inside the usable size: the tracker says no, the size lookup says yes.
    EXPECT_TRUE(fw->ValidPointer(plain, plain + 40));
    EXPECT_TRUE(fw->ValidPointer(plain, plain + 63));
    fw->free(plain);
}

TEST_F(TrackingDeathTest, InvalidPointersStop)
{
    configureTracking();
    auto* guarded = static_cast<uint8_t*>(fw->alloc("Guarded", 10, "g"));
    EXPECT_DEATH(fw->ValidPointer(guarded, guarded + 10),
                 "ExternalTracker::ValidatePointer failed on pointer check for category 'Guarded', "
                 "block name 'g', "
                 "allocated size 32, requested size 10\n(.|\n)*ValidPointer\\(\\) check has failed "
                 "for pointer");
    EXPECT_TRUE(fileExists(folder() + "/InvalidPointer.xml"));
    fw->free(guarded);
}

TEST_F(TrackingTest, InternalTrackerMarksTheLastByte)
{
    configureTracking("Internal");
    auto* block = static_cast<uint8_t*>(fw->alloc("Other", 40, "x"));
    const size_t usable = mainHeap.sizeOf(block);
    EXPECT_EQ(block[usable - 1], 0xC0 | 3);
    EXPECT_EQ(fw->sizeOf(block), usable - 1);
    EXPECT_TRUE(fw->ValidPointer(block, block + usable));
    auto* guarded = static_cast<uint8_t*>(fw->alloc("Guarded", 10, "g"));
    EXPECT_EQ(fw->sizeOf(guarded), 10u);
    // A shrunk block carries its mark at its new end.
    auto* big = static_cast<uint8_t*>(fw->alloc("Other", 200, "big"));
    fw->shrink(big, 20);
    EXPECT_EQ(big[mainHeap.sizeOf(big) - 1], 0xC0 | 3);
    for (uint8_t* p : {block, guarded, big})
        fw->free(p);
    EXPECT_EQ(g_fatal.invalidRelease + g_fatal.corruption, 0);
    EXPECT_EQ(mainHeap.liveBlocks(), 0u);
}

TEST_F(TrackingTest, AutoValidationChecksGuardsEveryNPlusOneAllocations)
{
    configureTracking();
    configure("SetAutoValidate Guarded [frequency=2, boundary=1]\n");
    auto* block = static_cast<uint8_t*>(fw->alloc("Guarded", 10, "g")); // counter 1
    block[11] ^= 1;
    void* second = fw->alloc("Guarded", 10, "h"); // counter 2
    EXPECT_EQ(g_fatal.corruption, 0);
    void* third = fw->alloc("Guarded", 10, "i"); // counter 3: validates
    EXPECT_EQ(g_fatal.corruption, 1);
    block[11] ^= 1;
    fw->ValidateAllocators();
    EXPECT_EQ(g_fatal.corruption, 1);
    for (void* p : {static_cast<void*>(block), second, third})
        fw->free(p);
}

TEST_F(TrackingDeathTest, FailedAllocatorValidationStops)
{
    configureTracking();
    mainHeap.valid = false;
    EXPECT_DEATH(fw->ValidateAllocators(),
                 "ValidateAllocators\\(\\) has failed from allocator 0x[0-9a-f]+ name Main");
    configure("SetAutoValidate Other [frequency=1, allocatorvalidation=1]\n");
    void* first = fw->alloc("Other", 8, "a");
    EXPECT_DEATH(fw->alloc("Other", 8, "b"), "AutoValidate failed in allocator Main");
    mainHeap.valid = true;
    fw->free(first);
}

TEST_F(TrackingTest, TrackerOutOfMemory)
{
    fw->shutdown();
    MemoryFramework::reset();
    fw->registerAllocatorType("Heap", &createHeapTestAllocator);
    configure("AddAllocator Tiny Heap [limit=64]\nAddAllocator Work Heap []\nAddCategory Debug []\n"
              "AddCategory Work []\nAddCategoryAllocator Debug Tiny []\nAddCategoryAllocator Work "
              "Work [tracking=1]\n"
              "SetDebugCategory Debug\n");
    void* a = fw->alloc("Work", 8, "fits");
    EXPECT_EQ(g_fatal.trackerOutOfMemory, 0);
    void* b = fw->alloc("Work", 8, "no room for its record");
    ASSERT_EQ(g_fatal.trackerOutOfMemory, 1);
    EXPECT_EQ(g_fatal.lastCategory, "Work");
    EXPECT_EQ(g_fatal.lastSize, 12u + strlen("no room for its record") + 1);
    fw->free("Work", a);
    fw->free("Work", b); // never recorded
    EXPECT_EQ(g_fatal.invalidRelease, 1);
}

TEST_F(TrackingTest, AllocationLogLines)
{
    configureTracking();
    configure("AddCategory Untracked []\nAddCategoryAllocator Untracked Main []\n"
              "SetLogging alloc.log Tracked,Untracked [buffering=0]\n");
    ASSERT_TRUE(fw->loggingOn());
    void* a = fw->alloc("Tracked", 10, "a,b\x01]]>c");
    void* b = fw->alloc("Untracked", 20, "u");
    void* c = fw->alloc("Other", 30, "not logged");
    fw->logLabel("phase 2");
    fw->free(a);
    fw->free("Untracked", b);
    fw->free(c);
    fw->closeLog();
    EXPECT_FALSE(fw->loggingOn());

    const std::string log = readFile(folder() + "/alloc.log");
    EXPECT_EQ(log.rfind("<MetricsMemoryLog>\n\t<Header>\n\t\t<Title>Empty Title</Title>", 0), 0u);
    EXPECT_NE(log.find("<Field> <Name>StackTrace</Name>"), std::string::npos);
    EXPECT_NE(log.find("<Field> <Name>Number</Name>"), std::string::npos);
    EXPECT_NE(log.find("<Heap><Name>Main</Name><Start></Start><End></End></Heap>"),
              std::string::npos);
    char line[128];
    snprintf(line, sizeof(line), "ALLOC,0x%llx,Tracked::a;b?]]]]><![CDATA[>c,10,32,0,16,",
             (unsigned long long)reinterpret_cast<uintptr_t>(a));
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.substr(log.find('\n', at) - 2, 3), ",1\n");
    snprintf(line, sizeof(line), "ALLOC,0x%llx,Untracked::u,20,32,0,16,",
             (unsigned long long)reinterpret_cast<uintptr_t>(b));
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find("not logged"), std::string::npos);
    EXPECT_NE(log.find("LABEL,phase 2\n"), std::string::npos);
    snprintf(line, sizeof(line), "FREE,0x%llx\n",
             (unsigned long long)reinterpret_cast<uintptr_t>(a));
    EXPECT_NE(log.find(line), std::string::npos);
    snprintf(line, sizeof(line), "FREE,0x%llx\n",
             (unsigned long long)reinterpret_cast<uintptr_t>(c));
    EXPECT_EQ(log.find(line), std::string::npos);
    EXPECT_EQ(log.size() - log.rfind("]]>\n\t</Data>\n</MetricsMemoryLog>\n"), 33u);
}

TEST_F(TrackingTest, LogNamesStayInTheLogFolder)
{
    configureTracking();
    char error[256];
    for (const char* name : {"../escape.log", "/tmp/abs.log", "sub\\dir.log", ".."})
    {
        std::string text = std::string("SetLogging ") + name + " []\n";
        EXPECT_TRUE(fw->parseConfigChecked(text.c_str(), 0, nullptr, error, sizeof(error)));
        EXPECT_FALSE(fw->loggingOn()) << name;
    }
    // A link planted under the log's name is replaced, never followed.
    const std::string target = folder() + "/target.txt";
    {
        std::ofstream(target) << "keep";
    }
    ASSERT_EQ(symlink(target.c_str(), (folder() + "/linked.log").c_str()), 0);
    configure("SetLogging linked.log []\n");
    EXPECT_TRUE(fw->loggingOn());
    fw->closeLog();
    EXPECT_EQ(readFile(target), "keep");
    EXPECT_NE(readFile(folder() + "/linked.log").find("</MetricsMemoryLog>"), std::string::npos);
}

TEST_F(TrackingTest, HeapDumpThroughACallback)
{
    configureTracking();
    configure(
        "AddCategory Stack []\nAddCategoryAllocator Stack Main [tracking=1, trackingcallstack=1, "
        "trackingsnapshot=1]\n");
    void* a = fw->alloc("Tracked", 10, "x]]>y");
    void* b = fw->alloc("Other", 20, "b");
    void* s = fw->alloc("Stack", 30, "s");
    std::string text;
    ASSERT_TRUE(
        fw->dumpTracked(nullptr, "Tracked", 0, ~uint64_t(0), nullptr, true, &appendText, &text));
    EXPECT_EQ(text.rfind("<MetricsHeapDump>\n", 0), 0u);
    EXPECT_EQ(text.find("<Name>StackTrace</Name>"), std::string::npos);
    EXPECT_NE(text.find("<Name>Number</Name>"), std::string::npos);
    BlockInfo info;
    ASSERT_TRUE(fw->lookupBlock(a, info));
    char line[160];
    snprintf(line, sizeof(line), "\n0x%llx,Tracked::x]]]]><![CDATA[>y,10,32,0,16,%llu\n",
             (unsigned long long)reinterpret_cast<uintptr_t>(a), (unsigned long long)info.sequence);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find("Other::b"), std::string::npos);
    EXPECT_NE(text.find("</MetricsHeapDump>\n\n<AdditionalMetrics>\n"), std::string::npos);
    EXPECT_NE(text.find("<Category><Name>Tracked</Name><AllocNum>1</AllocNum>"), std::string::npos);
    EXPECT_NE(text.find("<Allocator><Name>Main</Name>"), std::string::npos);

    text.clear();
    ASSERT_TRUE(fw->dumpTracked(nullptr, "Stack Other", 0, ~uint64_t(0), nullptr, true, &appendText,
                                &text));
    EXPECT_NE(text.find("<Name>StackTrace</Name>"), std::string::npos);
    EXPECT_EQ(text.find("<Name>Number</Name>"), std::string::npos); // Other records no numbers
    snprintf(line, sizeof(line), "\n0x%llx,Stack::s,30,32,0,16, 0x",
             (unsigned long long)reinterpret_cast<uintptr_t>(s));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("Other::b,20,32,0,16, 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0\n"),
              std::string::npos);

    // Files go to the log folder under a new name each time.
    char path[512];
    ASSERT_TRUE(fw->dumpTracked("Dump.xml", nullptr, 0, ~uint64_t(0), nullptr, true, nullptr,
                                nullptr, path, sizeof(path)));
    EXPECT_EQ(path, folder() + "/Dump.xml");
    ASSERT_TRUE(fw->dumpTracked("Dump.xml", nullptr, 0, ~uint64_t(0), nullptr, true, nullptr,
                                nullptr, path, sizeof(path)));
    EXPECT_EQ(path, folder() + "/Dump_1.xml");
    EXPECT_NE(readFile(folder() + "/Dump_1.xml").find("</AdditionalMetrics>\n"), std::string::npos);
    EXPECT_FALSE(fw->dumpTracked("../Dump.xml"));
    for (void* p : {a, b, s})
        fw->free(p);
}

TEST(ReportFile, CreatesNewFilesWithoutFollowingLinks)
{
    const std::string dir = testFolder() + "/ReportFile";
    mkdir(dir.c_str(), 0700);
    const std::string target = dir + "/target.txt";
    {
        std::ofstream(target) << "keep";
    }
    ASSERT_EQ(symlink(target.c_str(), (dir + "/Corrupt.xml").c_str()), 0);
    ReportFile file;
    char path[512];
    ASSERT_TRUE(file.create(dir.c_str(), "Corrupt.xml", true, 64, path, sizeof(path)));
    EXPECT_EQ(path, dir + "/Corrupt_1.xml");
    file.write("0123456789", 10);
    file.close();
    EXPECT_EQ(readFile(target), "keep");
    EXPECT_EQ(readFile(dir + "/Corrupt_1.xml"), "0123456789");
    ASSERT_TRUE(file.create(dir.c_str(), "noext", true, 0, path, sizeof(path)));
    ASSERT_TRUE(file.create(dir.c_str(), "noext", true, 0, path, sizeof(path)));
    EXPECT_EQ(path, dir + "/noext_1");
    file.close();
    EXPECT_EQ(Platform::fileCreateExclusive(target.c_str()), Platform::kInvalidFile);
    EXPECT_EQ(Platform::fileReplaceExclusive(dir.c_str()), Platform::kInvalidFile);

    const struct
    {
        const char* name;
        bool plain;
    } names[] = {{"a.xml", true}, {"..", false},        {".", false},
                 {"", false},     {"a/b", false},       {"a\\b", false},
                 {"c:x", false},  {"tab\there", false}, {"...", true}};
    for (const auto& n : names)
        EXPECT_EQ(isPlainFileName(n.name), n.plain) << n.name;
    EXPECT_FALSE(isPlainFileName(nullptr));
    EXPECT_FALSE(isPlainFileName(std::string(201, 'a').c_str()));
}

TEST_F(TrackingDeathTest, FatalPathsWithoutHandlersDumpAndStop)
{
    configureTracking();
    void* kept = fw->alloc("Tracked", 10, "kept");
    MemoryFramework::setOutOfMemoryHandler(nullptr);
    MemoryFramework::setCorruptionHandler(nullptr);
    MemoryFramework::setInvalidReleaseHandler(nullptr);
    EXPECT_DEATH(fw->alloc("Tracked", size_t(1) << 50, "huge"),
                 "Out of memory, allocating 1125899906842624 bytes under name 'huge' from category "
                 "'Tracked'\n"
                 "Dumping all tracked categories to MemoryExhausted.xml\nDump written to "
                 ".*MemoryExhausted.xml");
    EXPECT_NE(readFile(folder() + "/MemoryExhausted.xml").find("Tracked::kept"), std::string::npos);
    EXPECT_DEATH(fw->free("Other", kept),
                 "Freeing invalid block!, 0x[0-9a-f]+ this did not come from this "
                 "category \\(Other\\)!, it came from Tracked\nStopping");
    int local;
    EXPECT_DEATH(fw->free("Other", &local),
                 "Fatal error: free attempt on invalid block, block address was 0x[0-9a-f]+, "
                 "category freeing was "
                 "'Other', Dumping tracked allocations to InvalidFree.xml");
    EXPECT_TRUE(fileExists(folder() + "/InvalidFree.xml"));
    EXPECT_DEATH(fw->free(&local),
                 "Pointer 0x[0-9a-f]+ does not belong to any of the managed allocators!");
    auto* guarded = static_cast<uint8_t*>(fw->alloc("Guarded", 10, "g"));
    guarded[10] ^= 1;
    EXPECT_DEATH(fw->free(guarded),
                 "Boundary check has shown corruption 0 bytes after block(.|\n)*Dunping tracked "
                 "pointers to 'MemoryCorruption.xml'");
    guarded[10] ^= 1;
    fw->free(guarded);
    fw->free(kept);
}

namespace
{

class CountingNodes : public NodeAllocator
{
public:
    void* allocate(size_t size) override
    {
        if (failNext)
            return nullptr;
        ++live;
        return malloc(size);
    }
    void release(void* block) override
    {
        --live;
        ::free(block);
    }
    size_t size(const void*) const override { return 0; }
    int live = 0;
    bool failNext = false;
};

} // namespace

TEST(TrackerItemPool, GrowsInChunksAndReleasesThemAll)
{
    CountingNodes nodes;
    TrackerItemPool pool;
    pool.init(&nodes, 24, 16);
    EXPECT_EQ(pool.take(), nullptr);
    ASSERT_TRUE(pool.grow(3));
    ASSERT_TRUE(pool.grow(2));
    EXPECT_EQ(nodes.live, 2);
    std::vector<void*> items;
    while (void* item = pool.take())
    {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(item) % 16, 0u);
        memset(item, 0xAA, 24); // each item is usable in full
        items.push_back(item);
    }
    EXPECT_EQ(items.size(), 5u);
    pool.give(items[0]);
    EXPECT_EQ(pool.take(), items[0]);
    nodes.failNext = true;
    EXPECT_FALSE(pool.grow(4));
    pool.releaseAll();
    EXPECT_EQ(nodes.live, 0);
    EXPECT_EQ(pool.take(), nullptr);
}

TEST_F(TrackingTest, DefaultLogFolderIsBesideTheExecutable)
{
    fw->setLogFolder("");
    const std::string folder = fw->logFolder();
    EXPECT_EQ(folder.substr(folder.size() - 5), "/temp");
    EXPECT_EQ(folder.rfind("/", 0), 0u);
}

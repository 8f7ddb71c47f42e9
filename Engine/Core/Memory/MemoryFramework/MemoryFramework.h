// The memory framework: named categories served by ordered lists of registered allocators, the
// configuration text that sets them up, statistics, per-thread labels, event callbacks, and the
// diagnostic side (trackers of live blocks, boundary guards, the allocation log, validation and
// the fatal paths with their XML dumps). One instance per process, in static storage; the game
// does not start it.
//
// Category lookup compares the first three characters of a name only (missing characters count
// as 0): names sharing them cannot coexist, and any name starting with a category's three
// characters finds it. Configuration errors and unknown names stop the program; the checked
// entry points answer the first error instead (for tools and for reading untrusted text).
// Fatal paths call an installed handler when there is one and stop the program otherwise.
// Every file the framework writes lies in its log folder, is named by a plain file name, and is
// created new without following links; dumps never replace an earlier file.
//
// Entry points: MemoryFramework (instance, reset, get/set, shutdown, setShuttingDown), the
// allocator registry (registerAllocatorType, registerAllocator, createAllocator, findAllocator,
// allocatorNameOf, firstAllocator/nextAllocator), categories (addCategory, categoryIndex,
// findCategory, category, categoryName, coreAllocatorFor; front ends alloc, allocAligned, free,
// sizeOf, shrink, by name, by id or without a category), statistics (categoryStats,
// categoryAllocatorStats, firstCategory/nextCategory, formatCategoryStats, printCategoryStats),
// thread labels (setThreadLabel, threadLabel), configuration (parseConfig, runConfigCommand),
// tracking (SetDebugCategory, trackAllocation, lookupBlock, beginBlockIteration/
// nextBlockInWindow/endBlockIteration, currentSequence, describeBlock), the log (SetLogging,
// closeLog, flushLog, logLabel), validation (validateTrackedBlocks, ValidateAllocators,
// ValidPointer), dumpTracked, event callbacks and the four fatal handlers. categoryKey,
// CategorySet, the event and fatal records.
//
// Checked entry points (parseConfigChecked, tryRunConfigCommand, tryAddCategory, tryCategoryIndex,
// tryCreateAllocator, trySetDebugCategory, trySetLogging, ...) answer the first error text instead
// of stopping; the plain forms print it and stop.
#pragma once

#include "Engine/Core/Memory/MemoryFramework/Category.h"
#include "Engine/Core/Memory/MemoryFramework/ReportFile.h"
#include "Engine/Core/Memory/MemoryFramework/ReportWriter.h"
#include "Engine/Core/Memory/MemoryFramework/Tracker.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace km
{

class KeyValueBlock;

constexpr uint32_t kMaxCategories = 128;
constexpr uint32_t kMaxAllocators = 256;
constexpr uint32_t kMaxAllocatorTypes = 20;
constexpr uint32_t kEmptyCategoryKey = 0xFFFFFFFFu;

// The text of a failed framework call, for the checked entry points.
struct FrameworkError
{
    char text[1024];
    bool failed = false;
    void set(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// The 24-bit lookup key of a category name: its first three characters (0 past the end).
uint32_t categoryKey(const char* name);

// A set of category indices.
struct CategorySet
{
    uint64_t bits[2];
    void clear() { bits[0] = bits[1] = 0; }
    void setAll() { bits[0] = bits[1] = ~uint64_t(0); }
    void add(uint32_t index) { bits[(index >> 6) & 1] |= uint64_t(1) << (index & 63); }
    bool has(uint32_t index) const { return index < 128 && (bits[index >> 6] >> (index & 63)) & 1; }
};

// ---- Event and fatal records -----------------------------------------------------------------

struct AllocationEvent
{
    const char* categoryName;
    const char* name;
    void* block;
    size_t usableSize;
    size_t requestedSize;
    uint32_t alignmentOffset;
    uint32_t alignment;
    uint32_t categoryFlags;
};
struct ReleaseEvent
{
    const char* categoryName;
    size_t usableSize;
    void* block;
};
struct ShrinkEvent
{
    const char* categoryName;
    void* block;
    size_t oldUsableSize;
    size_t newUsableSize;
};
struct OverBudgetEvent
{
    const char* categoryName;
    const char* name;
    void* block;
    size_t usableSize;
    size_t requestedSize;
    int32_t unused; // always -1
    uint32_t alignment;
    uint8_t persistent;
    Category* category;
};
// Out of memory (size: the request) and tracker out of memory (size: the record length).
struct OutOfMemoryInfo
{
    const char* categoryName;
    const char* name;
    size_t size;
};
// Corruption and invalid release: the report text.
struct FatalTextInfo
{
    const char* text;
};

using AllocationCallback = void (*)(const AllocationEvent* event);
using ReleaseCallback = void (*)(const ReleaseEvent* event);
using ShrinkCallback = void (*)(const ShrinkEvent* event);
using OverBudgetCallback = void (*)(const OverBudgetEvent* event);
using OutOfMemoryHandler = void (*)(const OutOfMemoryInfo* info);
using FatalTextHandler = void (*)(const FatalTextInfo* info);

struct CategoryStats
{
    const char* name;
    uint32_t flags;
    uint32_t budget;
    CategoryTotals totals; // zeros for untracked categories
};

struct AllocatorInfo
{
    const char* name;
    MemoryFrameworkAllocator* allocator;
    uint64_t
        allocated; // the allocator's figure, else its categories' bytes (0 when one is untracked)
    uint64_t secondary;
    uint64_t rangeSize;
};

// ---- The framework ---------------------------------------------------------------------------

class MemoryFramework
{
public:
    // Creates the framework when there is none; clears the calling thread's label.
    static MemoryFramework& instance();
    // As instance, then forgets every category, allocator, type and the debug category.
    static MemoryFramework& reset();
    static MemoryFramework* get();
    static void set(MemoryFramework* framework);

    // Closes the log, clears the trackers, notifies every allocator and destroys the ones the
    // framework created; the registry is emptied.
    void shutdown();
    void setShuttingDown() { m_shuttingDown.store(1, std::memory_order_relaxed); }
    bool shuttingDown() const { return m_shuttingDown.load(std::memory_order_relaxed) != 0; }

    void setAllocationCallback(AllocationCallback callback) { m_allocationCallback = callback; }
    void setReleaseCallback(ReleaseCallback callback) { m_releaseCallback = callback; }
    void setShrinkCallback(ShrinkCallback callback) { m_shrinkCallback = callback; }
    void setOverBudgetCallback(OverBudgetCallback callback) { m_overBudgetCallback = callback; }
    // Process-wide fatal handlers; null restores the stop.
    static void setOutOfMemoryHandler(OutOfMemoryHandler handler);
    static void setTrackerOutOfMemoryHandler(OutOfMemoryHandler handler);
    static void setCorruptionHandler(FatalTextHandler handler);
    static void setInvalidReleaseHandler(FatalTextHandler handler);

    // ---- Allocators
    void registerAllocatorType(const char* name, AllocatorFactory factory);
    bool tryRegisterAllocatorType(const char* name, AllocatorFactory factory,
                                  FrameworkError& error);
    void registerAllocator(const char* name, MemoryFrameworkAllocator* allocator);
    bool tryRegisterAllocator(const char* name, MemoryFrameworkAllocator* allocator, bool created,
                              FrameworkError& error);
    MemoryFrameworkAllocator* createAllocator(const char* name, const char* type,
                                              const KeyValueBlock& parameters);
    MemoryFrameworkAllocator* tryCreateAllocator(const char* name, const char* type,
                                                 const KeyValueBlock& parameters,
                                                 FrameworkError& error);
    MemoryFrameworkAllocator* findAllocator(const char* name) const;
    uint32_t registeredAllocatorCount() const { return m_allocatorCount; }
    MemoryFrameworkAllocator* registeredAllocator(uint32_t i) const { return m_allocators[i]; }
    const char* registeredAllocatorName(uint32_t i) const { return m_allocatorNames[i]; }
    const char* allocatorNameOf(const void* pointer) const;
    // Iteration over the registry; cursor starts anywhere, firstAllocator resets it.
    bool firstAllocator(uint32_t& cursor, AllocatorInfo& out);
    bool nextAllocator(uint32_t& cursor, AllocatorInfo& out);

    // ---- Categories
    Category* addCategory(const char* name);
    Category* tryAddCategory(const char* name, FrameworkError& error);
    uint32_t categoryIndex(const char* name);
    Category* findCategory(const char* name);
    // -1 and an error when no category has the name's key.
    int32_t tryCategoryIndex(const char* name, FrameworkError& error);
    Category* category(uint32_t id) { return &m_categories[id & 0x7F]; }
    const char* categoryName(uint32_t id) const { return m_categories[id & 0x7F].name(); }
    uint32_t categoryCount() const { return m_categoryCount; }
    Qv::Allocator::ICoreAllocator* coreAllocatorFor(const char* name);

    void* alloc(const char* categoryName, size_t size, const char* name);
    void* allocAligned(const char* categoryName, size_t size, const char* name, uint32_t flags,
                       uint32_t alignment, uint32_t alignmentOffset);
    void free(const char* categoryName, void* block);
    void* allocById(uint32_t id, size_t size, const char* name)
    {
        return category(id)->alloc(size, name);
    }
    void* allocAlignedById(uint32_t id, size_t size, const char* name, uint32_t flags,
                           uint32_t alignment, uint32_t alignmentOffset)
    {
        return category(id)->allocAligned(size, name, flags, alignment, alignmentOffset);
    }
    void freeById(uint32_t id, void* block) { category(id)->free(block); }
    // Without a category: the tracker's record names it, else the owning allocator serves.
    void free(void* block);
    size_t sizeOf(const void* block);
    void shrink(void* block, size_t newSize);

    // ---- Statistics
    bool categoryStats(const char* name, CategoryStats& out, bool reset);
    bool categoryAllocatorStats(const char* name, const char* allocatorName,
                                CategoryAllocatorEntry& out, bool reset);
    bool firstCategory(uint32_t& cursor, CategoryStats& out);
    bool nextCategory(uint32_t& cursor, CategoryStats& out);
    // Appends the category table to a NUL-terminated buffer, never past size.
    void formatCategoryStats(char* buffer, size_t size);
    // To the debug output and, with a file name, to that file in the log folder.
    void printCategoryStats(const char* fileName);

    // ---- Thread labels
    void setThreadLabel(const char* text);
    const char* threadLabel() const;
    static uint64_t availablePhysicalMemory();

    // ---- Configuration
    void parseConfig(const char* text, size_t length, const KeyValueBlock* values = nullptr);
    void runConfigCommand(const char* const* words, const KeyValueBlock* values);
    // Applies statements up to the first error; false and its text (cut to errorSize) then.
    bool parseConfigChecked(const char* text, size_t length, const KeyValueBlock* values,
                            char* errorText, size_t errorSize);
    bool tryRunConfigCommand(const char* const* words, const KeyValueBlock* values,
                             FrameworkError& error);
    // Reads a category list (names separated by ',' or blanks); null or empty selects all.
    bool tryParseCategoryList(const char* list, CategorySet& out, FrameworkError& error);

    // ---- Tracking and diagnostics
    void SetDebugCategory(const char* name, int32_t type);
    bool trySetDebugCategory(const char* name, int32_t type, FrameworkError& error);
    Category* debugCategory() const { return m_debugCategory; }
    Tracker* currentTracker() const { return m_tracker.load(std::memory_order_acquire); }
    void trackAllocation(void* block, size_t usableSize, size_t requestedSize, uint32_t alignment,
                         const char* categoryName, const char* name, bool temporary);
    bool lookupBlock(const void* block, BlockInfo& out);
    bool beginBlockIteration(uint32_t startHigh = 0, uint32_t startLow = 0, uint32_t endHigh = ~0u,
                             uint32_t endLow = ~0u, bool ordered = false);
    bool nextBlockInWindow(BlockInfo& out);
    void endBlockIteration();
    void currentSequence(uint32_t& high, uint32_t& low);
    void describeBlock(const void* block, char* categoryText, size_t categorySize, char* nameText,
                       size_t nameSize, size_t* outRequested, size_t* outUsable);

    // The folder every framework file goes to (created when missing). The default is the
    // "temp" folder beside the executable.
    void setLogFolder(const char* path);
    const char* logFolder();

    void SetLogging(const char* fileName, const char* categoryList, uint32_t buffering,
                    const DumpDescription* description);
    bool trySetLogging(const char* fileName, const char* categoryList, uint32_t buffering,
                       const DumpDescription* description, FrameworkError& error);
    bool loggingOn() const { return m_logging.load(std::memory_order_acquire) != 0; }
    void closeLog();
    void flushLog();
    void logLabel(const char* text);

    void validateTrackedBlocks();
    void ValidateAllocators();
    bool ValidPointer(const void* block, const void* pointer);

    // Writes the tracked blocks as a heap dump; answers false when no file could be created.
    // With a callback the text goes to it instead of a file. outPath (optional) receives the
    // file's path.
    bool dumpTracked(const char* fileName, const char* categoryList = nullptr,
                     uint64_t startSequence = 0, uint64_t endSequence = ~uint64_t(0),
                     const DumpDescription* description = nullptr, bool ordered = true,
                     ReportCallback callback = nullptr, void* userData = nullptr,
                     char* outPath = nullptr, size_t outPathSize = 0);

    // ---- Used by categories and trackers
    uint64_t nextSequence();
    void logAllocation(const Category& category, const void* block, const char* name,
                       size_t requested, size_t usable, bool temporary, uint32_t alignment);
    void logRelease(uint32_t categoryIndex, const void* block);
    // Checks the guard of a block (end = usable - overhead); on corruption reports it through the
    // corruption path and answers false.
    bool checkGuard(void* block, size_t usableSize, uint32_t overhead, bool zeroRequestIsCorrupt,
                    size_t* outRequested);
    void outOfMemory(const char* categoryName, const char* name, size_t size);
    void trackerOutOfMemory(const char* categoryName, const char* name, size_t recordLength);
    void corruption(const char* text);
    void invalidRelease(const char* text);
    [[noreturn]] void invalidFree(const void* block, const char* categoryName);
    // Prints the message to the debug output and stops.
    [[noreturn]] static void stop(const char* message);
    void fireAllocation(const AllocationEvent& event) const
    {
        if (m_allocationCallback)
            m_allocationCallback(&event);
    }
    void fireRelease(const ReleaseEvent& event) const
    {
        if (m_releaseCallback)
            m_releaseCallback(&event);
    }
    void fireShrink(const ShrinkEvent& event) const
    {
        if (m_shrinkCallback)
            m_shrinkCallback(&event);
    }
    OverBudgetCallback overBudgetCallback() const { return m_overBudgetCallback; }
    bool loggedCategory(uint32_t index) const;

private:
    MemoryFramework();
    ~MemoryFramework() = default;
    void clearState();
    void clearThreadLabel();
    void collectHeaps(ReportHeapInfo* heaps);
    void writeDumpLine(MemoryReportWriter& writer, const BlockInfo& info, bool withStack,
                       bool withNumber);
    bool validateGuards();

    // Node memory for the trackers from the debug category's allocators.
    class DebugNodeAllocator final : public NodeAllocator
    {
    public:
        void bind(Category* category);
        void* allocate(size_t size) override;
        void release(void* block) override;
        size_t size(const void* block) const override;

    private:
        Category* m_category = nullptr;
        CategoryAllocatorEntry m_entries[kMaxCategoryAllocators];
    };

    // Category index: sorted keys (key << 8 | index), empty entries all ones.
    uint32_t m_index[kMaxCategories];
    uint32_t m_categoryCount;
    std::atomic<uint8_t> m_changed;
    CategoryCoreAllocator m_coreAllocators[kMaxCategories];
    std::atomic<Tracker*> m_tracker;
    ExternalTracker m_externalTracker;
    InternalTracker m_internalTracker;
    DebugNodeAllocator m_nodeAllocator;
    Category* m_debugCategory;
    Category m_categories[kMaxCategories];

    char m_allocatorNames[kMaxAllocators][kFrameworkNameSize];
    MemoryFrameworkAllocator* m_allocators[kMaxAllocators];
    MemoryFrameworkAllocator* m_createdAllocators[kMaxAllocators];
    uint32_t m_allocatorCount;
    char m_typeNames[kMaxAllocatorTypes][kFrameworkNameSize];
    AllocatorFactory m_typeFactories[kMaxAllocatorTypes];
    uint32_t m_typeCount;

    Platform::CriticalSection m_logLock;
    MemoryReportWriter m_logWriter;
    ReportFile m_logFile;
    std::atomic<uint8_t> m_logging;
    CategorySet m_loggedCategories;
    uint64_t m_logLines;
    char m_logFolder[1024];

    Platform::CriticalSection m_sequenceLock;
    uint64_t m_sequence;

    AllocationCallback m_allocationCallback;
    ReleaseCallback m_releaseCallback;
    ShrinkCallback m_shrinkCallback;
    OverBudgetCallback m_overBudgetCallback;
    std::atomic<uint8_t> m_shuttingDown;

    // Block iteration window.
    uint64_t m_windowStart;
    uint64_t m_windowEnd;
    uint32_t m_labelSlot;
};

} // namespace km

// The framework's diagnostic side: tracker selection, boundary-guard reports, the allocation log,
// heap dumps, validation and the fatal paths. A fatal path takes the process-wide fatal lock,
// flushes the log, then hands its record to the installed handler (and returns) or writes its
// dump and stops. Dumps go to the log folder under a name that is new.
#include "Engine/Core/Diagnostics/CallStack.h"
#include "Engine/Core/Memory/MemoryFramework/BoundaryGuard.h"
#include "Engine/Core/Memory/MemoryFramework/MemoryFramework.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace km
{

namespace
{

std::atomic<OutOfMemoryHandler> s_outOfMemoryHandler{nullptr};
std::atomic<OutOfMemoryHandler> s_trackerOutOfMemoryHandler{nullptr};
std::atomic<FatalTextHandler> s_corruptionHandler{nullptr};
std::atomic<FatalTextHandler> s_invalidReleaseHandler{nullptr};

Platform::CriticalSection& fatalLock()
{
    static Platform::CriticalSection s_lock;
    return s_lock;
}

const char* orEmpty(const char* text)
{
    return text ? text : "";
}

// A name as log and dump lines carry it: at most 255 characters, ',' as ';' and control
// characters other than tab as '?'.
void cleanName(const char* name, char* out)
{
    size_t n = 0;
    for (const char* p = name; *p && n < kTrackedNameLimit; ++p, ++n)
    {
        char c = *p;
        if (c == ',')
            c = ';';
        else if (static_cast<uint8_t>(c) < 0x20 && c != '\t')
            c = '?';
        out[n] = c;
    }
    out[n] = 0;
}

unsigned long long addressOf(const void* p)
{
    return (unsigned long long)reinterpret_cast<uintptr_t>(p);
}

} // namespace

void MemoryFramework::stop(const char* message)
{
    debugPrint("%s", orEmpty(message));
    Platform::fatal("Memory framework stopped the program");
}

void MemoryFramework::setOutOfMemoryHandler(OutOfMemoryHandler handler)
{
    s_outOfMemoryHandler.store(handler);
}
void MemoryFramework::setTrackerOutOfMemoryHandler(OutOfMemoryHandler handler)
{
    s_trackerOutOfMemoryHandler.store(handler);
}
void MemoryFramework::setCorruptionHandler(FatalTextHandler handler)
{
    s_corruptionHandler.store(handler);
}
void MemoryFramework::setInvalidReleaseHandler(FatalTextHandler handler)
{
    s_invalidReleaseHandler.store(handler);
}

// ---- Tracker selection and block queries
// -----------------------------------------------------------

bool MemoryFramework::trySetDebugCategory(const char* name, int32_t type, FrameworkError& error)
{
    const int32_t index = tryCategoryIndex(name, error);
    if (index < 0)
        return false;
    Category& category = m_categories[index];
    if (category.flags() & kFlagsTracking)
    {
        error.set(
            "%s:%d - SetDebugCategory can not be called on a category with kFlagsTracking on it\n",
            "Engine/Core/Memory/MemoryFramework/memoryframework", 221);
        return false;
    }
    m_debugCategory = &category;
    m_nodeAllocator.bind(&category);
    m_externalTracker.init(&m_nodeAllocator);
    m_internalTracker.init(&m_nodeAllocator);
    if (type == 0)
        m_tracker.store(&m_externalTracker, std::memory_order_release);
    else if (type == 1)
        m_tracker.store(&m_internalTracker, std::memory_order_release);
    return true;
}

void MemoryFramework::SetDebugCategory(const char* name, int32_t type)
{
    FrameworkError error;
    if (!trySetDebugCategory(name, type, error))
        stop(error.text);
}

void MemoryFramework::trackAllocation(void* block, size_t usableSize, size_t requestedSize,
                                      uint32_t alignment, const char* categoryName,
                                      const char* name, bool temporary)
{
    Category* category = findCategory(categoryName);
    if (Tracker* tracker = currentTracker())
        tracker->add(block, usableSize, requestedSize, name, category->index(), alignment,
                     temporary, category->flags());
}

bool MemoryFramework::lookupBlock(const void* block, BlockInfo& out)
{
    Tracker* tracker = currentTracker();
    if (!tracker || !block)
        return false;
    tracker->lock(block);
    const bool found = tracker->lookup(block, out);
    tracker->unlock(block);
    return found;
}

bool MemoryFramework::beginBlockIteration(uint32_t startHigh, uint32_t startLow, uint32_t endHigh,
                                          uint32_t endLow, bool ordered)
{
    m_windowStart = (uint64_t(startHigh) << 32) | startLow;
    m_windowEnd = (uint64_t(endHigh) << 32) | endLow;
    Tracker* tracker = currentTracker();
    if (!tracker)
        return false;
    tracker->beginIteration(ordered);
    return true;
}

bool MemoryFramework::nextBlockInWindow(BlockInfo& out)
{
    Tracker* tracker = currentTracker();
    if (!tracker)
        return false;
    while (tracker->next(out))
        if (out.sequence >= m_windowStart && out.sequence < m_windowEnd)
            return true;
    return false;
}

void MemoryFramework::endBlockIteration()
{
    if (Tracker* tracker = currentTracker())
        tracker->endIteration();
}

uint64_t MemoryFramework::nextSequence()
{
    m_sequenceLock.enter();
    const uint64_t number = m_sequence++;
    m_sequenceLock.leave();
    return number;
}

void MemoryFramework::currentSequence(uint32_t& high, uint32_t& low)
{
    m_sequenceLock.enter();
    const uint64_t number = m_sequence;
    m_sequenceLock.leave();
    high = uint32_t(number >> 32);
    low = uint32_t(number);
}

void MemoryFramework::describeBlock(const void* block, char* categoryText, size_t categorySize,
                                    char* nameText, size_t nameSize, size_t* outRequested,
                                    size_t* outUsable)
{
    Tracker* tracker = currentTracker();
    BlockInfo info;
    bool found = false;
    if (tracker && block)
    {
        tracker->lock(block);
        found = tracker->lookup(block, info);
        if (found)
        {
            if (categoryText && categorySize)
                snprintf(categoryText, categorySize, "%s", categoryName(info.categoryIndex));
            if (nameText && nameSize)
                snprintf(nameText, nameSize, "%s", orEmpty(info.name));
        }
        tracker->unlock(block);
    }
    if (!found)
    {
        if (categoryText && categorySize)
            snprintf(categoryText, categorySize, "Unknown");
        if (nameText && nameSize)
            snprintf(nameText, nameSize, "Unknown");
        info.requestedSize = info.usableSize = 0;
    }
    if (outRequested)
        *outRequested = info.requestedSize;
    if (outUsable)
        *outUsable = info.usableSize;
}

// ---- Boundary guards
// --------------------------------------------------------------------------------

bool MemoryFramework::checkGuard(void* block, size_t usableSize, uint32_t overhead,
                                 bool zeroRequestIsCorrupt, size_t* outRequested)
{
    const size_t end = usableSize >= overhead ? usableSize - overhead : 0;
    size_t requested = 0, offset = 0;
    GuardState state = checkBoundaryGuard(block, end, requested, offset);
    if (state == GuardState::Intact && zeroRequestIsCorrupt && requested == 0)
        state = GuardState::HeaderCorrupt;
    if (outRequested)
        *outRequested = requested;
    if (state == GuardState::Intact)
        return true;

    char text[1024];
    int n =
        state == GuardState::HeaderCorrupt
            ? snprintf(
                  text, sizeof(text),
                  "Boundary check has shown corruption in boundary header after block %p, size %zu "
                  "(allocated %zu)\n",
                  block, requested, usableSize)
            : snprintf(text, sizeof(text),
                       "Boundary check has shown corruption %zu bytes after block %p, size %zu "
                       "(allocated %zu)\n",
                       offset, block, requested, usableSize);
    BlockInfo info;
    if (Tracker* tracker = currentTracker(); tracker && n > 0 && size_t(n) < sizeof(text))
    {
        // The record (and the name inside it) is read under its lock: a shrink may rewrite it.
        tracker->lock(block);
        if (tracker->lookup(block, info))
            n += snprintf(text + n, sizeof(text) - size_t(n),
                          "Block name '%s' - category '%s', requested size %zu, allocated size "
                          "%zu\n",
                          orEmpty(info.name), categoryName(info.categoryIndex), info.requestedSize,
                          info.usableSize);
        tracker->unlock(block);
    }
    if (n > 0 && size_t(n) < sizeof(text))
        snprintf(text + n, sizeof(text) - size_t(n), "Allocator %s\n", allocatorNameOf(block));
    corruption(text);
    return false;
}

namespace
{

struct GuardWalk
{
    MemoryFramework* framework;
    uint32_t overhead;
};

bool checkTrackedGuard(void* context, void* block, uint32_t categoryIndex, size_t usableSize)
{
    GuardWalk& walk = *static_cast<GuardWalk*>(context);
    if (!(walk.framework->category(categoryIndex)->flags() & kFlagsBoundary))
        return false;
    // The first corrupt guard ends the walk (its report has been made).
    return !walk.framework->checkGuard(block, usableSize, walk.overhead, false, nullptr);
}

} // namespace

bool MemoryFramework::validateGuards()
{
    Tracker* tracker = currentTracker();
    if (!tracker)
        return true;
    GuardWalk walk = {this, tracker->overhead()};
    tracker->validateAll(&checkTrackedGuard, &walk);
    return true;
}

void MemoryFramework::validateTrackedBlocks()
{
    validateGuards();
}

void MemoryFramework::ValidateAllocators()
{
    if (currentTracker())
        validateTrackedBlocks();
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
        if (!m_allocators[i]->validate())
        {
            char text[160];
            snprintf(text, sizeof(text),
                     "ValidateAllocators() has failed from allocator %p name %s\n",
                     static_cast<void*>(m_allocators[i]), m_allocatorNames[i]);
            stop(text);
        }
}

bool MemoryFramework::ValidPointer(const void* block, const void* pointer)
{
    if (Tracker* tracker = currentTracker(); tracker && tracker->validatePointer(block, pointer))
        return true;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    if (p >= start && p - start < sizeOf(block))
        return true;
    fatalLock().enter();
    debugPrint("ValidPointer() check has failed for pointer %p!\n", pointer);
    debugPrint("Dumping memory map to InvalidPointer.xml\n");
    flushLog();
    char path[1400];
    if (dumpTracked("InvalidPointer.xml", nullptr, 0, ~uint64_t(0), nullptr, true, nullptr, nullptr,
                    path, sizeof(path)))
        debugPrint("Dump written to %s\n", path);
    stop("Stopping..\n\n\n");
}

// ---- Log folder and allocation log
// ------------------------------------------------------------------

void MemoryFramework::setLogFolder(const char* path)
{
    snprintf(m_logFolder, sizeof(m_logFolder), "%s", orEmpty(path));
}

const char* MemoryFramework::logFolder()
{
    if (!m_logFolder[0])
    {
        // The "temp" folder beside the executable (the program's own log folder).
        const char* executable = Platform::executablePath();
        const char* slash = executable ? strrchr(executable, '/') : nullptr;
        if (slash)
            snprintf(m_logFolder, sizeof(m_logFolder), "%.*s/temp", int(slash - executable),
                     executable);
        else
            snprintf(m_logFolder, sizeof(m_logFolder), "temp");
    }
    return m_logFolder;
}

bool MemoryFramework::loggedCategory(uint32_t index) const
{
    return m_loggedCategories.has(index);
}

void MemoryFramework::collectHeaps(ReportHeapInfo* heaps)
{
    uint32_t cursor = 0;
    AllocatorInfo info;
    for (bool more = firstAllocator(cursor, info); more; more = nextAllocator(cursor, info))
    {
        ReportHeapInfo& heap = heaps[cursor - 1];
        uintptr_t start = 0, end = 0;
        info.allocator->range(start, end);
        heap.name = info.name;
        heap.rangeStart = start;
        heap.rangeEnd = end;
        heap.size = int64_t(info.rangeSize);
        heap.allocated = int64_t(info.allocated);
        MemoryFrameworkAllocator* found = findAllocator(info.name);
        heap.found = found != nullptr;
        heap.largestFree = found ? int64_t(found->largestFree()) : 0;
    }
}

bool MemoryFramework::trySetLogging(const char* fileName, const char* categoryList,
                                    uint32_t buffering, const DumpDescription* description,
                                    FrameworkError& error)
{
    CategorySet set;
    if (!tryParseCategoryList(categoryList, set, error))
        return false;
    m_logLock.enter();
    closeLog();
    if (m_logFile.create(logFolder(), fileName, false, buffering, nullptr, 0))
    {
        m_logFile.attach(m_logWriter);
        writeDumpHeader(m_logWriter, description, true, true, true);
        ReportHeapInfo heaps[kMaxAllocators];
        collectHeaps(heaps);
        writeHeapRanges(m_logWriter, heaps, m_allocatorCount);
        m_loggedCategories = set;
        m_logging.store(1, std::memory_order_release);
    }
    else
        debugPrint("SetLogging: cannot create the log '%s' in '%s'\n", orEmpty(fileName),
                   logFolder());
    m_logLines = 0;
    m_logLock.leave();
    return true;
}

void MemoryFramework::SetLogging(const char* fileName, const char* categoryList, uint32_t buffering,
                                 const DumpDescription* description)
{
    FrameworkError error;
    if (!trySetLogging(fileName, categoryList, buffering, description, error))
        stop(error.text);
}

void MemoryFramework::closeLog()
{
    m_logLock.enter();
    if (m_logFile.isOpen())
    {
        m_logging.store(0, std::memory_order_release);
        writeDumpFooter(m_logWriter, true);
        m_logFile.close();
    }
    m_logging.store(0, std::memory_order_release);
    m_logLock.leave();
}

void MemoryFramework::flushLog()
{
    m_logLock.enter();
    m_logFile.flush();
    m_logLock.leave();
}

void MemoryFramework::logAllocation(const Category& category, const void* block, const char* name,
                                    size_t requested, size_t usable, bool temporary,
                                    uint32_t alignment)
{
    void* frames[16];
    captureCallStack(frames, 16);
    const char* label = threadLabel();
    if (!label || !*label)
        label = name && *name ? name : g_unnamedBlockName;
    char cleaned[kTrackedNameLimit + 1];
    cleanName(label, cleaned);

    char line[1024];
    int n = snprintf(line, sizeof(line), "ALLOC,0x%llx,%s::%s,%zu,%zu,%d,%u,", addressOf(block),
                     category.name(), cleaned, requested, usable, temporary ? 1 : 0, alignment);
    for (uint32_t i = 2; i < 16 && frames[i] && n > 0 && size_t(n) < sizeof(line); ++i)
        n += snprintf(line + n, sizeof(line) - size_t(n), " 0x%llx", addressOf(frames[i]));
    m_logLock.enter();
    if (m_logging.load(std::memory_order_relaxed))
    {
        if (n > 0 && size_t(n) < sizeof(line))
            snprintf(line + n, sizeof(line) - size_t(n), ",%llu\n",
                     (unsigned long long)++m_logLines);
        writeCData(m_logWriter, line);
    }
    m_logLock.leave();
}

void MemoryFramework::logRelease(uint32_t, const void* block)
{
    char line[64];
    snprintf(line, sizeof(line), "FREE,0x%llx\n", addressOf(block));
    m_logLock.enter();
    if (m_logging.load(std::memory_order_relaxed))
        writeCData(m_logWriter, line);
    m_logLock.leave();
}

void MemoryFramework::logLabel(const char* text)
{
    char cleaned[kTrackedNameLimit + 1];
    cleanName(orEmpty(text), cleaned);
    char line[kTrackedNameLimit + 16];
    snprintf(line, sizeof(line), "LABEL,%s\n", cleaned);
    m_logLock.enter();
    if (m_logging.load(std::memory_order_relaxed))
        writeCData(m_logWriter, line);
    m_logLock.leave();
}

// ---- Heap dumps
// ------------------------------------------------------------------------------------

bool MemoryFramework::tryParseCategoryList(const char* list, CategorySet& out,
                                           FrameworkError& error)
{
    if (!list || !*list)
    {
        out.setAll();
        return true;
    }
    out.clear();
    const char* p = list;
    while (*p)
    {
        while (*p && (*p == ',' || static_cast<uint8_t>(*p) <= 0x20))
            ++p;
        if (!*p)
            break;
        char word[256];
        size_t n = 0;
        while (*p && *p != ',' && static_cast<uint8_t>(*p) > 0x20)
        {
            if (n + 1 < sizeof(word))
                word[n++] = *p;
            ++p;
        }
        word[n] = 0;
        const int32_t index = tryCategoryIndex(word, error);
        if (index < 0)
            return false;
        out.add(uint32_t(index));
    }
    return true;
}

void MemoryFramework::writeDumpLine(MemoryReportWriter& writer, const BlockInfo& info,
                                    bool withStack, bool withNumber)
{
    char cleaned[kTrackedNameLimit + 1];
    cleanName(orEmpty(info.name), cleaned);
    char line[1024];
    int n = snprintf(line, sizeof(line), "0x%llx,%s::%s,%zu,%zu,%d,%u",
                     (unsigned long long)info.block, categoryName(info.categoryIndex), cleaned,
                     info.requestedSize, info.usableSize, int(info.temporary), info.alignment);
    if (withStack && n > 0 && size_t(n) < sizeof(line))
    {
        n += snprintf(line + n, sizeof(line) - size_t(n), ",");
        for (uint32_t i = 0; i < kTrackedCallStackDepth && n > 0 && size_t(n) < sizeof(line); ++i)
            n += snprintf(line + n, sizeof(line) - size_t(n), " 0x%llx",
                          addressOf(info.callStack[i]));
    }
    if (withNumber && n > 0 && size_t(n) < sizeof(line))
        n += snprintf(line + n, sizeof(line) - size_t(n), ",%llu",
                      (unsigned long long)info.sequence);
    if (n > 0 && size_t(n) < sizeof(line))
        snprintf(line + n, sizeof(line) - size_t(n), "\n");
    writeCData(writer, line);
}

bool MemoryFramework::dumpTracked(const char* fileName, const char* categoryList,
                                  uint64_t startSequence, uint64_t endSequence,
                                  const DumpDescription* description, bool ordered,
                                  ReportCallback callback, void* userData, char* outPath,
                                  size_t outPathSize)
{
    FrameworkError error;
    CategorySet selected;
    if (!tryParseCategoryList(categoryList, selected, error))
        stop(error.text);
    bool withStack = false;
    bool withNumber = true;
    bool any = false;
    for (uint32_t i = 0; i < m_categoryCount; ++i)
        if (selected.has(i))
        {
            any = true;
            withStack = withStack || (m_categories[i].flags() & kFlagsTrackingCallstack);
            withNumber = withNumber && (m_categories[i].flags() & kFlagsTrackingSnapshot);
        }
    withNumber = withNumber && any;

    MemoryReportWriter writer;
    ReportFile file;
    if (callback)
        writer.setCallback(callback, userData);
    else if (file.create(logFolder(), fileName, true, 32768, outPath, outPathSize))
        file.attach(writer);
    else
        return false;

    writeDumpHeader(writer, description, false, withStack, withNumber);
    ReportHeapInfo heaps[kMaxAllocators];
    collectHeaps(heaps);
    writeHeapRanges(writer, heaps, m_allocatorCount);
    if (Tracker* tracker = currentTracker())
    {
        tracker->beginIteration(ordered);
        BlockInfo info;
        while (tracker->next(info))
            if (selected.has(info.categoryIndex) && info.sequence >= startSequence &&
                info.sequence < endSequence)
                writeDumpLine(writer, info, withStack, withNumber);
        tracker->endIteration();
    }
    writeDumpFooter(writer, false);
    ReportCategoryInfo categories[kMaxCategories];
    for (uint32_t i = 0; i < m_categoryCount; ++i)
    {
        Category& category = m_categories[i];
        CategoryTotals totals = category.totals(false);
        categories[i] = {category.name(),
                         int64_t(totals.allocationCount),
                         int64_t(totals.allocationCountHighWater),
                         int64_t(totals.bytesAllocated),
                         int64_t(totals.bytesAllocatedHighWater),
                         int64_t(totals.localBytesHighWater),
                         int64_t(category.budget())};
    }
    writeAdditionalMetrics(writer, categories, m_categoryCount, heaps, m_allocatorCount);
    file.close();
    return true;
}

// ---- Fatal paths
// -----------------------------------------------------------------------------------

namespace
{

void fatalDump(MemoryFramework& framework, const char* fileName)
{
    char path[1400];
    if (framework.dumpTracked(fileName, nullptr, 0, ~uint64_t(0), nullptr, true, nullptr, nullptr,
                              path, sizeof(path)))
        debugPrint("Dump written to %s\n", path);
    else
        debugPrint("The dump %s could not be created in %s\n", fileName, framework.logFolder());
}

} // namespace

void MemoryFramework::outOfMemory(const char* categoryName, const char* name, size_t size)
{
    fatalLock().enter();
    flushLog();
    if (OutOfMemoryHandler handler = s_outOfMemoryHandler.load())
    {
        OutOfMemoryInfo info = {categoryName, name, size};
        handler(&info);
        fatalLock().leave();
        return;
    }
    debugPrint("\n\nOut of memory, allocating %zu bytes under name '%s' from category '%s'\n", size,
               orEmpty(name), orEmpty(categoryName));
    debugPrint("Dumping all tracked categories to MemoryExhausted.xml\n");
    fatalDump(*this, "MemoryExhausted.xml");
    stop("Stopping..\n\n\n");
}

void MemoryFramework::trackerOutOfMemory(const char* categoryName, const char* name,
                                         size_t recordLength)
{
    fatalLock().enter();
    flushLog();
    if (OutOfMemoryHandler handler = s_trackerOutOfMemoryHandler.load())
    {
        OutOfMemoryInfo info = {categoryName, name, recordLength};
        handler(&info);
        fatalLock().leave();
        return;
    }
    debugPrint(
        "\n\nTracker Out of memory, allocating %zu bytes under name '%s' from category '%s'\n",
        recordLength, orEmpty(name), orEmpty(categoryName));
    printCategoryStats(nullptr);
    debugPrint("Dumping all tracked categories to TrackerMemoryExhausted.xml\n");
    fatalDump(*this, "TrackerMemoryExhausted.xml");
    stop("Stopping..\n\n\n");
}

void MemoryFramework::corruption(const char* text)
{
    fatalLock().enter();
    flushLog();
    if (FatalTextHandler handler = s_corruptionHandler.load())
    {
        FatalTextInfo info = {text};
        handler(&info);
        fatalLock().leave();
        return;
    }
    debugPrint("\n\n");
    debugPrint("%s", orEmpty(text));
    debugPrint("Dunping tracked pointers to 'MemoryCorruption.xml'\n");
    fatalDump(*this, "MemoryCorruption.xml");
    stop("Stopping..\n\n\n");
}

void MemoryFramework::invalidRelease(const char* text)
{
    fatalLock().enter();
    flushLog();
    if (FatalTextHandler handler = s_invalidReleaseHandler.load())
    {
        FatalTextInfo info = {text};
        handler(&info);
        fatalLock().leave();
        return;
    }
    debugPrint("%s", orEmpty(text));
    stop("\nStopping..\n\n\n");
}

void MemoryFramework::invalidFree(const void* block, const char* categoryName)
{
    fatalLock().enter();
    debugPrint("Fatal error: free attempt on invalid block, block address was %p, category freeing "
               "was '%s', "
               "Dumping tracked allocations to InvalidFree.xml\n",
               block, orEmpty(categoryName));
    flushLog();
    fatalDump(*this, "InvalidFree.xml");
    stop("Stopping..\n\n\n");
}

} // namespace km

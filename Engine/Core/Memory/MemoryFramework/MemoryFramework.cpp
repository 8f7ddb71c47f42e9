// The framework's life cycle, allocator registry, category index and lookup, front ends,
// statistics and thread labels.
#include "Engine/Core/Memory/MemoryFramework/MemoryFramework.h"

#include "Platform/System/MemoryStatus.h"
#include "Platform/System/ThreadInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace km
{

namespace
{

alignas(MemoryFramework) unsigned char s_storage[sizeof(MemoryFramework)];
MemoryFramework* g_memoryFramework = nullptr;
// The last successful lookup (key << 8 | index), shared by every thread.
std::atomic<uint32_t> s_lastLookup{kEmptyCategoryKey};

void copyName(char* out, const char* name)
{
    snprintf(out, kFrameworkNameSize, "%s", name ? name : "");
}

// Label storage: a tag byte (1: from the debug category, 0: from the C heap), then the text.
enum LabelSource : char
{
    kLabelFromHeap = 0,
    kLabelFromDebugCategory = 1,
};

} // namespace

void FrameworkError::set(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    failed = true;
}

uint32_t categoryKey(const char* name)
{
    if (!name)
        return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(name);
    const uint32_t c0 = s[0];
    const uint32_t c1 = c0 ? s[1] : 0;
    const uint32_t c2 = c1 ? s[2] : 0;
    return (c0 << 16) | (c1 << 8) | c2;
}

// ---- Life cycle --------------------------------------------------------------------------------

MemoryFramework::MemoryFramework() : m_labelSlot(Platform::tlsAlloc())
{
    m_externalTracker.setFramework(this);
    m_internalTracker.setFramework(this);
    m_logFolder[0] = 0;
    m_allocationCallback = nullptr;
    m_releaseCallback = nullptr;
    m_shrinkCallback = nullptr;
    m_overBudgetCallback = nullptr;
    m_logLines = 0;
    m_sequence = 0;
    m_logging.store(0);
    m_loggedCategories.clear();
    clearState();
}

MemoryFramework& MemoryFramework::instance()
{
    if (!g_memoryFramework)
        g_memoryFramework = new (s_storage) MemoryFramework();
    g_memoryFramework->clearThreadLabel();
    return *g_memoryFramework;
}

MemoryFramework& MemoryFramework::reset()
{
    MemoryFramework& framework = instance();
    framework.clearState();
    return framework;
}

MemoryFramework* MemoryFramework::get()
{
    return g_memoryFramework;
}
void MemoryFramework::set(MemoryFramework* framework)
{
    g_memoryFramework = framework;
}

void MemoryFramework::clearState()
{
    m_debugCategory = nullptr;
    m_tracker.store(nullptr, std::memory_order_release);
    m_nodeAllocator.bind(nullptr);
    m_allocatorCount = 0;
    memset(m_allocatorNames, 0, sizeof(m_allocatorNames));
    memset(m_allocators, 0, sizeof(m_allocators));
    memset(m_createdAllocators, 0, sizeof(m_createdAllocators));
    m_typeCount = 0;
    memset(m_typeNames, 0, sizeof(m_typeNames));
    memset(m_typeFactories, 0, sizeof(m_typeFactories));
    for (uint32_t& entry : m_index)
        entry = kEmptyCategoryKey;
    m_categoryCount = 0;
    m_changed.store(1, std::memory_order_relaxed);
    for (uint32_t i = 0; i < kMaxCategories; ++i)
    {
        m_categories[i].init(this, i);
        m_coreAllocators[i].bind(&m_categories[i]);
    }
    m_shuttingDown.store(0, std::memory_order_relaxed);
    m_windowStart = 0;
    m_windowEnd = ~uint64_t(0);
}

void MemoryFramework::shutdown()
{
    setThreadLabel(nullptr);
    closeLog();
    if (m_debugCategory)
    {
        m_externalTracker.clear();
        m_internalTracker.clear();
    }
    m_tracker.store(nullptr, std::memory_order_release);
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
    {
        m_allocators[i]->onShutdown();
        if (m_createdAllocators[i])
            m_createdAllocators[i]->destroy();
        m_allocators[i] = nullptr;
        m_createdAllocators[i] = nullptr;
        m_allocatorNames[i][0] = 0;
    }
    m_allocatorCount = 0;
}

// ---- Allocators --------------------------------------------------------------------------------

bool MemoryFramework::tryRegisterAllocatorType(const char* name, AllocatorFactory factory,
                                               FrameworkError& error)
{
    if (m_typeCount >= kMaxAllocatorTypes || !factory)
    {
        error.set("Cannot register allocator type %s: %s\n", name ? name : "",
                  factory ? "no room for more types" : "no factory");
        return false;
    }
    copyName(m_typeNames[m_typeCount], name);
    m_typeFactories[m_typeCount++] = factory;
    return true;
}

void MemoryFramework::registerAllocatorType(const char* name, AllocatorFactory factory)
{
    FrameworkError error;
    if (!tryRegisterAllocatorType(name, factory, error))
        stop(error.text);
}

bool MemoryFramework::tryRegisterAllocator(const char* name, MemoryFrameworkAllocator* allocator,
                                           bool created, FrameworkError& error)
{
    if (m_allocatorCount >= kMaxAllocators || !allocator)
    {
        error.set("Cannot register allocator %s: %s\n", name ? name : "",
                  allocator ? "no room for more allocators" : "no allocator");
        return false;
    }
    copyName(m_allocatorNames[m_allocatorCount], name);
    m_allocators[m_allocatorCount] = allocator;
    m_createdAllocators[m_allocatorCount] = created ? allocator : nullptr;
    ++m_allocatorCount;
    return true;
}

void MemoryFramework::registerAllocator(const char* name, MemoryFrameworkAllocator* allocator)
{
    FrameworkError error;
    if (!tryRegisterAllocator(name, allocator, false, error))
        stop(error.text);
}

MemoryFrameworkAllocator* MemoryFramework::tryCreateAllocator(const char* name, const char* type,
                                                              const KeyValueBlock& parameters,
                                                              FrameworkError& error)
{
    char wanted[kFrameworkNameSize];
    copyName(wanted, type);
    for (uint32_t i = 0; i < m_typeCount; ++i)
    {
        if (strcmp(m_typeNames[i], wanted) != 0)
            continue;
        if (m_allocatorCount >= kMaxAllocators)
            break;
        MemoryFrameworkAllocator* allocator = m_typeFactories[i](parameters);
        if (!allocator)
            break;
        tryRegisterAllocator(name, allocator, true, error);
        return allocator;
    }
    error.set("Failed to CreateAllocator of type %s, name %s\n", type ? type : "",
              name ? name : "");
    return nullptr;
}

MemoryFrameworkAllocator* MemoryFramework::createAllocator(const char* name, const char* type,
                                                           const KeyValueBlock& parameters)
{
    FrameworkError error;
    MemoryFrameworkAllocator* allocator = tryCreateAllocator(name, type, parameters, error);
    if (!allocator)
        stop(error.text);
    return allocator;
}

MemoryFrameworkAllocator* MemoryFramework::findAllocator(const char* name) const
{
    char wanted[kFrameworkNameSize];
    copyName(wanted, name);
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
        if (strcmp(m_allocatorNames[i], wanted) == 0)
            return m_allocators[i];
    return nullptr;
}

const char* MemoryFramework::allocatorNameOf(const void* pointer) const
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
    {
        const uintptr_t object = reinterpret_cast<uintptr_t>(m_allocators[i]);
        if (p >= object && p < object + 8)
            return m_allocatorNames[i];
    }
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
        if (m_allocators[i]->owns(pointer))
            return m_allocatorNames[i];
    return "'Unknown allocator'";
}

bool MemoryFramework::firstAllocator(uint32_t& cursor, AllocatorInfo& out)
{
    cursor = 0;
    return nextAllocator(cursor, out);
}

bool MemoryFramework::nextAllocator(uint32_t& cursor, AllocatorInfo& out)
{
    if (cursor >= m_allocatorCount)
        return false;
    MemoryFrameworkAllocator* allocator = m_allocators[cursor];
    out.name = m_allocatorNames[cursor];
    out.allocator = allocator;
    out.allocated = allocator->allocatedBytes();
    out.secondary = allocator->secondaryBytes();
    uintptr_t start = 0, end = 0;
    out.rangeSize = allocator->range(start, end) && end > start ? end - start : 0;
    if (out.allocated == 0)
    {
        uint64_t sum = 0;
        bool untracked = false;
        for (uint32_t c = 0; c < m_categoryCount; ++c)
        {
            Category& category = m_categories[c];
            int32_t slot = category.allocatorPosition(allocator);
            if (slot < 0)
                continue;
            if (!(category.flags() & kFlagsTracking))
                untracked = true;
            sum += counterLoad(category.entry(uint32_t(slot)).bytesAllocated);
        }
        out.allocated = untracked ? 0 : sum;
    }
    ++cursor;
    return true;
}

// ---- Categories
// ----------------------------------------------------------------------------------

Category* MemoryFramework::tryAddCategory(const char* name, FrameworkError& error)
{
    const uint32_t key = categoryKey(name);
    for (uint32_t i = 0; i < m_categoryCount; ++i)
        if ((m_index[i] >> 8) == key)
        {
            error.set("Category name '%s' clashes with one that already exists, maybe its got the "
                      "same initial 3 "
                      "characters\n",
                      name ? name : "");
            return nullptr;
        }
    if (m_categoryCount >= kMaxCategories)
    {
        error.set("Cannot add category '%s': at most %u categories\n", name ? name : "",
                  kMaxCategories);
        return nullptr;
    }
    const uint32_t index = m_categoryCount;
    // Insert keeping the index sorted; the empty entries (all ones) stay last.
    uint32_t entry = (key << 8) | index;
    uint32_t at = m_categoryCount;
    while (at > 0 && m_index[at - 1] > entry)
    {
        m_index[at] = m_index[at - 1];
        --at;
    }
    m_index[at] = entry;
    ++m_categoryCount;
    m_changed.store(1, std::memory_order_release);
    Category& category = m_categories[index];
    category.setName(name);
    category.m_index = index;
    return &category;
}

Category* MemoryFramework::addCategory(const char* name)
{
    FrameworkError error;
    Category* category = tryAddCategory(name, error);
    if (!category)
        stop(error.text);
    return category;
}

int32_t MemoryFramework::tryCategoryIndex(const char* name, FrameworkError& error)
{
    const uint32_t key = categoryKey(name);
    const uint32_t cached = s_lastLookup.load(std::memory_order_relaxed);
    if (cached != kEmptyCategoryKey && (cached >> 8) == key &&
        !m_changed.load(std::memory_order_acquire))
        return int32_t(cached & 0xFF);
    m_changed.store(0, std::memory_order_relaxed);
    // Branch-free lower bound over the 128 sorted entries (seven steps).
    const uint32_t target = key << 8;
    const uint32_t* first = m_index;
    for (uint32_t n = kMaxCategories; n > 1;)
    {
        const uint32_t half = n / 2;
        first = first[half] < target ? first + half : first;
        n -= half;
    }
    first += *first < target ? 1 : 0;
    if (first == m_index + kMaxCategories || *first == kEmptyCategoryKey || (*first >> 8) != key)
    {
        error.set("Don't recognise category named '%s' did you mispell?\n", name ? name : "");
        return -1;
    }
    s_lastLookup.store(*first, std::memory_order_relaxed);
    return int32_t(*first & 0xFF);
}

uint32_t MemoryFramework::categoryIndex(const char* name)
{
    FrameworkError error;
    const int32_t index = tryCategoryIndex(name, error);
    if (index < 0)
        stop(error.text);
    return uint32_t(index);
}

Category* MemoryFramework::findCategory(const char* name)
{
    return &m_categories[categoryIndex(name)];
}

Qv::Allocator::ICoreAllocator* MemoryFramework::coreAllocatorFor(const char* name)
{
    return &m_coreAllocators[categoryIndex(name)];
}

void* MemoryFramework::alloc(const char* categoryName, size_t size, const char* name)
{
    return findCategory(categoryName)->alloc(size, name);
}

void* MemoryFramework::allocAligned(const char* categoryName, size_t size, const char* name,
                                    uint32_t flags, uint32_t alignment, uint32_t alignmentOffset)
{
    return findCategory(categoryName)->allocAligned(size, name, flags, alignment, alignmentOffset);
}

void MemoryFramework::free(const char* categoryName, void* block)
{
    findCategory(categoryName)->free(block);
}

namespace
{

[[noreturn]] void notManaged(const void* block)
{
    char text[128];
    snprintf(text, sizeof(text), "Pointer %p does not belong to any of the managed allocators!",
             block);
    MemoryFramework::stop(text);
}

} // namespace

void MemoryFramework::free(void* block)
{
    if (!block || shuttingDown())
        return;
    BlockInfo info;
    if (lookupBlock(block, info)) // decoded under the record's lock: a shrink may rewrite it
        return m_categories[info.categoryIndex & 0x7F].free(block);
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
        if (m_allocators[i]->owns(block))
        {
            CategoryAllocatorEntry entry;
            entry.clear(0);
            return m_allocators[i]->free(entry, block);
        }
    notManaged(block);
}

size_t MemoryFramework::sizeOf(const void* block)
{
    if (!block)
        return 0;
    BlockInfo info;
    if (lookupBlock(block, info)) // decoded under the record's lock: a shrink may rewrite it
        return m_categories[info.categoryIndex & 0x7F].sizeOf(block);
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
        if (m_allocators[i]->owns(block))
            return m_allocators[i]->sizeOf(block);
    notManaged(block);
}

void MemoryFramework::shrink(void* block, size_t newSize)
{
    if (!block)
        return;
    BlockInfo info;
    if (lookupBlock(block, info)) // decoded under the record's lock: a shrink may rewrite it
        return m_categories[info.categoryIndex & 0x7F].shrink(block, newSize);
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
        if (m_allocators[i]->owns(block))
        {
            CategoryAllocatorEntry entry;
            entry.clear(0);
            return m_allocators[i]->shrink(entry, block, newSize);
        }
    notManaged(block);
}

// ---- Statistics
// ----------------------------------------------------------------------------------

bool MemoryFramework::categoryStats(const char* name, CategoryStats& out, bool reset)
{
    Category* category = findCategory(name);
    out.name = category->name();
    out.flags = category->flags();
    out.budget = category->budget();
    out.totals = {};
    if (category->flags() & kFlagsTracking)
        out.totals = category->totals(reset);
    return true;
}

bool MemoryFramework::categoryAllocatorStats(const char* name, const char* allocatorName,
                                             CategoryAllocatorEntry& out, bool reset)
{
    Category* category = findCategory(name);
    int32_t slot = category->allocatorPosition(findAllocator(allocatorName));
    if (slot < 0)
        return false;
    CategoryAllocatorEntry& entry = category->entry(uint32_t(slot));
    out = entry.snapshot();
    if (reset)
        entry.resetCounters();
    return true;
}

bool MemoryFramework::firstCategory(uint32_t& cursor, CategoryStats& out)
{
    cursor = 0;
    return nextCategory(cursor, out);
}

bool MemoryFramework::nextCategory(uint32_t& cursor, CategoryStats& out)
{
    if (cursor >= m_categoryCount)
        return false;
    Category& category = m_categories[cursor++];
    out.name = category.name();
    out.flags = category.flags();
    out.budget = category.budget();
    out.totals = {};
    if (category.flags() & kFlagsTracking)
        out.totals = category.totals(false);
    return true;
}

namespace
{

void appendFormat(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void appendFormat(char* buffer, size_t size, const char* format, ...)
{
    const size_t used = strnlen(buffer, size);
    if (used + 1 >= size)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(buffer + used, size - used, format, args);
    va_end(args);
}

} // namespace

void MemoryFramework::formatCategoryStats(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    buffer[size - 1] = 0;
    appendFormat(buffer, size, "Memory Categories (HW=High Water)\n");
    appendFormat(buffer, size, "%20s\t%9s\t%9s\t%9s\t%9s\n", "Category", "Allocs", "Alloc HW",
                 "Size", "Size HW");
    for (uint32_t i = 0; i < m_categoryCount; ++i)
    {
        Category& category = m_categories[i];
        if (category.flags() & kFlagsTracking)
        {
            CategoryTotals t = category.totals(false);
            appendFormat(buffer, size, "%20s\t%9lld\t%9lld\t%9lld\t%9lld\n", category.name(),
                         (long long)t.allocationCount, (long long)t.allocationCountHighWater,
                         (long long)t.bytesAllocated, (long long)t.bytesAllocatedHighWater);
        }
        else
            appendFormat(buffer, size, "%20s\t%9s\t%9s\t%9s\t%9s\n", category.name(), "-", "-", "-",
                         "-");
    }
    appendFormat(buffer, size, "\n");
}

void MemoryFramework::printCategoryStats(const char* fileName)
{
    char text[8192];
    text[0] = 0;
    formatCategoryStats(text, sizeof(text));
    ReportFile file;
    MemoryReportWriter writer;
    if (fileName && file.create(logFolder(), fileName, false, 32768, nullptr, 0))
        file.attach(writer);
    for (char* line = text; *line;)
    {
        char* end = strchr(line, '\n');
        if (end)
            *end = 0;
        if (*line)
        {
            debugPrint("%s\n", line);
            if (file.isOpen())
                writer.print("\n%s", line);
        }
        if (!end)
            break;
        line = end + 1;
    }
    file.close();
}

// ---- Thread labels
// -------------------------------------------------------------------------------

void MemoryFramework::clearThreadLabel()
{
    char* stored = static_cast<char*>(Platform::tlsGetValue(m_labelSlot));
    // A heap copy is ours to free; a debug-category copy may belong to a category since reset.
    if (stored && stored[0] == kLabelFromHeap)
        ::free(stored);
    Platform::tlsSetValue(m_labelSlot, nullptr);
}

void MemoryFramework::setThreadLabel(const char* text)
{
    char* stored = static_cast<char*>(Platform::tlsGetValue(m_labelSlot));
    if (stored)
    {
        if (stored[0] == kLabelFromDebugCategory && m_debugCategory)
            m_debugCategory->free(stored);
        else if (stored[0] == kLabelFromHeap)
            ::free(stored);
        Platform::tlsSetValue(m_labelSlot, nullptr);
    }
    if (!text)
        return;
    const size_t length = strlen(text);
    char* copy = nullptr;
    if (m_debugCategory)
    {
        copy = static_cast<char*>(m_debugCategory->alloc(length + 2, "ThreadLabel"));
        if (copy)
            copy[0] = kLabelFromDebugCategory;
    }
    else
    {
        copy = static_cast<char*>(malloc(length + 2));
        if (copy)
            copy[0] = kLabelFromHeap;
    }
    if (!copy)
        return;
    memcpy(copy + 1, text, length + 1);
    Platform::tlsSetValue(m_labelSlot, copy);
}

const char* MemoryFramework::threadLabel() const
{
    const char* stored = static_cast<const char*>(Platform::tlsGetValue(m_labelSlot));
    return stored ? stored + 1 : nullptr;
}

uint64_t MemoryFramework::availablePhysicalMemory()
{
    return Platform::availablePhysicalMemory();
}

// ---- Tracker node memory
// -------------------------------------------------------------------------

void MemoryFramework::DebugNodeAllocator::bind(Category* category)
{
    m_category = category;
    // Nodes hold addresses: the default entries align to the widest scalar.
    for (CategoryAllocatorEntry& entry : m_entries)
        entry.clear(alignof(std::max_align_t));
}

void* MemoryFramework::DebugNodeAllocator::allocate(size_t size)
{
    if (!m_category)
        return nullptr;
    for (uint32_t i = 0; i < m_category->allocatorCount(); ++i)
        if (void* block = m_category->allocator(i)->alloc(m_entries[i], size))
            return block;
    return nullptr;
}

void MemoryFramework::DebugNodeAllocator::release(void* block)
{
    if (!m_category || !block)
        return;
    for (uint32_t i = 0; i < m_category->allocatorCount(); ++i)
        if (m_category->allocator(i)->sizeOf(block))
            return m_category->allocator(i)->free(m_entries[i], block);
}

size_t MemoryFramework::DebugNodeAllocator::size(const void* block) const
{
    return m_category ? m_category->sizeOf(block) : 0;
}

} // namespace km

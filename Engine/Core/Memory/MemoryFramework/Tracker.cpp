// Tracker records, the external and internal trackers, and the tracker item pool.
#include "Engine/Core/Memory/MemoryFramework/Tracker.h"

#include "Engine/Core/Diagnostics/CallStack.h"
#include "Engine/Core/Memory/MemoryFramework/MemoryFramework.h"

#include <cstdio>
#include <cstring>

namespace km
{

const char g_unnamedBlockName[] = "Unnamed";

namespace
{

constexpr uint32_t kFullForm = 1;
constexpr size_t kMaxFullSize = 0x7FFFFFFF;
constexpr size_t kCompactHeader = 12;
constexpr size_t kFullHeader = 10;
constexpr uint32_t kCompactAlignments[4] = {4, 8, 16, 128};

uint32_t readWord(const uint8_t* p)
{
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

void writeWord(uint8_t* p, uint32_t w)
{
    memcpy(p, &w, 4);
}

int32_t compactAlignmentCode(uint32_t alignment)
{
    if (alignment <= 4)
        return 0;
    if (alignment == 8)
        return 1;
    if (alignment == 16)
        return 2;
    if (alignment == 128)
        return 3;
    return -1;
}

uint8_t log2Alignment(uint32_t alignment)
{
    uint8_t shift = 2;
    while (shift < 31 && (uint64_t(1) << (shift + 1)) <= alignment)
        ++shift;
    return shift;
}

// Usable size and category of a record, from its header only.
void decodeHeader(const uint8_t* record, size_t& usable, uint32_t& categoryIndex)
{
    const uint32_t w0 = readWord(record);
    if (w0 & kFullForm)
    {
        usable = w0 >> 1;
        categoryIndex = record[8] & 0x7F;
    }
    else
    {
        usable = (w0 >> 11) & 0x7FFF;
        categoryIndex = (w0 >> 1) & 0x7F;
    }
}

} // namespace

size_t encodeTrackerRecord(const TrackerRecordFields& fields, uint8_t* out)
{
    const size_t usable = fields.usableSize > kMaxFullSize ? kMaxFullSize : fields.usableSize;
    const size_t requested = fields.requestedSize > usable ? usable : fields.requestedSize;
    const char* name = fields.name ? fields.name : g_unnamedBlockName;
    const size_t nameLength = strnlen(name, kTrackedNameLimit);
    const int32_t code = compactAlignmentCode(fields.alignment);
    const uint32_t category = fields.categoryIndex & 0x7F;
    size_t at;
    if (usable <= 0x7FFF && usable - requested <= 63 && code >= 0)
    {
        const uint32_t w0 = (category << 1) | (uint32_t(fields.temporary) << 8) |
                            (uint32_t(code) << 9) | (uint32_t(usable) << 11) |
                            (uint32_t(usable - requested) << 26);
        writeWord(out, w0);
        const uint64_t staticName =
            name == g_unnamedBlockName ? reinterpret_cast<uintptr_t>(name) : 0;
        memcpy(out + 4, &staticName, 8);
        at = kCompactHeader;
        if (!staticName)
        {
            memcpy(out + at, name, nameLength);
            out[at + nameLength] = 0;
            at += nameLength + 1;
        }
    }
    else
    {
        writeWord(out, kFullForm | uint32_t(usable << 1));
        writeWord(out + 4, uint32_t(fields.temporary ? 1 : 0) | uint32_t(requested << 1));
        out[8] = uint8_t(category);
        out[9] = log2Alignment(fields.alignment);
        at = kFullHeader;
        memcpy(out + at, name, nameLength);
        out[at + nameLength] = 0;
        at += nameLength + 1;
    }
    if (fields.withSequence)
    {
        if (fields.sequence < (uint64_t(1) << 31))
        {
            writeWord(out + at, 0x80000000u | uint32_t(fields.sequence));
            at += 4;
        }
        else
        {
            writeWord(out + at, uint32_t(fields.sequence >> 32) & 0x7FFFFFFFu);
            writeWord(out + at + 4, uint32_t(fields.sequence));
            at += 8;
        }
    }
    if (fields.withCallStack)
    {
        void* frames[kTrackedCallStackDepth] = {};
        if (fields.callStack)
            memcpy(frames, fields.callStack, sizeof(frames));
        memcpy(out + at, frames, sizeof(frames));
        at += sizeof(frames);
    }
    return at;
}

uint32_t trackerRecordCategory(const uint8_t* record)
{
    size_t usable;
    uint32_t category;
    decodeHeader(record, usable, category);
    return category;
}

void decodeTrackerRecord(const uint8_t* record, uint32_t categoryFlags, BlockInfo& out)
{
    memset(&out, 0, sizeof(out));
    const uint32_t w0 = readWord(record);
    size_t at;
    if (w0 & kFullForm)
    {
        const uint32_t w1 = readWord(record + 4);
        out.usableSize = w0 >> 1;
        out.requestedSize = w1 >> 1;
        out.temporary = uint8_t(w1 & 1);
        out.categoryIndex = record[8] & 0x7F;
        out.alignment = record[9] < 32 ? 1u << record[9] : 0;
        out.name = reinterpret_cast<const char*>(record + kFullHeader);
        at = kFullHeader + strlen(out.name) + 1;
    }
    else
    {
        out.categoryIndex = uint8_t((w0 >> 1) & 0x7F);
        out.temporary = uint8_t((w0 >> 8) & 1);
        out.alignment = kCompactAlignments[(w0 >> 9) & 3];
        out.usableSize = (w0 >> 11) & 0x7FFF;
        out.requestedSize = out.usableSize - ((w0 >> 26) & 0x3F);
        uint64_t staticName;
        memcpy(&staticName, record + 4, 8);
        if (staticName)
        {
            out.name = reinterpret_cast<const char*>(uintptr_t(staticName));
            at = kCompactHeader;
        }
        else
        {
            out.name = reinterpret_cast<const char*>(record + kCompactHeader);
            at = kCompactHeader + strlen(out.name) + 1;
        }
    }
    if (categoryFlags & kFlagsTrackingSnapshot)
    {
        const uint32_t word = readWord(record + at);
        if (word & 0x80000000u)
        {
            out.sequence = word & 0x7FFFFFFFu;
            at += 4;
        }
        else
        {
            out.sequence = (uint64_t(word) << 32) | readWord(record + at + 4);
            at += 8;
        }
    }
    if (categoryFlags & kFlagsTrackingCallstack)
        memcpy(out.callStack, record + at, sizeof(out.callStack));
}

// ---- ExternalTracker
// -------------------------------------------------------------------------------

uint32_t ExternalTracker::flagsOf(uint32_t categoryIndex) const
{
    return m_framework ? m_framework->category(categoryIndex)->flags() : 0;
}

void ExternalTracker::decode(uint64_t key, const uint8_t* record, BlockInfo& out) const
{
    decodeTrackerRecord(record, flagsOf(trackerRecordCategory(record)), out);
    out.block = uintptr_t(key);
}

bool ExternalTracker::add(void* block, size_t usableSize, size_t requestedSize, const char* name,
                          uint32_t categoryIndex, uint32_t alignment, bool temporary,
                          uint32_t categoryFlags)
{
    const char* useName =
        name && *name ? name : (m_framework ? m_framework->threadLabel() : nullptr);
    if (!useName || !*useName)
        useName = g_unnamedBlockName;
    void* frames[11] = {};
    TrackerRecordFields fields = {};
    fields.usableSize = usableSize;
    fields.requestedSize = requestedSize;
    fields.name = useName;
    fields.categoryIndex = categoryIndex;
    fields.alignment = alignment;
    fields.temporary = temporary;
    fields.withSequence = (categoryFlags & kFlagsTrackingSnapshot) != 0;
    if (fields.withSequence && m_framework)
        fields.sequence = m_framework->nextSequence();
    fields.withCallStack = (categoryFlags & kFlagsTrackingCallstack) != 0;
    if (fields.withCallStack)
    {
        captureCallStack(frames, 11);
        fields.callStack = frames + 3;
    }
    uint8_t record[kMaxTrackerRecord];
    const size_t length = encodeTrackerRecord(fields, record);
    if (m_table.insert(keyOf(block), record, length))
        return true;
    if (m_framework)
    {
        m_framework->flushLog();
        m_framework->trackerOutOfMemory(m_framework->categoryName(categoryIndex), useName, length);
    }
    return false;
}

bool ExternalTracker::lookup(const void* block, BlockInfo& out)
{
    const void* record = m_table.find(keyOf(block));
    if (!record)
        return false;
    decode(keyOf(block), static_cast<const uint8_t*>(record), out);
    return true;
}

bool ExternalTracker::remove(void* block, size_t& outUsableSize, uint32_t& outCategoryIndex)
{
    uint8_t copy[kMaxTrackerRecord];
    if (!m_table.remove(keyOf(block), copy, sizeof(copy)))
        return false;
    decodeHeader(copy, outUsableSize, outCategoryIndex);
    return true;
}

bool ExternalTracker::update(void* block, size_t newUsableSize, size_t newRequestedSize, uint32_t,
                             size_t& outUsableSize, uint32_t& outCategoryIndex)
{
    const uint64_t key = keyOf(block);
    m_table.lockKey(key);
    uint8_t* record = static_cast<uint8_t*>(m_table.find(key));
    if (!record)
    {
        m_table.unlockKey(key);
        return false;
    }
    decodeHeader(record, outUsableSize, outCategoryIndex);
    const uint32_t w0 = readWord(record);
    const size_t usable = newUsableSize > kMaxFullSize ? kMaxFullSize : newUsableSize;
    if (w0 & kFullForm)
    {
        const size_t requested = newRequestedSize > kMaxFullSize ? kMaxFullSize : newRequestedSize;
        writeWord(record, kFullForm | uint32_t(usable << 1));
        writeWord(record + 4, (readWord(record + 4) & 1) | uint32_t(requested << 1));
    }
    else
    {
        // A block only shrinks, so the new usable size still fits the compact field.
        const size_t difference =
            size_t(usable - newRequestedSize) > 63 ? 63 : size_t(usable - newRequestedSize);
        writeWord(record,
                  (w0 & 0x7FF) | (uint32_t(usable & 0x7FFF) << 11) | (uint32_t(difference) << 26));
    }
    m_table.unlockKey(key);
    return true;
}

bool ExternalTracker::next(BlockInfo& out)
{
    uint64_t key;
    void* payload;
    if (!m_table.next(key, payload))
        return false;
    decode(key, static_cast<const uint8_t*>(payload), out);
    return true;
}

bool ExternalTracker::validatePointer(const void* block, const void* pointer)
{
    const uint64_t key = keyOf(block);
    m_table.lockKey(key);
    const void* record = m_table.find(key);
    if (!record)
    {
        m_table.unlockKey(key);
        return false;
    }
    BlockInfo info;
    decode(key, static_cast<const uint8_t*>(record), info);
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    const bool inside = p >= info.block && p < info.block + info.requestedSize;
    if (!inside)
        debugPrint("ExternalTracker::ValidatePointer failed on pointer check for category '%s', "
                   "block name '%s', "
                   "allocated size %d, requested size %d\n",
                   m_framework ? m_framework->categoryName(info.categoryIndex) : "", info.name,
                   int32_t(info.usableSize), int32_t(info.requestedSize));
    m_table.unlockKey(key);
    return inside;
}

namespace
{

struct CheckContext
{
    Tracker::Check check;
    void* context;
};

bool visitRecord(void* context, uint64_t key, void* payload)
{
    const CheckContext& c = *static_cast<const CheckContext*>(context);
    size_t usable;
    uint32_t category;
    decodeHeader(static_cast<const uint8_t*>(payload), usable, category);
    return c.check(c.context, reinterpret_cast<void*>(uintptr_t(key)), category, usable);
}

} // namespace

void ExternalTracker::validateAll(Check check, void* context)
{
    CheckContext c = {check, context};
    m_table.forEach(&visitRecord, &c);
}

// ---- InternalTracker
// -------------------------------------------------------------------------------

bool InternalTracker::read(const void* block, size_t& usableSize, uint32_t& categoryIndex) const
{
    usableSize = 0;
    categoryIndex = 0;
    if (!block || !m_framework)
        return false;
    for (uint32_t i = 0; i < m_framework->registeredAllocatorCount(); ++i)
        if (size_t size = m_framework->registeredAllocator(i)->sizeOf(block))
        {
            usableSize = size;
            const uint8_t mark = static_cast<const uint8_t*>(block)[size - 1];
            categoryIndex = mark & 0x3F;
            return (mark & 0xC0) == kMark;
        }
    char text[128];
    snprintf(text, sizeof(text), "Pointer %p does not belong to any of the managed allocators!",
             block);
    MemoryFramework::stop(text);
}

bool InternalTracker::lookup(const void* block, BlockInfo& out)
{
    size_t usable;
    uint32_t category;
    if (!read(block, usable, category))
        return false;
    memset(&out, 0, sizeof(out));
    out.name = "";
    out.block = reinterpret_cast<uintptr_t>(block);
    out.usableSize = usable;
    out.requestedSize = usable - m_overhead;
    out.categoryIndex = uint8_t(category);
    return true;
}

bool InternalTracker::add(void* block, size_t usableSize, size_t, const char* name,
                          uint32_t categoryIndex, uint32_t, bool, uint32_t)
{
    if (categoryIndex > kMaxCategoryIndex || usableSize == 0)
    {
        if (m_framework)
        {
            debugPrint("InternalTracker can mark categories 0 to %u only; category index %u cannot "
                       "be tracked\n",
                       kMaxCategoryIndex, categoryIndex);
            m_framework->trackerOutOfMemory(m_framework->categoryName(categoryIndex),
                                            name ? name : "", 0);
        }
        return false;
    }
    static_cast<uint8_t*>(block)[usableSize - 1] = uint8_t(kMark | categoryIndex);
    return true;
}

bool InternalTracker::remove(void* block, size_t& outUsableSize, uint32_t& outCategoryIndex)
{
    return read(block, outUsableSize, outCategoryIndex);
}

bool InternalTracker::update(void* block, size_t newUsableSize, size_t, uint32_t categoryIndex,
                             size_t& outUsableSize, uint32_t& outCategoryIndex)
{
    // The mark lives in the last byte: a block that shrank carries it at its new end.
    outUsableSize = newUsableSize;
    outCategoryIndex = categoryIndex;
    if (newUsableSize == 0 || categoryIndex > kMaxCategoryIndex)
        return false;
    static_cast<uint8_t*>(block)[newUsableSize - 1] = uint8_t(kMark | categoryIndex);
    return true;
}

bool InternalTracker::validatePointer(const void* block, const void* pointer)
{
    size_t usable;
    uint32_t category;
    read(block, usable, category);
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    return usable && p >= start && p <= start + usable;
}

// ---- TrackerItemPool
// -------------------------------------------------------------------------------

void TrackerItemPool::init(NodeAllocator* allocator, size_t itemSize, size_t alignment)
{
    m_allocator = allocator;
    m_alignment = alignment < alignof(void*) ? alignof(void*) : alignment;
    const size_t size = itemSize < sizeof(void*) ? sizeof(void*) : itemSize;
    m_itemSize = (size + m_alignment - 1) / m_alignment * m_alignment;
    m_freeList = nullptr;
    m_chunks = nullptr;
}

bool TrackerItemPool::grow(uint32_t count)
{
    if (!m_allocator || count == 0)
        return false;
    uint8_t* chunk = static_cast<uint8_t*>(
        m_allocator->allocate(count * m_itemSize + m_alignment - 1 + sizeof(void*)));
    if (!chunk)
        return false;
    memcpy(chunk, &m_chunks, sizeof(void*));
    m_chunks = chunk;
    uintptr_t item = (reinterpret_cast<uintptr_t>(chunk) + sizeof(void*) + m_alignment - 1) /
                     m_alignment * m_alignment;
    for (uint32_t i = 0; i < count; ++i, item += m_itemSize)
        give(reinterpret_cast<void*>(item));
    return true;
}

void* TrackerItemPool::take()
{
    void* item = m_freeList;
    if (item)
        memcpy(&m_freeList, item, sizeof(void*));
    return item;
}

void TrackerItemPool::give(void* item)
{
    memcpy(item, &m_freeList, sizeof(void*));
    m_freeList = item;
}

void TrackerItemPool::releaseAll()
{
    while (m_chunks)
    {
        void* chunk = m_chunks;
        memcpy(&m_chunks, chunk, sizeof(void*));
        m_allocator->release(chunk);
    }
    m_freeList = nullptr;
}

} // namespace km

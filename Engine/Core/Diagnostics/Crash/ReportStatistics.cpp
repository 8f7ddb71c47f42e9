// Statistic series of the crash report: chained hash maps with case-insensitive names and ring
// buffers of fixed-size slots (a String slot holds a text copied into the allocator).
#include "Engine/Core/Diagnostics/Crash/ReportStatistics.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <new>

namespace km
{

namespace
{

constexpr uint32_t kPrimes[] = {1,     5,      11,     23,     47,     97,      199,
                                409,   823,    1741,   3469,   6949,   14033,   28411,
                                57557, 116731, 236897, 480881, 976369, 1982627, 4026031};

const uint32_t kSlotSize[4] = {sizeof(int32_t), sizeof(float), 16, sizeof(char*)};

// printf "%.7G", or "%.9G" when seven digits do not read back to the same float.
size_t floatText(char* out, size_t size, float value)
{
    for (int precision : {7, 9})
    {
        auto result = std::to_chars(out, out + size - 1, double(value), std::chars_format::general,
                                    precision);
        if (result.ec != std::errc())
            return 0;
        *result.ptr = 0;
        float back = 0;
        std::from_chars(out, result.ptr, back);
        for (char* p = out; p != result.ptr; ++p)
            if (*p >= 'a' && *p <= 'z')
                *p = char(*p - 'a' + 'A');
        if (back == value || precision == 9)
            return size_t(result.ptr - out);
    }
    return 0;
}

void freeBlock(Qv::Allocator::ICoreAllocator* allocator, void* block)
{
    if (block)
        allocator->Free(block);
}

} // namespace

struct ReportStatistics::Map::Node
{
    char* name;
    Series* series;
    Node* next;
};

struct ReportStatistics::Series
{
    uint8_t* storage = nullptr; // slots x slot size; null: no storage, takes no values
    uint32_t slots = 0;
    uint32_t oldest = 0;
    uint32_t next = 0;
    uint32_t count = 0;
};

ReportStatistics::ReportStatistics(Qv::Allocator::ICoreAllocator* allocator)
    : m_allocator(allocator)
{
    m_text =
        static_cast<char*>(m_allocator->Alloc(kInitialTextCapacity, "ReportStatistics", 0, 16));
    if (m_text)
    {
        m_textCapacity = kInitialTextCapacity;
        m_text[0] = 0;
    }
}

ReportStatistics::~ReportStatistics()
{
    for (uint32_t kind = 0; kind < 4; ++kind)
        freeMap(m_maps[kind], kind);
    if (m_text)
        m_allocator->Free(m_text, m_textCapacity);
}

void ReportStatistics::freeMap(Map& map, uint32_t kind)
{
    for (uint32_t b = 0; b < map.bucketCount; ++b)
    {
        for (Map::Node* node = map.buckets[b]; node;)
        {
            Map::Node* next = node->next;
            Series* series = node->series;
            if (series->storage)
            {
                if (kind == StatisticKind_String)
                    for (uint32_t i = 0; i < series->slots; ++i)
                        freeBlock(m_allocator, reinterpret_cast<char**>(series->storage)[i]);
                freeBlock(m_allocator, series->storage);
            }
            series->~Series();
            freeBlock(m_allocator, series);
            freeBlock(m_allocator, node->name);
            freeBlock(m_allocator, node);
            node = next;
        }
    }
    if (map.buckets)
        freeBlock(m_allocator, map.buckets);
    map.buckets = nullptr;
    map.bucketCount = map.elementCount = 0;
}

ReportStatistics::Series* ReportStatistics::findOrCreate(uint32_t kind, const char* name,
                                                         bool create)
{
    Map& map = m_maps[kind];
    const uint32_t hash = hashStringNoCase(name);
    if (map.bucketCount)
        for (Map::Node* node = map.buckets[hash % map.bucketCount]; node; node = node->next)
            if (equalsNoCase(node->name, name))
                return node->series;
    if (!create)
        return nullptr;

    // Grow before inserting when the load factor would be passed.
    if (float(map.elementCount + 1) > float(map.bucketCount) * map.maxLoadFactor)
    {
        const float wanted = float(map.bucketCount) * map.growthFactor;
        const float needed = float(map.elementCount + 1) / map.maxLoadFactor;
        uint32_t count = kPrimes[sizeof(kPrimes) / sizeof(kPrimes[0]) - 1];
        for (uint32_t prime : kPrimes)
            if (float(prime) >= wanted && float(prime) >= needed)
            {
                count = prime;
                break;
            }
        auto** buckets = static_cast<Map::Node**>(
            m_allocator->Alloc(sizeof(Map::Node*) * count, "ReportStatistics", 0));
        if (!buckets)
            return nullptr;
        memset(buckets, 0, sizeof(Map::Node*) * count);
        for (uint32_t b = 0; b < map.bucketCount; ++b)
            for (Map::Node* node = map.buckets[b]; node;)
            {
                Map::Node* next = node->next;
                Map::Node*& head = buckets[hashStringNoCase(node->name) % count];
                node->next = head;
                head = node;
                node = next;
            }
        if (map.buckets)
            freeBlock(m_allocator, map.buckets);
        map.buckets = buckets;
        map.bucketCount = count;
    }

    const size_t nameLength = strlen(name);
    auto* copy = static_cast<char*>(m_allocator->Alloc(nameLength + 1, "ReportStatistics", 0));
    auto* node =
        static_cast<Map::Node*>(m_allocator->Alloc(sizeof(Map::Node), "ReportStatistics", 0));
    void* seriesBlock = m_allocator->Alloc(sizeof(Series), "ReportStatistics", 0, 16);
    if (!copy || !node || !seriesBlock)
    {
        freeBlock(m_allocator, copy);
        freeBlock(m_allocator, node);
        freeBlock(m_allocator, seriesBlock);
        return nullptr;
    }
    memcpy(copy, name, nameLength + 1);
    Series* series = new (seriesBlock) Series();
    Map::Node*& head = map.buckets[hash % map.bucketCount];
    *node = {copy, series, head};
    head = node;
    ++map.elementCount;
    return series;
}

void ReportStatistics::setSeriesLength(const char* name, uint32_t kind, uint32_t length)
{
    if (kind > StatisticKind_String || !name)
        return;
    Series* series = findOrCreate(kind, name, true);
    if (!series)
        return;
    const uint32_t slotSize = kSlotSize[kind];
    const uint32_t usable = series->slots ? series->slots - 1 : 0;
    if (length > usable)
    {
        const uint32_t slots = length + 1;
        auto* storage = static_cast<uint8_t*>(
            m_allocator->Alloc(size_t(slots) * slotSize, "ReportStatistics", 0, 16));
        if (!storage)
            return;
        memset(storage, 0, size_t(slots) * slotSize); // 0, 0.0f, (0,0,0) and empty (null) texts
        uint32_t copied = 0;
        if (series->storage)
        {
            for (uint32_t i = series->oldest; i != series->next; i = (i + 1) % series->slots)
                memcpy(storage + size_t(copied++) * slotSize,
                       series->storage + size_t(i) * slotSize, slotSize);
            if (kind == StatisticKind_String) // texts not moved are released
                for (uint32_t i = series->next; i != series->oldest; i = (i + 1) % series->slots)
                    freeBlock(m_allocator, reinterpret_cast<char**>(series->storage)[i]);
            freeBlock(m_allocator, series->storage);
        }
        series->storage = storage;
        series->slots = slots;
        series->oldest = 0;
        series->next = length;
    }
    else if (series->slots)
        series->next = (series->oldest + length) % series->slots;
    series->count = series->storage ? length : 0;
}

// The slot the next value goes into (advancing the ring), or null when the series cannot take
// values.
void* ReportStatistics::writeSlot(uint32_t kind, const char* name)
{
    if (!name)
        return nullptr;
    Series* series = findOrCreate(kind, name, false);
    if (!series)
    {
        setSeriesLength(name, kind, 1);
        series = findOrCreate(kind, name, false);
    }
    if (!series || !series->storage)
        return nullptr; // created with length 0: no storage, so no values
    void* slot = series->storage + size_t(series->next) * kSlotSize[kind];
    series->next = (series->next + 1) % series->slots;
    if (series->next == series->oldest)
        series->oldest = (series->oldest + 1) % series->slots;
    else
        ++series->count;
    return slot;
}

void ReportStatistics::addInt(const char* name, int32_t value)
{
    if (void* slot = writeSlot(StatisticKind_Int32, name))
        memcpy(slot, &value, sizeof(value));
}

void ReportStatistics::addFloat(const char* name, float value)
{
    if (void* slot = writeSlot(StatisticKind_Float32, name))
        memcpy(slot, &value, sizeof(value));
}

void ReportStatistics::addVec3(const char* name, const StatisticVec3& value)
{
    if (void* slot = writeSlot(StatisticKind_Vec3, name))
        memcpy(slot, &value, sizeof(value));
}

void ReportStatistics::addString(const char* name, const char* text)
{
    void* slot = writeSlot(StatisticKind_String, name);
    if (!slot)
        return;
    char*& stored = *static_cast<char**>(slot);
    freeBlock(m_allocator, stored);
    stored = nullptr;
    const size_t length = text ? strlen(text) : 0;
    if (length)
    {
        stored = static_cast<char*>(m_allocator->Alloc(length + 1, "ReportStatistics", 0));
        if (stored)
            memcpy(stored, text, length + 1);
    }
}

void ReportStatistics::setString(const char* name, const char* text)
{
    addString(name, text);
}

int32_t ReportStatistics::seriesCount(const char* name, uint32_t kind) const
{
    if (kind > StatisticKind_String || !name)
        return -1;
    Series* series = const_cast<ReportStatistics*>(this)->findOrCreate(kind, name, false);
    return series ? int32_t(series->count) : -1;
}

void ReportStatistics::appendText(const char* text, size_t length)
{
    if (m_textLength + length + 1 > m_textCapacity)
    {
        size_t capacity = m_textCapacity ? m_textCapacity : kInitialTextCapacity;
        while (m_textLength + length + 1 > capacity)
            capacity *= 2;
        auto* grown = static_cast<char*>(m_allocator->Alloc(capacity, "ReportStatistics", 0, 16));
        if (!grown)
            return; // the text stays as it was: cut, never overwritten
        if (m_text)
        {
            memcpy(grown, m_text, m_textLength);
            m_allocator->Free(m_text, m_textCapacity);
        }
        m_text = grown;
        m_textCapacity = capacity;
    }
    memcpy(m_text + m_textLength, text, length);
    m_textLength += length;
    m_text[m_textLength] = 0;
}

namespace
{

// A fixed buffer the crash path writes into: cut when full, always terminated.
struct FixedText
{
    char* out;
    size_t size;
    size_t used;
};

void appendFixed(void* context, const char* text, size_t length)
{
    FixedText& fixed = *static_cast<FixedText*>(context);
    const size_t room = fixed.size - 1 - fixed.used;
    const size_t take = length < room ? length : room;
    memcpy(fixed.out + fixed.used, text, take);
    fixed.used += take;
    fixed.out[fixed.used] = 0;
}

} // namespace

void ReportStatistics::writeLines(TextSink sink, void* context)
{
    auto emitN = [&](const char* text, size_t length) { sink(context, text, length); };
    auto emit = [&](const char* text) { sink(context, text, strlen(text)); };
    for (uint32_t kind = 0; kind < 4; ++kind)
    {
        const Map& map = m_maps[kind];
        for (uint32_t b = 0; b < map.bucketCount; ++b)
            for (const Map::Node* node = map.buckets[b]; node; node = node->next)
            {
                const Series& series = *node->series;
                emit("\"");
                emit(node->name);
                emit("\": [");
                uint32_t index = series.oldest;
                for (uint32_t n = 0; n < series.count && series.storage; ++n)
                {
                    if (n)
                        emit(",");
                    emit(" ");
                    const uint8_t* slot = series.storage + size_t(index) * kSlotSize[kind];
                    char value[96];
                    if (kind == StatisticKind_Int32)
                    {
                        int32_t v;
                        memcpy(&v, slot, sizeof(v));
                        emitN(value,
                              size_t(std::to_chars(value, value + sizeof(value), v).ptr - value));
                    }
                    else if (kind == StatisticKind_Float32)
                    {
                        float v;
                        memcpy(&v, slot, sizeof(v));
                        emitN(value, floatText(value, sizeof(value), v));
                    }
                    else if (kind == StatisticKind_Vec3)
                    {
                        StatisticVec3 v;
                        memcpy(&v, slot, sizeof(v));
                        emit("(");
                        emitN(value, floatText(value, sizeof(value), v.x));
                        emit(",");
                        emitN(value, floatText(value, sizeof(value), v.y));
                        emit(",");
                        emitN(value, floatText(value, sizeof(value), v.z));
                        emit(")");
                    }
                    else
                    {
                        const char* text = *reinterpret_cast<char* const*>(slot);
                        emit(text ? text : "");
                    }
                    index = (index + 1) % series.slots;
                }
                emit(" ]<br/>");
            }
    }
    m_written = true;
}

const char* ReportStatistics::writeText()
{
    writeLines([](void* self, const char* text, size_t length)
               { static_cast<ReportStatistics*>(self)->appendText(text, length); },
               this);
    return m_text ? m_text : "";
}

size_t ReportStatistics::writeText(char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    FixedText fixed = {out, size, 0};
    out[0] = 0;
    writeLines(&appendFixed, &fixed);
    return fixed.used;
}

} // namespace km

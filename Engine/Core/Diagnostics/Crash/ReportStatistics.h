// Named statistic series attached to the crash report: per value kind (Int32, Float32, Vec3,
// String) a map from a case-insensitive name to a ring buffer of the last values, and the text
// of all of them that travels with the report.
//
// Invariants: a series of length n has n + 1 slots and holds at most n values, oldest first from
// m_oldest up to m_next (wrapping); a series without storage (length 0 at creation) takes no
// values. All memory (maps, series, names, texts) comes from the allocator handed in.
//
// Entry points: named statistic series (Int32, Float32, Vec3, String; names compared without letter
// case, hashStringNoCase), ring buffers of the last values (setSeriesLength, add..., setString),
// and writeText lines "name": [ v1, v2 ]<br/>. A series created with length 0 has no storage and
// takes no values. CrashHandler::statistics() owns the process's series; their text follows the
// context texts in the crash report.
#pragma once

#include "Engine/Core/Text/TextUtil.h" // hashStringNoCase names the maps' buckets
#include "External/Qv/Allocator/ICoreAllocator.h"

#include <cstddef>
#include <cstdint>

namespace km
{

struct StatisticVec3
{
    float x, y, z;
};

enum StatisticKind : uint32_t
{
    StatisticKind_Int32 = 0,
    StatisticKind_Float32 = 1,
    StatisticKind_Vec3 = 2,
    StatisticKind_String = 3,
};

class ReportStatistics
{
public:
    static constexpr size_t kInitialTextCapacity = 16384;

    explicit ReportStatistics(Qv::Allocator::ICoreAllocator* allocator);
    ~ReportStatistics();
    ReportStatistics(const ReportStatistics&) = delete;
    ReportStatistics& operator=(const ReportStatistics&) = delete;

    // A string series value from a C text (null: empty).
    void setString(const char* name, const char* text);
    void addInt(const char* name, int32_t value);
    void addFloat(const char* name, float value);
    void addVec3(const char* name, const StatisticVec3& value);
    void addString(const char* name, const char* text);
    // Creates the series when missing and sets its length; other kinds do nothing.
    void setSeriesLength(const char* name, uint32_t kind, uint32_t length);

    // Appends one line per series ("\"name\": [ v1, v2 ]<br/>") to the text and answers it. The
    // text is not emptied first.
    const char* writeText();
    // The same lines written into out (at most size - 1 characters and a NUL; cut when full)
    // without touching the allocator, for the crash path. Answers the characters written.
    size_t writeText(char* out, size_t size);
    bool written() const { return m_written; }

    // Values of a series, oldest first, as the text writes them; -1 when there is no series.
    int32_t seriesCount(const char* name, uint32_t kind) const;

    struct Series;
    struct Map
    {
        struct Node;
        Node** buckets = nullptr;
        uint32_t bucketCount = 0;
        uint32_t elementCount = 0;
        float maxLoadFactor = 1.0f;
        float growthFactor = 2.0f;
    };

private:
    Series* findOrCreate(uint32_t kind, const char* name, bool create);
    void* writeSlot(uint32_t kind, const char* name);
    using TextSink = void (*)(void* context, const char* text, size_t length);
    // Hands the text of every series line to the sink, a run at a time, and sets m_written.
    void writeLines(TextSink sink, void* context);
    void appendText(const char* text, size_t length);
    void freeMap(Map& map, uint32_t kind);

    Qv::Allocator::ICoreAllocator* m_allocator;
    char* m_text = nullptr;
    size_t m_textLength = 0;
    size_t m_textCapacity = 0;
    bool m_written = false;
    Map m_maps[4]; // by StatisticKind
};

} // namespace km

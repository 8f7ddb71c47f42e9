// Reporting of the memory framework: formatted debugger output, a report writer that writes a
// text file or hands each text to a callback, and the XML envelope of heap dumps and memory logs
// (header, column declarations, heap ranges, a CDATA block of data lines, footer and, for heap
// dumps, category and allocator statistics). Names and titles are escaped; data written through
// writeCData never ends the CDATA section early.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace km
{

void debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debugPrintV(const char* format, va_list args);

using ReportCallback = int (*)(const char* text, size_t length, void* userData);

class MemoryReportWriter
{
public:
    MemoryReportWriter() = default;
    ~MemoryReportWriter() { close(); }
    MemoryReportWriter(const MemoryReportWriter&) = delete;
    MemoryReportWriter& operator=(const MemoryReportWriter&) = delete;

    // Creates or truncates a text file; a non-zero bufferSize gives the file one buffer of that
    // size. False when the file cannot be opened or the buffer not allocated.
    bool open(const char* path, size_t bufferSize);
    void close();
    void flush();
    bool isOpen() const { return m_file != nullptr; }
    // To the file when open, else to the callback (0 when there is neither).
    size_t write(const void* data, size_t length);
    void printV(const char* format, va_list args);
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void setCallback(ReportCallback callback, void* userData)
    {
        m_callback = callback;
        m_userData = userData;
    }
    void releaseBuffer();

private:
    FILE* m_file = nullptr;
    char* m_buffer = nullptr;
    ReportCallback m_callback = nullptr;
    void* m_userData = nullptr;
};

struct DumpDescription
{
    char title[64];
    char configurationName[64];
    char timeStamp[64];
    char description[1024];
};

// One allocator of the framework as the dump envelope shows it.
struct ReportHeapInfo
{
    const char* name;
    uint64_t rangeStart; // 0 when the allocator reports no address range
    uint64_t rangeEnd;
    int64_t size;
    int64_t allocated;
    int64_t largestFree;
    bool found; // the allocator could be asked for its largest free block
};

struct ReportCategoryInfo
{
    const char* name;
    int64_t allocationCount;
    int64_t allocationCountHighWater;
    int64_t allocated;
    int64_t allocatedHighWater;
    int64_t allocatedLocalHighWater;
    int64_t budget;
};

// Text written for a null description.
const DumpDescription& defaultDumpDescription();

void writeDumpHeader(MemoryReportWriter& writer, const DumpDescription* description,
                     bool isMemoryLog, bool withStackTrace, bool withNumber);
// Writes the heap ranges and opens the CDATA data block.
void writeHeapRanges(MemoryReportWriter& writer, const ReportHeapInfo* heaps, size_t count);
// Writes text inside the data block; a "]]>" in it is split across two CDATA sections.
void writeCData(MemoryReportWriter& writer, const char* text);
void writeDumpFooter(MemoryReportWriter& writer, bool isMemoryLog);
void writeAdditionalMetrics(MemoryReportWriter& writer, const ReportCategoryInfo* categories,
                            size_t categoryCount, const ReportHeapInfo* heaps, size_t heapCount);
// 100 - 100 * largest free / (size - allocated), or 0 when nothing is free or not found.
float fragmentationOf(const ReportHeapInfo& heap);

} // namespace km

// Debug output, the report writer and the heap-dump XML envelope.
#include "Engine/Core/Memory/MemoryFramework/ReportWriter.h"

#include "Platform/System/System.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace km
{

namespace
{

// Writes text with the five XML entities escaped, up to its terminator or at most limit
// characters (a field of a fixed-size record may fill its array without one).
void printEscaped(MemoryReportWriter& writer, const char* text, size_t limit = SIZE_MAX)
{
    const char* run = text;
    for (const char* p = text;; ++p)
    {
        const bool atEnd = size_t(p - text) == limit || !*p;
        const char* entity = nullptr;
        switch (atEnd ? 0 : *p)
        {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        default:
            break;
        }
        if (!entity && !atEnd)
            continue;
        writer.write(run, size_t(p - run));
        if (atEnd)
            return;
        writer.write(entity, strlen(entity));
        run = p + 1;
    }
}

} // namespace

void debugPrintV(const char* format, va_list args)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), format, args);
    Platform::debugOutput(buffer);
}

void debugPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    debugPrintV(format, args);
    va_end(args);
}

bool MemoryReportWriter::open(const char* path, size_t bufferSize)
{
    char name[260];
    snprintf(name, sizeof(name), "%s", path ? path : "");
    m_file = fopen(name, "w");
    if (!m_file)
        return false;
    if (bufferSize)
    {
        m_buffer = static_cast<char*>(malloc(bufferSize));
        if (!m_buffer)
        {
            fclose(m_file);
            m_file = nullptr;
            return false;
        }
        setvbuf(m_file, m_buffer, _IOFBF, bufferSize);
    }
    else
        setvbuf(m_file, nullptr, _IONBF, 0);
    return true;
}

void MemoryReportWriter::close()
{
    if (m_file)
    {
        fclose(m_file);
        m_file = nullptr;
    }
    releaseBuffer();
}

void MemoryReportWriter::flush()
{
    if (m_file)
        fflush(m_file);
}

size_t MemoryReportWriter::write(const void* data, size_t length)
{
    if (m_file)
        return fwrite(data, 1, length, m_file);
    if (m_callback)
        return static_cast<size_t>(m_callback(static_cast<const char*>(data), length, m_userData));
    return 0;
}

void MemoryReportWriter::printV(const char* format, va_list args)
{
    char buffer[1024];
    int n = vsnprintf(buffer, sizeof(buffer), format, args);
    if (n < 0)
        return;
    write(buffer, strlen(buffer));
}

void MemoryReportWriter::print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printV(format, args);
    va_end(args);
}

void MemoryReportWriter::releaseBuffer()
{
    if (m_file)
        return; // the open file still writes through it
    free(m_buffer);
    m_buffer = nullptr;
}

const DumpDescription& defaultDumpDescription()
{
    static const DumpDescription s_default = {"Empty Title", "Empty Configuration Name", "",
                                              "Empty Description"};
    return s_default;
}

void writeDumpHeader(MemoryReportWriter& writer, const DumpDescription* description,
                     bool isMemoryLog, bool withStackTrace, bool withNumber)
{
    const DumpDescription& d = description ? *description : defaultDumpDescription();
    // Without a time stamp of the caller's, the local time now.
    char now[64] = {};
    const char* timeStamp = d.timeStamp;
    size_t timeStampSize = sizeof(d.timeStamp);
    if (strnlen(d.timeStamp, sizeof(d.timeStamp)) == 0)
    {
        const time_t seconds = time(nullptr);
        struct tm local;
        if (localtime_r(&seconds, &local))
            strftime(now, sizeof(now), "%a %b %d %H:%M:%S %Y", &local);
        timeStamp = now;
        timeStampSize = sizeof(now);
    }
    writer.print("%s\n\t<Header>\n\t\t<Title>",
                 isMemoryLog ? "<MetricsMemoryLog>" : "<MetricsHeapDump>");
    printEscaped(writer, d.title, sizeof(d.title));
    writer.print("</Title>\n\t\t<Version>1.0</Version>\n\t\t<Heap>MemoryFramework</"
                 "Heap>\n\t\t<Description>");
    printEscaped(writer, d.description, sizeof(d.description));
    writer.print("</Description>\n\t\t<Platform>PC</Platform>\n\t\t<Configuration>");
    printEscaped(writer, d.configurationName, sizeof(d.configurationName));
    writer.print("</Configuration>\n\t\t<Timestamp>");
    printEscaped(writer, timeStamp, timeStampSize);
    writer.print("</Timestamp>\n\t</Header>\n");

    writer.print("\t<DataFields>\n"
                 "\t\t<Field> <Name>Address</Name> <Type>int</Type> </Field>\n"
                 "\t\t<Field> <Name>Name</Name> <Type>string</Type> </Field>\n"
                 "\t\t<Field> <Name>ReqSize</Name> <Type>int</Type> </Field>\n"
                 "\t\t<Field> <Name>AllocSize</Name> <Type>int</Type> </Field>\n"
                 "\t\t<Field> <Name>Temporary</Name> <Type>int</Type> </Field>\n"
                 "\t\t<Field> <Name>Alignment</Name> <Type>int</Type> </Field>\n");
    if (withStackTrace)
        writer.print("\t\t<Field> <Name>StackTrace</Name> <Type>string</Type> </Field>\n");
    if (withNumber)
        writer.print("\t\t<Field> <Name>Number</Name> <Type>int</Type> </Field>\n");
    writer.print("\t</DataFields>\n");
}

void writeHeapRanges(MemoryReportWriter& writer, const ReportHeapInfo* heaps, size_t count)
{
    writer.print("\t<HeapRanges>\n");
    for (size_t i = 0; i < count; ++i)
    {
        writer.print("\t\t<Heap><Name>");
        printEscaped(writer, heaps[i].name ? heaps[i].name : "");
        writer.print("</Name>");
        if (heaps[i].rangeStart && heaps[i].rangeEnd)
            writer.print("<Start>0x%llx</Start><End>0x%llx</End></Heap>\n",
                         static_cast<unsigned long long>(heaps[i].rangeStart),
                         static_cast<unsigned long long>(heaps[i].rangeEnd));
        else
            writer.print("<Start></Start><End></End></Heap>\n");
    }
    writer.print("\t</HeapRanges>\n");
    writer.print("\t<Data><![CDATA[\n");
}

void writeCData(MemoryReportWriter& writer, const char* text)
{
    const char* run = text;
    while (const char* end = strstr(run, "]]>"))
    {
        writer.write(run, size_t(end - run) + 2);
        writer.write("]]><![CDATA[", 12);
        run = end + 2;
    }
    writer.write(run, strlen(run));
}

void writeDumpFooter(MemoryReportWriter& writer, bool isMemoryLog)
{
    writer.print("]]>\n\t</Data>\n%s\n",
                 isMemoryLog ? "</MetricsMemoryLog>" : "</MetricsHeapDump>");
}

float fragmentationOf(const ReportHeapInfo& heap)
{
    int64_t free = heap.size - heap.allocated;
    if (!heap.found || free <= 0)
        return 0.0f;
    return 100.0f - 100.0f * float(heap.largestFree) / float(static_cast<uint64_t>(free));
}

void writeAdditionalMetrics(MemoryReportWriter& writer, const ReportCategoryInfo* categories,
                            size_t categoryCount, const ReportHeapInfo* heaps, size_t heapCount)
{
    writer.print("\n<AdditionalMetrics>\n\t<CategoryStats>\n");
    for (size_t i = 0; i < categoryCount; ++i)
    {
        const ReportCategoryInfo& c = categories[i];
        writer.print("\t\t<Category><Name>");
        printEscaped(writer, c.name ? c.name : "");
        writer.print(
            "</Name><AllocNum>%lld</AllocNum><AllocHW>%lld</AllocHW><Allocated>%lld</Allocated>"
            "<AllocatedHW>%lld</AllocatedHW><AllocatedLocalHW>%lld</AllocatedLocalHW>"
            "<Budget>%lld</Budget></Category>\n",
            (long long)c.allocationCount, (long long)c.allocationCountHighWater,
            (long long)c.allocated, (long long)c.allocatedHighWater,
            (long long)c.allocatedLocalHighWater, (long long)c.budget);
    }
    writer.print("\t</CategoryStats>\n\t<AllocatorStats>\n");
    for (size_t i = 0; i < heapCount; ++i)
    {
        const ReportHeapInfo& h = heaps[i];
        writer.print("\t\t<Allocator><Name>");
        printEscaped(writer, h.name ? h.name : "");
        writer.print(
            "</Name><Size>%lld</Size><Allocated>%lld</Allocated><LargestFree>%lld</LargestFree>"
            "<Fragmentation>%f</Fragmentation></Allocator>\n",
            (long long)h.size, (long long)h.allocated, (long long)(h.found ? h.largestFree : 0),
            double(fragmentationOf(h)));
    }
    writer.print("\t</AllocatorStats>\n</AdditionalMetrics>\n");
}

} // namespace km

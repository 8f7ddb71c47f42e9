// Partition documents to instances: a generated partition of 5,000 instances (a number, a text,
// a reference within the partition and one to another partition each) read into a database,
// beside parsing the same text with expat alone (no handlers), the floor of any reader.
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Partition/PartitionDocument.h"
#include "Engine/Core/Partition/PartitionInstanceReader.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <memory>
#include <string>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(BenchDoc)
KM_REFLECTION_MODULE(BenchDoc)

class BenchCar : public DataContainer
{
    KM_REFLECTED_CLASS(BenchCar)
public:
    int32_t m_wheels = 4;
    float m_speed = 0;
    CString m_name;
    RefPtr<BenchCar> m_next;
    RefPtr<BenchCar> m_other;
};
KM_CLASS(BenchCar, DataContainer, BenchDoc,
         KM_FIELD(m_wheels, "Wheels") KM_FIELD(m_speed, "Speed") KM_FIELD(m_name, "Name")
             KM_FIELD(m_next, "Next") KM_FIELD(m_other, "Other"))

} // namespace km

namespace
{

using namespace km;

std::string guidText(uint32_t n)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-0000-0000-000000000000", n);
    return text;
}

const std::string& sampleText()
{
    static const std::string text = []
    {
        std::string s = "<partition guid=\"" + guidText(0xFFFF0000u) + "\" primaryInstance=\"" +
                        guidText(1) + "\" exportMode=\"All\">";
        const uint32_t count = 5000;
        for (uint32_t i = 1; i <= count; ++i)
        {
            const std::string n = std::to_string(i);
            s += "\r\n\t<instance guid=\"" + guidText(i) +
                 "\" type=\"BenchDoc.BenchCar\">\r\n\t\t<field name=\"Wheels\">" + n +
                 "</field>\r\n\t\t<field name=\"Speed\">" + n +
                 ".5</field>\r\n\t\t<field name=\"Name\">Car " + n +
                 "</field>\r\n\t\t<field name=\"Next\" ref=\"" + guidText(i % count + 1) +
                 "\"/>\r\n\t\t<field name=\"Other\" ref=\"Shared/#\" partitionGuid=\"" +
                 guidText(0xFFFF0001u) + "\"/>\r\n\t</instance>";
        }
        return s + "\r\n</partition>";
    }();
    return text;
}

void BM_DocumentToInstances(benchmark::State& state)
{
    TypeInfo::initializeAll();
    if (!BenchCar::s_typeInfo.getDefaultInstance())
        ClassInfo::makeDefaultInstances(&BenchCar::s_typeInfo);
    MemoryFileSystem memory(&g_defaultAllocator);
    VirtualFileSystem files(&g_defaultAllocator, "/data");
    files.mount(&memory, "/data");
    DatabaseManager manager(&files, nullptr, nullptr, 1, false);
    Database* database = manager.findOrCreateDatabase(&g_defaultAllocator, nullptr, false, 0);
    const Guid sharedGuid{0xFFFF0001u, 0, 0, {}};
    DatabasePartition* shared = database->createPartition("Shared", &sharedGuid, false, false);
    DataContainer* primary = BenchCar::s_typeInfo.createInstance(false, true, nullptr, nullptr);
    shared->addInstance(primary);
    shared->setPrimaryInstance(primary);

    const std::string& text = sampleText();
    for (auto _ : state)
    {
        DatabasePartition* partition = database->createPartition("Cars", nullptr, true, false);
        PartitionInstanceReader reader(database, false);
        MemoryInBuffer in(text.data(), text.size(), "bench");
        benchmark::DoNotOptimize(reader.readDocument(in) &&
                                 reader.readInstances(*partition, false));
        state.PauseTiming();
        database->removePartition(partition);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    database->unloadAll(true);
    files.unmount("/data");
}
BENCHMARK(BM_DocumentToInstances);

void BM_ExpatAlone(benchmark::State& state)
{
    const std::string& text = sampleText();
    for (auto _ : state)
    {
        XML_Parser parser = XML_ParserCreate(nullptr);
        benchmark::DoNotOptimize(XML_Parse(parser, text.data(), int(text.size()), XML_TRUE));
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ExpatAlone);

} // namespace

BENCHMARK_MAIN();

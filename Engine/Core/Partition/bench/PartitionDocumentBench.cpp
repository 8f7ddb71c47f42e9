// Partition document parsing beside its peers: the XML text form against raw expat with no
// handlers (the floor of any expat-based reader), and the "{dbxng1}" form of the same tree
// against a plain memcpy of its bytes.
#include "Engine/Core/Partition/PartitionDocument.h"

#include "Engine/Core/Stream/MemoryStreams.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// About 1 MB of partition-like XML: instances with a few attributes and fields.
const std::string& sampleXml()
{
    static const std::string text = []
    {
        std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<partition "
                        "guid=\"0123\" primaryInstance=\"a\">";
        for (int i = 0; i < 6000; ++i)
        {
            const std::string n = std::to_string(i);
            s += "\r\n\t<instance guid=\"g" + n +
                 "\" type=\"Game.Car\">\r\n\t\t<field name=\"Speed\">" + n +
                 ".5</field>\r\n\t\t<field name=\"Name\">Car &amp; " + n +
                 "</field>\r\n\t\t<field name=\"Next\" ref=\"g" + n + "\" />\r\n\t</instance>";
        }
        return s + "\r\n</partition>";
    }();
    return text;
}

void BM_PartitionDocumentParseXml(benchmark::State& state)
{
    const std::string& text = sampleXml();
    for (auto _ : state)
    {
        km::MemoryInBuffer in(text.data(), text.size(), "bench");
        std::unique_ptr<km::PartitionDocument> document(km::PartitionDocument::parse(in));
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PartitionDocumentParseXml);

void BM_RawExpat(benchmark::State& state)
{
    const std::string& text = sampleXml();
    for (auto _ : state)
    {
        XML_Parser parser = XML_ParserCreate(nullptr);
        benchmark::DoNotOptimize(XML_Parse(parser, text.data(), int(text.size()), XML_TRUE));
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RawExpat);

const std::string& sampleBinary()
{
    static const std::string bytes = []
    {
        km::MemoryInBuffer in(sampleXml().data(), sampleXml().size(), "bench");
        std::unique_ptr<km::PartitionDocument> document(km::PartitionDocument::parse(in));
        km::GrowingMemoryOutBuffer out(1 << 20, 1 << 20);
        km::PartitionDocument::write(out, *document->root(), km::PartitionDocument::Mode_Dbxng1,
                                     false);
        return std::string(reinterpret_cast<const char*>(out.data()), out.memoryBufferSize());
    }();
    return bytes;
}

void BM_PartitionDocumentParseBinary(benchmark::State& state)
{
    const std::string& bytes = sampleBinary();
    for (auto _ : state)
    {
        km::MemoryInBuffer in(bytes.data(), bytes.size(), "bench");
        std::unique_ptr<km::PartitionDocument> document(km::PartitionDocument::parse(in));
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_PartitionDocumentParseBinary);

void BM_Memcpy(benchmark::State& state)
{
    const std::string& bytes = sampleBinary();
    std::vector<char> copy(bytes.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Memcpy);

} // namespace

BENCHMARK_MAIN();

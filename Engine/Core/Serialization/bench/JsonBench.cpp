// JSON read and write beside public peers, on one generated text of about 10 MB (records of
// strings, integers, doubles, booleans, nulls and nested arrays, in the shape of the online
// layer's answers). Read: parseJson into a DbObject; yajl's event parser alone (callbacks that
// do nothing: the tokenizer we read with); RapidJSON's Reader (no-op handler) and Document;
// simdjson's DOM parser. Write: toJson and writeJsonText of the parsed document; RapidJSON's
// Writer over the same Document into a StringBuffer. Run by hand with the bench preset.
#include "Engine/Core/Serialization/Json.h"
#include "Engine/Core/Text/TextBuffer.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <yajl/yajl_parse.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace
{

const std::string& sampleText()
{
    static const std::string text = []
    {
        std::string out = "{\"records\":[";
        uint32_t seed = 12345;
        const auto next = [&seed]
        {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        char buffer[512];
        for (int i = 0; out.size() < 10u * 1000 * 1000; ++i)
        {
            const double a = double(next() % 100000) / 128.0 - 300.0;
            const double b = double(next()) * 1.0e-3 + 0.1;
            std::snprintf(buffer, sizeof(buffer),
                          "%s{\"id\":%d,\"name\":\"player_%u\",\"score\":%u,\"rating\":%.17g,"
                          "\"position\":[%.9g,%.9g,%.9g],\"online\":%s,\"clan\":null,"
                          "\"tags\":[\"fast\",\"clean \\\"line\\\"\"],"
                          "\"stats\":{\"races\":%u,\"wins\":%u,\"best\":%.6g}}",
                          i ? "," : "", i, next() % 1000000, next() % 100000, b, a, a * 0.5,
                          a * 0.25, (next() & 1) ? "true" : "false", next() % 5000, next() % 500,
                          b * 3.0);
            out += buffer;
        }
        out += "],\"count\":1}";
        return out;
    }();
    return text;
}

void setBytes(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// ---- Read ------------------------------------------------------------------------------------

void BM_ReadDbObject(benchmark::State& state)
{
    const std::string& text = sampleText();
    for (auto _ : state)
    {
        bool ok = false;
        km::DbObjectRef ref = km::parseJson(text.data(), int64_t(text.size()), &ok);
        benchmark::DoNotOptimize(ref.data());
        if (!ok)
            state.SkipWithError("parse failed");
    }
    setBytes(state, text.size());
}

int yajlNull(void*)
{
    return 1;
}
int yajlBool(void*, int)
{
    return 1;
}
int yajlNumber(void*, const char*, size_t)
{
    return 1;
}
int yajlString(void*, const unsigned char*, size_t)
{
    return 1;
}

void BM_ReadYajlEvents(benchmark::State& state)
{
    const std::string& text = sampleText();
    static const yajl_callbacks callbacks = {yajlNull,   yajlBool,   nullptr,  nullptr,
                                             yajlNumber, yajlString, yajlNull, yajlString,
                                             yajlNull,   yajlNull,   yajlNull};
    for (auto _ : state)
    {
        yajl_handle parser = yajl_alloc(&callbacks, nullptr, nullptr);
        yajl_config(parser, yajl_allow_comments, 1);
        yajl_parse(parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        if (yajl_complete_parse(parser) != yajl_status_ok)
            state.SkipWithError("parse failed");
        yajl_free(parser);
    }
    setBytes(state, text.size());
}

void BM_ReadRapidJsonReader(benchmark::State& state)
{
    const std::string& text = sampleText();
    for (auto _ : state)
    {
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::Reader reader;
        rapidjson::StringStream stream(text.c_str());
        if (reader.Parse(stream, handler).IsError())
            state.SkipWithError("parse failed");
    }
    setBytes(state, text.size());
}

void BM_ReadRapidJsonDocument(benchmark::State& state)
{
    const std::string& text = sampleText();
    for (auto _ : state)
    {
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        if (document.HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document.IsObject());
    }
    setBytes(state, text.size());
}

void BM_ReadSimdjson(benchmark::State& state)
{
    const std::string& text = sampleText();
    simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state)
    {
        simdjson::dom::element element;
        if (parser.parse(padded).get(element))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(element);
    }
    setBytes(state, text.size());
}

// ---- Write -----------------------------------------------------------------------------------

void BM_WriteToJson(benchmark::State& state)
{
    const km::DbObjectRef ref = km::parseJson(sampleText().c_str());
    size_t bytes = 0;
    for (auto _ : state)
    {
        const std::string out = km::toJson(ref);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, bytes);
}

void BM_WriteJsonText(benchmark::State& state)
{
    const km::DbObjectRef ref = km::parseJson(sampleText().c_str());
    size_t bytes = 0;
    for (auto _ : state)
    {
        km::GrowableTextBuffer<256> out;
        km::writeJsonText(ref, out);
        bytes = out.length();
        benchmark::DoNotOptimize(out.c_str());
    }
    setBytes(state, bytes);
}

void BM_WriteRapidJson(benchmark::State& state)
{
    rapidjson::Document document;
    document.Parse(sampleText().c_str());
    size_t bytes = 0;
    for (auto _ : state)
    {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    setBytes(state, bytes);
}

} // namespace

BENCHMARK(BM_ReadDbObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadYajlEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRapidJsonReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRapidJsonDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSimdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteToJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJsonText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRapidJson)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

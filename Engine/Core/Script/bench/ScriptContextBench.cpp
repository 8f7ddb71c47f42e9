// Cost of running script text through the context (run by hand): executeString of a small
// assignment beside the bare luaL_loadbuffer + lua_pcall it wraps, and tableToString of a
// 1,000-entry table through getTableAsString.
#include "Engine/Core/Script/ScriptContext.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstring>

namespace
{

const char kAssignment[] = "benchValue = 42";

struct Context
{
    km::ScriptContext* context = new km::ScriptContext();
    Context() { context->addRef(); }
    ~Context() { context->release(); }
};

void executeStringAssignment(benchmark::State& state)
{
    Context c;
    for (auto _ : state)
        benchmark::DoNotOptimize(c.context->executeString(kAssignment, sizeof(kAssignment) - 1));
}
BENCHMARK(executeStringAssignment);

void bareLoadBufferAndCall(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    for (auto _ : state)
    {
        if (luaL_loadbuffer(lua, kAssignment, sizeof(kAssignment) - 1, "bench") == 0)
            lua_pcall(lua, 0, 0, 0);
        else
            lua_pop(lua, 1);
    }
    lua_close(lua);
}
BENCHMARK(bareLoadBufferAndCall);

void tableToStringThousandEntries(benchmark::State& state)
{
    Context c;
    const char fill[] = "BenchTable = {} for i = 1, 500 do BenchTable[i] = i * 0.5 end "
                        "for i = 1, 500 do BenchTable['key' .. i] = 'text' .. i end";
    c.context->executeString(fill, sizeof(fill) - 1);
    for (auto _ : state)
    {
        km::String text;
        benchmark::DoNotOptimize(c.context->getTableAsString("BenchTable", text));
    }
}
BENCHMARK(tableToStringThousandEntries);

} // namespace

BENCHMARK_MAIN();

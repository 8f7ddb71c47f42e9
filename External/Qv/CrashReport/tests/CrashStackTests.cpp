// Call stacks by frame walk and by stack scan, the module list text and the stack copy.
#include "External/Qv/CrashReport/Crashel.h"

#include "Platform/System/CrashSignals.h"
#include "Platform/System/Debug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Qv::Crashel;

namespace
{

bool inSomeModule(uintptr_t address)
{
    struct Find
    {
        uintptr_t address;
        bool found;
    } find{address, false};
    Platform::enumerateModules(
        [](const Platform::ModuleInfo& m, void* ctx)
        {
            auto* f = static_cast<Find*>(ctx);
            if (f->address - m.base < m.size)
                f->found = true;
            return !f->found;
        },
        &find);
    return find.found;
}

TEST(CrashelStack, FrameWalkStartsAtTheInstructionPointer)
{
    Platform::CrashContext context;
    Platform::captureCurrentContext(context);
    uintptr_t stack[kMaxStackEntries];
    uint32_t depth = CaptureCrashStack(context, false, stack, 200);
    ASSERT_GE(depth, 1u);
    EXPECT_LE(depth, kMaxStackEntries);
    EXPECT_EQ(stack[0], context.instructionPointer);
}

TEST(CrashelStack, ScanRecordsWordsInsideModules)
{
    Platform::CrashContext context;
    Platform::captureCurrentContext(context);
    uintptr_t stack[kMaxStackEntries] = {};
    uint32_t depth = CaptureCrashStack(context, true, stack, kMaxStackEntries);
    ASSERT_GE(depth, 2u); // the caller chain's return addresses lie on the stack
    EXPECT_EQ(stack[0], context.instructionPointer);
    for (uint32_t i = 1; i < depth; ++i)
        EXPECT_TRUE(inSomeModule(stack[i])) << std::hex << stack[i];

    // No stack at the stack pointer: only the instruction pointer.
    Platform::CrashContext bad = context;
    bad.stackPointer = 8;
    EXPECT_EQ(CaptureCrashStack(bad, true, stack, kMaxStackEntries), 1u);
    EXPECT_EQ(CaptureCrashStack(bad, true, stack, 0), 0u);
}

TEST(CrashelStack, ModuleListLines)
{
    char buffer[16384];
    size_t length = WriteModuleList(buffer, sizeof(buffer));
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, strlen(buffer));
    EXPECT_EQ(buffer[length - 1], '\n');
    std::string first(buffer, strchr(buffer, '\n'));
    EXPECT_NE(first.find(' '), std::string::npos);
    EXPECT_EQ(first.find('/'), std::string::npos); // names, not paths

    char tiny[10];
    memset(tiny, 'x', sizeof(tiny));
    size_t cut = WriteModuleList(tiny, sizeof(tiny));
    EXPECT_EQ(tiny[sizeof(tiny) - 1], 0);
    EXPECT_EQ(cut, 9u);
    EXPECT_EQ(std::string(tiny), std::string(buffer, 9));
    EXPECT_EQ(WriteModuleList(nullptr, 10), 0u);
}

TEST(CrashelStack, CopyStackCopiesFromTheStackPointer)
{
    volatile uint64_t marker = 0x1122334455667788ull;
    Platform::CrashContext context;
    Platform::captureCurrentContext(context);
    context.stackPointer = reinterpret_cast<uintptr_t>(&marker);
    uint64_t copy[4] = {};
    EXPECT_EQ(CopyStack(context, copy, sizeof(copy)), sizeof(copy));
    EXPECT_EQ(copy[0], 0x1122334455667788ull);
    context.stackPointer = 8;
    EXPECT_EQ(CopyStack(context, copy, sizeof(copy)), 0u);
}

} // namespace

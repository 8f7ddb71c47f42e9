// The crash path's queries: mappings, available memory, stack walks from a context, and the
// handlers' install and removal (the fault path itself runs in the crash glue's death tests).
#include "Platform/System/CrashSignals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{

TEST(CrashSignals, MappingOfAddress)
{
    int local = 0;
    uintptr_t low = 0, high = 0;
    ASSERT_TRUE(Platform::findMappingOfAddress(reinterpret_cast<uintptr_t>(&local), low, high));
    EXPECT_LE(low, reinterpret_cast<uintptr_t>(&local));
    EXPECT_GT(high, reinterpret_cast<uintptr_t>(&local));
    EXPECT_FALSE(Platform::findMappingOfAddress(8, low, high));
    EXPECT_EQ(low, 0u);
}

TEST(CrashSignals, AvailableMemory)
{
    uint64_t physical = 0, address = 0;
    ASSERT_TRUE(Platform::queryAvailableMemory(physical, address));
    EXPECT_GT(physical, 0u);
    EXPECT_GT(address, 0u);
}

TEST(CrashSignals, WalkFromAHandMadeContext)
{
    Platform::CrashContext context;
    Platform::captureCurrentContext(context);
    EXPECT_NE(context.instructionPointer, 0u);
    EXPECT_EQ(context.signal, 0);
    uintptr_t frames[16];
    uint32_t n = Platform::walkCrashStack(context, frames, 16);
    ASSERT_GE(n, 1u);
    EXPECT_EQ(frames[0], context.instructionPointer);
    EXPECT_EQ(Platform::walkCrashStack(context, frames, 0), 0u);
    // A stack pointer outside every mapping leaves the instruction pointer alone.
    context.stackPointer = 8;
    context.instructionPointer = 0x1234;
    EXPECT_EQ(Platform::walkCrashStack(context, frames, 16), 1u);
    EXPECT_EQ(frames[0], 0x1234u);
}

TEST(CrashSignals, InstallAndRemove)
{
    struct sigaction before;
    sigaction(SIGBUS, nullptr, &before);
    ASSERT_TRUE(
        Platform::installCrashSignalHandlers([](const Platform::CrashContext&, void*) {}, nullptr));
    ASSERT_TRUE(Platform::installCrashSignalHandlers([](const Platform::CrashContext&, void*) {},
                                                     nullptr)); // a second install replaces
    struct sigaction during;
    sigaction(SIGBUS, nullptr, &during);
    EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
    EXPECT_TRUE(during.sa_flags & SA_SIGINFO);
    EXPECT_TRUE(Platform::prepareCrashSignalStack());
    Platform::uninstallCrashSignalHandlers();
    struct sigaction after;
    sigaction(SIGBUS, nullptr, &after);
    EXPECT_EQ(reinterpret_cast<void*>(after.sa_handler),
              reinterpret_cast<void*>(before.sa_handler));
}

} // namespace

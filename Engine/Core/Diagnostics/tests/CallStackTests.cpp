// Captures of the calling thread's stack and the per-thread frame record.
#include "DiagnosticsTestSupport.h"

#include "Engine/Core/Diagnostics/CallStack.h"
#include "Platform/System/Debug.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

std::string functionOf(const void* address)
{
    char name[512];
    Platform::SymbolInfo info;
    if (!Platform::lookupSymbol(address, name, sizeof(name), info))
        return std::string();
    return name;
}

struct ServicesOff
{
    ServicesOff() { Platform::setDebugServicesEnabled(false); }
    ~ServicesOff() { Platform::setDebugServicesEnabled(true); }
};

} // namespace

// The tests stay outside the anonymous namespace: their bodies must be exported to be named.
TEST(CaptureCallStack, FirstEntryIsInTheCallerAndSecondIsItsReturnAddress)
{
    void* frames[16];
    void* returnAddress = nullptr;
    uint32_t n = diagtest::captureFromHelper(frames, 16, &returnAddress);
    ASSERT_GE(n, 2u);
    EXPECT_NE(functionOf(frames[0]).find("captureFromHelper"), std::string::npos)
        << functionOf(frames[0]);
    EXPECT_EQ(frames[1], returnAddress);
    // This test's own body is the caller of the helper.
    EXPECT_NE(functionOf(frames[1]).find("FirstEntryIsInTheCaller"), std::string::npos)
        << functionOf(frames[1]);
}

TEST(CaptureCallStack, ClearsTheRestOfItsOutputFromAShallowThread)
{
    struct Result
    {
        void* frames[16];
        uint32_t count;
    } result;
    memset(result.frames, 0xAB, sizeof(result.frames));
    auto entry = [](void* argument) -> uint32_t
    {
        auto* r = static_cast<Result*>(argument);
        r->count = km::captureCallStack(r->frames, 16);
        return 0;
    };
    Platform::Handle thread = Platform::createThread(entry, &result, 0, false);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(Platform::waitForSingleObject(thread, Platform::kInfinite, false), 0u);
    Platform::closeHandle(thread);

    EXPECT_GT(result.count, 0u);
    EXPECT_LT(result.count, 16u);
    for (uint32_t i = 0; i < result.count; ++i)
        EXPECT_NE(result.frames[i], nullptr) << i;
    for (uint32_t i = result.count; i < 16; ++i)
        EXPECT_EQ(result.frames[i], nullptr) << i;
}

TEST(CaptureCallStack, StopsAtMaxCountAndAtTheCaptureLimit)
{
    void* few[3];
    EXPECT_EQ(diagtest::captureAtDepth(10, few, 3), 3u);

    const uint32_t wanted = Platform::kMaxCapturedFrames + 40;
    std::vector<void*> many(wanted, reinterpret_cast<void*>(1));
    uint32_t n = diagtest::captureAtDepth(Platform::kMaxCapturedFrames + 20, many.data(), wanted);
    EXPECT_EQ(n, Platform::kMaxCapturedFrames);
    for (uint32_t i = n; i < wanted; ++i)
        ASSERT_EQ(many[i], nullptr) << i;
}

TEST(CaptureCallStack, DeeperCallsGiveMoreEntries)
{
    void* shallow[64];
    void* deep[64];
    uint32_t a = diagtest::captureAtDepth(0, shallow, 64);
    uint32_t b = diagtest::captureAtDepth(5, deep, 64);
    EXPECT_EQ(b, a + 5);
}

TEST(CaptureCallStack, WithoutTheServiceAnswersZeroAndClears)
{
    void* frames[4] = {frames, frames, frames, frames};
    {
        ServicesOff off;
        void* returnAddress;
        EXPECT_EQ(diagtest::captureFromHelper(frames, 4, &returnAddress), 0u);
    }
    for (void* f : frames)
        EXPECT_EQ(f, nullptr);
    EXPECT_EQ(km::captureCallStack(nullptr, 4), 0u);
    EXPECT_EQ(km::captureCallStack(frames, 0), 0u);
}

TEST(ThreadFrames, RecordTheCallersFramesPerThread)
{
    km::resolveStackCapture();
    ASSERT_NE(km::stackCaptureFunction(), nullptr);
    void* returnAddress = nullptr;
    diagtest::captureThreadFramesFromHelper(&returnAddress);
    void* const* frames = km::threadFrames();
    EXPECT_NE(functionOf(frames[0]).find("captureThreadFramesFromHelper"), std::string::npos);
    EXPECT_EQ(frames[1], returnAddress);
    EXPECT_NE(frames[2], nullptr);

    // Another thread has a record of its own.
    void* otherFirst = reinterpret_cast<void*>(1);
    auto entry = [](void* argument) -> uint32_t
    {
        *static_cast<void**>(argument) = km::threadFrames()[0];
        return 0;
    };
    Platform::Handle thread = Platform::createThread(entry, &otherFirst, 0, false);
    ASSERT_NE(thread, nullptr);
    Platform::waitForSingleObject(thread, Platform::kInfinite, false);
    Platform::closeHandle(thread);
    EXPECT_EQ(otherFirst, nullptr);
    EXPECT_EQ(km::threadFrames()[1], returnAddress);

    km::clearThreadFrames();
    EXPECT_EQ(km::threadFrames()[0], nullptr);
}

TEST(RangeOnStack, LocalsAreOnTheStackAndHeapBlocksAreNot)
{
    char local[64] = {};
    EXPECT_TRUE(km::rangeIsOnCurrentStack(local, sizeof(local)));
    std::string heap(1000, 'x');
    EXPECT_FALSE(km::rangeIsOnCurrentStack(heap.data(), heap.size()));
    uintptr_t low = 0, high = 0;
    ASSERT_TRUE(Platform::currentStackBounds(low, high));
    EXPECT_TRUE(km::rangeIsOnCurrentStack(reinterpret_cast<void*>(high - 16), 16));
    EXPECT_FALSE(km::rangeIsOnCurrentStack(reinterpret_cast<void*>(high - 16), 17));
    EXPECT_FALSE(km::rangeIsOnCurrentStack(reinterpret_cast<void*>(low - 1), 8));
}

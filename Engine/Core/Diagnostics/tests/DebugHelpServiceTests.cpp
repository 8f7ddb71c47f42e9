// The debug-help service: reference counting, captures, symbol texts and class names.
#include "DiagnosticsTestSupport.h"

#include "Engine/Core/Diagnostics/DebugHelpService.h"
#include "Platform/System/Debug.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace diagtest
{
// Classes for the class-name tests: a named one, a nested one and one with a base.
class Widget
{
public:
    virtual ~Widget() = default;
    virtual int size() const { return 1; }
    int m_value = 7;
};
namespace inner
{
struct Gadget : Widget
{
    int size() const override { return 2; }
};
template <class T> struct Holder : Widget
{
    T m_held{};
};
} // namespace inner

__attribute__((noinline)) uint32_t serviceCaptureFromHelper(uintptr_t* values, uint32_t count,
                                                            void** returnAddress)
{
    *returnAddress = __builtin_return_address(0);
    uint32_t n = km::DebugHelpService::instance().captureStack(values, count);
    asm volatile("" ::: "memory");
    return n;
}
} // namespace diagtest

namespace
{
km::DebugHelpService& service()
{
    return km::DebugHelpService::instance();
}

std::string className(const void* object, uint32_t blockSize, uint32_t outSize = 64)
{
    char out[256];
    memset(out, 'Z', sizeof(out));
    const void* ref = object;
    if (!service().classNameOfObject(&ref, blockSize, out, outSize))
        return "<false>";
    return out;
}
} // namespace

TEST(DebugHelpService, ReferenceCountedLoad)
{
    ASSERT_EQ(service().useCount(), 0);
    service().release(); // without an acquire: nothing
    EXPECT_EQ(service().useCount(), 0);
    service().acquire();
    service().acquire();
    EXPECT_TRUE(service().isLoaded());
    char name[64];
    EXPECT_TRUE(service().symbolName(uintptr_t(&diagtest::symbolTarget), name, sizeof(name)));
    EXPECT_TRUE(service().symbolsInitialised());
    service().release();
    EXPECT_TRUE(service().isLoaded());
    service().release();
    EXPECT_EQ(service().useCount(), 0);
    EXPECT_FALSE(service().isLoaded());
    EXPECT_FALSE(service().symbolsInitialised());
}

TEST(DebugHelpService, CaptureEndsWithAZeroEntry)
{
    uintptr_t values[8];
    memset(values, 0xCD, sizeof(values));
    void* returnAddress = nullptr;
    uint32_t n = diagtest::serviceCaptureFromHelper(values, 8, &returnAddress);
    ASSERT_GE(n, 2u);
    ASSERT_LE(n, 7u);
    EXPECT_EQ(values[n], 0u);
    EXPECT_EQ(values[1], uintptr_t(returnAddress));
    char name[128];
    ASSERT_TRUE(service().symbolName(values[0], name, sizeof(name)));
    EXPECT_NE(std::string(name).find("serviceCaptureFromHelper"), std::string::npos) << name;

    memset(values, 0xCD, sizeof(values));
    EXPECT_EQ(diagtest::serviceCaptureFromHelper(values, 1, &returnAddress), 0u);
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(values[1], uintptr_t(0xCDCDCDCDCDCDCDCDull));
    EXPECT_EQ(service().captureStack(values, 0), 0u);
}

TEST(DebugHelpService, SymbolNameIsCutToTheBuffer)
{
    char name[64];
    ASSERT_TRUE(service().symbolName(uintptr_t(&diagtest::symbolTarget) + 1, name, sizeof(name)));
    EXPECT_STREQ(name, "diagtest::symbolTarget(int)");
    char small[9];
    ASSERT_TRUE(service().symbolName(uintptr_t(&diagtest::symbolTarget), small, sizeof(small)));
    EXPECT_STREQ(small, "diagtest");
    std::string heap(64, 'h');
    EXPECT_FALSE(service().symbolName(uintptr_t(heap.data()), name, sizeof(name)));
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(service().symbolName(uintptr_t(&diagtest::symbolTarget), name, 0));
}

TEST(DebugHelpService, SymbolizeStackWritesNamesAndAddresses)
{
    std::string heap(64, 'h');
    const uintptr_t unknown = uintptr_t(heap.data());
    const uintptr_t values[] = {uintptr_t(&diagtest::symbolTarget) + 1, unknown};
    char out[256];
    uint32_t n = service().symbolizeStack(values, 2, out, sizeof(out));
    char address[32];
    snprintf(address, sizeof(address), "0x%08" PRIxPTR, unknown);
    std::string expected = std::string("diagtest::symbolTarget(int)() + 1 ") + address;
    EXPECT_STREQ(out, expected.c_str());
    EXPECT_EQ(n, expected.size());

    // Nine characters of room: no address text for an unresolved address.
    char nine[9];
    memset(nine, 'Z', sizeof(nine));
    EXPECT_EQ(service().symbolizeStack(&unknown, 1, nine, sizeof(nine)), 0u);
    EXPECT_STREQ(nine, "");

    // A piece that does not fit is left out; the rest still comes.
    const uintptr_t mixed[] = {unknown, uintptr_t(&diagtest::symbolTarget)};
    char room[40];
    n = service().symbolizeStack(mixed, 2, room, sizeof(room));
    EXPECT_STREQ(room, (std::string(address) + " ").c_str());
    EXPECT_EQ(n, strlen(room));

    EXPECT_EQ(service().symbolizeStack(values, 2, out, 0), 0u);
}

TEST(DebugHelpService, SymbolizeStackWithoutSymbolsWritesOnlyTheTerminator)
{
    Platform::setDebugServicesEnabled(false);
    const uintptr_t values[] = {uintptr_t(&diagtest::symbolTarget)};
    char out[64] = "old";
    uint32_t n = service().symbolizeStack(values, 1, out, sizeof(out));
    Platform::setDebugServicesEnabled(true);
    EXPECT_EQ(n, 0u);
    EXPECT_STREQ(out, "");
}

TEST(DebugHelpService, ClassNameOfPolymorphicObjects)
{
    auto widget = std::make_unique<diagtest::Widget>();
    auto gadget = std::make_unique<diagtest::inner::Gadget>();
    auto holder = std::make_unique<diagtest::inner::Holder<int>>();
    EXPECT_EQ(className(widget.get(), sizeof(*widget)), "Widget");
    EXPECT_EQ(className(gadget.get(), sizeof(*gadget)), "Gadget");
    EXPECT_EQ(className(holder.get(), sizeof(*holder)), "Holder<int>");
    // The object seen through its base still names its own class.
    const diagtest::Widget* base = gadget.get();
    EXPECT_EQ(className(base, sizeof(*gadget)), "Gadget");
    // Cut to the output, still terminated.
    EXPECT_EQ(className(widget.get(), sizeof(*widget), 4), "Wid");
}

TEST(DebugHelpService, ClassNameRefusesWhatIsNoObject)
{
    auto widget = std::make_unique<diagtest::Widget>();
    EXPECT_EQ(className(widget.get(), 4), "<false>");
    EXPECT_EQ(className(widget.get(), sizeof(*widget), 0), "<false>");

    // First word: a small number, an unaligned address, a heap address (writable), a read-only
    // text (no code behind it), the address of code itself.
    uintptr_t block[4] = {0x1234, 0, 0, 0};
    EXPECT_EQ(className(block, sizeof(block)), "<false>");
    std::string heap(64, 'h');
    static const char kText[] = "read-only text, long enough for two words";
    for (uintptr_t first : {uintptr_t(heap.data()), uintptr_t(heap.data()) + 1, uintptr_t(kText),
                            uintptr_t(&diagtest::symbolTarget)})
    {
        block[0] = first;
        EXPECT_EQ(className(block, sizeof(block)), "<false>") << std::hex << first;
    }
    // A null object and an unmapped one.
    EXPECT_EQ(className(nullptr, 16), "<false>");
    EXPECT_EQ(className(reinterpret_cast<void*>(16), 16), "<false>");
    char out[8];
    EXPECT_FALSE(service().classNameOfObject(nullptr, 16, out, sizeof(out)));
}

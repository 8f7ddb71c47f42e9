#include "Engine/Core/Services/BlobRelocation.h"
#include "Engine/Core/Services/ScriptRefCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace km;

namespace
{

uint32_t wordAt(const uint8_t* blob, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, blob + offset, 4);
    return v;
}

void putWord(uint8_t* blob, uint32_t offset, uint32_t value)
{
    std::memcpy(blob + offset, &value, 4);
}

} // namespace

TEST(RelocateBlob, ListedWordsBecomeSelfRelative)
{
    alignas(8) uint8_t blob[64] = {};
    putWord(blob, 0, 0x20);
    putWord(blob, 8, 0x30);
    putWord(blob, 13, 0x3C); // unaligned word
    putWord(blob, 40, 0x20); // not listed
    const uint32_t table[] = {0, 13, 8};
    ASSERT_EQ(relocateBlob(blob, sizeof(blob), table, sizeof(table)), blob);
    EXPECT_EQ(relocatedTarget(blob, 0), blob + 0x20);
    EXPECT_EQ(relocatedTarget(blob, 8), blob + 0x30);
    EXPECT_EQ(relocatedTarget(blob, 13), blob + 0x3C);
    EXPECT_EQ(wordAt(blob, 40), 0x20u);
    // Read through a record field.
    const auto* field = reinterpret_cast<const RelPtr<uint8_t>*>(blob + 8);
    EXPECT_EQ(field->get(), blob + 0x30);
    EXPECT_EQ(field->offset(), 0x28);
}

TEST(RelocateBlob, TableSizes)
{
    alignas(8) uint8_t blob[32] = {};
    putWord(blob, 0, 16);
    const uint32_t table[] = {0, 4};
    // An empty table leaves the blob unchanged and answers the base.
    EXPECT_EQ(relocateBlob(blob, sizeof(blob), table, 0), blob);
    EXPECT_EQ(relocateBlob(blob, sizeof(blob), nullptr, 3), blob);
    EXPECT_EQ(wordAt(blob, 0), 16u);
    // Seven bytes: one word.
    ASSERT_EQ(relocateBlob(blob, sizeof(blob), table, 7), blob);
    EXPECT_EQ(relocatedTarget(blob, 0), blob + 16);
    EXPECT_EQ(wordAt(blob, 4), 0u);
}

TEST(RelocateBlob, RefusedTablesLeaveTheBlobUnchanged)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> table;
        uint32_t storedAt4;
    };
    const Case cases[] = {
        {"word past the end", {0, 29}, 8},   {"word far outside", {0xFFFFFFFCu}, 8},
        {"target past the end", {0, 4}, 33}, {"listed twice", {4, 0, 4}, 8},
        {"overlapping words", {2, 0}, 8},
    };
    for (const Case& c : cases)
    {
        alignas(8) uint8_t blob[32] = {};
        putWord(blob, 0, 12);
        putWord(blob, 4, c.storedAt4);
        uint8_t before[32];
        std::memcpy(before, blob, sizeof(blob));
        EXPECT_EQ(relocateBlob(blob, sizeof(blob), c.table.data(), uint32_t(c.table.size() * 4)),
                  nullptr)
            << c.what;
        EXPECT_EQ(std::memcmp(before, blob, sizeof(blob)), 0) << c.what;
    }
    alignas(8) uint8_t blob[32] = {};
    const uint32_t table[] = {0};
    EXPECT_EQ(relocateBlob(blob, 3, table, 4), nullptr);
    EXPECT_EQ(relocateBlob(nullptr, 32, table, 4), nullptr);
    // A target at the very end is allowed (an empty run).
    putWord(blob, 0, 32);
    EXPECT_EQ(relocateBlob(blob, 32, table, 4), blob);
    EXPECT_EQ(relocatedTarget(blob, 0), blob + 32);
}

TEST(RelPtrWord, ZeroOffsetReadsAsNullAndWritesRoundTrip)
{
    alignas(4) uint8_t blob[32] = {};
    const auto* word = reinterpret_cast<const RelPtr<uint8_t>*>(blob + 4);
    EXPECT_EQ(word->get(), nullptr);
    ASSERT_TRUE(writeRelPtr(blob + 4, blob + 20));
    EXPECT_EQ(word->get(), blob + 20);
    EXPECT_EQ(word->offset(), 16);
    ASSERT_TRUE(writeRelPtr(blob + 4, blob));
    EXPECT_EQ(word->get(), blob);
    ASSERT_TRUE(writeRelPtr(blob + 4, nullptr));
    EXPECT_EQ(word->get(), nullptr);
}

TEST(RelPtrWord, DistanceBeyond32BitsIsRefused)
{
    alignas(4) uint8_t blob[8] = {1, 2, 3, 4};
    const auto* far =
        reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(blob) + (uint64_t(1) << 33));
    EXPECT_FALSE(writeRelPtr(blob, far));
    EXPECT_EQ(blob[0], 1);
    EXPECT_EQ(blob[3], 4);
}

TEST(EmptyNameText, SamePointerAndEmpty)
{
    const char* a = emptyNameText();
    EXPECT_EQ(a, emptyNameText());
    EXPECT_EQ(std::strlen(a), 0u);
    GrowableTextBuffer<8> name;
    buildEntityDisplayName(name, emptyNameText(), "VehicleEntityData");
    EXPECT_STREQ(name.c_str(), "VehicleEntityData");
    name.clear();
    buildEntityDisplayName(name, "Car01", "VehicleEntityData");
    EXPECT_STREQ(name.c_str(), "Car01 VehicleEntityData");
}

namespace
{

std::atomic<int> s_deleted{0};

class Context final : public RefCountedObject
{
public:
    ~Context() override { s_deleted.fetch_add(1); }
};

class Extension final : public ScriptContextExtension
{
public:
    void attach(ScriptContext* context) override { attached = context; }
    ~Extension() override { s_deleted.fetch_add(1); }
    ScriptContext* attached = nullptr;
};

} // namespace

TEST(ScriptRefCount, ReleaseDestroysOnceAtZero)
{
    s_deleted = 0;
    Context* c = new Context;
    EXPECT_EQ(c->addRef(), 1);
    EXPECT_EQ(c->addRef(), 2);
    EXPECT_EQ(c->release(), 1);
    EXPECT_EQ(s_deleted.load(), 0);
    EXPECT_EQ(c->release(), 0);
    EXPECT_EQ(s_deleted.load(), 1);
}

TEST(ScriptRefCount, ConcurrentCountsStayExact)
{
    s_deleted = 0;
    Context* c = new Context;
    c->addRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [c]
            {
                for (int i = 0; i < 10000; ++i)
                {
                    c->addRef();
                    c->release();
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(c->getRefCount(), 1);
    EXPECT_EQ(s_deleted.load(), 0);
    c->release();
    EXPECT_EQ(s_deleted.load(), 1);
}

TEST(ScriptRefCount, ReleaseAllSkipsNulls)
{
    s_deleted = 0;
    Extension* a = new Extension;
    Extension* b = new Extension;
    a->attach(reinterpret_cast<ScriptContext*>(0x1000));
    EXPECT_EQ(a->attached, reinterpret_cast<ScriptContext*>(0x1000));
    a->addRef();
    b->addRef();
    b->addRef();
    ScriptContextExtension* items[] = {a, nullptr, b};
    releaseAll(items, 3);
    EXPECT_EQ(s_deleted.load(), 1); // a went to 0; b has one left
    EXPECT_EQ(b->getRefCount(), 1);
    releaseAll(nullptr, 3);
    b->release();
    EXPECT_EQ(s_deleted.load(), 2);
}

TEST(ScriptNumbers, FourteenSignificantDigits)
{
    struct Case
    {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.1, "0.1"},    {100, "100"},   {1.0 / 3, "0.33333333333333"},
        {1e20, "1e+20"}, {-2.5, "-2.5"}, {123456789012345.0, "1.2345678901234e+14"}};
    for (const Case& c : cases)
    {
        char buffer[128];
        EXPECT_STREQ(formatNumberText(buffer, kScriptNumberFormat, c.value), c.text);
    }
    char buffer[128];
    formatNumberText(buffer, "%0200d", 1);
    EXPECT_EQ(std::strlen(buffer), 127u);
}

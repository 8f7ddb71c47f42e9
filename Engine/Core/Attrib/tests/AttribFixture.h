// A small attribute database built from load data in one blob, as a vault would hand it over.
#pragma once

#include "Engine/Core/Attrib/Class.h"
#include "Engine/Core/Attrib/Collection.h"
#include "Engine/Core/Attrib/Database.h"
#include "Engine/Core/Attrib/Memory.h"
#include "Engine/Core/Attrib/TypeLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace attribtest
{

using namespace km::Attrib;

// Builds records in one buffer so that self-relative words reach every target.
struct Blob
{
    alignas(16) uint8_t bytes[8192] = {};
    size_t used = 0;

    template <class T> T* add(size_t extra = 0)
    {
        used = (used + 15) & ~size_t(15);
        T* p = reinterpret_cast<T*>(bytes + used);
        used += sizeof(T) + extra;
        return p;
    }
    uint8_t* raw(size_t n)
    {
        used = (used + 15) & ~size_t(15);
        uint8_t* p = bytes + used;
        used += n;
        return p;
    }
    template <class T> static void point(km::RelPtr<T>& word, const void* target)
    {
        int32_t offset =
            int32_t(static_cast<const uint8_t*>(target) - reinterpret_cast<const uint8_t*>(&word));
        std::memcpy(static_cast<void*>(&word), &offset, 4);
    }
};

struct TypeEntry
{
    const char* name;
    uint32_t size;
};

inline std::vector<std::string> g_warnings;
inline void collectWarning(const char* message)
{
    g_warnings.emplace_back(message);
}

// A counted value type: its handler counts constructions, destructions and copies.
struct CountingHandler final : TypeHandler
{
    CountingHandler() : TypeHandler(kHandlerConstruct | kHandlerDestroy | kHandlerReleaseReferences)
    {
    }
    int constructed = 0, destroyed = 0, copied = 0, released = 0;
    void construct(void* v, uint32_t) override
    {
        ++constructed;
        std::memcpy(v, "\x2a\0\0\0", 4);
    }
    void destroy(void*) override { ++destroyed; }
    void copy(void* d, const void* s) override
    {
        ++copied;
        std::memcpy(d, s, 4);
    }
    void releaseReferences(void*) override { ++released; }
};

// A value that holds more bytes in memory than the data says (as values with pointers do).
struct WideHandler final : TypeHandler
{
    WideHandler() : TypeHandler(kHandlerDestroy, 24) {}
    void construct(void*, uint32_t) override {}
    void destroy(void* v) override { std::memset(v, 0, 24); }
    void copy(void* d, const void* s) override { std::memcpy(d, s, 24); }
    void releaseReferences(void*) override {}
};

struct TestLibrary final : TypeLibrary
{
    CountingHandler counting;
    WideHandler wide;
    TypeHandler* findTypeHandler(Key key) const override
    {
        if (key == hash32("Wide"))
            return const_cast<WideHandler*>(&wide);
        return key == hash32("Counted") ? const_cast<CountingHandler*>(&counting)
                                        : TypeLibrary::findTypeHandler(key);
    }
};

struct NullVault final : VaultOwner
{
    int references = 0;
    void addReference() override { ++references; }
    void releaseReference() override { --references; }
};

class AttribTest : public ::testing::Test
{
protected:
    Blob blob;
    TestLibrary library;
    Database* db = nullptr;
    uint64_t memoryBefore = 0;

    static constexpr Key kCar = 0x11110000u;
    Key speed = hash32("speed"), gears = hash32("gears"), colour = hash32("colour"),
        tag = hash32("tag"), list = hash32("list"), hidden = hash32("hidden"),
        counted = hash32("counted");

    void SetUp() override
    {
        g_warnings.clear();
        setWarningListener(collectWarning);
        memoryBefore = currentMemory();
        installTypeLibrary(&library);
        makeDatabase({{"int32", 4}, {"float3", 12}, {"big", 32}, {"Counted", 4}, {"Wide", 8}});
    }

    void TearDown() override
    {
        if (currentDatabase())
        {
            setDestroyPending();
            currentDatabase()->flush();
        }
        EXPECT_EQ(currentDatabase(), nullptr);
        installTypeLibrary(nullptr);
        setWarningListener(nullptr);
        EXPECT_EQ(currentMemory(), memoryBefore);
    }

    void makeDatabase(const std::vector<TypeEntry>& types)
    {
        auto* data = blob.add<DatabaseLoadData>(4 * types.size());
        data->classCount = 4;
        data->defaultDataSize = 64;
        data->typeCount = uint32_t(types.size());
        std::string names;
        for (size_t i = 0; i < types.size(); ++i)
        {
            names += types[i].name;
            names.push_back(0);
            data->typeSizes[i] = types[i].size;
        }
        uint8_t* text = blob.raw(names.size());
        std::memcpy(text, names.data(), names.size());
        Blob::point(data->typeNames, text);
        db = new Database(*data);
    }

    // A layout as a vault carries it: the class's default layout copied into the blob.
    uint8_t* vaultLayout(Class* cls)
    {
        uint8_t* layout = blob.raw(cls->layoutSize());
        uint8_t* made = cls->createDefaultLayout();
        std::memcpy(layout, made, cls->layoutSize());
        cls->freeLayout(made);
        return layout;
    }

    // The car class: layout of 48 bytes with speed (int32 at 0), gears (int32 array, capacity 4,
    // at 8) and hidden (unlisted int32 array at 32); colour (float3), tag (int32), list (int32
    // array) and counted (Counted) live outside the layout.
    Class* makeCarClass(uint16_t layoutSize = 48)
    {
        std::vector<Definition> defs = {
            {speed, hash32("int32"), 0, 4, 0, kDefinitionInLayout, 0},
            {gears, hash32("int32"), 8, 4, 4, kDefinitionInLayout | kDefinitionArray, 0},
            {hidden, hash32("int32"), 32, 4, 2,
             kDefinitionInLayout | kDefinitionArray | kDefinitionUnlisted, 0},
            {colour, hash32("float3"), 0, 12, 0, 0, 0},
            {tag, hash32("int32"), 0, 4, 0, 0, 0},
            {list, hash32("int32"), 0, 4, 0, kDefinitionArray, 0},
            {counted, hash32("Counted"), 0, 4, 0, kDefinitionConstructs, 0},
        };
        return makeClass(kCar, defs, layoutSize);
    }

    Class* makeClass(Key key, std::vector<Definition> defs, uint16_t layoutSize)
    {
        std::sort(defs.begin(), defs.end(),
                  [](const Definition& a, const Definition& b) { return a.key < b.key; });
        auto* d = reinterpret_cast<Definition*>(blob.raw(defs.size() * sizeof(Definition)));
        std::memcpy(d, defs.data(), defs.size() * sizeof(Definition));
        auto* data = blob.add<ClassLoadData>();
        data->key = key;
        data->collectionCount = 2;
        data->definitionCount = uint32_t(defs.size());
        Blob::point(data->definitions, d);
        data->layoutSize = layoutSize;
        data->tableSize = 4;
        auto* cls = new Class(*data, nullptr, nullptr);
        cls->releaseReference(); // the creator's reference: collections keep the class alive
        return cls;
    }
};

} // namespace attribtest

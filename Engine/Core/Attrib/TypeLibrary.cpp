#include "Engine/Core/Attrib/TypeLibrary.h"

#include "Engine/Core/Attrib/Collection.h"
#include "Engine/Core/Attrib/Database.h"
#include "Engine/Core/Attrib/Memory.h"
#include "Engine/Core/Attrib/References.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Physics/VehicleAttribValue.h"

#include "External/Qv/Thread/Mutex.h"

#include <atomic>
#include <cstring>
#include <new>

namespace km
{
// The reflection records of the attribute module and of the generated type library.
KM_REFLECTION_MODULE(AttribSys)
KM_REFLECTION_MODULE(VrkAttribSysCodeGen)
} // namespace km

namespace km::Attrib
{

namespace
{

// A collection key with a cached pointer: destroy and release drop the pointer, copy takes the key.
class KeyReferenceHandler final : public TypeHandler
{
public:
    KeyReferenceHandler() : TypeHandler(14, sizeof(CollectionKeyValue)) {}
    void construct(void*, uint32_t) override {}
    void destroy(void* value) override
    {
        auto* v = static_cast<CollectionKeyValue*>(value);
        Collection* cached = v->cached;
        v->cached = nullptr;
        releaseCollection(cached);
    }
    void copy(void* destination, const void* source) override
    {
        destroy(destination);
        static_cast<CollectionKeyValue*>(destination)->key =
            static_cast<const CollectionKeyValue*>(source)->key;
    }
    void releaseReferences(void* value) override { destroy(value); }
};

class CollectionReferenceHandler final : public TypeHandler
{
public:
    CollectionReferenceHandler() : TypeHandler(14, sizeof(CollectionReference)) {}
    void construct(void*, uint32_t) override {}
    void destroy(void* value) override { static_cast<CollectionReference*>(value)->release(); }
    void copy(void* destination, const void* source) override
    {
        *static_cast<CollectionReference*>(destination) =
            *static_cast<const CollectionReference*>(source);
    }
    void releaseReferences(void* value) override { destroy(value); }
};

class VehicleValueHandler final : public TypeHandler
{
public:
    VehicleValueHandler() : TypeHandler(6, sizeof(VehicleAttribValue)) {}
    void construct(void*, uint32_t) override {}
    void destroy(void* value) override
    {
        static_cast<VehicleAttribValue*>(value)->~VehicleAttribValue();
    }
    void copy(void* destination, const void* source) override
    {
        *static_cast<VehicleAttribValue*>(destination) =
            *static_cast<const VehicleAttribValue*>(source);
    }
    void releaseReferences(void*) override {}
};

KeyReferenceHandler g_keyReference1, g_keyReference2, g_keyReference3;
CollectionReferenceHandler g_collectionReference;
VehicleValueHandler g_vehicleValue;

// Eytzinger order of the sorted keys 0x17f2f16e, 0x2b936eb7, 0x59950d54, 0xaa4b0f42, 0xd9c0b602.
const Key kHandlerKeys[5] = {0xaa4b0f42u, 0x2b936eb7u, 0xd9c0b602u, 0x17f2f16eu, 0x59950d54u};
TypeHandler* const kHandlers[5] = {&g_keyReference1, &g_collectionReference, &g_vehicleValue,
                                   &g_keyReference2, &g_keyReference3};

alignas(16) uint8_t g_block16[16];
alignas(16) uint8_t g_block832[832];
alignas(16) uint8_t g_defaultBlock[kDefaultBlockSize];

// The class keys of the two classes with static data; Eytzinger order of two keys: larger first.
DefaultDataBlock g_descriptors[2] = {{0xd2fbbbb6u, g_block832, sizeof(g_block832)},
                                     {0x4a8c4a5cu, g_block16, sizeof(g_block16)}};

std::atomic<const uint8_t*> g_zeroBlock{g_defaultBlock};
std::atomic<uint32_t> g_zeroBlockSize{kDefaultBlockSize};

Qv::Thread::Mutex& zeroBlockLock()
{
    static Qv::Thread::Mutex lock;
    return lock;
}

} // namespace

uint32_t eytzingerFind(const Key* keys, uint32_t count, Key key)
{
    uint32_t i = 0;
    while (i < count)
    {
        if (keys[i] == key)
            return i;
        i = key < keys[i] ? 2 * i + 1 : 2 * i + 2;
    }
    return count;
}

const void* TypeLibrary::defaultData(uint32_t size)
{
    if (size <= g_zeroBlockSize.load(std::memory_order_acquire))
        return g_zeroBlock.load(std::memory_order_acquire);
    // A larger read than the block holds: one larger zero block serves it and every later caller.
    // Earlier blocks stay valid for whoever holds them.
    zeroBlockLock().Lock();
    if (size > g_zeroBlockSize.load())
    {
        uint32_t grown = (size + 1023u) & ~1023u;
        auto* block = static_cast<uint8_t*>(allocate(grown, "Attrib::defaultData"));
        if (block)
        {
            std::memset(block, 0, grown);
            g_zeroBlock.store(block, std::memory_order_release);
            g_zeroBlockSize.store(grown, std::memory_order_release);
        }
    }
    zeroBlockLock().Unlock();
    return size <= g_zeroBlockSize.load() ? g_zeroBlock.load() : nullptr;
}

uint64_t TypeLibrary::librarySignature() const
{
    return 0x6b656c6d6f724174ull;
}

// No class layout is signed in this build: every class answers 0.
uint64_t TypeLibrary::layoutSignature(Key) const
{
    return 0;
}

DefaultDataBlock* TypeLibrary::defaultDataBlocks(uint32_t& count)
{
    count = 2;
    return g_descriptors;
}

DefaultDataBlock* TypeLibrary::findDefaultDataBlock(Key classKey)
{
    Key keys[2] = {g_descriptors[0].classKey, g_descriptors[1].classKey};
    uint32_t i = eytzingerFind(keys, 2, classKey);
    return i < 2 ? &g_descriptors[i] : nullptr;
}

TypeHandler* TypeLibrary::findTypeHandler(Key typeKey) const
{
    uint32_t i = eytzingerFind(kHandlerKeys, 5, typeKey);
    return i < 5 ? kHandlers[i] : nullptr;
}

TypeLibrary& TypeLibrary::get()
{
    static TypeLibrary library;
    // On first use both module records point their last word at a static zero value.
    static const bool marked = []
    {
        static const uint64_t zero = 0;
        g_reflectionModule_AttribSys.reserved = reinterpret_cast<uintptr_t>(&zero);
        g_reflectionModule_VrkAttribSysCodeGen.reserved = reinterpret_cast<uintptr_t>(&zero);
        return true;
    }();
    (void)marked;
    return library;
}

namespace
{
TypeLibrary* library()
{
    Database* db = currentDatabase();
    return db ? db->typeLibrary() : nullptr;
}
} // namespace

const void* getDefaultData(uint32_t size)
{
    TypeLibrary* l = library();
    return l ? l->defaultData(size) : TypeLibrary::get().defaultData(size);
}
uint64_t librarySignature()
{
    return library() ? library()->librarySignature() : 0;
}
uint64_t layoutSignature(Key classKey)
{
    return library() ? library()->layoutSignature(classKey) : 0;
}
DefaultDataBlock* defaultDataBlocks(uint32_t& count)
{
    count = 0;
    return library() ? library()->defaultDataBlocks(count) : nullptr;
}
DefaultDataBlock* findDefaultDataBlock(Key classKey)
{
    return library() ? library()->findDefaultDataBlock(classKey) : nullptr;
}
TypeHandler* findTypeHandler(Key typeKey)
{
    return library() ? library()->findTypeHandler(typeKey) : nullptr;
}

} // namespace km::Attrib

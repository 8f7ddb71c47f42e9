// Attribute types, attribute arrays, attribute definitions and the load-data records of vaults.
//
// A type record says how big a value is (low 24 bits of its size word) and which handler
// operations it needs (high 8 bits, copied from its handler: 0x01 construct, 0x02 destroy,
// 0x04 carried, 0x08 release references). An AttributeArray is an 8-byte header followed by its
// elements (16 bytes after the header start when bit 15 of the type word is set); run-time arrays
// are sized in 64-byte blocks.
#pragma once

#include "Engine/Core/Attrib/Key.h"
#include "Engine/Core/Services/BlobRelocation.h"

#include <cstddef>
#include <cstdint>

namespace km::Attrib
{

enum HandlerFlags : uint8_t
{
    kHandlerConstruct = 0x01,
    kHandlerDestroy = 0x02,
    kHandlerCarried = 0x04,
    kHandlerReleaseReferences = 0x08,
};

class TypeHandler
{
public:
    // nativeSize: the bytes the handler's value takes in memory (0: the size the data gives).
    // Values that hold native pointers are larger here than in the 32-bit data.
    explicit TypeHandler(uint8_t flags, uint32_t nativeSize = 0)
        : m_flags(flags), m_nativeSize(nativeSize)
    {
    }
    virtual ~TypeHandler() = default;
    virtual void construct(void* value, uint32_t argument) = 0;
    virtual void destroy(void* value) = 0;
    virtual void copy(void* destination, const void* source) = 0;
    virtual void releaseReferences(void* value) = 0;
    uint8_t flags() const { return m_flags; }
    uint32_t nativeSize() const { return m_nativeSize; }

private:
    uint8_t m_flags;
    uint32_t m_nativeSize;
};

struct TypeRecord
{
    Key key = 0;
    const char* name = "";
    TypeHandler* handler = nullptr;
    uint32_t sizeAndFlags = 0;

    uint32_t size() const { return sizeAndFlags & 0xffffffu; }
    uint8_t handlerFlags() const { return uint8_t(sizeAndFlags >> 24); }
    bool constructs() const { return handler && (sizeAndFlags & (1u << 24)); }
    bool destroys() const { return handler && (sizeAndFlags & (1u << 25)); }
    bool releasesReferences() const { return handler && (sizeAndFlags & (1u << 27)); }

    void constructValue(void* value) const;
    void destroyValue(void* value) const;
    // Through the handler's copy, or a byte copy of the type's size without a handler.
    void copyValue(void* destination, const void* source) const;
};

constexpr uint16_t kArrayAlignedBit = 0x8000;

struct AttributeArray
{
    uint16_t capacity;
    uint16_t count;
    uint16_t elementSize;
    uint16_t typeWord; // bits 0-14 type index, bit 15 elements start 16 bytes in

    uint16_t typeIndex() const { return typeWord & 0x7fff; }
    void setTypeIndex(uint16_t index)
    {
        typeWord = uint16_t((typeWord & kArrayAlignedBit) | (index & 0x7fff));
    }
    uint8_t* elements()
    {
        return reinterpret_cast<uint8_t*>(this) + ((typeWord & kArrayAlignedBit) ? 16 : 8);
    }
    // Null at or past the count.
    void* element(uint32_t i) { return i < count ? elements() + size_t(i) * elementSize : nullptr; }
    // False when n exceeds the capacity.
    bool setCount(uint32_t n);
    // Writes the header, zeroes the elements and constructs `count` of them when the type does.
    void init(uint16_t elementSize, uint16_t count, uint16_t capacity, uint16_t typeIndex,
              bool aligned);
    // Copies source into element i through the array's type; null source destroys the element.
    void writeElement(uint32_t i, const void* source, const TypeRecord& type);
};
static_assert(sizeof(AttributeArray) == 8);

// The capacity and bytes of a run-time array of n elements of size s (0 when it cannot be made).
struct ArrayShape
{
    uint32_t header;
    uint32_t capacity;
    uint32_t bytes;
};
ArrayShape arrayShape(uint32_t elementSize, uint32_t n);
// A new owned array of the type for n elements, or null (zero size, more than 65,535 elements,
// or no memory).
AttributeArray* createArray(const TypeRecord& type, uint16_t typeIndex, uint32_t n);
// Destroys the elements when the type destroys; frees the array when owned.
void destroyArray(AttributeArray* array, const TypeRecord& type, bool owned);

enum DefinitionFlags : uint8_t
{
    kDefinitionArray = 0x01,
    kDefinitionInLayout = 0x02,
    kDefinitionUnlisted = 0x08,
    kDefinitionStatic = 0x10,
    kDefinitionConstructs = 0x20,
};

struct Definition
{
    Key key;
    Key typeKey;
    uint16_t offset;
    uint16_t size;
    uint16_t capacity;
    uint8_t flags;
    uint8_t unused;
};
static_assert(sizeof(Definition) == 16);

// The vault that exported a class or collection: they hold one reference on it.
class VaultOwner
{
public:
    virtual void addReference() = 0;
    // The vault deletes itself when its count reaches 0.
    virtual void releaseReference() = 0;

protected:
    ~VaultOwner() = default;
};

struct DatabaseLoadData
{
    uint32_t classCount;
    uint32_t defaultDataSize;
    uint32_t typeCount;
    RelPtr<const char> typeNames; // consecutive NUL-terminated names
    uint32_t typeSizes[1];        // typeCount words follow
};
static_assert(offsetof(DatabaseLoadData, typeSizes) == 16);

struct ClassLoadData
{
    Key key;
    uint32_t collectionCount;
    uint32_t definitionCount;
    RelPtr<const Definition> definitions;
    uint32_t staticDataSize;
    RelPtr<uint8_t> staticData;
    uint16_t layoutSize;
    uint16_t unused;
    uint16_t rotate;
    uint16_t tableSize;
};
static_assert(sizeof(ClassLoadData) == 32);

struct CollectionLoadEntry
{
    Key key;
    uint32_t data;
    uint16_t typeKeyIndex;
    uint8_t flags;
    uint8_t unused;
};
static_assert(sizeof(CollectionLoadEntry) == 12);

struct CollectionLoadData
{
    Key key;
    Key classKey;
    Key parentKey;
    uint32_t tableSize;
    uint32_t rotate;
    uint32_t entryCount;
    uint16_t unused;
    uint16_t typeKeyCount;
    RelPtr<uint8_t> layout;
    // typeKeyCount type keys, then entryCount CollectionLoadEntry records.
    const Key* typeKeys() const { return reinterpret_cast<const Key*>(this + 1); }
    const CollectionLoadEntry* entries() const
    {
        return reinterpret_cast<const CollectionLoadEntry*>(typeKeys() + typeKeyCount);
    }
};
static_assert(sizeof(CollectionLoadData) == 32);

} // namespace km::Attrib

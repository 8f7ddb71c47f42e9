// Loads a collection whose load data (entries, type keys, layout bytes) comes from the input into
// a small database, then reads, edits and releases it. Address words of entries are pointed at a
// zeroed block, as the vault loader only hands over fix-ups that land inside the image.
#include "Engine/Core/Attrib/Class.h"
#include "Engine/Core/Attrib/Collection.h"
#include "Engine/Core/Attrib/Database.h"

#include <cstdint>
#include <cstring>

using namespace km::Attrib;

namespace
{

struct Image
{
    alignas(16) uint8_t bytes[16384];
    size_t used = 0;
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
        std::memcpy(&word, &offset, 4);
    }
};

struct Vault final : VaultOwner
{
    void addReference() override {}
    void releaseReference() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > 4096)
        return 0;
    static Image image;
    image.used = 0;
    std::memset(image.bytes, 0, sizeof(image.bytes));
    auto* dbData = reinterpret_cast<DatabaseLoadData*>(image.raw(16 + 12));
    static const char names[] = "int32\0float3\0big";
    uint8_t* text = image.raw(sizeof(names));
    std::memcpy(text, names, sizeof(names));
    dbData->classCount = 1;
    dbData->typeCount = 3;
    dbData->typeSizes[0] = 4;
    dbData->typeSizes[1] = 12;
    dbData->typeSizes[2] = 32;
    Image::point(dbData->typeNames, text);
    auto* db = new Database(*dbData);

    // Class definitions from the first bytes: key, type, offset, size, capacity, flags.
    uint32_t defCount = data[0] % 8;
    auto* defs = reinterpret_cast<Definition*>(image.raw(defCount * sizeof(Definition)));
    Key types[3] = {hash32("int32"), hash32("float3"), hash32("big")};
    for (uint32_t i = 0; i < defCount; ++i)
    {
        uint8_t b = data[(1 + i) % size];
        defs[i] = {(i + 1) * 16u,
                   types[b % 3],
                   uint16_t((b >> 2) * 4),
                   uint16_t(4 + (b & 8)),
                   uint16_t(b >> 5),
                   uint8_t(b & 0x2b),
                   0};
    }
    auto* cls = reinterpret_cast<ClassLoadData*>(image.raw(sizeof(ClassLoadData)));
    cls->key = 1;
    cls->definitionCount = defCount;
    Image::point(cls->definitions, defs);
    cls->layoutSize = uint16_t(data[1] % 128);
    cls->tableSize = data[2] % 8;
    auto* klass = new Class(*cls, nullptr, nullptr);
    klass->releaseReference();

    uint8_t* zero = image.raw(256);
    uint8_t* layout = image.raw(128);
    uint32_t entryCount = uint32_t((size - 8) / 12 > 32 ? 32 : (size - 8) / 12);
    auto* col = reinterpret_cast<CollectionLoadData*>(
        image.raw(sizeof(CollectionLoadData) + 8 + 12 * entryCount));
    col->key = 2;
    col->classKey = 1;
    col->parentKey = data[3] & 1 ? 5 : 0;
    col->tableSize = data[4] % 16;
    col->rotate = data[5];
    col->entryCount = entryCount;
    col->typeKeyCount = 2;
    Image::point(col->layout, layout);
    auto* typeKeys = const_cast<Key*>(col->typeKeys());
    typeKeys[0] = types[data[6] % 3];
    typeKeys[1] = types[data[7] % 3];
    auto* entries = const_cast<CollectionLoadEntry*>(col->entries());
    std::memcpy(entries, data + 8, 12 * entryCount);
    for (uint32_t i = 0; i < entryCount; ++i)
    {
        entries[i].key = 16u * (entries[i].key % 9);
        if (!(entries[i].flags & (kSlotLayout | kSlotStatic | kSlotInline)))
            Image::point(*reinterpret_cast<km::RelPtr<uint8_t>*>(&entries[i].data), zero);
    }
    Vault vault;
    auto* collection = new Collection(*col, &vault);
    for (Key k = 16; k <= 128; k += 16)
    {
        collection->getAttribute(k, 0);
        collection->getAttribute(k, 1);
    }
    auto* child = new Collection(klass, collection, 3, 2);
    for (Key k = 16; k <= 128; k += 16)
    {
        child->addAttribute(k, data[k % size] % 4);
        child->copyAttribute(k, *collection);
        child->removeAttribute(k);
    }
    child->releaseReference();
    collection->releaseReference();
    setDestroyPending();
    db->flush();
    if (currentDatabase())
        std::abort();
    return 0;
}

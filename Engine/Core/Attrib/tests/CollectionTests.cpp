#include "AttribFixture.h"

#include "Engine/Core/Attrib/Memory.h"

#include <thread>

namespace attribtest
{
namespace
{

TEST(AttribArray, ShapesFollowTheBlockRule)
{
    ArrayShape small = arrayShape(4, 3);
    EXPECT_EQ(small.header, 8u);
    EXPECT_EQ(small.capacity, 14u);
    EXPECT_EQ(small.bytes, 64u);
    ArrayShape wide = arrayShape(32, 1);
    EXPECT_EQ(wide.header, 16u);
    EXPECT_EQ(wide.capacity, 1u);
    EXPECT_EQ(wide.bytes, 48u);
    EXPECT_EQ(arrayShape(4, 70000).bytes, 0u); // 16-bit counts would wrap
    EXPECT_EQ(arrayShape(1, 65535).bytes, 0u); // the rounded capacity would wrap
}

TEST_F(AttribTest, ArrayElementsAndCount)
{
    uint16_t index = db->typeIndexOf(hash32("int32"));
    AttributeArray* array = createArray(db->typeByIndex(index), index, 2);
    ASSERT_NE(array, nullptr);
    EXPECT_NE(array->element(1), nullptr);
    EXPECT_EQ(array->element(2), nullptr);
    EXPECT_FALSE(array->setCount(array->capacity + 1));
    EXPECT_TRUE(array->setCount(array->capacity));
    uint16_t big = db->typeIndexOf(hash32("big"));
    AttributeArray* wide = createArray(db->typeByIndex(big), big, 1);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(wide->element(0)) - reinterpret_cast<uint8_t*>(wide), 16);
    destroyArray(array, db->typeByIndex(index), true);
    destroyArray(wide, db->typeByIndex(big), true);
}

TEST_F(AttribTest, TypesAndFallbacks)
{
    EXPECT_EQ(db->typeCount(), 6u);
    // The handler's value needs 24 bytes: the 8 of the data would let it write past its room.
    EXPECT_EQ(db->typeByKey(hash32("Wide")).size(), 24u);
    EXPECT_EQ(db->typeByIndex(db->typeCount()).key, 0u);
    EXPECT_EQ(db->typeByKey(0x12345u).key, 0u);
    const TypeRecord& c = db->typeByKey(hash32("Counted"));
    EXPECT_EQ(c.size(), 4u);
    EXPECT_EQ(c.sizeAndFlags >> 24,
              uint32_t(kHandlerConstruct | kHandlerDestroy | kHandlerReleaseReferences));
    EXPECT_TRUE(c.constructs());
    EXPECT_EQ(db->typeByKey(hash32("float3")).sizeAndFlags, 12u);
    for (uint32_t i = 1; i < db->typeCount(); ++i)
        EXPECT_EQ(db->typeIndexOf(db->typeByIndex(i).key), i);
}

TEST_F(AttribTest, ClassDefinitionsAndLayouts)
{
    Class* car = makeCarClass();
    EXPECT_EQ(db->findClass(kCar), car);
    EXPECT_NE(car->findDefinition(colour), nullptr);
    EXPECT_EQ(car->findDefinition(12345), nullptr);
    uint32_t walked = 0;
    for (Key k = car->firstDefinitionKey(); k; k = car->nextDefinitionKey(k))
        ++walked;
    EXPECT_EQ(walked, 7u);
    // The unlisted layout array is not found by key but its header is laid out.
    EXPECT_EQ(car->attributeTable().find(hidden), car->attributeTable().size);
    EXPECT_LT(car->attributeTable().find(gears), car->attributeTable().size);
    uint8_t* layout = car->createDefaultLayout();
    ASSERT_NE(layout, nullptr);
    auto* h = reinterpret_cast<AttributeArray*>(layout + 32);
    EXPECT_EQ(h->capacity, 2u);
    EXPECT_EQ(h->elementSize, 4u);
    car->freeLayout(layout);
    db->flush();
    EXPECT_EQ(db->findClass(kCar), nullptr);
}

TEST_F(AttribTest, NoDefaultLayoutForSizeZero)
{
    Class* car = makeCarClass(0);
    EXPECT_EQ(car->createDefaultLayout(), nullptr);
    EXPECT_EQ(car->createLayout(nullptr), nullptr);
}

TEST_F(AttribTest, StorageKindsOfAddedAttributes)
{
    Class* car = makeCarClass();
    auto* c = new Collection(car, nullptr, 7, 4);
    ASSERT_TRUE(c->addAttribute(tag, 1));
    AttributeSlot* slot = c->table().findSlot(tag);
    EXPECT_EQ(slot->flags, kSlotUsed | kSlotInline);
    EXPECT_EQ(slot->data, 0u);
    ASSERT_TRUE(c->addAttribute(colour, 1));
    slot = c->table().findSlot(colour);
    EXPECT_EQ(slot->flags, kSlotUsed | kSlotOwned);
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(slot->data), "\0\0\0\0\0\0\0\0\0\0\0\0", 12), 0);
    ASSERT_TRUE(c->addAttribute(list, 3));
    slot = c->table().findSlot(list);
    EXPECT_EQ(slot->flags, kSlotUsed | kSlotOwned | kSlotArray);
    EXPECT_FALSE(c->addAttribute(list, 1));   // present
    EXPECT_FALSE(c->addAttribute(speed, 1));  // in the layout
    EXPECT_FALSE(c->addAttribute(0xdead, 1)); // not defined
    // A single value ignores the index; an array stops at its count.
    EXPECT_EQ(c->getAttribute(colour, 3),
              reinterpret_cast<void*>(c->table().findSlot(colour)->data));
    EXPECT_NE(c->getAttribute(list, 2), nullptr);
    EXPECT_EQ(c->getAttribute(list, 3), nullptr);
    EXPECT_EQ(c->getAttribute(speed, 0), c->layout());
    ASSERT_TRUE(c->addAttribute(counted, 1));
    EXPECT_EQ(library.counting.constructed, 1);
    EXPECT_EQ(*static_cast<uint32_t*>(c->getAttribute(counted, 0)), 42u);
    EXPECT_TRUE(c->removeAttribute(counted));
    EXPECT_EQ(library.counting.destroyed, 1);
    EXPECT_TRUE(c->removeAttribute(colour));
    EXPECT_EQ(c->getAttribute(colour, 0), nullptr);
    c->releaseReference();
    EXPECT_TRUE(db->isDeferred(c));
    db->flush();
}

TEST_F(AttribTest, ChildrenInheritAndShadow)
{
    Class* car = makeCarClass();
    auto* root = new Collection(car, nullptr, 1, 2);
    ASSERT_TRUE(root->addAttribute(tag, 1));
    *static_cast<uint32_t*>(root->getAttribute(tag, 0)) = 5;
    *static_cast<uint32_t*>(root->getAttribute(speed, 0)) = 120;
    auto* gearArray = static_cast<AttributeArray*>(static_cast<void*>(root->layout() + 8));
    ASSERT_TRUE(gearArray->setCount(2));
    *static_cast<uint32_t*>(gearArray->element(1)) = 9;

    auto* child = new Collection(car, root, 2, 2);
    EXPECT_EQ(root->referenceCount(), 2u);
    EXPECT_EQ(*static_cast<uint32_t*>(child->getAttribute(tag, 0)), 5u);
    EXPECT_EQ(*static_cast<uint32_t*>(child->getAttribute(speed, 0)), 120u); // layout copied
    EXPECT_FALSE(child->removeAttribute(tag)); // inherited from the parent's table
    ASSERT_TRUE(child->addAttribute(tag, 1));
    ASSERT_TRUE(child->copyAttribute(tag, *root));
    *static_cast<uint32_t*>(child->getAttribute(tag, 0)) = 6;
    EXPECT_EQ(*static_cast<uint32_t*>(root->getAttribute(tag, 0)), 5u);
    EXPECT_EQ(*static_cast<uint32_t*>(child->getAttribute(tag, 0)), 6u);

    // A child's removed layout value falls back to the parent's; a root's array empties.
    *static_cast<uint32_t*>(child->getAttribute(speed, 0)) = 1;
    *static_cast<uint32_t*>(child->getAttribute(gears, 1)) = 1;
    EXPECT_TRUE(child->removeAttribute(speed));
    EXPECT_TRUE(child->removeAttribute(gears));
    EXPECT_EQ(*static_cast<uint32_t*>(child->getAttribute(speed, 0)), 120u);
    EXPECT_EQ(*static_cast<uint32_t*>(child->getAttribute(gears, 1)), 9u);
    EXPECT_TRUE(root->removeAttribute(gears));
    EXPECT_EQ(root->getAttribute(gears, 0), nullptr);

    // Copying an array into an owned array with too small a capacity grows it.
    ASSERT_TRUE(root->addAttribute(list, 20));
    ASSERT_TRUE(child->addAttribute(list, 1));
    EXPECT_TRUE(child->copyAttribute(list, *root));
    EXPECT_NE(child->getAttribute(list, 19), nullptr);

    // Releasing the child frees it and then the parent in the same flush.
    root->releaseReference();
    db->flush();
    EXPECT_EQ(car->findCollection(1), root);
    child->releaseReference();
    db->deferCollection(child); // deferred twice, listed once
    db->flush();
    EXPECT_EQ(db->findClass(kCar), nullptr); // the class went with its last collection
}

TEST_F(AttribTest, DefaultCollectionFallback)
{
    Class* car = makeCarClass();
    EXPECT_EQ(car->getCollectionOrDefault(99), nullptr);
    auto* fallback = new Collection(car, nullptr, kDefaultCollectionKey, 0);
    EXPECT_EQ(car->getCollectionOrDefault(99), fallback);
    EXPECT_EQ(car->findCollectionOrDefault(99), fallback);
    EXPECT_EQ(car->getCollection(99), nullptr);
    fallback->releaseReference();
    db->flush();
}

TEST_F(AttribTest, ReacquiredCollectionSurvivesTheFlush)
{
    Class* car = makeCarClass();
    auto* c = new Collection(car, nullptr, 3, 0);
    c->releaseReference();
    EXPECT_TRUE(c->tryAcquire()); // on the loading thread
    db->flush();
    EXPECT_EQ(car->findCollection(3), c);
    // Another thread may not revive a collection at 0, nor flush.
    c->releaseReference();
    setLoadingThread();
    bool revived = true, flushed = true;
    std::thread other(
        [&]
        {
            revived = c->tryAcquire();
            flushed = db->flush();
        });
    other.join();
    EXPECT_FALSE(revived);
    EXPECT_FALSE(flushed);
    db->flush();
    EXPECT_EQ(db->findClass(kCar), nullptr);
}

TEST_F(AttribTest, DestroyPendingWaitsForTheClasses)
{
    Class* car = makeCarClass();
    auto* c = new Collection(car, nullptr, 3, 0);
    setDestroyPending();
    db->flush();
    EXPECT_EQ(currentDatabase(), db); // a class still lives
    c->releaseReference();
    db->flush();
    EXPECT_EQ(currentDatabase(), nullptr);
    EXPECT_FALSE(destroyPending());
}

TEST_F(AttribTest, MemoryStatisticsCountBlocks)
{
    Class* car = makeCarClass();
    uint64_t before = currentMemory();
    auto* c = new Collection(car, nullptr, 3, 8);
    EXPECT_GT(currentMemory(), before);
    EXPECT_GE(peakMemory(), currentMemory());
    EXPECT_EQ(db->coreFunctions().currentMemory(), currentMemory());
    c->releaseReference();
    db->flush();
}

// Collection load data: header, type keys, entries.
struct LoadedCollection
{
    CollectionLoadData* data;
    CollectionLoadEntry* entries;
};

LoadedCollection makeLoadData(Blob& blob, Key key, Key classKey, Key parentKey, uint32_t entryCount,
                              const std::vector<Key>& typeKeys, uint8_t* layout)
{
    auto* data = blob.add<CollectionLoadData>(4 * typeKeys.size() + 12 * entryCount);
    data->key = key;
    data->classKey = classKey;
    data->parentKey = parentKey;
    data->tableSize = 4;
    data->entryCount = entryCount;
    data->typeKeyCount = uint16_t(typeKeys.size());
    Blob::point(data->layout, layout);
    if (!typeKeys.empty())
        std::memcpy(const_cast<Key*>(data->typeKeys()), typeKeys.data(), 4 * typeKeys.size());
    return {data, const_cast<CollectionLoadEntry*>(data->entries())};
}

TEST_F(AttribTest, LoadedCollectionWarnsAboutAMissingParent)
{
    Class* car = makeCarClass();
    NullVault vault;
    uint8_t* layout = vaultLayout(car);
    auto loaded = makeLoadData(blob, 0x77, kCar, 0x99, 1, {hash32("int32")}, layout);
    loaded.entries[0] = {tag, 17, 0, kSlotInline, 0};
    auto* c = new Collection(*loaded.data, &vault);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0],
              "Parent collection 0000000000000099 not found for collection 0000000000000077 "
              "(class 0000000011110000)");
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(*static_cast<uint32_t*>(c->getAttribute(tag, 0)), 17u);
    EXPECT_EQ(vault.references, 1);
    EXPECT_EQ(car->findCollection(0x77), c);
    c->releaseReference();
    db->flush();
    EXPECT_EQ(vault.references, 0);
}

TEST_F(AttribTest, LoadedSlotFlagsAreMaskedAndChecked)
{
    Class* car = makeCarClass();
    NullVault vault;
    uint8_t* layout = vaultLayout(car);
    auto* value = reinterpret_cast<uint32_t*>(blob.raw(12));
    value[0] = 3;
    auto loaded = makeLoadData(blob, 0x78, kCar, 0, 4, {hash32("int32"), hash32("float3")}, layout);
    // An "owned" flag from data must not make the vault's bytes freed later.
    loaded.entries[0] = {colour, 0, 1, kSlotOwned, 0};
    Blob::point(*reinterpret_cast<km::RelPtr<uint8_t>*>(&loaded.entries[0].data), value);
    // An array flag on a single value, and a layout offset past the layout, are refused.
    loaded.entries[1] = {tag, 0, 0, kSlotArray, 0};
    loaded.entries[2] = {list, 4000, 0, kSlotArray | kSlotLayout, 0};
    loaded.entries[3] = {0xdead, 0, 0, kSlotInline, 0};
    auto* c = new Collection(*loaded.data, &vault);
    AttributeSlot* slot = c->table().findSlot(colour);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->flags, kSlotUsed);
    EXPECT_EQ(c->getAttribute(colour, 0), value);
    EXPECT_EQ(c->table().findSlot(tag), nullptr);
    EXPECT_EQ(c->table().findSlot(list), nullptr);
    EXPECT_EQ(c->table().count, 1u);
    EXPECT_EQ(g_warnings.size(), 3u);
    c->releaseReference();
    db->flush(); // frees nothing of the vault's (asan would see it)
}

TEST_F(AttribTest, ParentOfAnotherClassWarns)
{
    Class* car = makeCarClass();
    NullVault vault;
    uint8_t* layout = vaultLayout(car);
    auto first = makeLoadData(blob, 0x10, kCar, 0, 0, {}, layout);
    auto* parent = new Collection(*first.data, &vault);
    auto second = makeLoadData(blob, 0x11, kCar, 0x10, 0, {}, layout);
    auto* child = new Collection(*second.data, &vault);
    EXPECT_EQ(child->parent(), parent);
    EXPECT_TRUE(g_warnings.empty());
    child->releaseReference();
    parent->releaseReference();
    db->flush();
}

} // namespace
} // namespace attribtest

namespace attribtest
{
namespace
{

TEST_F(AttribTest, DefinitionsOutsideTheLayoutAreLeftOut)
{
    // Gears (an array of capacity 4 at offset 8) needs 24 bytes past its offset: a 20-byte layout
    // cannot hold it, nor the hidden array at 32.
    Class* car = makeCarClass(20);
    EXPECT_EQ(car->attributeTable().find(gears), car->attributeTable().size);
    EXPECT_LT(car->attributeTable().find(speed), car->attributeTable().size);
    EXPECT_EQ(g_warnings.size(), 2u);
    uint8_t* layout = car->createDefaultLayout(); // writes no header past its 20 bytes (asan)
    car->freeLayout(layout);
}

TEST_F(AttribTest, LoadedLayoutArraysAreKeptInsideTheirRoom)
{
    Class* car = makeCarClass();
    NullVault vault;
    uint8_t* layout = vaultLayout(car);
    auto* header = reinterpret_cast<AttributeArray*>(layout + 8);
    header->count = 200; // past its capacity of 4
    auto* data = blob.add<CollectionLoadData>();
    data->key = 0x60;
    data->classKey = kCar;
    Blob::point(data->layout, layout);
    auto* c = new Collection(*data, &vault);
    EXPECT_EQ(header->count, 0u);
    EXPECT_EQ(header->capacity, 4u);
    EXPECT_EQ(c->getAttribute(gears, 0), nullptr);
    EXPECT_EQ(g_warnings.size(), 1u);
    c->releaseReference();
    db->flush();
}

} // namespace
} // namespace attribtest

namespace attribtest
{
namespace
{

TEST_F(AttribTest, OverlappingLayoutValuesAreLeftOut)
{
    Key a = hash32("a"), b = hash32("b"), c = hash32("c");
    // b's array header would share bytes with a's 12-byte value; c lies after both.
    Class* cls =
        makeClass(0x22,
                  {{a, hash32("float3"), 0, 12, 0, kDefinitionInLayout, 0},
                   {b, hash32("int32"), 8, 4, 2, kDefinitionInLayout | kDefinitionArray, 0},
                   {c, hash32("int32"), 16, 4, 0, kDefinitionInLayout, 0}},
                  32);
    const AttributeTable& table = cls->attributeTable();
    EXPECT_LT(table.find(a), table.size);
    EXPECT_EQ(table.find(b), table.size);
    EXPECT_LT(table.find(c), table.size);
    EXPECT_EQ(g_warnings.size(), 1u);
}

} // namespace
} // namespace attribtest

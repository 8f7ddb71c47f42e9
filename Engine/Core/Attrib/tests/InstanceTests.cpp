#include "AttribFixture.h"

#include "Engine/Core/Attrib/Instance.h"
#include "Engine/Core/Attrib/References.h"
#include "Engine/Core/Reflection/TypeInfo.h"

namespace attribtest
{
namespace
{

TEST(AttribTypeLibrary, EytzingerSearchFindsEveryHandler)
{
    TypeLibrary& library = TypeLibrary::get();
    struct Case
    {
        Key key;
        uint8_t flags;
    } cases[] = {{0xaa4b0f42u, 14},
                 {0x59950d54u, 14},
                 {0x17f2f16eu, 14},
                 {0x2b936eb7u, 14},
                 {0xd9c0b602u, 6}};
    for (const Case& c : cases)
    {
        TypeHandler* handler = library.findTypeHandler(c.key);
        ASSERT_NE(handler, nullptr) << std::hex << c.key;
        EXPECT_EQ(handler->flags(), c.flags);
    }
    EXPECT_EQ(library.findTypeHandler(0), nullptr);
    EXPECT_EQ(library.findTypeHandler(0x12345678u), nullptr);
    uint32_t count = 0;
    DefaultDataBlock* blocks = library.defaultDataBlocks(count);
    ASSERT_EQ(count, 2u);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(library.findDefaultDataBlock(blocks[i].classKey), &blocks[i]);
    EXPECT_EQ(library.findDefaultDataBlock(1), nullptr);
    uint32_t sizes[] = {blocks[0].size, blocks[1].size};
    std::sort(sizes, sizes + 2);
    EXPECT_EQ(sizes[0], 16u);
    EXPECT_EQ(sizes[1], 832u);
    EXPECT_EQ(library.firstSpare(), 0u);
    EXPECT_EQ(library.layoutSignature(5), 0u);
}

TEST(AttribTypeLibrary, ModuleRecordsPointAtAZeroValue)
{
    TypeLibrary::get();
    for (const char* name : {"AttribSys", "VrkAttribSysCodeGen"})
    {
        km::ReflectionModule* module = km::ReflectionModule::find(name);
        ASSERT_NE(module, nullptr) << name;
        ASSERT_NE(module->reserved, 0u);
        EXPECT_EQ(*reinterpret_cast<const uint64_t*>(module->reserved), 0u);
    }
}

TEST(AttribTypeLibrary, DefaultDataIsOneZeroBlock)
{
    TypeLibrary& library = TypeLibrary::get();
    const void* small = library.defaultData(4);
    EXPECT_EQ(library.defaultData(184), small);
    const void* large = library.defaultData(5000);
    ASSERT_NE(large, nullptr);
    for (uint32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(static_cast<const uint8_t*>(large)[i], 0);
    EXPECT_EQ(library.defaultData(4), large); // one block serves every size from now on
}

TEST(AttribTypeLibrary, KeyReferenceCopyTakesTheKeyOnly)
{
    TypeHandler* handler = TypeLibrary::get().findTypeHandler(0xaa4b0f42u);
    CollectionKeyValue source{0x1234, nullptr}, target{0, nullptr};
    handler->copy(&target, &source);
    EXPECT_EQ(target.key, 0x1234u);
    EXPECT_EQ(target.cached, nullptr);
}

TEST_F(AttribTest, InstanceWithoutCollection)
{
    Instance empty;
    EXPECT_EQ(empty.getAttribute(speed), nullptr);
    EXPECT_EQ(empty.getClassKey(), 0u);
    EXPECT_EQ(empty.getCollectionKey(), 0u);
    EXPECT_EQ(empty.getParentKey(), 0u);
    const void* zero = getDefaultData(4);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(*static_cast<const uint32_t*>(zero), 0u);
    EXPECT_FALSE(empty.findAttribute(speed).found());
    EXPECT_TRUE(empty.findAttribute(speed).isInherited());
}

TEST_F(AttribTest, InstancesShareAndModify)
{
    Class* car = makeCarClass();
    auto* base = new Collection(car, nullptr, 1, 2);
    ASSERT_TRUE(base->addAttribute(tag, 1));
    *static_cast<uint32_t*>(base->getAttribute(tag, 0)) = 5;
    {
        Instance a(base, 77);
        Instance b(a);
        EXPECT_EQ(base->referenceCount(), 3u);
        b = a;
        EXPECT_EQ(base->referenceCount(), 3u);
        EXPECT_EQ(b.userWord(), 77u);
        EXPECT_TRUE(a.isDynamic()); // made at run time: no owner vault

        Attribute attribute = a.findAttribute(tag);
        ASSERT_TRUE(attribute.found());
        EXPECT_EQ(attribute.element(1), nullptr);
        EXPECT_EQ(*static_cast<uint32_t*>(attribute.element(0)), 5u);
        EXPECT_EQ(attribute.count(), 1u);
        EXPECT_EQ(attribute.typeKey(), hash32("int32"));
        EXPECT_FALSE(attribute.isInherited());
    }
    EXPECT_EQ(base->referenceCount(), 1u);
    base->releaseReference();
    db->flush();
}

TEST_F(AttribTest, ModifyMakesAPrivateChild)
{
    Class* car = makeCarClass();
    NullVault vault;
    uint8_t* layout = vaultLayout(car);
    auto* data = blob.add<CollectionLoadData>();
    data->key = 0x50;
    data->classKey = kCar;
    Blob::point(data->layout, layout);
    auto* base = new Collection(*data, &vault);
    {
        Instance instance(base);
        EXPECT_FALSE(instance.isDynamic());
        EXPECT_FALSE(instance.addAttribute(tag));     // not dynamic
        EXPECT_FALSE(instance.modify(kCar, 0x50, 1)); // key in use
        ASSERT_TRUE(instance.modify(kCar, 0x51, 1));
        EXPECT_TRUE(instance.isDynamic());
        EXPECT_EQ(instance.getParentKey(), 0x50u);
        uint32_t collections = car->collectionCount();
        EXPECT_TRUE(instance.modify(0x52, 1)); // already dynamic: nothing made
        EXPECT_EQ(car->collectionCount(), collections);
        EXPECT_TRUE(instance.addAttribute(tag));
        EXPECT_TRUE(instance.findAttribute(tag).isDynamic());
        Key unique = instance.GenerateUniqueKey("Tyre");
        EXPECT_NE(unique, 0u);
        EXPECT_EQ(car->findCollection(unique), nullptr);
        ASSERT_TRUE(instance.unmodify());
        EXPECT_EQ(instance.collection(), base);
        EXPECT_FALSE(instance.isDynamic());
    }
    base->releaseReference();
    db->flush();
    EXPECT_EQ(vault.references, 0);
}

TEST_F(AttribTest, CollectionReferencesResolve)
{
    Class* car = makeCarClass();
    auto* fallback = new Collection(car, nullptr, kDefaultCollectionKey, 0);
    auto* named = new Collection(car, nullptr, 9, 0);
    {
        CollectionReference zero(kCar, 0);
        EXPECT_EQ(zero.resolve(), nullptr);
        EXPECT_EQ(zero.findCollection(), nullptr);
        EXPECT_EQ(zero.getCollectionOrDefault(), fallback);
        CollectionReference other(kCar, 0);
        EXPECT_EQ(other.findCollectionOrDefault(), fallback);
        CollectionReference ref(kCar, 9);
        EXPECT_EQ(ref.resolve(), named);
        EXPECT_EQ(named->referenceCount(), 2u);
        CollectionReference copy(ref);
        EXPECT_EQ(named->referenceCount(), 3u);
        CollectionReference unknown(0x999, 9);
        EXPECT_EQ(unknown.resolve(), nullptr);
        EXPECT_EQ(findCollection(kCar, 9), named);
        EXPECT_EQ(findCollection(kCar, 10), nullptr);
    }
    EXPECT_EQ(named->referenceCount(), 1u);
    Instance::checkCollectionClass(kCar, kCar, 9);
    EXPECT_TRUE(g_warnings.empty());
    Instance::checkCollectionClass(1, 2, 3);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0],
              "Collection 0000000000000003 of incorrect class (0000000000000001) being used to "
              "create instance of type 0000000000000002");
    fallback->releaseReference();
    named->releaseReference();
    db->flush();
}

} // namespace
} // namespace attribtest

namespace attribtest
{
namespace
{

TEST_F(AttribTest, AttributeTypeWarning)
{
    AttributeSlot slot{};
    slot.key = 0x1234;
    slot.flags = kSlotUsed;
    checkAttributeType(0, &slot);
    checkAttributeType(0x55, nullptr);
    EXPECT_TRUE(g_warnings.empty());
    checkAttributeType(0x55, &slot);
    slot.flags = 0;
    checkAttributeType(0x55, &slot);
    ASSERT_EQ(g_warnings.size(), 2u);
    EXPECT_EQ(g_warnings[0],
              "Incorrect type (0000000000000055) being used for attribute 0000000000001234.");
    EXPECT_EQ(g_warnings[1],
              "Incorrect type (0000000000000055) being used for attribute 0000000000000000.");
}

TEST_F(AttribTest, KeyValueResolvesOnceFoundAndRetriesUntilThen)
{
    Class* car = makeCarClass();
    CollectionKeyValue value{5, nullptr};
    EXPECT_EQ(resolveCollectionKeyValue(value, kCar), nullptr);
    EXPECT_EQ(value.cached, nullptr);
    CollectionKeyValue zero{0, nullptr};
    EXPECT_EQ(resolveCollectionKeyValue(zero, kCar), nullptr);
    auto* c = new Collection(car, nullptr, 5, 0);
    EXPECT_EQ(resolveCollectionKeyValue(value, 0x99999999u), nullptr); // no such class
    EXPECT_EQ(resolveCollectionKeyValue(value, kCar), c);
    EXPECT_EQ(value.cached, c);
    EXPECT_EQ(c->referenceCount(), 2u);
    EXPECT_EQ(resolveCollectionKeyValue(value, kCar), c); // cached: no second reference
    EXPECT_EQ(c->referenceCount(), 2u);
    releaseCollection(value.cached);
    value.cached = nullptr;
    c->releaseReference();
    db->flush();
}

TEST_F(AttribTest, SetCollectionMovesTheReference)
{
    Class* car = makeCarClass();
    auto* first = new Collection(car, nullptr, 1, 0);
    auto* second = new Collection(car, nullptr, 2, 0);
    {
        Instance instance(first, 3);
        instance.setCollection(second);
        EXPECT_EQ(first->referenceCount(), 1u);
        EXPECT_EQ(second->referenceCount(), 2u);
        EXPECT_EQ(instance.layout(), second->layout());
        EXPECT_EQ(instance.getCollectionKey(), 2u);
        instance.setCollection(nullptr);
        EXPECT_EQ(second->referenceCount(), 1u);
        EXPECT_EQ(instance.getAttribute(speed), nullptr);
    }
    first->releaseReference();
    second->releaseReference();
    db->flush();
}

TEST_F(AttribTest, CloneCopiesLayoutAndOwnValues)
{
    Class* car = makeCarClass();
    auto* source = new Collection(car, nullptr, 1, 2);
    ASSERT_TRUE(source->addAttribute(colour, 1));
    static_cast<float*>(source->getAttribute(colour, 0))[2] = 2.5f;
    *static_cast<uint32_t*>(source->getAttribute(speed, 0)) = 99;
    Collection* copy = Collection::clone(*source, 2);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(car->findCollection(2), copy);
    EXPECT_EQ(static_cast<float*>(copy->getAttribute(colour, 0))[2], 2.5f);
    EXPECT_NE(copy->getAttribute(colour, 0), source->getAttribute(colour, 0));
    EXPECT_EQ(*static_cast<uint32_t*>(copy->getAttribute(speed, 0)), 99u);
    copy->releaseReference();
    source->releaseReference();
    db->flush();
}

TEST_F(AttribTest, FlattenParentsAndCopyFrom)
{
    Class* car = makeCarClass();
    NullVault vault;
    uint8_t* layout = vaultLayout(car);
    *reinterpret_cast<uint32_t*>(layout) = 70; // speed
    auto* data = blob.add<CollectionLoadData>(4 + 12);
    data->key = 1;
    data->classKey = kCar;
    data->tableSize = 2;
    data->entryCount = 1;
    data->typeKeyCount = 1;
    Blob::point(data->layout, layout);
    const_cast<Key*>(data->typeKeys())[0] = hash32("int32");
    const_cast<CollectionLoadEntry*>(data->entries())[0] = {tag, 11, 0, kSlotInline, 0};
    auto* root = new Collection(*data, &vault);
    {
        Instance instance(root);
        EXPECT_FALSE(instance.isDynamic());
        ASSERT_TRUE(instance.modify(kCar, 0x40, 2));
        EXPECT_TRUE(instance.findAttribute(tag).isInherited());
        ASSERT_TRUE(instance.flattenParents());
        Attribute own = instance.findAttribute(tag);
        ASSERT_TRUE(own.found());
        EXPECT_FALSE(own.isInherited());
        EXPECT_EQ(*static_cast<uint32_t*>(own.element(0)), 11u);
        EXPECT_EQ(*static_cast<uint32_t*>(instance.getAttribute(speed)), 70u);

        Instance other(root);
        ASSERT_TRUE(other.modify(kCar, 0x41, 2));
        ASSERT_TRUE(other.addAttribute(colour));
        ASSERT_TRUE(instance.copyFrom(other));
        EXPECT_TRUE(instance.findAttribute(colour).found());
        EXPECT_FALSE(instance.findAttribute(colour).isInherited());
        EXPECT_EQ(instance.getParentKey(), 1u);
    }
    root->releaseReference();
    db->flush();
    EXPECT_EQ(vault.references, 0);
}

TEST_F(AttribTest, RelocationMovesDataWordsInsideTheOldRange)
{
    Class* car = makeCarClass();
    NullVault vault;
    uint8_t* layout = vaultLayout(car);
    auto* data = blob.add<CollectionLoadData>();
    data->key = 0x70;
    data->classKey = kCar;
    Blob::point(data->layout, layout);
    auto* c = new Collection(*data, &vault);
    uint8_t* before = c->layout();
    c->relocate(64, before - 1, before + 48);
    EXPECT_EQ(c->layout(), before + 64);
    c->relocate(-64, before, before + 1); // outside the (exclusive) range: unchanged
    EXPECT_EQ(c->layout(), before + 64);
    c->relocate(-64, before + 63, before + 65);
    EXPECT_EQ(c->layout(), before);
    c->releaseReference();
    db->flush();
}

} // namespace
} // namespace attribtest

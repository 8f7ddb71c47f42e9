// Reflected objects: GUID prefix and release to the owner, not-owned objects, reference count
// limits, clone, copies by layout and by name, default instances, reference walks; arrays and
// reference arrays.
#include "TestTypes.h"

#include "Engine/Core/Text/Guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace km;

namespace
{

class ReflectedObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        static bool s_defaults = false;
        if (!s_defaults)
        {
            ClassInfo::makeDefaultInstances(&DataContainer::s_typeInfo);
            s_defaults = true;
        }
        testAllocator().allocated.clear();
        testAllocator().freed.clear();
    }
    PagedTestAllocator& allocator() { return testAllocator(); }
};

bool contains(const std::vector<void*>& blocks, const void* p)
{
    return std::find(blocks.begin(), blocks.end(), p) != blocks.end();
}

} // namespace

TEST_F(ReflectedObjects, GuidPrefixPrecedesTheObjectAndIsReleasedThroughItsOwner)
{
    DataContainer* object = TestBase::s_typeInfo.createInstance(false, true, nullptr, &allocator());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getType(), &TestBase::s_typeInfo);
    EXPECT_EQ(object->getRefCount(), 0);
    EXPECT_TRUE(object->hasFlag(DataContainerFlag_HasGuid));
    void* block = reinterpret_cast<char*>(object) - 16;
    EXPECT_TRUE(contains(allocator().allocated, block));
    Guid* guid = object->getInstanceGuid();
    ASSERT_EQ(static_cast<void*>(guid), block);
    EXPECT_EQ(guid->data3 >> 12, 1);                       // a new time-based GUID
    EXPECT_EQ(static_cast<TestBase*>(object)->m_count, 7); // default field values
    object->addRef();
    EXPECT_EQ(object->release(), 0u);
    EXPECT_TRUE(contains(allocator().freed, block));

    DataContainer* plain = TestBase::s_typeInfo.createInstance(true, false, nullptr, &allocator());
    EXPECT_EQ(plain->getInstanceGuid(), nullptr);
    plain->addRef();
    plain->release();
    EXPECT_TRUE(contains(allocator().freed, plain));
}

TEST_F(ReflectedObjects, PlacementAndNotOwnedObjectsStayInPlace)
{
    alignas(16) unsigned char storage[16 + sizeof(TestBase)] = {};
    DataContainer* object =
        TestBase::s_typeInfo.createInstance(true, true, storage + 16, &allocator());
    EXPECT_EQ(static_cast<void*>(object), storage + 16); // the flag without moving the object
    EXPECT_TRUE(object->hasFlag(DataContainerFlag_HasGuid));
    object->setFlags(DataContainerFlag_NotOwned);
    static_cast<TestBase*>(object)->m_name.assign("owned text");
    object->addRef();
    EXPECT_EQ(object->release(), 0u);
    EXPECT_TRUE(allocator().freed.empty());
    uint32_t word;
    std::memcpy(&word, storage + 16 + sizeof(void*) + 4, 4);
    EXPECT_TRUE((word >> 16) & DataContainerFlag_Destroyed);
}

TEST_F(ReflectedObjects, CloneSharesReferencesAndHandlesTheGuid)
{
    TestDerived* child = static_cast<TestDerived*>(
        TestDerived::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    RefPtr<DataContainer> hold(child);
    TestBase* source =
        static_cast<TestBase*>(TestBase::s_typeInfo.createInstance(false, true, nullptr, nullptr));
    source->addRef();
    source->m_count = 42;
    source->m_name.assign("source");
    source->m_child.reset(child);
    source->m_values.resize(2, 2.5f);
    source->m_range.m_label.assignCString("label");
    source->setFlags(DataContainerFlag_Exported);
    EXPECT_EQ(child->getRefCount(), 2);

    const Guid given{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    DataContainer* a = source->clone(nullptr, &given, false);
    a->addRef();
    EXPECT_EQ(std::memcmp(a->getInstanceGuid(), &given, 16), 0);
    EXPECT_TRUE(a->hasFlag(DataContainerFlag_Exported));
    auto* ta = static_cast<TestBase*>(a);
    EXPECT_EQ(ta->m_count, 42);
    EXPECT_STREQ(ta->m_name.c_str(), "source");
    EXPECT_NE(ta->m_name.c_str(), source->m_name.c_str());
    EXPECT_EQ(ta->m_child.get(), child);
    EXPECT_EQ(child->getRefCount(), 3);
    EXPECT_EQ(ta->m_values.size(), 2u);
    EXPECT_STREQ(ta->m_range.m_label.c_str(), "label");

    DataContainer* b = source->clone(nullptr, nullptr, false);
    b->addRef();
    EXPECT_NE(std::memcmp(b->getInstanceGuid(), source->getInstanceGuid(), 16), 0);
    DataContainer* c = source->clone(nullptr, nullptr, true);
    c->addRef();
    ASSERT_NE(c->getInstanceGuid(), nullptr);
    a->release();
    b->release();
    c->release();
    EXPECT_EQ(child->getRefCount(), 2);
    source->release();
    EXPECT_EQ(child->getRefCount(), 1);
}

TEST_F(ReflectedObjects, CopyByNameBetweenUnrelatedClasses)
{
    TestBase source;
    source.m_count = 5;
    source.m_name.assign("named");
    TestDerived* child = static_cast<TestDerived*>(
        TestDerived::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    source.m_child.reset(child);
    TestOther other;
    other.m_name.assignCString("old");
    other.copyFrom(&source);
    EXPECT_EQ(other.m_count, 5);               // "Count" matches "count"
    EXPECT_STREQ(other.m_name.c_str(), "old"); // CString and String are not compatible
    EXPECT_EQ(other.m_child.get(), child);     // the object's own type decides
    EXPECT_EQ(child->getRefCount(), 2);
    EXPECT_EQ(other.m_extra, 2.0); // no namesake
    source.m_child.reset();
    other.copyFrom(&source); // a null source reference is copied as null
    EXPECT_EQ(other.m_child.get(), nullptr);
}

TEST_F(ReflectedObjects, DefaultInstancesAndReset)
{
    const DataContainer* defaults = TestDerived::s_typeInfo.getDefaultInstance();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->getRefCount(), 1);
    EXPECT_NE(defaults->getInstanceGuid(), nullptr);
    const Guid zero{};
    EXPECT_EQ(*defaults->getInstanceGuid(), zero); // a prefix without a generated GUID
    EXPECT_NE(TestDerived::s_typeInfo.getInstanceVtable(), nullptr);
    EXPECT_EQ(TestService::s_typeInfo.getDefaultInstance(), nullptr);
    TestDerived object;
    object.m_speed = 9.0f;
    object.m_count = 1;
    object.m_name.assign("x");
    object.resetToDefault();
    EXPECT_EQ(object.m_speed, 1.5f);
    EXPECT_EQ(object.m_count, 7);
    EXPECT_STREQ(object.m_name.c_str(), "");
}

namespace
{

struct Recorder : ObjectReferenceVisitor
{
    std::vector<DataContainer*> seen;
    void visit(DataContainer*, DataContainer* referenced) override { seen.push_back(referenced); }
};

} // namespace

TEST_F(ReflectedObjects, VisitOrderIsOwnLevelFirstLastFieldFirst)
{
    auto make = []
    {
        return static_cast<TestBase*>(
            TestBase::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    };
    TestDerived object;
    RefPtr<DataContainer> a(make()), b(make()), c(make());
    object.m_child.reset(a.get());
    object.m_items.pushBack(b.get());
    object.m_items.pushBack(nullptr);
    object.m_items.pushBack(c.get());
    Recorder recorder;
    object.visitObjectReferences(recorder);
    EXPECT_EQ(recorder.seen, (std::vector<DataContainer*>{b.get(), c.get(), a.get()}));

    std::vector<DataContainer**> slots;
    object.visitReferenceSlots(
        &slots, [](void* context, DataContainer** slot)
        { static_cast<std::vector<DataContainer**>*>(context)->push_back(slot); });
    ASSERT_EQ(slots.size(), 4u); // array slots include the null one
    EXPECT_EQ(*slots[1], nullptr);
    EXPECT_EQ(*slots[3], a.get());
}

TEST_F(ReflectedObjects, ReferenceCountOverflowStopsLoudly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestBase object;
    for (int i = 0; i < 0xFFFF; ++i)
        object.addRef();
    EXPECT_EQ(object.getRefCount(), 0xFFFF);
    EXPECT_EQ(object.getFlags(), 0);
    EXPECT_DEATH(object.addRef(), "reference count overflow");
    TestBase fresh;
    EXPECT_DEATH(fresh.release(), "no reference held");
    for (int i = 0; i < 0xFFFE; ++i)
        object.release(); // back to 0 would destroy the stack object: stop one short
    EXPECT_EQ(object.getRefCount(), 1);
}

TEST(Arrays, HeadersBlocksAndSentinel)
{
    Array<uint64_t> wide;
    wide.resize(2);
    EXPECT_EQ(static_cast<const char*>(static_cast<const void*>(wide.data())) -
                  static_cast<const char*>(wide.blockStart()),
              8);
    Array<Sha1Digest> digests;
    digests.resize(1);
    EXPECT_EQ(static_cast<const char*>(static_cast<const void*>(digests.data())) -
                  static_cast<const char*>(digests.blockStart()),
              4);
    Array<int32_t> ints;
    EXPECT_TRUE(ints.usesSentinel());
    Array<int32_t> copy(ints);
    EXPECT_TRUE(copy.usesSentinel());
    ints.pushBack(5);
    EXPECT_FALSE(ints.usesSentinel());
    ints.eraseRange(ints.begin(), ints.end());
    EXPECT_EQ(ints.size(), 0u);
    EXPECT_FALSE(ints.usesSentinel()); // the block stays until destruction
    ints.resize(3, 9);
    ints.insertOne(ints.begin() + 1, ints[0]); // a value inside the array itself
    EXPECT_EQ(ints.size(), 4u);
    EXPECT_EQ(ints[1], 9);
    const int32_t more[] = {1, 2};
    ints.insertRange(ints.end(), more, more + 2);
    ints.insertRange(ints.end(), more, more); // empty: nothing
    EXPECT_EQ(ints.size(), 6u);
    EXPECT_EQ(ints[5], 2);
    Array<int32_t> assigned;
    assigned = ints;
    EXPECT_EQ(assigned.size(), 6u);
    EXPECT_NE(assigned.data(), ints.data());
    EXPECT_EQ(static_cast<const int32_t*>(arraySentinel())[-1], 0);
}

TEST(Arrays, CStringElementsCopyAndMoveByAssignment)
{
    Array<CString> texts;
    texts.resize(4);
    texts[0].assign("one");
    texts[1].assign("two");
    texts[2].assign("three");
    texts[3].assign("four");
    texts.eraseRange(texts.begin() + 1, texts.begin() + 3);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_STREQ(texts[0].c_str(), "one");
    EXPECT_STREQ(texts[1].c_str(), "four");
    texts.resize(3);
    EXPECT_TRUE(texts[2].usesSharedEmpty());
    Array<CString> copy(texts);
    EXPECT_STREQ(copy[1].c_str(), "four");
    EXPECT_NE(copy[1].c_str(), texts[1].c_str());
}

TEST(Arrays, RefArrayHoldsOneReferencePerElement)
{
    TypeInfo::initializeAll();
    RefPtr<DataContainer> a(TestBase::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    RefPtr<DataContainer> b(TestBase::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    {
        RefArray<DataContainer> refs;
        refs.pushBack(a.get());
        refs.pushBack(b.get());
        EXPECT_EQ(a->getRefCount(), 2);
        refs.assign(refs.data(), refs.size()); // its own contents
        EXPECT_EQ(a->getRefCount(), 2);
        DataContainer* tagged = reinterpret_cast<DataContainer*>(uintptr_t(0x11));
        refs.insert(1, tagged);
        refs.truncate(5);
        EXPECT_EQ(refs.size(), 5u);
        EXPECT_EQ(refs[4], nullptr);
        refs.erase(0, 1);
        EXPECT_EQ(a->getRefCount(), 1);
        RefArray<DataContainer> copy(refs);
        EXPECT_EQ(b->getRefCount(), 3);
        refs.truncate(1); // releases b; skips the tagged entry
        EXPECT_EQ(b->getRefCount(), 2);
    }
    EXPECT_EQ(b->getRefCount(), 1);
}

// Primitive handler compares and archive slots, array and record operations, record and array
// texts, reference texts, the console field setter and reference clearing.
#include "TestTypes.h"

#include "Engine/Core/Reflection/ObjectArchive.h"
#include "Engine/Core/Reflection/RecordText.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Reflection/XmlForm.h"
#include "Engine/Core/Settings/MessageText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace km
{

class OpsLeaf : public DataContainer
{
    KM_REFLECTED_CLASS(OpsLeaf)
public:
    int32_t m_a = 1;
    int32_t m_b = 2;
};
class OpsTop : public DataContainer
{
    KM_REFLECTED_CLASS(OpsTop)
public:
    int32_t m_t1 = 1;
    int32_t m_t2 = 2;
};
class OpsMiddle : public OpsTop
{
    KM_REFLECTED_CLASS(OpsMiddle)
};
class OpsBottom : public OpsMiddle
{
    KM_REFLECTED_CLASS(OpsBottom)
public:
    int32_t m_l1 = 3;
    RefPtr<OpsLeaf> m_ref;
    RefArray<OpsLeaf> m_refs;
    Array<uint8_t> m_bytes;
    CString m_text;
};

// A value type holding a reference.
struct OpsLink
{
    KM_REFLECTED_VALUE_TYPE(OpsLink)
    int32_t m_n = 0;
    RefPtr<OpsLeaf> m_leaf;
};

KM_CLASS(OpsLeaf, DataContainer, Test, KM_FIELD(m_a, "a") KM_FIELD(m_b, "b"))
KM_VALUE_TYPE(OpsLink, Test, KM_FIELD(m_n, "N") KM_FIELD(m_leaf, "Leaf"))
KM_CLASS(OpsTop, DataContainer, Test, KM_FIELD(m_t1, "t1") KM_FIELD(m_t2, "t2"))
KM_CLASS(OpsMiddle, OpsTop, Test, )
KM_CLASS(OpsBottom, OpsMiddle, Test,
         KM_FIELD(m_l1, "l1") KM_FIELD(m_ref, "Ref") KM_FIELD(m_refs, "Refs")
             KM_FIELD(m_bytes, "Bytes") KM_FIELD(m_text, "Text"))

namespace
{

template <class T> T* make()
{
    TypeInfo::initializeAll();
    return static_cast<T*>(T::s_typeInfo.createInstance(true, false, nullptr, nullptr));
}

std::string text(const TypeInfo* type, const void* value, uint32_t flags)
{
    TextFormatOptions options;
    options.flags = flags;
    String s;
    TypeInfo::toString(type, s, value, &options);
    return s.c_str();
}

// Records which operation each call reached.
struct RecordingWriter final : ObjectArchiveWriter
{
    std::vector<std::string> calls;
    void writeReference(DataContainer*) override { calls.push_back("ref"); }
    void writeText(const CString*, uint32_t n) override
    {
        calls.push_back("text" + std::to_string(n));
    }
    void writeFixedBytes(const void*, uint32_t size, uint32_t n) override
    {
        calls.push_back("bytes" + std::to_string(size) + "x" + std::to_string(n));
    }
    void writeInt32(const int32_t*, uint32_t n) override
    {
        calls.push_back("s32x" + std::to_string(n));
    }
    void writeUint32(const uint32_t* v, uint32_t) override
    {
        calls.push_back("u32=" + std::to_string(*v));
    }
    void writeUint8(const uint8_t*, uint32_t n) override
    {
        calls.push_back("u8x" + std::to_string(n));
    }
};

struct ScriptedReader final : ObjectArchiveReader
{
    std::vector<int32_t> counts;
    DataContainer* object = nullptr;
    DataContainer* readReference() override { return object; }
    void readInt32(int32_t* v, uint32_t) override
    {
        if (!counts.empty())
        {
            *v = counts.front();
            counts.erase(counts.begin());
        }
    }
};

// The vtable slot of a virtual member function (Itanium ABI: offset + 1 in the first word).
template <class F> size_t slotOf(F f)
{
    size_t word;
    std::memcpy(&word, &f, sizeof(word));
    return (word - 1) / sizeof(void*);
}

} // namespace

TEST(PrimitiveHandlers, CompareTable)
{
    uint32_t u0 = 0, umax = 4294967295u;
    EXPECT_EQ(TypeInfo::compareValues(&g_uint32Type, &u0, &umax), 1);
    EXPECT_EQ(TypeInfo::compareValues(&g_uint32Type, &umax, &umax), 0);
    int64_t m1 = -1, p1 = 1;
    EXPECT_EQ(TypeInfo::compareValues(&g_int64Type, &m1, &p1), -1);
    uint64_t hiA = 1ull << 40, hiB = 2ull << 40;
    EXPECT_NE(TypeInfo::compareValues(&g_uint64Type, &hiA, &hiB), 0);
    float nan = std::numeric_limits<float>::quiet_NaN(), one = 1.0f;
    EXPECT_EQ(TypeInfo::compareValues(&g_floatType, &nan, &one), 0);
    uint8_t b200 = 200, b100 = 100;
    EXPECT_EQ(TypeInfo::compareValues(&g_uint8Type, &b200, &b100), 100);
    Guid g1{}, g2{};
    reinterpret_cast<uint8_t*>(&g2)[15] = 1;
    EXPECT_EQ(TypeInfo::compareValues(&g_guidType, &g1, &g2), -1);
    Sha1Digest s1{}, s2{};
    s1.bytes[19] = 0x80;
    EXPECT_EQ(TypeInfo::compareValues(&g_sha1Type, &s1, &s2), 1);
    Sha1Digest copy{};
    TypeInfo::copyValue(&g_sha1Type, &copy, &s1, nullptr);
    EXPECT_EQ(copy, s1);
}

TEST(PrimitiveHandlers, ArchiveSlotOrderDiffersBySide)
{
    EXPECT_LT(slotOf(&ObjectArchiveWriter::writeText),
              slotOf(&ObjectArchiveWriter::writeFixedBytes));
    EXPECT_LT(slotOf(&ObjectArchiveReader::readFixedBytes), slotOf(&ObjectArchiveReader::readText));
    EXPECT_EQ(slotOf(&ObjectArchiveWriter::writeReference), 4u);
    EXPECT_EQ(slotOf(&ObjectArchiveReader::readReference), 4u);
    EXPECT_EQ(slotOf(&ObjectArchiveWriter::writeBool), 18u);
    EXPECT_EQ(slotOf(&ObjectArchiveReader::readBool), 18u);

    RecordingWriter w;
    Guid g{};
    CString t;
    int32_t i = 0;
    TypeInfo::writeValueToArchive(&g_guidType, w, &g, 1);
    TypeInfo::writeValueToArchive(&g_cstringType, w, &t, 2);
    TypeInfo::writeValueToArchive(&g_int32Type, w, &i, 3);
    TypeInfo::writeValueToArchive(&g_voidType, w, &i, 1);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"bytes16x1", "text2", "s32x3"}));
}

TEST(ArrayOps, RecordWalkWritesCountsAndOneCallForPlainArrays)
{
    OpsBottom* o = make<OpsBottom>();
    RefPtr<DataContainer> hold(o);
    o->m_bytes.resize(5);
    OpsLeaf* leaf = make<OpsLeaf>();
    o->m_refs.pushBack(leaf);
    o->m_refs.pushBack(nullptr);
    RecordingWriter w;
    ClassInfo::writeFieldsToArchive(&OpsBottom::s_typeInfo, w, o);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"s32x1", "s32x1", "s32x1", "ref", "u32=2", "ref",
                                                 "ref", "u32=5", "u8x5", "text1"}));
}

TEST(ArrayOps, CopyTakesNewReferencesAndCompareGivesCountFirst)
{
    std::vector<OpsLeaf*> leaves;
    for (int i = 0; i < 5; ++i)
    {
        leaves.push_back(make<OpsLeaf>());
        leaves.back()->addRef();
    }
    RefArray<OpsLeaf> five, three;
    for (int i = 0; i < 5; ++i)
        five.pushBack(leaves[i]);
    for (int i = 0; i < 3; ++i)
        three.pushBack(leaves[i]);
    const auto* type = static_cast<const ArrayTypeInfo*>(
        OpsLeaf::s_arrayTypeInfo.getKind() == TypeKind_Array ? &OpsLeaf::s_arrayTypeInfo : nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(ArrayTypeInfo::compareValues(type, &five, &three, nullptr, 0), 2);
    ArrayTypeInfo::copyValue(type, &five, &three);
    EXPECT_EQ(five.size(), 3u);
    EXPECT_EQ(leaves[0]->getRefCount(), 3);
    EXPECT_EQ(leaves[4]->getRefCount(), 1);
    EXPECT_EQ(ArrayTypeInfo::compareValues(type, &five, &three, nullptr, 0), 0);
    five.resize(0);
    three.resize(0);
    for (auto* l : leaves)
        l->release();
}

TEST(ArrayOps, ReadReleasesOldReferenceAndRejectsNegativeCounts)
{
    OpsBottom* o = make<OpsBottom>();
    RefPtr<DataContainer> hold(o);
    OpsLeaf* oldLeaf = make<OpsLeaf>();
    oldLeaf->addRef();
    o->m_ref.reset(oldLeaf);
    OpsLeaf* newLeaf = make<OpsLeaf>();
    newLeaf->addRef();
    ScriptedReader r;
    r.object = newLeaf;
    r.counts = {0, 0, 0, -7, 4};
    ClassInfo::readFieldsFromArchive(&OpsBottom::s_typeInfo, r, o);
    EXPECT_EQ(o->m_ref.get(), newLeaf);
    EXPECT_EQ(oldLeaf->getRefCount(), 1);
    EXPECT_EQ(newLeaf->getRefCount(), 2);
    EXPECT_EQ(o->m_refs.size(), 0u);
    EXPECT_EQ(o->m_bytes.size(), 4u);
    o->m_ref.reset();
    oldLeaf->release();
    newLeaf->release();
}

TEST(ArrayOps, BinaryDataCopiesWholeElementsOnly)
{
    Array<uint16_t> a;
    const uint8_t bytes[7] = {1, 0, 2, 0, 3, 0, 9};
    EXPECT_TRUE(ArrayTypeInfo::assignBinaryData(&g_uint16ArrayType, &a, bytes, 7));
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a[2], 3);
}

TEST(Records, CompareDeepShallowAndPredicate)
{
    OpsBottom* x = make<OpsBottom>();
    OpsBottom* y = make<OpsBottom>();
    RefPtr<DataContainer> hx(x), hy(y);
    x->m_ref.reset(make<OpsLeaf>());
    y->m_ref.reset(make<OpsLeaf>());
    EXPECT_EQ(ClassInfo::compareRecords(&OpsBottom::s_typeInfo, x, y, nullptr, 0) != 0, true);
    CompareFilter deep{1, 0, nullptr};
    EXPECT_EQ(ClassInfo::compareRecords(&OpsBottom::s_typeInfo, x, y, &deep, 0), 0);
    y->m_ref->m_a = 9;
    EXPECT_NE(ClassInfo::compareRecords(&OpsBottom::s_typeInfo, x, y, &deep, 0), 0);
    y->m_ref.reset();
    EXPECT_EQ(ClassInfo::compareRecords(&OpsBottom::s_typeInfo, x, y, &deep, 0), 0);
    DataContainer* px = x;
    DataContainer* py = y;
    const int shallow = ClassInfo::compareRecords(&OpsBottom::s_typeInfo, &px, &py, nullptr, 1);
    EXPECT_TRUE(shallow == -1 || shallow == 1);
    struct SkipL1 final : FieldPredicate
    {
        bool accept(const ClassInfo*, const FieldInfoData* f) const override
        {
            return std::strcmp(f->name, "l1") != 0;
        }
    } skip;
    x->m_l1 = 77;
    CompareFilter filtered{1, 0, &skip};
    EXPECT_EQ(ClassInfo::compareRecords(&OpsBottom::s_typeInfo, x, y, &filtered, 0), 0);
}

TEST(RecordText, FormsAndCommas)
{
    OpsBottom* o = make<OpsBottom>();
    RefPtr<DataContainer> hold(o);
    DataContainer* slot = o;
    EXPECT_EQ(text(&OpsBottom::s_typeInfo, &slot, 0), "(1,2,3,null,[],[],\"\")");
    OpsLeaf* leaf = make<OpsLeaf>();
    RefPtr<DataContainer> hl(leaf);
    DataContainer* ls = leaf;
    EXPECT_EQ(text(&OpsLeaf::s_typeInfo, &ls, TextFlag_LuaTable), "{['a']=1,['b']=2}");
    EXPECT_EQ(text(&OpsLeaf::s_typeInfo, &ls, TextFlag_Json), "{\"a\":1,\"b\":2}");
    EXPECT_EQ(text(&OpsLeaf::s_typeInfo, &ls, 0), "(1,2)");

    EXPECT_TRUE(ClassInfo::parseRecordText(&OpsLeaf::s_typeInfo, leaf, "{[b]=20,[A]=10}", nullptr));
    EXPECT_EQ(leaf->m_a, 10);
    EXPECT_EQ(leaf->m_b, 20);
    EXPECT_TRUE(ClassInfo::parseRecordText(&OpsBottom::s_typeInfo, o, "(7,8,9)", nullptr));
    EXPECT_EQ(o->m_t1, 7);
    EXPECT_EQ(o->m_l1, 9);
    EXPECT_FALSE(ClassInfo::parseRecordText(&OpsLeaf::s_typeInfo, leaf, "7,8", nullptr));
}

TEST(RecordText, ScannerNormalisesAndCounts)
{
    ValueTextScanner s("{['X']=1, 2}");
    String token;
    s.readToken(token);
    EXPECT_STREQ(token.c_str(), "{[X]=1,2}");
    int32_t largest = -1;
    EXPECT_EQ(countKeyedElements("[3]=a, [5]=b}", largest), 2u);
    EXPECT_EQ(largest, 5);
    EXPECT_EQ(countListElements("]"), 0u);
    EXPECT_EQ(countListElements("  ]"), 1u);
}

TEST(ArrayText, ListKeyedAndRejectedKeys)
{
    Array<int32_t> a;
    a.resize(5);
    EXPECT_TRUE(ArrayTypeInfo::parseArrayText(&g_int32ArrayType, &a, "[7,8]", nullptr));
    EXPECT_EQ(a.size(), 5u);
    EXPECT_EQ(a[1], 8);
    Array<int32_t> b;
    EXPECT_TRUE(ArrayTypeInfo::parseArrayText(&g_int32ArrayType, &b, "{[4]=1}", nullptr));
    EXPECT_EQ(b.size(), 5u);
    EXPECT_EQ(b[4], 1);
    for (const char* bad : {"{[-1]=1}", "{[99999999999]=1}", "{[2000000]=1}"})
    {
        Array<int32_t> c;
        EXPECT_FALSE(ArrayTypeInfo::parseArrayText(&g_int32ArrayType, &c, bad, nullptr)) << bad;
        EXPECT_EQ(c.size(), 0u);
    }
    Array<int32_t> d;
    EXPECT_TRUE(ArrayTypeInfo::parseArrayText(&g_int32ArrayType, &d, "{[1]=5, 6, 7}", nullptr));
    EXPECT_EQ(d.size(), 4u); // unkeyed entries after a key follow it, and the array holds them
    EXPECT_EQ(d[3], 7);
}

TEST(ReferenceText, NullReleasesAndAddressNeedsRegistration)
{
    OpsLeaf* leaf = make<OpsLeaf>();
    leaf->addRef();
    leaf->addRef();
    DataContainer* slot = leaf;
    EXPECT_TRUE(ClassInfo::parseReferenceText(&OpsLeaf::s_typeInfo, &slot, "null", nullptr));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(leaf->getRefCount(), 1);

    char address[64];
    std::snprintf(address, sizeof(address), "0x%llX", (unsigned long long)(uintptr_t)leaf);
    EXPECT_FALSE(ClassInfo::parseReferenceText(&OpsLeaf::s_typeInfo, &slot, address, nullptr));
    registerAddressableObject(leaf);
    EXPECT_FALSE(ClassInfo::parseReferenceText(&OpsTop::s_typeInfo, &slot, address, nullptr));
    EXPECT_TRUE(ClassInfo::parseReferenceText(&OpsLeaf::s_typeInfo, &slot, address, nullptr));
    EXPECT_EQ(slot, leaf);
    EXPECT_EQ(leaf->getRefCount(), 2);
    EXPECT_FALSE(ClassInfo::parseReferenceText(&OpsLeaf::s_typeInfo, &slot, "0x12zz", nullptr));
    unregisterAddressableObject(leaf);
    EXPECT_FALSE(ClassInfo::parseReferenceText(&OpsLeaf::s_typeInfo, &slot, address, nullptr));
    EXPECT_TRUE(ClassInfo::parseReferenceText(&OpsLeaf::s_typeInfo, &slot, "null", nullptr));
    EXPECT_EQ(leaf->getRefCount(), 1);
    leaf->release();
}

TEST(RecordText, ConsoleSetterMessages)
{
    OpsBottom* o = make<OpsBottom>();
    RefPtr<DataContainer> hold(o);
    clearMessageTexts();
    EXPECT_FALSE(ClassInfo::setFieldFromText(&OpsBottom::s_typeInfo, o, "text", "abc"));
    ASSERT_EQ(messageTextCount(), 1u);
    EXPECT_STREQ(messageText(0), "Parse error 'OpsBottom.text', value = 'abc'");
    EXPECT_TRUE(ClassInfo::setFieldFromText(&OpsBottom::s_typeInfo, o, "text", "\"abc\""));
    EXPECT_STREQ(o->m_text.c_str(), "abc");
    uint32_t counter = 0;
    EXPECT_FALSE(ClassInfo::setFieldFromText(&OpsBottom::s_typeInfo, o, "nope", "1", &counter));
    ASSERT_EQ(messageTextCount(), 2u);
    EXPECT_STREQ(messageText(1), "Field 'nope' not found in class 'OpsBottom'");
    EXPECT_TRUE(ClassInfo::setFieldFromText(&OpsBottom::s_typeInfo, o, "T2", "5"));
    EXPECT_EQ(o->m_t2, 5);
    clearMessageTexts();
}

TEST(ClearReferences, TaggedSkippedArraysEmptiedTextsKept)
{
    OpsBottom* o = make<OpsBottom>();
    RefPtr<DataContainer> hold(o);
    OpsLeaf* leaf = make<OpsLeaf>();
    leaf->addRef();
    o->m_refs.pushBack(leaf);
    o->m_bytes.resize(3);
    o->m_text = CString("kept");
    DataContainer* tagged = reinterpret_cast<DataContainer*>(uintptr_t(0x1001));
    std::memcpy(static_cast<void*>(&o->m_ref), &tagged, sizeof(tagged));
    o->clearObjectReferences();
    EXPECT_EQ(o->m_ref.get(), nullptr);
    EXPECT_EQ(o->m_refs.size(), 0u);
    EXPECT_EQ(o->m_bytes.size(), 0u);
    EXPECT_STREQ(o->m_text.c_str(), "kept");
    EXPECT_EQ(leaf->getRefCount(), 1);
    leaf->release();
}

namespace
{

// A deferred reference as the partition loader leaves it: a record address with bit 0 set.
DataContainer* const kTagged = reinterpret_cast<DataContainer*>(uintptr_t(0x1001));

std::string addressText(const DataContainer* object)
{
    char text[64];
    std::snprintf(text, sizeof(text), "0x%llX", (unsigned long long)(uintptr_t)object);
    return text;
}

// Resolves every text to one object, with a given result.
class FixedResolver final : public ReferenceResolver
{
public:
    int32_t resolve(DataContainer** slot, const ReferenceInfo&) override
    {
        if (object)
        {
            object->addRef();
            if (*slot)
                (*slot)->release();
            *slot = object;
        }
        return result;
    }
    DataContainer* object = nullptr;
    int32_t result = ReferenceResolve_Resolved;
};

// A reader over a stream of which only `left` bytes remain.
struct ShortStreamReader final : ObjectArchiveReader
{
    int32_t count = 0;
    uint64_t left = 0;
    uint32_t elementsRead = 0;
    void readInt32(int32_t* v, uint32_t n) override
    {
        if (count)
        {
            *v = count; // the array's count comes first
            count = 0;
            return;
        }
        elementsRead += n;
    }
    uint64_t bytesLeft() const override { return left; }
};

} // namespace

TEST(ReferenceText, ReleasedObjectLeavesTheAddressRegistry)
{
    OpsLeaf* leaf = make<OpsLeaf>();
    leaf->addRef();
    registerAddressableObject(leaf);
    const std::string address = addressText(leaf);
    DataContainer* slot = nullptr;
    ASSERT_TRUE(
        ClassInfo::parseReferenceText(&OpsLeaf::s_typeInfo, &slot, address.c_str(), nullptr));
    EXPECT_EQ(slot, leaf);
    EXPECT_EQ(leaf->getRefCount(), 2);
    slot->release();
    slot = nullptr;
    const DataContainer* gone = leaf;
    leaf->release(); // destroys it
    ASSERT_FALSE(isAddressableObject(gone));
    EXPECT_FALSE(
        ClassInfo::parseReferenceText(&OpsLeaf::s_typeInfo, &slot, address.c_str(), nullptr));
    EXPECT_EQ(slot, nullptr);

    // Objects that were never registered are released as before while others are registered.
    OpsLeaf* other = make<OpsLeaf>();
    other->addRef();
    EXPECT_EQ(other->release(), 0u);
}

TEST(ReferenceText, AddressTextsRaceReleasesSafely)
{
    // One thread publishes objects and drops them; another resolves their address texts. A
    // resolved object must be alive and hold the reference the text took.
    TypeInfo::initializeAll();
    constexpr int kRounds = 2000;
    std::atomic<DataContainer*> published{nullptr};
    std::atomic<bool> done{false};
    std::atomic<int> resolved{0};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                DataContainer* p = published.load();
                if (!p)
                    continue;
                const std::string address = addressText(p);
                DataContainer* slot = nullptr;
                if (ClassInfo::parseReferenceText(&OpsLeaf::s_typeInfo, &slot, address.c_str(),
                                                  nullptr))
                {
                    EXPECT_GE(slot->getRefCount(), 1);
                    EXPECT_EQ(static_cast<OpsLeaf*>(slot)->m_a, 1);
                    ++resolved;
                    slot->release();
                }
            }
        });
    for (int i = 0; i < kRounds; ++i)
    {
        OpsLeaf* leaf = make<OpsLeaf>();
        leaf->addRef();
        registerAddressableObject(leaf);
        published.store(leaf);
        std::this_thread::yield();
        published.store(nullptr);
        leaf->release();
    }
    done.store(true);
    reader.join();
    SUCCEED() << resolved.load() << " texts resolved";
}

TEST(TaggedReferences, RefPtrHoldsThemWithoutCounting)
{
    RefPtr<DataContainer> p(kTagged);
    RefPtr<DataContainer> q(p);
    EXPECT_EQ(q.get(), kTagged);
    OpsLeaf* leaf = make<OpsLeaf>();
    leaf->addRef();
    q.reset(leaf);
    EXPECT_EQ(leaf->getRefCount(), 2);
    q = p;
    EXPECT_EQ(q.get(), kTagged);
    EXPECT_EQ(leaf->getRefCount(), 1);
    p.reset();
    leaf->release();
}

TEST(TaggedReferences, SharedCopyKeepsTheTagAndCountsOnlyObjects)
{
    const uint32_t share = CopyOption_ShareReferences;
    OpsLeaf* leaf = make<OpsLeaf>();
    leaf->addRef();
    DataContainer* destination = nullptr;
    DataContainer* source = kTagged;
    ClassInfo::copy(&OpsLeaf::s_typeInfo, &destination, &source, &share);
    EXPECT_EQ(destination, kTagged);
    source = leaf;
    ClassInfo::copy(&OpsLeaf::s_typeInfo, &destination, &source, &share);
    EXPECT_EQ(destination, leaf);
    EXPECT_EQ(leaf->getRefCount(), 2);
    source = kTagged;
    ClassInfo::copy(&OpsLeaf::s_typeInfo, &destination, &source, &share);
    EXPECT_EQ(destination, kTagged);
    EXPECT_EQ(leaf->getRefCount(), 1);
    leaf->release();
}

TEST(TaggedReferences, CopyBetweenUnrelatedClassesPassesTheTagOn)
{
    auto* from = make<TestBase>();
    RefPtr<DataContainer> holdFrom(from);
    auto* to = make<TestOther>();
    RefPtr<DataContainer> holdTo(to);
    from->m_count = 12;
    from->m_child.reset(kTagged);
    to->copyFrom(from); // fields matched by name: "Count"/"count", "Child"/"child"
    EXPECT_EQ(to->m_count, 12);
    EXPECT_EQ(to->m_child.get(), kTagged);
}

TEST(TaggedReferences, ValueTypeArchiveReadStoresTheTagUncounted)
{
    TypeInfo::initializeAll();
    OpsLeaf* leaf = make<OpsLeaf>();
    leaf->addRef();
    OpsLink links[2];
    links[0].m_leaf.reset(leaf);
    ScriptedReader reader;
    reader.object = kTagged;
    OpsLink::s_typeInfo.readFromArchive(reader, links, 2);
    EXPECT_EQ(links[0].m_leaf.get(), kTagged);
    EXPECT_EQ(links[1].m_leaf.get(), kTagged);
    EXPECT_EQ(leaf->getRefCount(), 1);
    reader.object = leaf;
    OpsLink::s_typeInfo.readFromArchive(reader, links, 2);
    EXPECT_EQ(links[1].m_leaf.get(), leaf);
    EXPECT_EQ(leaf->getRefCount(), 3);
    links[0].m_leaf.reset();
    links[1].m_leaf.reset();
    leaf->release();
}

TEST(TaggedReferences, ReferenceTextWritesTheValueWithoutReadingAnObject)
{
    OpsBottom* o = make<OpsBottom>();
    RefPtr<DataContainer> hold(o);
    o->m_ref.reset(reinterpret_cast<OpsLeaf*>(kTagged));
    o->m_refs.pushBack(reinterpret_cast<OpsLeaf*>(kTagged));
    DataContainer* slot = o;
    EXPECT_EQ(text(&OpsBottom::s_typeInfo, &slot, 0), "(1,2,3,0x00001001,[0x00001001],[],\"\")");
    o->clearObjectReferences();
}

TEST(ReferenceText, GuidKeepsOnlyAResolvedObjectOfTheClass)
{
    OpsLeaf* leaf = make<OpsLeaf>();
    leaf->addRef();
    OpsTop* top = make<OpsTop>();
    top->addRef();
    FixedResolver resolver;
    TextFormatOptions options{TextFlag_Nested, reinterpret_cast<uintptr_t>(&resolver)};
    const char* text = "GUID01234567-89ab-cdef-0123-456789abcdef";

    struct Case
    {
        DataContainer* resolved;
        int32_t result;
        bool kept;
    };
    const Case cases[] = {
        {leaf, ReferenceResolve_Resolved, true},
        {top, ReferenceResolve_Resolved, false}, // another class
        {leaf, ReferenceResolve_Handled, false},
        {leaf, ReferenceResolve_Failed, false},
        {nullptr, ReferenceResolve_Handled, false}, // the slot's old object goes too
    };
    for (const Case& c : cases)
    {
        DataContainer* slot = leaf;
        leaf->addRef();
        resolver.object = c.resolved;
        resolver.result = c.result;
        EXPECT_TRUE(ClassInfo::parseReferenceText(&OpsLeaf::s_typeInfo, &slot, text, &options));
        EXPECT_EQ(slot, c.kept ? c.resolved : nullptr) << c.result;
        if (slot)
            slot->release();
        EXPECT_EQ(leaf->getRefCount(), 1) << c.result;
        EXPECT_EQ(top->getRefCount(), 1) << c.result;
    }
    leaf->release();
    top->release();
}

TEST(ArrayOps, ReadCountIsBoundByTheBytesLeft)
{
    struct Case
    {
        int32_t stored;
        uint64_t left;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x7FFFFFFF, 10, 10}, // 8 GB of elements from a 10-byte rest
        {3, 10, 3},
        {5, 0, 0},
        {4, ObjectArchiveReader::kUnknownSize, 4},
    };
    for (const Case& c : cases)
    {
        ShortStreamReader reader;
        reader.count = c.stored;
        reader.left = c.left;
        Array<int32_t> values;
        ArrayTypeInfo::readFromArchive(&g_int32ArrayType, reader, &values);
        EXPECT_EQ(values.size(), c.expected) << c.stored;
        EXPECT_EQ(reader.elementsRead, c.expected) << c.stored;
    }
}

TEST(RecordText, EveryStringSurvivesARoundTrip)
{
    // Texts ending in, or made of, backslashes, with quotes and record punctuation.
    const char* texts[] = {"abc\\", "\\",        "\\\\",     "a\\\"b", "x\"",      "\"",
                           "",      "C:\\dir\\", "(,)[]{}=", "\\,",    "end\\\\\\"};
    for (uint32_t flags : {0u, uint32_t(TextFlag_LuaTable)}) // the forms that are read back
        for (const char* t : texts)
        {
            TestOther* object = make<TestOther>();
            RefPtr<DataContainer> hold(object);
            object->m_name.assignCString(t);
            object->m_count = 5;
            DataContainer* slot = object;
            const std::string written = text(&TestOther::s_typeInfo, &slot, flags);
            TestOther* back = make<TestOther>();
            RefPtr<DataContainer> holdBack(back);
            TextFormatOptions options{flags, 0};
            ASSERT_TRUE(
                ClassInfo::parseRecordText(&TestOther::s_typeInfo, back, written.c_str(), &options))
                << written;
            EXPECT_STREQ(back->m_name.c_str(), t) << written;
            EXPECT_EQ(back->m_count, 5) << written;
        }
}

TEST(RecordText, TextsWithoutBackslashesAreWrittenAsBefore)
{
    TestOther* object = make<TestOther>();
    RefPtr<DataContainer> hold(object);
    object->m_name.assignCString("say \"hi\", (x)");
    DataContainer* slot = object;
    EXPECT_EQ(text(&TestOther::s_typeInfo, &slot, 0), "(-1,\"say \\\"hi\\\", (x)\",null,2)");
    object->m_name.assignCString("a\\b");
    EXPECT_EQ(text(&TestOther::s_typeInfo, &slot, 0), "(-1,\"a\\\\b\",null,2)");
}

} // namespace km

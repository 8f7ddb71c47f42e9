// Type lookup by name, qualified name and name hash; the first registration of a name wins;
// TypeIndexList scopes. The behaviour before the build is taken by a static initialiser.
#include "Engine/Core/Reflection/TypeLookup.h"

#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/tests/TestTypes.h"

#include <gtest/gtest.h>

namespace km
{
KM_DECLARE_REFLECTION_MODULE(LookupTest)

// A small tree: LookupRoot with children LookupA (child LookupC) and LookupB. Child lists are
// newest first, so B is declared before A to put A first.
class LookupRoot : public DataContainer
{
    KM_REFLECTED_CLASS(LookupRoot)
};
class LookupB : public LookupRoot
{
    KM_REFLECTED_CLASS(LookupB)
};
class LookupA : public LookupRoot
{
    KM_REFLECTED_CLASS(LookupA)
};
class LookupC : public LookupA
{
    KM_REFLECTED_CLASS(LookupC)
};

// Two types named "LookupTwin": the first declared is registered first.
namespace first
{
class LookupTwin : public DataContainer
{
    KM_REFLECTED_CLASS(LookupTwin)
public:
    int32_t m_a = 0;
};
} // namespace first
namespace second
{
class LookupTwin : public DataContainer
{
    KM_REFLECTED_CLASS(LookupTwin)
};
} // namespace second

KM_REFLECTION_MODULE(LookupTest)
KM_CLASS(LookupRoot, DataContainer, LookupTest, )
KM_CLASS(LookupB, LookupRoot, LookupTest, )
KM_CLASS(LookupA, LookupRoot, LookupTest, )
KM_CLASS(LookupC, LookupA, LookupTest, )
namespace first
{
KM_CLASS(LookupTwin, DataContainer, LookupTest, KM_FIELD(m_a, "A"))
}
namespace second
{
KM_CLASS(LookupTwin, DataContainer, Test, )
}

namespace
{

// Taken by this file's static initialiser, after its types registered and before any test (or
// test environment) has built the indexes.
struct BeforeBuild
{
    bool checks[8];
    BeforeBuild()
        : checks{
              !typeIndexesReady() && !TypeInfo::typesInitialized(),
              TypeInfo::findByNameHash(typeNameHash("LookupA")) == nullptr,
              TypeInfo::findByName("LookupA") == &LookupA::s_typeInfo,
              // The walk meets the newest registration first and honours the module filter.
              TypeInfo::findByName("LookupTwin") == &second::LookupTwin::s_typeInfo,
              TypeInfo::findByNameInModule("LookupTwin", &g_reflectionModule_LookupTest) ==
                  &first::LookupTwin::s_typeInfo,
              TypeInfo::findByNameInModule("LookupA", &g_reflectionModule_Test) == nullptr,
              TypeInfo::findByName("lookupa") == nullptr,
              TypeInfo::findByName("") == nullptr,
          }
    {
    }
};
const BeforeBuild s_beforeBuild;

class TypeLookup : public ::testing::Test
{
protected:
    void SetUp() override { TypeInfo::initializeAll(); }
};

TEST_F(TypeLookup, NameHashIsDjb2Xor)
{
    // Independent oracle: the hash written out for "ab".
    const uint32_t expected = ((5381u * 33u) ^ uint32_t('a')) * 33u ^ uint32_t('b');
    EXPECT_EQ(typeNameHash("ab"), expected);
    EXPECT_EQ(typeNameHash(""), 5381u);
    EXPECT_NE(typeNameHash("AB"), typeNameHash("ab")); // no case folding
}

TEST_F(TypeLookup, FindsByNameAndHash)
{
    ASSERT_TRUE(typeIndexesReady());
    const struct
    {
        const char* name;
        TypeInfo* type;
    } cases[] = {
        {"LookupRoot", &LookupRoot::s_typeInfo},       {"LookupA", &LookupA::s_typeInfo},
        {"TestDerived", &TestDerived::s_typeInfo},     {"TestRange", &TestRange::s_typeInfo},
        {"TestMode", &g_kmEnumType_TestMode},          {g_int32Type.getName(), &g_int32Type},
        {"DataContainer", &DataContainer::s_typeInfo},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TypeInfo::findByName(c.name), c.type);
        EXPECT_EQ(TypeInfo::findByNameHash(typeNameHash(c.name)), c.type);
        EXPECT_EQ(std::strcmp(c.type->getName(), c.name), 0);
    }
}

TEST_F(TypeLookup, NameLookupIsCaseSensitiveAndMissesAreNull)
{
    EXPECT_EQ(TypeInfo::findByName("lookuproot"), nullptr);
    EXPECT_EQ(TypeInfo::findByName("LOOKUPROOT"), nullptr);
    EXPECT_EQ(TypeInfo::findByName("NoSuchType"), nullptr);
    EXPECT_EQ(TypeInfo::findByName(nullptr), nullptr);
    EXPECT_EQ(TypeInfo::findByNameHash(typeNameHash("NoSuchType")), nullptr);
    EXPECT_EQ(TypeInfo::findByNameHash(typeNameHash("lookuproot")), nullptr);
}

TEST_F(TypeLookup, EmptyNamesAreInNeitherMap)
{
    // Array types have empty names.
    ASSERT_STREQ(LookupRoot::s_arrayTypeInfo.getName(), "");
    EXPECT_EQ(TypeInfo::findByName(""), nullptr);
    EXPECT_NE(TypeInfo::findByNameHash(5381u), &LookupRoot::s_arrayTypeInfo);
    uint32_t named = 0;
    for (TypeInfo* t = firstTypeInfo(); t; t = t->getNext())
        if (t->getName()[0])
            ++named;
    // Distinct names only: the twins share one entry.
    EXPECT_LT(typeNameMapSize(), named);
    EXPECT_GT(typeNameMapSize(), 10u);
}

TEST_F(TypeLookup, FirstRegisteredOfTwoNamesakesWins)
{
    ASSERT_LT(first::LookupTwin::s_typeInfo.getRuntimeId(),
              second::LookupTwin::s_typeInfo.getRuntimeId());
    EXPECT_EQ(TypeInfo::findByName("LookupTwin"), &first::LookupTwin::s_typeInfo);
    EXPECT_EQ(TypeInfo::findByNameHash(typeNameHash("LookupTwin")), &first::LookupTwin::s_typeInfo);
    // After the build the module is not consulted.
    EXPECT_EQ(TypeInfo::findByNameInModule("LookupTwin", &g_reflectionModule_Test),
              &first::LookupTwin::s_typeInfo);
}

TEST_F(TypeLookup, QualifiedNames)
{
    EXPECT_EQ(TypeInfo::findByQualifiedName("LookupTest.LookupA"), &LookupA::s_typeInfo);
    EXPECT_EQ(TypeInfo::findByQualifiedName("Anything.LookupA"), &LookupA::s_typeInfo);
    EXPECT_EQ(TypeInfo::findByQualifiedName("LookupA"), &LookupA::s_typeInfo);
    EXPECT_EQ(TypeInfo::findByQualifiedName("a.LookupA.c"), nullptr); // looks up "LookupA.c"
    EXPECT_EQ(TypeInfo::findByQualifiedName(".LookupA"), &LookupA::s_typeInfo);
    EXPECT_EQ(TypeInfo::findByQualifiedName("LookupA."), nullptr);
    EXPECT_EQ(TypeInfo::findByQualifiedName(nullptr), nullptr);
}

TEST_F(TypeLookup, IndexListScopes)
{
    const uint16_t root = LookupRoot::s_typeInfo.getRuntimeId();
    const uint16_t a = LookupA::s_typeInfo.getRuntimeId();
    const uint16_t b = LookupB::s_typeInfo.getRuntimeId();
    const uint16_t c = LookupC::s_typeInfo.getRuntimeId();
    const struct
    {
        uint32_t scope;
        std::vector<uint16_t> ids;
    } cases[] = {
        {0, {root}}, {1, {root, a, b}}, {2, {root, a, c, b}}, {3, {}}, {99, {}},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.scope);
        TypeIndexList list(&LookupRoot::s_typeInfo, k.scope);
        EXPECT_EQ(std::vector<uint16_t>(list.begin(), list.end()), k.ids);
    }
    TypeIndexList one(&LookupC::s_typeInfo);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], c);
    one.addType(&LookupB::s_typeInfo, 2); // a leaf: itself only
    EXPECT_EQ(one.size(), 2u);
    EXPECT_TRUE(one.contains(b));
    EXPECT_FALSE(one.contains(root));
    // A primitive type with scope 2 is the type alone.
    TypeIndexList prim(&g_floatType, 2);
    EXPECT_EQ(prim.size(), 1u);
}

TEST(TypeLookupBeforeBuild, WalksTheListAndHashesAreEmpty)
{
    for (uint32_t i = 0; i < sizeof(s_beforeBuild.checks) / sizeof(bool); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(s_beforeBuild.checks[i]);
    }
}

} // namespace
} // namespace km

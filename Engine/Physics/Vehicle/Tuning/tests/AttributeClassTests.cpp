#include "TuningVault.h"

#include "Engine/Core/Attrib/Instance.h"
#include "Engine/Core/Attrib/Key.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tuningtest
{
namespace
{

std::vector<std::string> g_warnings;
void collectWarning(const char* message)
{
    g_warnings.emplace_back(message);
}

class AttributeClassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_warnings.clear();
        Attrib::setWarningListener(collectWarning);
    }
    void TearDown() override { Attrib::setWarningListener(nullptr); }
};

TEST(AttributeClassTable, ClassKeysLayoutsAndKeyTables)
{
    struct Case
    {
        Key classKey, tableFirst;
        uint32_t layout, attributes;
    } cases[] = {
        {CarTuningAttributes::kClassKey, CarTuningAttributes::kKeys[0],
         CarTuningAttributes::kLayoutSize, CarTuningAttributes::kAttributeCount},
        {CurveSetAttributes::kClassKey, CurveSetAttributes::kKeys[0],
         CurveSetAttributes::kLayoutSize, CurveSetAttributes::kAttributeCount},
        {CurvePairAttributes::kClassKey, CurvePairAttributes::kKeys[0],
         CurvePairAttributes::kLayoutSize, CurvePairAttributes::kAttributeCount},
        {TuningLinkAttributes::kClassKey, TuningLinkAttributes::kKeys[0],
         TuningLinkAttributes::kLayoutSize, TuningLinkAttributes::kAttributeCount},
        {PhysicsCurvesAttributes::kClassKey, PhysicsCurvesAttributes::kKeys[0],
         PhysicsCurvesAttributes::kLayoutSize, PhysicsCurvesAttributes::kAttributeCount},
        {CarCommonSteeringAttributes::kClassKey, CarCommonSteeringAttributes::kKeys[0],
         CarCommonSteeringAttributes::kLayoutSize, CarCommonSteeringAttributes::kAttributeCount},
        {CarCommonAttributes::kClassKey, CarCommonAttributes::kKeys[0],
         CarCommonAttributes::kLayoutSize, CarCommonAttributes::kAttributeCount},
    };
    const Case expected[] = {
        {0xf1e1032au, 0xf1e1032au, 184, 150}, {0x19b63a75u, 0x19b63a75u, 1616, 0},
        {0x19767eb1u, 0x19767eb1u, 0, 2},     {0xffa02101u, 0xffa02101u, 32, 0},
        {0xf92237deu, 0xf92237deu, 0, 10},    {0xa075a7e6u, 0xa075a7e6u, 0, 24},
        {0x1f4600e1u, 0x1f4600e1u, 0, 9}};
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(cases[i].classKey, expected[i].classKey) << i;
        EXPECT_EQ(cases[i].tableFirst, expected[i].tableFirst) << i;
        EXPECT_EQ(cases[i].layout, expected[i].layout) << i;
        EXPECT_EQ(cases[i].attributes, expected[i].attributes) << i;
    }
    Key classKey = 0;
    CarCommonAttributes().classKey(classKey);
    EXPECT_EQ(classKey, 0x1f4600e1u);
}

TEST(AttributeClassTable, ValueSizes)
{
    EXPECT_EQ(attributeValueSize(AttributeValue::Bool), 1u);
    EXPECT_EQ(attributeValueSize(AttributeValue::Float), 4u);
    EXPECT_EQ(attributeValueSize(AttributeValue::Float2), 8u);
    EXPECT_EQ(attributeValueSize(AttributeValue::Vec3), 12u);
    EXPECT_EQ(attributeValueSize(AttributeValue::Vec4), 16u);
    EXPECT_EQ(attributeValueSize(AttributeValue::Curve), 80u);
    EXPECT_EQ(attributeValueSize(AttributeValue::Curve2), 160u);
    // Every CarTuning key appears once.
    std::vector<Key> keys(CarTuningAttributes::kKeys + 1, CarTuningAttributes::kKeys + 151);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

// The generated code agrees with the table it was generated from.
TEST(AttributeClassTable, GeneratedCodeMatchesTheTable)
{
    const std::filesystem::path table =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "TuningAttributes.table";
    std::ifstream in(table);
    ASSERT_TRUE(in) << table;
    struct Generated
    {
        const Key* keys;
        const AttributeValue* values;
        uint32_t count, layout;
    };
    const std::map<std::string, Generated> generated = {
        {"CarTuningAttributes",
         {CarTuningAttributes::kKeys, CarTuningAttributes::kValues,
          CarTuningAttributes::kAttributeCount, CarTuningAttributes::kLayoutSize}},
        {"CurveSetAttributes",
         {CurveSetAttributes::kKeys, CurveSetAttributes::kValues,
          CurveSetAttributes::kAttributeCount, CurveSetAttributes::kLayoutSize}},
        {"CurvePairAttributes",
         {CurvePairAttributes::kKeys, CurvePairAttributes::kValues,
          CurvePairAttributes::kAttributeCount, CurvePairAttributes::kLayoutSize}},
        {"TuningLinkAttributes",
         {TuningLinkAttributes::kKeys, TuningLinkAttributes::kValues,
          TuningLinkAttributes::kAttributeCount, TuningLinkAttributes::kLayoutSize}},
        {"PhysicsCurvesAttributes",
         {PhysicsCurvesAttributes::kKeys, PhysicsCurvesAttributes::kValues,
          PhysicsCurvesAttributes::kAttributeCount, PhysicsCurvesAttributes::kLayoutSize}},
        {"CarCommonSteeringAttributes",
         {CarCommonSteeringAttributes::kKeys, CarCommonSteeringAttributes::kValues,
          CarCommonSteeringAttributes::kAttributeCount, CarCommonSteeringAttributes::kLayoutSize}},
        {"CarCommonAttributes",
         {CarCommonAttributes::kKeys, CarCommonAttributes::kValues,
          CarCommonAttributes::kAttributeCount, CarCommonAttributes::kLayoutSize}},
    };
    const std::map<std::string, AttributeValue> types = {
        {"bool", AttributeValue::Bool},        {"float", AttributeValue::Float},
        {"float2", AttributeValue::Float2},    {"vec3", AttributeValue::Vec3},
        {"vec4", AttributeValue::Vec4},        {"curve", AttributeValue::Curve},
        {"curve2", AttributeValue::Curve2},    {"ref", AttributeValue::Ref},
        {"typedref", AttributeValue::TypedRef}};
    const Generated* current = nullptr;
    uint32_t index = 0, classes = 0;
    std::string line;
    while (std::getline(in, line))
    {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string first, second, third;
        if (!(words >> first))
            continue;
        words >> second >> third;
        if (first == "class")
        {
            if (current)
            {
                EXPECT_EQ(index, current->count);
            }
            auto it = generated.find(second);
            ASSERT_NE(it, generated.end()) << second;
            current = &it->second;
            EXPECT_EQ(current->keys[0], Key(std::stoul(third, nullptr, 16))) << second;
            uint32_t layout = 0;
            words >> layout;
            EXPECT_EQ(current->layout, layout) << second;
            index = 0;
            ++classes;
            continue;
        }
        ASSERT_NE(current, nullptr);
        ASSERT_LT(index, current->count) << line;
        EXPECT_EQ(current->keys[index + 1], Key(std::stoul(first, nullptr, 16))) << line;
        EXPECT_EQ(current->values[index], types.at(second)) << line;
        ++index;
    }
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(index, current->count);
    EXPECT_EQ(classes, 7u);
}

TEST_F(AttributeClassTest, MissingCollectionReadsDefaults)
{
    TuningVault vault;
    CarTuningAttributes car(0x1234u); // no such collection
    EXPECT_FALSE(car.found());
    EXPECT_EQ(car.value30b5e627(0), Attrib::getDefaultData(4));
    EXPECT_EQ(car.curve6fdfc83e(), Attrib::getDefaultData(80));
    EXPECT_EQ(car.count17144a84(), 0u);
    EXPECT_EQ(car.layout(), Attrib::getDefaultData(184));
    EXPECT_EQ(car.refc3f403b0(), nullptr);
    EXPECT_EQ(car.typedRef3c0dbbb9(), nullptr);
    for (uint32_t i = 0; i < 184; ++i)
    {
        ASSERT_EQ(car.layout()[i], 0);
    }
}

TEST_F(AttributeClassTest, ReadsValuesAndElements)
{
    TuningVault vault;
    Collection* c = vault.add(vault.carTuning, 0x10);
    vault.setFloats(c, 0x17144a84u, {2.5f, 0.0f, 4.0f});
    vault.setFloat(c, 0xbd8b18e3u, 7.0f);
    TuningVault::setLayoutFloat(c, 148, 1500.0f);
    CarTuningAttributes car(0x10u);
    ASSERT_TRUE(car.found());
    EXPECT_EQ(car.count17144a84(), 3u);
    EXPECT_EQ(*car.value17144a84(0), 2.5f);
    EXPECT_EQ(*car.value17144a84(2), 4.0f);
    EXPECT_EQ(car.value17144a84(3), Attrib::getDefaultData(4)); // past the count
    EXPECT_EQ(*car.valuebd8b18e3(), 7.0f);
    EXPECT_EQ(car.layoutFloat(148), 1500.0f);
    EXPECT_EQ(car.getCollectionKey(), 0x10u);
}

TEST_F(AttributeClassTest, ElementOneOfAOneElementArrayIsTheDefaultBlock)
{
    TuningVault vault;
    Collection* c = vault.add(vault.carTuning, 0x10);
    vault.setFloats(c, 0xa2d9ecb4u, {55.0f});
    CarTuningAttributes car(0x10u);
    EXPECT_EQ(*car.valuea2d9ecb4(0), 55.0f);
    EXPECT_EQ(car.valuea2d9ecb4(1), Attrib::getDefaultData(4));
    EXPECT_EQ(*car.valuea2d9ecb4(1), 0.0f);
}

TEST_F(AttributeClassTest, UnresolvedReferenceStaysUncachedAndRetries)
{
    TuningVault vault;
    Collection* c = vault.add(vault.carTuning, 0x10);
    auto* ref = vault.set<Attrib::CollectionKeyValue>(c, 0xc3f403b0u);
    ASSERT_NE(ref, nullptr);
    ref->key = 0x55;
    CarTuningAttributes car(0x10u);
    {
        CurvePairAttributes pair(car.refc3f403b0());
        EXPECT_FALSE(pair.found());
        EXPECT_EQ(ref->cached, nullptr);
    }
    Collection* target = vault.add(vault.curvePair, 0x55);
    {
        CurvePairAttributes pair(car.refc3f403b0());
        EXPECT_TRUE(pair.found());
        EXPECT_EQ(pair.collection(), target);
        EXPECT_EQ(ref->cached, target);
    }
    // The cache holds its own reference: the vault's, the cache's.
    EXPECT_EQ(target->referenceCount(), 2u);
}

TEST_F(AttributeClassTest, TypedReferenceResolvesThroughItsClass)
{
    TuningVault vault;
    Collection* c = vault.add(vault.carTuning, 0x10);
    Collection* link = vault.add(vault.tuningLink, 0x77);
    auto* ref = vault.set<Attrib::CollectionReference>(c, 0x3c0dbbb9u);
    ASSERT_NE(ref, nullptr);
    *ref = Attrib::CollectionReference(TuningLinkAttributes::kClassKey, 0x77);
    CarTuningAttributes car(0x10u);
    TuningLinkAttributes linked(car.typedRef3c0dbbb9());
    EXPECT_EQ(linked.collection(), link);
    *ref = Attrib::CollectionReference(0, 0x77); // no class: none
    TuningLinkAttributes none(car.typedRef3c0dbbb9());
    EXPECT_FALSE(none.found());
}

TEST_F(AttributeClassTest, WrongClassIsReportedAndReadAnyway)
{
    TuningVault vault;
    Collection* c = vault.add(vault.common, 0x42);
    vault.setFloat(c, 0x6f3fe0e9u, 3.5f);
    CarCommonSteeringAttributes steering(c, 0);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], "Collection 0000000000000042 of incorrect class (000000001f4600e1) "
                             "being used to create instance of type 00000000a075a7e6");
    EXPECT_TRUE(steering.found());
    EXPECT_EQ(*static_cast<const float*>(steering.read(0x6f3fe0e9u, 4, 0)), 3.5f);
    // A value smaller than the size asked for is not read past its end.
    EXPECT_EQ(steering.read(0x6f3fe0e9u, 80, 0), Attrib::getDefaultData(80));

    g_warnings.clear();
    CarCommonAttributes right(c, 0);
    CarCommonAttributes none(nullptr, 0);
    EXPECT_TRUE(g_warnings.empty());
}

TEST_F(AttributeClassTest, ShortLayoutReadsAsTheDefaultLayout)
{
    TuningVault vault(64, 1616, 16);
    Collection* c = vault.add(vault.carTuning, 0x10);
    Collection* link = vault.add(vault.tuningLink, 0x11);
    CarTuningAttributes car(c, 0);
    EXPECT_EQ(car.ownLayout(), nullptr);
    EXPECT_EQ(car.layout(), Attrib::getDefaultData(184));
    TuningLinkAttributes linked(link, 0);
    EXPECT_EQ(linked.layout(), Attrib::getDefaultData(32));
}

TEST_F(AttributeClassTest, ChangeCollectionMovesTheReference)
{
    TuningVault vault;
    Collection* a = vault.add(vault.physicsCurves, 1);
    Collection* b = vault.add(vault.physicsCurves, 2);
    PhysicsCurvesAttributes curves(a, 0);
    EXPECT_EQ(a->referenceCount(), 2u);
    curves.changeCollection(b);
    EXPECT_EQ(a->referenceCount(), 1u);
    EXPECT_EQ(b->referenceCount(), 2u);
    curves.changeCollection(nullptr);
    EXPECT_EQ(b->referenceCount(), 1u);
}

} // namespace
} // namespace tuningtest

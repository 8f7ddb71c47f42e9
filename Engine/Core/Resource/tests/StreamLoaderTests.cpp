// Resource kind keys and the loader base's defaults.
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Core/Resource/StreamLoader.h"

#include <gtest/gtest.h>

using namespace km;

TEST(ResourceKind, KeyIsTheCaseFoldedNameHashOfTheNameOrTheType)
{
    ResourceKind named;
    named.name = "AttribSysDataObject";
    // h = 5381; h = h * 33 ^ byte, over the lower-cased name.
    uint32_t expected = 5381;
    for (const char* p = "attribsysdataobject"; *p; ++p)
        expected = (expected * 33u) ^ uint8_t(*p);
    EXPECT_EQ(resourceKindKey(named), expected);

    ResourceKind typed;
    typed.type = &DataContainer::s_typeInfo;
    EXPECT_EQ(resourceKindKey(typed), fieldNameHashNoCase("datacontainer"));
    typed.name = "Other";
    EXPECT_EQ(resourceKindKey(typed), fieldNameHashNoCase("other"));

    EXPECT_EQ(resourceKindKey(ResourceKind{}), 0u);
}

TEST(StreamLoaderBase, DefaultsServeNothing)
{
    StreamLoaderBase loader;
    uint32_t count = 7;
    EXPECT_EQ(loader.getResourceKinds(&count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(loader.createFromStream(nullptr, 0, 0, 0, nullptr, 0), nullptr);
    loader.finishLoading(0, 0, 0);
}

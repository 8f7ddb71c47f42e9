#include "Generated/Core/Asset.h"

#include <gtest/gtest.h>

using namespace km;

TEST(Asset, NamedDataContainerWithAnEmptyName)
{
    const ClassInfo& type = Asset::s_typeInfo;
    EXPECT_STREQ(type.getName(), "Asset");
    EXPECT_EQ(type.getSuper(), &DataContainer::s_typeInfo);
    ASSERT_EQ(type.fieldCount(), 1u);
    EXPECT_STREQ(type.fieldRecords()[0].name, "Name");
    EXPECT_EQ(type.fieldRecords()[0].type->getKind(), uint32_t(TypeKind_CString));
    Asset asset;
    EXPECT_STREQ(asset.Name.c_str(), "");
    EXPECT_EQ(asset.getType(), &Asset::s_typeInfo);
}

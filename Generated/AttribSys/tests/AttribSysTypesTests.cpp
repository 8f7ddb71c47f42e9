#include "Generated/AttribSys/AttribSysTypes.h"

#include <gtest/gtest.h>

using namespace km;

TEST(AttribSysTypes, ProjectAssetHasTwoEmptyArrays)
{
    const ClassInfo& type = AttribSysProjectAsset::s_typeInfo;
    EXPECT_STREQ(type.getName(), "AttribSysProjectAsset");
    EXPECT_EQ(type.getSuper(), &Asset::s_typeInfo);
    ASSERT_EQ(type.fieldCount(), 2u);
    EXPECT_STREQ(type.fieldRecords()[0].name, "Dependencies");
    EXPECT_STREQ(type.fieldRecords()[1].name, "ExportedDatapasses");
    AttribSysProjectAsset asset;
    EXPECT_EQ(asset.Dependencies.size(), 0u);
    EXPECT_EQ(asset.ExportedDatapasses.size(), 0u);
}

TEST(AttribSysTypes, DataPassesAddNothing)
{
    EXPECT_EQ(AttribSysDataPass::s_typeInfo.getSuper(), &Asset::s_typeInfo);
    EXPECT_EQ(AttribSysDataPass::s_typeInfo.fieldCount(), 0u);
    EXPECT_EQ(AttribSysMainVaultDataPass::s_typeInfo.getSuper(), &AttribSysDataPass::s_typeInfo);
    EXPECT_EQ(AttribSysSubVaultDataPass::s_typeInfo.getSuper(), &AttribSysDataPass::s_typeInfo);
    EXPECT_EQ(AttribSysMainVaultDataPass::s_typeInfo.fieldCount(), 0u);
}

TEST(AttribSysTypes, CollectionNamesAClassAndACollection)
{
    const auto& type = AttribSysCollection::s_typeInfo;
    EXPECT_STREQ(type.getName(), "AttribSysCollection");
    ASSERT_EQ(type.fieldCount(), 2u);
    EXPECT_STREQ(type.fieldRecords()[0].name, "ClassKey");
    EXPECT_STREQ(type.fieldRecords()[1].name, "CollectionKey");
    AttribSysCollection value;
    EXPECT_EQ(value.ClassKey, 0u);
    EXPECT_EQ(value.CollectionKey, 0u);
}

#include "Engine/Entity/Spatial/PathfindingObjectCategoryAsset.h"
#include "Engine/Entity/Spatial/PhysicsEntityTypes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace km
{
namespace
{

TEST(PathfindingObjectCategoryAsset, CreateAndDestroy)
{
    DataContainer* object =
        PathfindingObjectCategoryAsset::s_typeInfo.createInstance(true, false, nullptr, nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getType(), &PathfindingObjectCategoryAsset::s_typeInfo);
    EXPECT_TRUE(object->getType()->isKindOf(&Asset::s_typeInfo));
    object->addRef();
    EXPECT_EQ(object->release(), 0u);
}

TEST(PathfindingObjectCategoryAsset, RepresentationValueTypeFields)
{
    const TypeInfo& type = PathfindingObjectCategoryRepresentation::s_typeInfo;
    EXPECT_STREQ(type.getName(), "PathfindingObjectCategoryRepresentation");
    PathfindingObjectCategoryRepresentation value;
    EXPECT_EQ(value.m_representation, PathfindingRepresentation_Ignore);
    EXPECT_EQ(int32_t(PathfindingRepresentation_BoundingBoxExclusion), 4);
}

TEST(PhysicsEntityTypes, SevenAccessorsNameTheirClasses)
{
    struct Case
    {
        TypeInfo* type;
        const char* name;
    } cases[] = {
        {PhysicsEntity::getStaticType(), "PhysicsEntity"},
        {WaterPhysicsEntity::getStaticType(), "WaterPhysicsEntity"},
        {TerrainPhysicsEntity::getStaticType(), "TerrainPhysicsEntity"},
        {GroupPhysicsEntity::getStaticType(), "GroupPhysicsEntity"},
        {CharacterPhysicsEntity::getStaticType(), "CharacterPhysicsEntity"},
        {RagdollEntity::getStaticType(), "RagdollEntity"},
        {PhantomPhysicsEntity::getStaticType(), "PhantomPhysicsEntity"},
    };
    for (const Case& c : cases)
    {
        ASSERT_NE(c.type, nullptr);
        EXPECT_STREQ(c.type->getName(), c.name);
        EXPECT_TRUE(static_cast<ClassInfo*>(c.type)->isKindOf(&PhysicsEntityBase::s_typeInfo));
        EXPECT_TRUE(static_cast<ClassInfo*>(c.type)->isKindOf(&SpatialEntity::s_typeInfo));
    }
}

} // namespace
} // namespace km

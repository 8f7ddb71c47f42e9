#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Services/ClassIdList.h"

#include <gtest/gtest.h>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(ServicesTest)

class QueryRoot
{
    KM_REFLECTED_ROOT_CLASS(QueryRoot)
public:
    virtual ~QueryRoot() = default;
};
class QueryVehicle : public QueryRoot
{
    KM_REFLECTED_CLASS(QueryVehicle)
};
class QueryCar : public QueryVehicle
{
    KM_REFLECTED_CLASS(QueryCar)
};
class QueryTruck : public QueryVehicle
{
    KM_REFLECTED_CLASS(QueryTruck)
};
class QueryProp : public QueryRoot
{
    KM_REFLECTED_CLASS(QueryProp)
};

KM_REFLECTION_MODULE(ServicesTest)
KM_CLASS(QueryRoot, QueryRoot, ServicesTest, )
KM_CLASS(QueryVehicle, QueryRoot, ServicesTest, )
KM_CLASS(QueryCar, QueryVehicle, ServicesTest, )
KM_CLASS(QueryTruck, QueryVehicle, ServicesTest, )
KM_CLASS(QueryProp, QueryRoot, ServicesTest, )

} // namespace km

using namespace km;

TEST(ClassIdListTypes, AddTypeWithAndWithoutDescendants)
{
    TypeInfo::initializeAll();
    ClassIdList withDescendants(&QueryVehicle::s_typeInfo, true);
    EXPECT_EQ(withDescendants.size(), 3u);
    EXPECT_TRUE(withDescendants.contains(QueryCar::s_typeInfo.getClassId()));
    EXPECT_TRUE(withDescendants.contains(QueryTruck::s_typeInfo.getClassId()));
    EXPECT_FALSE(withDescendants.contains(QueryProp::s_typeInfo.getClassId()));

    ClassIdList alone(&QueryVehicle::s_typeInfo, false);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(*alone.begin(), QueryVehicle::s_typeInfo.getClassId());

    ClassIdList one(&QueryProp::s_typeInfo);
    one.addClass(&QueryCar::s_typeInfo);
    one.addType(nullptr, true);
    EXPECT_EQ(one.size(), 2u);
}

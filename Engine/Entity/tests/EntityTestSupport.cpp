// Reflection records of the test entity classes.
#include "EntityTestSupport.h"

namespace km
{

KM_REFLECTION_MODULE(EntityTest)
KM_CLASS(TestEntity, Entity, EntityTest, )
KM_CLASS(TestChildEntity, TestEntity, EntityTest, )
KM_CLASS(OtherEntity, Entity, EntityTest, )

} // namespace km

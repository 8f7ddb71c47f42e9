#include "Engine/Physics/VehicleAttribValue.h"

#include <gtest/gtest.h>

namespace
{

TEST(VehicleAttribValue, AssignmentDeepCopiesAndSetsTheFlag)
{
    km::VehicleAttribValue a;
    a.words[2] = 7;
    const uint32_t values[] = {1, 2, 3};
    ASSERT_TRUE(a.setArray(1, values, 3));
    km::VehicleAttribValue b;
    b = a;
    EXPECT_EQ(b.flags, 1u);
    EXPECT_EQ(b.words[2], 7u);
    ASSERT_EQ(b.arrays[1].count, 3u);
    EXPECT_NE(b.arrays[1].values, a.arrays[1].values);
    EXPECT_EQ(b.arrays[1].values[2], 3u);
    EXPECT_EQ(b.arrays[0].values, nullptr);
    EXPECT_FALSE(a.setArray(3, values, 1));
}

} // namespace

#include "Engine/Core/Partition/Glob.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

TEST(Glob, CaseFlagAndSyntax)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        uint32_t flags;
        bool expected;
    } cases[] = {{"*.Car", "Vehicles.car", kGlobIgnoreCase, true},
                 {"*.Car", "Vehicles.car", 0, false},
                 {"Veh[a-z]cles/*", "Vehicles/Sedan", 0, true},
                 {"a\\?", "a?", 0, true},
                 {"a\\?", "ab", 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(globMatch(c.pattern, c.text, c.flags), c.expected) << c.pattern;
}

} // namespace
} // namespace km

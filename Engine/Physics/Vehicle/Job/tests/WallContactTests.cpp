#include "Engine/Physics/Vehicle/Job/WallContact.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

struct WallContactFixture : ::testing::Test
{
    ByteRegion<2112> params;
    WallContactRecord contact{};
    WallContactResult result{};

    WallContactFixture()
    {
        params.clearAll();
        params.setFloat(kContactStrengthScale, 2.0f);
        params.setFloat(kContactRangeStart, 5.0f);
        params.setFloat(kContactRangeEnd, 15.0f);
        params.setFloat(kContactSpeedLimit, 30.0f);
        params.setFloat(kContactScrapeSpeedLimit, 20.0f);
        contact.normal = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
        contact.direction = Vec4{-1.0f, 0.0f, 0.0f, 0.0f};
        contact.pointA = Vec4{-2.0f, 0.0f, 0.0f, 0.0f};
        contact.extent = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        contact.response = Vec4{0.4f, 0.0f, 0.0f, 0.0f};
    }
};

TEST_F(WallContactFixture, ImpactStrengthGrowsOverTheRangeAndKeepsTheLarger)
{
    contact.impactSpeed = 10.0f;
    classifyWallContact(params, contact, result);
    EXPECT_FLOAT_EQ(result.strength, 1.0f);
    contact.impactSpeed = 7.5f;
    classifyWallContact(params, contact, result);
    EXPECT_FLOAT_EQ(result.strength, 1.0f);
    contact.impactSpeed = 40.0f;
    classifyWallContact(params, contact, result);
    EXPECT_FLOAT_EQ(result.strength, 2.0f);
    WallContactResult none{};
    contact.noImpact = 1;
    classifyWallContact(params, contact, none);
    EXPECT_EQ(none.strength, 0.0f);
}

TEST_F(WallContactFixture, ScrapeAndGlance)
{
    contact.approach = -1.0f;
    classifyWallContact(params, contact, result);
    EXPECT_FLOAT_EQ(result.scrape, 1.0f - 0.4f);
    EXPECT_FLOAT_EQ(result.glance, 0.4f);
    // Only while still 0.
    contact.response = Vec4{-0.5f, 0.0f, 0.0f, 0.0f};
    classifyWallContact(params, contact, result);
    EXPECT_FLOAT_EQ(result.scrape, 0.6f);
    // A floor-like normal classifies nothing beyond the impact.
    WallContactResult floor{};
    contact.normal = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    classifyWallContact(params, contact, floor);
    EXPECT_EQ(floor.scrape, 0.0f);
    EXPECT_EQ(floor.glance, 0.0f);
}

} // namespace
} // namespace km

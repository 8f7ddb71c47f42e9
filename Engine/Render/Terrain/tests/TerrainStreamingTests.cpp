#include "Engine/Render/Terrain/TerrainStreaming.h"

#include <gtest/gtest.h>

using namespace km;

TEST(TerrainStreaming, HoldsAreKeptByCaseFoldedName)
{
    NullTerrainStreaming terrain;
    setTerrainStreaming(&terrain);
    EXPECT_FALSE(terrain.isHeld());
    terrainStreamingAddHold("Spa-Hold");
    terrainStreamingAddHold("spa-hold"); // the same hold
    EXPECT_EQ(terrain.holdCount(), 1u);
    terrainStreamingAddHold("Other");
    EXPECT_EQ(terrain.holdCount(), 2u);
    terrainStreamingRemoveHold("Missing");
    EXPECT_EQ(terrain.holdCount(), 2u);
    terrainStreamingRemoveHold("SPA-HOLD");
    terrainStreamingRemoveHold("Other");
    EXPECT_FALSE(terrain.isHeld());
    setTerrainStreaming(nullptr);
    EXPECT_NE(&getTerrainStreaming(), &terrain);
}

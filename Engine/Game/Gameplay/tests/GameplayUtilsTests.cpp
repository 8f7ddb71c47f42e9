// Polygon and radius tests, random points, the stage notifier and the two settings questions.
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Services/Random.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Game/Gameplay/GameplayUtils.h"
#include "Engine/Game/Settings/GameSettings.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace km
{
KM_DECLARE_REFLECTION_MODULE(GameplayUtilsTest)

class CharacterEntityData : public GameEntityData
{
    KM_REFLECTED_CLASS(CharacterEntityData)
};
class SoldierEntityData : public CharacterEntityData
{
    KM_REFLECTED_CLASS(SoldierEntityData)
};
class PropEntityData : public GameEntityData
{
    KM_REFLECTED_CLASS(PropEntityData)
};

KM_REFLECTION_MODULE(GameplayUtilsTest)
KM_CLASS(CharacterEntityData, GameEntityData, GameplayUtilsTest, )
KM_CLASS(SoldierEntityData, CharacterEntityData, GameplayUtilsTest, )
KM_CLASS(PropEntityData, GameEntityData, GameplayUtilsTest, )
} // namespace km

using namespace km;

namespace
{
GameSettings& gameSettings()
{
    static GameSettings* settings =
        static_cast<GameSettings*>(getSettingsManager().addSettings("Game", new GameSettings));
    return *settings;
}

SyncedGameSettings& syncedSettings()
{
    static SyncedGameSettings* settings = static_cast<SyncedGameSettings*>(
        getSettingsManager().addSettings("SyncedGame", new SyncedGameSettings));
    return *settings;
}
} // namespace

TEST(PointInPolygon, SquareWithHalfOpenEdges)
{
    const Vec2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const struct
    {
        float a, b;
        bool inside;
    } cases[] = {
        {5, 5, true}, {10, 5, false}, {0, 5, true},   {5, 10, false},
        {5, 0, true}, {-1, 5, false}, {11, 5, false}, {5, -0.001f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pointInPolygon(c.a, c.b, square, 4), c.inside) << c.a << "," << c.b;
    EXPECT_FALSE(pointInPolygon(5, 5, square, 0));
}

TEST(PointInPolygon, ConcaveShapeAgainstWindingOracle)
{
    // An L shape; a point is inside when it lies in one of the two rectangles making it up.
    const Vec2 shape[] = {{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 6}, {0, 6}};
    Random random(0, 7);
    for (int i = 0; i < 2000; ++i)
    {
        const float a = random.nextFloatRange(-1.0f, 7.0f);
        const float b = random.nextFloatRange(-1.0f, 7.0f);
        const bool expected =
            (a > 0 && a < 6 && b > 0 && b < 2) || (a > 0 && a < 2 && b > 0 && b < 6);
        const bool onBoundary = a == 0 || a == 2 || a == 6 || b == 0 || b == 2 || b == 6;
        if (!onBoundary)
        {
            EXPECT_EQ(pointInPolygon(a, b, shape, 6), expected) << a << "," << b;
        }
    }
}

TEST(IsWithinRadius, StrictAndNotAbove)
{
    const Vec3 centre{1, 1, 1, 0};
    EXPECT_FALSE(isWithinRadius(centre, 2.0f, {3, 1, 1, 0}, false));
    EXPECT_TRUE(isWithinRadius(centre, 2.0f, {2.9f, 1, 1, 0}, false));
    EXPECT_FALSE(isWithinRadius(centre, 2.0f, {1, 1.1f, 1, 0}, true));
    EXPECT_TRUE(isWithinRadius(centre, 2.0f, {1, 1.1f, 1, 0}, false));
    EXPECT_TRUE(isWithinRadius(centre, 2.0f, {1, 0.5f, 1, 0}, true));
}

TEST(RandomPoints, DrawOrderAndRange)
{
    const Vec4 centre{10, 20, 30, 7};
    Random a(0, 99), b(0, 99);
    Vec4 cube;
    randomPointInCube(cube, 2.0f, centre, a);
    EXPECT_FLOAT_EQ(cube.x, 10 + b.nextFloatRange(-2, 2));
    EXPECT_FLOAT_EQ(cube.y, 20 + b.nextFloatRange(-2, 2));
    EXPECT_FLOAT_EQ(cube.z, 30 + b.nextFloatRange(-2, 2));
    EXPECT_EQ(cube.w, 7.0f);
    Vec4 square;
    randomPointInSquareXZ(square, 2.0f, centre, a);
    EXPECT_FLOAT_EQ(square.x, 10 + b.nextFloatRange(-2, 2));
    EXPECT_EQ(square.y, 20.0f);
    EXPECT_FLOAT_EQ(square.z, 30 + b.nextFloatRange(-2, 2));
    for (int i = 0; i < 200; ++i)
    {
        randomPointInCube(cube, 0.5f, centre, a);
        EXPECT_LE(std::abs(cube.x - 10), 0.5f);
        EXPECT_LE(std::abs(cube.z - 30), 0.5f);
    }
}

namespace
{
struct Recorder : StageListener
{
    explicit Recorder(std::vector<std::pair<int, int>>& log, int id) : log(log), id(id) {}
    void onStage(int32_t stage) override { log.emplace_back(id, stage); }
    std::vector<std::pair<int, int>>& log;
    int id;
};
} // namespace

TEST(StageNotifier, AdvanceAcrossStagesAndKeys)
{
    using Log = std::vector<std::pair<int, int>>;
    Log log;
    Recorder seven(log, 7), nine(log, 9), alsoSeven(log, 70);
    StageNotifier notifier;
    notifier.addListener(7, &seven);
    notifier.addListener(9, &nine);
    notifier.addListener(7, &alsoSeven);

    notifier.advance(0, 7); // from (0, 0): key 7 hears stage 0
    EXPECT_EQ(log, (Log{{7, 0}, {70, 0}}));
    log.clear();
    notifier.advance(2, 7);
    EXPECT_EQ(log, (Log{{7, 1}, {7, 2}, {70, 1}, {70, 2}}));
    log.clear();
    notifier.advance(1, 9); // (2, 7) -> (1, 9): 7 finishes to 3, then 9 from 0
    EXPECT_EQ(log, (Log{{7, 3}, {70, 3}, {9, 0}, {9, 1}}));
    log.clear();
    notifier.advance(3, 9);
    log.clear();
    notifier.advance(1, 9); // backwards: nobody
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(notifier.currentStage(), 1);
    notifier.advance(0, 0); // finishes key 9, nobody for key 0
    EXPECT_EQ(log, (Log{{9, 2}, {9, 3}}));
    EXPECT_EQ(notifier.currentKey(), 0);
    log.clear();
    notifier.removeListener(&seven);
    notifier.advance(1, 7);
    EXPECT_EQ(log, (Log{{70, 0}, {70, 1}}));
}

TEST(SettingsQuestions, DamageableKindsAndDifficulty)
{
    TypeInfo::initializeAll();
    GameSettings& settings = gameSettings();
    CharacterEntityData character;
    SoldierEntityData soldier;
    PropEntityData prop;
    settings.DisableDestructionAndDamage = false;
    EXPECT_TRUE(isDamageableData(&character));
    EXPECT_TRUE(isDamageableData(&soldier));
    EXPECT_FALSE(isDamageableData(&prop));
    EXPECT_FALSE(isDamageableData(nullptr));
    settings.DisableDestructionAndDamage = true;
    EXPECT_FALSE(isDamageableData(&character));
    settings.DisableDestructionAndDamage = false;

    syncedSettings().DifficultyIndex = 2;
    EXPECT_EQ(getDifficultyIndex(), 2u);
}

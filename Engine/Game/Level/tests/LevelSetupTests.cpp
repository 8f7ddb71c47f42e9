#include "Engine/Game/Level/LevelSetup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace km
{
namespace
{

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs optionsOf(const LevelSetup& setup)
{
    Pairs out;
    for (const LevelSetupOption& option : setup.InclusionOptions)
        out.emplace_back(option.Criterion.c_str(), option.Value.c_str());
    return out;
}

TEST(LevelSetup, SetInclusionOptionReplacesIgnoringCaseKeepsFirstSpelling)
{
    LevelSetup setup;
    setup.setInclusionOption("GameMode", "CareerMode");
    setup.setInclusionOption("Weather", "Rain");
    setup.setInclusionOption("GameMode", "StoryMode");
    setup.setInclusionOption("gamemode", "DevMode");
    EXPECT_EQ(optionsOf(setup), (Pairs{{"GameMode", "DevMode"}, {"Weather", "Rain"}}));
}

TEST(LevelSetup, SetInclusionOptionsParsesPieces)
{
    const struct
    {
        const char* text;
        Pairs expected;
    } cases[] = {
        {"a=1;;b=2;", {{"a", "1"}, {"b", "2"}}},
        {"a=b=c", {{"a", "b"}}},
        {"a==b", {{"a", "b"}}},
        {";;;", {}},
        {"", {}},
        {"novalue;=only;x=", {}},
        {"A=1;a=2", {{"A", "2"}}},
    };
    for (const auto& c : cases)
    {
        LevelSetup setup;
        setup.setInclusionOptions(c.text);
        EXPECT_EQ(optionsOf(setup), c.expected) << c.text;
    }
    LevelSetup setup;
    setup.setInclusionOptions(nullptr);
    EXPECT_TRUE(setup.InclusionOptions.empty());
}

TEST(LevelSetup, AtMost128PiecesAndLongTexts)
{
    std::string text;
    for (int i = 0; i < 130; ++i)
        text += "criterion_with_a_long_name_" + std::to_string(i) + "=v" + std::to_string(i) + ";";
    ASSERT_GT(text.size(), 512u);
    LevelSetup setup;
    setup.setInclusionOptions(text.c_str());
    ASSERT_EQ(setup.InclusionOptions.size(), 128u);
    EXPECT_STREQ(setup.InclusionOptions[127].Criterion.c_str(), "criterion_with_a_long_name_127");
    EXPECT_STREQ(setup.InclusionOptions[127].Value.c_str(), "v127");
}

TEST(LevelSetup, ClearKeepsTheFourFields)
{
    LoadLevelInfo info;
    LevelSetup& setup = info.Setup;
    setup.Name.assign("Levels/Harbour");
    setup.setInclusionOption("GameMode", "StoryMode");
    setup.DifficultyIndex = 3;
    setup.RoundStartPlayerCount = 4;
    setup.RoundRestartPlayerCount = 5;
    setup.SubLevels.pushBack(CString("sub"));
    setup.DynamicSubLevels.pushBack(CString("dyn"));
    setup.IsSaveGame = true;
    info.BlueprintBundlePreloads.pushBack(CString("bp"));
    info.clear();
    EXPECT_TRUE(setup.Name.empty());
    EXPECT_TRUE(setup.InclusionOptions.empty());
    EXPECT_TRUE(setup.SubLevels.empty());
    EXPECT_TRUE(setup.DynamicSubLevels.empty());
    EXPECT_TRUE(info.BlueprintBundlePreloads.empty());
    EXPECT_EQ(setup.DifficultyIndex, 3u);
    EXPECT_EQ(setup.RoundStartPlayerCount, 4);
    EXPECT_EQ(setup.RoundRestartPlayerCount, 5);
    EXPECT_TRUE(setup.IsSaveGame);
}

struct InclusionTableTest : ::testing::Test
{
    void SetUp() override
    {
        gameMode.Name.assign("GameMode");
        gameMode.Options.pushBack(CString("CareerMode"));
        gameMode.Options.pushBack(CString("StoryMode"));
        weather.Name.assign("Weather");
        weather.Options.pushBack(CString("Rain"));
        table.Criteria.pushBack(&gameMode);
        table.Criteria.pushBack(&weather);
        settings.LayerInclusionTable = &table;
        settings.DefaultLayerInclusion.assign("GameMode=CareerMode;Weather=Rain");
    }
    SubWorldInclusionCriterion gameMode, weather;
    SubWorldInclusion table;
    LayerInclusionGameSettings settings;
};

TEST_F(InclusionTableTest, ResolveChoosesTableTextAndKeepsEarlierChoices)
{
    LevelSetup setup;
    applyDefaultInclusion(setup, &settings);
    LayerInclusionChoices choices;
    resolveLayerInclusion(choices, setup, &settings);
    EXPECT_EQ(choices.choice(&gameMode), gameMode.Options[0].c_str());
    EXPECT_EQ(choices.choice(&weather), weather.Options[0].c_str());

    LevelSetup story;
    story.setInclusionOption("gamemode", "storymode");
    resolveLayerInclusion(choices, story, &settings);
    // The pointer is the table's own text, not a copy of the setup's value.
    EXPECT_EQ(choices.choice(&gameMode), gameMode.Options[1].c_str());
    EXPECT_EQ(choices.choice(&weather), weather.Options[0].c_str());

    LevelSetup unknown;
    unknown.setInclusionOption("GameMode", "Nope");
    resolveLayerInclusion(choices, unknown, &settings);
    EXPECT_EQ(choices.choice(&gameMode), gameMode.Options[1].c_str());

    LayerInclusionChoices untouched;
    resolveLayerInclusion(untouched, story, nullptr);
    LayerInclusionGameSettings noTable;
    resolveLayerInclusion(untouched, story, &noTable);
    EXPECT_EQ(untouched.size(), 0u);
}

TEST_F(InclusionTableTest, Satisfies)
{
    SubWorldInclusionSetting careerOnly;
    careerOnly.Criterion = &gameMode;
    careerOnly.EnabledOptions.pushBack(CString("careermode"));
    SubWorldInclusionSettings sub;
    sub.Settings.pushBack(&careerOnly);

    LayerInclusionChoices choices;
    EXPECT_TRUE(choices.satisfies(nullptr));
    EXPECT_FALSE(choices.satisfies(&sub)); // no choice for the criterion
    choices.set(&gameMode, gameMode.Options[0].c_str());
    EXPECT_TRUE(choices.satisfies(&sub));
    choices.set(&gameMode, gameMode.Options[1].c_str());
    EXPECT_FALSE(choices.satisfies(&sub));

    SubWorldInclusionSetting anyWeather;
    anyWeather.Criterion = &weather;
    SubWorldInclusionSettings open;
    open.Settings.pushBack(&anyWeather);
    EXPECT_TRUE(choices.satisfies(&open));
}

#ifdef KM_FUZZ_CORPUS_DIR
TEST(LevelSetupFuzzCorpus, SeedsParse)
{
    for (const char* seed : {"default", "equals", "many"})
    {
        std::ifstream in(std::string(KM_FUZZ_CORPUS_DIR) + "/LevelSetupFuzz/" + seed);
        ASSERT_TRUE(in.good()) << seed;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LevelSetup setup;
        setup.setInclusionOptions(text.c_str());
        EXPECT_LE(setup.InclusionOptions.size(), 128u);
    }
}
#endif

} // namespace
} // namespace km

#include "Engine/Game/Level/LoadProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km
{
namespace
{

void record(void* context, int32_t percent)
{
    static_cast<std::vector<int32_t>*>(context)->push_back(percent);
}

TEST(LoadProgress, FifteenStepsReportTruncatedRunningTotalThenHundred)
{
    std::vector<int32_t> seen;
    {
        LoadProgress progress;
        progress.setCallback(&record, &seen);
        for (int i = 0; i < 17; ++i)
            progress.reportStep("step");
    }
    const std::vector<int32_t> expected = {6,  13, 20, 26, 33, 40, 46,  53,  60,
                                           66, 73, 80, 86, 93, 99, 100, 100, 100};
    EXPECT_EQ(seen, expected);
}

TEST(LoadProgress, StepIsHundredOverStepCountAsFloat)
{
    LoadProgress progress;
    progress.reportStep("a");
    EXPECT_EQ(progress.value(), 100.0f / 15.0f);
}

TEST(LoadProgress, DestructorHandsHundredAfterFewSteps)
{
    std::vector<int32_t> seen;
    auto* progress = new LoadProgress;
    progress->addRef();
    progress->setCallback(&record, &seen);
    progress->reportStep("one");
    progress->release();
    EXPECT_EQ(seen, (std::vector<int32_t>{6, 100}));
}

TEST(LoadProgress, KeepsLongStepTextWholeAndMarksChanged)
{
    LoadProgress progress;
    EXPECT_FALSE(progress.changed());
    const std::string longText(1000, 'x');
    progress.reportStep(longText.c_str());
    EXPECT_TRUE(progress.changed());
    EXPECT_EQ(std::string(progress.stepText().c_str()), longText);
    progress.clearChanged();
    progress.reportStep("Loading shaders");
    EXPECT_TRUE(progress.changed());
    EXPECT_EQ(std::string(progress.stepText().c_str()), "Loading shaders");
}

} // namespace
} // namespace km

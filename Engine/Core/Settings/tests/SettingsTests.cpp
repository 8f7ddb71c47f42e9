// The "Core" settings defaults.
#include "Engine/Core/Settings/CoreSettings.h"

#include <gtest/gtest.h>

using namespace km;

TEST(CoreSettings, Defaults)
{
    CoreSettings settings;
    EXPECT_EQ(settings.JobProcessorCount, -1);
    EXPECT_EQ(settings.MaxJobThreadCount, 8);
    EXPECT_EQ(&coreSettings(), &coreSettings());
}

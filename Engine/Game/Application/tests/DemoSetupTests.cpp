#include "Engine/Game/Application/DemoSetup.h"
#include "Engine/Game/Application/StartupScript.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace km;

namespace
{

// The files that exist, by exact path.
class FakeProbe final : public DemoFileProbe
{
public:
    FakeProbe(std::initializer_list<const char*> files) : files(files.begin(), files.end()) {}
    bool exists(const char* path) override
    {
        asked.push_back(path);
        return files.count(path) != 0;
    }
    std::set<std::string> files;
    std::vector<std::string> asked;
};

} // namespace

TEST(DemoRecord, SettersFollowTheChangeBitRules)
{
    DemoRecord record;
    EXPECT_TRUE(record.m_recordFile.empty());
    record.setRecordFile("a");
    EXPECT_EQ(record.m_recording, 1);
    EXPECT_EQ(record.m_playing, 0);
    EXPECT_EQ(record.m_changed, 0x12u);
    record.m_changed = 0;
    record.setPlaybackFile("b");
    EXPECT_EQ(record.m_playing, 1);
    EXPECT_EQ(record.m_recording, 0);
    EXPECT_EQ(record.m_changed, 0x9u | 0x2u); // recording was running
    record.m_changed = 0;
    record.setRecordFile("");
    EXPECT_EQ(record.m_recording, 0);
    EXPECT_EQ(record.m_changed, 0x12u | 0x1u); // playing was running
    record.m_changed = 0;
    record.setForcedTickCount(0);
    EXPECT_EQ(record.m_changed, 0u);
    record.setForcedTickCount(3);
    EXPECT_EQ(record.m_changed, 0x40u);
    EXPECT_EQ(record.m_forcedTickCount, 3);
}

TEST(DemoSetup, RecordNamesAreNormalisedAndMadeUnique)
{
    struct Case
    {
        const char* name;
        bool overwrite;
        std::initializer_list<const char*> files;
        const char* expected;
    };
    const Case cases[] = {
        {"runs\\a", false, {}, "/temp/runs/a"},
        {"run", false, {"/temp/run.txt"}, "/temp/run1"},
        {"run", false, {"/temp/run.txt", "/temp/run1.txt"}, "/temp/run2"},
        {"run7", false, {"/temp/run7.txt"}, "/temp/run8"},
        {"run9", false, {"/temp/run9.txt"}, "/temp/run10"},
        {"run", true, {"/temp/run.txt"}, "/temp/run"},
        {"/keep/me", false, {}, "/keep/me"},
    };
    for (const Case& c : cases)
    {
        FakeProbe probe(c.files);
        String out;
        ASSERT_TRUE(makeRecordDemoName(c.name, c.overwrite, probe, out)) << c.name;
        EXPECT_STREQ(out.c_str(), c.expected) << c.name;
    }
}

TEST(DemoSetup, PlaybackNamesFallBackToData)
{
    struct Case
    {
        const char* name;
        std::initializer_list<const char*> files;
        const char* expected;
    };
    const Case cases[] = {
        {"a", {"/temp/a.txt"}, "/temp/a"},  {"a", {}, "/data/a"},
        {"/TEMP/x", {}, "/data/x"},         {"/TeMp/x", {"/TeMp/x.txt"}, "/TeMp/x"},
        {"/other/x", {}, "/data//other/x"}, {"sub\\b", {}, "/data/sub/b"},
    };
    for (const Case& c : cases)
    {
        FakeProbe probe(c.files);
        String out;
        ASSERT_TRUE(makePlaybackDemoName(c.name, probe, out)) << c.name;
        EXPECT_STREQ(out.c_str(), c.expected) << c.name;
    }
}

TEST(DemoSetup, ParentSegmentsAreRefused)
{
    for (const char* name : {"..", "../x", "a/../b", "a\\..\\b", "x/.."})
    {
        FakeProbe probe({});
        String out("unchanged");
        EXPECT_FALSE(makeRecordDemoName(name, false, probe, out)) << name;
        EXPECT_FALSE(makePlaybackDemoName(name, probe, out)) << name;
        EXPECT_STREQ(out.c_str(), "unchanged");
    }
    for (const char* name : {"a..b", "...", "..a/b", "run"})
        EXPECT_FALSE(demoNameHasParentSegment(name)) << name;

    DemoSettings settings;
    settings.RecordDemoFileName.assign("../../etc/x");
    DemoRecord record;
    FakeProbe probe({});
    setupDemo(settings, record, probe);
    EXPECT_EQ(record.m_recording, 0);
    EXPECT_TRUE(record.m_recordFile.empty());
}

TEST(DemoSetup, TimeDemoReplacesTheRecording)
{
    DemoSettings settings;
    settings.RecordDemoFileName.assign("rec");
    settings.TimeDemo.assign("bench");
    settings.ForcedDeltaTickCount = 2;
    DemoRecord record;
    record.m_changed = 0x400 | 0x1;
    FakeProbe probe({"/temp/bench.txt"});
    setupDemo(settings, record, probe);
    EXPECT_TRUE(settings.RecordDemoFileName.empty());
    EXPECT_STREQ(settings.PlaybackDemoFileName.c_str(), "bench");
    EXPECT_EQ(record.m_playing, 1);
    EXPECT_EQ(record.m_recording, 0);
    EXPECT_STREQ(record.m_playbackFile.c_str(), "/temp/bench");
    EXPECT_EQ(record.m_forcedTickCount, 2);
    EXPECT_EQ(record.m_changed, 0x400u); // only 0x400 survives
}

TEST(DemoSetup, PauseOnStartupStopsTheRecordingAndPauses)
{
    DemoSettings settings;
    settings.RecordDemoFileName.assign("rec");
    settings.PauseOnStartup = true;
    DemoRecord record;
    FakeProbe probe({});
    setupDemo(settings, record, probe);
    EXPECT_STREQ(record.m_recordFile.c_str(), "/temp/rec");
    EXPECT_EQ(record.m_recording, 0);
    EXPECT_EQ(record.m_paused, 1);
    EXPECT_EQ(record.m_changed, 0u);
}

TEST(DemoSetup, NothingSetChangesNothing)
{
    DemoSettings settings;
    DemoRecord record;
    FakeProbe probe({});
    setupDemo(settings, record, probe);
    EXPECT_EQ(record.m_playing + record.m_recording + record.m_paused, 0);
    EXPECT_TRUE(probe.asked.empty());
}

TEST(DemoSetup, TheRecordIsPublished)
{
    DemoRecord record;
    publishDemoRecord(&record);
    EXPECT_EQ(publishedDemoRecord(), &record);
    publishDemoRecord(nullptr);
    EXPECT_EQ(publishedDemoRecord(), nullptr);
}

// Four-character codes, the process stamp and the event path (on own managers and on the
// single one through the entry points).
#include "TelemetryTestTypes.h"

#include "Engine/Core/Settings/MachineName.h"
#include "Platform/System/Calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace km;

static_assert(makeFourCC("GAME") == 0x47414D45);

TEST(TelemetryFourCC, FirstCharacterInTheMostSignificantByte)
{
    // Oracle: the four bytes read as one big-endian word.
    const char* codes[] = {"GAME", "SESS", "STRT", "gmod", "cdur", "mapv", "RACE", "AUTO"};
    for (const char* text : codes)
    {
        char code[5] = {text[0], text[1], text[2], text[3], 0};
        uint32_t word = 0;
        std::memcpy(&word, code, 4);
        EXPECT_EQ(makeFourCC(code), __builtin_bswap32(word)) << text;
    }
    EXPECT_EQ(makeFourCC("GAME"), 0x47414D45u);
    EXPECT_EQ(makeFourCC("gmod"), 0x676D6F64u);
}

TEST(TelemetryStamp, MachineNameDashUnixSeconds)
{
    const int64_t before = Platform::currentTimeSeconds();
    TelemetryManager manager;
    const int64_t after = Platform::currentTimeSeconds();

    const std::string stamp = manager.processStamp();
    const std::string machine = getMachineName();
    ASSERT_EQ(stamp.compare(0, machine.size() + 1, machine + "-"), 0) << stamp;
    const std::string digits = stamp.substr(machine.size() + 1);
    ASSERT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << stamp;
    const uint64_t seconds = std::strtoull(digits.c_str(), nullptr, 10);
    EXPECT_GE(seconds, uint64_t(uint32_t(before)));
    EXPECT_LE(seconds, uint64_t(uint32_t(after)));
    EXPECT_STREQ(manager.lastTypeName(), "");
}

TEST(TelemetryStamp, SameSecondSameMachineSameStamp)
{
    // Retry when a second boundary falls between the two managers.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const int64_t before = Platform::currentTimeSeconds();
        TelemetryManager first;
        TelemetryManager second;
        if (Platform::currentTimeSeconds() != before)
            continue;
        EXPECT_STREQ(first.processStamp(), second.processStamp());
        return;
    }
    FAIL() << "the clock never stayed within one second";
}

TEST(TelemetryEvents, NoSinkAnswers255AndLaterCallsDoNothing)
{
    TelemetryManager manager;
    const uint8_t handle =
        manager.beginEvent(makeFourCC("GAME"), makeFourCC("SESS"), makeFourCC("STRT"));
    EXPECT_EQ(handle, 255);
    manager.addInt(handle, makeFourCC("mtch"), 3);
    manager.addInt64(handle, makeFourCC("cdur"), 90);
    manager.addFloat(handle, makeFourCC("diff"), 0.5f);
    manager.addString(handle, makeFourCC("gmod"), "Race");
    manager.sendEvent(handle);

    // A sink installed afterwards has seen none of it.
    RecordingSink sink;
    manager.setEventSink(&sink);
    EXPECT_TRUE(sink.calls().empty());
}

TEST(TelemetryEvents, EveryStepReachesTheSinkUnchanged)
{
    TelemetryManager manager;
    RecordingSink sink(42);
    manager.setEventSink(&sink);
    const uint8_t handle =
        manager.beginEvent(makeFourCC("GAME"), makeFourCC("SESS"), makeFourCC("STRT"));
    EXPECT_EQ(handle, 42);
    manager.addString(handle, makeFourCC("gmod"), "TimeTrial");
    manager.addInt64(handle, makeFourCC("cdur"), -5000000000ll);
    manager.addString(handle, makeFourCC("mapv"), "Undefined");
    manager.addInt(handle, makeFourCC("rond"), -2);
    manager.addFloat(handle, makeFourCC("diff"), 1.25f);
    manager.sendEvent(handle);
    // The handle is passed through as given, 255 included.
    manager.addInt(255, makeFourCC("mtch"), 1);
    manager.sendEvent(255);

    const std::vector<std::string> expected = {
        "begin 47414D45 53455353 53545254",
        "string 42 676D6F64 TimeTrial",
        "int64 42 63647572 -5000000000",
        "string 42 6D617076 Undefined",
        "int 42 726F6E64 -2",
        "float 42 64696666 1.25",
        "send 42",
        "int 255 6D746368 1",
        "send 255",
    };
    EXPECT_EQ(sink.calls(), expected);
}

TEST(TelemetryEvents, ReplacingOrRemovingTheSinkDestroysNothing)
{
    TelemetryManager manager;
    RecordingSink first(1);
    RecordingSink second(2);
    manager.setEventSink(&first);
    EXPECT_EQ(manager.beginEvent(1, 2, 3), 1);
    manager.setEventSink(&second);
    EXPECT_EQ(manager.beginEvent(1, 2, 3), 2);
    manager.setEventSink(nullptr);
    EXPECT_EQ(manager.beginEvent(1, 2, 3), 255);
    manager.sendEvent(2);
    EXPECT_EQ(first.calls().size(), 1u);
    EXPECT_EQ(second.calls().size(), 1u);
}

TEST(TelemetrySingle, EntryPointsUseTheOneManager)
{
    TelemetryManager* manager = telemetryManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(telemetryManager(), manager);

    telemetrySetEventSink(nullptr);
    const uint8_t none =
        telemetryBeginEvent(makeFourCC("GAME"), makeFourCC("SESS"), makeFourCC("STRT"));
    EXPECT_EQ(none, 255);
    telemetryAddString(none, makeFourCC("gmod"), "Race");
    telemetrySend(none);

    RecordingSink sink(9);
    telemetrySetEventSink(&sink);
    const uint8_t handle =
        telemetryBeginEvent(makeFourCC("RACE"), makeFourCC("LAPS"), makeFourCC("DONE"));
    telemetryAddInt(handle, makeFourCC("lapn"), 3);
    telemetryAddInt64(handle, makeFourCC("time"), 81234);
    telemetryAddFloat(handle, makeFourCC("sped"), 2.5f);
    telemetryAddString(handle, makeFourCC("car "), "GT");
    telemetrySend(handle);
    telemetrySetEventSink(nullptr);

    const std::vector<std::string> expected = {
        "begin 52414345 4C415053 444F4E45",
        "int 9 6C61706E 3",
        "int64 9 74696D65 81234",
        "float 9 73706564 2.5",
        "string 9 63617220 GT",
        "send 9",
    };
    EXPECT_EQ(sink.calls(), expected);
}

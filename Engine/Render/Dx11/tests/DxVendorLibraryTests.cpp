#include "Engine/Render/Dx11/DxVendorLibrary.h"

#include "ScriptedVendor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace km
{
using test::ScriptedVendor;

namespace
{
uint32_t wordAt(const uint8_t* bytes, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value; // the test machine is little-endian, as the layouts are
}
} // namespace

TEST(DxVendorLibrary, XpEscapeInputIsByteExact)
{
    uint8_t input[kAmdXpEscapeInputSize];
    std::memset(input, 0xCD, sizeof input);
    buildAmdXpEscapeInput(input);
    const uint8_t expected[24] = {0x10, 0, 0, 0, 0x34, 0x01, 0x40, 0, 0, 0, 0, 0,
                                  0,    0, 0, 0, 0x40, 0,    0,    0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(input, expected, sizeof expected), 0);
    for (size_t i = sizeof expected; i < sizeof input; ++i)
        EXPECT_EQ(input[i], 0) << i;
}

TEST(DxVendorLibrary, KernelEscapeDataIsByteExact)
{
    uint8_t data[kAmdKmtEscapeDataSize];
    std::memset(data, 0xCD, sizeof data);
    buildAmdKmtEscapeData(data);
    ASSERT_EQ(sizeof data, 536u);
    const std::pair<size_t, uint32_t> words[] = {
        {0x00, 0x80},     {0x04, 0x10000}, {0x08, 0x03000003}, {0x80, 0x50},  {0x84, 0x10},
        {0x88, 0x400134}, {0x94, 0x40},    {0x98, 1},          {0xD4, 0x140}, {0xD8, 0x140}};
    uint8_t expected[536] = {};
    for (const auto& [offset, value] : words)
    {
        for (int i = 0; i < 4; ++i)
            expected[offset + i] = uint8_t(value >> (8 * i));
        EXPECT_EQ(wordAt(data, offset), value) << offset;
    }
    EXPECT_EQ(std::memcmp(data, expected, sizeof data), 0);
}

TEST(DxVendorLibrary, VersionPairsReadAsScanfDoes)
{
    struct Case
    {
        const char* text;
        int32_t major;
        int32_t minor;
        int32_t parts;
    };
    const Case cases[] = {
        {"11.6", 11, 6, 2},      {"12.1", 12, 1, 2},
        {"11.5 beta", 11, 5, 2}, {"11", 11, 0, 1},
        {"11.", 11, 0, 1},       {"Catalyst 11.6", 0, 0, 0},
        {"", 0, 0, 0},           {" 9.12", 9, 12, 2},
        {"-3.4", -3, 4, 2},      {"8.850-110503a", 8, 850, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        int32_t major = 99;
        int32_t minor = 99;
        EXPECT_EQ(readDriverVersionPair(c.text, major, minor), c.parts);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
    }
    int32_t major = 5;
    int32_t minor = 5;
    EXPECT_EQ(readDriverVersionPair(nullptr, major, minor), 0);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
}

TEST(DxVendorLibrary, AmdVersionsAnswerAnIntCodeForEachOutcome)
{
    char driver[256] = "unchanged";
    char catalyst[256] = "unchanged";
    char link[256] = "unchanged";

    // No library file at all: -2, and the texts are left alone.
    NullDxVendorLibrary none;
    EXPECT_EQ(getAmdDriverVersions(none, driver, catalyst, link), AmdVersions_NoLibrary);
    EXPECT_EQ(int32_t(AmdVersions_NoLibrary), -2);
    EXPECT_STREQ(catalyst, "unchanged");

    // The second file name is tried; an entry point missing gives -1.
    ScriptedVendor missing;
    missing.haveAdl("atiadlxy.dll");
    missing.adlEntryPoints.erase("ADL_Graphics_Versions_Get");
    EXPECT_EQ(getAmdDriverVersions(missing, driver, catalyst, link), AmdVersions_MissingEntryPoint);
    EXPECT_EQ(missing.adlLoaded, 0); // unloaded again

    // The library failing: 0.
    ScriptedVendor failing;
    failing.haveAdl();
    failing.versionsResult = ADL_ERR;
    EXPECT_EQ(getAmdDriverVersions(failing, driver, catalyst, link), AmdVersions_LibraryFailed);
    EXPECT_EQ(failing.adlDestroyed, 1);
    EXPECT_EQ(failing.adlLoaded, 0);
    ScriptedVendor notCreated;
    notCreated.haveAdl();
    notCreated.createResult = ADL_ERR;
    EXPECT_EQ(getAmdDriverVersions(notCreated, driver, catalyst, link), AmdVersions_LibraryFailed);

    // Success: 1, the three texts copied, the context made for connected adapters only.
    ScriptedVendor good;
    good.haveAdl();
    EXPECT_EQ(getAmdDriverVersions(good, driver, catalyst, link), AmdVersions_Ok);
    EXPECT_STREQ(driver, "8.850-110503a");
    EXPECT_STREQ(catalyst, "11.5");
    EXPECT_STREQ(link, "http://example.invalid/catalyst");
    EXPECT_EQ(good.createdConnectedOnly, 1);
    EXPECT_EQ(good.adlDestroyed, 1);
    EXPECT_EQ(good.adlLoaded, 0);

    // A text that fills its 256 bytes unterminated stays within them.
    ScriptedVendor longText;
    longText.haveAdl();
    longText.catalystText = std::string(300, '7');
    EXPECT_EQ(getAmdDriverVersions(longText, driver, catalyst, link), AmdVersions_Ok);
    EXPECT_EQ(std::strlen(catalyst), 255u);
}

TEST(DxVendorLibrary, AmdGpuCountThroughTheDisplayContext)
{
    ScriptedVendor vendor;
    vendor.osMajor = 5;
    vendor.escapeCount = 3;
    uint32_t count = 0;
    EXPECT_TRUE(getAmdGpuCount(vendor, &count));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(vendor.extEscapeCode, 0x7306u);
    ASSERT_EQ(vendor.extEscapeInput.size(), 80u);
    EXPECT_EQ(wordAt(vendor.extEscapeInput.data(), 4), 0x400134u);
    EXPECT_EQ(vendor.extEscapeOutputSize, 320u);

    vendor.extEscapeResult = -1;
    EXPECT_FALSE(getAmdGpuCount(vendor, &count));
    EXPECT_EQ(count, 1u);
    vendor.extEscapeResult = 0;
    vendor.escapeCount = 0;
    EXPECT_FALSE(getAmdGpuCount(vendor, &count));
    EXPECT_EQ(count, 1u);
}

TEST(DxVendorLibrary, AmdGpuCountThroughTheKernelEscape)
{
    ScriptedVendor vendor;
    vendor.haveKernelEscape();
    vendor.escapeCount = 2;
    uint32_t count = 0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(getAmdGpuCount(vendor, &count));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(vendor.openedDevice, "\\\\.\\DISPLAY2"); // the primary device
    ASSERT_EQ(vendor.kmtData.size(), 536u);
    EXPECT_EQ(wordAt(vendor.kmtData.data(), 0x08), 0x03000003u);
    EXPECT_EQ(vendor.systemLoaded, 0); // both libraries unloaded

    vendor.kmtStatus = -5;
    EXPECT_FALSE(getAmdGpuCount(vendor, &count));
    EXPECT_EQ(count, 1u);
}

TEST(DxVendorLibrary, KernelEscapeComplaintsGoToStandardOutput)
{
    struct Case
    {
        const char* name;
        void (*script)(ScriptedVendor&);
        const char* output;
    };
    const Case cases[] = {
        {"no user32", [](ScriptedVendor& v) { v.systemLibraries.erase("user32.dll"); },
         "ERROR: Could Not Load user32.dll\n"},
        {"no EnumDisplayDevicesA",
         [](ScriptedVendor& v) { v.systemEntryPoints["user32.dll"].clear(); },
         "ERROR: Could Not Find Required procs in user32.dll\n"},
        {"no gdi32", [](ScriptedVendor& v) { v.systemLibraries.erase("gdi32.dll"); },
         "ERROR: Could Not Load gdi32.dll\n"},
        {"no escape",
         [](ScriptedVendor& v) { v.systemEntryPoints["gdi32.dll"].erase("D3DKMTEscape"); },
         "ERROR: \n\tCould Not Find D3DKMTEscape in gdi32.dll\n"},
        {"no open",
         [](ScriptedVendor& v)
         { v.systemEntryPoints["gdi32.dll"].erase("D3DKMTOpenAdapterFromHdc"); },
         "ERROR: \n\tCould Not Find D3DKMTOpenAdapterFromHdc in gdi32.dll\n"},
        {"neither", [](ScriptedVendor& v) { v.systemEntryPoints["gdi32.dll"].clear(); },
         "ERROR: \n\tCould Not Find D3DKMTEscape in gdi32.dll\n\tCould Not Find "
         "D3DKMTOpenAdapterFromHdc in gdi32.dll\n"},
        {"no primary", [](ScriptedVendor& v) { v.displayDevices.resize(1); },
         "ERROR: Could Not Get Primary Adapter Handle\n"},
        {"adapter does not open", [](ScriptedVendor& v) { v.adapterOpens = false; },
         "ERROR: Could Not Get Primary Adapter Handle\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedVendor vendor;
        vendor.haveKernelEscape();
        vendor.escapeCount = 2;
        c.script(vendor);
        uint32_t count = 0;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(getAmdGpuCount(vendor, &count));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(vendor.systemLoaded, 0);
    }
}

TEST(DxVendorLibrary, TheProcessLibraryIsNullUntilSet)
{
    DxVendorLibrary& initial = dxVendorLibrary();
    EXPECT_NE(dynamic_cast<NullDxVendorLibrary*>(&initial), nullptr);
    EXPECT_NE(initial.NvAPI_Initialize(), NVAPI_OK);
    EXPECT_FALSE(initial.adlLoad("atiadlxx.dll"));
    ScriptedVendor vendor;
    {
        test::VendorScope scope(vendor);
        EXPECT_EQ(&dxVendorLibrary(), &vendor);
    }
    EXPECT_EQ(&dxVendorLibrary(), &initial);
}

} // namespace km

#include "Engine/Render/Dx11/DxRenderer.h"

#include "DxTestSupport.h"
#include "ScriptedVendor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace km
{
using namespace Platform;
using test::BoxRecorder;
using test::DxRendererTest;
using test::ScriptedVendor;
using test::useLanguage;
using test::VendorScope;

namespace
{

bool called(const ScriptedVendor& vendor, const std::string& call)
{
    return std::find(vendor.calls.begin(), vendor.calls.end(), call) != vendor.calls.end();
}

// Ends a death-test child: code 0 and "CHECKS-OK" when problems is empty.
[[noreturn]] void finishChild(const std::string& problems)
{
    if (problems.empty())
    {
        std::fputs("CHECKS-OK\n", stderr);
        std::fflush(stderr);
        std::_Exit(0);
    }
    std::fprintf(stderr, "CHECKS-FAILED\n%s\n", problems.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

void check(std::string& problems, bool ok, const std::string& what)
{
    if (!ok)
        problems += what + "\n";
}

} // namespace

TEST_F(DxRendererTest, AbsentVendorLeavesTheDefaultsAndShowsNothing)
{
    // A third vendor's adapter runs both checks; neither finds its library.
    setStandInConfig(vendorConfig(0x8086));
    ScriptedVendor vendor;
    VendorScope scope(vendor);
    BoxRecorder boxes;
    testing::internal::CaptureStdout();
    DxRenderer renderer(g_defaultAllocator, settings);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(called(vendor, "NvAPI_Initialize"));
    EXPECT_TRUE(called(vendor, "adlLoad atiadlxx.dll"));
    EXPECT_TRUE(called(vendor, "adlLoad atiadlxy.dll"));
    // The AMD versions answer "not available" (-2), and that is not taken for success: the
    // driver text stays "Unknown". The GPU-count path still runs (and finds no user32).
    EXPECT_STREQ(renderer.getAdapterInfo().driverVersion, "Unknown");
    EXPECT_EQ(output, "ERROR: Could Not Load user32.dll\n");
    EXPECT_EQ(renderer.getAdapterInfo().gpuCount, 1u);
    EXPECT_EQ(renderer.getAdapterInfo().afrGroupCount, 1u);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DxRendererTest, ChecksRunByVendor)
{
    struct Case
    {
        uint32_t vendorId;
        bool nvidia;
        bool amd;
    };
    for (const Case& c : {Case{kVendorNvidia, true, false}, Case{kVendorAmd, false, true},
                          Case{0x5333, true, true}})
    {
        setStandInConfig(vendorConfig(c.vendorId));
        ScriptedVendor vendor;
        vendor.osMajor = 5; // the quiet display-context path
        VendorScope scope(vendor);
        DxRenderer renderer(g_defaultAllocator, settings);
        EXPECT_EQ(called(vendor, "NvAPI_Initialize"), c.nvidia) << std::hex << c.vendorId;
        EXPECT_EQ(called(vendor, "adlLoad atiadlxx.dll"), c.amd) << std::hex << c.vendorId;
    }
}

TEST_F(DxRendererTest, TheProcessLibraryFindsNoVendorHere)
{
    BoxRecorder boxes;
    testing::internal::CaptureStdout();
    setStandInConfig(vendorConfig(0x8086));
    DxRenderer renderer(g_defaultAllocator, settings);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(renderer.getAdapterInfo().driverVersion, "Unknown");
    EXPECT_EQ(renderer.getAdapterInfo().gpuCount, 1u);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DxRendererTest, OldNvidiaDriverWarnsOncePerRun)
{
    // Each run is a fresh process: the warning's once-per-run flag starts clear.
    for (bool french : {false, true})
    {
        EXPECT_EXIT(
            {
                useLanguage(french);
                ScriptedVendor vendor;
                vendor.nvPresent = true;
                vendor.displayDriverVersions = {18584};
                setDxVendorLibrary(&vendor);
                std::string problems;
                {
                    BoxRecorder boxes;
                    DxRenderer first(g_defaultAllocator, settings);
                    check(problems, std::string(first.getAdapterInfo().driverVersion) == "18584",
                          "driver text");
                    check(problems, boxes.boxes.size() == 1, "one box");
                    if (boxes.boxes.size() == 1)
                    {
                        const std::string text =
                            french ? "Version de pilote NVIDIA GeForce d\xc3\xa9tect\xc3\xa9"
                                     "e: 185.84. Version du pilote recommand\xc3\xa9"
                                     "e: 185.85. Veuillez mettre \xc3\xa0 jour le pilote en "
                                     "visitant http://www.nvidia.com/Download/index.aspx avant de "
                                     "jouer au jeu."
                                   : "Detected NVIDIA GeForce driver version 185.84. The "
                                     "recommended driver version is 185.85. Please update drivers "
                                     "at http://www.nvidia.com/Download/index.aspx before playing "
                                     "the game.";
                        const std::string caption =
                            french ? "Veuillez mettre \xc3\xa0 jour le pilote NVIDIA GeForce"
                                   : "Please update NVIDIA GeForce driver";
                        check(problems, boxes.boxes[0].text == text,
                              "text: " + boxes.boxes[0].text);
                        check(problems, boxes.boxes[0].caption == caption,
                              "caption: " + boxes.boxes[0].caption);
                        check(problems, boxes.boxes[0].type == MB_ICONERROR, "icon");
                    }
                }
                {
                    // A second enumeration in the same run does not warn again.
                    BoxRecorder boxes;
                    DxRenderer second(g_defaultAllocator, settings);
                    check(problems, boxes.boxes.empty(), "second box");
                }
                finishChild(problems);
            },
            testing::ExitedWithCode(0), "CHECKS-OK");
    }
}

TEST_F(DxRendererTest, NvidiaWarningNeedsAnOlderDriverAndMinDriverRequired)
{
    struct Case
    {
        uint32_t version;
        uint32_t required;
        bool minDriverRequired;
        bool warns;
    };
    const Case cases[] = {
        {18585, 18585, true, false}, {18586, 18585, true, false}, {18584, 18585, false, false},
        {28026, 28100, true, true},  {9901, 10005, true, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EXIT(
            {
                ScriptedVendor vendor;
                vendor.nvPresent = true;
                vendor.displayDriverVersions = {c.version};
                setDxVendorLibrary(&vendor);
                settings->NvidiaMinDriverVersion = c.required;
                settings->MinDriverRequired = c.minDriverRequired;
                BoxRecorder boxes;
                DxRenderer renderer(g_defaultAllocator, settings);
                std::string problems;
                check(problems, boxes.boxes.size() == (c.warns ? 1u : 0u), "box count");
                if (c.version == 9901 && !boxes.boxes.empty())
                    check(problems,
                          boxes.boxes[0].text.find("version 99.01. The recommended driver "
                                                   "version is 100.05.") != std::string::npos,
                          boxes.boxes[0].text);
                finishChild(problems);
            },
            testing::ExitedWithCode(0), "CHECKS-OK")
            << c.version;
    }
}

TEST_F(DxRendererTest, NvidiaLastHandleWinsAndGpusCount)
{
    ScriptedVendor vendor;
    vendor.nvPresent = true;
    vendor.displayDriverVersions = {28026, 30142};
    vendor.physicalGpus = 2;
    VendorScope scope(vendor);
    settings->MinDriverRequired = false;
    DxRenderer renderer(g_defaultAllocator, settings);
    EXPECT_STREQ(renderer.getAdapterInfo().driverVersion, "30142");
    EXPECT_EQ(renderer.getAdapterInfo().gpuCount, 2u);
    EXPECT_EQ(renderer.getAdapterInfo().afrGroupCount, 2u);

    // One GPU leaves the counts; no NVIDIA driver leaves everything.
    ScriptedVendor single;
    single.nvPresent = true;
    single.physicalGpus = 1;
    setDxVendorLibrary(&single);
    DxRenderer one(g_defaultAllocator, settings);
    EXPECT_EQ(one.getAdapterInfo().gpuCount, 1u);
    EXPECT_STREQ(one.getAdapterInfo().driverVersion, "Unknown");
}

TEST_F(DxRendererTest, AmdVersionsCompareAsMajorThenMinor)
{
    struct Case
    {
        const char* catalyst;
        const char* required;
        bool minDriverRequired;
        bool warns;
        const char* shown; // "major.minor" in the text
    };
    const Case cases[] = {
        {"11.5", "11.6", true, true, "11.5"},    {"12.1", "11.6", true, false, nullptr},
        {"11.6", "11.6", true, false, nullptr},  {"10.12", "11.6", true, true, "10.12"},
        {"Catalyst", "11.6", true, true, "0.0"}, {"11.5", "11.6", false, false, nullptr},
        {"11.7", "11", true, false, nullptr},    {"11.5", "bad", true, false, nullptr},
    };
    setStandInConfig(vendorConfig(kVendorAmd));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.catalyst << " vs " << c.required);
        ScriptedVendor vendor;
        vendor.haveAdl();
        vendor.osMajor = 5;
        vendor.catalystText = c.catalyst;
        VendorScope scope(vendor);
        settings->AmdMinDriverVersion.assign(c.required);
        settings->MinDriverRequired = c.minDriverRequired;
        BoxRecorder boxes;
        DxRenderer renderer(g_defaultAllocator, settings);
        EXPECT_EQ(std::string(renderer.getAdapterInfo().driverVersion),
                  std::string(c.catalyst) + " (8.850-110503a)");
        ASSERT_EQ(boxes.boxes.size(), c.warns ? 1u : 0u);
        if (c.warns)
        {
            EXPECT_EQ(boxes.boxes[0].caption, "Please update AMD Radeon driver");
            EXPECT_EQ(boxes.boxes[0].type, MB_ICONERROR);
            EXPECT_EQ(boxes.boxes[0].text,
                      std::string("Detected AMD Radeon driver version ") + c.shown +
                          ". The recommended driver version is 11.6. Please update drivers at "
                          "http://support.amd.com before playing the game.");
        }
    }
}

TEST_F(DxRendererTest, AmdWarningInFrench)
{
    setStandInConfig(vendorConfig(kVendorAmd));
    useLanguage(true);
    ScriptedVendor vendor;
    vendor.haveAdl();
    vendor.osMajor = 5;
    VendorScope scope(vendor);
    BoxRecorder boxes;
    DxRenderer renderer(g_defaultAllocator, settings);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Veuillez mettre \xc3\xa0 jour le pilote AMD Radeon");
    EXPECT_EQ(boxes.boxes[0].text, "Version de pilote AMD Radeon d\xc3\xa9tect\xc3\xa9"
                                   "e: 11.5. Version du pilote recommand\xc3\xa9"
                                   "e: 11.6. Veuillez mettre \xc3\xa0 jour le pilote en visitant "
                                   "http://support.amd.com avant de jouer au jeu.");
}

TEST_F(DxRendererTest, AmdGpuCountsFromTwoToFourAreTaken)
{
    setStandInConfig(vendorConfig(kVendorAmd));
    struct Case
    {
        uint32_t escaped;
        uint32_t taken;
    };
    for (const Case& c :
         {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 4}, Case{5, 1}, Case{8, 1}})
    {
        ScriptedVendor vendor;
        vendor.osMajor = 5;
        vendor.escapeCount = c.escaped;
        VendorScope scope(vendor);
        DxRenderer renderer(g_defaultAllocator, settings);
        EXPECT_EQ(renderer.getAdapterInfo().gpuCount, c.taken) << c.escaped;
        EXPECT_EQ(renderer.getAdapterInfo().afrGroupCount, c.taken) << c.escaped;
    }
}

TEST_F(DxRendererTest, AfrIndexFollowsSliOrTheFrameCounter)
{
    // NVIDIA with two GPUs: the SLI state gives the groups and the index.
    ScriptedVendor vendor;
    vendor.nvPresent = true;
    vendor.physicalGpus = 2;
    VendorScope scope(vendor);
    DxRenderer renderer(g_defaultAllocator, settings);
    renderer.init(nullptr, 0);
    vendor.sliAnswers = true;
    vendor.sliState.numAFRGroups = 3;
    vendor.sliState.currentAFRIndex = 2;
    renderer.setFrameCount(7);
    renderer.updateAfrIndex();
    EXPECT_EQ(renderer.getAdapterInfo().afrGroupCount, 3u);
    EXPECT_EQ(renderer.getAdapterInfo().afrIndex, 2u);
    // The query failing: the frame counter modulo the group count.
    vendor.sliAnswers = false;
    renderer.setFrameCount(8);
    renderer.updateAfrIndex();
    EXPECT_EQ(renderer.getAdapterInfo().afrIndex, 8u % 3u);

    // One GPU: no query, index from the counter (always 0).
    ScriptedVendor single;
    setDxVendorLibrary(&single);
    DxRenderer plain(g_defaultAllocator, settings);
    plain.setFrameCount(5);
    plain.updateAfrIndex();
    EXPECT_EQ(plain.getAdapterInfo().afrIndex, 0u);
    EXPECT_FALSE(called(single, "NvAPI_D3D_GetCurrentSLIState"));
}

TEST_F(DxRendererTest, StereoIsDrivenThroughTheVendorLibrary)
{
    ScriptedVendor vendor;
    vendor.nvPresent = true;
    vendor.nvCreateSucceeds = true;
    vendor.stereoEnabled = false; // enabled by the renderer
    VendorScope scope(vendor);
    settings->NvStereoEnable = true;
    DxRenderer renderer(g_defaultAllocator, settings);
    renderer.init(nullptr, 0);
    const std::vector<std::string> creation(vendor.calls.begin() + 1, vendor.calls.end());
    const std::vector<std::string> expectedCreation = {
        "NvAPI_Stereo_SetDriverMode 2", "NvAPI_Stereo_IsEnabled",
        "NvAPI_Stereo_Enable",          "NvAPI_Stereo_IsEnabled",
        "NvAPI_D3D11_CreateDevice",     "NvAPI_Stereo_CreateHandleFromIUnknown",
        "NvAPI_D3D_GetCurrentSLIState",
    };
    EXPECT_EQ(creation, expectedCreation);
    ASSERT_NE(renderer.getStereoHandle(), nullptr);

    // Inactive: nothing is sent for the eyes.
    renderer.updateStereo();
    EXPECT_TRUE(called(vendor, "NvAPI_Stereo_Activate"));
    EXPECT_FALSE(renderer.isStereoActive());
    renderer.setStereoEye(true);
    EXPECT_TRUE(vendor.activeEyes.empty());

    // Active: separation is percentage x 0.01 x eye separation; the eyes are 2 (left), 1.
    vendor.stereoActive = true;
    vendor.eyeSeparation = 6.5f;
    vendor.separationPercent = 40.0f;
    vendor.convergence = 1.25f;
    renderer.updateStereo();
    EXPECT_TRUE(renderer.isStereoActive());
    EXPECT_FLOAT_EQ(renderer.getStereoSeparation(), 40.0f * 0.01f * 6.5f);
    EXPECT_FLOAT_EQ(renderer.getStereoConvergence(), 1.25f);
    renderer.setStereoEye(true);
    renderer.setStereoEye(false);
    EXPECT_EQ(vendor.activeEyes, (std::vector<uint32_t>{2, 1}));

    // Switched off in the settings: deactivated.
    settings->NvStereoEnable = false;
    vendor.stereoActive = false;
    renderer.updateStereo();
    EXPECT_TRUE(called(vendor, "NvAPI_Stereo_Deactivate"));
    EXPECT_FALSE(renderer.isStereoActive());
}

TEST_F(DxRendererTest, StereoOffDisablesItAndMakesNoHandle)
{
    ScriptedVendor vendor;
    vendor.nvPresent = true;
    vendor.nvCreateSucceeds = true;
    VendorScope scope(vendor);
    DxRenderer renderer(g_defaultAllocator, settings);
    renderer.init(nullptr, 0);
    EXPECT_TRUE(called(vendor, "NvAPI_Stereo_Disable"));
    EXPECT_FALSE(called(vendor, "NvAPI_Stereo_CreateHandleFromIUnknown"));
    EXPECT_EQ(renderer.getStereoHandle(), nullptr);
    renderer.updateStereo(); // without a handle: nothing
    EXPECT_FALSE(called(vendor, "NvAPI_Stereo_Deactivate"));
}

} // namespace km

#include "Engine/Render/Dx11/DxMessages.h"
#include "Engine/Render/Dx11/DxRenderer.h"

#include "DxTestSupport.h"
#include "ScriptedVendor.h"

#include <gtest/gtest.h>

#include <string>

namespace km
{
using namespace Platform;
using test::DxRendererTest;
using test::ScriptedVendor;
using test::ShownBox;
using test::useLanguage;
using test::VendorScope;

using test::errorBox;
using test::reportText;

namespace
{

const char* const kNoAdapterEnglish =
    "Failed to initialize display adapter.\nPlease ensure your video card is compatible and the "
    "drivers for it installed.\nUsually this is a result of missing vendor specific drivers.";
const char* const kNoAdapterCaptionEnglish = "Please check graphics card and associated drivers.";
const char* const kNoAdapterFrench =
    "\xc3\x89"
    "chec d'initialisation de la carte graphique.\nVerifier que votre carte vid\xc3\xa9"
    "o est compatible avec les pilotes install\xc3\xa9s.\nHabituellement, cela est un r\xc3\xa9"
    "sultat de pilotes manquants sp\xc3\xa9"
    "cifique au fournisseur.";
const char* const kNoAdapterCaptionFrench =
    "S'il vous pla\xc3\xaet v\xc3\xa9rifiez la carte graphique et les pilotes associ\xc3\xa9s.";

std::string deviceErrorText(bool french, const char* level, HRESULT hr, bool debugInfo)
{
    std::string text;
    if (french)
    {
        text = std::string("Impossible de cr\xc3\xa9"
                           "er un dispositif D3D pour la version: ") +
               level +
               " sur l'adaptateur \"Stand-in graphics adapter\" avec le pilote "
               "\"Unknown\". L'erreur \xc3\xa9tant " +
               DXGetErrorString(hr) + " (\"" + DXGetErrorDescription(hr) + "\").\n" +
               "Ce probl\xc3\xa8me est li\xc3\xa9 au fait que le processeur graphique (GPU) n'est "
               "pas compatible avec la version minimale require de DirectX.\n"
               "Pour les GPU NVIDIA, la compatibilit\xc3\xa9 avec DirectX 10.0 est require. \n"
               "Pour les GPU AMD et les GPU d'autres fabricants, la compatibilit\xc3\xa9 avec "
               "DirectX 10.1 est requise.\n";
    }
    else
    {
        text = std::string("Failed creating D3D device of at least version ") + level +
               " on adapter \"Stand-in graphics adapter\" with driver \"Unknown\". Error is " +
               DXGetErrorString(hr) + " (\"" + DXGetErrorDescription(hr) + "\").\n" +
               "This is typically caused by not having the minimum required DirectX support in "
               "the GPU.\nFor NVIDIA GPUs, DirectX 10.0 support is required. \nFor AMD and GPUs "
               "from other vendors, DirectX 10.1 support is required.\n";
    }
    if (debugInfo)
    {
        text += "\n\"Render.DebugInfoEnable\" was also enabled which requires the DirectX SDK to "
                "be installed\n";
    }
    return text;
}

} // namespace

TEST_F(DxRendererTest, NoAdapterShowsItsBoxAndExits)
{
    StandInConfig config;
    config.adapters.clear();
    setStandInConfig(config);
    EXPECT_FATAL_BOX(DxRenderer(g_defaultAllocator, settings),
                     (ShownBox{kNoAdapterCaptionEnglish, kNoAdapterEnglish, MB_ICONERROR}));
    EXPECT_FATAL_BOX(
        {
            useLanguage(true);
            DxRenderer renderer(g_defaultAllocator, settings);
        },
        (ShownBox{kNoAdapterCaptionFrench, kNoAdapterFrench, MB_ICONERROR}));
}

TEST_F(DxRendererTest, NoFeatureLevelMeansNoDeviceCallAndAnEFailBox)
{
    settings->Dx11Enable = false;
    settings->Dx10Dot1Enable = false;
    settings->Dx10PlusEnable = false;
    settings->Dx10Dot0Enable = false;
    StandInConfig config;
    config.injectedFailures = {{"D3D11CreateDevice", E_OUTOFMEMORY, true}}; // must not be called
    setStandInConfig(config);
    const ShownBox english{"DirectX device creation error",
                           deviceErrorText(false, "10.0", E_FAIL, false), MB_ICONERROR};
    EXPECT_FATAL_BOX(
        {
            DxRenderer renderer(g_defaultAllocator, settings);
            renderer.init(nullptr, 0);
        },
        english);
    settings->DebugInfoEnable = true;
    const ShownBox french{"Erreur de cr\xc3\xa9"
                          "ation DirectX",
                          deviceErrorText(true, "10.0", E_FAIL, true), MB_ICONERROR};
    EXPECT_FATAL_BOX(
        {
            useLanguage(true);
            DxRenderer renderer(g_defaultAllocator, settings);
            renderer.init(nullptr, 0);
        },
        french);
}

TEST_F(DxRendererTest, FailedDeviceCreationNamesTheResult)
{
    StandInConfig config;
    config.adapters[0].highestFeatureLevel = D3D_FEATURE_LEVEL_10_0; // 11.0 and 10.1 asked
    setStandInConfig(config);
    EXPECT_FATAL_BOX(
        {
            DxRenderer renderer(g_defaultAllocator, settings);
            renderer.init(nullptr, 0);
        },
        (ShownBox{"DirectX device creation error",
                  deviceErrorText(false, "10.0", DXGI_ERROR_UNSUPPORTED, false), MB_ICONERROR}));

    // The device call's own failure is named too.
    StandInConfig failing;
    failing.injectedFailures = {{"D3D11CreateDevice", E_OUTOFMEMORY, true}};
    EXPECT_FATAL_BOX(
        {
            setStandInConfig(failing);
            DxRenderer renderer(g_defaultAllocator, settings);
            renderer.init(nullptr, 0);
        },
        (ShownBox{"DirectX device creation error",
                  deviceErrorText(false, "10.0", E_OUTOFMEMORY, false), MB_ICONERROR}));
}

TEST_F(DxRendererTest, DeviceCreationBoxNamesTheLevelNames)
{
    for (uint32_t i = 0; i < 4; ++i)
    {
        static const char* const kNames[] = {"10.0", "10.0+ (nvapi)", "10.1", "11.0"};
        EXPECT_STREQ(featureLevelName(i), kNames[i]);
    }
    GrowableTextBuffer<2048> text;
    appendDeviceCreationErrorText(text, false, 1, "Stand-in graphics adapter", "Unknown",
                                  DXGI_ERROR_UNSUPPORTED, false);
    EXPECT_EQ(std::string(text.c_str()),
              deviceErrorText(false, "10.0+ (nvapi)", DXGI_ERROR_UNSUPPORTED, false));
}

TEST_F(DxRendererTest, EachFailingCreationCallGoesToTheReport)
{
    struct Case
    {
        const char* method;
        HRESULT hr;
        const char* call;
        bool nullDriver;
        const char* gpu;
        const char* driver;
    };
    const Case cases[] = {
        {"CreateDXGIFactory1", DXGI_ERROR_UNSUPPORTED,
         "CreateDXGIFactory1(__uuidof(IDXGIFactory), (void**)(&m_dxgiFactory.assignGet()))", false,
         "", ""},
        {"EnumAdapters1", DXGI_ERROR_INVALID_CALL,
         "m_dxgiFactory->EnumAdapters1(adapterIndex, &adapterPtr.assignGet())", false, "", ""},
        {"GetDesc1", E_INVALIDARG, "adapterPtr->GetDesc(&adapterDesc)", false, "", ""},
        {"EnumOutputs", DXGI_ERROR_DEVICE_HUNG,
         "m_adapter->EnumOutputs(outputIndex, &outputPtr.assignGet())", false,
         "Stand-in graphics adapter", "Unknown"},
        {"GetDesc", E_FAIL, "outputPtr->GetDesc(&outputDesc)", false, "Stand-in graphics adapter",
         "Unknown"},
        {"GetDisplayModeList", DXGI_ERROR_NOT_CURRENTLY_AVAILABLE,
         "outputPtr->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_ENUM_MODES_INTERLACED, "
         "&modeCount, NULL)",
         false, "Stand-in graphics adapter", "Unknown"},
        {"CheckFeatureSupport", E_INVALIDARG,
         "m_device->CheckFeatureSupport(D3D11_FEATURE_THREADING , &m_threadingCaps, "
         "sizeof(m_threadingCaps))",
         false, "Stand-in graphics adapter", "Unknown"},
        {"CreateQuery", E_OUTOFMEMORY, nullptr, false, "Stand-in graphics adapter", "Unknown"},
        {"GetAdapter", E_FAIL, "dxgiDevice->GetAdapter(&adapter.assignGet())", true,
         "Stand-in graphics adapter", "Unknown"},
        {"GetParent", E_NOINTERFACE,
         "m_adapter->GetParent(__uuidof(IDXGIFactory1), (void**)&m_dxgiFactory.assignGet())", true,
         "Stand-in graphics adapter", "Unknown"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.method);
        StandInConfig config;
        config.injectedFailures = {{c.method, c.hr, true}};
        settings->NullDriverEnable = c.nullDriver;
        if (!c.call)
        {
            // Out of memory: the figures vary, so only the text before them is compared here
            // (the figures themselves are checked below).
            EXPECT_EXIT(
                {
                    setStandInConfig(config);
                    DxRenderer renderer(g_defaultAllocator, settings);
                    renderer.init(nullptr, 0);
                },
                testing::ExitedWithCode(1),
                "DirectX error: DirectX function \"m_device->CreateQuery\\(&queryDesc, "
                "&m_frameDoneQueries\\[queryIt\\]\\.assignGet\\(\\)\\)\" failed with "
                "E_OUTOFMEMORY: .*\\. GPU: \"Stand-in graphics adapter\", Driver: Unknown\\. Free "
                "virtual memory: [0-9]+k / [0-9]+k\\. Total resource memory: 0k");
            continue;
        }
        EXPECT_FATAL_BOX(
            {
                setStandInConfig(config);
                DxRenderer renderer(g_defaultAllocator, settings);
                renderer.init(nullptr, 0);
            },
            errorBox(reportText(c.call, c.hr, c.gpu, c.driver)));
    }
}

TEST_F(DxRendererTest, TenXHardwareOptionsFailureIsReported)
{
    StandInConfig config;
    config.adapters[0].highestFeatureLevel = D3D_FEATURE_LEVEL_10_1;
    config.injectedFailures = {{"CheckFeatureSupport", E_FAIL, false}};
    EXPECT_FATAL_BOX(
        {
            setStandInConfig(config);
            DxRenderer renderer(g_defaultAllocator, settings);
            renderer.init(nullptr, 0);
        },
        errorBox(reportText("m_device->CheckFeatureSupport(D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS, "
                            "&hardwareOptions, sizeof(hardwareOptions))",
                            E_FAIL, "Stand-in graphics adapter", "Unknown")));
}

TEST_F(DxRendererTest, ReportTextsByResult)
{
    // Device removed: the driver hint and no memory figures.
    MemoryStatusEx memory{};
    memory.availVirtual = 3ull << 30;
    memory.totalVirtual = 128ull << 40; // 128 TiB: its KiB figure does not fit 32 bits
    GrowableTextBuffer<2048> removed;
    appendDxErrorText(removed, DXGI_ERROR_DEVICE_REMOVED, "m_swapChain->Present(1, 0)", "GPU X",
                      "28026", &memory);
    EXPECT_EQ(
        std::string(removed.c_str()),
        reportText("m_swapChain->Present(1, 0)", DXGI_ERROR_DEVICE_REMOVED, "GPU X", "28026") +
            ". This error is usually caused by the graphics driver crashing, try installing "
            "the latest drivers");

    // Out of memory: the figures in KiB, 64-bit, then the resource memory 0k.
    GrowableTextBuffer<2048> oom;
    appendDxErrorText(oom, E_OUTOFMEMORY, "call()", "GPU X", "Unknown", &memory);
    EXPECT_EQ(std::string(oom.c_str()),
              reportText("call()", E_OUTOFMEMORY, "GPU X", "Unknown") +
                  ". Free virtual memory: 3145728k / 137438953472k. Total resource memory: 0k");
    GrowableTextBuffer<2048> oomUnknown;
    appendDxErrorText(oomUnknown, E_OUTOFMEMORY, "call()", "GPU X", "Unknown", nullptr);
    EXPECT_EQ(std::string(oomUnknown.c_str()),
              reportText("call()", E_OUTOFMEMORY, "GPU X", "Unknown") +
                  ". Total resource memory: 0k");

    // Anything else: the first part only.
    GrowableTextBuffer<2048> plain;
    appendDxErrorText(plain, E_INVALIDARG, "call()", "GPU X", "Unknown", &memory);
    EXPECT_EQ(std::string(plain.c_str()), reportText("call()", E_INVALIDARG, "GPU X", "Unknown"));

    // A long call text spills past the inline room and is kept whole.
    const std::string longCall(3000, 'c');
    GrowableTextBuffer<2048> spilled;
    appendDxErrorText(spilled, E_FAIL, longCall.c_str(), "GPU X", "Unknown", nullptr);
    EXPECT_EQ(std::string(spilled.c_str()),
              reportText(longCall.c_str(), E_FAIL, "GPU X", "Unknown"));
}

TEST_F(DxRendererTest, CheckDxResultPassesOnlyFailures)
{
    // Without a renderer every result comes back.
    EXPECT_EQ(checkDxResult(E_FAIL, "call()"), E_FAIL);
    DxRenderer renderer(g_defaultAllocator, settings);
    for (HRESULT hr : {S_OK, S_FALSE, DXGI_STATUS_OCCLUDED, DXGI_STATUS_MODE_CHANGED})
        EXPECT_EQ(checkDxResult(hr, "call()"), hr);
    EXPECT_FATAL_BOX(checkDxResult(DXGI_ERROR_DEVICE_REMOVED, "m_swapChain->Present(1, 0)"),
                     errorBox(reportText("m_swapChain->Present(1, 0)", DXGI_ERROR_DEVICE_REMOVED,
                                         "Stand-in graphics adapter", "Unknown") +
                              ". This error is usually caused by the graphics driver crashing, "
                              "try installing the latest drivers"));
    EXPECT_FATAL_BOX(
        {
            useLanguage(true);
            renderer.raiseError(E_INVALIDARG,
                                "g_dxRenderer->getDevice()->CreateSamplerState(&desc, "
                                "&samplerState)");
        },
        errorBox(reportText("g_dxRenderer->getDevice()->CreateSamplerState(&desc, &samplerState)",
                            E_INVALIDARG, "Stand-in graphics adapter", "Unknown"),
                 true));
}

TEST_F(DxRendererTest, StereoNotAvailableShowsItsBoxAndGoesOn)
{
    for (bool french : {false, true})
    {
        useLanguage(french);
        ScriptedVendor vendor;
        vendor.nvPresent = true;
        vendor.stereoIsEnabledStatus = NVAPI_ERROR;
        VendorScope scope(vendor);
        settings->NvStereoEnable = true;
        test::BoxRecorder boxes;
        DxRenderer renderer(g_defaultAllocator, settings);
        renderer.init(nullptr, 0);
        EXPECT_NE(renderer.getDevice(), nullptr);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].type, MB_TOPMOST | MB_SETFOREGROUND); // no icon
        if (french)
        {
            EXPECT_EQ(boxes.boxes[0].caption, "Mode St\xc3\xa9r\xc3\xa9o non disponible");
            EXPECT_EQ(boxes.boxes[0].text,
                      "Le mode St\xc3\xa9r\xc3\xa9o n'est pas disponible.\nAssurez-vous que le "
                      "pilote St\xc3\xa9r\xc3\xa9o est install\xc3\xa9 correctement.");
        }
        else
        {
            EXPECT_EQ(boxes.boxes[0].caption, "Stereo not available");
            EXPECT_EQ(boxes.boxes[0].text,
                      "Stereo is not available.\nMake sure the stereo driver is installed "
                      "correctly.");
        }
    }
}

} // namespace km

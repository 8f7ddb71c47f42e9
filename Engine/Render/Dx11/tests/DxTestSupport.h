// Shared fixtures of the renderer tests: a clean stand-in config, settings, vendor library and
// steps per test, the message boxes shown, and the death-test check of a fatal box's text.
#pragma once

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Render/Dx11/DxDisplaySettings.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Dx11/DxVendorLibrary.h"
#include "Platform/Graphics/StandInDevice.h"
#include "Platform/System/SystemServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace km::test
{

struct ShownBox
{
    std::string caption;
    std::string text;
    uint32_t type;
};

// Collects the boxes shown while it lives.
class BoxRecorder
{
public:
    BoxRecorder() { Platform::setMessageBoxSink(&record, this); }
    ~BoxRecorder() { Platform::setMessageBoxSink(nullptr, nullptr); }
    std::vector<ShownBox> boxes;

private:
    static void record(void* user, const char* caption, const char* text, uint32_t type)
    {
        static_cast<BoxRecorder*>(user)->boxes.push_back({caption, text, type});
    }
};

// The box a death test expects; the child writes "BOX-MATCH" when the box shown is exactly it.
inline ShownBox& expectedBox()
{
    static ShownBox box;
    return box;
}

inline void checkBox(void*, const char* caption, const char* text, uint32_t type)
{
    const ShownBox& want = expectedBox();
    if (want.caption == caption && want.text == text && want.type == type)
    {
        std::fputs("BOX-MATCH\n", stderr);
    }
    else
    {
        std::fprintf(stderr, "BOX-MISMATCH\nwanted [%s] [%s] %u\n", want.caption.c_str(),
                     want.text.c_str(), want.type);
    }
}

// Runs statement in a child that must show exactly box (and no box before it that differs)
// and end with exit code 1.
#define EXPECT_FATAL_BOX(statement, box)                                                           \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            ::km::test::expectedBox() = (box);                                                     \
            ::Platform::setMessageBoxSink(&::km::test::checkBox, nullptr);                         \
            statement;                                                                             \
        },                                                                                         \
        ::testing::ExitedWithCode(1), "BOX-MATCH")

// The test-facing side of a stand-in device.
inline Platform::StandInDevice* standIn(Platform::ID3D11Device* device)
{
    void* p = nullptr;
    device->QueryInterface(Platform::IID_StandInDevice, &p);
    return static_cast<Platform::StandInDevice*>(p);
}

// The failure report's text for a call, its result, the GPU and the driver.
inline std::string reportText(const char* call, Platform::HRESULT hr, const char* gpu,
                              const char* driver)
{
    return std::string("DirectX function \"") + call + "\" failed with " +
           Platform::DXGetErrorString(hr) + ": " + Platform::DXGetErrorDescription(hr) +
           ". GPU: \"" + gpu + "\", Driver: " + driver;
}

inline ShownBox errorBox(std::string text, bool french = false)
{
    return {french ? "Erreur DirectX" : "DirectX error", std::move(text), Platform::MB_ICONERROR};
}

inline void useLanguage(bool french)
{
    setenv("LC_ALL", french ? "fr_FR.UTF-8" : "C", 1);
}

class DxRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        useLanguage(false);
        Platform::setStandInConfig(Platform::StandInConfig());
        settings = createDxDisplaySettings();
        settings->addRef();
    }
    void TearDown() override
    {
        settings->release();
        setDxVendorLibrary(nullptr);
        setDxRendererSteps(nullptr);
        Platform::setMessageBoxSink(nullptr, nullptr);
        Platform::setStandInConfig(Platform::StandInConfig());
        useLanguage(false);
    }

    static Platform::StandInConfig vendorConfig(uint32_t vendorId)
    {
        Platform::StandInConfig config;
        config.adapters[0].vendorId = vendorId;
        return config;
    }

    DxDisplaySettings* settings = nullptr;
};

} // namespace km::test

// Reads arbitrary bytes as the AMD Display Library's version record (three 256-byte texts that
// need not be terminated) and as a "major.minor" text, as the AMD driver check does.
#include "Engine/Render/Dx11/DxVendorLibrary.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{

class FuzzedAdl : public km::NullDxVendorLibrary
{
public:
    FuzzedAdl(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool adlLoad(const char*) override { return true; }
    bool adlHasEntryPoint(const char*) override { return true; }
    int32_t ADL_Main_Control_Create(km::ADL_MAIN_MALLOC_CALLBACK, int32_t) override
    {
        return km::ADL_OK;
    }
    int32_t ADL_Graphics_Versions_Get(km::ADLVersionsInfo* versions) override
    {
        std::memset(versions, 0x7F, sizeof *versions);
        std::memcpy(versions, m_data, std::min(m_size, sizeof *versions));
        return km::ADL_OK;
    }
    int32_t ADL_Main_Control_Destroy() override { return km::ADL_OK; }

private:
    const uint8_t* m_data;
    size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    int32_t major = 0;
    int32_t minor = 0;
    const int32_t parts = km::readDriverVersionPair(text.c_str(), major, minor);
    if (parts < 0 || parts > 2)
    {
        __builtin_trap();
    }

    FuzzedAdl library(data, size);
    char driver[256];
    char catalyst[256];
    char link[256];
    if (km::getAmdDriverVersions(library, driver, catalyst, link) != km::AmdVersions_Ok)
    {
        __builtin_trap();
    }
    if (std::strlen(driver) > 255 || std::strlen(catalyst) > 255 || std::strlen(link) > 255)
    {
        __builtin_trap();
    }
    km::readDriverVersionPair(catalyst, major, minor);
    return 0;
}

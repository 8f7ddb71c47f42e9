// Inclusion option texts: long texts, many pieces, "=" forms.
#include "Engine/Game/Level/LevelSetup.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    km::LevelSetup setup;
    setup.setInclusionOptions(text.c_str());
    if (setup.InclusionOptions.size() > km::kMaxInclusionPieces)
        __builtin_trap();
    for (const km::LevelSetupOption& option : setup.InclusionOptions)
    {
        if (option.Criterion.empty() || option.Value.empty() ||
            std::strchr(option.Criterion.c_str(), '=') != nullptr)
            __builtin_trap();
    }
    setup.setInclusionOptions(text.c_str());
    setup.clear();
    return 0;
}

// Sub-level list texts: many parts, empty parts, long names.
#include "Engine/Game/Level/Level.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    km::Array<km::CString> parts;
    km::parseSubLevelList(text.c_str(), &parts);
    if (parts.size() > km::kMaxSubLevelListParts)
        __builtin_trap();
    for (const km::CString& part : parts)
        if (part.empty() || std::strchr(part.c_str(), ';') != nullptr)
            __builtin_trap();
    return 0;
}

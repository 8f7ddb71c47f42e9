// The version texts of the patch check: the comparison and the patcher's URL. A built URL is the
// patch URL, a plain folder name and "/patch.exe", nothing else.
#include "Engine/Game/Application/PatchCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte splits the input into the local and the remote text.
    if (size == 0)
        return 0;
    const size_t split = data[0] % size;
    km::String local(reinterpret_cast<const char*>(data + 1), split ? split - 1 : 0);
    km::String remote(reinterpret_cast<const char*>(data + (split ? split : 1)),
                      size - (split ? split : 1));
    km::isPatchAvailable(local, remote);
    const km::String patchUrl("https://patch.example/game/");
    km::String url;
    if (km::buildPatcherUrl(patchUrl, remote, url))
    {
        const char* folder = url.c_str() + patchUrl.size();
        const char* end = std::strstr(folder, "/patch.exe");
        if (!end || end == folder || end[10] != 0)
            __builtin_trap();
        bool onlyDots = true;
        for (const char* p = folder; p < end; ++p)
        {
            const char c = *p;
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                  c == '.' || c == '_' || c == '-'))
                __builtin_trap();
            onlyDots = onlyDots && c == '.';
        }
        if (onlyDots || size_t(end - folder) > km::kMaxVersionText)
            __builtin_trap();
    }
    return 0;
}

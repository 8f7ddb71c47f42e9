// Layout tables, plain or scrambled (first byte, bit 0), read as root 0 or, with bit 1, as
// root 1 after a fixed root 0: presence masks and kinds stay within what the rules produce.
#include "ContentFuzzSupport.h"

#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/Serialization/DbObjectBuilder.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    km::fuzz::FuzzFile file(data, size);
    km::fuzz::ContentScene scene;
    km::SuperBundleManagerImpl manager(&scene.vfs, "Win32/");
    uint32_t root = 0;
    if (data[0] & 2)
    {
        km::DbObjectBuilder element;
        element.appendString("name", "Win32/Globals");
        element.appendBool("delta", true);
        km::DbObjectBuilder list;
        list.appendChild(nullptr, element);
        km::DbObjectBuilder top;
        top.appendChildArray("superBundles", list);
        const km::DbObjectRef first = top.finish();
        km::MemoryInBuffer stream(first.data(), uint64_t(first.size()), "root0");
        manager.readLayoutTable(stream, 0);
        root = 1;
    }
    km::MemoryInBuffer stream(file.data, file.size, "layout.toc");
    manager.readLayoutTable(stream, root);
    for (const auto& info : manager.superBundles())
    {
        if (info.kind > km::SuperBundleKind_Same || info.presence > 3)
            std::abort();
        if (info.kind == km::SuperBundleKind_Same && info.presence != 0 && root == 0)
            std::abort();
    }
    return 0;
}

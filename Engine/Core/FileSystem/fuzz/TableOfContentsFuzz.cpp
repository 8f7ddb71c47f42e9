// Tables of contents, plain or scrambled (first byte, bit 0), mounted from a memory data root
// with a bundle file, a catalog and an archive; every bundle and chunk a table may name among a
// few fixed ones is opened and read to its end.
#include "ContentFuzzSupport.h"

#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/Serialization/DbObjectBuilder.h"
#include "Engine/Core/Text/Guid.h"

#include <cstring>

namespace
{

void drain(km::Stream* stream)
{
    if (!stream)
        return;
    uint8_t buffer[512];
    uint64_t left = stream->remaining();
    while (left > 0)
    {
        const uint64_t n = left < sizeof(buffer) ? left : sizeof(buffer);
        if (stream->read(buffer, n) != 0)
            break;
        left -= n;
    }
    delete stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    km::fuzz::FuzzFile file(data, size);
    km::fuzz::ContentScene scene;
    {
        km::DbObjectBuilder element;
        element.appendString("name", "Win32/Globals");
        km::DbObjectBuilder list;
        list.appendChild(nullptr, element);
        km::DbObjectBuilder top;
        top.appendChildArray("superBundles", list);
        const km::DbObjectRef layout = top.finish();
        scene.write("/d/layout.toc", layout.data(), size_t(layout.size()));
    }
    uint8_t content[4096];
    for (uint32_t i = 0; i < sizeof(content); ++i)
        content[i] = uint8_t(i * 7);
    scene.write("/d/Win32/Globals.sb", content, sizeof(content));
    scene.write("/d/cas_01.cas", content, sizeof(content));
    uint8_t catalog[16 + 32] = {};
    catalog[16] = 0xAA; // digest AA 00 .. 00
    catalog[16 + 20] = 16;
    catalog[16 + 24] = 64;
    catalog[16 + 28] = 1;
    scene.write("/d/cas.cat", catalog, sizeof(catalog));
    scene.write("/d/Win32/Globals.toc", file.data, file.size);

    km::SuperBundleManagerImpl manager(&scene.vfs, "Win32/");
    manager.addDataRoot("/d/layout.toc");
    manager.loadCatalogs();
    if (!manager.mount("Globals", 0, 0))
        return 0;
    for (const char* name : {"a", "win32/a", "b", "bundle", "m"})
    {
        drain(manager.openBundle(name));
        uint64_t bundleSize = 0;
        manager.getBundleSize(name, bundleSize);
    }
    for (uint32_t n = 0; n < 4; ++n)
    {
        km::Guid id{};
        id.data1 = n;
        drain(manager.openChunk(id));
        manager.getChunkOwnerValue(id);
    }
    manager.unmount("Globals");
    return 0;
}

// Delta bundles: the input is the stored delta (16-byte header whose first big-endian word is
// the piece table's length, the table, the delta's data) over a fixed base bundle file and
// "common.dat"; opening refuses tables longer than the bundle and reads stop at the pieces' end.
#include "ContentFuzzSupport.h"

#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/Serialization/DbObjectBuilder.h"

#include <cstdlib>

namespace
{

void writeLayout(km::fuzz::ContentScene& scene, const char* path)
{
    km::DbObjectBuilder element;
    element.appendString("name", "Win32/Globals");
    element.appendBool("delta", true);
    km::DbObjectBuilder list;
    list.appendChild(nullptr, element);
    km::DbObjectBuilder top;
    top.appendChildArray("superBundles", list);
    const km::DbObjectRef layout = top.finish();
    scene.write(path, layout.data(), size_t(layout.size()));
}

void writeToc(km::fuzz::ContentScene& scene, const char* path, uint64_t size)
{
    km::DbObjectBuilder bundle;
    bundle.appendString("id", "d");
    bundle.appendLong("offset", 0);
    bundle.appendLong("size", int64_t(size));
    bundle.appendBool("delta", true);
    km::DbObjectBuilder list;
    if (size)
        list.appendChild(nullptr, bundle);
    km::DbObjectBuilder top;
    top.appendChildArray("bundles", list);
    const km::DbObjectRef toc = top.finish();
    scene.write(path, toc.data(), size_t(toc.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    km::fuzz::ContentScene scene;
    writeLayout(scene, "/d/p/layout.toc");
    writeLayout(scene, "/d/b/layout.toc");
    writeToc(scene, "/d/p/Win32/Globals.toc", size);
    writeToc(scene, "/d/b/Win32/Globals.toc", 0);
    scene.write("/d/p/Win32/Globals.sb", data, size);
    uint8_t base[2048];
    for (uint32_t i = 0; i < sizeof(base); ++i)
        base[i] = uint8_t(i * 13);
    scene.write("/d/b/Win32/Globals.sb", base, sizeof(base));
    scene.write("/d/p/common.dat", base, 700);

    km::SuperBundleManagerImpl manager(&scene.vfs, "Win32/");
    manager.addDataRoot("/d/p/layout.toc");
    manager.addDataRoot("/d/b/layout.toc");
    manager.loadCatalogs();
    if (!manager.mount("Globals", 0, 0))
        return 0;
    km::Stream* stream = manager.openBundle("d");
    if (stream)
    {
        uint8_t buffer[256];
        uint64_t left = stream->remaining();
        // Pieces may sum to far more than the sources hold: read a bounded amount.
        for (int round = 0; left > 0 && round < 64; ++round)
        {
            const uint64_t n = left < sizeof(buffer) ? left : sizeof(buffer);
            if (stream->read(buffer, n) != 0)
                break;
            left -= n;
        }
        delete stream;
    }
    return 0;
}

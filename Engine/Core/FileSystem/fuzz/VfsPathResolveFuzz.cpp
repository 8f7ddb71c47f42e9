// Feeds arbitrary path texts (dots, both separators, queries, brace forms, any bytes) to the
// virtual file system over memory-backed mounts: every operation answers without faulting, a
// ranged read never delivers more than the file holds, and the native path of any sub-path
// either is refused or stays below its root without a ".." segment.
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/Stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

struct Setup
{
    km::VirtualFileSystem vfs{&km::g_defaultAllocator, "/data"};
    km::MemoryFileSystem data{&km::g_defaultAllocator};
    km::MemoryFileSystem deep{&km::g_defaultAllocator};
    km::ForwardingFileSystem forward{&vfs, "/data/"};

    Setup()
    {
        vfs.mount(&data, "/data");
        vfs.mount(&deep, "/data/a/deep");
        vfs.mount(&forward, "/fs");
        delete vfs.open(km::kBcfWriteFile, "/data/a/file.bin");
        km::Stream* s = vfs.open(km::kBcfWriteFile, "/data/b/c.txt");
        s->write("0123456789abcdef", 16);
        delete s;
    }
};

bool hasDotDotSegment(const char* text)
{
    for (const char* p = text; *p; ++p)
        if (p[0] == '.' && p[1] == '.' && (p == text || p[-1] == '/' || p[-1] == '\\') &&
            (p[2] == 0 || p[2] == '/' || p[2] == '\\'))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup* setup = nullptr;
    static uint32_t runs = 0;
    if (size > 1024)
        return 0;
    // A fresh tree now and then keeps what earlier writes left behind small.
    if (!setup || ++runs % 256 == 0)
    {
        delete setup;
        setup = new Setup;
    }
    char path[1025];
    std::memcpy(path, data, size);
    path[size] = 0;
    km::VirtualFileSystem& vfs = setup->vfs;

    if (km::Stream* s = vfs.open(km::kBcfReadFile | km::BcfUncached, path))
    {
        const uint64_t left = s->remaining();
        if (left > 16)
            std::abort();
        char buffer[32];
        if (s->read(buffer, left) != 0)
            std::abort();
        delete s;
    }
    km::FileInfo info;
    vfs.getInfo(path, info);
    uint64_t bytes = 0;
    vfs.getSize(path, bytes);
    km::String native;
    vfs.getNativePath(path, native);
    km::Array<km::DirectoryEntry*> entries;
    vfs.listDirectory(path, false, entries);
    km::VirtualFileSystem::freeListing(entries);
    vfs.isNativeFolder(path);

    // Writes stay on the memory mounts; undo them so the tree stays small.
    if (size && (data[0] & 1))
    {
        delete vfs.open(km::kBcfWriteFile, path);
        vfs.remove(path);
    }

    km::NativeFileSystem confined("/nonexistent/root", true);
    km::FileSystemPath sub;
    sub.text = path;
    sub.length = uint32_t(size);
    char out[2048];
    if (confined.makeNativePath(sub, out, sizeof(out)))
    {
        if (std::strncmp(out, confined.root(), std::strlen(confined.root())) != 0 ||
            hasDotDotSegment(out) || std::strlen(out) != std::strlen(confined.root()) + size)
            std::abort();
    }
    return 0;
}

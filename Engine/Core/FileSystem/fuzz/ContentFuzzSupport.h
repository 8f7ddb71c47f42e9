// Shared by the content-store fuzz targets: a virtual file system with a memory file system at
// "/d", file writing, and the optional scrambling of an input (first byte, bit 0).
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/ScrambledFile.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/Stream.h"

#include <cstddef>
#include <cstdint>

namespace km::fuzz
{

// A fresh memory file system at "/d" for one input.
struct ContentScene
{
    VirtualFileSystem vfs{&g_defaultAllocator};
    MemoryFileSystem memory{&g_defaultAllocator};

    ContentScene() { vfs.mount(&memory, "/d"); }
    ~ContentScene() { vfs.unmount("/d"); }

    void write(const char* path, const void* data, size_t size)
    {
        if (Stream* out = vfs.openFileExt(path, false))
        {
            if (size)
                out->write(data, size);
            delete out;
        }
    }
};

// The input after its first byte, scrambled when bit 0 of that byte is set.
struct FuzzFile
{
    Array<uint8_t> scrambled;
    const uint8_t* data = nullptr;
    size_t size = 0;

    FuzzFile(const uint8_t* input, size_t inputSize)
    {
        if (inputSize == 0)
            return;
        data = input + 1;
        size = inputSize - 1;
        if (input[0] & 1)
        {
            scrambleFile(data, size, input[0], scrambled);
            data = scrambled.data();
            size = scrambled.size();
        }
    }
};

} // namespace km::fuzz

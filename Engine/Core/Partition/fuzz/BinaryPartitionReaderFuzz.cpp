// Binary partitions come from files and streams: the reader must refuse any file whose counts,
// offsets, indices or inherited chains do not fit, without reading or writing outside its
// buffers, in any chunking and either byte order.
//
// Input: byte 0 seeds the chunk sizes (0: the whole file in one chunk), the rest is the file. Each
// input is read twice: as given, and with its first word reversed so that the tables are read in
// the other byte order.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/BinaryPartitionReader.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Partition/tests/BinaryPartitionFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

void readOnce(km::Database* database, const uint8_t* file, size_t size, uint32_t seed)
{
    using namespace km;
    DatabasePartition* partition = database->createPartition("fuzz", nullptr, true, false);
    {
        BinaryPartitionReader reader(database, partition);
        std::vector<uint8_t> chunk;
        size_t at = 0;
        while (at < size)
        {
            size_t n = size - at;
            if (seed)
            {
                seed = seed * 1103515245u + 12345u;
                n = std::min<size_t>(n, 1 + (seed >> 16) % 300);
            }
            // A fresh buffer per chunk, so reads past a chunk are caught.
            chunk.assign(file + at, file + at + n);
            reader.feed(chunk.data(), uint32_t(n));
            at += n;
        }
        reader.finish();
    }
    (void)partition;
    // The whole database goes back each time: its tables live in an arena that only an unload
    // rewinds.
    database->dropDeferredReferences();
    database->unloadAll(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size < 1)
        return 0;
    static bool ready = []
    {
        TypeInfo::initializeAll();
        if (!BinTestNode::s_typeInfo.getDefaultInstance())
            ClassInfo::makeDefaultInstances(&BinTestNode::s_typeInfo);
        return true;
    }();
    (void)ready;
    static DatabaseManager manager(nullptr, nullptr, nullptr, 1, true);
    static Database* database =
        manager.findOrCreateDatabase(&g_defaultAllocator, nullptr, false, 0);
    const uint32_t seed = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    readOnce(database, file.data(), file.size(), seed);
    if (file.size() >= 4)
    {
        std::reverse(file.begin(), file.begin() + 4);
        readOnce(database, file.data(), file.size(), seed);
    }
    return 0;
}

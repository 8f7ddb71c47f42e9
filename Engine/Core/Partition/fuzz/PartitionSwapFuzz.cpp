// Swapped partition headers and tables: each record array of the input is converted to the other
// byte order and back, which must give the input again, and a header read with the swapped magic
// must come out with the native one. The reader's own handling of swapped files is fuzzed by
// BinaryPartitionReaderFuzz.
//
// Input: the first 80 bytes are a header, the rest is read as each kind of record in turn.
#include "Engine/Core/Partition/BinaryPartitionReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

template <class Record>
void roundTrip(const uint8_t* data, size_t size, void (*swap)(Record*, uint32_t))
{
    const uint32_t count = uint32_t(size / sizeof(Record));
    std::vector<Record> records(count);
    if (count)
        std::memcpy(records.data(), data, count * sizeof(Record));
    swap(records.data(), count);
    swap(records.data(), count);
    if (count && std::memcmp(records.data(), data, count * sizeof(Record)) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size >= sizeof(BinaryPartitionHeader))
    {
        BinaryPartitionHeader header;
        std::memcpy(&header, data, sizeof header);
        header.magic = kBinaryPartitionMagicSwapped;
        BinaryPartitionHeader twice = header;
        swapHeader(header);
        if (header.magic != kBinaryPartitionMagic)
            std::abort();
        swapHeader(header);
        if (std::memcmp(&header, &twice, sizeof header) != 0)
            std::abort();
        data += sizeof header;
        size -= sizeof header;
    }
    roundTrip<BinaryImportEntry>(data, size, swapImports);
    roundTrip<BinaryFieldDescriptor>(data, size, swapFieldDescriptors);
    roundTrip<BinaryTypeDescriptor>(data, size, swapTypeDescriptors);
    roundTrip<BinaryInstanceGroup>(data, size, swapInstanceGroups);
    roundTrip<BinaryArrayEntry>(data, size, swapArrayEntries);
    return 0;
}

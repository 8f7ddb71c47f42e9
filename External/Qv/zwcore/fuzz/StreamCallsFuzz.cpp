// Fuzzes packet streams: the input's first part becomes a file and a memory block, the rest is a
// sequence of calls (queue a file, memory or gap, take, release, cancel, cancel all, change
// thresholds) run against one stream with a small ring, with a parser whose packet sizes come
// from the data itself. Every taken packet must lie inside the ring and be released once.
#include "External/Qv/zwcore/Stream.h"
#include "External/Qv/zwcore/detail/SystemHeap.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zw::core::filesystem;

namespace
{

// One file, "fz:data", served from memory.
class FuzzDriver final : public DeviceDriver
{
public:
    FuzzDriver() { addPrefix("fz:"); }
    DriverHandle open(const char* path, uint32_t) override
    {
        return std::strcmp(path, "fz:data") == 0 ? 1 : 0;
    }
    void close(DriverHandle) override {}
    uint32_t read(DriverHandle, void* buffer, uint32_t size) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const uint64_t left = data.size() > position ? data.size() - position : 0;
        const uint32_t n = uint32_t(size < left ? size : left);
        std::memcpy(buffer, data.data() + position, n);
        position += n;
        return n;
    }
    uint64_t seek(DriverHandle, uint64_t to) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        position = to;
        return to;
    }
    uint64_t getSize(DriverHandle) override { return data.size(); }
    uint32_t getMaxTransfer() override { return 1000; }

    std::vector<uint8_t> data;
    uint64_t position = 0;
    std::mutex mutex;
};

// Packets of 1 to 64 bytes, sized by their first byte; 0 when fewer are there. Every third
// consumer declines.
int32_t parser(const uint8_t* bytes, uint32_t available, uint32_t, void*, ConsumerFunction,
               void* consumerContext, uint32_t* outSize)
{
    if (uintptr_t(consumerContext) % 3 == 2)
        return 0;
    const uint32_t size = 1 + bytes[0] % 64;
    if (available < size)
        return 0;
    *outSize = size;
    return bytes[0] == 0xFF ? 2 : 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 4)
        return 0;
    static detail::SystemHeap heap;
    ManagerInitParams params;
    params.allocator = &heap;
    if (!Manager::create(params))
        return 0;
    FuzzDriver driver;
    Device* device = Manager::get()->addDevice(&driver, 0);
    const size_t split = size / 2;
    driver.data.assign(input, input + split);
    const std::vector<uint8_t> memory(input, input + split);

    std::vector<uint8_t> ring(4096 + input[0] * 64);
    StreamReader* reader = Stream::create(3, ring.data(), uint32_t(ring.size()), 1024, &parser);
    StreamReader* second = Stream::addReader(reader);
    Stream::addCallback(reader, nullptr, reinterpret_cast<void*>(0));
    Stream::addCallback(second, nullptr, reinterpret_cast<void*>(1));
    Stream::addCallback(second, nullptr, reinterpret_cast<void*>(2));

    std::vector<uint32_t> handles;
    std::vector<std::pair<StreamReader*, Packet*>> taken;
    for (size_t i = split; i + 1 < size; i += 2)
    {
        const uint8_t op = input[i] % 10;
        const uint8_t arg = input[i + 1];
        StreamReader* r = (arg & 1) ? second : reader;
        switch (op)
        {
        case 0:
            if (uint32_t h = Stream::queueFile(reader, "fz:data", arg))
                handles.push_back(h);
            break;
        case 1:
            if (uint32_t h = Stream::queueMemory(reader, memory.data(), uint32_t(memory.size())))
                handles.push_back(h);
            break;
        case 2:
            if (uint32_t h = Stream::queueGap(reader, arg))
                handles.push_back(h);
            break;
        case 3:
        case 4:
            if (Packet* p = Stream::getPacket(r))
            {
                if (p->data < ring.data() || p->data + p->size > ring.data() + ring.size())
                    __builtin_trap();
                taken.emplace_back(r, p);
            }
            break;
        case 5:
        case 6:
            if (!taken.empty())
            {
                const size_t k = arg % taken.size();
                Stream::releasePacket(taken[k].first, taken[k].second);
                taken.erase(taken.begin() + std::ptrdiff_t(k));
            }
            break;
        case 7:
            if (!handles.empty())
                Stream::cancelSource(reader, handles[arg % handles.size()]);
            break;
        case 8:
            if (arg < 16)
            {
                Stream::cancelAll(reader);
                for (auto& t : taken)
                    Stream::releasePacket(t.first, t.second);
                taken.clear();
            }
            else
                Stream::setUrgentThreshold(reader, arg * 16u);
            break;
        default:
            std::this_thread::sleep_for(std::chrono::microseconds(arg));
            break;
        }
    }
    for (auto& t : taken)
        Stream::releasePacket(t.first, t.second);
    Stream::destroy(reader);
    Manager::get()->removeDevice(device);
    Manager::destroy();
    return 0;
}

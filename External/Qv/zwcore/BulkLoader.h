// Loads a list of whole files into memory with a bounded number in flight: each file is opened,
// read completely into a buffer (the caller's, or one from the caller's allocator) and closed
// through requests, the next file starting from the completion of the previous one, without a
// thread of the loader's own. Optionally files load in the order of their media positions.
#pragma once

#include "External/Qv/Thread/Semaphore.h"
#include "External/Qv/zwcore/Request.h"

#include <atomic>

namespace zw::core::filesystem
{

struct BulkLoadDescriptor
{
    const char* path = nullptr;
    void (*completion)(BulkLoadDescriptor* descriptor, void* userData) = nullptr;
    void* userData = nullptr;
    void* buffer = nullptr; // in: the caller's buffer or null; out: the buffer holding the file
    uint64_t size = 0;      // in: the caller's buffer size; out: the file's size
    uint8_t done = 0;
    uint32_t openFlags = 0; // OpenUnbuffered also rounds an allocated buffer to the sector size
    uint32_t alignment = 0; // of an allocated buffer: a power of two, else 4
};

class BulkLoader
{
public:
    enum Flags : uint32_t
    {
        PadBuffers = 1, // allocated buffers are 20 bytes longer than the file
        MediaOrder = 2, // measure first and load in media order
    };
    static constexpr uint32_t kSectorSize = 512;
    static constexpr uint32_t kPadding = 20;

    BulkLoader() = default;
    ~BulkLoader() { release(); }
    BulkLoader(const BulkLoader&) = delete;
    BulkLoader& operator=(const BulkLoader&) = delete;

    // Starts at most maxInFlight files at once (never more than there are files).
    bool start(BulkLoadDescriptor* descriptors, uint32_t count, uint32_t flags,
               Qv::Allocator::ICoreAllocator* bufferAllocator, uint32_t maxInFlight);
    // Waits until every file completed or the absolute time-out; answers whether all did.
    bool wait(Qv::Thread::ThreadTime timeout = Qv::Thread::kTimeoutNone);
    // Frees the loader's records; descriptors and their buffers stay the caller's.
    void release();

    uint32_t getSlotsStarted() const { return m_slotsStarted; }
    uint32_t getItemCount() const { return m_itemCount; }

private:
    struct Item
    {
        BulkLoadDescriptor* descriptor;
        char* path;
        void* buffer;
        uint64_t mediaPosition;
        uint64_t fileSize;
        uint32_t bufferSize;
        uint32_t alignment;
    };
    struct Slot
    {
        Request request;
        File* file = nullptr;
        Item* item = nullptr;
        BulkLoader* loader = nullptr;
        int32_t state = 0; // 0 opening, 1 reading, 2 closing
    };

    static void step(Request* request);
    void moveOn(Slot* slot);
    void itemCompleted();
    void openItem(Slot* slot);

    bool m_done = false;
    uint32_t m_itemCount = 0;
    uint32_t m_flags = 0;
    Item* m_items = nullptr;
    uint32_t m_slotsStarted = 0;
    std::atomic<uint32_t> m_nextItem{0};
    std::atomic<uint32_t> m_completed{0};
    std::atomic<int32_t> m_inStep{0};
    Slot* m_slots = nullptr;
    uint32_t m_slotCount = 0;
    Qv::Thread::Semaphore m_doneSemaphore{0};
    Qv::Allocator::ICoreAllocator* m_allocator = nullptr;
};

} // namespace zw::core::filesystem

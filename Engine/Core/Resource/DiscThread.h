// The loader's disc thread ("dvdIo"): opens files through the virtual file system and reads them
// in pieces of 256 KB into a fixed set of 12 buffers (one 128-byte aligned block), so that file
// reads run beside the pipelines. Each pipeline has a ring of 13 entries (a reader never has more
// than 12 reads and one open outstanding); the thread carries the entries of the served ring
// first, in order. Its lock is held only to queue, take and finish an entry, never during the file
// operation.
//
// DiscStream is a pipeline's read-ahead stream over one ring: it keeps up to 12 pieces in flight
// and hands their bytes out in order.
#pragma once

#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Core/Thread/Thread.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;
class VirtualFileSystem;

class DiscThread
{
public:
    static constexpr uint32_t kBufferSize = 262144;
    static constexpr uint32_t kBufferCount = 12;
    static constexpr uint32_t kRingSize = 13;

    enum EntryState : uint32_t
    {
        Entry_Queued = 0,
        Entry_Done = 1,
        Entry_Failed = 2,
    };

    DiscThread(Allocator* allocator, VirtualFileSystem* fileSystem);
    ~DiscThread();
    DiscThread(const DiscThread&) = delete;
    DiscThread& operator=(const DiscThread&) = delete;

    // Takes the buffers (kBufferCount x kBufferSize bytes at buffers, which outlive the thread;
    // null: its own block) and starts the thread; false when either cannot be had.
    bool start(uint8_t* buffers = nullptr);
    // Sets the quit flag and joins the thread.
    void stop();
    bool running() const { return m_running.load(); }

    // Queue an entry on a ring; answer its ring index, or -1 when the ring is full.
    int32_t queueOpen(uint32_t ring, uint32_t flags, const char* path);
    int32_t queueRead(uint32_t ring, Stream* file, uint32_t size);
    void serveRing(uint32_t ring);
    uint32_t entryState(uint32_t ring, int32_t index);
    // The results of a finished entry: the opened file and its size, or the read's buffer and
    // size (the buffer then belongs to the caller until freeBuffer).
    Stream* takeFile(uint32_t ring, int32_t index, uint64_t* size);
    uint8_t* takeBuffer(uint32_t ring, int32_t index, uint32_t* size);
    void freeBuffer(uint8_t* buffer);
    uint32_t freeBufferCount();

private:
    struct Entry
    {
        uint32_t kind; // 0 open, 1 read
        std::atomic<uint32_t> state;
        uint32_t flags;
        char* path;
        Stream* file;
        uint64_t fileSize;
        uint8_t* buffer;
        uint32_t size;
    };
    struct Ring
    {
        uint32_t read = 0;
        uint32_t pending = 0;
        Entry entries[kRingSize];
    };
    uint32_t loop();
    int32_t queue(uint32_t ring, Entry& filled);

    Allocator* m_allocator;
    VirtualFileSystem* m_fileSystem;
    CriticalSection m_lock{"DiscThread"};
    Event m_wake;
    Thread m_thread;
    std::atomic<uint32_t> m_quit{0};
    std::atomic<bool> m_running{false};
    bool m_started = false;
    uint8_t* m_block = nullptr;
    bool m_ownsBlock = false;
    uint8_t* m_free[kBufferCount] = {};
    uint32_t m_freeCount = 0;
    uint32_t m_served = 0;
    Ring m_rings[2];
};

// A forward-reading stream over a file opened and read by the disc thread on one ring.
class DiscStream final : public Stream
{
public:
    DiscStream(DiscThread* disc, uint32_t ring);
    ~DiscStream() override;

    // Opens the path on the disc thread and waits for the answer; false when it failed.
    bool open(const char* path, uint32_t flags);

    // Whether count more bytes (at most two pieces' worth) can be read without waiting for the
    // disc thread; a failed or closed stream is ready (its read answers at once).
    bool ready(uint64_t count);

    int readBytes(void* buffer, uint64_t count) override;
    uint64_t remaining() override { return m_size - m_consumed; }
    // Forward only: the bytes are read and dropped.
    void skip(uint64_t count) override;
    int writeBytes(const void*, uint64_t) override { return -1; }
    // Forward only, like skip.
    void seek(uint64_t position) override;
    uint64_t tell() override { return m_consumed; }
    void flush() override {}

private:
    struct Piece
    {
        int32_t index;
        uint8_t* buffer;
        uint32_t size;
    };
    // Issues reads while bytes remain to be asked for and fewer than 12 are in flight.
    void issue();
    // Waits for the oldest piece in flight; false when it failed or the engine quits.
    bool awaitPiece();
    void close();

    DiscThread* m_disc;
    uint32_t m_ring;
    Stream* m_file = nullptr;
    uint64_t m_size = 0;
    uint64_t m_consumed = 0;
    uint64_t m_requested = 0;
    Piece m_window[DiscThread::kBufferCount] = {};
    uint32_t m_head = 0;
    uint32_t m_inFlight = 0;
    uint8_t* m_current = nullptr; // the piece being consumed
    uint32_t m_currentSize = 0;
    uint32_t m_currentAt = 0;
    bool m_failed = false;
};

} // namespace km

// The loader's disc thread ("dvdIo"): opens files through the virtual file system and reads them
// in pieces of 256 KB into a fixed set of 12 buffers (one 128-byte aligned block), so that file
// reads run beside the pipelines. Each pipeline has a ring of 13 entries (a reader never has more
// than 12 reads and one open outstanding); the thread carries the entries of the served ring
// first, in order. Its lock is held only to queue, take and finish an entry, never during the file
// operation.
//
// DiscStream is a pipeline's read-ahead stream over one ring: it keeps up to 12 pieces in flight
// and hands their bytes out in order, copied (read) or in place as spans of up to two pieces.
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

// The next bytes of a stream where they lie: one segment, or two when they cross from one piece
// into the next.
struct DiscSpan
{
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
    uint32_t firstSize = 0;
    uint32_t secondSize = 0;

    // Copies size bytes from offset on out of the two segments.
    void copyOut(uint32_t offset, uint32_t size, uint8_t* out) const;
};

// A forward-reading stream over a file opened and read by the disc thread on one ring.
class DiscStream final : public Stream
{
public:
    enum SpanResult : uint32_t
    {
        Span_Taken = 0,
        Span_Wait = 1, // the bytes have not all arrived yet
        Span_Failed = 2,
    };

    DiscStream(DiscThread* disc, uint32_t ring);
    ~DiscStream() override;

    // Opens the path on the disc thread and waits for the answer; false when it failed.
    bool open(const char* path, uint32_t flags);
    // Queues the open without waiting; pollOpen answers -1 while it runs, 0 when it failed (or
    // could not be queued) and 1 once the file is open.
    bool beginOpen(const char* path, uint32_t flags);
    int32_t pollOpen();

    // Hands out the next count bytes (at most one piece's worth) in place when they have all
    // arrived. The pieces a span lies in are held, not given back to the disc thread, until
    // releaseHeld: whoever copies out of spans releases them once the copies are done.
    SpanResult takeSpan(uint32_t count, DiscSpan& out);
    void releaseHeld();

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
    // A consumed piece goes back to the disc thread, or is held while spans may point into it.
    void retire(uint8_t* buffer);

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
    int32_t m_openIndex = -1; // the open in flight
    bool m_holding = false;   // spans were handed out since the last releaseHeld
    uint8_t* m_held[DiscThread::kBufferCount] = {};
    uint32_t m_heldCount = 0;
};

} // namespace km

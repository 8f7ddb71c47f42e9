// The disc thread and the read-ahead streams over it.
#include "Engine/Core/Resource/DiscThread.h"

#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/QuitFlag.h"

#include <algorithm>
#include <cstring>

namespace km
{

namespace
{

// Waits for an entry to leave the queued state; false when the disc thread is gone.
bool awaitEntry(DiscThread& disc, uint32_t ring, int32_t index)
{
    for (uint32_t spins = 0; disc.entryState(ring, index) == DiscThread::Entry_Queued; ++spins)
    {
        if (!disc.running() || g_quitFlag.load() != 0)
            return false;
        threadSleep(spins < 64 ? 0 : 1);
    }
    return true;
}

} // namespace

DiscThread::DiscThread(Allocator* allocator, VirtualFileSystem* fileSystem)
    : m_allocator(allocator), m_fileSystem(fileSystem)
{
    for (Ring& ring : m_rings)
        for (Entry& entry : ring.entries)
        {
            entry.kind = 0;
            entry.state.store(Entry_Done);
            entry.flags = 0;
            entry.path = nullptr;
            entry.file = nullptr;
            entry.fileSize = 0;
            entry.buffer = nullptr;
            entry.size = 0;
        }
}

DiscThread::~DiscThread()
{
    stop();
    for (Ring& ring : m_rings)
        for (Entry& entry : ring.entries)
            m_allocator->free(entry.path);
    if (m_ownsBlock)
        m_allocator->free(m_block);
}

bool DiscThread::start(uint8_t* buffers)
{
    if (m_started)
        return true;
    if (!m_fileSystem)
        return false;
    if (!m_block)
    {
        m_ownsBlock = buffers == nullptr;
        m_block = buffers
                      ? buffers
                      : static_cast<uint8_t*>(m_allocator->alloc(kBufferSize * kBufferCount, 128));
    }
    if (!m_block || !m_wake.create(false, false))
        return false;
    m_started = true;
    for (uint32_t i = 0; i < kBufferCount; ++i)
        m_free[i] = m_block + size_t(i) * kBufferSize;
    m_freeCount = kBufferCount;
    m_running.store(true);
    m_thread.startRunnable("dvdIo", 65536, this, &DiscThread::loop);
    if (!m_thread.isRunning() && !m_thread.threadId())
    {
        m_running.store(false);
        return false;
    }
    m_thread.setPriority(2);
    return true;
}

void DiscThread::stop()
{
    // A thread the quit flag ended is still joined and its event closed.
    if (!m_started)
        return;
    m_started = false;
    m_quit.store(1);
    m_wake.set();
    m_thread.join();
    m_running.store(false);
    m_wake.close();
}

int32_t DiscThread::queueOpen(uint32_t ring, uint32_t flags, const char* path)
{
    char* copy = Allocator::strdupText(m_allocator, path ? path : "");
    if (!copy)
        return -1;
    m_lock.lock();
    Ring& r = m_rings[ring & 1];
    if (r.pending == kRingSize)
    {
        m_lock.unlock();
        m_allocator->free(copy);
        return -1;
    }
    const uint32_t index = (r.read + r.pending) % kRingSize;
    Entry& e = r.entries[index];
    m_allocator->free(e.path);
    e.kind = 0;
    e.flags = flags;
    e.path = copy;
    e.file = nullptr;
    e.fileSize = 0;
    e.state.store(Entry_Queued);
    ++r.pending;
    m_lock.unlock();
    m_wake.set();
    return int32_t(index);
}

int32_t DiscThread::queueRead(uint32_t ring, Stream* file, uint32_t size)
{
    m_lock.lock();
    Ring& r = m_rings[ring & 1];
    if (r.pending == kRingSize || size > kBufferSize)
    {
        m_lock.unlock();
        return -1;
    }
    const uint32_t index = (r.read + r.pending) % kRingSize;
    Entry& e = r.entries[index];
    e.kind = 1;
    e.file = file;
    e.buffer = nullptr;
    e.size = size;
    e.state.store(Entry_Queued);
    ++r.pending;
    m_lock.unlock();
    m_wake.set();
    return int32_t(index);
}

void DiscThread::serveRing(uint32_t ring)
{
    m_lock.lock();
    m_served = ring & 1;
    m_lock.unlock();
    m_wake.set();
}

uint32_t DiscThread::entryState(uint32_t ring, int32_t index)
{
    return m_rings[ring & 1].entries[uint32_t(index) % kRingSize].state.load();
}

Stream* DiscThread::takeFile(uint32_t ring, int32_t index, uint64_t* size)
{
    Entry& e = m_rings[ring & 1].entries[uint32_t(index) % kRingSize];
    Stream* file = e.file;
    e.file = nullptr;
    if (size)
        *size = e.fileSize;
    return file;
}

uint8_t* DiscThread::takeBuffer(uint32_t ring, int32_t index, uint32_t* size)
{
    Entry& e = m_rings[ring & 1].entries[uint32_t(index) % kRingSize];
    uint8_t* buffer = e.buffer;
    e.buffer = nullptr;
    if (size)
        *size = e.size;
    return buffer;
}

void DiscThread::freeBuffer(uint8_t* buffer)
{
    if (!buffer)
        return;
    m_lock.lock();
    if (m_freeCount < kBufferCount)
        m_free[m_freeCount++] = buffer;
    m_lock.unlock();
}

uint32_t DiscThread::freeBufferCount()
{
    m_lock.lock();
    const uint32_t n = m_freeCount;
    m_lock.unlock();
    return n;
}

uint32_t DiscThread::loop()
{
    while (m_quit.load() == 0 && g_quitFlag.load() == 0)
    {
        m_lock.lock();
        Ring* ring = nullptr;
        if (m_rings[m_served].pending)
            ring = &m_rings[m_served];
        else if (m_rings[m_served ^ 1].pending)
            ring = &m_rings[m_served ^ 1];
        if (!ring)
        {
            m_lock.unlock();
            waitForHandle(&m_wake, 30);
            continue;
        }
        Entry& e = ring->entries[ring->read];
        m_lock.unlock();

        bool ok = false;
        if (e.kind == 0)
        {
            e.file = m_fileSystem->open(e.flags, e.path);
            e.fileSize = e.file ? e.file->remaining() : 0;
            ok = e.file != nullptr;
            m_allocator->free(e.path);
            e.path = nullptr;
        }
        else
        {
            uint8_t* buffer = nullptr;
            while (!buffer)
            {
                m_lock.lock();
                if (m_freeCount)
                    buffer = m_free[--m_freeCount];
                m_lock.unlock();
                if (buffer)
                    break;
                if (m_quit.load() != 0 || g_quitFlag.load() != 0)
                    break;
                threadSleep(10);
            }
            e.buffer = buffer;
            ok = buffer && e.file && e.file->read(buffer, e.size) == 0;
        }

        m_lock.lock();
        ring->read = (ring->read + 1) % kRingSize;
        --ring->pending;
        e.state.store(ok ? Entry_Done : Entry_Failed);
        m_lock.unlock();
    }
    m_running.store(false);
    return 0;
}

// ---- Read-ahead streams ----------------------------------------------------------------------

DiscStream::DiscStream(DiscThread* disc, uint32_t ring) : Stream(1), m_disc(disc), m_ring(ring) {}

DiscStream::~DiscStream()
{
    close();
}

bool DiscStream::open(const char* path, uint32_t flags)
{
    if (!beginOpen(path, flags))
        return false;
    if (!awaitEntry(*m_disc, m_ring, m_openIndex))
    {
        // The thread is gone: the entry is never carried out.
        m_openIndex = -1;
        return false;
    }
    return pollOpen() == 1;
}

bool DiscStream::beginOpen(const char* path, uint32_t flags)
{
    if (m_file || m_openIndex >= 0)
        return false;
    m_openIndex = m_disc->queueOpen(m_ring, flags, path);
    return m_openIndex >= 0;
}

int32_t DiscStream::pollOpen()
{
    if (m_file)
        return 1;
    if (m_openIndex < 0)
        return 0;
    const uint32_t state = m_disc->entryState(m_ring, m_openIndex);
    if (state == DiscThread::Entry_Queued)
    {
        if (m_disc->running() && g_quitFlag.load() == 0)
            return -1;
        m_openIndex = -1;
        return 0;
    }
    const int32_t index = m_openIndex;
    m_openIndex = -1;
    if (state != DiscThread::Entry_Done)
        return 0;
    m_file = m_disc->takeFile(m_ring, index, &m_size);
    return m_file ? 1 : 0;
}

void DiscSpan::copyOut(uint32_t offset, uint32_t size, uint8_t* out) const
{
    if (offset < firstSize)
    {
        const uint32_t n = std::min(size, firstSize - offset);
        std::memcpy(out, first + offset, n);
        out += n;
        size -= n;
        offset = 0;
    }
    else
        offset -= firstSize;
    if (size)
        std::memcpy(out, second + offset, size);
}

void DiscStream::retire(uint8_t* buffer)
{
    if (!buffer)
        return;
    if (m_holding && m_heldCount < DiscThread::kBufferCount)
        m_held[m_heldCount++] = buffer;
    else
        m_disc->freeBuffer(buffer);
}

void DiscStream::releaseHeld()
{
    for (uint32_t i = 0; i < m_heldCount; ++i)
        m_disc->freeBuffer(m_held[i]);
    m_heldCount = 0;
    m_holding = false;
}

DiscStream::SpanResult DiscStream::takeSpan(uint32_t count, DiscSpan& out)
{
    out = DiscSpan{};
    if (m_failed || !m_file || count > remaining() || count > DiscThread::kBufferSize)
        return Span_Failed;
    if (count == 0)
        return Span_Taken;
    if (!ready(count))
        return Span_Wait;
    m_holding = true;
    if (!m_current || m_currentAt == m_currentSize)
    {
        retire(m_current);
        m_current = nullptr;
        if (!awaitPiece())
            return Span_Failed;
    }
    const uint32_t a = std::min(count, m_currentSize - m_currentAt);
    out.first = m_current + m_currentAt;
    out.firstSize = a;
    m_currentAt += a;
    if (a < count)
    {
        retire(m_current);
        m_current = nullptr;
        if (!awaitPiece() || m_currentSize < count - a)
        {
            m_failed = true;
            return Span_Failed;
        }
        out.second = m_current;
        out.secondSize = count - a;
        m_currentAt = count - a;
    }
    m_consumed += count;
    issue();
    return Span_Taken;
}

void DiscStream::issue()
{
    while (!m_failed && m_inFlight < DiscThread::kBufferCount && m_requested < m_size)
    {
        const uint32_t n =
            uint32_t(std::min<uint64_t>(DiscThread::kBufferSize, m_size - m_requested));
        const int32_t index = m_disc->queueRead(m_ring, m_file, n);
        if (index < 0)
            break;
        m_window[(m_head + m_inFlight) % DiscThread::kBufferCount] = Piece{index, nullptr, n};
        ++m_inFlight;
        m_requested += n;
    }
}

bool DiscStream::awaitPiece()
{
    if (m_inFlight == 0)
        return false;
    Piece& piece = m_window[m_head];
    if (!awaitEntry(*m_disc, m_ring, piece.index))
    {
        m_failed = true;
        return false;
    }
    const bool ok = m_disc->entryState(m_ring, piece.index) == DiscThread::Entry_Done;
    uint8_t* buffer = m_disc->takeBuffer(m_ring, piece.index, nullptr);
    m_head = (m_head + 1) % DiscThread::kBufferCount;
    --m_inFlight;
    if (!ok)
    {
        m_disc->freeBuffer(buffer);
        m_failed = true;
        return false;
    }
    m_current = buffer;
    m_currentSize = piece.size;
    m_currentAt = 0;
    return true;
}

bool DiscStream::ready(uint64_t count)
{
    if (m_failed || !m_file)
        return true;
    // Beyond two pieces a reader would wait for buffers that only its own reading frees.
    count = std::min({count, remaining(), uint64_t(2) * DiscThread::kBufferSize});
    issue();
    uint64_t have = m_current ? m_currentSize - m_currentAt : 0;
    for (uint32_t i = 0; i < m_inFlight && have < count; ++i)
    {
        const Piece& piece = m_window[(m_head + i) % DiscThread::kBufferCount];
        if (m_disc->entryState(m_ring, piece.index) == DiscThread::Entry_Queued)
            return false;
        have += piece.size;
    }
    return true;
}

int DiscStream::readBytes(void* buffer, uint64_t count)
{
    if (m_failed || !m_file || count > remaining())
        return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    while (count)
    {
        if (!m_current || m_currentAt == m_currentSize)
        {
            retire(m_current);
            m_current = nullptr;
            issue();
            if (!awaitPiece())
                return -1;
        }
        const uint32_t n = uint32_t(std::min<uint64_t>(count, m_currentSize - m_currentAt));
        if (out)
        {
            std::memcpy(out, m_current + m_currentAt, n);
            out += n;
        }
        m_currentAt += n;
        m_consumed += n;
        count -= n;
    }
    issue();
    return 0;
}

void DiscStream::skip(uint64_t count)
{
    readBytes(nullptr, std::min(count, remaining()));
}

void DiscStream::seek(uint64_t position)
{
    if (position > m_consumed)
        skip(position - m_consumed);
}

void DiscStream::close()
{
    // An open in flight is waited for, so that its file is closed too.
    if (m_openIndex >= 0)
    {
        while (m_disc->entryState(m_ring, m_openIndex) == DiscThread::Entry_Queued &&
               m_disc->running())
            threadSleep(1);
        if (m_disc->entryState(m_ring, m_openIndex) == DiscThread::Entry_Done)
            delete m_disc->takeFile(m_ring, m_openIndex, nullptr);
        m_openIndex = -1;
    }
    releaseHeld();
    // Every read in flight is waited for before its file goes.
    while (m_inFlight)
    {
        Piece& piece = m_window[m_head];
        while (m_disc->entryState(m_ring, piece.index) == DiscThread::Entry_Queued &&
               m_disc->running())
            threadSleep(1);
        if (m_disc->entryState(m_ring, piece.index) == DiscThread::Entry_Queued)
            break; // the thread is gone: the entry is never carried out
        m_disc->freeBuffer(m_disc->takeBuffer(m_ring, piece.index, nullptr));
        m_head = (m_head + 1) % DiscThread::kBufferCount;
        --m_inFlight;
    }
    m_disc->freeBuffer(m_current);
    m_current = nullptr;
    delete m_file;
    m_file = nullptr;
}

} // namespace km

#include "External/Qv/zwcore/Stream.h"

#include <cstring>
#include <new>

namespace zw::core::filesystem
{
namespace
{

std::atomic<uint32_t> s_generation{0};

// Handles take a generation in bits 8-31 that grows by 256 per slot taken (wrapping to 256).
uint32_t nextGeneration()
{
    uint32_t value = s_generation.load(std::memory_order_relaxed);
    uint32_t next;
    do
        next = value >= 0xFFFFFF00u ? 256u : value + 256u;
    while (!s_generation.compare_exchange_weak(value, next, std::memory_order_relaxed));
    return next;
}

inline uint32_t roundUp16(uint32_t value)
{
    return (value + 15u) & ~15u;
}

inline uint32_t roundDown16(uint32_t value)
{
    return value & ~15u;
}

// Counts a completion callback in flight, so destruction waits for it to leave.
struct CallbackScope
{
    explicit CallbackScope(std::atomic<int32_t>& count) : m_count(count) { ++m_count; }
    ~CallbackScope() { --m_count; }
    std::atomic<int32_t>& m_count;
};

} // namespace

int32_t defaultParser(const uint8_t*, uint32_t available, uint32_t, void*, ConsumerFunction, void*,
                      uint32_t* outSize)
{
    if (available < 2048)
        return 0;
    *outSize = 2048;
    return 1;
}

uint32_t Stream::defaultGranularity(uint32_t ringSize)
{
    return (ringSize / 6 + 2047) & ~2047u;
}

StreamReader* Stream::create(uint32_t slotCount, void* ring, uint32_t ringSize,
                             uint32_t granularity, ParserFunction parser, void* parserContext,
                             uint32_t sourceFlags)
{
    if (!Manager::get() || !ring || ringSize < 64 || slotCount == 0 || slotCount > kMaxSlots)
        return nullptr;
    void* memory = Allocate(sizeof(Stream));
    if (!memory)
        return nullptr;
    Stream* stream = new (memory) Stream();
    stream->m_slotCount = slotCount;
    stream->m_slots = static_cast<Slot*>(Allocate(sizeof(Slot) * slotCount));
    stream->m_consumerCapacity = 4;
    stream->m_consumers = static_cast<Consumer*>(Allocate(sizeof(Consumer) * 4));
    StreamReader* reader = New<StreamReader>();
    if (!stream->m_slots || !stream->m_consumers || !reader)
    {
        Free(stream->m_slots);
        Free(stream->m_consumers);
        Delete(reader);
        stream->~Stream();
        Free(stream);
        return nullptr;
    }
    for (uint32_t i = 0; i < slotCount; ++i)
    {
        new (&stream->m_slots[i]) Slot();
        stream->m_slots[i].next = i + 1 < slotCount ? int32_t(i + 1) : -1;
    }
    stream->m_freeSlots = 0;
    stream->m_consumers[0] = {nullptr, nullptr, 1};
    stream->m_consumerCount = 1;
    reader->m_stream = stream;
    reader->m_number = 1;
    stream->m_readers = reader;
    stream->m_ring = static_cast<uint8_t*>(ring);
    stream->m_ringSize = ringSize;
    stream->m_granularity = granularity ? granularity : defaultGranularity(ringSize);
    stream->m_parser = parser ? parser : &defaultParser;
    stream->m_parserContext = parserContext;
    stream->m_defaultFlags = sourceFlags;
    return reader;
}

bool Stream::addCallback(StreamReader* reader, uint32_t readerNumber, ConsumerFunction consumer,
                         void* context)
{
    Stream* s = reader->m_stream;
    s->m_lock.Lock();
    bool ok = true;
    if (!s->m_consumerFilled)
    {
        s->m_consumers[0] = {consumer, context, readerNumber};
        s->m_consumerFilled = true;
    }
    else
    {
        if (s->m_consumerCount == s->m_consumerCapacity)
        {
            const uint32_t capacity = s->m_consumerCapacity * 2;
            Consumer* grown = static_cast<Consumer*>(Allocate(sizeof(Consumer) * capacity));
            if (grown)
            {
                std::memcpy(grown, s->m_consumers, sizeof(Consumer) * s->m_consumerCount);
                Free(s->m_consumers);
                s->m_consumers = grown;
                s->m_consumerCapacity = capacity;
            }
        }
        ok = s->m_consumerCount < s->m_consumerCapacity;
        if (ok)
            s->m_consumers[s->m_consumerCount++] = {consumer, context, readerNumber};
    }
    s->m_lock.Unlock();
    return ok;
}

bool Stream::addCallback(StreamReader* reader, ConsumerFunction consumer, void* context)
{
    return addCallback(reader, reader->m_number, consumer, context);
}

StreamReader* Stream::addReader(StreamReader* reader)
{
    Stream* s = reader->m_stream;
    StreamReader* added = New<StreamReader>();
    if (!added)
        return nullptr;
    s->m_lock.Lock();
    uint32_t count = 0;
    StreamReader** tail = &s->m_readers;
    while (*tail)
    {
        ++count;
        tail = &(*tail)->m_next;
    }
    added->m_stream = s;
    added->m_number = count + 1;
    *tail = added;
    s->m_lock.Unlock();
    return added;
}

Stream::Slot* Stream::slotOf(uint32_t handle)
{
    const uint32_t index = handle & 0xFF;
    if (handle == 0 || index >= m_slotCount)
        return nullptr;
    Slot* slot = &m_slots[index];
    return (slot->handle == handle && slot->state != SourceFree) ? slot : nullptr;
}

int32_t Stream::startPriority() const
{
    return (m_urgent || m_minimal || m_highPriority) ? m_high : m_low;
}

uint32_t Stream::queueSource(uint8_t kind, const char* path, File* file, const void* memory,
                             uint64_t offsetOrSize, ParserFunction parser, void* parserContext,
                             uint32_t flags)
{
    m_lock.Lock();
    // An idle stream never fills again by itself: finished sources are given back here too.
    if (m_freeSlots < 0)
        reclaimLocked();
    if (m_freeSlots < 0)
    {
        m_lock.Unlock();
        return 0;
    }
    const int32_t index = m_freeSlots;
    Slot& slot = m_slots[index];
    m_freeSlots = slot.next;
    slot = Slot();
    slot.handle = (nextGeneration() & 0xFFFFFF00u) | uint32_t(index);
    slot.state = SourceQueued;
    slot.kind = kind;
    if (path)
    {
        const size_t length = std::strlen(path);
        std::memcpy(slot.path, path, length < kMaxPath ? length + 1 : kMaxPath - 1);
        slot.path[kMaxPath - 1] = 0;
    }
    slot.file = file;
    slot.memory = static_cast<const uint8_t*>(memory);
    slot.offset = offsetOrSize;
    slot.parser = parser ? parser : m_parser;
    slot.parserContext = parserContext ? parserContext : m_parserContext;
    slot.flags = flags ? flags : m_defaultFlags;
    if (m_lastActive >= 0)
        m_slots[m_lastActive].next = index;
    else
        m_firstActive = index;
    m_lastActive = index;
    if (m_current < 0)
        m_current = index;
    const uint32_t handle = slot.handle;
    const bool start = m_state.load() == Idle;
    if (start)
        m_state.store(Streaming);
    const int32_t priority = kind == KindFile ? startPriority() : 0;
    m_lock.Unlock();
    if (start)
        startNext(priority);
    return handle;
}

uint32_t Stream::queueFile(StreamReader* reader, const char* path, uint64_t offset,
                           ParserFunction parser, void* parserContext, uint32_t sourceFlags)
{
    if (!path || std::strlen(path) >= kMaxPath)
        return 0;
    return reader->m_stream->queueSource(KindFile, path, nullptr, nullptr, offset, parser,
                                         parserContext, sourceFlags);
}

uint32_t Stream::queueOpenFile(StreamReader* reader, File* file, uint64_t offset,
                               ParserFunction parser, void* parserContext, uint32_t sourceFlags)
{
    if (!file)
        return 0;
    return reader->m_stream->queueSource(KindFile, nullptr, file, nullptr, offset, parser,
                                         parserContext, sourceFlags);
}

uint32_t Stream::queueAgain(StreamReader* reader, uint64_t offset, ParserFunction parser,
                            void* parserContext, uint32_t sourceFlags)
{
    Stream* s = reader->m_stream;
    char path[kMaxPath] = {};
    File* file = nullptr;
    s->m_lock.Lock();
    if (s->m_state.load() != Idle && s->m_lastActive >= 0)
    {
        const Slot& last = s->m_slots[s->m_lastActive];
        std::memcpy(path, last.path, kMaxPath);
        file = last.file;
    }
    else
    {
        std::memcpy(path, s->m_path, kMaxPath);
        file = path[0] ? nullptr : s->m_file;
    }
    s->m_lock.Unlock();
    if (file)
        return queueOpenFile(reader, file, offset, parser, parserContext, sourceFlags);
    if (!path[0])
        return 0;
    return queueFile(reader, path, offset, parser, parserContext, sourceFlags);
}

uint32_t Stream::queueMemory(StreamReader* reader, const void* data, uint32_t size,
                             ParserFunction parser, void* parserContext)
{
    if (!data && size)
        return 0;
    return reader->m_stream->queueSource(KindMemory, nullptr, nullptr, data, size, parser,
                                         parserContext, 0);
}

uint32_t Stream::queueGap(StreamReader* reader, uint32_t size, ParserFunction parser,
                          void* parserContext)
{
    return reader->m_stream->queueSource(KindGap, nullptr, nullptr, nullptr, size, parser,
                                         parserContext, 0);
}

void Stream::removeActive(int32_t index)
{
    int32_t previous = -1;
    for (int32_t at = m_firstActive; at >= 0; previous = at, at = m_slots[at].next)
    {
        if (at != index)
            continue;
        const int32_t next = m_slots[at].next;
        if (previous >= 0)
            m_slots[previous].next = next;
        else
            m_firstActive = next;
        if (m_lastActive == index)
            m_lastActive = previous;
        if (m_current == index)
            m_current = next;
        return;
    }
}

void Stream::freeSlot(int32_t index)
{
    removeActive(index);
    Slot& slot = m_slots[index];
    slot.state = SourceFree;
    slot.handle = 0;
    slot.next = m_freeSlots;
    m_freeSlots = index;
}

void Stream::reclaimLocked()
{
    const bool currentIsGap = m_current >= 0 && m_slots[m_current].kind == KindGap;
    for (int32_t at = m_firstActive; at >= 0 && at != m_current;)
    {
        const int32_t next = m_slots[at].next;
        bool inRing = false;
        for (Packet* p = m_firstPacket; p && !inRing; p = p->next)
            inRing = p->source == m_slots[at].handle && p->state != Packet::Released;
        if (inRing && !currentIsGap)
            break;
        freeSlot(at);
        at = next;
    }
}

void Stream::startNext(int32_t priority)
{
    m_lock.Lock();
    if (m_current < 0)
    {
        m_state.store(Idle);
        m_lock.Unlock();
        return;
    }
    int32_t reading =
        m_slots[m_current].state == SourceQueued ? m_current : m_slots[m_current].next;
    if (reading < 0)
    {
        m_slots[m_current].finished = true;
        m_state.store(Idle);
        m_lock.Unlock();
        return;
    }
    m_current = reading;
    Slot& source = m_slots[reading];
    uint32_t start = roundUp16(m_parse);
    if (start > m_ringSize)
        start = m_ringSize;
    source.dataStart = start;
    m_parse = m_write = start;
    source.state = SourceReading;
    source.endOfData = false;

    if (source.kind != KindFile)
    {
        m_fileOffset = 0;
        m_sourceSize = source.offset;
        m_lock.Unlock();
        fill(priority);
        return;
    }
    m_fileOffset = source.offset;
    if (source.file)
    {
        if (!m_file || m_borrowed)
        {
            m_file = source.file;
            m_borrowed = true;
            m_path[0] = 0;
            m_sourceSize = m_file->getSize();
            m_lock.Unlock();
            fill(priority);
            return;
        }
        // Our own file is closed first; the source's file is borrowed once that is done.
        m_pendingBorrow = source.file;
        m_pendingPriority = priority;
        m_lock.Unlock();
        closeOwnFile(false);
        return;
    }
    if (m_file && std::strcmp(m_path, source.path) == 0)
    {
        m_sourceSize = m_file->getSize();
        m_lock.Unlock();
        fill(priority);
        return;
    }
    std::memcpy(m_path, source.path, kMaxPath);
    if (m_file && !m_borrowed)
    {
        std::memcpy(m_pendingOpen, source.path, kMaxPath);
        m_pendingPriority = priority;
        m_lock.Unlock();
        closeOwnFile(false);
        return;
    }
    m_file = nullptr;
    m_borrowed = false;
    m_lock.Unlock();
    submitOpen(m_path, priority);
}

bool Stream::submitOpen(const char* path, int32_t priority)
{
    m_request.init();
    if (m_request.start(path, kOpenRead, &openDone, this, priority))
        return true;
    // Without a device the request completed already as failed (openDone ran).
    return false;
}

void Stream::openDone(Request* request)
{
    Stream* s = static_cast<Stream*>(request->getUserData());
    CallbackScope scope(s->m_inCallback);
    s->m_lock.Lock();
    File* file = request->getStatus() == Request::kStatusDone ? request->getFile() : nullptr;
    if (file)
    {
        s->m_file = file;
        s->m_borrowed = false;
        s->m_sourceSize = file->getSize();
        const int32_t priority = request->getPriority();
        s->m_lock.Unlock();
        s->fill(priority);
        return;
    }
    // The source ends at once; the next one starts.
    s->m_path[0] = 0;
    if (s->m_current >= 0 && s->m_slots[s->m_current].state == SourceReading)
    {
        const int32_t failed = s->m_current;
        s->m_current = s->m_slots[failed].next;
        s->freeSlot(failed);
        if (s->m_current >= 0 && s->m_slots[s->m_current].state != SourceQueued)
            s->m_current = -1;
    }
    const int32_t priority = s->m_high;
    s->m_lock.Unlock();
    s->startNext(priority);
}

void Stream::closeOwnFile(bool wait)
{
    File* file = m_file;
    m_request.init();
    if (!m_request.close(file, wait ? nullptr : &closeDone, this, m_high))
        return;
    if (wait)
    {
        m_request.wait();
        m_file = nullptr;
        m_path[0] = 0;
    }
}

void Stream::closeDone(Request* request)
{
    Stream* s = static_cast<Stream*>(request->getUserData());
    CallbackScope scope(s->m_inCallback);
    s->m_lock.Lock();
    s->m_file = nullptr;
    s->m_borrowed = false;
    const int32_t priority = s->m_pendingPriority;
    if (File* borrow = s->m_pendingBorrow)
    {
        s->m_pendingBorrow = nullptr;
        s->m_file = borrow;
        s->m_borrowed = true;
        s->m_sourceSize = borrow->getSize();
        s->m_lock.Unlock();
        s->fill(priority);
        return;
    }
    if (s->m_pendingOpen[0])
    {
        char path[kMaxPath];
        std::memcpy(path, s->m_pendingOpen, kMaxPath);
        s->m_pendingOpen[0] = 0;
        s->m_lock.Unlock();
        s->submitOpen(path, priority);
        return;
    }
    s->m_lock.Unlock();
}

void Stream::fill(int32_t priority)
{
    m_lock.Lock();
    if (m_current < 0)
    {
        m_state.store(Idle);
        m_lock.Unlock();
        return;
    }
    // Released packets at the front leave; the first one kept bounds the free part of the ring.
    while (m_firstPacket && m_firstPacket->state == Packet::Released)
    {
        Packet* packet = m_firstPacket;
        m_lastFreedEnd = uint32_t(packet->data - m_ring) + packet->size;
        m_firstPacket = packet->next;
        if (m_firstPacket)
            m_firstPacket->prev = nullptr;
        else
            m_lastPacket = nullptr;
        Delete(packet);
    }
    m_releaseLimit =
        m_firstPacket ? uint32_t(m_firstPacket->data - m_ring) : roundDown16(m_lastFreedEnd);

    reclaimLocked();

    Slot& source = m_slots[m_current];
    int64_t freeBytes;
    if (source.kind == KindGap)
    {
        m_dataStart = m_parse = m_write = 0;
        freeBytes = m_ringSize;
    }
    else if (m_write < m_releaseLimit)
        freeBytes = int64_t(m_releaseLimit) - m_write - 17;
    else
    {
        freeBytes = int64_t(m_ringSize) - m_write - 16;
        const uint32_t unparsed = m_write - m_parse;
        const uint32_t start =
            (unparsed % 16 == 0 || source.kind == KindMemory) ? 0 : 16 - unparsed % 16;
        const bool ringEmpty = !m_firstPacket;
        const uint32_t limit = ringEmpty ? m_ringSize : m_releaseLimit;
        if (freeBytes < int64_t(m_granularity) && start + unparsed + 17 <= limit &&
            (ringEmpty || m_parse >= m_releaseLimit))
        {
            // The unparsed tail moves to the start of the ring.
            std::memmove(m_ring + start, m_ring + m_parse, unparsed);
            m_parse = start;
            m_write = start + unparsed;
            if (ringEmpty)
                m_releaseLimit = limit;
            freeBytes = int64_t(limit) - unparsed - start - 17;
        }
    }
    // Less than a granule waits for packets to be released, unless a gap at the front is about
    // to restart the ring; even then a file needs a whole granule and a block at least a byte.
    const bool oldestIsGap = m_firstActive >= 0 && m_slots[m_firstActive].kind == KindGap;
    const bool tooLittle = source.kind != KindGap && freeBytes < int64_t(m_granularity) &&
                           (!oldestIsGap || source.kind == KindFile || freeBytes <= 0);
    if ((m_minimal && m_buffered > m_granularity) || tooLittle)
    {
        m_state.store(WaitingForSpace);
        m_lock.Unlock();
        return;
    }

    if (source.kind == KindMemory)
    {
        const uint64_t rest = source.offset - m_fileOffset;
        const uint32_t n = uint32_t(rest < uint64_t(freeBytes) ? rest : uint64_t(freeBytes));
        if (n)
            std::memcpy(m_ring + m_write, source.memory + m_fileOffset, n);
        m_readSkip = 0;
        m_lock.Unlock();
        arrival(n, 0);
        return;
    }
    if (source.kind == KindGap)
    {
        m_lock.Unlock();
        arrival(m_ringSize, 0);
        return;
    }
    const uint32_t length = uint32_t(freeBytes / m_granularity) * m_granularity;
    const uint64_t aligned = m_fileOffset & ~uint64_t(3);
    m_readSkip = uint32_t(m_fileOffset - aligned);
    m_readLength = length;
    File* file = m_file;
    uint8_t* target = m_ring + m_write;
    m_lock.Unlock();
    m_request.init();
    if (!m_request.read(file, target, aligned, length, &readDone, this, priority))
        arrival(0, 0);
}

void Stream::readDone(Request* request)
{
    Stream* s = static_cast<Stream*>(request->getUserData());
    CallbackScope scope(s->m_inCallback);
    s->arrival(uint32_t(request->getTransferred()), s->m_readSkip);
}

void Stream::arrival(uint32_t bytes, uint32_t skipped)
{
    m_lock.Lock();
    Slot& source = m_slots[m_current];
    const bool cancelled = source.state == SourceCancelled;
    switch (source.kind)
    {
    case KindMemory:
        source.endOfData = m_fileOffset + bytes >= source.offset;
        break;
    case KindGap:
        source.endOfData = true;
        break;
    default:
        source.endOfData = bytes < m_readLength;
        break;
    }
    if (skipped > bytes)
        skipped = bytes;
    m_fileOffset += bytes - skipped;
    m_parse += skipped;
    m_write += bytes;
    m_lock.Unlock();

    const ParseResult result = cancelled ? Finished : parse();
    m_lock.Lock();
    if (source.state == SourceCancelled)
    {
        m_lock.Unlock();
        startNext(m_high);
        return;
    }
    if (result == WantMore && !source.endOfData)
    {
        m_lock.Unlock();
        fill(m_high - 1);
        return;
    }
    source.state = SourceDone;
    m_lock.Unlock();
    startNext(m_high);
}

Stream::ParseResult Stream::parse()
{
    Slot& source = m_slots[m_current];
    for (;;)
    {
        m_lock.Lock();
        const uint32_t unparsed = m_write - m_parse;
        if (unparsed >= m_parseStart)
            m_parsing = true;
        const bool parsing = m_parsing;
        const uint8_t* bytes = m_ring + m_parse;
        m_lock.Unlock();
        if (unparsed == 0 || !parsing)
            return WantMore;

        int32_t answer = 0;
        uint32_t size = 0;
        uint32_t readerNumber = 1;
        for (uint32_t i = 0; answer == 0; ++i)
        {
            m_lock.Lock();
            const bool more = i < m_consumerCount;
            const Consumer consumer = more ? m_consumers[i] : Consumer{};
            m_lock.Unlock();
            if (!more)
                break;
            size = 0;
            answer = source.parser(bytes, unparsed, source.handle, source.parserContext,
                                   consumer.function, consumer.context, &size);
            readerNumber = consumer.reader;
            // A packet is at least one byte of what is there.
            if (answer != 0 && size == 0)
                answer = 0;
            if (size > unparsed)
                size = unparsed;
        }
        if (answer == 0)
        {
            if (!source.endOfData)
                return WantMore;
            if (source.flags & SourceDropTail)
                return Finished;
            makePacket(&source, unparsed, 1);
            return Finished;
        }
        if (!makePacket(&source, size, readerNumber) || answer == 2)
            return Finished;
        m_lock.Lock();
        const bool stop = m_write - m_parse < m_parseStop;
        if (stop)
            m_parsing = false;
        m_lock.Unlock();
        if (stop)
            return WantMore;
    }
}

bool Stream::makePacket(Slot* source, uint32_t size, uint32_t readerNumber)
{
    Packet* packet = New<Packet>();
    m_lock.Lock();
    if (source->state == SourceCancelled || !packet)
    {
        m_lock.Unlock();
        Delete(packet);
        return false;
    }
    StreamReader* reader = readerByNumber(readerNumber);
    if (!reader)
        reader = m_readers;
    *packet = Packet{nullptr,          m_lastPacket,  source->handle,  size,
                     m_ring + m_parse, Packet::Ready, reader->m_number};
    if (m_lastPacket)
        m_lastPacket->next = packet;
    else
        m_firstPacket = packet;
    m_lastPacket = packet;
    reader->m_pending += size;
    if (!reader->m_nextPacket)
        reader->m_nextPacket = packet;
    source->outstanding += size;
    m_parse += size;
    m_buffered += size;
    if (m_urgentThreshold && m_buffered >= m_urgentThreshold)
        m_urgent = false;
    m_lock.Unlock();
    return true;
}

StreamReader* Stream::readerByNumber(uint32_t number)
{
    for (StreamReader* r = m_readers; r; r = r->m_next)
        if (r->m_number == number)
            return r;
    return nullptr;
}

void Stream::advanceNextPacket(StreamReader* reader)
{
    Packet* at = reader->m_nextPacket ? reader->m_nextPacket->next : nullptr;
    if (!reader->m_nextPacket)
        at = m_firstPacket;
    while (at && (at->reader != reader->m_number || at->state != Packet::Ready))
        at = at->next;
    reader->m_nextPacket = reader->m_pending ? at : nullptr;
}

Packet* Stream::getPacket(StreamReader* reader)
{
    Stream* s = reader->m_stream;
    s->m_lock.Lock();
    Packet* packet = reader->m_pending ? reader->m_nextPacket : nullptr;
    if (packet)
    {
        packet->state = Packet::Taken;
        reader->m_pending -= packet->size;
        if (Slot* source = s->slotOf(packet->source))
            source->outstanding -=
                packet->size < source->outstanding ? packet->size : source->outstanding;
        s->advanceNextPacket(reader);
    }
    s->m_lock.Unlock();
    return packet;
}

void Stream::consume(uint32_t bytes)
{
    const uint32_t before = m_buffered;
    m_buffered = bytes < m_buffered ? m_buffered - bytes : 0;
    if (m_urgentThreshold && before >= m_urgentThreshold && m_buffered < m_urgentThreshold)
        hurryLocked();
}

void Stream::releasePacket(StreamReader* reader, Packet* packet)
{
    Stream* s = reader->m_stream;
    if (!packet)
        return;
    s->m_lock.Lock();
    bool resume = false;
    if (packet->state != Packet::Released)
    {
        if (packet->state == Packet::Ready)
        {
            // Released without being taken: it leaves its reader's pending bytes.
            if (StreamReader* owner = s->readerByNumber(packet->reader))
            {
                owner->m_pending -=
                    packet->size < owner->m_pending ? packet->size : owner->m_pending;
                if (owner->m_nextPacket == packet)
                    s->advanceNextPacket(owner);
            }
        }
        packet->state = Packet::Released;
        s->consume(packet->size);
    }
    if (s->m_state.load() == WaitingForSpace)
    {
        s->m_state.store(Streaming);
        resume = true;
    }
    const int32_t priority = s->startPriority();
    s->m_lock.Unlock();
    if (resume)
        s->fill(priority);
}

uint32_t Stream::getSourceOfNextPacket(StreamReader* reader)
{
    Stream* s = reader->m_stream;
    s->m_lock.Lock();
    const uint32_t source =
        reader->m_pending && reader->m_nextPacket ? reader->m_nextPacket->source : 0;
    s->m_lock.Unlock();
    return source;
}

void Stream::releaseReadyPackets(uint32_t handle)
{
    for (Packet* p = m_firstPacket; p; p = p->next)
    {
        if (p->source != handle || p->state != Packet::Ready)
            continue;
        p->state = Packet::Released;
        if (StreamReader* owner = readerByNumber(p->reader))
            owner->m_pending -= p->size < owner->m_pending ? p->size : owner->m_pending;
        consume(p->size);
    }
    for (StreamReader* r = m_readers; r; r = r->m_next)
        if (r->m_nextPacket && r->m_nextPacket->state != Packet::Ready)
            advanceNextPacket(r);
}

void Stream::cancelSource(StreamReader* reader, uint32_t handle)
{
    Stream* s = reader->m_stream;
    s->m_lock.Lock();
    Slot* source = s->slotOf(handle);
    if (source && source->state != SourceCancelled)
    {
        if (source->state == SourceQueued)
            s->freeSlot(int32_t(handle & 0xFF));
        else
        {
            source->state = SourceCancelled;
            s->releaseReadyPackets(handle);
        }
    }
    s->m_lock.Unlock();
}

void Stream::cancelAll(StreamReader* reader)
{
    Stream* s = reader->m_stream;
    s->m_lock.Lock();
    // Every source but the current one goes back; the current one is marked cancelled, so a
    // read in progress ends it when it arrives.
    for (int32_t at = s->m_firstActive; at >= 0;)
    {
        const int32_t next = s->m_slots[at].next;
        if (at == s->m_current)
            s->m_slots[at].state = SourceCancelled;
        else
            s->freeSlot(at);
        at = next;
    }
    for (StreamReader* r = s->m_readers; r; r = r->m_next)
    {
        r->m_pending = 0;
        r->m_nextPacket = nullptr;
    }
    // Packets a reader has taken stay its own until it releases them: their records must not be
    // freed under it.
    for (Packet* p = s->m_firstPacket; p; p = p->next)
        if (p->state == Packet::Ready)
            p->state = Packet::Released;
    s->m_buffered = 0;
    if (s->m_state.load() == WaitingForSpace)
        s->m_state.store(Idle);
    s->m_lock.Unlock();
}

void Stream::closeFile(StreamReader* reader)
{
    Stream* s = reader->m_stream;
    if (s->m_file && !s->m_borrowed)
        s->closeOwnFile(true);
    s->m_lock.Lock();
    s->m_file = nullptr;
    s->m_borrowed = false;
    s->m_path[0] = 0;
    s->m_lock.Unlock();
}

void Stream::hurryLocked()
{
    m_urgent = true;
    if (m_state.load() == Streaming && m_request.isQueued() && m_request.getPriority() != m_high)
        m_request.setPriority(m_high);
}

void Stream::hurry(StreamReader* reader)
{
    Stream* s = reader->m_stream;
    s->m_lock.Lock();
    s->hurryLocked();
    s->m_lock.Unlock();
}

void Stream::setUrgentThreshold(StreamReader* reader, uint32_t bytes)
{
    Stream* s = reader->m_stream;
    s->m_lock.Lock();
    const uint32_t old = s->m_urgentThreshold;
    s->m_urgentThreshold = bytes;
    if (s->m_buffered < bytes && s->m_buffered >= old)
        s->hurryLocked();
    else if (s->m_buffered >= bytes && s->m_buffered < old)
        s->m_urgent = false;
    s->m_lock.Unlock();
}

void Stream::clearUrgent(StreamReader* reader)
{
    reader->m_stream->m_lock.Lock();
    reader->m_stream->m_urgent = false;
    reader->m_stream->m_lock.Unlock();
}

void Stream::setMinimalBuffering(StreamReader* reader, bool on)
{
    reader->m_stream->m_lock.Lock();
    reader->m_stream->m_minimal = on;
    reader->m_stream->m_lock.Unlock();
}

void Stream::setHighPriority(StreamReader* reader, bool on)
{
    reader->m_stream->m_lock.Lock();
    reader->m_stream->m_highPriority = on;
    reader->m_stream->m_lock.Unlock();
}

void Stream::setPriorities(StreamReader* reader, int32_t low, int32_t high)
{
    reader->m_stream->m_lock.Lock();
    reader->m_stream->m_low = low;
    reader->m_stream->m_high = high;
    reader->m_stream->m_lock.Unlock();
}

void Stream::setParseThresholds(StreamReader* reader, uint32_t start, uint32_t stop)
{
    Stream* s = reader->m_stream;
    s->m_lock.Lock();
    s->m_parseStart = start;
    s->m_parseStop = stop;
    if (s->m_write - s->m_parse < stop)
        s->m_parsing = false;
    s->m_lock.Unlock();
}

void Stream::setLowWaterCallback(StreamReader* reader, LowWaterCallback callback, void* context,
                                 uint32_t percent)
{
    Stream* s = reader->m_stream;
    s->m_lock.Lock();
    s->m_lowWater = callback;
    s->m_lowWaterContext = context;
    s->m_lowWaterPercent = percent;
    s->m_lock.Unlock();
}

uint32_t Stream::getPendingBytes(StreamReader* reader)
{
    reader->m_stream->m_lock.Lock();
    const uint32_t pending = reader->m_pending;
    reader->m_stream->m_lock.Unlock();
    return pending;
}

uint32_t Stream::getSourceOutstanding(StreamReader* reader, uint32_t source)
{
    Stream* s = reader->m_stream;
    s->m_lock.Lock();
    const Slot* slot = s->slotOf(source);
    const uint32_t outstanding = slot ? slot->outstanding : 0;
    s->m_lock.Unlock();
    return outstanding;
}

int32_t Stream::getState(StreamReader* reader)
{
    return reader->m_stream->m_state.load();
}

int32_t Stream::getSourceState(StreamReader* reader, uint32_t source)
{
    Stream* s = reader->m_stream;
    s->m_lock.Lock();
    const Slot* slot = s->slotOf(source);
    const int32_t state = slot ? slot->state : SourceFree;
    s->m_lock.Unlock();
    return state;
}

uint64_t Stream::getCurrentSourceSize(StreamReader* reader)
{
    reader->m_stream->m_lock.Lock();
    const uint64_t size = reader->m_stream->m_sourceSize;
    reader->m_stream->m_lock.Unlock();
    return size;
}

bool Stream::isIdle(StreamReader* reader)
{
    return getState(reader) == Idle && getPendingBytes(reader) == 0;
}

uint32_t Stream::getRingSize(StreamReader* reader)
{
    return reader->m_stream->m_ringSize;
}

uint32_t Stream::getBufferedBytes(StreamReader* reader)
{
    reader->m_stream->m_lock.Lock();
    const uint32_t buffered = reader->m_stream->m_buffered;
    reader->m_stream->m_lock.Unlock();
    return buffered;
}

uint32_t Stream::getGranularity(StreamReader* reader)
{
    return reader->m_stream->m_granularity;
}

void Stream::destroy(StreamReader* reader)
{
    if (!reader)
        return;
    Stream* s = reader->m_stream;
    cancelAll(reader);
    // Reading in progress ends on the worker; wait until nothing of ours runs there.
    while (s->m_state.load() == Streaming ||
           s->m_request.getStatus() == Request::kStatusSubmitted || s->m_inCallback.load() != 0)
        Qv::Thread::ThreadSleep(1);
    if (s->m_file && !s->m_borrowed)
        s->closeOwnFile(true);
    while (s->m_firstPacket)
    {
        Packet* next = s->m_firstPacket->next;
        Delete(s->m_firstPacket);
        s->m_firstPacket = next;
    }
    for (StreamReader* r = s->m_readers; r;)
    {
        StreamReader* next = r->m_next;
        Delete(r);
        r = next;
    }
    Free(s->m_consumers);
    Free(s->m_slots);
    s->~Stream();
    Free(s);
}

} // namespace zw::core::filesystem

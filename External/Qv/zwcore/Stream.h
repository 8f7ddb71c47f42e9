// Packet streams: a sequence of sources (files, memory blocks, gaps) read ahead through one ring
// buffer and cut into packets for up to several readers.
//
// Reads run on a device worker through the stream's own request; parsing runs in the completion
// of each read; readers take and release packets from their own threads. Every list and counter
// changes under the stream's lock, which is never held while a request is submitted. A packet's
// bytes stay in place in the ring until it is released; packets of one reader arrive in order.
//
// Sources are named by handles: the slot index in bits 0-7 and a generation in bits 8-31, so a
// handle of a slot that was reused since reads as invalid.
#pragma once

#include "External/Qv/Thread/Mutex.h"
#include "External/Qv/zwcore/Request.h"

#include <atomic>
#include <cstdint>

namespace zw::core::filesystem
{

class Stream;

// Asks a consumer whether it takes bytes; what it answers is between it and the parser.
using ConsumerFunction = int32_t (*)(void* context, const uint8_t* bytes, uint32_t available,
                                     uint32_t* outSize);
// Answers 0 (no packet for this consumer), 1 (a packet of *outSize bytes for it) or 2 (the last
// packet of the source).
using ParserFunction = int32_t (*)(const uint8_t* bytes, uint32_t available, uint32_t source,
                                   void* parserContext, ConsumerFunction consumer,
                                   void* consumerContext, uint32_t* outSize);

// The parser streams use when given none: 2048-byte packets once 2048 bytes are there.
int32_t defaultParser(const uint8_t* bytes, uint32_t available, uint32_t source, void* context,
                      ConsumerFunction consumer, void* consumerContext, uint32_t* outSize);

struct Packet
{
    enum State : uint8_t
    {
        Ready = 0,
        Taken = 1,
        Released = 2,
    };
    Packet* next;
    Packet* prev;
    uint32_t source;
    uint32_t size;
    const uint8_t* data;
    uint8_t state;
    uint32_t reader;
};

// The handle a user holds: one per reader of a stream.
class StreamReader
{
public:
    Stream* getStream() const { return m_stream; }
    uint32_t getNumber() const { return m_number; }

private:
    friend class Stream;
    StreamReader* m_next = nullptr;
    Stream* m_stream = nullptr;
    uint32_t m_number = 1;
    uint32_t m_pending = 0;
    Packet* m_nextPacket = nullptr;
};

class Stream
{
public:
    enum State : int32_t
    {
        Idle = 0,
        Streaming = 1,
        WaitingForSpace = 2,
    };
    enum SourceState : int32_t
    {
        SourceFree = 0,
        SourceQueued = 1,
        SourceReading = 2,
        SourceDone = 3,
        SourceCancelled = 4,
    };
    enum SourceFlags : uint32_t
    {
        // At the end of the data, bytes no consumer took are dropped, not made a last packet.
        SourceDropTail = 2,
    };
    static constexpr int32_t kLowPriority = -1000;
    static constexpr int32_t kHighPriority = 1000;
    static constexpr uint32_t kMaxSlots = 256;
    static constexpr size_t kMaxPath = 256;

    // One sixth of the ring rounded up to 2 KB when granularity is 0. Answers reader 1, or null
    // without a manager, memory, a ring, or with a slot count outside 1 to 256.
    static StreamReader* create(uint32_t slotCount, void* ring, uint32_t ringSize,
                                uint32_t granularity = 0, ParserFunction parser = nullptr,
                                void* parserContext = nullptr, uint32_t sourceFlags = 0);
    static uint32_t defaultGranularity(uint32_t ringSize);

    static bool addCallback(StreamReader* reader, uint32_t readerNumber, ConsumerFunction consumer,
                            void* context);
    static bool addCallback(StreamReader* reader, ConsumerFunction consumer, void* context);
    static StreamReader* addReader(StreamReader* reader);

    // Each answers the source handle, 0 when no slot is free. A null parser, context or flags
    // take the stream's defaults.
    static uint32_t queueFile(StreamReader* reader, const char* path, uint64_t offset = 0,
                              ParserFunction parser = nullptr, void* parserContext = nullptr,
                              uint32_t sourceFlags = 0);
    static uint32_t queueOpenFile(StreamReader* reader, File* file, uint64_t offset = 0,
                                  ParserFunction parser = nullptr, void* parserContext = nullptr,
                                  uint32_t sourceFlags = 0);
    static uint32_t queueAgain(StreamReader* reader, uint64_t offset,
                               ParserFunction parser = nullptr, void* parserContext = nullptr,
                               uint32_t sourceFlags = 0);
    static uint32_t queueMemory(StreamReader* reader, const void* data, uint32_t size,
                                ParserFunction parser = nullptr, void* parserContext = nullptr);
    static uint32_t queueGap(StreamReader* reader, uint32_t size, ParserFunction parser = nullptr,
                             void* parserContext = nullptr);

    static Packet* getPacket(StreamReader* reader);
    static void releasePacket(StreamReader* reader, Packet* packet);
    static uint32_t getSourceOfNextPacket(StreamReader* reader);
    static void cancelSource(StreamReader* reader, uint32_t source);
    static void cancelAll(StreamReader* reader);
    static void closeFile(StreamReader* reader);
    static void hurry(StreamReader* reader);
    static void setUrgentThreshold(StreamReader* reader, uint32_t bytes);
    static void clearUrgent(StreamReader* reader);
    static void setMinimalBuffering(StreamReader* reader, bool on);
    static void setHighPriority(StreamReader* reader, bool on);
    static void setPriorities(StreamReader* reader, int32_t low, int32_t high);
    static void setParseThresholds(StreamReader* reader, uint32_t start, uint32_t stop);
    using LowWaterCallback = void (*)(void* context);
    // Kept with the stream; it is never called.
    static void setLowWaterCallback(StreamReader* reader, LowWaterCallback callback, void* context,
                                    uint32_t percent);

    static uint32_t getReaderNumber(StreamReader* reader) { return reader->m_number; }
    static uint32_t getPendingBytes(StreamReader* reader);
    static uint32_t getSourceOutstanding(StreamReader* reader, uint32_t source);
    static int32_t getState(StreamReader* reader);
    static int32_t getSourceState(StreamReader* reader, uint32_t source);
    static uint64_t getCurrentSourceSize(StreamReader* reader);
    static bool isIdle(StreamReader* reader);
    static uint32_t getRingSize(StreamReader* reader);
    static uint32_t getBufferedBytes(StreamReader* reader);
    static uint32_t getGranularity(StreamReader* reader);

    // Cancels everything, waits for reading to stop, closes the stream's own file and frees it.
    static void destroy(StreamReader* reader);

private:
    enum SourceKind : uint8_t
    {
        KindFile = 0,
        KindMemory = 1,
        KindGap = 2,
    };
    struct Slot
    {
        uint32_t handle = 0;
        int32_t state = SourceFree;
        int32_t next = -1; // in the active list or the free list
        uint8_t kind = KindFile;
        char path[kMaxPath] = {};
        File* file = nullptr;
        const uint8_t* memory = nullptr;
        uint64_t offset = 0; // file offset, or the size of a memory block or gap
        uint32_t dataStart = 0;
        bool endOfData = false;
        void* parserContext = nullptr;
        uint32_t outstanding = 0;
        uint32_t flags = 0;
        bool finished = false;
        ParserFunction parser = nullptr;
    };
    struct Consumer
    {
        ConsumerFunction function;
        void* context;
        uint32_t reader;
    };
    enum ParseResult
    {
        WantMore,
        Finished,
    };

    Stream() = default;
    ~Stream() = default;

    uint32_t queueSource(uint8_t kind, const char* path, File* file, const void* memory,
                         uint64_t offsetOrSize, ParserFunction parser, void* parserContext,
                         uint32_t flags);
    Slot* slotOf(uint32_t handle);
    int32_t startPriority() const;
    void startNext(int32_t priority);
    void fill(int32_t priority);
    void arrival(uint32_t bytes, uint32_t skipped);
    ParseResult parse();
    bool makePacket(Slot* source, uint32_t size, uint32_t readerNumber);
    void consume(uint32_t bytes);
    void hurryLocked();
    void freeSlot(int32_t index);
    // Gives back the sources before the current one whose data has left the ring.
    void reclaimLocked();
    void removeActive(int32_t index);
    void releaseReadyPackets(uint32_t handle);
    StreamReader* readerByNumber(uint32_t number);
    void advanceNextPacket(StreamReader* reader);
    bool submitOpen(const char* path, int32_t priority);
    void closeOwnFile(bool wait);

    static void openDone(Request* request);
    static void readDone(Request* request);
    static void closeDone(Request* request);

    char m_tag[4] = {'S', 'T', 'R', 'M'};
    bool m_borrowed = false;
    bool m_parsing = false;
    mutable Qv::Thread::Mutex m_lock;
    uint32_t m_slotCount = 0;
    Slot* m_slots = nullptr;
    Consumer* m_consumers = nullptr;
    uint32_t m_consumerCount = 0;
    uint32_t m_consumerCapacity = 0;
    bool m_consumerFilled = false; // the first entry is a placeholder until a consumer is added
    StreamReader* m_readers = nullptr;
    Packet* m_firstPacket = nullptr;
    Packet* m_lastPacket = nullptr;
    uint8_t* m_ring = nullptr;
    uint32_t m_ringSize = 0;
    uint32_t m_dataStart = 0;
    std::atomic<int32_t> m_state{Idle};
    int32_t m_low = kLowPriority;
    int32_t m_high = kHighPriority;
    uint32_t m_urgentThreshold = 0;
    bool m_urgent = false;
    bool m_minimal = false;
    bool m_highPriority = false;
    uint32_t m_buffered = 0;
    uint32_t m_releaseLimit = 0;
    uint32_t m_lastFreedEnd = 0;
    uint32_t m_parse = 0;
    uint32_t m_write = 0;
    int32_t m_firstActive = -1;
    int32_t m_current = -1;
    int32_t m_lastActive = -1;
    int32_t m_freeSlots = -1;
    ParserFunction m_parser = nullptr;
    void* m_parserContext = nullptr;
    char m_path[kMaxPath] = {};
    File* m_file = nullptr;
    uint64_t m_fileOffset = 0;
    Request m_request;
    uint32_t m_granularity = 0;
    uint32_t m_readLength = 0;
    uint32_t m_readSkip = 0;
    uint64_t m_sourceSize = 0;
    uint32_t m_defaultFlags = 0;
    uint32_t m_parseStart = 0;
    uint32_t m_parseStop = 0;
    LowWaterCallback m_lowWater = nullptr;
    void* m_lowWaterContext = nullptr;
    uint32_t m_lowWaterPercent = 0;
    // What a finished close leads to: a file to open, or an open file to borrow.
    char m_pendingOpen[kMaxPath] = {};
    File* m_pendingBorrow = nullptr;
    int32_t m_pendingPriority = 0;
    std::atomic<int32_t> m_inCallback{0};
};

} // namespace zw::core::filesystem

// A stream over another stream that batches small reads and writes in a read buffer and a
// separate write buffer.
//
// At most one of the two buffers holds data at a time: a read flushes pending writes first and a
// write discards buffered read data first. The logical position is where this stream reads or
// writes next; the underlying position is where the underlying stream is believed to be. Buffer
// memory comes from the allocator under "QvIO/StreamBuffer"; buffers handed in with `SetBuffers`
// belong to the caller and are never freed here.
#pragma once

#include "External/Qv/QvIO/Allocation.h"
#include "External/Qv/QvIO/Stream.h"

namespace Qv::IO
{

class StreamBuffer : public RefCounted<IStream>
{
public:
    static constexpr uint32_t kTypeStreamBuffer = 0x12EA45BC;
    static constexpr uint32_t kBufferSizeUnchanged = 0xFFFFFFFEu;
    static constexpr uint32_t kBufferSizeDefault = 0xFFFFFFFFu;
    static constexpr uint32_t kDefaultBufferSize = 2000;
    static constexpr uint32_t kMinBufferSize = 4;
    static constexpr uint32_t kMaxBufferSize = 16000000;
    static constexpr uint32_t kOptionCacheSize = 1;

    StreamBuffer(uint32_t readSize = kBufferSizeDefault, uint32_t writeSize = kBufferSizeDefault,
                 IStream* stream = nullptr, ICoreAllocator* allocator = nullptr);
    ~StreamBuffer() override;
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    uint32_t GetType() const override { return kTypeStreamBuffer; }
    uint32_t GetAccessFlags() const override;
    int32_t GetState() const override;
    bool Close() override;
    uint32_t GetSize() const override;
    bool SetSize(uint32_t size) override;
    int32_t GetPosition(PositionType type = PositionBegin) const override;
    bool SetPosition(int32_t offset, PositionType type = PositionBegin) override;
    uint32_t GetAvailable() const override;
    uint32_t Read(void* buffer, uint32_t count) override;
    bool Flush() override;
    bool Write(const void* data, uint32_t count) override;

    IStream* GetStream() const { return m_stream; }
    bool SetStream(IStream* stream);
    bool SetBufferSizes(uint32_t readSize, uint32_t writeSize);
    void GetBufferSizes(uint32_t& readSize, uint32_t& writeSize) const
    {
        readSize = m_read.capacity;
        writeSize = m_write.capacity;
    }
    bool SetBuffers(void* readMemory, uint32_t readCapacity, void* writeMemory,
                    uint32_t writeCapacity);
    void FreeBuffers();
    void SetOption(int32_t option, int32_t value);
    void SetAllocator(ICoreAllocator* allocator) { m_allocator = allocator; }
    bool FlushWriteBuffer();

private:
    struct Buffer
    {
        uint8_t* memory = nullptr;
        uint32_t capacity = 0;
        uint32_t start = 0; // stream position of the first byte
        uint32_t used = 0;  // valid bytes (read) or pending bytes (write)
    };

    static uint32_t normaliseSize(uint32_t size);
    uint8_t* reallocBuffer(uint8_t* old, uint32_t oldSize, uint32_t newSize);
    bool writeBuffered(const uint8_t* data, uint32_t count);
    void resyncPositions();
    void detach();

    IStream* m_stream = nullptr;
    bool m_cacheSize = false;
    mutable uint32_t m_cachedSize = kSizeTypeError;
    uint32_t m_position = 0;
    uint32_t m_underlyingPosition = 0;
    ICoreAllocator* m_allocator = nullptr;
    Buffer m_read;
    Buffer m_write;
};

} // namespace Qv::IO

// A stream over a block of memory. The block is a separate reference-counted `SharedBlock`, so
// copies of a stream share it; it frees its data (when it owns it) once its last user lets go.
// A resizable stream grows its block on writes by a factor and an increment.
#pragma once

#include "External/Qv/QvIO/Allocation.h"
#include "External/Qv/QvIO/Stream.h"

namespace Qv::IO
{

class MemoryStream : public RefCounted<IStream>
{
public:
    static constexpr uint32_t kTypeMemoryStream = 0x347223D2;
    static constexpr const char* kDataLabel = "QvIO/QvStreamMemory/data";
    static constexpr const char* kBlockLabel = "QvIO/QvStreamMemory/ptr";

    enum Option : int32_t
    {
        OptionResizable = 1,
        OptionGrowthFactor = 4,
        OptionGrowthIncrement = 8,
    };

    // A zone object: its memory names the allocator it came from.
    class SharedBlock : public ZoneObject
    {
    public:
        SharedBlock(uint32_t size, const char* label);
        SharedBlock(uint32_t size, ICoreAllocator* allocator, const char* label);
        SharedBlock(void* data, bool freeOnRelease, ICoreAllocator* allocator);
        ~SharedBlock() override = default;

        int32_t AddRef() { return ++m_refCount; }
        // Drops one user; the last one frees the data (when owned) and the block itself.
        int32_t Release();
        uint8_t* GetData() const { return m_data; }
        ICoreAllocator* GetAllocator() const { return m_allocator; }
        bool GetFreeOnRelease() const { return m_freeOnRelease; }

    private:
        ICoreAllocator* m_allocator;
        uint8_t* m_data;
        int32_t m_refCount = 0;
        bool m_freeOnRelease;
    };

    explicit MemoryStream(SharedBlock* block = nullptr, uint32_t size = 0,
                          const char* label = nullptr);
    MemoryStream(const void* data, uint32_t size, bool useDirectly, bool freeOnRelease,
                 ICoreAllocator* allocator = nullptr, const char* label = nullptr);
    MemoryStream(const MemoryStream& other);
    MemoryStream& operator=(const MemoryStream&) = delete;
    ~MemoryStream() override;

    uint32_t GetType() const override { return kTypeMemoryStream; }
    uint32_t GetAccessFlags() const override { return AccessRead | AccessWrite; }
    int32_t GetState() const override { return 0; }
    bool Close() override;
    uint32_t GetSize() const override { return m_size; }
    bool SetSize(uint32_t size) override;
    int32_t GetPosition(PositionType type = PositionBegin) const override;
    bool SetPosition(int32_t offset, PositionType type = PositionBegin) override;
    uint32_t GetAvailable() const override { return m_size - m_position; }
    uint32_t Read(void* buffer, uint32_t count) override;
    bool Flush() override { return true; }
    bool Write(const void* data, uint32_t count) override;

    SharedBlock* GetBlock() const { return m_block; }
    bool SetBlock(SharedBlock* block, uint32_t size);
    void* GetData() const { return m_block ? m_block->GetData() : nullptr; }
    uint32_t GetCapacity() const { return m_capacity; }
    bool SetData(const void* data, uint32_t size, bool useDirectly, bool freeOnRelease,
                 ICoreAllocator* allocator = nullptr);
    bool ResizeBlock(uint32_t capacity);
    void SetAllocator(ICoreAllocator* allocator) { m_allocator = allocator; }
    void SetOption(int32_t option, float value);
    float GetOption(int32_t option) const;

private:
    const char* dataLabel() const { return m_label ? m_label : kDataLabel; }
    const char* blockLabel() const { return m_label ? m_label : kBlockLabel; }
    ICoreAllocator* blockAllocator() const;
    SharedBlock* newBlock(ICoreAllocator* allocator, uint8_t* data, bool freeOnRelease);
    void releaseBlock();

    SharedBlock* m_block = nullptr;
    ICoreAllocator* m_allocator = nullptr;
    const char* m_label = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint32_t m_position = 0;
    bool m_resizable = false;
    float m_growthFactor = 1.5f;
    int32_t m_growthIncrement = 0;
};

} // namespace Qv::IO

#include "External/Qv/QvIO/MemoryStream.h"

#include <cstring>

namespace Qv::IO
{

MemoryStream::SharedBlock::SharedBlock(uint32_t size, const char* label)
    : SharedBlock(size, nullptr, label)
{
}

MemoryStream::SharedBlock::SharedBlock(uint32_t size, ICoreAllocator* allocator, const char* label)
    : m_allocator(allocator ? allocator : Qv::IO::GetAllocator()), m_freeOnRelease(true)
{
    m_data = static_cast<uint8_t*>(m_allocator->Alloc(size, label ? label : kDataLabel, 0));
}

MemoryStream::SharedBlock::SharedBlock(void* data, bool freeOnRelease, ICoreAllocator* allocator)
    : m_allocator(allocator ? allocator : Qv::IO::GetAllocator()),
      m_data(static_cast<uint8_t*>(data)), m_freeOnRelease(freeOnRelease)
{
}

int32_t MemoryStream::SharedBlock::Release()
{
    if (m_refCount > 1)
        return --m_refCount;
    if (m_freeOnRelease && m_data)
        m_allocator->Free(m_data, 0);
    delete this;
    return 0;
}

MemoryStream::MemoryStream(SharedBlock* block, uint32_t size, const char* label)
    : m_allocator(block ? block->GetAllocator() : nullptr), m_label(label)
{
    if (block && size)
        SetBlock(block, size);
}

MemoryStream::MemoryStream(const void* data, uint32_t size, bool useDirectly, bool freeOnRelease,
                           ICoreAllocator* allocator, const char* label)
    : m_allocator(allocator), m_label(label)
{
    if (data || size)
        SetData(data, size, useDirectly, freeOnRelease, allocator);
}

MemoryStream::MemoryStream(const MemoryStream& other)
    : RefCounted<IStream>(), m_block(other.m_block), m_allocator(other.m_allocator),
      m_label(other.m_label), m_size(other.m_size), m_capacity(other.m_size),
      m_position(other.m_position), m_resizable(other.m_resizable),
      m_growthFactor(other.m_growthFactor), m_growthIncrement(other.m_growthIncrement)
{
    if (m_block)
        m_block->AddRef();
}

MemoryStream::~MemoryStream()
{
    releaseBlock();
}

void MemoryStream::releaseBlock()
{
    if (m_block)
        m_block->Release();
    m_block = nullptr;
}

bool MemoryStream::Close()
{
    SetData(nullptr, 0, false, false);
    return true;
}

bool MemoryStream::SetBlock(SharedBlock* block, uint32_t size)
{
    if (block != m_block)
    {
        if (block)
            block->AddRef();
        releaseBlock();
        m_block = block;
    }
    m_size = m_capacity = block ? size : 0;
    m_position = 0;
    return m_block != nullptr;
}

ICoreAllocator* MemoryStream::blockAllocator() const
{
    if (m_block)
        return m_block->GetAllocator();
    return m_allocator ? m_allocator : GetAllocator();
}

MemoryStream::SharedBlock* MemoryStream::newBlock(ICoreAllocator* allocator, uint8_t* data,
                                                  bool freeOnRelease)
{
    SharedBlock* block =
        new (allocator, blockLabel(), 0u) SharedBlock(data, freeOnRelease, allocator);
    if (block)
        block->AddRef();
    return block;
}

bool MemoryStream::SetData(const void* data, uint32_t size, bool useDirectly, bool freeOnRelease,
                           ICoreAllocator* allocator)
{
    if (!data && size == 0)
    {
        releaseBlock();
        m_size = m_capacity = m_position = 0;
        return true;
    }
    if (!allocator)
        allocator = m_allocator ? m_allocator : GetAllocator();
    uint8_t* memory;
    bool allocated = false;
    if (useDirectly)
        memory = static_cast<uint8_t*>(const_cast<void*>(data));
    else
    {
        memory = static_cast<uint8_t*>(allocator->Alloc(size, dataLabel(), 0));
        allocated = memory != nullptr;
    }
    if (!memory)
        return false;
    releaseBlock();
    // Memory the stream allocated itself is always its own to free.
    SharedBlock* block = newBlock(allocator, memory, allocated ? true : freeOnRelease);
    if (allocated && data)
        std::memcpy(memory, data, size);
    if (!block)
    {
        if (allocated)
            allocator->Free(memory, 0);
        m_size = m_capacity = m_position = 0;
        return false;
    }
    m_block = block;
    m_size = m_capacity = size;
    m_position = 0;
    return true;
}

bool MemoryStream::ResizeBlock(uint32_t capacity)
{
    ICoreAllocator* allocator = blockAllocator();
    SharedBlock* block = nullptr;
    if (capacity > 0)
    {
        uint8_t* memory = static_cast<uint8_t*>(allocator->Alloc(capacity, dataLabel(), 0));
        if (!memory)
            return false;
        block = newBlock(allocator, memory, true);
        if (!block)
        {
            allocator->Free(memory, 0);
            return false;
        }
        if (m_block && m_block->GetData())
            std::memcpy(memory, m_block->GetData(), capacity < m_capacity ? capacity : m_capacity);
    }
    releaseBlock();
    m_block = block;
    m_capacity = capacity;
    return true;
}

bool MemoryStream::SetSize(uint32_t size)
{
    if (size == m_size)
        return true;
    if (!m_resizable)
        return false;
    if (size > m_size)
    {
        if (size > m_capacity && !ResizeBlock(size))
            return false;
        // Bytes that come into the stream this way read as zero, never as stale memory.
        std::memset(m_block->GetData() + m_size, 0, size - m_size);
        m_size = size;
        return true;
    }
    m_size = size;
    if (m_position > size)
        m_position = size;
    return true;
}

int32_t MemoryStream::GetPosition(PositionType type) const
{
    switch (type)
    {
    case PositionBegin:
        return int32_t(m_position);
    case PositionEnd:
        return int32_t(m_position - m_size);
    default:
        return 0;
    }
}

bool MemoryStream::SetPosition(int32_t offset, PositionType type)
{
    int64_t target = offset;
    if (type == PositionCurrent)
        target += m_position;
    else if (type == PositionEnd)
        target += m_size;
    // A target before the start is refused without moving.
    if (target < 0)
        return false;
    const uint32_t previous = m_position;
    if (target <= m_size)
    {
        m_position = uint32_t(target);
        return true;
    }
    if (!m_resizable)
    {
        m_position = m_size;
        return false;
    }
    if (target >= 0xFFFFFFFFll)
        return false;
    m_position = uint32_t(target);
    if (m_capacity >= target + 1)
        return true;
    if (!ResizeBlock(uint32_t(target + 1)))
    {
        m_position = previous;
        return false;
    }
    return true;
}

uint32_t MemoryStream::Read(void* buffer, uint32_t count)
{
    if (count == 0 || m_position >= m_size)
        return 0;
    const uint32_t n = count < m_size - m_position ? count : m_size - m_position;
    std::memcpy(buffer, m_block->GetData() + m_position, n);
    m_position += n;
    return n;
}

bool MemoryStream::Write(const void* data, uint32_t count)
{
    if (count == 0)
        return true;
    const uint64_t end = uint64_t(m_position) + count;
    if (end > m_capacity)
    {
        if (!m_resizable)
        {
            const uint32_t n = m_position < m_size ? m_size - m_position : 0;
            if (n)
                std::memcpy(m_block->GetData() + m_position, data, n);
            m_position += n;
            return false;
        }
        if (end > 0xFFFFFFFFu)
            return false;
        uint64_t grown =
            uint64_t(double(m_growthFactor) * m_capacity) + uint64_t(m_growthIncrement);
        if (grown < end)
            grown = end;
        if (grown > 0xFFFFFFFFu)
            grown = end;
        if (!ResizeBlock(uint32_t(grown)))
            return false;
    }
    // A gap left by a seek past the size reads as zero once a write makes it part of the data.
    if (m_position > m_size)
        std::memset(m_block->GetData() + m_size, 0, m_position - m_size);
    std::memcpy(m_block->GetData() + m_position, data, count);
    m_position = uint32_t(end);
    if (m_position > m_size)
        m_size = m_position;
    return true;
}

void MemoryStream::SetOption(int32_t option, float value)
{
    switch (option)
    {
    case OptionResizable:
        m_resizable = value != 0.0f;
        break;
    case OptionGrowthFactor:
        m_growthFactor = value < 1.0f ? 1.0f : value;
        break;
    case OptionGrowthIncrement:
        m_growthIncrement = value < 0.0f ? 0 : (value > 2147483647.0f ? INT32_MAX : int32_t(value));
        break;
    default:
        break;
    }
}

float MemoryStream::GetOption(int32_t option) const
{
    switch (option)
    {
    case OptionResizable:
        return m_resizable ? 1.0f : 0.0f;
    case OptionGrowthFactor:
        return m_growthFactor;
    case OptionGrowthIncrement:
        return float(m_growthIncrement);
    default:
        return 0.0f;
    }
}

} // namespace Qv::IO

// Four small streams: caller memory of a fixed capacity, a region of a parent stream, a stream
// that accepts everything and holds nothing, and an adapter over standard-library streams.
#pragma once

#include "External/Qv/QvIO/Stream.h"

#include <iosfwd>

namespace Qv::IO
{

// Reads and writes caller memory; writes never grow it beyond its capacity.
class FixedMemoryStream : public RefCounted<IStream>
{
public:
    static constexpr uint32_t kTypeFixedMemoryStream = 0x02F2F470;

    FixedMemoryStream(void* data = nullptr, uint32_t size = 0) { SetData(data, size); }
    // A copy's capacity is the size of the stream it was copied from.
    FixedMemoryStream(const FixedMemoryStream& other)
        : RefCounted<IStream>(), m_data(other.m_data), m_size(other.m_size),
          m_capacity(other.m_size), m_position(other.m_position)
    {
    }
    FixedMemoryStream& operator=(const FixedMemoryStream&) = delete;

    bool SetData(void* data, uint32_t size)
    {
        m_data = static_cast<uint8_t*>(data);
        m_size = m_capacity = size;
        m_position = 0;
        return true;
    }
    void* GetData() const { return m_data; }
    uint32_t GetCapacity() const { return m_capacity; }

    uint32_t GetType() const override { return kTypeFixedMemoryStream; }
    uint32_t GetAccessFlags() const override { return AccessRead | AccessWrite; }
    int32_t GetState() const override { return 0; }
    bool Close() override { return true; }
    uint32_t GetSize() const override { return m_size; }
    bool SetSize(uint32_t size) override;
    int32_t GetPosition(PositionType type = PositionBegin) const override;
    bool SetPosition(int32_t offset, PositionType type = PositionBegin) override;
    uint32_t GetAvailable() const override { return m_size - m_position; }
    uint32_t Read(void* buffer, uint32_t count) override;
    bool Flush() override { return true; }
    bool Write(const void* data, uint32_t count) override;

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint32_t m_position = 0;
};

// A region of a readable parent stream. The parent is not reference-counted: it must outlive
// the child.
class ChildStream : public RefCounted<IStream>
{
public:
    static constexpr uint32_t kTypeChildStream = 0x3472233A;

    ChildStream(IStream* parent = nullptr, uint32_t offset = 0, uint32_t size = 0)
    {
        if (parent)
            Open(parent, offset, size);
    }
    ChildStream(const ChildStream&) = delete;
    ChildStream& operator=(const ChildStream&) = delete;

    bool Open(IStream* parent, uint32_t offset, uint32_t size);

    uint32_t GetType() const override { return kTypeChildStream; }
    uint32_t GetAccessFlags() const override { return m_open ? uint32_t(AccessRead) : 0u; }
    int32_t GetState() const override { return m_parent ? m_parent->GetState() : 0; }
    bool Close() override;
    uint32_t GetSize() const override { return m_size; }
    bool SetSize(uint32_t) override { return false; }
    int32_t GetPosition(PositionType type = PositionBegin) const override;
    bool SetPosition(int32_t offset, PositionType type = PositionBegin) override;
    uint32_t GetAvailable() const override { return m_size - m_position; }
    uint32_t Read(void* buffer, uint32_t count) override;
    bool Flush() override { return true; }
    bool Write(const void* data, uint32_t count) override;

private:
    bool m_open = false;
    IStream* m_parent = nullptr;
    uint32_t m_offset = 0;
    uint32_t m_position = 0;
    uint32_t m_size = 0;
};

// Accepts every operation and holds nothing.
class NullStream : public RefCounted<IStream>
{
public:
    static constexpr uint32_t kTypeNullStream = 0x025C9BB3;

    uint32_t GetType() const override { return kTypeNullStream; }
    uint32_t GetAccessFlags() const override { return AccessRead | AccessWrite; }
    int32_t GetState() const override { return 0; }
    bool Close() override { return true; }
    uint32_t GetSize() const override { return 0; }
    bool SetSize(uint32_t) override { return true; }
    int32_t GetPosition(PositionType = PositionBegin) const override { return 0; }
    bool SetPosition(int32_t, PositionType = PositionBegin) override { return true; }
    uint32_t GetAvailable() const override { return 0x0FFFFFFF; }
    uint32_t Read(void*, uint32_t count) override { return count; }
    bool Flush() override { return true; }
    bool Write(const void*, uint32_t) override { return true; }
};

// Presents a standard-library input stream and/or output stream as a stream.
class StdStreamAdapter : public RefCounted<IStream>
{
public:
    static constexpr uint32_t kTypeStdStreamAdapter = 0x040311CF;

    StdStreamAdapter(std::istream* input = nullptr, std::ostream* output = nullptr)
        : m_input(input), m_output(output)
    {
    }
    StdStreamAdapter(const StdStreamAdapter&) = delete;
    StdStreamAdapter& operator=(const StdStreamAdapter&) = delete;

    void SetStreams(std::istream* input, std::ostream* output)
    {
        m_input = input;
        m_output = output;
    }

    uint32_t GetType() const override { return kTypeStdStreamAdapter; }
    uint32_t GetAccessFlags() const override;
    int32_t GetState() const override;
    bool Close() override { return true; }
    uint32_t GetSize() const override;
    bool SetSize(uint32_t) override { return false; }
    int32_t GetPosition(PositionType type = PositionBegin) const override;
    bool SetPosition(int32_t offset, PositionType type = PositionBegin) override;
    uint32_t GetAvailable() const override;
    uint32_t Read(void* buffer, uint32_t count) override;
    bool Flush() override;
    bool Write(const void* data, uint32_t count) override;

    // Moves the output stream's put position from its beginning.
    bool SetOutputPosition(uint32_t position);
    void ClearErrors(bool input, bool output);

private:
    std::istream* m_input;
    std::ostream* m_output;
};

} // namespace Qv::IO

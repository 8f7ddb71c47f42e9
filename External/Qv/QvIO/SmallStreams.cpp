#include "External/Qv/QvIO/SmallStreams.h"

#include <cstring>
#include <istream>
#include <ostream>

namespace Qv::IO
{
namespace
{

int64_t target(int32_t offset, PositionType type, uint32_t position, uint32_t size)
{
    int64_t t = offset;
    if (type == PositionCurrent)
        t += position;
    else if (type == PositionEnd)
        t += size;
    return t;
}

int32_t positionBy(PositionType type, uint32_t position, uint32_t size)
{
    switch (type)
    {
    case PositionBegin:
        return int32_t(position);
    case PositionEnd:
        return int32_t(position - size);
    default:
        return 0;
    }
}

} // namespace

bool FixedMemoryStream::SetSize(uint32_t size)
{
    if (size > m_capacity)
        return false;
    m_size = size;
    if (m_position > size)
        m_position = size;
    return true;
}

int32_t FixedMemoryStream::GetPosition(PositionType type) const
{
    return positionBy(type, m_position, m_size);
}

bool FixedMemoryStream::SetPosition(int32_t offset, PositionType type)
{
    const int64_t t = target(offset, type, m_position, m_size);
    if (t >= 0 && t <= m_size)
    {
        m_position = uint32_t(t);
        return true;
    }
    m_position = m_size;
    return false;
}

uint32_t FixedMemoryStream::Read(void* buffer, uint32_t count)
{
    if (count == 0 || m_position >= m_size)
        return 0;
    const uint32_t n = count < m_size - m_position ? count : m_size - m_position;
    std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return n;
}

bool FixedMemoryStream::Write(const void* data, uint32_t count)
{
    if (count == 0)
        return true;
    uint32_t n = count;
    if (uint64_t(m_position) + count <= m_capacity)
    {
        if (m_position + count > m_size)
            m_size = m_position + count;
    }
    else
        n = m_position < m_size ? m_size - m_position : 0;
    if (n)
        std::memcpy(m_data + m_position, data, n);
    m_position += n;
    return n == count;
}

bool ChildStream::Open(IStream* parent, uint32_t offset, uint32_t size)
{
    if (m_open || !parent || !(parent->GetAccessFlags() & AccessRead))
        return false;
    const uint32_t parentSize = parent->GetSize();
    if (offset >= parentSize || uint64_t(offset) + size > parentSize)
        return false;
    m_open = true;
    m_parent = parent;
    m_offset = offset;
    m_position = 0;
    m_size = size;
    return true;
}

bool ChildStream::Close()
{
    m_open = false;
    m_parent = nullptr;
    m_offset = m_position = m_size = 0;
    return true;
}

int32_t ChildStream::GetPosition(PositionType type) const
{
    return positionBy(type, m_position, m_size);
}

bool ChildStream::SetPosition(int32_t offset, PositionType type)
{
    if (!m_open)
        return false;
    const int64_t t = target(offset, type, m_position, m_size);
    if (t >= 0 && t <= m_size)
    {
        m_position = uint32_t(t);
        return true;
    }
    // As the library's other streams do: a target past the end puts the position at the end and
    // fails.
    m_position = m_size;
    return false;
}

uint32_t ChildStream::Read(void* buffer, uint32_t count)
{
    if (!m_open)
        return kSizeTypeError;
    if (!m_parent->SetPosition(int32_t(m_offset + m_position), PositionBegin))
        return kSizeTypeError;
    const uint32_t left = m_size - m_position;
    const uint32_t n = count < left ? count : left;
    if (n == 0)
        return 0;
    if (m_parent->Read(buffer, n) != n)
        return kSizeTypeError;
    m_position += n;
    return n;
}

bool ChildStream::Write(const void* data, uint32_t count)
{
    if (!m_open)
        return false;
    if (!m_parent->SetPosition(int32_t(m_offset + m_position), PositionBegin))
        return false;
    const uint32_t left = m_size - m_position;
    const uint32_t n = count < left ? count : left;
    if (n && !m_parent->Write(data, n))
        return false;
    m_position += n;
    return true;
}

uint32_t StdStreamAdapter::GetAccessFlags() const
{
    uint32_t flags = 0;
    if (m_input && !m_input->bad())
        flags |= AccessRead;
    if (m_output && !m_output->bad())
        flags |= AccessWrite;
    return flags;
}

int32_t StdStreamAdapter::GetState() const
{
    if ((m_input && m_input->bad()) || (m_output && m_output->bad()))
        return -1;
    return 0;
}

uint32_t StdStreamAdapter::GetSize() const
{
    if (!m_input)
        return kSizeTypeError;
    const std::streampos at = m_input->tellg();
    m_input->seekg(0, std::ios::end);
    const std::streampos end = m_input->tellg();
    m_input->seekg(at);
    return end < 0 ? kSizeTypeError : uint32_t(std::streamoff(end));
}

int32_t StdStreamAdapter::GetPosition(PositionType type) const
{
    if (!m_input)
        return int32_t(kSizeTypeError);
    const std::streampos at = m_input->tellg();
    const int32_t position = at < 0 ? int32_t(kSizeTypeError) : int32_t(std::streamoff(at));
    switch (type)
    {
    case PositionBegin:
        return position;
    case PositionEnd:
        return position == int32_t(kSizeTypeError) ? position : int32_t(position - GetSize());
    default:
        return 0;
    }
}

bool StdStreamAdapter::SetPosition(int32_t offset, PositionType type)
{
    if (!m_input)
        return false;
    int64_t t = offset;
    if (type == PositionCurrent)
        t += GetPosition(PositionBegin);
    else if (type == PositionEnd)
        t += GetSize();
    m_input->seekg(std::streamoff(t), std::ios::beg);
    return !m_input->fail();
}

uint32_t StdStreamAdapter::GetAvailable() const
{
    const uint32_t size = GetSize();
    if (size == kSizeTypeError)
        return kSizeTypeError;
    return size - uint32_t(GetPosition(PositionBegin));
}

uint32_t StdStreamAdapter::Read(void* buffer, uint32_t count)
{
    if (!m_input)
        return kSizeTypeError;
    if (m_input->tellg() < 0 && !m_input->eof())
        return kSizeTypeError;
    m_input->read(static_cast<char*>(buffer), std::streamsize(count));
    if (m_input->bad())
        return kSizeTypeError;
    return uint32_t(m_input->gcount());
}

bool StdStreamAdapter::Write(const void* data, uint32_t count)
{
    if (!m_output)
        return false;
    m_output->write(static_cast<const char*>(data), std::streamsize(count));
    return !m_output->bad();
}

bool StdStreamAdapter::Flush()
{
    if (m_output)
        m_output->flush();
    return true;
}

bool StdStreamAdapter::SetOutputPosition(uint32_t position)
{
    if (!m_output)
        return false;
    m_output->seekp(std::streamoff(position), std::ios::beg);
    return !m_output->fail();
}

void StdStreamAdapter::ClearErrors(bool input, bool output)
{
    if (input && m_input)
        m_input->clear();
    if (output && m_output)
        m_output->clear();
}

} // namespace Qv::IO

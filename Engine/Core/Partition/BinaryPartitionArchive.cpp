#include "Engine/Core/Partition/BinaryPartitionArchive.h"

#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Stream/Stream.h"

#include <cstring>

namespace km
{

void reverseElementBytes(uint8_t* bytes, uint32_t size, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t a = i * size, b = a + size - 1; a < b; ++a, --b)
        {
            const uint8_t t = bytes[a];
            bytes[a] = bytes[b];
            bytes[b] = t;
        }
}

void swapGuidParts(Guid& guid)
{
    guid.data1 = __builtin_bswap32(guid.data1);
    guid.data2 = __builtin_bswap16(guid.data2);
    guid.data3 = __builtin_bswap16(guid.data3);
}

uint32_t reverseBytes64(uint64_t* values, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t low = uint32_t(values[i]);
        const uint32_t high = uint32_t(values[i] >> 32);
        values[i] = (uint64_t(__builtin_bswap32(low)) << 32) | __builtin_bswap32(high);
    }
    return count;
}

// ---- Writer ------------------------------------------------------------------------------------

BinaryPartitionObjectWriter::BinaryPartitionObjectWriter(Stream* out, bool swap)
    : m_out(out), m_swap(swap)
{
}

BinaryPartitionObjectWriter::~BinaryPartitionObjectWriter() = default;

uint32_t BinaryPartitionObjectWriter::writeReferenceOf(DataContainer*, DataContainer* referenced)
{
    writeReference(referenced);
    return 1;
}

void BinaryPartitionObjectWriter::writeReference(DataContainer* object)
{
    int32_t number = 0;
    for (uint32_t i = 0; object && i < m_collected.size(); ++i)
        if (m_collected[i] == object)
            number = int32_t(i + 1);
    if (!m_out)
    {
        if (object && number == 0)
            m_collected.pushBack(object);
        return;
    }
    writeInt32(&number, 1);
}

void BinaryPartitionObjectWriter::put(const void* values, uint32_t size, uint32_t count)
{
    if (!m_out || count == 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(values);
    if (!m_swap || size == 1)
    {
        m_ok = m_ok && m_out->write(bytes, uint64_t(size) * count) == 0;
        return;
    }
    uint8_t element[8];
    for (uint32_t i = 0; i < count; ++i)
    {
        std::memcpy(element, bytes + size_t(i) * size, size);
        reverseElementBytes(element, size, 1);
        m_ok = m_ok && m_out->write(element, size) == 0;
    }
}

void BinaryPartitionObjectWriter::writeFixedBytes(const void* values, uint32_t size, uint32_t count)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(values);
    if (size != sizeof(Guid))
    {
        put(bytes, 1, size * count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* guid = bytes + size_t(i) * sizeof(Guid);
        uint32_t data1;
        uint16_t data2, data3;
        std::memcpy(&data1, guid, 4);
        std::memcpy(&data2, guid + 4, 2);
        std::memcpy(&data3, guid + 6, 2);
        writeUint32(&data1, 1);
        writeUint16(&data2, 1);
        writeUint16(&data3, 1);
        writeUint8(guid + 8, 8);
    }
}

void BinaryPartitionObjectWriter::writeDouble(const double* v, uint32_t n)
{
    put(v, 8, n);
}
void BinaryPartitionObjectWriter::writeFloat(const float* v, uint32_t n)
{
    put(v, 4, n);
}
void BinaryPartitionObjectWriter::writeInt64(const int64_t* v, uint32_t n)
{
    put(v, 8, n);
}
void BinaryPartitionObjectWriter::writeUint64(const uint64_t* v, uint32_t n)
{
    put(v, 8, n);
}
void BinaryPartitionObjectWriter::writeInt32(const int32_t* v, uint32_t n)
{
    put(v, 4, n);
}
void BinaryPartitionObjectWriter::writeUint32(const uint32_t* v, uint32_t n)
{
    put(v, 4, n);
}
void BinaryPartitionObjectWriter::writeInt16(const int16_t* v, uint32_t n)
{
    put(v, 2, n);
}
void BinaryPartitionObjectWriter::writeUint16(const uint16_t* v, uint32_t n)
{
    put(v, 2, n);
}
void BinaryPartitionObjectWriter::writeInt8(const int8_t* v, uint32_t n)
{
    put(v, 1, n);
}
void BinaryPartitionObjectWriter::writeUint8(const uint8_t* v, uint32_t n)
{
    put(v, 1, n);
}
void BinaryPartitionObjectWriter::writeBool(const bool* v, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint8_t byte = v[i] ? 1 : 0;
        put(&byte, 1, 1);
    }
}

// ---- Reader ------------------------------------------------------------------------------------

BinaryPartitionObjectReader::BinaryPartitionObjectReader(Stream* in, uint32_t swapWord)
    : m_in(in), m_swap(swapWord)
{
}

void BinaryPartitionObjectReader::get(void* values, uint32_t size, uint32_t count)
{
    const uint64_t bytes = uint64_t(size) * count;
    if (bytes == 0)
        return;
    if (!m_ok || !m_in || m_in->remaining() < bytes || m_in->read(values, bytes) != 0)
    {
        m_ok = false;
        std::memset(values, 0, size_t(bytes));
        return;
    }
    if (m_swap && size > 1)
        reverseElementBytes(static_cast<uint8_t*>(values), size, count);
}

void BinaryPartitionObjectReader::readFixedBytes(void* values, uint32_t size, uint32_t count)
{
    get(values, 1, size * count);
    if (!m_swap || size != sizeof(Guid))
        return;
    uint8_t* bytes = static_cast<uint8_t*>(values);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* guid = bytes + size_t(i) * sizeof(Guid);
        reverseElementBytes(guid, 4, 1);
        reverseElementBytes(guid + 4, 2, 2);
    }
}

void BinaryPartitionObjectReader::readDouble(double* v, uint32_t n)
{
    get(v, 8, n);
}
void BinaryPartitionObjectReader::readFloat(float* v, uint32_t n)
{
    get(v, 4, n);
}
void BinaryPartitionObjectReader::readInt64(int64_t* v, uint32_t n)
{
    get(v, 1, 8 * n);
    if (m_swap)
        reverseBytes64(reinterpret_cast<uint64_t*>(v), n);
}
void BinaryPartitionObjectReader::readUint64(uint64_t* v, uint32_t n)
{
    get(v, 1, 8 * n);
    if (m_swap)
        reverseBytes64(v, n);
}
void BinaryPartitionObjectReader::readInt32(int32_t* v, uint32_t n)
{
    get(v, 4, n);
}
void BinaryPartitionObjectReader::readUint32(uint32_t* v, uint32_t n)
{
    get(v, 4, n);
}
void BinaryPartitionObjectReader::readInt16(int16_t* v, uint32_t n)
{
    get(v, 2, n);
}
void BinaryPartitionObjectReader::readUint16(uint16_t* v, uint32_t n)
{
    get(v, 2, n);
}
void BinaryPartitionObjectReader::readInt8(int8_t* v, uint32_t n)
{
    get(v, 1, n);
}
void BinaryPartitionObjectReader::readUint8(uint8_t* v, uint32_t n)
{
    get(v, 1, n);
}
void BinaryPartitionObjectReader::readBool(bool* v, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        uint8_t byte = 0;
        get(&byte, 1, 1);
        v[i] = byte != 0;
    }
}

// ---- GUID filter -------------------------------------------------------------------------------

bool GuidInstanceFilter::matches(const DataContainer* instance) const
{
    const Guid* guid = instance ? instance->getInstanceGuid() : nullptr;
    if (!guid || !m_guid)
        return false;
    uint32_t a[4], b[4];
    std::memcpy(a, guid, 16);
    std::memcpy(b, m_guid, 16);
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

} // namespace km

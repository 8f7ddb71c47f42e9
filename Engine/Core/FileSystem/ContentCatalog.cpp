// Catalog loading: records decoded from little-endian bytes, then a stable sort of record
// numbers by SHA-1 and a first-wins pass over equal digests.
#include "Engine/Core/FileSystem/ContentCatalog.h"

#include "Engine/Core/Stream/Stream.h"

#include <algorithm>
#include <cstring>

namespace km
{
namespace
{

uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void decodeRecords(const uint8_t* bytes, size_t count, CatalogRecord* out)
{
    for (size_t i = 0; i < count; ++i, bytes += kCatalogRecordSize)
    {
        CatalogRecord& record = out[i];
        std::memcpy(record.sha1, bytes, 20);
        record.offset = readLe32(bytes + 20);
        record.size = readLe32(bytes + 24);
        record.archive = bytes[28];
        std::memcpy(record.reserved, bytes + 29, 3);
    }
}

// Records read straight into place: the digest and bytes keep their places, the two words are
// decoded where they lie.
void decodeRecordsInPlace(CatalogRecord* records, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&records[i]);
        const uint32_t offset = readLe32(bytes + 20);
        const uint32_t size = readLe32(bytes + 24);
        records[i].offset = offset;
        records[i].size = size;
    }
}

} // namespace

void Catalog::clear()
{
    m_records.clear();
    m_index.clear();
    m_highestArchive = 0;
}

bool Catalog::load(Stream& stream)
{
    clear();
    uint8_t header[kCatalogHeaderSize];
    if (stream.read(header, kCatalogHeaderSize) != 0)
        return false;
    const uint64_t count = stream.remaining() / kCatalogRecordSize;
    if (count > 0xFFFFFFFFu)
        return false;
    m_records.resize(size_t(count));
    // Records are read straight into place and decoded there (the layout is the stored one).
    if (count && stream.read(m_records.data(), count * kCatalogRecordSize) != 0)
    {
        clear();
        return false;
    }
    decodeRecordsInPlace(m_records.data(), size_t(count));
    buildIndex();
    return true;
}

bool Catalog::load(const uint8_t* data, uint64_t size)
{
    clear();
    if (size < kCatalogHeaderSize)
        return false;
    const uint64_t count = (size - kCatalogHeaderSize) / kCatalogRecordSize;
    if (count > 0xFFFFFFFFu)
        return false;
    m_records.resize(size_t(count));
    decodeRecords(data + kCatalogHeaderSize, size_t(count), m_records.data());
    buildIndex();
    return true;
}

void Catalog::buildIndex()
{
    const size_t count = m_records.size();
    m_index.resize(count);
    bool sorted = true;
    for (size_t i = 0; i < count; ++i)
    {
        m_index[i] = uint32_t(i);
        if (m_records[i].archive > m_highestArchive)
            m_highestArchive = m_records[i].archive;
        if (i > 0 && std::memcmp(m_records[i - 1].sha1, m_records[i].sha1, 20) > 0)
            sorted = false;
    }
    const CatalogRecord* records = m_records.data();
    if (!sorted)
    {
        std::stable_sort(m_index.begin(), m_index.end(),
                         [records](uint32_t a, uint32_t b)
                         { return std::memcmp(records[a].sha1, records[b].sha1, 20) < 0; });
    }
    // Equal digests are now adjacent in file order: keep the first of each run.
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (kept > 0 &&
            std::memcmp(records[m_index[kept - 1]].sha1, records[m_index[i]].sha1, 20) == 0)
            continue;
        m_index[kept++] = m_index[i];
    }
    m_index.resize(kept);
}

const CatalogRecord* Catalog::find(const uint8_t* sha1) const
{
    const CatalogRecord* records = m_records.data();
    const uint32_t* at = std::lower_bound(m_index.begin(), m_index.end(), sha1,
                                          [records](uint32_t a, const uint8_t* key)
                                          { return std::memcmp(records[a].sha1, key, 20) < 0; });
    if (at == m_index.end() || std::memcmp(records[*at].sha1, sha1, 20) != 0)
        return nullptr;
    return &records[*at];
}

} // namespace km

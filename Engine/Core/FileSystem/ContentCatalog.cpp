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

namespace
{

uint64_t digestKey(const uint8_t* sha1)
{
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | sha1[i];
    return key;
}

} // namespace

void Catalog::buildIndex()
{
    const size_t count = m_records.size();
    const CatalogRecord* records = m_records.data();
    m_index.resize(count);
    bool sorted = true;
    for (size_t i = 0; i < count; ++i)
    {
        m_index[i] = IndexEntry{digestKey(records[i].sha1), uint32_t(i)};
        if (records[i].archive > m_highestArchive)
            m_highestArchive = records[i].archive;
        if (sorted && i > 0 && std::memcmp(records[i - 1].sha1, records[i].sha1, 20) > 0)
            sorted = false;
    }
    // Equal keys fall back to the last 12 bytes of the digests.
    auto less = [records](const IndexEntry& a, const IndexEntry& b)
    {
        if (a.key != b.key)
            return a.key < b.key;
        return std::memcmp(records[a.record].sha1 + 8, records[b.record].sha1 + 8, 12) < 0;
    };
    if (!sorted)
        std::stable_sort(m_index.begin(), m_index.end(), less);
    // Equal digests are now adjacent in file order: keep the first of each run.
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (kept > 0 && !less(m_index[kept - 1], m_index[i]))
            continue;
        m_index[kept++] = m_index[i];
    }
    m_index.resize(kept);
}

const CatalogRecord* Catalog::find(const uint8_t* sha1) const
{
    const CatalogRecord* records = m_records.data();
    const uint64_t key = digestKey(sha1);
    const IndexEntry* at =
        std::lower_bound(m_index.begin(), m_index.end(), key,
                         [records, sha1](const IndexEntry& entry, uint64_t k)
                         {
                             if (entry.key != k)
                                 return entry.key < k;
                             return std::memcmp(records[entry.record].sha1 + 8, sha1 + 8, 12) < 0;
                         });
    if (at == m_index.end() || at->key != key ||
        std::memcmp(records[at->record].sha1, sha1, 20) != 0)
        return nullptr;
    return &records[at->record];
}

} // namespace km

// The catalog of a data root ("cas.cat"): a 16-byte header that is not interpreted, then 32-byte
// records naming, for each stored item, its SHA-1, the content archive that holds it
// ("cas_NN.cas", numbered from 1), and its offset and size there.
//
// The index is the record numbers stable-sorted by SHA-1 (compared as 20 unsigned bytes), one
// per distinct SHA-1: the first record of a SHA-1 in file order wins. Each index entry carries
// the digest's first 8 bytes as a number, so the sort and the binary search mostly compare
// without touching the records. Loading is one sort whatever the record order (none when the
// records come sorted). After loading the catalog is only
// read and may be searched from any thread.
#pragma once

#include "External/Qv/qvstl/Vector.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class Stream;

constexpr uint32_t kCatalogHeaderSize = 16;
constexpr uint32_t kCatalogRecordSize = 32;

// One record as stored (little-endian integers).
struct CatalogRecord
{
    uint8_t sha1[20];
    uint32_t offset;
    uint32_t size;
    // Counting from 1: archive 1 is "cas_01.cas". 0 names no archive.
    uint8_t archive;
    uint8_t reserved[3];
};
static_assert(sizeof(CatalogRecord) == kCatalogRecordSize, "catalog records are 32 bytes");
static_assert(offsetof(CatalogRecord, offset) == 20 && offsetof(CatalogRecord, size) == 24 &&
                  offsetof(CatalogRecord, archive) == 28,
              "catalog record layout");

class Catalog
{
public:
    // Reads the header and every whole record from the stream's position (a trailing partial
    // record is not read) and builds the index. False when the header or the records could not
    // be read; the catalog is then empty.
    bool load(Stream& stream);
    // The same over a whole file in memory.
    bool load(const uint8_t* data, uint64_t size);
    void clear();

    // The first record of the SHA-1, or null.
    const CatalogRecord* find(const uint8_t* sha1) const;

    uint32_t recordCount() const { return uint32_t(m_records.size()); }
    uint32_t indexSize() const { return uint32_t(m_index.size()); }
    // The highest archive number any record names (0 when there are none).
    uint32_t highestArchive() const { return m_highestArchive; }

private:
    void buildIndex();

    struct IndexEntry
    {
        uint64_t key; // the digest's first 8 bytes, big-endian
        uint32_t record;
    };

    qvstl::vector<CatalogRecord> m_records;
    qvstl::vector<IndexEntry> m_index;
    uint32_t m_highestArchive = 0;
};

} // namespace km

// The loader's scatter: the copies and inflates that put the bytes of bundle entries and chunk
// files where their read items want them. A scatter item names a source block in place (one or
// two segments of the disc pieces), whether it is a compressed block and its uncompressed size,
// the offset within the block's (uncompressed) bytes, and the destination and size. A batch holds
// up to 4,096 items; running it sorts them so that the items of one compressed block are
// adjacent (each job then inflates a block once), and runs them inline or spread over
// "turboScatter" jobs joined by a "turboScatterGroup" job, each with a 78,720-byte work buffer
// of its thread's scratch memory.
#pragma once

#include <atomic>
#include <cstdint>

namespace km
{

// The scatter jobs' work buffer: no block inflates to more.
constexpr uint32_t kScatterWorkBufferSize = 78720;
constexpr uint32_t kMaxScatterItems = 4096;
constexpr uint32_t kMaxScatterJobs = 6;

struct ScatterItem
{
    bool compressed;
    uint32_t uncompressedSize;
    uint32_t offset; // within the block's uncompressed bytes
    uint32_t size;
    const uint8_t* first;
    const uint8_t* second;
    uint32_t firstSize;
    uint32_t secondSize;
    uint8_t* destination;
};

class ScatterBatch
{
public:
    // Items go to storage (kMaxScatterItems of them); at most maxJobs jobs run a batch.
    void attach(ScatterItem* storage, uint32_t maxJobs);
    uint32_t count() const { return m_count; }
    bool full() const { return m_count == kMaxScatterItems; }
    void add(const ScatterItem& item) { m_items[m_count++] = item; }
    // Sorts and runs the items (inline when asked or when there is no job scheduler), waits for
    // them and empties the batch. False when a block did not inflate to its size.
    bool run(bool inlineOnly);
    // The work of one job: takes items until none is left.
    void body();

private:
    ScatterItem* m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_maxJobs = 1;
    std::atomic<uint32_t> m_next{0};
    std::atomic<uint32_t> m_failed{0};
};

} // namespace km

// Batched resource loading: the resource manager hands a loader a batch of resources of one kind
// with their metadata, the loader answers the byte ranges it wants read and where to (read
// requests), and once every destination is filled the loader makes the resource objects. A batch
// holds at most kMaxBatchResources resources and kMaxBatchReadRequests read requests.
#pragma once

#include "Engine/Core/Resource/StreamLoader.h"

#include <cstdint>

namespace km
{

class Allocator;
class ResourceObject;

constexpr uint32_t kMaxBatchResources = 2048;
constexpr uint32_t kMaxBatchReadRequests = 5600;

// Read byteCount bytes from offset of resource `index`'s data into destination.
struct ReadRequest
{
    uint32_t index;
    uint32_t offset;
    uint32_t byteCount;
    void* destination;
};

// The 16-byte metadata record of one resource, from its bundle.
struct ResourceMetadata
{
    uint32_t words[4];
};

struct ReadBatch
{
    Allocator* allocator = nullptr;
    uint32_t typeNameHash = 0;
    uint32_t count = 0;
    const uint32_t* words = nullptr;            // per resource
    const ResourceMetadata* metadata = nullptr; // per resource
    const void* extra = nullptr;                // a further per-resource table
};

// A stream loader that also loads batches.
class BatchStreamLoader : public StreamLoaderBase
{
public:
    // Writes at most capacity requests; answers how many it wrote.
    virtual uint32_t prepareReads(const ReadBatch& batch, ReadRequest* requests,
                                  uint32_t capacity) = 0;
    // Makes one object per resource into results[index] (null for a resource it refuses), from
    // the requests prepareReads wrote, their destinations filled.
    virtual void createResources(const ReadBatch& batch, const ReadRequest* requests,
                                 uint32_t requestCount, void* extra, ResourceObject** results) = 0;
    // An empty resource object for an allocator; none by default.
    virtual ResourceObject* createEmpty(Allocator* allocator)
    {
        (void)allocator;
        return nullptr;
    }
};

} // namespace km

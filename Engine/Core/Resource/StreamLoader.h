// Stream loaders: resource providers that turn a resource's stream into a resource object, and
// the registration of the resource kinds they serve with the resource manager. The resource
// manager implements NamedResourceRegistry; a loader lists its kinds through getResourceKinds,
// is handed a stream per resource of those kinds (createFromStream) and is told when a pass of
// loads is over (finishLoading).
#pragma once

#include <cstdint>

namespace km
{

class Allocator;
class ResourceObject;
class Stream;
class TypeInfo;

// One kind of resource a loader serves: the reflected type of its resource objects and an
// optional name (the type's name when null).
struct ResourceKind
{
    const TypeInfo* type = nullptr;
    const char* name = nullptr;
    uint32_t words[4] = {0, 0, 0, 0};
};

// The key a kind is registered under: the name hash of its name (or its type's name) with A to
// Z lower-cased; 0 for a kind with neither.
uint32_t resourceKindKey(const ResourceKind& kind);

class StreamLoaderBase
{
public:
    virtual ~StreamLoaderBase() = default;
    // The kinds served; count receives their number. None by default.
    virtual const ResourceKind* getResourceKinds(uint32_t* count)
    {
        if (count)
            *count = 0;
        return nullptr;
    }
    // The resource object made from the stream, or null. The words are the resource system's.
    virtual ResourceObject* createFromStream(Allocator* /*allocator*/, uint32_t /*word0*/,
                                             uint32_t /*word1*/, uint32_t /*word2*/,
                                             Stream* /*stream*/, uint32_t /*word3*/)
    {
        return nullptr;
    }
    // Called once the resource system's pass of loads is over.
    virtual void finishLoading(uint32_t /*word0*/, uint32_t /*word1*/, uint32_t /*word2*/) {}
};

// What a stream loader needs of the resource manager.
class NamedResourceRegistry
{
public:
    virtual ~NamedResourceRegistry() = default;
    // Under the manager's lock: registers every kind of the loader under resourceKindKey.
    // False when the loader lists no kind.
    virtual bool registerNamedResources(StreamLoaderBase& loader) = 0;
};

} // namespace km

// The generated type library: the handlers of the game's special attribute types, the static
// data blocks of the classes with static attributes, and the shared zero block that gameplay code
// reads for a missing value or layout. Handlers and blocks are found by an Eytzinger search.
#pragma once

#include "Engine/Core/Attrib/Types.h"

#include <cstdint>

namespace km::Attrib
{

struct DefaultDataBlock
{
    Key classKey;
    uint8_t* block;
    uint32_t size;
};

class TypeLibrary
{
public:
    virtual ~TypeLibrary() = default;
    // The shared zero block; larger sizes than it holds get a larger zero block (kept until exit).
    virtual const void* defaultData(uint32_t size);
    virtual uint64_t librarySignature() const;
    virtual uint64_t layoutSignature(Key classKey) const;
    virtual DefaultDataBlock* defaultDataBlocks(uint32_t& count);
    virtual DefaultDataBlock* findDefaultDataBlock(Key classKey);
    virtual TypeHandler* findTypeHandler(Key typeKey) const;
    virtual uint32_t firstSpare() const { return 0; }
    virtual uint32_t secondSpare() const { return 0; }

    // The library, created on first use.
    static TypeLibrary& get();
};

// Index of key in an Eytzinger-ordered array of count keys, or count when absent.
uint32_t eytzingerFind(const Key* keys, uint32_t count, Key key);

constexpr uint32_t kDefaultBlockSize = 1024;

// Forwarders to the current database's type library (null or 0 without one).
const void* getDefaultData(uint32_t size);
uint64_t librarySignature();
uint64_t layoutSignature(Key classKey);
DefaultDataBlock* defaultDataBlocks(uint32_t& count);
DefaultDataBlock* findDefaultDataBlock(Key classKey);
TypeHandler* findTypeHandler(Key typeKey);

} // namespace km::Attrib

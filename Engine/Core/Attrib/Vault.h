// Vaults: the memory images of attribute data made by the content tools, used in place. A main
// vault's image is a list of chunks (8-byte header: FourCC id, whole size) up to its end or the
// first "EndC": "DepN" names its dependencies (entry 0 is the vault itself), "ExpN" lists its
// exports (load-data records), "PtrN" its pointer fix-ups. Block 0 is the main image; blocks 1 to
// n-1 are the dependency images bound as they arrive; blocks n onwards record exported objects.
//
// Pointer words of an image are 32-bit self-relative offsets (read through RelPtr): the fix-ups
// write them at bind time. Images are outside input: every chunk, entry and load-data record must
// lie inside its chunk and image, every fix-up must name a block below n and a target word inside
// its base block, and every offset it writes must fit in 32 bits; otherwise the vault is refused
// (creation answers null, or bindExports answers false and creates nothing). Blocks of 2^24 bytes
// or more cannot be recorded (24-bit sizes) and are refused with the warning.
#pragma once

#include "Engine/Core/Attrib/Types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace km::Attrib
{

class ExportManager;
struct ExportEntry;

// Told to free a block's memory when a vault lets it go.
class BlockReleaser
{
public:
    virtual void releaseBlock(uint8_t type, Key key, void* address, uint32_t size) = 0;

protected:
    ~BlockReleaser() = default;
};

constexpr uint32_t fourCC(const char (&id)[5])
{
    return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 |
           uint32_t(uint8_t(id[2])) << 8 | uint32_t(uint8_t(id[3]));
}

constexpr uint32_t kMaxBlockSize = 0xffffffu;

struct VaultBlock
{
    void* address = nullptr;
    uint32_t sizeAndType = 0; // low byte type, upper 24 bits size

    uint8_t type() const { return uint8_t(sizeAndType & 0xff); }
    uint32_t size() const { return sizeAndType >> 8; }
    bool empty() const { return !address || type() == 0; }
};

class Vault final : public VaultOwner
{
public:
    // Scans the image and builds the tables; null when the image is refused (a chunk, DepN or
    // ExpN table outside the image, a block too large, or no memory).
    static Vault* create(ExportManager& exports, void* image, uint32_t size, uint8_t blockType,
                         BlockReleaser* releaser, bool keepCopies);

    // Block index + 1 becomes (address, size, type); false (unchanged) for an index past the
    // dependencies or a size above 24 bits (warned).
    virtual bool bindDependency(uint32_t index, void* address, uint32_t size, uint8_t type);
    // Moves block index + 1, re-applies the fix-ups and tells the export manager.
    virtual bool relocateDependency(uint32_t index, void* newAddress);
    // Applies the fix-ups and creates the exports; false (nothing created) when a fix-up or an
    // export entry is refused.
    virtual bool bindExports();
    virtual void prepareUnload();
    virtual void unload(bool flag, bool releaseBlocks);
    virtual uint32_t exportCount() const { return m_boundExports; }
    virtual ~Vault();
    // The chunk of that id in block index + 1, with its size, or null.
    virtual const uint8_t* findChunk(uint32_t dependency, uint32_t id, uint32_t* size) const;

    void addReference() override { m_references.fetch_add(1); }
    void releaseReference() override;
    uint32_t referenceCount() const { return m_references.load(); }

    uint32_t dependencyCount() const { return m_blockCount - 1; }
    Key dependencyKey(uint32_t i) const { return m_keys[i + 1]; }
    // The name of dependency i ("" when its offset leaves the name pool or it has no NUL).
    const char* dependencyName(uint32_t i) const;
    VaultBlock dependencyBlock(uint32_t i) const { return m_blocks[i + 1]; }
    VaultBlock block(uint32_t i) const { return m_blocks[i]; }
    uint32_t blockCount() const { return m_blockCount; }
    ExportManager& exports() const { return *m_exports; }
    uint32_t boundCount() const { return m_boundCount; }
    uint32_t exportSlots() const { return m_exportSlots; }
    uint32_t exportEntryCount() const { return m_exportCount; }
    Key exportKey(uint32_t i) const { return m_exportKeys[i]; }
    VaultBlock exportBlock(uint32_t i) const { return m_exportBlocks[i]; }
    // Records an exported object; false when every export slot is taken.
    bool recordExport(Key key, void* object, uint8_t type, uint32_t size);
    // Clears the recorded export with that key (address and type 0).
    void clearExport(Key key);
    // The object exported under the key, or null.
    void* exportedObject(Key key) const;
    // Whether [address, address + bytes) lies inside one bound block of vault or dependencies.
    bool holds(const void* address, size_t bytes) const;
    // Whether `count` NUL-terminated names start at `names` inside one bound block.
    bool holdsNames(const char* names, uint32_t count) const;
    uint32_t versionWord(uint32_t i) const { return m_version[i & 1]; }
    bool bound() const { return m_bound; }
    bool unloaded() const { return m_unloaded; }
    bool blocksReleased() const { return m_blocksReleased; }
    bool copiesKept() const { return m_copiesKept; }

    static void* operator new(size_t bytes);
    static void operator delete(void* block, size_t bytes);

private:
    Vault() = default;
    bool construct(ExportManager& exports, void* image, uint32_t size, uint8_t blockType,
                   BlockReleaser* releaser, bool keepCopies);
    bool applyFixups();
    void releaseBlock(uint32_t index);

    uint32_t m_version[2] = {0, 0};
    std::atomic<uint32_t> m_references{1};
    ExportManager* m_exports = nullptr;
    BlockReleaser* m_releaser = nullptr;
    const uint8_t* m_depChunk = nullptr;
    uint32_t m_depSize = 0;
    const uint8_t* m_ptrChunk = nullptr;
    uint32_t m_ptrSize = 0;
    const uint8_t* m_expChunk = nullptr;
    uint32_t m_expSize = 0;
    VaultBlock* m_blocks = nullptr;
    Key* m_keys = nullptr;
    uint32_t m_blockCount = 0;
    uint32_t m_boundCount = 0;
    uint8_t* m_image = nullptr;
    uint32_t m_imageSize = 0;
    VaultBlock* m_exportBlocks = nullptr;
    Key* m_exportKeys = nullptr;
    uint32_t m_boundExports = 0;
    uint32_t m_exportSlots = 0;
    uint32_t m_exportCount = 0;
    uint8_t* m_ptrCopy = nullptr;
    uint8_t* m_expCopy = nullptr;
    bool m_flag = false;
    bool m_bound = false;
    bool m_unloaded = false;
    bool m_blocksReleased = false;
    bool m_copiesKept = false;
    bool m_keepCopies = false;
};

// The chunk of that id in an image (stopping at "EndC", a size below the header, or one that
// leaves the image), with its size; null when absent.
const uint8_t* findImageChunk(const uint8_t* image, uint32_t size, uint32_t id,
                              uint32_t* chunkSize);

} // namespace km::Attrib

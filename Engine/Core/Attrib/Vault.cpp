#include "Engine/Core/Attrib/Vault.h"

#include "Engine/Core/Attrib/Database.h"
#include "Engine/Core/Attrib/ExportManager.h"
#include "Engine/Core/Attrib/Memory.h"

#include <cstring>

namespace km::Attrib
{

namespace
{

constexpr uint32_t kVers = fourCC("Vers");
constexpr uint32_t kDepN = fourCC("DepN");
constexpr uint32_t kExpN = fourCC("ExpN");
constexpr uint32_t kPtrN = fourCC("PtrN");
constexpr uint32_t kEndC = fourCC("EndC");

constexpr uint32_t kFixupSize = 12;

uint32_t read32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

uint16_t read16(const uint8_t* p)
{
    uint16_t value;
    std::memcpy(&value, p, 2);
    return value;
}

void warnBlockSize(uint32_t size)
{
    warning("AttribSys implementation limits file size to 24 MB (%d byte block encountered)",
            int(size));
}

uint8_t* copyBlock(const uint8_t* source, uint32_t size)
{
    auto* copy = static_cast<uint8_t*>(allocate(size, "Attrib::Vault copies"));
    if (copy)
        std::memcpy(copy, source, size);
    return copy;
}

} // namespace

const uint8_t* findImageChunk(const uint8_t* image, uint32_t size, uint32_t id, uint32_t* chunkSize)
{
    if (!image)
        return nullptr;
    uint32_t pos = 0;
    while (size - pos >= 8)
    {
        const uint32_t chunkId = read32(image + pos);
        const uint32_t bytes = read32(image + pos + 4);
        if (chunkId == kEndC || bytes < 8 || bytes > size - pos)
            return nullptr;
        if (chunkId == id)
        {
            if (chunkSize)
                *chunkSize = bytes;
            return image + pos;
        }
        pos += bytes;
    }
    return nullptr;
}

void* Vault::operator new(size_t bytes)
{
    return allocate(bytes, "Attrib::Vault");
}
void Vault::operator delete(void* block, size_t bytes)
{
    release(block, bytes);
}

Vault* Vault::create(ExportManager& exports, void* image, uint32_t size, uint8_t blockType,
                     BlockReleaser* releaser, bool keepCopies)
{
    if (!image)
        return nullptr;
    Vault* vault = new Vault();
    if (!vault)
        return nullptr;
    if (!vault->construct(exports, image, size, blockType, releaser, keepCopies))
    {
        // The image stays the caller's.
        vault->m_releaser = nullptr;
        vault->m_references.store(0);
        delete vault;
        return nullptr;
    }
    return vault;
}

bool Vault::construct(ExportManager& exports, void* image, uint32_t size, uint8_t blockType,
                      BlockReleaser* releaser, bool keepCopies)
{
    m_exports = &exports;
    m_releaser = releaser;
    m_keepCopies = keepCopies;
    m_image = static_cast<uint8_t*>(image);
    m_imageSize = size;
    if (size > kMaxBlockSize)
    {
        warnBlockSize(size);
        return false;
    }

    // A chunk that leaves the image refuses the vault; a size below the header ends the scan.
    uint32_t pos = 0;
    while (size - pos >= 8)
    {
        const uint8_t* chunk = m_image + pos;
        const uint32_t id = read32(chunk);
        const uint32_t bytes = read32(chunk + 4);
        if (id == kEndC || bytes < 8)
            break;
        if (bytes > size - pos)
            return false;
        if (id == kVers && bytes >= 16)
        {
            m_version[0] = read32(chunk + 8);
            m_version[1] = read32(chunk + 12);
        }
        else if (id == kDepN)
        {
            m_depChunk = chunk;
            m_depSize = bytes;
        }
        else if (id == kExpN)
        {
            m_expChunk = chunk;
            m_expSize = bytes;
        }
        else if (id == kPtrN)
        {
            m_ptrChunk = chunk;
            m_ptrSize = bytes;
        }
        pos += bytes;
    }

    uint32_t n = 1;
    if (m_depChunk)
    {
        if (m_depSize < 12)
            return false;
        n = read32(m_depChunk + 8);
        if (n == 0 || n > 0x10000u || 12 + 8 * uint64_t(n) > m_depSize)
            return false;
    }
    if (m_expChunk)
    {
        if (m_expSize < 12)
            return false;
        m_exportCount = read32(m_expChunk + 8);
        if (12 + 16 * uint64_t(m_exportCount) > m_expSize)
            return false;
    }
    for (uint32_t i = 0; i < m_exportCount; ++i)
    {
        ExportEntry entry;
        std::memcpy(&entry, m_expChunk + 12 + 16 * size_t(i), sizeof(entry));
        ExportHandler* handler = exports.findHandler(entry.kind);
        if (handler && handler->claimsBlock(entry))
            ++m_exportSlots;
    }

    const uint32_t total = n + m_exportSlots;
    m_blocks = static_cast<VaultBlock*>(allocate(total * sizeof(VaultBlock), "Attrib::Vault"));
    m_keys = static_cast<Key*>(allocate(total * sizeof(Key), "Attrib::Vault"));
    if (!m_blocks || !m_keys)
        return false;
    m_blockCount = n;
    for (uint32_t i = 0; i < total; ++i)
    {
        m_blocks[i] = VaultBlock{};
        m_keys[i] = (i < n && m_depChunk) ? read32(m_depChunk + 12 + 4 * size_t(i)) : 0;
    }
    m_exportBlocks = m_blocks + n;
    m_exportKeys = m_keys + n;
    m_blocks[0] = VaultBlock{image, size << 8 | blockType};
    m_boundCount = 1;
    return true;
}

Vault::~Vault()
{
    if (m_bound && !m_blocksReleased)
        unload(m_flag, true);
    // A vault that never bound (refused, or forgotten before its bind) still hands its images
    // back, or they would outlive every owner.
    for (uint32_t i = 0; !m_bound && m_blocks && i < m_blockCount; ++i)
        releaseBlock(i);
    const uint32_t total = m_blockCount + m_exportSlots;
    if (m_blocks)
        release(m_blocks, total * sizeof(VaultBlock));
    if (m_keys)
        release(m_keys, total * sizeof(Key));
    if (m_ptrCopy)
        release(m_ptrCopy, m_ptrSize);
    if (m_expCopy)
        release(m_expCopy, m_expSize);
}

void Vault::releaseReference()
{
    if (m_references.fetch_sub(1) == 1)
        delete this;
}

const char* Vault::dependencyName(uint32_t i) const
{
    const uint32_t entry = i + 1;
    if (!m_depChunk || entry >= m_blockCount)
        return "";
    const size_t pool = 12 + 8 * size_t(m_blockCount);
    const size_t offset = pool + read32(m_depChunk + 12 + 4 * size_t(m_blockCount) + 4 * entry);
    if (offset >= m_depSize)
        return "";
    const void* end = std::memchr(m_depChunk + offset, 0, m_depSize - offset);
    return end ? reinterpret_cast<const char*>(m_depChunk + offset) : "";
}

bool Vault::bindDependency(uint32_t index, void* address, uint32_t size, uint8_t type)
{
    if (index + 1 >= m_blockCount || index + 1 == 0)
        return false;
    if (size > kMaxBlockSize)
    {
        warnBlockSize(size);
        return false;
    }
    VaultBlock& block = m_blocks[index + 1];
    if (block.empty())
        ++m_boundCount;
    block = VaultBlock{address, size << 8 | type};
    return true;
}

bool Vault::relocateDependency(uint32_t index, void* newAddress)
{
    if (index + 1 >= m_blockCount || index + 1 == 0 || !newAddress)
        return false;
    VaultBlock& block = m_blocks[index + 1];
    if (!block.address)
        return false;
    void* old = block.address;
    block.address = newAddress;
    if (!applyFixups())
    {
        block.address = old;
        return false;
    }
    const ptrdiff_t delta = static_cast<uint8_t*>(newAddress) - static_cast<uint8_t*>(old);
    m_exports->relocate(*this, delta, old, block.size());
    return true;
}

// Two passes over the same entries: the first checks every one, the second writes, so a refused
// list changes nothing. Targets may not overlap the fix-up list itself.
bool Vault::applyFixups()
{
    if (!m_ptrChunk)
        return true;
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool write = pass == 1;
        const VaultBlock* base = nullptr;
        for (uint32_t pos = 8; m_ptrSize - pos >= kFixupSize; pos += kFixupSize)
        {
            const uint8_t* entry = m_ptrChunk + pos;
            const uint32_t offset = read32(entry);
            const uint16_t kind = read16(entry + 4);
            const uint16_t index = read16(entry + 6);
            const uint32_t value = read32(entry + 8);
            if (kind < 1 || kind > 4)
                break;
            if (index >= m_blockCount)
                return false;
            if (kind == 2)
            {
                base = m_blocks[index].empty() ? nullptr : &m_blocks[index];
                continue;
            }
            if (!base)
                continue;
            if (offset > base->size() || base->size() - offset < 4)
                return false;
            uint8_t* word = static_cast<uint8_t*>(base->address) + offset;
            if (word + 4 > m_ptrChunk && word < m_ptrChunk + m_ptrSize)
                return false;
            const void* target = nullptr;
            if (kind == 3)
            {
                const VaultBlock& block = m_blocks[index];
                if (value > block.size())
                    return false;
                if (!block.empty())
                    target = static_cast<const uint8_t*>(block.address) + value;
            }
            else if (kind == 4)
            {
                target = exportedObject(value);
            }
            if (write)
            {
                writeRelPtr(word, target);
            }
            else if (target)
            {
                const int64_t distance =
                    int64_t(reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(word));
                if (distance < INT32_MIN || distance > INT32_MAX || distance == 0)
                    return false;
            }
        }
    }
    return true;
}

bool Vault::holds(const void* address, size_t bytes) const
{
    const auto* p = static_cast<const uint8_t*>(address);
    if (!p)
        return false;
    for (uint32_t i = 0; i < m_blockCount; ++i)
    {
        const VaultBlock& block = m_blocks[i];
        if (block.empty())
            continue;
        const auto* begin = static_cast<const uint8_t*>(block.address);
        if (p >= begin && p <= begin + block.size() && bytes <= size_t(begin + block.size() - p))
            return true;
    }
    return false;
}

bool Vault::holdsNames(const char* names, uint32_t count) const
{
    const auto* p = reinterpret_cast<const uint8_t*>(names);
    if (!p)
        return false;
    for (uint32_t i = 0; i < m_blockCount; ++i)
    {
        const VaultBlock& block = m_blocks[i];
        if (block.empty())
            continue;
        const auto* begin = static_cast<const uint8_t*>(block.address);
        const auto* end = begin + block.size();
        if (p < begin || p >= end)
            continue;
        for (uint32_t found = 0; found < count; ++found)
        {
            const void* nul = p < end ? std::memchr(p, 0, size_t(end - p)) : nullptr;
            if (!nul)
                return false;
            p = static_cast<const uint8_t*>(nul) + 1;
        }
        return true;
    }
    return count == 0;
}

bool Vault::bindExports()
{
    if (m_bound || !m_blocks)
        return false;
    if (!applyFixups())
    {
        warning("Attrib vault refused: a pointer fix-up leaves its blocks.");
        return false;
    }
    const uint8_t* exports = m_expChunk;
    m_expChunk = nullptr;
    for (uint32_t i = 0; exports && i < m_exportCount; ++i)
    {
        ExportEntry entry;
        std::memcpy(&entry, exports + 12 + 16 * size_t(i), sizeof(entry));
        ExportHandler* handler = m_exports->findHandler(entry.kind);
        if (!handler)
            continue;
        // Records are read as structures of 32-bit words: they must be 4-byte aligned.
        if (entry.offset > m_imageSize || entry.size > m_imageSize - entry.offset ||
            entry.offset % 4)
        {
            warning("Attrib export %08x%08x lies outside its vault image.", 0u, entry.key);
            continue;
        }
        handler->create(*this, entry.kind, entry.key, m_image + entry.offset, entry.size);
    }
    if (m_keepCopies)
    {
        if (m_ptrChunk)
            m_ptrCopy = copyBlock(m_ptrChunk, m_ptrSize);
        if (exports)
            m_expCopy = copyBlock(exports, m_expSize);
        m_copiesKept = true;
    }
    releaseBlock(0);
    m_depChunk = nullptr;
    m_ptrChunk = m_copiesKept ? m_ptrCopy : nullptr;
    m_image = nullptr;
    m_bound = true;
    return true;
}

void Vault::releaseBlock(uint32_t index)
{
    VaultBlock& block = m_blocks[index];
    if (block.empty())
        return;
    if (m_releaser)
        m_releaser->releaseBlock(block.type(), m_keys[index], block.address, block.size());
    block = VaultBlock{};
}

bool Vault::recordExport(Key key, void* object, uint8_t type, uint32_t size)
{
    if (m_boundExports >= m_exportSlots)
        return false;
    m_exportKeys[m_boundExports] = key;
    m_exportBlocks[m_boundExports] = VaultBlock{object, (size & kMaxBlockSize) << 8 | type};
    ++m_boundExports;
    return true;
}

void Vault::clearExport(Key key)
{
    for (uint32_t i = 0; i < m_boundExports; ++i)
        if (m_exportKeys[i] == key && m_exportBlocks[i].address)
        {
            m_exportBlocks[i] = VaultBlock{};
            return;
        }
}

void* Vault::exportedObject(Key key) const
{
    for (uint32_t i = 0; i < m_boundExports; ++i)
        if (m_exportKeys[i] == key && m_exportBlocks[i].address)
            return m_exportBlocks[i].address;
    return nullptr;
}

void Vault::prepareUnload()
{
    m_exports->releaseCaches(*this);
    for (uint32_t i = m_boundExports; i-- > 0;)
    {
        const VaultBlock block = m_exportBlocks[i];
        if (!block.address)
            continue;
        if (ExportHandler* handler = m_exports->handlerAt(block.type()))
            handler->beforeUnload(*this, m_exports->kindAt(block.type()), m_exportKeys[i]);
    }
}

void Vault::unload(bool flag, bool releaseBlocks)
{
    m_flag = flag;
    if (!m_unloaded)
    {
        if (m_references.load() > 0)
        {
            m_exports->releaseAll(*this, flag);
            for (uint32_t i = m_boundExports; i-- > 0;)
            {
                const VaultBlock block = m_exportBlocks[i];
                if (!block.address)
                    continue;
                if (ExportHandler* handler = m_exports->handlerAt(block.type()))
                    handler->release(*this, m_exports->kindAt(block.type()), m_exportKeys[i], flag);
            }
        }
        m_unloaded = true;
    }
    if (Database* db = currentDatabase())
        db->flush();
    if (releaseBlocks)
    {
        for (uint32_t i = 1; i < m_blockCount; ++i)
            releaseBlock(i);
        m_blocksReleased = true;
    }
}

const uint8_t* Vault::findChunk(uint32_t dependency, uint32_t id, uint32_t* size) const
{
    if (dependency + 1 >= m_blockCount || dependency + 1 == 0)
        return nullptr;
    const VaultBlock& block = m_blocks[dependency + 1];
    if (block.empty())
        return nullptr;
    return findImageChunk(static_cast<const uint8_t*>(block.address), block.size(), id, size);
}

} // namespace km::Attrib

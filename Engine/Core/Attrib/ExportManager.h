// The export manager: the registry that maps a vault export's kind key (hash32 of its load-data
// type name) to the handler that turns the load data into database objects and releases them
// again. Policies are kept sorted by kind key; a policy's index is the block type of the exports
// it records in a vault. The array never grows: adding beyond its capacity is refused.
#pragma once

#include "Engine/Core/Attrib/Key.h"

#include <cstddef>
#include <cstdint>

namespace km::Attrib
{

class Vault;

// One ExpN entry of a vault image.
struct ExportEntry
{
    Key key;
    Key kind;
    uint32_t size;
    uint32_t offset; // of the load data from the image start
};
static_assert(sizeof(ExportEntry) == 16);

class ExportHandler
{
public:
    virtual ~ExportHandler() = default;
    // Whether the export gets an entry in the vault's export tables.
    virtual bool claimsBlock(const ExportEntry& entry) const = 0;
    virtual void create(Vault& vault, Key kind, Key key, const void* loadData, uint32_t size) = 0;
    virtual bool isInUse(Vault& vault) const = 0;
    virtual bool hasContent(Vault& vault, Key kind, Key key) const = 0;
    virtual void releaseCaches(Vault& vault) = 0;
    virtual void beforeUnload(Vault& vault, Key kind, Key key) = 0;
    virtual void releaseAll(Vault& vault, bool flag) = 0;
    virtual void release(Vault& vault, Key kind, Key key, bool flag) = 0;
    virtual void relocate(Vault& vault, ptrdiff_t delta, const void* oldAddress, uint32_t size,
                          const void* oldEnd) = 0;
};

constexpr uint32_t kMaxExportPolicies = 254;

class ExportManager
{
public:
    // More than 254 policies warns; the array is made for the capacity anyway.
    explicit ExportManager(uint32_t capacity);
    virtual ~ExportManager();
    ExportManager(const ExportManager&) = delete;
    ExportManager& operator=(const ExportManager&) = delete;

    // Appends and clears the sorted flag; false (nothing added) when the array is full.
    virtual bool add(Key kind, ExportHandler* handler);
    virtual void sort();
    // Binary search over the sorted policies; null when absent.
    virtual ExportHandler* findHandler(Key kind) const;
    virtual ExportHandler* handlerAt(uint32_t index) const;
    virtual Key kindAt(uint32_t index) const;
    // Lower bound of the kind, or -1 past the end.
    virtual int32_t indexOf(Key kind) const;
    virtual bool isInUse(Vault& vault) const;
    virtual void releaseCaches(Vault& vault);
    virtual void releaseAll(Vault& vault, bool flag);
    virtual void relocate(Vault& vault, ptrdiff_t delta, const void* oldAddress, uint32_t size);

    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    bool sorted() const { return m_sorted; }

    static void* operator new(size_t bytes);
    static void operator delete(void* block, size_t bytes);

private:
    struct Policy
    {
        Key kind;
        ExportHandler* handler;
    };
    Policy* m_policies = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    bool m_sorted = false;
};

// The kind keys of the three load-data records.
Key databaseLoadDataKind();   // hash32("Attrib::DatabaseLoadData")
Key classLoadDataKind();      // hash32("Attrib::ClassLoadData")
Key collectionLoadDataKind(); // hash32("Attrib::CollectionLoadData")

// The process-wide manager: capacity 16 with the database, class and collection handlers, sorted.
ExportManager& exportManager();
// Deletes the manager and its three handlers; the next exportManager() makes new ones.
void destroyExportManager();

} // namespace km::Attrib

// Directory searches and listings: a low-level search (first, next, finish) over a snapshot of
// the directory taken when the search starts, a one-level listing into a list of entries, and a
// recursive listing of a tree with a name filter.
//
// Directory names come back with a trailing backslash ("." and ".." as ".\" and "..\"). Patterns
// are matched without regard to ASCII case, as the system's own searches match.
#pragma once

#include "External/Qv/QvIO/Allocation.h"
#include "External/Qv/QvIO/Path.h"

#include <cstddef>
#include <cstdint>

namespace Qv::IO
{

constexpr size_t kFindNameCapacity = 260;

// Search state. A state the library allocated (none passed to DirectoryFindFirst) is freed by
// DirectoryFindFinish.
struct EntryFindData
{
    char16_t name[kFindNameCapacity];
    uint8_t isDirectory;
    uint8_t owned;
    char16_t directory[kFindNameCapacity];
    char16_t pattern[kFindNameCapacity];
    void* handle;
};

EntryFindData* DirectoryFindFirst(const char16_t* directory, const char16_t* pattern,
                                  EntryFindData* state);
// None when the search is exhausted; the state then still holds the last entry.
EntryFindData* DirectoryFindNext(EntryFindData* state);
void DirectoryFindFinish(EntryFindData* state);

enum EntryType : int32_t
{
    EntryTypeDirectory = 1,
    EntryTypeFile = 2,
};

enum ReadDirectoryFlags : uint32_t
{
    EntryDirectories = 1,
    EntryFiles = 2,
    EntryCurrentDir = 4,
    EntryParentDir = 8,
};

struct DirectoryEntry
{
    EntryType type;
    PathString name;
};

// A doubly-linked list of entries whose nodes come from the list's allocator.
class DirectoryEntryList
{
public:
    struct Node
    {
        Node* next;
        Node* prev;
        DirectoryEntry entry;
    };
    class Iterator
    {
    public:
        explicit Iterator(Node* node) : m_node(node) {}
        DirectoryEntry& operator*() const { return m_node->entry; }
        DirectoryEntry* operator->() const { return &m_node->entry; }
        Iterator& operator++()
        {
            m_node = m_node->next;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_node != other.m_node; }
        bool operator==(const Iterator& other) const { return m_node == other.m_node; }

    private:
        Node* m_node;
    };

    explicit DirectoryEntryList(ICoreAllocator* allocator = nullptr) : m_allocator(allocator) {}
    DirectoryEntryList(const DirectoryEntryList&) = delete;
    DirectoryEntryList& operator=(const DirectoryEntryList&) = delete;
    ~DirectoryEntryList() { clear(); }

    // Null when the node cannot be allocated.
    DirectoryEntry* push_back(EntryType type, const char16_t* name, const char16_t* end = nullptr);
    void clear();
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Iterator begin() const { return Iterator(m_head); }
    Iterator end() const { return Iterator(nullptr); }
    DirectoryEntry& back() const { return m_tail->entry; }

private:
    AllocatorAdapter m_allocator;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    size_t m_size = 0;
};

// Appends this directory's entries as the flags ask (at most maximum); answers how many.
uint32_t ReadDirectory(const char16_t* directory, DirectoryEntryList& list, const char16_t* pattern,
                       uint32_t flags, uint32_t maximum = 0xFFFFFFFFu);

// Lists a tree: files matching the pattern (through the search) and subdirectories whose name
// matches it, descending into every subdirectory whatever its name. Names are relative to the
// base unless full paths are asked for.
class RecursiveDirectoryReader
{
public:
    uint32_t Read(const char16_t* directory, DirectoryEntryList& list, const char16_t* pattern,
                  uint32_t flags, bool includeTopLevelFiles, bool fullPaths,
                  uint32_t maximum = 0xFFFFFFFFu);

private:
    uint32_t m_count = 0;
    uint32_t m_depth = 0;
    PathString m_basePath;
    size_t m_baseLength = 0;
};

} // namespace Qv::IO

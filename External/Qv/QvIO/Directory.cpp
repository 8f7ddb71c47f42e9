#include "External/Qv/QvIO/Directory.h"

#include "External/Qv/QvIO/Text.h"
#include "Platform/System/DirectoryList.h"

#include <cstring>
#include <new>

namespace Qv::IO
{

namespace
{

constexpr const char* kFindDataLabel = "QvIO/QvFileDirectory/EntryFindData";
constexpr uint32_t kMaxSubdirectories = 1048576;
constexpr uint32_t kPatternFlags = MatchCaseFold;

// The entries a search walks: taken in one pass when the search starts, each stored as a
// directory flag, a 16-bit length and the name's units.
struct Snapshot
{
    AllocatorAdapter allocator;
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    size_t position = 0;
    bool failed = false;
    const char16_t* pattern = nullptr;

    ~Snapshot() { allocator.deallocate(data, capacity); }

    bool add(const char16_t* name, size_t length, bool isDirectory)
    {
        if (length > kFindNameCapacity - 1)
            length = kFindNameCapacity - 1;
        const size_t need = 3 + length * sizeof(char16_t);
        if (size + need > capacity)
        {
            size_t grown = capacity ? capacity * 2 : 4096;
            while (grown < size + need)
                grown *= 2;
            uint8_t* block = static_cast<uint8_t*>(allocator.allocate(grown));
            if (!block)
                return false;
            if (size)
                std::memcpy(block, data, size);
            allocator.deallocate(data, capacity);
            data = block;
            capacity = grown;
        }
        data[size] = isDirectory ? 1 : 0;
        const uint16_t units = uint16_t(length);
        std::memcpy(data + size + 1, &units, 2);
        std::memcpy(data + size + 3, name, length * sizeof(char16_t));
        size += need;
        return true;
    }

    // Copies the next entry into the state (a directory's name gains a backslash).
    bool next(EntryFindData& state)
    {
        if (position >= size)
            return false;
        const bool isDirectory = data[position] != 0;
        uint16_t units;
        std::memcpy(&units, data + position + 1, 2);
        size_t length = units;
        if (isDirectory && length > kFindNameCapacity - 2)
            length = kFindNameCapacity - 2;
        std::memcpy(state.name, data + position + 3, length * sizeof(char16_t));
        if (isDirectory)
            state.name[length++] = u'\\';
        state.name[length] = 0;
        state.isDirectory = isDirectory ? 1 : 0;
        position += 3 + size_t(units) * sizeof(char16_t);
        return true;
    }
};

// Search patterns know "*" and "?" only: a "[" in a name is literal, and "*.*" matches every
// name, with or without a period.
bool patternMatch(const char16_t* pattern, const char16_t* name)
{
    if (StringEquals16(pattern, u"*.*"))
        pattern = u"*";
    PathString translated;
    for (const char16_t* p = pattern; *p; ++p)
    {
        if (*p == u'[')
            translated.append(u"[[]");
        else
            translated.push_back(*p);
    }
    return WildcardMatch(translated.c_str(), name, kPatternFlags);
}

bool visitEntry(void* context, const char* name, bool isDirectory)
{
    Snapshot& snapshot = *static_cast<Snapshot*>(context);
    PathString wide;
    // A host name that is not whole RFC 3629 text has no 16-bit spelling that names it: it is
    // left out rather than reported as another name.
    if (!AssignPathExact(wide, name))
        return true;
    if (!patternMatch(snapshot.pattern, wide.c_str()))
        return true;
    if (!snapshot.add(wide.c_str(), wide.size(), isDirectory))
    {
        snapshot.failed = true;
        return false;
    }
    return true;
}

bool isDotEntry(const char16_t* name)
{
    return StringEquals16(name, u".\\") || StringEquals16(name, u"..\\");
}

} // namespace

DirectoryEntry* DirectoryEntryList::push_back(EntryType type, const char16_t* name,
                                              const char16_t* end)
{
    void* block = m_allocator.allocate(sizeof(Node));
    if (!block)
        return nullptr;
    Node* node = new (block) Node{nullptr, m_tail, DirectoryEntry{type, PathString()}};
    if (!node->entry.name.assign(name, end))
    {
        node->~Node();
        m_allocator.deallocate(block, sizeof(Node));
        return nullptr;
    }
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_size;
    return &node->entry;
}

void DirectoryEntryList::clear()
{
    Node* node = m_head;
    while (node)
    {
        Node* next = node->next;
        node->~Node();
        m_allocator.deallocate(node, sizeof(Node));
        node = next;
    }
    m_head = m_tail = nullptr;
    m_size = 0;
}

EntryFindData* DirectoryFindFirst(const char16_t* directory, const char16_t* pattern,
                                  EntryFindData* state)
{
    // The search path is the directory joined with the pattern; its file name is what is matched
    // and the rest names the directory listed.
    PathString searchPath;
    if (directory && *directory)
        searchPath.assign(directory);
    const char16_t* usedPattern = pattern && *pattern ? pattern : u"*";
    if (searchPath.empty())
        searchPath.assign(usedPattern);
    else if (!JoinPath(searchPath, usedPattern))
        return nullptr;
    const char16_t* nameStart = GetFileName(searchPath);
    PathString listed(searchPath.begin(), nameStart);
    PathString match(nameStart, searchPath.end());
    if (match.empty())
        return nullptr;
    PathString8 native;
    if (!AssignPath(native, listed.empty() ? u"." : listed.c_str()))
        return nullptr;

    Snapshot* snapshot = static_cast<Snapshot*>(
        ZoneObject::Allocate(sizeof(Snapshot), GetAllocator(), kFindDataLabel, 0));
    if (!snapshot)
        return nullptr;
    new (snapshot) Snapshot();
    snapshot->pattern = match.c_str();
    // The system's search reports the directory itself and its parent first.
    if (patternMatch(match.c_str(), u"."))
        snapshot->add(u".", 1, true);
    if (patternMatch(match.c_str(), u".."))
        snapshot->add(u"..", 2, true);
    const bool listedOk = Platform::listDirectory(native.c_str(), visitEntry, snapshot);
    snapshot->pattern = nullptr;
    bool owned = false;
    if (listedOk && !snapshot->failed && snapshot->size > 0 && !state)
    {
        state = static_cast<EntryFindData*>(
            ZoneObject::Allocate(sizeof(EntryFindData), GetAllocator(), kFindDataLabel, 0));
        if (state)
        {
            std::memset(state, 0, sizeof(EntryFindData));
            owned = true;
        }
    }
    if (!listedOk || snapshot->failed || snapshot->size == 0 || !state)
    {
        snapshot->~Snapshot();
        ZoneObject::Release(snapshot);
        return nullptr;
    }
    state->owned = owned ? 1 : 0;
    snapshot->next(*state);
    StringCopyBounded(state->directory, directory ? directory : u"", kFindNameCapacity);
    StringCopyBounded(state->pattern, pattern ? pattern : u"", kFindNameCapacity);
    state->handle = snapshot;
    return state;
}

EntryFindData* DirectoryFindNext(EntryFindData* state)
{
    if (!state || !state->handle)
        return nullptr;
    return static_cast<Snapshot*>(state->handle)->next(*state) ? state : nullptr;
}

void DirectoryFindFinish(EntryFindData* state)
{
    if (!state)
        return;
    if (state->handle)
    {
        Snapshot* snapshot = static_cast<Snapshot*>(state->handle);
        snapshot->~Snapshot();
        ZoneObject::Release(snapshot);
        state->handle = nullptr;
    }
    if (state->owned)
        ZoneObject::Release(state);
}

uint32_t ReadDirectory(const char16_t* directory, DirectoryEntryList& list, const char16_t* pattern,
                       uint32_t flags, uint32_t maximum)
{
    EntryFindData state;
    std::memset(&state, 0, sizeof(state));
    uint32_t count = 0;
    if (DirectoryFindFirst(directory, pattern, &state))
    {
        do
        {
            if (count >= maximum)
                break;
            if (isDotEntry(state.name))
                continue;
            const bool wanted =
                state.isDirectory ? (flags & EntryDirectories) != 0 : (flags & EntryFiles) != 0;
            if (wanted &&
                list.push_back(state.isDirectory ? EntryTypeDirectory : EntryTypeFile, state.name))
                ++count;
        } while (DirectoryFindNext(&state));
        DirectoryFindFinish(&state);
    }
    else
    {
        return 0;
    }
    if (count < maximum && (flags & EntryCurrentDir) && list.push_back(EntryTypeDirectory, u".\\"))
        ++count;
    if (count < maximum && (flags & EntryParentDir) && list.push_back(EntryTypeDirectory, u"..\\"))
        ++count;
    return count;
}

uint32_t RecursiveDirectoryReader::Read(const char16_t* directory, DirectoryEntryList& list,
                                        const char16_t* pattern, uint32_t flags,
                                        bool includeTopLevelFiles, bool fullPaths, uint32_t maximum)
{
    if (!directory)
        directory = u"";
    if (m_depth == 0)
    {
        m_count = 0;
        m_basePath.assign(directory);
        m_baseLength = m_basePath.size();
        if (!m_basePath.empty() && !IsPathDelimiter(m_basePath.back()))
            ++m_baseLength;
    }
    ++m_depth;
    const size_t directoryLength = StringLength16(directory);
    const bool needsSeparator = directoryLength > 0 && !IsSeparator(directory[directoryLength - 1]);

    // Entries are named relative to the base (or in full): the directory's path goes in front.
    auto rename = [&](DirectoryEntry& entry, const char16_t* fullPath, const char16_t* end)
    {
        const char16_t* start = fullPath;
        if (!fullPaths)
            start +=
                (size_t(end - fullPath) < m_baseLength ? size_t(end - fullPath) : m_baseLength);
        entry.name.assign(start, end);
    };

    if ((flags & EntryFiles) && (m_depth > 1 || includeTopLevelFiles) && m_count < maximum)
    {
        DirectoryEntryList files;
        const uint32_t added =
            ReadDirectory(directory, files, pattern, EntryFiles, maximum - m_count);
        (void)added;
        for (DirectoryEntry& file : files)
        {
            PathString full(directory);
            if (needsSeparator)
                full.push_back(u'\\');
            full.append(file.name.begin(), file.name.end());
            DirectoryEntry* entry = list.push_back(EntryTypeFile, u"");
            if (!entry)
                break;
            rename(*entry, full.begin(), full.end());
            ++m_count;
        }
    }

    if (m_count < maximum)
    {
        DirectoryEntryList subdirectories;
        ReadDirectory(directory, subdirectories, nullptr, EntryDirectories, kMaxSubdirectories);
        for (DirectoryEntry& sub : subdirectories)
        {
            if (m_count >= maximum)
                break;
            PathString full(directory);
            JoinPath(full, sub.name.c_str());
            if ((flags & EntryDirectories) &&
                (!pattern || !*pattern || WildcardMatch(pattern, sub.name.c_str(), MatchCaseFold)))
            {
                DirectoryEntry* entry = list.push_back(EntryTypeDirectory, u"");
                if (entry)
                {
                    rename(*entry, full.begin(), full.end());
                    ++m_count;
                }
            }
            Read(full.c_str(), list, pattern, flags, true, fullPaths, maximum);
        }
    }
    --m_depth;
    return m_count;
}

} // namespace Qv::IO

#include "External/Qv/QvIO/Path.h"

#include "External/Qv/QvIO/Allocation.h"
#include "External/Qv/QvIO/Text.h"

#include <cstring>

namespace Qv::IO
{

namespace
{

template <typename C> const C* textEnd(const C* start, RangeEnd<C> end)
{
    return end ? end : StringEnd(start);
}

template <typename C> bool isBackslashPair(const C* start, RangeEnd<C> end)
{
    return end - start >= 2 && start[0] == C('\\') && start[1] == C('\\');
}

} // namespace

// ---- BasicPathString

template <typename C> BasicPathString<C>::BasicPathString(const C* text, RangeEnd<C> end)
{
    m_local[0] = 0;
    assign(text, end);
}

template <typename C> BasicPathString<C>::BasicPathString(const BasicPathString& other)
{
    m_local[0] = 0;
    assign(other.begin(), other.end());
}

template <typename C>
BasicPathString<C>& BasicPathString<C>::operator=(const BasicPathString& other)
{
    if (this != &other)
        assign(other.begin(), other.end());
    return *this;
}

template <typename C> BasicPathString<C>::~BasicPathString()
{
    if (m_begin != m_local)
        AllocatorAdapter().deallocate(m_begin, size_t(m_capacityEnd - m_begin) * sizeof(C));
}

template <typename C> bool BasicPathString<C>::reserve(size_t units)
{
    if (units + 1 <= size_t(m_capacityEnd - m_begin))
        return true;
    size_t grown = size_t(m_capacityEnd - m_begin) * 2;
    if (grown < units + 1)
        grown = units + 1;
    C* block = static_cast<C*>(AllocatorAdapter().allocate(grown * sizeof(C)));
    if (!block)
        return false;
    const size_t length = size();
    std::memcpy(block, m_begin, (length + 1) * sizeof(C));
    if (m_begin != m_local)
        AllocatorAdapter().deallocate(m_begin, size_t(m_capacityEnd - m_begin) * sizeof(C));
    m_begin = block;
    m_end = block + length;
    m_capacityEnd = block + grown;
    return true;
}

template <typename C> bool BasicPathString<C>::resize(size_t units)
{
    if (!reserve(units))
        return false;
    for (C* p = m_end; p < m_begin + units; ++p)
        *p = 0;
    m_end = m_begin + units;
    *m_end = 0;
    return true;
}

template <typename C> bool BasicPathString<C>::assign(const C* text, RangeEnd<C> end)
{
    if (!text)
    {
        clear();
        return true;
    }
    end = textEnd(text, end);
    // The source may lie inside this string: copy through a temporary when it does.
    if (text >= m_begin && text <= m_end)
    {
        BasicPathString copy(text, end);
        return assign(copy.begin(), copy.end());
    }
    const size_t length = size_t(end - text);
    if (!reserve(length))
        return false;
    std::memmove(m_begin, text, length * sizeof(C));
    m_end = m_begin + length;
    *m_end = 0;
    return true;
}

template <typename C> bool BasicPathString<C>::append(const C* text, RangeEnd<C> end)
{
    if (!text)
        return true;
    end = textEnd(text, end);
    if (text >= m_begin && text <= m_end)
    {
        BasicPathString copy(text, end);
        return append(copy.begin(), copy.end());
    }
    const size_t length = size_t(end - text);
    if (!reserve(size() + length))
        return false;
    std::memcpy(m_end, text, length * sizeof(C));
    m_end += length;
    *m_end = 0;
    return true;
}

template <typename C> bool BasicPathString<C>::push_back(C unit)
{
    return append(&unit, &unit + 1);
}

template <typename C> void BasicPathString<C>::truncate(const C* at)
{
    if (at < m_begin || at > m_end)
        return;
    m_end = m_begin + (at - m_begin);
    *m_end = 0;
}

// ---- Range tests

template <typename C> bool HasDrivePrefix(const C* start, RangeEnd<C> end)
{
    end = textEnd(start, end);
    for (const C* p = start; p < end; ++p)
    {
        if (IsSeparator(*p))
            return false;
        if (*p == C(':'))
            return true;
    }
    return false;
}

template <typename C> bool IsUncPath(const C* start, RangeEnd<C> end)
{
    return isBackslashPair(start, textEnd(start, end));
}

template <typename C> bool IsRelativePath(const C* start, RangeEnd<C> end)
{
    end = textEnd(start, end);
    if (start == end)
        return true;
    return !HasDrivePrefix(start, end) && !IsSeparator(*start);
}

template <typename C> bool HasTrailingSeparator(const C* text, intptr_t length)
{
    const size_t n = length < 0 ? size_t(StringEnd(text) - text) : size_t(length);
    return n > 0 && IsSeparator(text[n - 1]);
}

// At the first difference: 1 when the first range's unit is not a separator, -1 when it is. A
// first range used up gives 1 when the second has more, else 0; a second used up first gives -1.
template <typename C>
int ComparePathRanges(const C* start1, const C* end1, const C* start2, const C* end2)
{
    const C* a = start1;
    const C* b = start2;
    while (a < end1 && b < end2)
    {
        if (*a == *b || (IsSeparator(*a) && IsSeparator(*b)))
        {
            ++a;
            ++b;
            continue;
        }
        return IsSeparator(*a) ? -1 : 1;
    }
    if (a == end1)
        return b < end2 ? 1 : 0;
    return -1;
}

// ---- Components

template <typename C> const C* FindComponentForward(const C* position, RangeEnd<C> end)
{
    end = textEnd(position, end);
    const C* p = position;
    if (isBackslashPair(p, end))
        p += 2;
    while (p < end && !IsPathDelimiter(*p))
        ++p;
    if (p < end && *p == C(':'))
        ++p;
    if (p < end && IsSeparator(*p))
        ++p;
    return p;
}

template <typename C> const C* FindComponentBackward(const C* start, RangeEnd<C> end)
{
    end = textEnd(start, end);
    const C* p = end;
    if (p > start && IsSeparator(p[-1]))
        --p;
    if (p > start && p[-1] == C(':'))
        --p;
    while (p > start && !IsPathDelimiter(p[-1]))
        --p;
    if (p == start + 2 && end - start >= 2 && IsSeparator(start[0]) && IsSeparator(start[1]))
        return start;
    return p;
}

template <typename C> const C* FindComponent(const C* start, RangeEnd<C> end, int32_t n)
{
    end = textEnd(start, end);
    const C* p = start;
    if (n > 0)
    {
        for (int32_t i = 0; i < n; ++i)
            p = FindComponentForward(p, end);
    }
    else if (n < 0)
    {
        p = end;
        for (int32_t i = 0; i < -int64_t(n); ++i)
            p = FindComponentBackward(start, p);
    }
    return p;
}

template <typename C> const C* FindComponentEnd(const C* start, RangeEnd<C> end, int32_t n)
{
    end = textEnd(start, end);
    const C* p;
    if (n >= 0)
    {
        p = start;
        int64_t found = 0;
        for (int64_t i = 0; i <= n && p < end; ++i, ++found)
            p = FindComponentForward(p, end);
        if (found == int64_t(n) + 1 && p > start && IsSeparator(p[-1]))
            --p;
        return p;
    }
    p = end;
    for (int64_t i = 0; i < -int64_t(n) - 1; ++i)
        p = FindComponentBackward(start, p);
    if (p > start && IsSeparator(p[-1]))
        --p;
    return p;
}

template <typename C> const C* GetFileName(const C* start, RangeEnd<C> end)
{
    end = textEnd(start, end);
    if (start == end || IsSeparator(end[-1]))
        return end;
    const C* p = end;
    while (p > start && !IsPathDelimiter(p[-1]))
        --p;
    if (isBackslashPair(start, end) && p <= start + 2)
        return end;
    return p;
}

template <typename C> const C* GetRootEnd(const C* start, RangeEnd<C> end)
{
    end = textEnd(start, end);
    if (HasDrivePrefix(start, end))
        return start + 2 <= end ? start + 2 : end;
    if (isBackslashPair(start, end))
    {
        for (const C* p = start + 2; p < end; ++p)
            if (IsSeparator(*p))
                return p + 1;
        return end;
    }
    return start;
}

template <typename C> const C* GetFileExtension(const C* start, RangeEnd<C> end)
{
    end = textEnd(start, end);
    if (start == end || IsSeparator(end[-1]))
        return end;
    const C* lower = end;
    while (lower > start && !IsPathDelimiter(lower[-1]))
        --lower;
    if (isBackslashPair(start, end))
    {
        const C* root = GetRootEnd(start, end);
        if (lower < root)
            lower = root;
    }
    for (const C* p = end; p > lower; --p)
        if (p[-1] == C('.'))
            return p - 1;
    return end;
}

// ---- Fixed buffers

template <typename C> bool EnsureTrailingSeparator(C* buffer, size_t capacity)
{
    const size_t length = size_t(StringEnd(buffer) - buffer);
    if (length > 0 && IsSeparator(buffer[length - 1]))
        return false;
    if (capacity < length + 2)
        return false;
    buffer[length] = C('\\');
    buffer[length + 1] = 0;
    return true;
}

template <typename C> void StripTrailingSeparator(C* text, intptr_t length)
{
    const size_t n = length < 0 ? size_t(StringEnd(text) - text) : size_t(length);
    if (n > 0 && IsSeparator(text[n - 1]))
        text[n - 1] = 0;
}

// ---- Path strings

template <typename C> const C* GetFileName(const BasicPathString<C>& path)
{
    return GetFileName(path.begin(), path.end());
}
template <typename C> const C* GetFileExtension(const BasicPathString<C>& path)
{
    return GetFileExtension(path.begin(), path.end());
}
template <typename C> const C* GetRootEnd(const BasicPathString<C>& path)
{
    return GetRootEnd(path.begin(), path.end());
}
template <typename C> bool IsRelativePath(const BasicPathString<C>& path)
{
    return IsRelativePath(path.begin(), path.end());
}
template <typename C> bool HasTrailingSeparator(const BasicPathString<C>& path)
{
    return !path.empty() && IsSeparator(path.back());
}

template <typename C> bool EnsureTrailingSeparator(BasicPathString<C>& path)
{
    if (HasTrailingSeparator(path))
        return true;
    return path.push_back(C('\\'));
}

template <typename C> void StripTrailingSeparator(BasicPathString<C>& path)
{
    if (HasTrailingSeparator(path))
        path.truncate(path.end() - 1);
}

template <typename C> void TruncateComponents(BasicPathString<C>& path, int32_t n)
{
    path.truncate(FindComponent<C>(path.begin(), path.end(), n));
}

template <typename C> void ReplaceSeparators(BasicPathString<C>& path, C unit)
{
    for (C* p = path.begin(); p < path.end(); ++p)
        if (IsSeparator(*p))
            *p = unit;
}

template <typename C>
void SplitPath(const BasicPathString<C>& path, BasicPathString<C>* root,
               BasicPathString<C>* directory, BasicPathString<C>* fileName,
               BasicPathString<C>* extension)
{
    const C* start = path.begin();
    const C* end = path.end();
    const C* rootEnd = GetRootEnd(start, end);
    const C* name = GetFileName(start, end);
    const C* ext = GetFileExtension(start, end);
    // A UNC root can reach past where the file name starts when there is no file name.
    if (name < rootEnd)
        name = rootEnd;
    // A period the root took is not an extension.
    if (ext < name)
        ext = end;
    if (root)
        root->assign(start, rootEnd);
    if (directory)
        directory->assign(rootEnd, name);
    if (fileName)
        fileName->assign(name, ext);
    if (extension)
        extension->assign(ext, end);
}

template <typename C>
bool JoinPath(BasicPathString<C>& path, const C* partStart, RangeEnd<C> partEnd)
{
    if (!partStart)
        return true;
    partEnd = textEnd(partStart, partEnd);
    if (partStart == partEnd)
        return true;
    if (HasDrivePrefix(partStart, partEnd) || IsSeparator(*partStart))
        return path.assign(partStart, partEnd);
    if (!HasTrailingSeparator(path) && !path.push_back(C('\\')))
        return false;
    return path.append(partStart, partEnd);
}

template <typename C> bool JoinPathCanonical(BasicPathString<C>& path, const C* part)
{
    if (!JoinPath(path, part))
        return false;
    Canonicalize(path, true);
    return true;
}

// Rewrites in place; the result is never longer. Dot components are dropped; a dot-dot component
// removes the component before it unless nothing is left to remove (the leading separators, the
// root of an absolute path, or another dot-dot of a relative path), in which case it stays.
template <typename C> void Canonicalize(BasicPathString<C>& path, bool backslashes)
{
    C* s = path.begin();
    const size_t n = path.size();
    const bool absolute = isBackslashPair<C>(s, s + n) || HasDrivePrefix<C>(s, s + n);
    size_t r = 0;
    size_t w = 0;
    while (r < n && s[r] == C('\\'))
        s[w++] = s[r++];
    const size_t lead = w;
    auto skipSeparators = [&]
    {
        while (r < n && IsSeparator(s[r]))
            ++r;
    };
    while (r < n)
    {
        const bool componentStart = w == lead || IsPathDelimiter(s[w - 1]);
        if (componentStart && s[r] == C('.'))
        {
            if (r + 1 < n && IsSeparator(s[r + 1]))
            {
                r += 1;
                skipSeparators();
                continue;
            }
            if (r + 2 < n && s[r + 1] == C('.') && IsSeparator(s[r + 2]))
            {
                if (w > lead)
                {
                    const C* prev = FindComponentBackward<C>(s, s + w);
                    const size_t at = size_t(prev - s);
                    const bool prevIsDotDot = w - at >= 2 && s[at] == C('.') &&
                                              s[at + 1] == C('.') &&
                                              (w - at == 2 || IsSeparator(s[at + 2]));
                    if (at >= lead && !prevIsDotDot && (at > 0 || !absolute))
                    {
                        w = at;
                        r += 2;
                        skipSeparators();
                        continue;
                    }
                }
                // Kept as ordinary text: both periods and one separator.
                s[w++] = s[r++];
                s[w++] = s[r++];
                s[w++] = backslashes ? C('\\') : s[r];
                ++r;
                skipSeparators();
                continue;
            }
        }
        const C unit = s[r++];
        if (IsSeparator(unit))
        {
            s[w++] = backslashes ? C('\\') : unit;
            skipSeparators();
            continue;
        }
        s[w++] = unit;
    }
    path.truncate(s + w);
}

namespace
{

// Advances one component of each path; the ranges exclude a trailing separator.
template <typename C> struct ComponentWalker
{
    const C* position;
    const C* end;

    bool done() const { return position >= end; }
    void next(const C*& start, const C*& stop)
    {
        start = position;
        position = FindComponentForward(position, end);
        stop = position;
        if (stop > start && IsSeparator(stop[-1]))
            --stop;
    }
};

// Walks the components both paths share; answers how many matched and leaves the walkers after
// them.
template <typename C> int commonComponents(ComponentWalker<C>& a, ComponentWalker<C>& b, int* cmp)
{
    int count = 0;
    *cmp = 0;
    while (!a.done() && !b.done())
    {
        ComponentWalker<C> savedA = a;
        ComponentWalker<C> savedB = b;
        const C *aStart, *aStop, *bStart, *bStop;
        a.next(aStart, aStop);
        b.next(bStart, bStop);
        const int c = ComparePathRanges(aStart, aStop, bStart, bStop);
        if (c != 0)
        {
            a = savedA;
            b = savedB;
            *cmp = c;
            return count;
        }
        ++count;
    }
    return count;
}

} // namespace

template <typename C> int ComparePaths(const BasicPathString<C>& a, const BasicPathString<C>& b)
{
    if (a.empty())
        return 0;
    ComponentWalker<C> wa{a.begin(), a.end()};
    ComponentWalker<C> wb{b.begin(), b.end()};
    int cmp = 0;
    commonComponents(wa, wb, &cmp);
    if (cmp != 0)
        return cmp;
    if (wa.done())
        return wb.done() ? 0 : 1;
    return -1;
}

template <typename C> bool IsPathPrefix(const BasicPathString<C>& a, const BasicPathString<C>& b)
{
    ComponentWalker<C> wa{a.begin(), a.end()};
    ComponentWalker<C> wb{b.begin(), b.end()};
    int cmp = 0;
    commonComponents(wa, wb, &cmp);
    return wa.done();
}

template <typename C>
bool ComputeRelativePath(BasicPathString<C>& result, const BasicPathString<C>& base,
                         const BasicPathString<C>& target)
{
    ComponentWalker<C> wa{base.begin(), base.end()};
    ComponentWalker<C> wb{target.begin(), target.end()};
    int cmp = 0;
    commonComponents(wa, wb, &cmp);
    result.clear();
    if (wa.done() && wb.done())
        return true;
    if (HasDrivePrefix(target.begin(), target.end()) ||
        (!target.empty() && IsSeparator(*target.begin())))
        return result.assign(target.begin(), target.end());
    static constexpr C kUp[] = {C('.'), C('.'), C('\\'), 0};
    while (!wa.done())
    {
        const C *start, *stop;
        wa.next(start, stop);
        if (!result.append(kUp, kUp + 3))
            return false;
    }
    // Appended directly: joining onto an empty result would make the path rooted.
    if (!result.append(wb.position, wb.end))
        return false;
    Canonicalize(result, true);
    return true;
}

bool AssignPath(PathString& path, const char* text)
{
    const size_t units = DecodeUnicode8(nullptr, 0, text);
    if (!path.resize(units))
        return false;
    DecodeUnicode8(path.data(), units + 1, text);
    return true;
}

bool AssignPath(PathString8& path, const char16_t* text)
{
    const size_t bytes = EncodeUnicode8(nullptr, 0, text);
    if (!path.resize(bytes))
        return false;
    EncodeUnicode8(path.data(), bytes + 1, text);
    return true;
}

bool AssignPathExact(PathString& path, const char* text)
{
    if (!text || !AssignPath(path, text))
        return false;
    PathString8 back;
    return AssignPath(back, path.c_str()) && std::strcmp(back.c_str(), text) == 0;
}

#define QV_IO_PATH_INSTANTIATE(C)                                                                  \
    template class BasicPathString<C>;                                                             \
    template bool HasDrivePrefix(const C*, const C*);                                              \
    template bool IsUncPath(const C*, const C*);                                                   \
    template bool IsRelativePath(const C*, const C*);                                              \
    template bool HasTrailingSeparator(const C*, intptr_t);                                        \
    template int ComparePathRanges(const C*, const C*, const C*, const C*);                        \
    template const C* FindComponentForward(const C*, const C*);                                    \
    template const C* FindComponentBackward(const C*, const C*);                                   \
    template const C* FindComponent(const C*, const C*, int32_t);                                  \
    template const C* FindComponentEnd(const C*, const C*, int32_t);                               \
    template const C* GetFileName(const C*, const C*);                                             \
    template const C* GetFileExtension(const C*, const C*);                                        \
    template const C* GetRootEnd(const C*, const C*);                                              \
    template bool EnsureTrailingSeparator(C*, size_t);                                             \
    template void StripTrailingSeparator(C*, intptr_t);                                            \
    template const C* GetFileName(const BasicPathString<C>&);                                      \
    template const C* GetFileExtension(const BasicPathString<C>&);                                 \
    template const C* GetRootEnd(const BasicPathString<C>&);                                       \
    template bool IsRelativePath(const BasicPathString<C>&);                                       \
    template bool HasTrailingSeparator(const BasicPathString<C>&);                                 \
    template bool EnsureTrailingSeparator(BasicPathString<C>&);                                    \
    template void StripTrailingSeparator(BasicPathString<C>&);                                     \
    template void TruncateComponents(BasicPathString<C>&, int32_t);                                \
    template void ReplaceSeparators(BasicPathString<C>&, C);                                       \
    template void SplitPath(const BasicPathString<C>&, BasicPathString<C>*, BasicPathString<C>*,   \
                            BasicPathString<C>*, BasicPathString<C>*);                             \
    template bool JoinPath(BasicPathString<C>&, const C*, const C*);                               \
    template bool JoinPathCanonical(BasicPathString<C>&, const C*);                                \
    template void Canonicalize(BasicPathString<C>&, bool);                                         \
    template int ComparePaths(const BasicPathString<C>&, const BasicPathString<C>&);               \
    template bool IsPathPrefix(const BasicPathString<C>&, const BasicPathString<C>&);              \
    template bool ComputeRelativePath(BasicPathString<C>&, const BasicPathString<C>&,              \
                                      const BasicPathString<C>&);

QV_IO_PATH_INSTANTIATE(char)
QV_IO_PATH_INSTANTIATE(char16_t)

#undef QV_IO_PATH_INSTANTIATE

} // namespace Qv::IO

// Text-level path operations in both widths: separators, drive prefixes, UNC roots, components,
// file names and extensions, joining, splitting and canonicalising. Nothing here touches the file
// system.
//
// "/" and "\" are equivalent everywhere; text the library produces uses "\". Ranges are a start
// and an end; a null end means the text runs up to its NUL. Every operation is a template over
// the unit type, instantiated for char (8-bit text) and char16_t (16-bit text) only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Qv::IO
{

// The end of a range takes its unit type from the start, so a literal nullptr can be passed.
template <typename C> using RangeEnd = std::type_identity_t<const C*>;

// A growable path text with room for 95 units and a NUL inside the object. A longer text moves to
// memory from the library's default allocator; the in-object room is not used again until the
// string is destroyed. The text is always NUL-terminated. Growth that cannot be allocated leaves
// the text as it was and answers false.
template <typename C> class BasicPathString
{
public:
    static constexpr size_t kLocalCapacity = 96;

    BasicPathString() { m_local[0] = 0; }
    explicit BasicPathString(const C* text, RangeEnd<C> end = nullptr);
    BasicPathString(const BasicPathString& other);
    BasicPathString& operator=(const BasicPathString& other);
    ~BasicPathString();

    const C* c_str() const { return m_begin; }
    C* data() { return m_begin; }
    const C* begin() const { return m_begin; }
    const C* end() const { return m_end; }
    C* begin() { return m_begin; }
    C* end() { return m_end; }
    size_t size() const { return size_t(m_end - m_begin); }
    bool empty() const { return m_end == m_begin; }
    size_t capacity() const { return size_t(m_capacityEnd - m_begin) - 1; }
    C back() const { return m_end[-1]; }

    bool reserve(size_t units);
    // New units are zero.
    bool resize(size_t units);
    bool assign(const C* text, RangeEnd<C> end = nullptr);
    bool append(const C* text, RangeEnd<C> end = nullptr);
    bool push_back(C unit);
    void clear() { truncate(m_begin); }
    // Cuts the text at a position inside it.
    void truncate(const C* at);

private:
    C* m_begin = m_local;
    C* m_end = m_local;
    C* m_capacityEnd = m_local + kLocalCapacity;
    C m_local[kLocalCapacity];
};

using PathString = BasicPathString<char16_t>;
using PathString8 = BasicPathString<char>;

template <typename C> bool IsSeparator(C unit)
{
    return unit == C('\\') || unit == C('/');
}
template <typename C> bool IsPathDelimiter(C unit)
{
    return IsSeparator(unit) || unit == C(':');
}

template <typename C> bool HasDrivePrefix(const C* start, RangeEnd<C> end = nullptr);
template <typename C> bool IsUncPath(const C* start, RangeEnd<C> end = nullptr);
template <typename C> bool IsRelativePath(const C* start, RangeEnd<C> end = nullptr);
template <typename C> bool HasTrailingSeparator(const C* text, intptr_t length = -1);
// 0 when equal (any two separators count as equal); see the .cpp for the sign rules.
template <typename C>
int ComparePathRanges(const C* start1, const C* end1, const C* start2, const C* end2);

template <typename C> const C* FindComponentForward(const C* position, RangeEnd<C> end = nullptr);
template <typename C> const C* FindComponentBackward(const C* start, RangeEnd<C> end = nullptr);
template <typename C> const C* FindComponent(const C* start, RangeEnd<C> end, int32_t n);
template <typename C> const C* FindComponentEnd(const C* start, RangeEnd<C> end, int32_t n);
template <typename C> const C* GetFileName(const C* start, RangeEnd<C> end = nullptr);
template <typename C> const C* GetFileExtension(const C* start, RangeEnd<C> end = nullptr);
template <typename C> const C* GetRootEnd(const C* start, RangeEnd<C> end = nullptr);

// Fixed buffers: capacity in units, NUL included.
template <typename C> bool EnsureTrailingSeparator(C* buffer, size_t capacity);
template <typename C> void StripTrailingSeparator(C* text, intptr_t length = -1);

// Path strings.
template <typename C> const C* GetFileName(const BasicPathString<C>& path);
template <typename C> const C* GetFileExtension(const BasicPathString<C>& path);
template <typename C> const C* GetRootEnd(const BasicPathString<C>& path);
template <typename C> bool IsRelativePath(const BasicPathString<C>& path);
template <typename C> bool HasTrailingSeparator(const BasicPathString<C>& path);
template <typename C> bool EnsureTrailingSeparator(BasicPathString<C>& path);
template <typename C> void StripTrailingSeparator(BasicPathString<C>& path);
template <typename C> void TruncateComponents(BasicPathString<C>& path, int32_t n);
template <typename C> void ReplaceSeparators(BasicPathString<C>& path, C unit);
template <typename C>
void SplitPath(const BasicPathString<C>& path, BasicPathString<C>* root,
               BasicPathString<C>* directory, BasicPathString<C>* fileName,
               BasicPathString<C>* extension);
template <typename C>
bool JoinPath(BasicPathString<C>& path, const C* partStart, RangeEnd<C> partEnd = nullptr);
template <typename C> bool JoinPathCanonical(BasicPathString<C>& path, const C* part);
template <typename C> void Canonicalize(BasicPathString<C>& path, bool backslashes = true);
template <typename C> int ComparePaths(const BasicPathString<C>& a, const BasicPathString<C>& b);
template <typename C> bool IsPathPrefix(const BasicPathString<C>& a, const BasicPathString<C>& b);
template <typename C>
bool ComputeRelativePath(BasicPathString<C>& result, const BasicPathString<C>& base,
                         const BasicPathString<C>& target);

// Conversions between the widths (8-bit text is RFC 3629), sized to the converted length first.
bool AssignPath(PathString& path, const char* text);
bool AssignPath(PathString8& path, const char16_t* text);
// AssignPath that fails unless the whole text converts and converts back to the same bytes:
// conversion stops at a malformed sequence, and a shorter path names a different entry.
bool AssignPathExact(PathString& path, const char* text);

} // namespace Qv::IO

#include "External/Qv/QvIO/PathValidation.h"

#include "External/Qv/QvIO/Text.h"

namespace Qv::IO
{

namespace
{

constexpr const char* kReservedNames[] = {
    "con",  "prn",  "aux",  "clock$", "nul",  "com1", "com2", "com3",
    "com4", "com5", "com6", "com7",   "com8", "com9", "lpt1", "lpt2",
    "lpt3", "lpt4", "lpt5", "lpt6",   "lpt7", "lpt8", "lpt9",
};

bool usesWindowsCharacters(int32_t type)
{
    return type < 0 || type > 9 || (type >= 2 && type <= 6);
}

bool checksDeviceNames(int32_t type)
{
    return type == 2 || type == 3 || type == 5 || type == 6;
}

bool isComponentForbidden(char16_t unit)
{
    switch (unit)
    {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
    case u'*':
    case u'?':
        return true;
    default:
        return false;
    }
}

// Lower-cased and cut at the first period (and, for file names, without trailing blanks): one of
// the device names the system reserves in every directory.
bool isReservedName(const char16_t* start, const char16_t* end, bool trimBlanks)
{
    const char16_t* stop = start;
    while (stop < end && *stop != u'.')
        ++stop;
    if (trimBlanks)
        while (stop > start && (stop[-1] == u' ' || stop[-1] == u'\t'))
            --stop;
    const size_t length = size_t(stop - start);
    for (const char* name : kReservedNames)
    {
        size_t i = 0;
        while (i < length && name[i] && ToLower16(start[i]) == char16_t(name[i]))
            ++i;
        if (i == length && name[i] == 0)
            return true;
    }
    return false;
}

bool onlyPeriodsAndSpaces(const char16_t* start, const char16_t* end)
{
    for (const char16_t* p = start; p < end; ++p)
        if (*p != u'.' && *p != u' ')
            return false;
    return true;
}

bool isLetter(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

bool startsWith(const char16_t* text, size_t length, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= length || text[i] != char16_t(prefix[i]))
            return false;
    return true;
}

} // namespace

bool IsValidPathChar(char16_t unit, int32_t fileSystemType)
{
    if (!usesWindowsCharacters(fileSystemType))
        return unit != u'/';
    switch (unit)
    {
    case u'/':
    case u'\\':
        return false;
    default:
        return !isComponentForbidden(unit);
    }
}

bool IsValidFileName(const char16_t* name, int32_t fileSystemType)
{
    if (!name)
        return false;
    const char16_t* end = StringEnd(name);
    if (size_t(end - name) > kMaxFileNameLength)
        return false;
    for (const char16_t* p = name; p < end; ++p)
        if (!IsValidPathChar(*p, fileSystemType))
            return false;
    if (checksDeviceNames(fileSystemType) && isReservedName(name, end, true))
        return false;
    return !onlyPeriodsAndSpaces(name, end);
}

bool NextPathComponent(const PathString& path, PathString& component, size_t& index)
{
    if (index >= path.size())
        return false;
    const char16_t* start = path.begin() + index;
    const char16_t* p = start;
    while (p < path.end() && !IsPathDelimiter(*p))
        ++p;
    component.assign(start, p);
    index = size_t(p - path.begin()) + (p < path.end() ? 1 : 0);
    return true;
}

bool IsValidPath(const char16_t* text, int32_t fileSystemType)
{
    if (!text)
        return false;
    const size_t fullLength = size_t(StringEnd(text) - text);
    if (fullLength < 3)
        return false;
    PathString path;
    if (startsWith(text, fullLength, "\\\\?\\UNC\\"))
    {
        static constexpr char16_t kPair[] = u"\\\\";
        path.assign(kPair, kPair + 2);
        path.append(text + 8, text + fullLength);
    }
    else if (startsWith(text, fullLength, "\\\\?\\"))
    {
        path.assign(text + 4, text + fullLength);
    }
    else
    {
        if (fullLength > kMaxPathLength)
            return false;
        path.assign(text, text + fullLength);
    }
    if (!checksDeviceNames(fileSystemType))
        return true;

    const char16_t* s = path.begin();
    const size_t length = path.size();
    size_t index;
    if (length >= 2 && s[0] == u'\\' && s[1] == u'\\')
    {
        size_t serverEnd = 2;
        while (serverEnd < length && s[serverEnd] != u'\\')
            ++serverEnd;
        if (serverEnd >= length || serverEnd <= 2)
            return false;
        size_t shareEnd = serverEnd + 1;
        while (shareEnd < length && s[shareEnd] != u'\\')
            ++shareEnd;
        if (shareEnd >= length || shareEnd == serverEnd + 1)
            return false;
        for (size_t i = 2; i < shareEnd; ++i)
            if (i != serverEnd && isComponentForbidden(s[i]))
                return false;
        if (isReservedName(s + 2, s + serverEnd, false) ||
            isReservedName(s + serverEnd + 1, s + shareEnd, false))
            return false;
        index = shareEnd + 1;
    }
    else
    {
        if (length < 3 || !isLetter(s[0]) || s[1] != u':' || s[2] != u'\\')
            return false;
        index = 3;
    }

    PathString component;
    while (NextPathComponent(path, component, index))
    {
        const char16_t* start = component.begin();
        const char16_t* end = component.end();
        if (start == end || component.size() > kMaxPathComponentLength)
            return false;
        if (isReservedName(start, end, false) || onlyPeriodsAndSpaces(start, end))
            return false;
        for (const char16_t* p = start; p < end; ++p)
            if (*p < 32 || isComponentForbidden(*p))
                return false;
    }
    return true;
}

bool IsValidFileName(const char* name, int32_t fileSystemType)
{
    PathString wide;
    return AssignPathExact(wide, name) && IsValidFileName(wide.c_str(), fileSystemType);
}

bool IsValidPath(const char* path, int32_t fileSystemType)
{
    PathString wide;
    return AssignPathExact(wide, path) && IsValidPath(wide.c_str(), fileSystemType);
}

} // namespace Qv::IO

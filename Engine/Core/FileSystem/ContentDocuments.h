// Reading the content store's documents (layout tables, tables of contents, bundle manifests,
// initial file systems): members by name with the content store's defaults (a missing member
// or one of another kind reads as 0, false, the empty text or nothing), and validation of
// outside bytes before any of them is read.
#pragma once

#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Text/Guid.h"

#include <cstdint>

namespace km
{
namespace content
{

// The member of an object view; "none" when the view is not an object or lacks it.
inline DbElement member(const DbElement& object, const char* name)
{
    if (!object.isObject())
        return DbElement::none();
    return DbObjectRef::borrowed(object.data()).find(name);
}

inline int64_t readInt64(const DbElement& value, int64_t fallback = 0)
{
    int64_t out = fallback;
    return value.asInt64(out) ? out : fallback;
}

inline int32_t readInt32(const DbElement& value, int32_t fallback = 0)
{
    int32_t out = fallback;
    return value.asInt32(out) ? out : fallback;
}

inline uint32_t readUint32(const DbElement& value, uint32_t fallback = 0)
{
    int64_t out = 0;
    return value.asInt64(out) ? uint32_t(uint64_t(out)) : fallback;
}

inline bool readBool(const DbElement& value, bool fallback = false)
{
    bool out = fallback;
    return value.asBool(out) ? out : fallback;
}

// The text of a "string" member, else the fallback.
inline const char* readText(const DbElement& value, const char* fallback = "")
{
    return value.stringText(fallback);
}

inline bool readBlob(const DbElement& value, const uint8_t*& data, uint32_t& size)
{
    return value.blob(data, size);
}

// A copy of the bytes of file data (size bytes) validated as one document that fills at most
// those bytes; false (out untouched) when the bytes are not a valid document.
bool readDocument(const uint8_t* data, uint64_t size, DbObjectRef& out);

// Visits every element of a list view (members of an object or array, in order).
template <class F> void forEachElement(const DbElement& list, F&& f)
{
    DbMemberRange range = list.members();
    DbElement element;
    while (range.next(element))
        f(element);
}

} // namespace content
} // namespace km

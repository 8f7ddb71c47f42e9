// What every fuzz target over a document reader does with a document it accepted: walks it
// through the public read paths - every element with every typed read and string read, lookups,
// digest walks, the JSON writer in all forms, the ordering against itself and between
// neighbouring members, and the MD5 of its bytes. A reader that lets through a document the
// other readers disagree about shows up here as a read outside the input.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Serialization/DbAttachment.h"
#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Serialization/DbObjectOrdering.h"
#include "Engine/Core/Serialization/Json.h"
#include "Engine/Core/Text/TextBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzzwalk
{

inline void quiet(void*, const char*) {}

inline const km::DbValidationReporter& quietReporter()
{
    static const km::DbValidationReporter reporter{nullptr, &quiet};
    return reporter;
}

inline void walkElement(const km::DbElement& e, volatile long double& sink)
{
    sink = sink + e.asNumber() + double(e.size()) + double(e.nameLength());
    bool b;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    double d;
    float f;
    e.asBool(b), e.asInt32(i32), e.asUint32(u32), e.asInt64(i64), e.asUint64(u64);
    e.asDouble(d), e.asFloat(f), e.asTimespan(i64);
    const char* text = e.stringText(nullptr);
    if (text)
        sink = sink + double(std::strlen(text)) + e.stringLength();
    km::CString cstring;
    if (e.getString(cstring))
        sink = sink + double(std::strlen(cstring.c_str()));
    km::String string;
    if (e.getString(string))
        sink = sink + double(string.size());
    km::GrowableTextBuffer<64> buffer;
    if (e.appendStringTo(buffer))
        sink = sink + double(buffer.length());
    const uint8_t* data;
    uint32_t length;
    if (e.blob(data, length) && length)
        sink = sink + data[length - 1];
    uint32_t copied = 0;
    delete[] e.blobCopy(copied);
    km::Sha1Digest digest;
    e.sha1(digest);
    e.isEmptyOrNull();
}

// The walk of a document that validated.
inline void walkDocument(const km::DbObjectRef& ref)
{
    volatile long double sink = 0;
    std::vector<km::DbMemberRange> stack{ref.members()};
    uint32_t visited = 0;
    while (!stack.empty() && visited < 100000)
    {
        km::DbMemberRange& range = stack.back();
        km::DbElement e;
        if (!range.next(e))
        {
            stack.pop_back();
            continue;
        }
        ++visited;
        walkElement(e, sink);
        // The ordering between neighbours reads both values (strings, blobs, nested documents).
        const km::DbElement following = range.current();
        if (!following.isNone() && !following.isEoo())
            sink = sink + km::compareDbElements(e, following, true);
        if (e.isObject() || e.isArray())
            stack.push_back(e.members());
    }
    sink = sink + ref.memberCount();
    sink = sink + double(ref.memberAt(1).size());
    sink = sink + double(ref.find("name").size());
    sink = sink + double(ref.findPath("o.b").size() + ref.findPath("a.*").size());
    ref.forEachSha1([&](const uint8_t* d) { sink = sink + d[19]; });
    sink = sink + double(ref.conditionOperator());
    sink = sink + km::compareDbObjects(ref, ref) + km::compareDbObjects(ref, km::DbObjectRef());
    sink = sink + km::compareDbObjects(ref, ref, ref);
    sink = sink + double(km::toJson(ref).size() + km::toJsonTable(ref).size() +
                         km::toJsonPretty(ref).size());
    uint8_t md5[16];
    ref.md5(md5);
    sink = sink + md5[0];
}

// Fuzz input as a document: the first byte chooses the reader (even: the validator over the
// rest, odd: the envelope reader). Calls visit with each document that was accepted, over an
// exact-size copy so a read past the input is caught.
template <class Visit> void forEachAcceptedDocument(const uint8_t* data, size_t size, Visit&& visit)
{
    if (size < 2 || size > 65536)
        return;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) == 0)
    {
        if (km::validateDbObject(bytes.data(), bytes.size(), quietReporter()))
            visit(km::DbObjectRef::borrowed(bytes.data()));
        return;
    }
    std::vector<km::DbAttachment> attachments;
    {
        km::DbAttachedDocument document;
        if (!document.read(bytes.data(), bytes.size(), quietReporter()))
            return;
        visit(document.root());
        document.forEachAttachment([&](km::HashedBlob* holder, const km::Sha1Digest& key)
                                   { attachments.push_back(km::DbAttachment(key, holder)); });
    }
    // Attachments outlive their document, and may hold documents themselves.
    for (const km::DbAttachment& attachment : attachments)
        if (attachment.size() &&
            km::validateDbObject(attachment.data(), attachment.size(), quietReporter()))
            visit(km::DbObjectRef::fromAttachment(attachment));
}

} // namespace fuzzwalk

// Feeds arbitrary bytes to the document validator (first byte even) or the envelope reader
// (first byte odd). Whatever validates is then walked by every reader: lookups, paths, member
// indexes, digest walks and typed reads must stay inside the validated bytes.
#include "Engine/Core/Serialization/DbAttachment.h"
#include "Engine/Core/Serialization/DbObject.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

void quiet(void*, const char*) {}

void walk(const km::DbObjectRef& ref)
{
    volatile long double sink = 0;
    // Every element, depth-first, with every typed read.
    std::vector<km::DbMemberRange> stack{ref.members()};
    uint32_t visited = 0;
    while (!stack.empty() && visited < 100000)
    {
        km::DbElement e;
        if (!stack.back().next(e))
        {
            stack.pop_back();
            continue;
        }
        ++visited;
        sink = sink + e.asNumber() + e.size() + std::strlen(e.name());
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
            sink = sink + std::strlen(text);
        const uint8_t* data;
        uint32_t length;
        if (e.blob(data, length) && length)
            sink = sink + data[length - 1];
        km::Sha1Digest digest;
        e.sha1(digest);
        e.isEmptyOrNull();
        if (e.isObject() || e.isArray())
            stack.push_back(e.members());
    }
    sink = sink + ref.memberCount();
    sink = sink + ref.memberAt(1).size();
    sink = sink + ref.find("name").size();
    sink = sink + ref.findPath("o.b").size() + ref.findPath("a.*").size();
    ref.forEachSha1([&](const uint8_t* d) { sink = sink + d[19]; });
    sink = sink + ref.conditionOperator();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    const km::DbValidationReporter reporter{nullptr, &quiet};
    // An exact-size copy, so any read past the input is caught.
    std::vector<uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) == 0)
    {
        if (km::validateDbObject(bytes.data(), bytes.size(), reporter))
            walk(km::DbObjectRef::borrowed(bytes.data()));
        return 0;
    }
    km::DbAttachedDocument document;
    if (document.read(bytes.data(), bytes.size(), reporter))
    {
        walk(document.root());
        document.forEachAttachment([](km::HashedBlob*, const km::Sha1Digest&) {});
    }
    return 0;
}

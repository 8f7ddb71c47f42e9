// The XML form of reflected objects: one "instance" element per object with its attributes
// "guid" (lower case), "type" ("Module.Class") and, for exported objects, exported="True"; one
// child element per field that differs from the class's default ("field", named by a "name"
// attribute); arrays as "array" elements of "item" children, or, in the binary form, one element
// referring to the array data in place; references as "ref" attributes (TextFlag_RefAttributes)
// filled and resolved by the partition layer, or as the reference texts of the record text form.
//
// The entry points are TypeInfo::makeXmlNode / TypeInfo::readXmlNode (kind dispatch) and the
// ClassInfo and ArrayTypeInfo operations declared in TypeInfo.h. Reading never keeps pointers into
// the document; binary elements written point into the objects, which must outlive the document.
#pragma once

#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Reflection/XmlElement.h"

#include <cstdint>

namespace km
{

class ClassInfo;
class DataContainer;

enum XmlContextFlags : uint32_t
{
    XmlContextFlag_Binary = 2,       // numbers and plain arrays refer to the data in place
    XmlContextFlag_SkipOptional = 8, // fields flagged FieldFlag_SkippedByOption are left out
};

// Fills a reference element (typically with a "ref" attribute) for a non-null object.
class ReferenceWriter
{
public:
    virtual ~ReferenceWriter() = default;
    virtual void writeReference(DataContainer* object, XmlElement* element) = 0;
};

// What a resolver is told about one reference.
struct ReferenceInfo
{
    const char* text; // the "ref" text
    uint32_t zero;    // always 0
    const ClassInfo* expectedClass;
    void* context0; // the read context's two words
    void* context1;
    const XmlElement* element; // null when the text parser asks
};

enum ReferenceResolveResult : int32_t
{
    ReferenceResolve_Failed = 0,
    ReferenceResolve_Resolved = 1, // the slot holds the object (with one reference taken)
    ReferenceResolve_Handled = 2,  // the resolver took care of the slot (a later fix-up)
};

// Turns a reference text into an object. The resolver is handed to the reader through the
// options' extra word; resolving stores into a reference slot holding one reference.
class ReferenceResolver
{
public:
    virtual ~ReferenceResolver() = default;
    virtual int32_t resolve(DataContainer** slot, const ReferenceInfo& info) = 0;
};

// The context of node operations. Writing: the document and the reference writer. Reading (the
// same layout): the document (unused) and two words handed to the resolver.
struct XmlWriteContext
{
    BlockLinearAllocator* document = nullptr;
    void* word1 = nullptr; // ReferenceWriter* when writing; resolver state when reading
    void* word2 = nullptr; // resolver state when reading
    uint32_t flags = 0;    // XmlContextFlags

    ReferenceWriter* referenceWriter() const { return static_cast<ReferenceWriter*>(word1); }
    // Points the context at another target; the write options (low four flag bits) are
    // cleared, the bits above them kept.
    XmlWriteContext& reset(BlockLinearAllocator* target)
    {
        document = target;
        flags &= ~0xFu;
        return *this;
    }
};
using XmlReadContext = XmlWriteContext;

// The read-side table of one object element's named children: 32 buckets by name hash, each a
// list with the latest child first, so among children of one name the last in the document
// wins. At most kCapacity children are entered; the rest are ignored.
struct XmlChildTable
{
    static constexpr uint32_t kBucketCount = 32;
    static constexpr uint32_t kCapacity = 256;

    struct Entry
    {
        const char* name;
        const XmlElement* element;
        Entry* next;
    };

    Entry* buckets[kBucketCount] = {};
    Entry entries[kCapacity];
    uint32_t count = 0;

    // Enters every child with a "name" attribute; answers the number entered.
    uint32_t build(const XmlElement* parent);
    const XmlElement* find(const char* name) const;
};

// Reads the fields of one class level (and, first, its ancestors below DataContainer).
bool readFieldsFromChildren(const ClassInfo* level, DataContainer* object,
                            const XmlChildTable& table, const TextFormatOptions* options,
                            XmlWriteContext* context);

} // namespace km

// Feeds arbitrary bytes to the reflected-object reader: whatever validates as a document is read
// into an object with fields of every kind (nested values, references with "_type", arrays,
// DbObject fields), used to create an object from its "_type", and merged with itself; the
// document and the merge are walked through every read path (DocumentWalk.h). Reads must stay
// inside each member's payload and references must only receive objects of their class.
#include "DocumentWalk.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Serialization/ReflectedDbObject.h"

#include <cstddef>
#include <cstdint>

namespace km
{
KM_DECLARE_REFLECTION_MODULE(FuzzDoc)

enum FuzzMode : int32_t
{
    FuzzMode_A = 0,
    FuzzMode_B = 1,
};
KM_DECLARE_REFLECTED_ENUM(FuzzMode)

struct FuzzValue
{
    KM_REFLECTED_VALUE_TYPE(FuzzValue)
    float m_x = 0.0f;
    CString m_text;
    Array<int32_t> m_ints;
};

class FuzzItem : public DataContainer
{
    KM_REFLECTED_CLASS(FuzzItem)
public:
    int32_t m_value = 0;
    RefPtr<FuzzItem> m_next;
    FuzzValue m_value2;
};

class FuzzThing : public FuzzItem
{
    KM_REFLECTED_CLASS(FuzzThing)
public:
    bool m_flag = false;
    int8_t m_s8 = 0;
    uint16_t m_u16 = 0;
    uint32_t m_u32 = 0;
    int64_t m_s64 = 0;
    uint64_t m_u64 = 0;
    double m_d = 0.0;
    Guid m_guid{};
    Sha1Digest m_sha{};
    String m_string;
    CString m_cstring;
    FuzzMode m_mode = FuzzMode_A;
    RefPtr<FuzzItem> m_item;
    RefPtr<DataContainer> m_any;
    Array<FuzzValue> m_values;
    RefArray<FuzzItem> m_items;
    DbObjectRef m_doc;
};

KM_REFLECTION_MODULE(FuzzDoc)
KM_ENUM(FuzzMode, FuzzDoc, KM_ENUM_VALUE(FuzzMode_A) KM_ENUM_VALUE(FuzzMode_B))
KM_VALUE_TYPE(FuzzValue, FuzzDoc,
              KM_FIELD(m_x, "X") KM_FIELD(m_text, "Text") KM_FIELD(m_ints, "Ints"))
KM_CLASS(FuzzItem, DataContainer, FuzzDoc,
         KM_FIELD(m_value, "Value") KM_FIELD(m_next, "Next") KM_FIELD(m_value2, "Value2"))
KM_CLASS(FuzzThing, FuzzItem, FuzzDoc,
         KM_FIELD(m_flag, "Flag") KM_FIELD(m_s8, "S8") KM_FIELD(m_u16, "U16") KM_FIELD(m_u32, "U32")
             KM_FIELD(m_s64, "S64") KM_FIELD(m_u64, "U64") KM_FIELD(m_d, "D")
                 KM_FIELD(m_guid, "Guid") KM_FIELD(m_sha, "Sha") KM_FIELD(m_string, "String")
                     KM_FIELD(m_cstring, "CString") KM_FIELD(m_mode, "Mode")
                         KM_FIELD(m_item, "Item") KM_FIELD(m_any, "Any")
                             KM_FIELD(m_values, "Values") KM_FIELD(m_items, "Items")
                                 KM_FIELD(m_doc, "Doc"))

} // namespace km

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_ready = []
    {
        km::TypeInfo::initializeAll();
        km::ClassInfo::makeDefaultInstances(&km::FuzzItem::s_typeInfo);
        return true;
    }();
    (void)s_ready;
    if (size == 0 || size > 1 << 20)
        return 0;
    if (!km::validateDbObject(data, size, fuzzwalk::quietReporter()))
        return 0;
    // The reader's references may outlive the input: read from an owned copy.
    const km::DbObjectRef doc = km::DbObjectRef::borrowed(data).copyOwned(&km::g_defaultAllocator);
    km::DataContainer* object =
        km::FuzzThing::s_typeInfo.createInstance(true, true, nullptr, nullptr);
    object->addRef();
    km::readFromDbObject(object, doc);
    km::ReflectedObjectReader reader(doc, nullptr);
    if (km::DataContainer* created = reader.createFromTypeName())
    {
        created->addRef();
        created->release();
    }
    const km::DbObjectRef merged = km::mergeDbObjects(doc, doc);
    fuzzwalk::walkDocument(doc);
    if (merged.validate(fuzzwalk::quietReporter()))
        fuzzwalk::walkDocument(merged);
    object->release();
    return 0;
}

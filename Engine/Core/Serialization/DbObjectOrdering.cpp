// Document, element and value order, and the query operator names.
//
// Documents nest, so document order recurses once per nesting level of the documents compared.
#include "Engine/Core/Serialization/DbObjectOrdering.h"

#include <cstring>

namespace km
{

namespace
{

int32_t compareFixed(const DbElement& a, const DbElement& b, size_t size)
{
    const int result = std::memcmp(a.payload(), b.payload(), size);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

int32_t compareNames(const char* a, const char* b)
{
    const int result = std::strcmp(a, b); // byte-wise as unsigned characters
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

uint64_t readUint64(const uint8_t* p)
{
    uint64_t value;
    std::memcpy(&value, p, 8);
    return value;
}

// Document order over two elements whose members are walked (objects or arrays).
int32_t compareDocuments(const DbElement& a, const DbElement& b, const DbElement* sortSpec)
{
    if (a.isEmptyDocument())
        return b.isEmptyDocument() ? 0 : -1;
    if (b.isEmptyDocument())
        return 1;

    DbMemberRange ra = a.members();
    DbMemberRange rb = b.members();
    DbMemberRange rs;
    const bool walkSpec = sortSpec && !sortSpec->isEmptyDocument();
    if (walkSpec)
        rs = sortSpec->members();
    for (;;)
    {
        const DbElement ea = ra.current();
        const DbElement eb = rb.current();
        const DbElement es = walkSpec ? rs.current() : DbElement::none();
        if (ea.isEoo())
            return eb.isEoo() ? 0 : -1;
        if (eb.isEoo())
            return 1;

        int32_t result = compareDbElements(ea, eb, true);
        if (result != 0)
        {
            if (walkSpec && es.asNumber() < 0)
                return -result;
            return result;
        }
        ra.advance();
        rb.advance();
        if (walkSpec)
            rs.advance();
    }
}

} // namespace

uint32_t dbTypeClass(uint32_t code)
{
    if (code >= DbObjectType_Int && code <= DbObjectType_Double)
        return DbObjectType_Double;
    return code;
}

int32_t compareDbObjects(const DbObjectRef& a, const DbObjectRef& b, const DbObjectRef& sortSpec)
{
    const DbElement spec = sortSpec.element();
    return compareDocuments(a.element(), b.element(), &spec);
}

int32_t compareDbObjects(const DbObjectRef& a, const DbObjectRef& b)
{
    return compareDocuments(a.element(), b.element(), nullptr);
}

int32_t compareDbElements(const DbElement& a, const DbElement& b, bool withNames)
{
    const int32_t classA = int32_t(dbTypeClass(a.typeCode()));
    const int32_t classB = int32_t(dbTypeClass(b.typeCode()));
    if (classA != classB)
        return classA - classB;
    if (withNames)
    {
        const int32_t byName = compareNames(a.name(), b.name());
        if (byName != 0)
            return byName;
    }
    return compareDbValues(a, b);
}

int32_t compareDbValues(const DbElement& a, const DbElement& b)
{
    switch (a.typeCode())
    {
    case DbObjectType_Eoo:
    case DbObjectType_Null:
    case DbObjectType_InternalMax:
        return int32_t(a.typeCode()) - int32_t(b.typeCode());
    case DbObjectType_Array:
    case DbObjectType_DbObject:
        return compareDocuments(a, b, nullptr);
    case DbObjectType_ObjectId:
        return compareFixed(a, b, 12);
    case DbObjectType_Bool:
        return int32_t(a.payload()[0]) - int32_t(b.payload()[0]);
    case DbObjectType_String:
    {
        const int result = std::strcmp(reinterpret_cast<const char*>(a.stringAfterLength()),
                                       reinterpret_cast<const char*>(b.stringAfterLength()));
        return result < 0 ? -1 : result > 0 ? 1 : 0;
    }
    case DbObjectType_Int:
    case DbObjectType_Long:
    case DbObjectType_Varint:
    case DbObjectType_Float:
    case DbObjectType_Double:
    {
        const long double difference = a.asNumber() - b.asNumber();
        return difference < 0 ? -1 : difference > 0 ? 1 : 0;
    }
    case DbObjectType_Timestamp:
    {
        // Direct unsigned comparison: a wrapped difference would misorder values far apart.
        const uint64_t x = readUint64(a.payload()), y = readUint64(b.payload());
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case DbObjectType_RecordId:
        return compareFixed(a, b, 6);
    case DbObjectType_Guid:
        return compareFixed(a, b, 16);
    case DbObjectType_Sha1:
    case DbObjectType_Attachment:
        return compareFixed(a, b, kDbSha1Size);
    case DbObjectType_Blob:
    {
        const uint8_t *da = nullptr, *db = nullptr;
        uint32_t la = 0, lb = 0;
        a.blob(da, la);
        b.blob(db, lb);
        return compareBytes(da, la, db, lb);
    }
    case DbObjectType_Timespan:
    {
        int64_t x = 0, y = 0;
        a.asTimespan(x);
        b.asTimespan(y);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    default:
        return 0;
    }
}

DbQueryOperator conditionOperatorOf(const char* name)
{
    static const struct
    {
        const char* name;
        DbQueryOperator code;
    } s_operators[] = {
        {"$ne", DbQueryOperator_NotEqual}, {"$neq", DbQueryOperator_NotEqual},
        {"$lt", DbQueryOperator_Less},     {"$lte", DbQueryOperator_LessOrEqual},
        {"$gt", DbQueryOperator_Greater},  {"$gte", DbQueryOperator_GreaterOrEqual},
        {"$re", DbQueryOperator_Regex},    {"$nre", DbQueryOperator_NotRegex},
        {"$in", DbQueryOperator_In},       {"$nin", DbQueryOperator_NotIn},
    };
    if (!name)
        return DbQueryOperator_None;
    for (const auto& entry : s_operators)
        if (std::strcmp(name, entry.name) == 0)
            return entry.code;
    return DbQueryOperator_None;
}

} // namespace km

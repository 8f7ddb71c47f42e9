// Document, element and value order, and the query operator names.
//
// Documents nest: document order walks nested documents on an explicit stack rather than by
// recursion, so a deep document from outside cannot exhaust the thread's stack.
#include "Engine/Core/Serialization/DbObjectOrdering.h"

#include "Engine/Core/Container/ContainerAllocator.h"
#include "External/Qv/qvstl/Vector.h"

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

// The members of two documents (and of the sort specification) compared side by side.
struct OrderLevel
{
    DbMemberRange a;
    DbMemberRange b;
    DbMemberRange spec;
    bool walkSpec;
};

// Nested documents open a level each; a few levels fit inside, deeper ones take the heap.
using OrderStack = qvstl::fixed_vector<OrderLevel, 16, true, ContainerAllocator>;

// Opens the comparison of two documents: true with their level pushed, or false with the answer
// when either is empty.
bool openDocuments(const DbElement& a, const DbElement& b, const DbElement* sortSpec,
                   OrderStack& stack, int32_t& answer)
{
    if (a.isEmptyDocument())
    {
        answer = b.isEmptyDocument() ? 0 : -1;
        return false;
    }
    if (b.isEmptyDocument())
    {
        answer = 1;
        return false;
    }
    OrderLevel level{a.members(), b.members(), DbMemberRange(),
                     sortSpec && !sortSpec->isEmptyDocument()};
    if (level.walkSpec)
        level.spec = sortSpec->members();
    stack.push_back(level);
    return true;
}

// Document order over two elements whose members are walked (objects or arrays), member by
// member. Nested documents are compared on an explicit stack, so nesting depth costs heap, not
// thread stack; only the outermost level walks the sort specification.
int32_t compareDocuments(const DbElement& a, const DbElement& b, const DbElement* sortSpec)
{
    OrderStack stack;
    int32_t result = 0;
    if (!openDocuments(a, b, sortSpec, stack, result))
        return result;
    // Set when result is the order of the member pair at the top level's cursors, decided by a
    // nested level that has just closed.
    bool decidedInside = false;
    for (;;)
    {
        if (!decidedInside)
        {
            OrderLevel& level = stack.back();
            const DbElement ea = level.a.current();
            const DbElement eb = level.b.current();
            if (ea.isEoo() || eb.isEoo())
            {
                // The shorter document orders first; the level's answer goes to its parent.
                result = ea.isEoo() ? (eb.isEoo() ? 0 : -1) : 1;
                stack.pop_back();
                if (stack.empty())
                    return result;
                decidedInside = true;
                continue;
            }
            const int32_t classA = int32_t(dbTypeClass(ea.typeCode()));
            const int32_t classB = int32_t(dbTypeClass(eb.typeCode()));
            result = classA != classB ? classA - classB : compareNames(ea.name(), eb.name());
            if (result == 0)
            {
                const uint32_t code = ea.typeCode();
                if (code != DbObjectType_Array && code != DbObjectType_DbObject)
                    result = compareDbValues(ea, eb);
                else if (openDocuments(ea, eb, nullptr, stack, result))
                    continue;
            }
        }
        decidedInside = false;
        OrderLevel& level = stack.back();
        if (result != 0)
        {
            if (level.walkSpec && level.spec.current().asNumber() < 0)
                result = -result;
            stack.pop_back();
            if (stack.empty())
                return result;
            decidedInside = true;
            continue;
        }
        level.a.advance();
        level.b.advance();
        if (level.walkSpec)
            level.spec.advance();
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

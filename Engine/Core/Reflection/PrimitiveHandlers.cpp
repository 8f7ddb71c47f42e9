// The archive and compare operations of the primitive handlers. Each archive slot passes its
// (value, count) unchanged to the one operation of its kind; the writer and the reader differ
// only in where fixed bytes and text sit in their slot order, not in what a kind calls.
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/ObjectArchive.h"
#include "Engine/Core/Reflection/PrimitiveTypes.h"
#include "Engine/Core/Reflection/detail/PrimitiveHandlerSlots.h"

#include <cstring>

namespace km
{

void writePrimitiveToArchive(const TypeInfo* type, ObjectArchiveWriter& writer, const void* value,
                             uint32_t count)
{
    switch (type->getKind())
    {
    case TypeKind_CString:
    case TypeKind_FileRef:
        writer.writeText(static_cast<const CString*>(value), count);
        return;
    case TypeKind_Guid:
        writer.writeFixedBytes(value, 16, count);
        return;
    case TypeKind_SHA1:
        writer.writeFixedBytes(value, 20, count);
        return;
    case TypeKind_String:
        writer.writeString(static_cast<const String*>(value), count);
        return;
    case TypeKind_Float64:
        writer.writeDouble(static_cast<const double*>(value), count);
        return;
    case TypeKind_Float32:
        writer.writeFloat(static_cast<const float*>(value), count);
        return;
    case TypeKind_Int64:
        writer.writeInt64(static_cast<const int64_t*>(value), count);
        return;
    case TypeKind_Uint64:
        writer.writeUint64(static_cast<const uint64_t*>(value), count);
        return;
    case TypeKind_Int32:
        writer.writeInt32(static_cast<const int32_t*>(value), count);
        return;
    case TypeKind_Uint32:
        writer.writeUint32(static_cast<const uint32_t*>(value), count);
        return;
    case TypeKind_Int16:
        writer.writeInt16(static_cast<const int16_t*>(value), count);
        return;
    case TypeKind_Uint16:
        writer.writeUint16(static_cast<const uint16_t*>(value), count);
        return;
    case TypeKind_Int8:
        writer.writeInt8(static_cast<const int8_t*>(value), count);
        return;
    case TypeKind_Uint8:
        writer.writeUint8(static_cast<const uint8_t*>(value), count);
        return;
    case TypeKind_Boolean:
        writer.writeBool(static_cast<const bool*>(value), count);
        return;
    default:
        return; // void and DbObject are not archived
    }
}

void readPrimitiveFromArchive(const TypeInfo* type, ObjectArchiveReader& reader, void* value,
                              uint32_t count)
{
    switch (type->getKind())
    {
    case TypeKind_Guid:
        reader.readFixedBytes(value, 16, count);
        return;
    case TypeKind_SHA1:
        reader.readFixedBytes(value, 20, count);
        return;
    case TypeKind_CString:
    case TypeKind_FileRef:
        reader.readText(static_cast<CString*>(value), count);
        return;
    case TypeKind_String:
        reader.readString(static_cast<String*>(value), count);
        return;
    case TypeKind_Float64:
        reader.readDouble(static_cast<double*>(value), count);
        return;
    case TypeKind_Float32:
        reader.readFloat(static_cast<float*>(value), count);
        return;
    case TypeKind_Int64:
        reader.readInt64(static_cast<int64_t*>(value), count);
        return;
    case TypeKind_Uint64:
        reader.readUint64(static_cast<uint64_t*>(value), count);
        return;
    case TypeKind_Int32:
        reader.readInt32(static_cast<int32_t*>(value), count);
        return;
    case TypeKind_Uint32:
        reader.readUint32(static_cast<uint32_t*>(value), count);
        return;
    case TypeKind_Int16:
        reader.readInt16(static_cast<int16_t*>(value), count);
        return;
    case TypeKind_Uint16:
        reader.readUint16(static_cast<uint16_t*>(value), count);
        return;
    case TypeKind_Int8:
        reader.readInt8(static_cast<int8_t*>(value), count);
        return;
    case TypeKind_Uint8:
        reader.readUint8(static_cast<uint8_t*>(value), count);
        return;
    case TypeKind_Boolean:
        reader.readBool(static_cast<bool*>(value), count);
        return;
    default:
        return;
    }
}

namespace
{

template <class T> T load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T> int difference(const void* a, const void* b)
{
    return int(load<T>(a)) - int(load<T>(b));
}

template <class T> int wrappedDifference(const void* a, const void* b)
{
    return int32_t(uint32_t(load<T>(a)) - uint32_t(load<T>(b)));
}

template <class T> int order(const void* a, const void* b)
{
    const T x = load<T>(a);
    const T y = load<T>(b);
    return x < y ? -1 : (y < x ? 1 : 0);
}

int sign(int r)
{
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // namespace

int compareBoolValues(const void* a, const void* b)
{
    return difference<uint8_t>(a, b);
}
int compareUint8Values(const void* a, const void* b)
{
    return difference<uint8_t>(a, b);
}
int compareInt8Values(const void* a, const void* b)
{
    return difference<int8_t>(a, b);
}
int compareUint16Values(const void* a, const void* b)
{
    return difference<uint16_t>(a, b);
}
int compareInt16Values(const void* a, const void* b)
{
    return difference<int16_t>(a, b);
}
int compareUint32Values(const void* a, const void* b)
{
    return wrappedDifference<uint32_t>(a, b);
}
int compareInt32Values(const void* a, const void* b)
{
    return wrappedDifference<int32_t>(a, b);
}
int compareUint64Values(const void* a, const void* b)
{
    return order<uint64_t>(a, b);
}
int compareInt64Values(const void* a, const void* b)
{
    return order<int64_t>(a, b);
}

int compareFloatValues(const void* a, const void* b)
{
    const float d = float(double(load<float>(a)) - double(load<float>(b)));
    return d < 0.0f ? -1 : (d > 0.0f ? 1 : 0);
}

int compareDoubleValues(const void* a, const void* b)
{
    const double d = load<double>(a) - load<double>(b);
    return d < 0.0 ? -1 : (d > 0.0 ? 1 : 0);
}

int compareGuidValues(const void* a, const void* b)
{
    return sign(std::memcmp(a, b, 16));
}
int compareSha1Values(const void* a, const void* b)
{
    return sign(std::memcmp(a, b, 20));
}

int compareCStringValues(const void* a, const void* b)
{
    // strcmp orders by unsigned characters.
    return sign(std::strcmp(static_cast<const CString*>(a)->c_str(),
                            static_cast<const CString*>(b)->c_str()));
}

int compareStringValues(const void* a, const void* b)
{
    const String& x = *static_cast<const String*>(a);
    const String& y = *static_cast<const String*>(b);
    const size_t n = x.size() < y.size() ? x.size() : y.size();
    const int r = n ? std::memcmp(x.data(), y.data(), n) : 0;
    if (r)
        return sign(r);
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

} // namespace km

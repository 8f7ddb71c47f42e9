// The binary object archive walks on outside bytes (partition files): the record walk, the array
// walk and the value-type walk read every kind through a reader over the input. Stored counts
// must never size an array beyond what the rest of the input can hold, references may be null,
// tagged (deferred) or objects, and the objects read must stay valid for copying, comparing,
// writing and clearing.
//
// Input: one byte choosing the walk, then the stream. The stream is little-endian; a reference
// is one byte (0 null, 1 a tagged value, otherwise one of four objects); a text is a 16-bit
// length and its bytes. A read past the end gives zeros.
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Reflection/ObjectArchive.h"
#include "Engine/Core/Reflection/PrimitiveTypes.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/ValueText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(ArchiveFuzz)
KM_REFLECTION_MODULE(ArchiveFuzz)

class ArchiveFuzzObject;

struct ArchiveFuzzPair
{
    KM_REFLECTED_VALUE_TYPE(ArchiveFuzzPair)
    int16_t m_key = 0;
    String m_label;
    Array<int32_t> m_values;
    RefPtr<DataContainer> m_target;
    Vec3 m_position{};
};

class ArchiveFuzzObject : public DataContainer
{
    KM_REFLECTED_CLASS(ArchiveFuzzObject)
public:
    int32_t m_count = 0;
    uint8_t m_byte = 0;
    bool m_enabled = false;
    float m_speed = 0;
    double m_weight = 0;
    int64_t m_big = 0;
    uint16_t m_short = 0;
    int8_t m_small = 0;
    uint64_t m_mask = 0;
    CString m_name;
    String m_text;
    Guid m_id{};
    Sha1Digest m_digest{};
    ArchiveFuzzPair m_pair;
    RefPtr<ArchiveFuzzObject> m_next;
    RefArray<ArchiveFuzzObject> m_items;
    Array<float> m_floats;
    Array<CString> m_names;
    Array<String> m_texts;
    Array<Vec3> m_points;
    Array<ArchiveFuzzPair> m_pairs;
};

KM_VALUE_TYPE(ArchiveFuzzPair, ArchiveFuzz,
              KM_FIELD(m_key, "Key") KM_FIELD(m_label, "Label") KM_FIELD(m_values, "Values")
                  KM_FIELD(m_target, "Target") KM_FIELD(m_position, "Position"))

KM_CLASS(ArchiveFuzzObject, DataContainer, ArchiveFuzz,
         KM_FIELD(m_count, "Count") KM_FIELD(m_byte, "Byte") KM_FIELD(m_enabled, "Enabled")
             KM_FIELD(m_speed, "Speed") KM_FIELD(m_weight, "Weight") KM_FIELD(m_big, "Big")
                 KM_FIELD(m_short, "Short") KM_FIELD(m_small, "Small") KM_FIELD(m_mask, "Mask")
                     KM_FIELD(m_name, "Name") KM_FIELD(m_text, "Text") KM_FIELD(m_id, "Id")
                         KM_FIELD(m_digest, "Digest") KM_FIELD(m_pair, "Pair")
                             KM_FIELD(m_next, "Next") KM_FIELD(m_items, "Items")
                                 KM_FIELD(m_floats, "Floats") KM_FIELD(m_names, "Names")
                                     KM_FIELD(m_texts, "Texts") KM_FIELD(m_points, "Points")
                                         KM_FIELD(m_pairs, "Pairs"))

namespace
{

constexpr uint32_t kPoolSize = 4;

class ByteArchiveReader final : public ObjectArchiveReader
{
public:
    ByteArchiveReader(const uint8_t* data, size_t size, DataContainer* const* pool)
        : m_data(data), m_size(size), m_pool(pool)
    {
    }

    DataContainer* readReference() override
    {
        uint8_t choice = 0;
        take(&choice, 1);
        if (choice == 0)
            return nullptr;
        if (choice == 1)
            return reinterpret_cast<DataContainer*>(uintptr_t(0x1001));
        return m_pool[choice % kPoolSize];
    }
    void readFixedBytes(void* out, uint32_t size, uint32_t count) override
    {
        take(out, size_t(size) * count);
    }
    void readText(CString* out, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const size_t n = textLength();
            out[i].assign(reinterpret_cast<const char*>(m_data + m_position), uint32_t(n));
            m_position += n;
        }
    }
    void readString(String* out, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const size_t n = textLength();
            const char* first = reinterpret_cast<const char*>(m_data + m_position);
            out[i].assignRange(first, first + n);
            m_position += n;
        }
    }
    void readDouble(double* out, uint32_t count) override { take(out, sizeof(*out) * count); }
    void readFloat(float* out, uint32_t count) override { take(out, sizeof(*out) * count); }
    void readInt64(int64_t* out, uint32_t count) override { take(out, sizeof(*out) * count); }
    void readUint64(uint64_t* out, uint32_t count) override { take(out, sizeof(*out) * count); }
    void readInt32(int32_t* out, uint32_t count) override { take(out, sizeof(*out) * count); }
    void readUint32(uint32_t* out, uint32_t count) override { take(out, sizeof(*out) * count); }
    void readInt16(int16_t* out, uint32_t count) override { take(out, sizeof(*out) * count); }
    void readUint16(uint16_t* out, uint32_t count) override { take(out, sizeof(*out) * count); }
    void readInt8(int8_t* out, uint32_t count) override { take(out, sizeof(*out) * count); }
    void readUint8(uint8_t* out, uint32_t count) override { take(out, sizeof(*out) * count); }
    void readBool(bool* out, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t b = 0;
            take(&b, 1);
            out[i] = b != 0;
        }
    }
    uint64_t bytesLeft() const override { return m_size - m_position; }

private:
    // n bytes from the stream (little-endian on this machine); zeros past its end.
    void take(void* out, size_t n)
    {
        const size_t have = n < m_size - m_position ? n : m_size - m_position;
        std::memcpy(out, m_data + m_position, have);
        std::memset(static_cast<char*>(out) + have, 0, n - have);
        m_position += have;
    }
    // A text's length, cut to the bytes left; the text's bytes follow it.
    size_t textLength()
    {
        uint16_t n = 0;
        take(&n, 2);
        return n < m_size - m_position ? n : m_size - m_position;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    DataContainer* const* m_pool;
};

// Writes nothing; the walk still visits every value.
class NullArchiveWriter final : public ObjectArchiveWriter
{
};

ArchiveFuzzObject* makeObject()
{
    auto* object = static_cast<ArchiveFuzzObject*>(
        ArchiveFuzzObject::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    object->addRef();
    return object;
}

// Uses what was read the way the engine does: copies, compares, writes, texts, clearing.
void exercise(ArchiveFuzzObject* object, ArchiveFuzzObject* other)
{
    other->copyFrom(object);
    TypeInfo::compareValues(&ArchiveFuzzObject::s_typeInfo, object, other, nullptr, 0);
    NullArchiveWriter writer;
    ClassInfo::writeFieldsToArchive(&ArchiveFuzzObject::s_typeInfo, writer, object);
    String text;
    DataContainer* slot = object;
    TypeInfo::toString(&ArchiveFuzzObject::s_typeInfo, text, &slot, nullptr);
    other->clearObjectReferences();
}

} // namespace
} // namespace km

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size == 0)
        return 0;
    TypeInfo::initializeAll();
    DataContainer* pool[kPoolSize];
    for (DataContainer*& p : pool)
        p = makeObject();
    ArchiveFuzzObject* object = makeObject();
    ArchiveFuzzObject* other = makeObject();
    ByteArchiveReader reader(data + 1, size - 1, pool);
    switch (data[0] % 3)
    {
    case 0:
        ClassInfo::readFieldsFromArchive(&ArchiveFuzzObject::s_typeInfo, reader, object);
        break;
    case 1:
        // The array walk alone, one array kind after another.
        for (const char* name : {"Pairs", "Items", "Texts", "Points", "Floats", "Names"})
        {
            TypeInfo* type = nullptr;
            if (void* field = object->findFieldAddress(name, &type))
                ArrayTypeInfo::readFromArchive(static_cast<const ArrayTypeInfo*>(type), reader,
                                               field);
        }
        break;
    default:
    {
        // The value-type walk over a run of values.
        ArchiveFuzzPair pairs[3];
        TypeInfo::readValueFromArchive(&ArchiveFuzzPair::s_typeInfo, reader, pairs, 3);
        object->m_pairs.resize(3);
        for (uint32_t i = 0; i < 3; ++i)
            TypeInfo::copyValue(&ArchiveFuzzPair::s_typeInfo, &object->m_pairs[i], &pairs[i],
                                nullptr);
        break;
    }
    }
    exercise(object, other);
    object->clearObjectReferences();
    object->release();
    other->release();
    for (DataContainer* p : pool)
        p->release();
    return 0;
}

// Clearing the references an object holds, so that a unit of objects referring to each other
// (cycles included) is destroyed when its holder releases them. Afterwards the object is still
// valid: null references, empty arrays, texts and plain values untouched.
#include "Engine/Core/Reflection/DataContainer.h"

#include <cstring>

namespace km
{

void ClassInfo::clearObjectReferences(DataContainer* object, const ClassInfo* type)
{
    if (!object || !type)
        return;
    if (!type->isRoot())
        clearObjectReferences(object, type->getSuper());
    const FieldInfoData* fields = type->fieldRecords();
    char* base = reinterpret_cast<char*>(object);
    for (uint32_t i = 0; i < type->fieldCount(); ++i)
    {
        char* field = base + fields[i].offset;
        const TypeInfo* fieldType = fields[i].type;
        switch (fieldType->getKind())
        {
        case TypeKind_Class:
        {
            DataContainer* referenced;
            std::memcpy(&referenced, field, sizeof(referenced));
            DataContainer* null = nullptr;
            std::memcpy(field, &null, sizeof(null));
            // Tagged values are not objects: nulled, never released.
            if (referenced && !isTaggedReference(referenced))
                referenced->release();
            break;
        }
        case TypeKind_Array:
            static_cast<const ArrayTypeInfo*>(fieldType)->resize(field, 0);
            break;
        case TypeKind_ValueType:
            static_cast<const ValueTypeInfo*>(fieldType)->clearObjectReferences(field);
            break;
        default:
            break;
        }
    }
}

void DataContainer::clearObjectReferences()
{
    ClassInfo::clearObjectReferences(this, getType());
}

} // namespace km

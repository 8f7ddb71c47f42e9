// A small attribute database with the seven car-tuning classes, built in memory as a vault would
// hand them over, and helpers that make run-time collections of them. Shared by the tests and
// the fill's fuzz target.
#pragma once

#include "Engine/Core/Attrib/Class.h"
#include "Engine/Core/Attrib/Collection.h"
#include "Engine/Core/Attrib/Database.h"
#include "Engine/Core/Attrib/References.h"
#include "Engine/Core/Attrib/TypeLibrary.h"
#include "Engine/Physics/Vehicle/Tuning/TuningAttributes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tuningtest
{

using namespace km;
using km::Attrib::Class;
using km::Attrib::Collection;
using km::Attrib::Key;

inline const char* valueTypeName(AttributeValue v)
{
    switch (v)
    {
    case AttributeValue::Bool:
        return "bool";
    case AttributeValue::Float:
        return "float";
    case AttributeValue::Float2:
        return "float2";
    case AttributeValue::Vec3:
        return "vec3";
    case AttributeValue::Vec4:
        return "vec4";
    case AttributeValue::Curve:
        return "curve";
    case AttributeValue::Curve2:
        return "curve2";
    case AttributeValue::Ref:
        return "AttributeRef";
    case AttributeValue::TypedRef:
        return "AttributeTypedRef";
    case AttributeValue::None:
        break;
    }
    return "none";
}

// The attributes the car reads by element index: arrays in this database.
inline bool isArrayKey(Key key)
{
    return key == 0x30b5e627u || key == 0x5250eb92u || key == 0x17144a84u || key == 0xca626d7au ||
           key == 0xa2d9ecb4u;
}

// The two reference types take the database's own handlers (the ones its vault types name).
struct TuningTypeLibrary final : Attrib::TypeLibrary
{
    Attrib::TypeHandler* findTypeHandler(Key key) const override
    {
        if (key == Attrib::hash32("AttributeRef"))
            return Attrib::TypeLibrary::get().findTypeHandler(0xaa4b0f42u);
        if (key == Attrib::hash32("AttributeTypedRef"))
            return Attrib::TypeLibrary::get().findTypeHandler(0x2b936eb7u);
        return Attrib::TypeLibrary::findTypeHandler(key);
    }
};

class TuningVault
{
public:
    // The classes' layout sizes may be shrunk (a database whose classes lay out less).
    explicit TuningVault(uint16_t carTuningLayout = 184, uint16_t curveSetLayout = 1616,
                         uint16_t linkLayout = 32)
    {
        Attrib::installTypeLibrary(&m_library);
        makeDatabase();
        carTuning = makeClass(CarTuningAttributes::kClassKey, CarTuningAttributes::kKeys,
                              CarTuningAttributes::kValues, CarTuningAttributes::kAttributeCount,
                              carTuningLayout, true);
        curveSet =
            makeClass(CurveSetAttributes::kClassKey, nullptr, nullptr, 0, curveSetLayout, false);
        tuningLink =
            makeClass(TuningLinkAttributes::kClassKey, nullptr, nullptr, 0, linkLayout, false);
        curvePair =
            makeClass(CurvePairAttributes::kClassKey, CurvePairAttributes::kKeys,
                      CurvePairAttributes::kValues, CurvePairAttributes::kAttributeCount, 0, false);
        physicsCurves = makeClass(PhysicsCurvesAttributes::kClassKey,
                                  PhysicsCurvesAttributes::kKeys, PhysicsCurvesAttributes::kValues,
                                  PhysicsCurvesAttributes::kAttributeCount, 0, false);
        steering =
            makeClass(CarCommonSteeringAttributes::kClassKey, CarCommonSteeringAttributes::kKeys,
                      CarCommonSteeringAttributes::kValues,
                      CarCommonSteeringAttributes::kAttributeCount, 0, false);
        common =
            makeClass(CarCommonAttributes::kClassKey, CarCommonAttributes::kKeys,
                      CarCommonAttributes::kValues, CarCommonAttributes::kAttributeCount, 0, false);
    }

    ~TuningVault()
    {
        for (Collection* c : m_collections)
            c->releaseReference();
        if (Attrib::currentDatabase())
        {
            Attrib::setDestroyPending();
            Attrib::currentDatabase()->flush();
        }
        Attrib::installTypeLibrary(nullptr);
    }

    // A run-time collection of the class; the vault holds the creator's reference.
    Collection* add(Class* cls, Key key, uint32_t capacity = 200)
    {
        auto* c = new Collection(cls, nullptr, key, capacity);
        m_collections.push_back(c);
        return c;
    }

    // Adds the attribute with n elements and gives its first element.
    template <class T = float> T* set(Collection* c, Key key, uint32_t n = 1)
    {
        if (!c->hasAttribute(key) && !c->addAttribute(key, n))
            return nullptr;
        return static_cast<T*>(c->getAttribute(key, 0));
    }

    void setFloat(Collection* c, Key key, float value)
    {
        if (float* p = set(c, key))
            *p = value;
    }

    void setFloats(Collection* c, Key key, std::initializer_list<float> values)
    {
        if (!set(c, key, uint32_t(values.size())))
            return;
        uint32_t i = 0;
        for (float v : values)
            *static_cast<float*>(c->getAttribute(key, i++)) = v;
    }

    // Layout writes land only inside the layout the collection's class has.
    static bool fitsLayout(Collection* c, uint32_t offset, uint32_t size)
    {
        return c->layout() && c->getClass() && offset + size <= c->getClass()->layoutSize();
    }

    static void setLayoutFloat(Collection* c, uint32_t offset, float value)
    {
        if (fitsLayout(c, offset, 4))
            std::memcpy(c->layout() + offset, &value, 4);
    }

    static void setLayoutBytes(Collection* c, uint32_t offset, const void* bytes, uint32_t size)
    {
        if (fitsLayout(c, offset, size))
            std::memcpy(c->layout() + offset, bytes, size);
    }

    // Points the CarTuning layout's curve-set reference at a collection key.
    static void setCurveSetRef(Collection* tuning, Key curveSetKey)
    {
        if (fitsLayout(tuning, 0, sizeof(Attrib::CollectionKeyValue)))
            reinterpret_cast<Attrib::CollectionKeyValue*>(tuning->layout())->key = curveSetKey;
    }

    Class* carTuning = nullptr;
    Class* curveSet = nullptr;
    Class* tuningLink = nullptr;
    Class* curvePair = nullptr;
    Class* physicsCurves = nullptr;
    Class* steering = nullptr;
    Class* common = nullptr;

private:
    uint8_t* raw(size_t n)
    {
        m_blocks.emplace_back(new uint8_t[n + 16]());
        uint8_t* p = m_blocks.back().get();
        return p + ((16 - reinterpret_cast<uintptr_t>(p) % 16) % 16);
    }

    template <class T> static void point(km::RelPtr<T>& word, const void* target)
    {
        int32_t offset =
            int32_t(static_cast<const uint8_t*>(target) - reinterpret_cast<const uint8_t*>(&word));
        std::memcpy(static_cast<void*>(&word), &offset, 4);
    }

    void makeDatabase()
    {
        static const AttributeValue kTypes[] = {
            AttributeValue::Bool,   AttributeValue::Float, AttributeValue::Float2,
            AttributeValue::Vec3,   AttributeValue::Vec4,  AttributeValue::Curve,
            AttributeValue::Curve2, AttributeValue::Ref,   AttributeValue::TypedRef};
        const uint32_t n = sizeof(kTypes) / sizeof(kTypes[0]);
        std::string names;
        for (AttributeValue v : kTypes)
        {
            names += valueTypeName(v);
            names.push_back(0);
        }
        // One block, so that the self-relative name word reaches the names.
        uint8_t* block = raw(sizeof(Attrib::DatabaseLoadData) + 4 * n + names.size() + 16);
        auto* data = reinterpret_cast<Attrib::DatabaseLoadData*>(block);
        data->classCount = 8;
        data->defaultDataSize = 64;
        data->typeCount = n;
        for (uint32_t i = 0; i < n; ++i)
            data->typeSizes[i] = attributeValueSize(kTypes[i]);
        char* text = reinterpret_cast<char*>(block + sizeof(Attrib::DatabaseLoadData) + 4 * n);
        std::memcpy(text, names.data(), names.size());
        point(data->typeNames, text);
        new Attrib::Database(*data);
    }

    Class* makeClass(Key key, const Key* keys, const AttributeValue* values, uint32_t count,
                     uint16_t layoutSize, bool curveSetRefInLayout)
    {
        std::vector<Attrib::Definition> defs;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint16_t size = uint16_t(attributeValueSize(values[i]));
            uint8_t flags = isArrayKey(keys[i + 1]) ? Attrib::kDefinitionArray : 0;
            defs.push_back(
                {keys[i + 1], Attrib::hash32(valueTypeName(values[i])), 0, size, 0, flags, 0});
        }
        if (curveSetRefInLayout && layoutSize >= 16)
            defs.push_back({Attrib::hash32("curveSetRef"), Attrib::hash32("AttributeRef"), 0, 16, 0,
                            Attrib::kDefinitionInLayout, 0});
        std::sort(defs.begin(), defs.end(),
                  [](const Attrib::Definition& a, const Attrib::Definition& b)
                  { return a.key < b.key; });
        // Definitions and the load record in one block: the record's word points at them.
        const size_t defBytes = defs.size() * sizeof(Attrib::Definition);
        uint8_t* block = raw(defBytes + sizeof(Attrib::ClassLoadData) + 16);
        auto* d = reinterpret_cast<Attrib::Definition*>(block);
        if (defBytes)
            std::memcpy(d, defs.data(), defBytes);
        auto* data = reinterpret_cast<Attrib::ClassLoadData*>(block + ((defBytes + 15) & ~15u));
        data->key = key;
        data->collectionCount = 4;
        data->definitionCount = uint32_t(defs.size());
        point(data->definitions, d);
        data->layoutSize = layoutSize;
        data->tableSize = 4;
        auto* cls = new Class(*data, nullptr, nullptr);
        cls->releaseReference(); // collections keep the class alive
        return cls;
    }

    TuningTypeLibrary m_library;
    std::vector<std::unique_ptr<uint8_t[]>> m_blocks;
    std::vector<Collection*> m_collections;
};

} // namespace tuningtest

// Record and array texts from outside (settings, console): positional and named record forms,
// list and keyed arrays, reference texts. Parsing must stay inside the text, bound array sizes
// and never turn text into an object pointer.
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/ValueText.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(RecordFuzz)
KM_REFLECTION_MODULE(RecordFuzz)

class FuzzRecord : public DataContainer
{
    KM_REFLECTED_CLASS(FuzzRecord)
public:
    int32_t m_number = 0;
    String m_text;
    Array<int32_t> m_values;
    RefPtr<FuzzRecord> m_next;
    RefArray<FuzzRecord> m_items;
};
KM_CLASS(FuzzRecord, DataContainer, RecordFuzz,
         KM_FIELD(m_number, "Number") KM_FIELD(m_text, "Text") KM_FIELD(m_values, "Values")
             KM_FIELD(m_next, "Next") KM_FIELD(m_items, "Items"))

} // namespace km

using namespace km;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back(0);
    TypeInfo::initializeAll();
    FuzzRecord* record = static_cast<FuzzRecord*>(
        FuzzRecord::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    RefPtr<DataContainer> hold(record);
    ClassInfo::parseRecordText(&FuzzRecord::s_typeInfo, record, text.data(), nullptr);
    TypeInfo* type = nullptr;
    if (void* field = record->findFieldAddress("Values", &type))
        TypeInfo::setValueFromString(type, field, text.data(), nullptr);
    if (void* field = record->findFieldAddress("Items", &type))
        TypeInfo::setValueFromString(type, field, text.data(), nullptr);
    ClassInfo::setFieldFromText(&FuzzRecord::s_typeInfo, record, "Next", text.data());
    record->clearObjectReferences();
    return 0;
}

// Dotted names and value texts through SettingsManager::setValue and getValueText. The input is
// a name, a NUL byte and the value text.
#include "Engine/Core/Settings/Runtime/SettingsManager.h"

#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Settings/CoreSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace km
{

KM_REFLECTION_MODULE(SettingsValueFuzz)

class FuzzSettings : public DataContainer
{
    KM_REFLECTED_CLASS(FuzzSettings)
public:
    bool Enable = true;
    int32_t Level = 0;
    float Scale = 1.0f;
    String Label;
};

struct FuzzPair
{
    KM_REFLECTED_VALUE_TYPE(FuzzPair)
    int32_t B = 0;
    float C = 0;
};

KM_CLASS(FuzzSettings, DataContainer, SettingsValueFuzz,
         KM_FIELD(Enable, "Enable") KM_FIELD(Level, "Level") KM_FIELD(Scale, "Scale")
             KM_FIELD(Label, "Label"))
KM_VALUE_TYPE(FuzzPair, SettingsValueFuzz, KM_FIELD(B, "B") KM_FIELD(C, "C"))

} // namespace km

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    static SettingsManager* manager = []
    {
        TypeInfo::initializeAll();
        auto* m = new SettingsManager();
        m->addSettings("Render",
                       FuzzSettings::s_typeInfo.createInstance(true, false, nullptr, nullptr));
        static FuzzPair pair;
        static int32_t count;
        m->registerVariable("Pair", &FuzzPair::s_typeInfo, &pair);
        m->registerVariable("Game.Count", typeInfoOf<int32_t>(), &count);
        m->registerStringVariable("Name", "x");
        static CoreSettings core;
        m->registerVariable("Core", &CoreSettings::s_typeInfo, &core);
        return m;
    }();
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string name = input.substr(0, split);
    std::string value = split == std::string::npos ? std::string() : input.substr(split + 1);
    value = value.c_str();
    manager->setValue(name.c_str(), value.c_str());
    String text;
    manager->getValueText(name.c_str(), text);
    const TypeInfo* type = nullptr;
    manager->getValueAddress(name.c_str(), &type);
    manager->hasValue(name.c_str());
    return 0;
}

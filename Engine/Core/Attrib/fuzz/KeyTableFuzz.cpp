// Drives both key tables with operations taken from the input and checks them against std::map.
#include "Engine/Core/Attrib/KeyTable.h"

#include <cstdint>
#include <cstdlib>
#include <map>

using namespace km::Attrib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AttributeTable table;
    PointerTable pointers;
    std::map<Key, uintptr_t> oracle;
    static int values[256];
    if (size > 0)
        table.rotate = data[0];
    for (size_t i = 1; i + 2 < size; i += 3)
    {
        uint8_t op = data[i];
        Key key = 1u + (uint32_t(data[i + 1]) | uint32_t(data[i + 2]) << 8) * 0x9e3779b1u;
        if (key == 0)
            key = 1;
        switch (op % 4)
        {
        case 0:
        case 1:
        {
            bool inserted = table.insert(key, key, 0, 0, (op & 0x80) != 0);
            bool fresh = oracle.emplace(key, key).second;
            if (inserted != fresh && !(fresh && !inserted && table.size == kMaxTableSize))
                std::abort();
            if (!inserted && fresh)
                oracle.erase(key);
            pointers.insertChecked(key, &values[data[i + 1]], op & 0x40 ? 96 : 16);
            break;
        }
        case 2:
        {
            uint32_t slot = table.find(key);
            if ((slot < table.size) != (oracle.count(key) == 1))
                std::abort();
            if (slot < table.size)
            {
                table.remove(slot, true);
                oracle.erase(key);
            }
            pointers.remove(key);
            break;
        }
        default:
            table.resize(table.count + (op >> 2));
            break;
        }
        if (table.count != oracle.size())
            std::abort();
    }
    for (auto& [key, value] : oracle)
    {
        AttributeSlot* slot = table.findSlot(key);
        if (!slot || slot->data != value)
            std::abort();
    }
    // Emptying without repair, as a collection being cleared does.
    for (uint32_t i = table.firstUsed(); i < table.size; i = table.nextUsed(i))
        table.remove(i, false);
    if (table.count != 0)
        std::abort();
    table.destroy();
    pointers.destroy();
    return 0;
}

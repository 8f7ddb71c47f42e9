// Every framework and blueprint bundle network message read from random bits: the first byte
// picks the class (modulo 17) and whether a reference resolver is set; a message that read must
// write and read back alike.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Game/Messages/FrameworkMessages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace km;

namespace
{
struct NoObjects : MessageReferenceResolver
{
    uint32_t idOfBus(const EntityBus*) override { return 0; }
    EntityBus* busForId(uint32_t) override { return nullptr; }
    uint32_t idOfData(const DataContainer*) override { return 0; }
    DataContainer* dataForId(uint32_t) override { return nullptr; }
    uint32_t largestBusId() override { return 300; }
};

std::unique_ptr<NetworkMessage> make(uint32_t which)
{
    switch (which % 17)
    {
    case 0:
        return std::make_unique<NetworkAdministrationPacketMessage>();
    case 1:
        return std::make_unique<SubLevelClientLoadBundleMessage>();
    case 2:
        return std::make_unique<SubLevelClientOnStreamedInMessage>();
    case 3:
        return std::make_unique<SubLevelClientBundleLoadedMessage>();
    case 4:
        return std::make_unique<SubLevelClientBundleUnloadedMessage>();
    case 5:
        return std::make_unique<SubLevelStateChangeMessage>();
    case 6:
        return std::make_unique<BlueprintEntityStateChangeMessage>();
    case 7:
        return std::make_unique<NetworkLogicFireEventMessage>();
    case 8:
        return std::make_unique<NetworkLogicFirePlayerEventMessage>();
    case 9:
        return std::make_unique<NetworkLogicFireDoublePlayerEventMessage>();
    case 10:
        return std::make_unique<BlueprintBundleStateChangeMessage>();
    case 11:
        return std::make_unique<BlueprintBundleClientLoadBundleMessage>();
    case 12:
        return std::make_unique<BlueprintBundleClientOnStreamedInMessage>();
    case 13:
        return std::make_unique<BlueprintBundleClientBundleLoadedMessage>();
    case 14:
        return std::make_unique<BlueprintBundleClientBundleUnloadedMessage>();
    case 15:
        return std::make_unique<BlueprintBundleClientEntitiesCreatedMessage>();
    default:
        return std::make_unique<DLCStateChangeMessage>();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    static NoObjects s_resolver;
    setMessageReferenceResolver((data[0] & 0x80) ? &s_resolver : nullptr);
    std::vector<uint8_t> bytes(data + 1, data + size);
    bytes.resize((bytes.size() + 3) / 4 * 4 + 8, 0);
    BitStream in;
    in.attachForReading(bytes.data(), uint32_t((size - 1) * 8));
    std::unique_ptr<NetworkMessage> message = make(data[0]);
    if (!message->readFrom(in.reader()))
        return 0;
    std::vector<uint8_t> out(size * 2 + 4096, 0);
    BitStream writer;
    writer.attachForWriting(out.data(), uint32_t(out.size()));
    message->writeTo(writer.writer());
    writer.writeBuffer().flush();
    if (writer.writeBuffer().overflowed())
        __builtin_trap();
    BitStream again;
    again.attachForReading(out.data(), writer.writeBuffer().position());
    std::unique_ptr<NetworkMessage> copy = make(data[0]);
    if (!copy->readFrom(again.reader()))
        __builtin_trap();
    std::unique_ptr<NetworkMessage> clone(message->clone());
    return 0;
}

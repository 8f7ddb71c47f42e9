// The engine messages of the game framework. Categories and types are the name hashes of their
// names. Local messages (remote administration, sub-level destruction) stay in one realm; the
// network messages cross between server and client in the wire forms below.
//
// The network-logic and state-change messages name their target bus (and the blueprint-entity
// message its data object) by network id through the realm's MessageReferenceResolver; without
// one, references travel as 0 and read as nothing. A reference that names no local object reads
// as null and its listener ignores the message. Bus-id lists are written only within their
// limit (8191 ids; a longer list is written empty) and ids read back must lie within the
// realm's registry.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/Messages.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Network/Message/NetworkMessage.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(GameMessages)

class DataContainer;
class ReferenceObjectData;

namespace MessageCategories
{
constexpr uint32_t ServerAdministration = fieldNameHash("ServerAdministration");
constexpr uint32_t ServerGameAdministration = fieldNameHash("ServerGameAdministration");
constexpr uint32_t SubLevel = fieldNameHash("SubLevel");
constexpr uint32_t NetworkAdministration = fieldNameHash("NetworkAdministration");
constexpr uint32_t BlueprintEntity = fieldNameHash("BlueprintEntity");
constexpr uint32_t NetworkLogic = fieldNameHash("NetworkLogic");
constexpr uint32_t BlueprintBundle = fieldNameHash("BlueprintBundle");
constexpr uint32_t DLC = fieldNameHash("DLC");
} // namespace MessageCategories

// Resource compartments a server may name for a client bundle load: 0 to 215, or 216 for none.
constexpr int32_t kMessageCompartmentCount = 216;
constexpr bool isValidMessageCompartment(int32_t index)
{
    return index >= 0 && index <= kMessageCompartmentCount;
}

// How a realm names its buses and data objects on the wire.
class MessageReferenceResolver
{
public:
    virtual ~MessageReferenceResolver() = default;
    virtual uint32_t idOfBus(const EntityBus* bus) = 0;
    // The local bus, or null for an id naming none.
    virtual EntityBus* busForId(uint32_t id) = 0;
    virtual uint32_t idOfData(const DataContainer* data) = 0;
    virtual DataContainer* dataForId(uint32_t id) = 0;
    // The largest id of the realm's bus network-id registry.
    virtual uint32_t largestBusId() = 0;
};

// Set by the realm's network start-up (null to clear); read by writeTo and readFrom.
void setMessageReferenceResolver(MessageReferenceResolver* resolver);
MessageReferenceResolver* messageReferenceResolver();

// ---- Local messages ---------------------------------------------------------------------------

class ServerAdministrationPacketMessageBase : public Message
{
    KM_REFLECTED_CLASS(ServerAdministrationPacketMessageBase)
public:
    ServerAdministrationPacketMessageBase();
    void* m_connection = nullptr;
    bool m_isFromServer = false;
    bool m_isResponse = false;
    uint32_t m_sequence = 0;
};

class ServerAdministrationLoginMessage : public Message
{
    KM_REFLECTED_CLASS(ServerAdministrationLoginMessage)
public:
    ServerAdministrationLoginMessage();
    void* m_connection = nullptr;
    bool m_loggedIn = false;
};

class ServerAdministrationQuitMessage : public Message
{
    KM_REFLECTED_CLASS(ServerAdministrationQuitMessage)
public:
    ServerAdministrationQuitMessage();
    void* m_connection = nullptr;
};

// The new remote-administration password. It is never logged, and its text is overwritten with
// zeros before its block is freed (on replacement and on destruction).
class ServerAdministrationPasswordMessage : public Message
{
    KM_REFLECTED_CLASS(ServerAdministrationPasswordMessage)
public:
    ServerAdministrationPasswordMessage();
    ~ServerAdministrationPasswordMessage() override;
    ServerAdministrationPasswordMessage(const ServerAdministrationPasswordMessage&) = delete;
    ServerAdministrationPasswordMessage&
    operator=(const ServerAdministrationPasswordMessage&) = delete;
    void setPassword(const char* text, uint32_t length);
    const CString& password() const { return m_password; }

private:
    void wipe();
    CString m_password;
};

class ServerGameAdministrationEventMessageBase : public Message
{
    KM_REFLECTED_CLASS(ServerGameAdministrationEventMessageBase)
public:
    ServerGameAdministrationEventMessageBase();
    uint32_t m_value = 0;
};

// Dispatched in both realms when a sub-level is destroyed.
class SubLevelDestroyedMessage : public Message
{
    KM_REFLECTED_CLASS(SubLevelDestroyedMessage)
public:
    SubLevelDestroyedMessage();
    uintptr_t m_subLevel = 0;
};

// ---- Network messages -------------------------------------------------------------------------

// Remote administration on the wire: flags, sequence, word count (32 bits) and the words. A
// count from the peer is accepted only when the bits left can hold that many texts and it is
// at most kMaxWords.
class NetworkAdministrationPacketMessage : public NetworkMessage
{
    KM_REFLECTED_CLASS(NetworkAdministrationPacketMessage)
public:
    static constexpr uint32_t kMaxWords = 256;
    NetworkAdministrationPacketMessage();
    NetworkMessageProperties properties() const override { return {{0, 0, 0, 0}}; }
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    NetworkMessage* clone() const override;

    bool IsFromServer = false;
    bool IsResponse = false;
    uint32_t Sequence = 0;
    Array<CString> Words;
};

class SubLevelStateChangeMessageBase : public NetworkMessage
{
    KM_REFLECTED_CLASS(SubLevelStateChangeMessageBase)
public:
    SubLevelStateChangeMessageBase();
    NetworkMessageProperties properties() const override { return {{0, 1, 0, 1}}; }
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;

    CString BundleName;
    uint32_t ProxyEntityBusNetworkId = 0;
    bool StreamedIn = false;
    bool AllowDeferredCreation = false;
    bool EntitiesOnly = false;
};

// A client bundle load as the server asks for it. The compartment index travels as it is
// (negative values survive); a client load takes it only through compartmentForLoad, which
// refuses an index that names no compartment.
class ClientLoadBundleFields : public NetworkMessage
{
public:
    ClientLoadBundleFields(uint32_t categoryHash, uint32_t typeHash)
        : NetworkMessage(categoryHash, typeHash)
    {
    }
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    void copyFieldsTo(ClientLoadBundleFields& other) const;
    // False (compartment untouched) unless isValidMessageCompartment holds.
    bool compartmentForLoad(int32_t& compartment) const;

    CString BundleName;
    CString ParentBundleName;
    int32_t CompartmentIndex = 0;
    bool WaitForLoad = false;
};

class SubLevelClientLoadBundleMessage : public ClientLoadBundleFields
{
    KM_REFLECTED_CLASS(SubLevelClientLoadBundleMessage)
public:
    SubLevelClientLoadBundleMessage();
    NetworkMessageProperties properties() const override { return {{0, 1, 0, 1}}; }
    NetworkMessage* clone() const override;
};

// The messages that carry a bundle name alone.
class BundleNameMessage : public NetworkMessage
{
public:
    BundleNameMessage(uint32_t categoryHash, uint32_t typeHash)
        : NetworkMessage(categoryHash, typeHash)
    {
    }
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    CString BundleName;
};

class SubLevelClientOnStreamedInMessage : public BundleNameMessage
{
    KM_REFLECTED_CLASS(SubLevelClientOnStreamedInMessage)
public:
    SubLevelClientOnStreamedInMessage();
    NetworkMessageProperties properties() const override { return {{0, 1, 0, 1}}; }
    NetworkMessage* clone() const override;
};

class SubLevelClientBundleLoadedMessage : public BundleNameMessage
{
    KM_REFLECTED_CLASS(SubLevelClientBundleLoadedMessage)
public:
    SubLevelClientBundleLoadedMessage();
    NetworkMessageProperties properties() const override { return {{0, 1, 0, 0}}; }
    NetworkMessage* clone() const override;
};

class SubLevelClientBundleUnloadedMessage : public BundleNameMessage
{
    KM_REFLECTED_CLASS(SubLevelClientBundleUnloadedMessage)
public:
    SubLevelClientBundleUnloadedMessage();
    NetworkMessageProperties properties() const override { return {{0, 1, 0, 0}}; }
    NetworkMessage* clone() const override;
};

class BlueprintEntityStateChangeMessageBase : public NetworkMessage
{
    KM_REFLECTED_CLASS(BlueprintEntityStateChangeMessageBase)
public:
    BlueprintEntityStateChangeMessageBase();
    ~BlueprintEntityStateChangeMessageBase() override;
    BlueprintEntityStateChangeMessageBase(const BlueprintEntityStateChangeMessageBase&) = delete;
    NetworkMessageProperties properties() const override { return {{0, 1, 0, 1}}; }
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    // Holds one reference on the object (none for null).
    void setData(DataContainer* data);
    DataContainer* data() const { return Data; }

    DataContainer* Data = nullptr;
    uint32_t ProxyEntityBusNetworkId = 0;
    bool StreamedIn = false;
};

class NetworkLogicFireEventMessageBase : public NetworkMessage
{
    KM_REFLECTED_CLASS(NetworkLogicFireEventMessageBase)
public:
    NetworkLogicFireEventMessageBase();
    NetworkMessageProperties properties() const override { return {{0, 1, 0, 1}}; }
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    uint32_t EventIndex = 0;

protected:
    explicit NetworkLogicFireEventMessageBase(uint32_t typeHash);
};

class NetworkLogicFirePlayerEventMessageBase : public NetworkLogicFireEventMessageBase
{
    KM_REFLECTED_CLASS(NetworkLogicFirePlayerEventMessageBase)
public:
    NetworkLogicFirePlayerEventMessageBase();
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    int32_t PlayerId = -1;

protected:
    explicit NetworkLogicFirePlayerEventMessageBase(uint32_t typeHash);
};

class NetworkLogicFireDoublePlayerEventMessageBase : public NetworkLogicFirePlayerEventMessageBase
{
    KM_REFLECTED_CLASS(NetworkLogicFireDoublePlayerEventMessageBase)
public:
    NetworkLogicFireDoublePlayerEventMessageBase();
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    int32_t ExtraPlayerId = -1;
};

// ---- Concrete bus-carrying messages ----------------------------------------------------------

// The target bus, counted: holding raises the bus's entity count, the last release destroys it.
class MessageBusTarget
{
public:
    EntityBus* bus() const { return m_bus.get(); }
    // Nothing when the bus is the one held.
    void setBus(EntityBus* bus)
    {
        if (bus != m_bus.get())
            m_bus.assign(bus);
    }
    void writeBus(BitStreamWriter& writer) const;
    bool readBus(BitStreamReader& reader);

private:
    EntityBusRef m_bus;
};

class MessageBusIdList
{
public:
    static constexpr uint32_t kMaxCount = 8191;
    void writeIds(BitStreamWriter& writer) const;
    bool readIds(BitStreamReader& reader);
    Array<uint32_t> m_busIds;
};

class NetworkLogicFireEventMessage final : public NetworkLogicFireEventMessageBase,
                                           public MessageBusTarget
{
public:
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    NetworkMessage* clone() const override;
};

class NetworkLogicFirePlayerEventMessage final : public NetworkLogicFirePlayerEventMessageBase,
                                                 public MessageBusTarget
{
public:
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    NetworkMessage* clone() const override;
};

class NetworkLogicFireDoublePlayerEventMessage final
    : public NetworkLogicFireDoublePlayerEventMessageBase,
      public MessageBusTarget
{
public:
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    NetworkMessage* clone() const override;
};

class BlueprintEntityStateChangeMessage final : public BlueprintEntityStateChangeMessageBase,
                                                public MessageBusTarget,
                                                public MessageBusIdList
{
public:
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    NetworkMessage* clone() const override;
};

class SubLevelStateChangeMessage final : public SubLevelStateChangeMessageBase,
                                         public MessageBusTarget,
                                         public MessageBusIdList
{
public:
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    NetworkMessage* clone() const override;
};

// ---- Blueprint bundle messages (all: properties 0, 1, 0, 0) -----------------------------------

class BlueprintBundleStateChangeMessageBase : public NetworkMessage
{
    KM_REFLECTED_CLASS(BlueprintBundleStateChangeMessageBase)
public:
    BlueprintBundleStateChangeMessageBase();
    NetworkMessageProperties properties() const override { return {{0, 1, 0, 0}}; }
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;

    CString BundleName;
    uint32_t ProxyEntityBusNetworkId = 0;
    bool StreamedIn = false;
};

class BlueprintBundleStateChangeMessage final : public BlueprintBundleStateChangeMessageBase,
                                                public MessageBusIdList
{
public:
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    NetworkMessage* clone() const override;
};

class BlueprintBundleClientLoadBundleMessageBase : public ClientLoadBundleFields
{
    KM_REFLECTED_CLASS(BlueprintBundleClientLoadBundleMessageBase)
public:
    BlueprintBundleClientLoadBundleMessageBase();
    NetworkMessageProperties properties() const override { return {{0, 1, 0, 0}}; }
};

class BlueprintBundleClientLoadBundleMessage final
    : public BlueprintBundleClientLoadBundleMessageBase,
      public MessageBusTarget
{
public:
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    NetworkMessage* clone() const override;
};

#define KM_BLUEPRINT_BUNDLE_NAME_MESSAGE(Type)                                                     \
    class Type : public BundleNameMessage                                                          \
    {                                                                                              \
        KM_REFLECTED_CLASS(Type)                                                                   \
    public:                                                                                        \
        Type();                                                                                    \
        NetworkMessageProperties properties() const override { return {{0, 1, 0, 0}}; }            \
        NetworkMessage* clone() const override;                                                    \
    };
KM_BLUEPRINT_BUNDLE_NAME_MESSAGE(BlueprintBundleClientOnStreamedInMessage)
KM_BLUEPRINT_BUNDLE_NAME_MESSAGE(BlueprintBundleClientBundleLoadedMessage)
KM_BLUEPRINT_BUNDLE_NAME_MESSAGE(BlueprintBundleClientBundleUnloadedMessage)
KM_BLUEPRINT_BUNDLE_NAME_MESSAGE(BlueprintBundleClientEntitiesCreatedMessage)
#undef KM_BLUEPRINT_BUNDLE_NAME_MESSAGE

// Downloadable content changed: both realms' catalogues rebuild.
class DLCStateChangeMessageBase : public NetworkMessage
{
    KM_REFLECTED_CLASS(DLCStateChangeMessageBase)
public:
    DLCStateChangeMessageBase();
    NetworkMessageProperties properties() const override { return {{0, 1, 0, 0}}; }
    void writeTo(BitStreamWriter& writer) const override { (void)writer; }
    bool readFrom(BitStreamReader& reader) override
    {
        (void)reader;
        return true;
    }
};

class DLCStateChangeMessage final : public DLCStateChangeMessageBase,
                                    public MessageBusTarget,
                                    public MessageBusIdList
{
public:
    void writeTo(BitStreamWriter& writer) const override;
    bool readFrom(BitStreamReader& reader) override;
    NetworkMessage* clone() const override;
};

// Registers the factories of every concrete network message of this module (idempotent).
void registerFrameworkMessageFactories();

} // namespace km

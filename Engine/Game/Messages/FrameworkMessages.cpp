#include "Engine/Game/Messages/FrameworkMessages.h"

#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Stream/BitStream.h"

#include <atomic>
#include <cstring>
#include <new>

namespace km
{

KM_REFLECTION_MODULE(GameMessages)

namespace
{
std::atomic<MessageReferenceResolver*> s_resolver{nullptr};

constexpr uint32_t kStringMinBits = 10;

// Overwrites the text in place; volatile so the stores are not dropped as dead.
void wipeText(CString& text)
{
    const uint32_t length = text.length();
    if (length == 0)
        return;
    volatile char* p = const_cast<char*>(text.c_str());
    for (uint32_t i = 0; i < length; ++i)
        p[i] = 0;
}

template <class T> NetworkMessage* createMessage()
{
    return new (std::nothrow) T();
}
} // namespace

void setMessageReferenceResolver(MessageReferenceResolver* resolver)
{
    s_resolver.store(resolver, std::memory_order_release);
}

MessageReferenceResolver* messageReferenceResolver()
{
    return s_resolver.load(std::memory_order_acquire);
}

// ---- Local messages ---------------------------------------------------------------------------

ServerAdministrationPacketMessageBase::ServerAdministrationPacketMessageBase()
    : Message(MessageCategories::ServerAdministration,
              fieldNameHash("ServerAdministrationPacketMessageBase"))
{
}

ServerAdministrationLoginMessage::ServerAdministrationLoginMessage()
    : Message(MessageCategories::ServerAdministration,
              fieldNameHash("ServerAdministrationLoginMessage"))
{
}

ServerAdministrationQuitMessage::ServerAdministrationQuitMessage()
    : Message(MessageCategories::ServerAdministration,
              fieldNameHash("ServerAdministrationQuitMessage"))
{
}

ServerAdministrationPasswordMessage::ServerAdministrationPasswordMessage()
    : Message(MessageCategories::ServerAdministration,
              fieldNameHash("ServerAdministrationPasswordMessage"))
{
}

ServerAdministrationPasswordMessage::~ServerAdministrationPasswordMessage()
{
    wipe();
}

void ServerAdministrationPasswordMessage::wipe()
{
    wipeText(m_password);
}

void ServerAdministrationPasswordMessage::setPassword(const char* text, uint32_t length)
{
    wipe();
    m_password.assign(text, length);
}

ServerGameAdministrationEventMessageBase::ServerGameAdministrationEventMessageBase()
    : Message(MessageCategories::ServerGameAdministration,
              fieldNameHash("ServerGameAdministrationEventMessageBase"))
{
}

SubLevelDestroyedMessage::SubLevelDestroyedMessage()
    : Message(MessageCategories::SubLevel, fieldNameHash("SubLevelDestroyedMessage"))
{
}

// ---- Network administration -------------------------------------------------------------------

NetworkAdministrationPacketMessage::NetworkAdministrationPacketMessage()
    : NetworkMessage(MessageCategories::NetworkAdministration,
                     fieldNameHash("NetworkAdministrationPacketMessage"))
{
}

void NetworkAdministrationPacketMessage::writeTo(BitStreamWriter& writer) const
{
    writer.writeBool(IsFromServer);
    writer.writeBool(IsResponse);
    writer.writeBits(Sequence, 32);
    writer.writeBits(Words.size(), 32);
    for (const CString& word : Words)
        writeNetworkString(writer, word);
}

bool NetworkAdministrationPacketMessage::readFrom(BitStreamReader& reader)
{
    Words.resize(0, CString());
    IsFromServer = reader.readBool();
    IsResponse = reader.readBool();
    Sequence = reader.readBits(32);
    const uint32_t count = reader.readBits(32);
    if (reader.overflowed())
        return false;
    // The count is the peer's: every word needs at least its length field.
    if (count > kMaxWords || uint64_t(count) * kStringMinBits > reader.buffer().bitsLeft())
        return false;
    Words.resize(count, CString());
    for (uint32_t i = 0; i < count; ++i)
        if (!readNetworkString(reader, Words[i]))
        {
            Words.resize(0, CString());
            return false;
        }
    return true;
}

NetworkMessage* NetworkAdministrationPacketMessage::clone() const
{
    auto* copy = new (std::nothrow) NetworkAdministrationPacketMessage();
    if (!copy)
        return nullptr;
    copy->IsFromServer = IsFromServer;
    copy->IsResponse = IsResponse;
    copy->Sequence = Sequence;
    copy->Words.assign(Words);
    return copy;
}

// ---- Sub-level messages -----------------------------------------------------------------------

SubLevelStateChangeMessageBase::SubLevelStateChangeMessageBase()
    : NetworkMessage(MessageCategories::SubLevel, fieldNameHash("SubLevelStateChangeMessageBase"))
{
}

void SubLevelStateChangeMessageBase::writeTo(BitStreamWriter& writer) const
{
    writeNetworkString(writer, BundleName);
    writer.writeBits(ProxyEntityBusNetworkId, 32);
    writer.writeBool(StreamedIn);
    writer.writeBool(AllowDeferredCreation);
    writer.writeBool(EntitiesOnly);
}

bool SubLevelStateChangeMessageBase::readFrom(BitStreamReader& reader)
{
    readNetworkString(reader, BundleName);
    ProxyEntityBusNetworkId = reader.readBits(32);
    StreamedIn = reader.readBool();
    AllowDeferredCreation = reader.readBool();
    EntitiesOnly = reader.readBool();
    return !reader.overflowed();
}

void ClientLoadBundleFields::writeTo(BitStreamWriter& writer) const
{
    writeNetworkString(writer, BundleName);
    writeNetworkString(writer, ParentBundleName);
    writer.writeBits(uint32_t(CompartmentIndex), 32);
    writer.writeBool(WaitForLoad);
}

bool ClientLoadBundleFields::readFrom(BitStreamReader& reader)
{
    readNetworkString(reader, BundleName);
    readNetworkString(reader, ParentBundleName);
    CompartmentIndex = reader.readSignedBits(32);
    WaitForLoad = reader.readBool();
    return !reader.overflowed();
}

bool ClientLoadBundleFields::compartmentForLoad(int32_t& compartment) const
{
    if (!isValidMessageCompartment(CompartmentIndex))
        return false;
    compartment = CompartmentIndex;
    return true;
}

void ClientLoadBundleFields::copyFieldsTo(ClientLoadBundleFields& other) const
{
    other.BundleName = BundleName;
    other.ParentBundleName = ParentBundleName;
    other.CompartmentIndex = CompartmentIndex;
    other.WaitForLoad = WaitForLoad;
}

SubLevelClientLoadBundleMessage::SubLevelClientLoadBundleMessage()
    : ClientLoadBundleFields(MessageCategories::SubLevel,
                             fieldNameHash("SubLevelClientLoadBundleMessage"))
{
}

NetworkMessage* SubLevelClientLoadBundleMessage::clone() const
{
    auto* copy = new (std::nothrow) SubLevelClientLoadBundleMessage();
    if (copy)
        copyFieldsTo(*copy);
    return copy;
}

void BundleNameMessage::writeTo(BitStreamWriter& writer) const
{
    writeNetworkString(writer, BundleName);
}

bool BundleNameMessage::readFrom(BitStreamReader& reader)
{
    return readNetworkString(reader, BundleName);
}

#define KM_BUNDLE_NAME_MESSAGE(Type, Category)                                                     \
    Type::Type() : BundleNameMessage(Category, fieldNameHash(#Type)) {}                            \
    NetworkMessage* Type::clone() const                                                            \
    {                                                                                              \
        auto* copy = new (std::nothrow) Type();                                                    \
        if (copy)                                                                                  \
            copy->BundleName = BundleName;                                                         \
        return copy;                                                                               \
    }
KM_BUNDLE_NAME_MESSAGE(SubLevelClientOnStreamedInMessage, MessageCategories::SubLevel)
KM_BUNDLE_NAME_MESSAGE(SubLevelClientBundleLoadedMessage, MessageCategories::SubLevel)
KM_BUNDLE_NAME_MESSAGE(SubLevelClientBundleUnloadedMessage, MessageCategories::SubLevel)
KM_BUNDLE_NAME_MESSAGE(BlueprintBundleClientOnStreamedInMessage, MessageCategories::BlueprintBundle)
KM_BUNDLE_NAME_MESSAGE(BlueprintBundleClientBundleLoadedMessage, MessageCategories::BlueprintBundle)
KM_BUNDLE_NAME_MESSAGE(BlueprintBundleClientBundleUnloadedMessage,
                       MessageCategories::BlueprintBundle)
KM_BUNDLE_NAME_MESSAGE(BlueprintBundleClientEntitiesCreatedMessage,
                       MessageCategories::BlueprintBundle)
#undef KM_BUNDLE_NAME_MESSAGE

// ---- Blueprint entity state -------------------------------------------------------------------

BlueprintEntityStateChangeMessageBase::BlueprintEntityStateChangeMessageBase()
    : NetworkMessage(MessageCategories::BlueprintEntity,
                     fieldNameHash("BlueprintEntityStateChangeMessageBase"))
{
}

BlueprintEntityStateChangeMessageBase::~BlueprintEntityStateChangeMessageBase()
{
    setData(nullptr);
}

void BlueprintEntityStateChangeMessageBase::setData(DataContainer* data)
{
    if (data == Data)
        return;
    if (data)
        data->addRef();
    DataContainer* old = Data;
    Data = data;
    if (old)
        old->release();
}

void BlueprintEntityStateChangeMessageBase::writeTo(BitStreamWriter& writer) const
{
    MessageReferenceResolver* resolver = messageReferenceResolver();
    writer.writeBits(resolver && Data ? resolver->idOfData(Data) : 0, 32);
    writer.writeBits(ProxyEntityBusNetworkId, 32);
    writer.writeBool(StreamedIn);
}

bool BlueprintEntityStateChangeMessageBase::readFrom(BitStreamReader& reader)
{
    const uint32_t id = reader.readBits(32);
    ProxyEntityBusNetworkId = reader.readBits(32);
    StreamedIn = reader.readBool();
    if (reader.overflowed())
        return false;
    MessageReferenceResolver* resolver = messageReferenceResolver();
    setData(resolver && id != 0 ? resolver->dataForId(id) : nullptr);
    return true;
}

// ---- Network logic ----------------------------------------------------------------------------

NetworkLogicFireEventMessageBase::NetworkLogicFireEventMessageBase(uint32_t typeHash)
    : NetworkMessage(MessageCategories::NetworkLogic, typeHash)
{
}

NetworkLogicFireEventMessageBase::NetworkLogicFireEventMessageBase()
    : NetworkLogicFireEventMessageBase(fieldNameHash("NetworkLogicFireEventMessageBase"))
{
}

void NetworkLogicFireEventMessageBase::writeTo(BitStreamWriter& writer) const
{
    writer.writeBits(EventIndex, 32);
}

bool NetworkLogicFireEventMessageBase::readFrom(BitStreamReader& reader)
{
    EventIndex = reader.readBits(32);
    return !reader.overflowed();
}

NetworkLogicFirePlayerEventMessageBase::NetworkLogicFirePlayerEventMessageBase()
    : NetworkLogicFirePlayerEventMessageBase(
          fieldNameHash("NetworkLogicFirePlayerEventMessageBase"))
{
}

NetworkLogicFirePlayerEventMessageBase::NetworkLogicFirePlayerEventMessageBase(uint32_t typeHash)
    : NetworkLogicFireEventMessageBase(typeHash)
{
}

void NetworkLogicFirePlayerEventMessageBase::writeTo(BitStreamWriter& writer) const
{
    NetworkLogicFireEventMessageBase::writeTo(writer);
    writer.writeBits(uint32_t(PlayerId), 32);
}

bool NetworkLogicFirePlayerEventMessageBase::readFrom(BitStreamReader& reader)
{
    NetworkLogicFireEventMessageBase::readFrom(reader);
    PlayerId = reader.readSignedBits(32);
    return !reader.overflowed();
}

NetworkLogicFireDoublePlayerEventMessageBase::NetworkLogicFireDoublePlayerEventMessageBase()
    : NetworkLogicFirePlayerEventMessageBase(
          fieldNameHash("NetworkLogicFireDoublePlayerEventMessageBase"))
{
}

void NetworkLogicFireDoublePlayerEventMessageBase::writeTo(BitStreamWriter& writer) const
{
    NetworkLogicFirePlayerEventMessageBase::writeTo(writer);
    writer.writeBits(uint32_t(ExtraPlayerId), 32);
}

bool NetworkLogicFireDoublePlayerEventMessageBase::readFrom(BitStreamReader& reader)
{
    NetworkLogicFirePlayerEventMessageBase::readFrom(reader);
    ExtraPlayerId = reader.readSignedBits(32);
    return !reader.overflowed();
}

// ---- Bus references and id lists -------------------------------------------------------------

void MessageBusTarget::writeBus(BitStreamWriter& writer) const
{
    MessageReferenceResolver* resolver = messageReferenceResolver();
    writer.writeBits(resolver && m_bus.get() ? resolver->idOfBus(m_bus.get()) : 0, 32);
}

bool MessageBusTarget::readBus(BitStreamReader& reader)
{
    const uint32_t id = reader.readBits(32);
    if (reader.overflowed())
    {
        setBus(nullptr);
        return false;
    }
    MessageReferenceResolver* resolver = messageReferenceResolver();
    setBus(resolver && id != 0 ? resolver->busForId(id) : nullptr);
    return true;
}

void MessageBusIdList::writeIds(BitStreamWriter& writer) const
{
    const uint32_t count = m_busIds.size();
    MessageReferenceResolver* resolver = messageReferenceResolver();
    const uint32_t largest = resolver ? resolver->largestBusId() : 0;
    bool fits = count != 0 && count <= kMaxCount;
    for (uint32_t i = 0; fits && i < count; ++i)
        fits = m_busIds[i] <= largest;
    writer.writeBool(fits);
    if (!fits)
        return;
    writer.writeRangedUInt(count, 0, kMaxCount);
    for (uint32_t id : m_busIds)
        writer.writeRangedUInt(id, 0, largest);
}

bool MessageBusIdList::readIds(BitStreamReader& reader)
{
    m_busIds.resize(0, 0);
    if (!reader.readBool())
        return !reader.overflowed();
    MessageReferenceResolver* resolver = messageReferenceResolver();
    const uint32_t largest = resolver ? resolver->largestBusId() : 0;
    const uint32_t count = reader.readRangedUInt(0, kMaxCount);
    if (reader.overflowed() || count > kMaxCount)
        return false;
    m_busIds.resize(count, 0);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t id = reader.readRangedUInt(0, largest);
        if (reader.overflowed() || id > largest)
        {
            m_busIds.resize(0, 0);
            return false;
        }
        m_busIds[i] = id;
    }
    return true;
}

// ---- Concrete messages ------------------------------------------------------------------------

void NetworkLogicFireEventMessage::writeTo(BitStreamWriter& writer) const
{
    NetworkLogicFireEventMessageBase::writeTo(writer);
    writeBus(writer);
}

bool NetworkLogicFireEventMessage::readFrom(BitStreamReader& reader)
{
    const bool ok = NetworkLogicFireEventMessageBase::readFrom(reader);
    return readBus(reader) && ok;
}

NetworkMessage* NetworkLogicFireEventMessage::clone() const
{
    auto* copy = new (std::nothrow) NetworkLogicFireEventMessage();
    if (!copy)
        return nullptr;
    copy->EventIndex = EventIndex;
    copy->setBus(bus());
    return copy;
}

void NetworkLogicFirePlayerEventMessage::writeTo(BitStreamWriter& writer) const
{
    NetworkLogicFirePlayerEventMessageBase::writeTo(writer);
    writeBus(writer);
}

bool NetworkLogicFirePlayerEventMessage::readFrom(BitStreamReader& reader)
{
    const bool ok = NetworkLogicFirePlayerEventMessageBase::readFrom(reader);
    return readBus(reader) && ok;
}

NetworkMessage* NetworkLogicFirePlayerEventMessage::clone() const
{
    auto* copy = new (std::nothrow) NetworkLogicFirePlayerEventMessage();
    if (!copy)
        return nullptr;
    copy->EventIndex = EventIndex;
    copy->PlayerId = PlayerId;
    copy->setBus(bus());
    return copy;
}

void NetworkLogicFireDoublePlayerEventMessage::writeTo(BitStreamWriter& writer) const
{
    NetworkLogicFireDoublePlayerEventMessageBase::writeTo(writer);
    writeBus(writer);
}

bool NetworkLogicFireDoublePlayerEventMessage::readFrom(BitStreamReader& reader)
{
    const bool ok = NetworkLogicFireDoublePlayerEventMessageBase::readFrom(reader);
    return readBus(reader) && ok;
}

NetworkMessage* NetworkLogicFireDoublePlayerEventMessage::clone() const
{
    auto* copy = new (std::nothrow) NetworkLogicFireDoublePlayerEventMessage();
    if (!copy)
        return nullptr;
    copy->EventIndex = EventIndex;
    copy->PlayerId = PlayerId;
    copy->ExtraPlayerId = ExtraPlayerId;
    copy->setBus(bus());
    return copy;
}

void BlueprintEntityStateChangeMessage::writeTo(BitStreamWriter& writer) const
{
    BlueprintEntityStateChangeMessageBase::writeTo(writer);
    writeBus(writer);
    writeIds(writer);
}

bool BlueprintEntityStateChangeMessage::readFrom(BitStreamReader& reader)
{
    const bool ok = BlueprintEntityStateChangeMessageBase::readFrom(reader);
    const bool busOk = readBus(reader);
    return readIds(reader) && ok && busOk;
}

NetworkMessage* BlueprintEntityStateChangeMessage::clone() const
{
    auto* copy = new (std::nothrow) BlueprintEntityStateChangeMessage();
    if (!copy)
        return nullptr;
    copy->setData(Data);
    copy->ProxyEntityBusNetworkId = ProxyEntityBusNetworkId;
    copy->StreamedIn = StreamedIn;
    copy->setBus(bus());
    copy->m_busIds.assign(m_busIds);
    return copy;
}

void SubLevelStateChangeMessage::writeTo(BitStreamWriter& writer) const
{
    SubLevelStateChangeMessageBase::writeTo(writer);
    writeBus(writer);
    writeIds(writer);
}

bool SubLevelStateChangeMessage::readFrom(BitStreamReader& reader)
{
    const bool ok = SubLevelStateChangeMessageBase::readFrom(reader);
    const bool busOk = readBus(reader);
    return readIds(reader) && ok && busOk;
}

NetworkMessage* SubLevelStateChangeMessage::clone() const
{
    auto* copy = new (std::nothrow) SubLevelStateChangeMessage();
    if (!copy)
        return nullptr;
    copy->BundleName = BundleName;
    copy->ProxyEntityBusNetworkId = ProxyEntityBusNetworkId;
    copy->StreamedIn = StreamedIn;
    copy->AllowDeferredCreation = AllowDeferredCreation;
    copy->EntitiesOnly = EntitiesOnly;
    copy->setBus(bus());
    copy->m_busIds.assign(m_busIds);
    return copy;
}

// ---- Blueprint bundle messages ------------------------------------------------------------------

BlueprintBundleStateChangeMessageBase::BlueprintBundleStateChangeMessageBase()
    : NetworkMessage(MessageCategories::BlueprintBundle,
                     fieldNameHash("BlueprintBundleStateChangeMessageBase"))
{
}

void BlueprintBundleStateChangeMessageBase::writeTo(BitStreamWriter& writer) const
{
    writeNetworkString(writer, BundleName);
    writer.writeBits(ProxyEntityBusNetworkId, 32);
    writer.writeBool(StreamedIn);
}

bool BlueprintBundleStateChangeMessageBase::readFrom(BitStreamReader& reader)
{
    readNetworkString(reader, BundleName);
    ProxyEntityBusNetworkId = reader.readBits(32);
    StreamedIn = reader.readBool();
    return !reader.overflowed();
}

void BlueprintBundleStateChangeMessage::writeTo(BitStreamWriter& writer) const
{
    BlueprintBundleStateChangeMessageBase::writeTo(writer);
    writeIds(writer);
}

bool BlueprintBundleStateChangeMessage::readFrom(BitStreamReader& reader)
{
    const bool ok = BlueprintBundleStateChangeMessageBase::readFrom(reader);
    return readIds(reader) && ok;
}

NetworkMessage* BlueprintBundleStateChangeMessage::clone() const
{
    auto* copy = new (std::nothrow) BlueprintBundleStateChangeMessage();
    if (!copy)
        return nullptr;
    copy->BundleName = BundleName;
    copy->ProxyEntityBusNetworkId = ProxyEntityBusNetworkId;
    copy->StreamedIn = StreamedIn;
    copy->m_busIds.assign(m_busIds);
    return copy;
}

BlueprintBundleClientLoadBundleMessageBase::BlueprintBundleClientLoadBundleMessageBase()
    : ClientLoadBundleFields(MessageCategories::BlueprintBundle,
                             fieldNameHash("BlueprintBundleClientLoadBundleMessageBase"))
{
}

void BlueprintBundleClientLoadBundleMessage::writeTo(BitStreamWriter& writer) const
{
    BlueprintBundleClientLoadBundleMessageBase::writeTo(writer);
    writeBus(writer);
}

bool BlueprintBundleClientLoadBundleMessage::readFrom(BitStreamReader& reader)
{
    const bool ok = BlueprintBundleClientLoadBundleMessageBase::readFrom(reader);
    return readBus(reader) && ok;
}

NetworkMessage* BlueprintBundleClientLoadBundleMessage::clone() const
{
    auto* copy = new (std::nothrow) BlueprintBundleClientLoadBundleMessage();
    if (!copy)
        return nullptr;
    copyFieldsTo(*copy);
    copy->setBus(bus());
    return copy;
}

DLCStateChangeMessageBase::DLCStateChangeMessageBase()
    : NetworkMessage(MessageCategories::DLC, fieldNameHash("DLCStateChangeMessageBase"))
{
}

void DLCStateChangeMessage::writeTo(BitStreamWriter& writer) const
{
    writeBus(writer);
    writeIds(writer);
}

bool DLCStateChangeMessage::readFrom(BitStreamReader& reader)
{
    const bool busOk = readBus(reader);
    return readIds(reader) && busOk;
}

NetworkMessage* DLCStateChangeMessage::clone() const
{
    auto* copy = new (std::nothrow) DLCStateChangeMessage();
    if (!copy)
        return nullptr;
    copy->setBus(bus());
    copy->m_busIds.assign(m_busIds);
    return copy;
}

void registerFrameworkMessageFactories()
{
    const uint32_t hash[] = {
        fieldNameHash("NetworkAdministrationPacketMessage"),
        fieldNameHash("SubLevelClientLoadBundleMessage"),
        fieldNameHash("SubLevelClientOnStreamedInMessage"),
        fieldNameHash("SubLevelClientBundleLoadedMessage"),
        fieldNameHash("SubLevelClientBundleUnloadedMessage"),
        fieldNameHash("SubLevelStateChangeMessageBase"),
        fieldNameHash("BlueprintEntityStateChangeMessageBase"),
        fieldNameHash("NetworkLogicFireEventMessageBase"),
        fieldNameHash("NetworkLogicFirePlayerEventMessageBase"),
        fieldNameHash("NetworkLogicFireDoublePlayerEventMessageBase"),
        fieldNameHash("BlueprintBundleStateChangeMessageBase"),
        fieldNameHash("BlueprintBundleClientLoadBundleMessageBase"),
        fieldNameHash("BlueprintBundleClientOnStreamedInMessage"),
        fieldNameHash("BlueprintBundleClientBundleLoadedMessage"),
        fieldNameHash("BlueprintBundleClientBundleUnloadedMessage"),
        fieldNameHash("BlueprintBundleClientEntitiesCreatedMessage"),
        fieldNameHash("DLCStateChangeMessageBase"),
    };
    const NetworkMessageFactory factory[] = {
        &createMessage<NetworkAdministrationPacketMessage>,
        &createMessage<SubLevelClientLoadBundleMessage>,
        &createMessage<SubLevelClientOnStreamedInMessage>,
        &createMessage<SubLevelClientBundleLoadedMessage>,
        &createMessage<SubLevelClientBundleUnloadedMessage>,
        &createMessage<SubLevelStateChangeMessage>,
        &createMessage<BlueprintEntityStateChangeMessage>,
        &createMessage<NetworkLogicFireEventMessage>,
        &createMessage<NetworkLogicFirePlayerEventMessage>,
        &createMessage<NetworkLogicFireDoublePlayerEventMessage>,
        &createMessage<BlueprintBundleStateChangeMessage>,
        &createMessage<BlueprintBundleClientLoadBundleMessage>,
        &createMessage<BlueprintBundleClientOnStreamedInMessage>,
        &createMessage<BlueprintBundleClientBundleLoadedMessage>,
        &createMessage<BlueprintBundleClientBundleUnloadedMessage>,
        &createMessage<BlueprintBundleClientEntitiesCreatedMessage>,
        &createMessage<DLCStateChangeMessage>,
    };
    for (uint32_t i = 0; i < sizeof(hash) / sizeof(hash[0]); ++i)
        registerNetworkMessageFactory(hash[i], factory[i]);
}

// Messages are reflected roots of their own (they are not data containers).
KM_CLASS(ServerAdministrationPacketMessageBase, ServerAdministrationPacketMessageBase, GameMessages,
         KM_FIELD(m_isFromServer, "IsFromServer") KM_FIELD(m_isResponse, "IsResponse")
             KM_FIELD(m_sequence, "Sequence"))
KM_CLASS(ServerAdministrationLoginMessage, ServerAdministrationLoginMessage, GameMessages,
         KM_FIELD(m_loggedIn, "LoggedIn"))
KM_CLASS(ServerAdministrationQuitMessage, ServerAdministrationQuitMessage, GameMessages)
KM_CLASS(ServerAdministrationPasswordMessage, ServerAdministrationPasswordMessage, GameMessages)
KM_CLASS(ServerGameAdministrationEventMessageBase, ServerGameAdministrationEventMessageBase,
         GameMessages)
KM_CLASS(SubLevelDestroyedMessage, SubLevelDestroyedMessage, GameMessages)
KM_CLASS(NetworkAdministrationPacketMessage, NetworkAdministrationPacketMessage, GameMessages,
         KM_FIELD(IsFromServer, "IsFromServer") KM_FIELD(IsResponse, "IsResponse")
             KM_FIELD(Sequence, "Sequence"))
KM_CLASS(SubLevelStateChangeMessageBase, SubLevelStateChangeMessageBase, GameMessages,
         KM_FIELD(BundleName, "BundleName")
             KM_FIELD(ProxyEntityBusNetworkId, "ProxyEntityBusNetworkId")
                 KM_FIELD(StreamedIn, "StreamedIn")
                     KM_FIELD(AllowDeferredCreation, "AllowDeferredCreation")
                         KM_FIELD(EntitiesOnly, "EntitiesOnly"))
KM_CLASS(SubLevelClientLoadBundleMessage, SubLevelClientLoadBundleMessage, GameMessages,
         KM_FIELD(BundleName, "BundleName") KM_FIELD(ParentBundleName, "ParentBundleName")
             KM_FIELD(CompartmentIndex, "CompartmentIndex") KM_FIELD(WaitForLoad, "WaitForLoad"))
KM_CLASS(SubLevelClientOnStreamedInMessage, SubLevelClientOnStreamedInMessage, GameMessages,
         KM_FIELD(BundleName, "BundleName"))
KM_CLASS(SubLevelClientBundleLoadedMessage, SubLevelClientBundleLoadedMessage, GameMessages,
         KM_FIELD(BundleName, "BundleName"))
KM_CLASS(SubLevelClientBundleUnloadedMessage, SubLevelClientBundleUnloadedMessage, GameMessages,
         KM_FIELD(BundleName, "BundleName"))
KM_CLASS(BlueprintEntityStateChangeMessageBase, BlueprintEntityStateChangeMessageBase, GameMessages,
         KM_FIELD(ProxyEntityBusNetworkId, "ProxyEntityBusNetworkId")
             KM_FIELD(StreamedIn, "StreamedIn"))
KM_CLASS(NetworkLogicFireEventMessageBase, NetworkLogicFireEventMessageBase, GameMessages,
         KM_FIELD(EventIndex, "EventIndex"))
KM_CLASS(NetworkLogicFirePlayerEventMessageBase, NetworkLogicFirePlayerEventMessageBase,
         GameMessages, KM_FIELD(EventIndex, "EventIndex") KM_FIELD(PlayerId, "PlayerId"))
KM_CLASS(NetworkLogicFireDoublePlayerEventMessageBase, NetworkLogicFireDoublePlayerEventMessageBase,
         GameMessages,
         KM_FIELD(EventIndex, "EventIndex") KM_FIELD(PlayerId, "PlayerId")
             KM_FIELD(ExtraPlayerId, "ExtraPlayerId"))

KM_CLASS(BlueprintBundleStateChangeMessageBase, BlueprintBundleStateChangeMessageBase, GameMessages,
         KM_FIELD(BundleName, "BundleName")
             KM_FIELD(ProxyEntityBusNetworkId, "ProxyEntityBusNetworkId")
                 KM_FIELD(StreamedIn, "StreamedIn"))
KM_CLASS(BlueprintBundleClientLoadBundleMessageBase, BlueprintBundleClientLoadBundleMessageBase,
         GameMessages,
         KM_FIELD(BundleName, "BundleName") KM_FIELD(ParentBundleName, "ParentBundleName")
             KM_FIELD(CompartmentIndex, "CompartmentIndex") KM_FIELD(WaitForLoad, "WaitForLoad"))
KM_CLASS(BlueprintBundleClientOnStreamedInMessage, BlueprintBundleClientOnStreamedInMessage,
         GameMessages, KM_FIELD(BundleName, "BundleName"))
KM_CLASS(BlueprintBundleClientBundleLoadedMessage, BlueprintBundleClientBundleLoadedMessage,
         GameMessages, KM_FIELD(BundleName, "BundleName"))
KM_CLASS(BlueprintBundleClientBundleUnloadedMessage, BlueprintBundleClientBundleUnloadedMessage,
         GameMessages, KM_FIELD(BundleName, "BundleName"))
KM_CLASS(BlueprintBundleClientEntitiesCreatedMessage, BlueprintBundleClientEntitiesCreatedMessage,
         GameMessages, KM_FIELD(BundleName, "BundleName"))
KM_CLASS(DLCStateChangeMessageBase, DLCStateChangeMessageBase, GameMessages)

} // namespace km

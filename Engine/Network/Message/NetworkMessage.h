// Network messages: engine messages that also write themselves to and read themselves from the
// game network's bit streams. The receiving side makes an empty message of the sender's class
// through the factory table (keyed by the type hash) and reads into it.
//
// Texts travel as a 10-bit length and one byte per character; a longer text is cut to the first
// 1023 characters. readFrom answers false when the stream ran out or a value lay outside what
// the message accepts; the message then holds nothing the sender did not also hold.
#pragma once

#include "Engine/Core/Reflection/Messages.h"

#include <cstdint>

namespace km
{

class BitStreamReader;
class BitStreamWriter;
class CString;

// The four properties the network layer asks of a message class (their meaning belongs to the
// transport; each class fixes its values).
struct NetworkMessageProperties
{
    uint8_t values[4];
};

class NetworkMessage : public Message
{
public:
    NetworkMessage(uint32_t categoryHash, uint32_t typeHash) : Message(categoryHash, typeHash) {}
    NetworkMessage(const NetworkMessage& source) = default;

    virtual NetworkMessageProperties properties() const = 0;
    virtual void writeTo(BitStreamWriter& writer) const = 0;
    virtual bool readFrom(BitStreamReader& reader) = 0;
    // A new copy from the global heap, or null without memory.
    virtual NetworkMessage* clone() const = 0;
};

constexpr uint32_t kNetworkStringMaxLength = 1023;

void writeNetworkString(BitStreamWriter& writer, const CString& text);
// False when the stream ran out (text is then empty).
bool readNetworkString(BitStreamReader& reader, CString& text);

using NetworkMessageFactory = NetworkMessage* (*)();

// Registered at start-up, before messages are read; false when the table is full or the type
// already has another factory.
bool registerNetworkMessageFactory(uint32_t typeHash, NetworkMessageFactory factory);
// A default message of the class, or null for a type nobody registered.
NetworkMessage* createNetworkMessage(uint32_t typeHash);

} // namespace km

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Network/Message/NetworkMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km
{
namespace
{

class PingMessage : public NetworkMessage
{
public:
    PingMessage() : NetworkMessage(fieldNameHash("Test"), fieldNameHash("PingMessage")) {}
    const TypeInfo* getType() const override { return nullptr; }
    NetworkMessageProperties properties() const override { return {{0, 1, 0, 1}}; }
    void writeTo(BitStreamWriter& writer) const override { writer.writeBits(value, 32); }
    bool readFrom(BitStreamReader& reader) override
    {
        value = reader.readBits(32);
        return !reader.overflowed();
    }
    NetworkMessage* clone() const override { return new PingMessage(*this); }
    uint32_t value = 0;
};

NetworkMessage* makePing()
{
    return new PingMessage();
}
NetworkMessage* makeOther()
{
    return nullptr;
}

TEST(NetworkMessage, StringsRoundTripAndAreCut)
{
    for (uint32_t length : {0u, 5u, 1023u, 1500u})
    {
        std::vector<uint8_t> bytes(4096, 0);
        BitStream out;
        out.attachForWriting(bytes.data(), uint32_t(bytes.size()));
        const std::string text(length, 'x');
        writeNetworkString(out.writer(), CString(text.c_str(), length));
        out.writeBuffer().flush();
        const uint32_t kept = length > kNetworkStringMaxLength ? kNetworkStringMaxLength : length;
        EXPECT_EQ(out.writeBuffer().position(), 10 + 8 * kept);
        BitStream in;
        in.attachForReading(bytes.data(), out.writeBuffer().position());
        CString read;
        ASSERT_TRUE(readNetworkString(in.reader(), read));
        EXPECT_EQ(read.length(), kept);
        BitStream cut;
        cut.attachForReading(bytes.data(), kept ? 12 : 5);
        CString none("old");
        EXPECT_FALSE(readNetworkString(cut.reader(), none));
        EXPECT_EQ(none.length(), 0u);
    }
}

TEST(NetworkMessage, FactoryTableKeepsTheFirstFactoryOfAType)
{
    const uint32_t type = fieldNameHash("PingMessage");
    EXPECT_TRUE(registerNetworkMessageFactory(type, &makePing));
    EXPECT_TRUE(registerNetworkMessageFactory(type, &makePing));
    EXPECT_FALSE(registerNetworkMessageFactory(type, &makeOther));
    NetworkMessage* made = createNetworkMessage(type);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->typeHash(), type);
    delete made;
    EXPECT_EQ(createNetworkMessage(fieldNameHash("Nobody")), nullptr);
}

} // namespace
} // namespace km

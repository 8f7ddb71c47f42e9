// In-process datagram sockets: port queues, broadcast, peers, framing, ageing and closing.
#include "Engine/Network/Socket/SocketDatagramLocal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace km;

namespace
{

// Each test starts and ends with no in-process socket, so the exchange is empty.
class LocalDatagrams : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(SocketDatagramLocal::liveSocketCount(), 0u); }
    void TearDown() override
    {
        for (SocketDatagram* s : created)
            factory.destroySocket(s);
        created.clear();
        EXPECT_EQ(SocketDatagramLocal::liveSocketCount(), 0u);
        EXPECT_EQ(SocketDatagramLocal::queuedDatagramCount(), 0u);
    }
    SocketDatagram* bound(const char* text, bool prefix = false)
    {
        SocketDatagram* s = factory.createBound(text, false, prefix, false);
        if (s)
            created.push_back(s);
        return s;
    }
    SocketDatagram* connected(const char* text, bool prefix = false)
    {
        SocketDatagram* s = factory.createConnected(text, false, prefix, false);
        if (s)
            created.push_back(s);
        return s;
    }
    void destroy(SocketDatagram* s)
    {
        created.erase(std::find(created.begin(), created.end(), s));
        factory.destroySocket(s);
    }
    static std::string recv(SocketDatagram* s, int32_t* extra = nullptr, int32_t size = 2048)
    {
        std::vector<char> buffer(size_t(size) + 16, '#');
        int32_t ignored;
        const int32_t n = s->receive(buffer.data(), size, extra ? extra : &ignored);
        // Nothing past the given size is touched.
        for (size_t i = size_t(size); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '#');
        return std::string(buffer.data(), size_t(n));
    }

    SocketDatagramFactoryLocal factory;
    std::vector<SocketDatagram*> created;
};

} // namespace

TEST(SocketAddressText, Resolution)
{
    SocketAddress a;
    ASSERT_TRUE(resolveSocketAddressText("localhost:0", a));
    EXPECT_EQ(a.length, 16);
    EXPECT_EQ(socketAddressPort(a), 0);
    EXPECT_EQ(a.bytes[4], 127);
    EXPECT_EQ(a.bytes[7], 1);
    ASSERT_TRUE(resolveSocketAddressText(":7000", a));
    EXPECT_EQ(socketAddressPort(a), 7000);
    EXPECT_EQ(a.bytes[4] | a.bytes[5] | a.bytes[6] | a.bytes[7], 0);
    ASSERT_TRUE(resolveSocketAddressText("1.2.3.4:80abc", a));
    EXPECT_EQ(socketAddressPort(a), 80);
    EXPECT_EQ(a.bytes[2], 0); // network order
    EXPECT_EQ(a.bytes[3], 80);
    EXPECT_EQ(a.bytes[4], 1);
    EXPECT_EQ(a.bytes[7], 4);
    EXPECT_FALSE(resolveSocketAddressText("localhost", a));
    EXPECT_FALSE(resolveSocketAddressText("1.2.3.256:1", a));
    EXPECT_FALSE(resolveSocketAddressText("1.2.3:1", a));
    EXPECT_FALSE(resolveSocketAddressText(nullptr, a));
}

TEST_F(LocalDatagrams, ClientAndServerExchange)
{
    SocketDatagram* server = bound("127.0.0.1:25200");
    SocketDatagram* client = connected("127.0.0.1:25200");
    ASSERT_TRUE(server && client);
    EXPECT_EQ(server->getLocalPort(), 25200);
    EXPECT_EQ(client->getLocalPort(), 0);
    EXPECT_EQ(recv(server), "");
    ASSERT_TRUE(client->send("hello", 5, 0));
    EXPECT_EQ(recv(server), "hello");
    // The receive made the client's (empty) own address the server's peer: the reply goes to
    // port 0 with an empty destination, which the client takes.
    SocketAddress peer;
    server->getPeer(peer);
    EXPECT_EQ(peer.length, 0);
    ASSERT_TRUE(server->send("back", 4, 0));
    EXPECT_EQ(recv(client), "back");
    EXPECT_EQ(recv(client), "");
}

TEST_F(LocalDatagrams, QueueKeyedByPortAndBroadcast)
{
    SocketDatagram* a = bound("10.0.0.1:4000");
    SocketDatagram* b = bound("10.0.0.2:4000");
    SocketDatagram* sender = connected("10.0.0.2:4000");
    ASSERT_TRUE(a && b && sender);
    ASSERT_TRUE(sender->send("to-b", 4, 0));
    // Same port, other address: a does not take it.
    EXPECT_EQ(recv(a), "");
    EXPECT_EQ(recv(b), "to-b");

    SocketAddress broadcast;
    ASSERT_TRUE(resolveSocketAddressText("255.255.255.255:4000", broadcast));
    sender->setPeer(broadcast);
    ASSERT_TRUE(sender->send("all", 3, 0));
    EXPECT_EQ(recv(a), "all"); // the first socket that receives takes it
    EXPECT_EQ(recv(b), "");
    EXPECT_FALSE(sender->setBroadcast(4000));
}

TEST_F(LocalDatagrams, FramingCarriesTheSideValue)
{
    struct Case
    {
        int32_t length, extra;
    };
    SocketDatagram* server = bound("127.0.0.1:25201", true);
    SocketDatagram* client = connected("127.0.0.1:25201", true);
    ASSERT_TRUE(server && client);
    for (Case c : {Case{100, 20}, Case{10, 3}, Case{0, 0}, Case{1600, 1600}, Case{5, 9}})
    {
        std::string payload(size_t(c.length), 'p');
        ASSERT_TRUE(client->send(payload.data(), c.length, c.extra));
        int32_t extra = -1;
        EXPECT_EQ(recv(server, &extra), payload);
        EXPECT_EQ(extra, c.extra) << c.length;
    }
    // Limits of the payload area: 1602 bytes, 1600 after the prefix.
    std::string big(1601, 'x');
    EXPECT_FALSE(client->send(big.data(), 1601, 0));
    EXPECT_FALSE(client->send(big.data(), -1, 0));
    EXPECT_EQ(SocketDatagramLocal::queuedDatagramCount(), 0u);
}

TEST_F(LocalDatagrams, OversizedSendRefusedAndSmallBufferNeverOverrun)
{
    SocketDatagram* server = bound("127.0.0.1:25202");
    SocketDatagram* client = connected("127.0.0.1:25202");
    std::string big(1603, 'x');
    EXPECT_FALSE(client->send(big.data(), 1603, 0));
    EXPECT_TRUE(client->send(big.data(), 1602, 0));
    EXPECT_EQ(recv(server), std::string(1602, 'x'));
    ASSERT_TRUE(client->send("0123456789", 10, 0));
    // Too small a buffer: the datagram is dropped, nothing written past the buffer.
    EXPECT_EQ(recv(server, nullptr, 4), "");
    EXPECT_EQ(SocketDatagramLocal::queuedDatagramCount(), 0u);
    SocketLimits limits;
    ASSERT_TRUE(server->getLimits(limits));
    EXPECT_EQ(limits.maxDatagram, 1472);
    EXPECT_EQ(limits.alignment, 8);
}

TEST_F(LocalDatagrams, OldPacketsDrop)
{
    SocketDatagram* sender = connected("127.0.0.1:9999");
    ASSERT_TRUE(sender->send("x", 1, 0));
    sender->update(6.0f);
    EXPECT_EQ(SocketDatagramLocal::queuedDatagramCount(), 1u);
    sender->update(4.0f); // exactly 10: kept
    EXPECT_EQ(SocketDatagramLocal::queuedDatagramCount(), 1u);
    sender->update(0.5f);
    EXPECT_EQ(SocketDatagramLocal::queuedDatagramCount(), 0u);
}

TEST_F(LocalDatagrams, CloseEmptiesOwnPortAndLastCloseEverything)
{
    SocketDatagram* a = bound("127.0.0.1:5000");
    SocketDatagram* b = bound("127.0.0.1:5001");
    SocketDatagram* c = connected("127.0.0.1:5000");
    ASSERT_TRUE(c->send("1", 1, 0));
    c->setPeer(*b->getLocalAddress());
    ASSERT_TRUE(c->send("2", 1, 0));
    EXPECT_EQ(SocketDatagramLocal::queuedDatagramCount(), 2u);
    EXPECT_EQ(factory.socketCount(), 3u);
    destroy(a); // its port's queue goes
    EXPECT_EQ(factory.socketCount(), 2u);
    EXPECT_EQ(SocketDatagramLocal::queuedDatagramCount(), 1u);
    c->setPeer(*b->getLocalAddress());
    ASSERT_TRUE(c->send("3", 1, 0));
    destroy(b);
    // c is bound to port 0, so port 5001 stays until the last socket closes.
    ASSERT_TRUE(c->send("4", 1, 0));
    EXPECT_EQ(SocketDatagramLocal::queuedDatagramCount(), 1u);
    destroy(c);
    EXPECT_EQ(SocketDatagramLocal::queuedDatagramCount(), 0u);
}

namespace
{
int s_hookCalls = 0;
bool answeringHook(void* buffer, int32_t size, int32_t* extra, int32_t* length,
                   const SocketAddress& source)
{
    ++s_hookCalls;
    EXPECT_EQ(source.length, 0);
    EXPECT_EQ(*length, 0);
    if (size >= 2)
        std::memcpy(buffer, "hk", 2);
    *extra = 7;
    *length = 2;
    return true;
}
bool decliningHook(void*, int32_t, int32_t*, int32_t*, const SocketAddress&)
{
    ++s_hookCalls;
    return false;
}
} // namespace

TEST_F(LocalDatagrams, ReceiveHooksAskedWhenNothingMatches)
{
    SocketDatagram* server = bound("127.0.0.1:5100");
    SocketDatagram* client = connected("127.0.0.1:5100");
    server->addReceiveHook(&decliningHook);
    // No queue for the port yet: the hooks are not asked.
    EXPECT_EQ(recv(server), "");
    EXPECT_EQ(s_hookCalls, 0);
    ASSERT_TRUE(client->send("x", 1, 0));
    EXPECT_EQ(recv(server), "x");
    EXPECT_EQ(recv(server), ""); // queue empty: the declining hook is asked
    EXPECT_EQ(s_hookCalls, 1);
    server->addReceiveHook(&answeringHook);
    int32_t extra = 0;
    EXPECT_EQ(recv(server, &extra), "hk");
    EXPECT_EQ(extra, 7);
    EXPECT_EQ(s_hookCalls, 3);
}

TEST_F(LocalDatagrams, FactoryRefusesBadTexts)
{
    EXPECT_EQ(connected(""), nullptr);
    EXPECT_EQ(connected("no-colon"), nullptr);
    EXPECT_EQ(bound("some.host.name:1"), nullptr);
    EXPECT_EQ(factory.socketCount(), 0u);
    SocketDatagram* u = factory.createUnbound(false, false);
    created.push_back(u);
    SocketAddress peer;
    u->getPeer(peer);
    EXPECT_EQ(peer.length, 16);
    EXPECT_EQ(factory.socketCount(), 1u);
}

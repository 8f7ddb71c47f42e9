// In-process datagram sockets: for single-player play, where the client and the server run in
// one process, datagrams go into a process-wide exchange keyed by the destination port and are
// taken out by the socket bound to that port. They behave like UDP to the transport (addresses,
// ports, broadcast to 255.255.255.255, length-prefix framing), without loss or reordering.
//
// Exchange: one lock guards the port queues, the spare datagram list and the socket count. A
// datagram taken off the spare list belongs to its sender until appended, so the payload is
// copied outside the lock. Undelivered datagrams drop after 10 seconds of update time; closing
// the last in-process socket empties every queue.
#pragma once

#include "Engine/Network/Socket/SocketDatagram.h"

namespace km
{

class SocketDatagramLocal final : public SocketDatagram
{
public:
    // The payload area of one datagram, framing prefix included.
    static constexpr int32_t kPayloadCapacity = 1602;
    static constexpr float kMaxAgeSeconds = 10.0f;

    SocketDatagramLocal(SocketCloseListener* listener, bool lengthPrefix);
    ~SocketDatagramLocal() override;

    // Refuses (false) a datagram that does not fit the payload area; otherwise queues it.
    bool send(const void* data, int32_t length, int32_t extra) override;
    // A queued datagram larger than the buffer is dropped and 0 returned (as a system socket
    // reports a datagram that does not fit); nothing is written past `size` bytes.
    int32_t receive(void* buffer, int32_t size, int32_t* extra) override;
    bool setBroadcast(uint16_t port) override;
    void setPeer(const SocketAddress& address) override;
    void getPeer(SocketAddress& out) const override;
    bool getLimits(SocketLimits& out) const override;
    bool isBlocking() const override { return false; }
    bool setBlocking(bool) override { return true; }
    void pollReceive() override {}
    // Ages every queued datagram of the exchange.
    void update(float seconds) override;
    void flushSend() override {}
    intptr_t getHandle() const override { return 0; }
    uint16_t getLocalPort() const override { return m_port; }
    const SocketAddress* getLocalAddress() const override { return &m_address; }
    void addReceiveHook(SocketReceiveHook hook) override;
    bool connect(const SocketAddress& address, bool blocking) override;
    bool openBound(const SocketAddress& address, bool blocking) override;
    bool openAny(bool blocking) override;

    bool lengthPrefix() const { return m_lengthPrefix; }

    // Test and diagnostics views of the exchange.
    static uint32_t queuedDatagramCount();
    static uint32_t liveSocketCount();

private:
    SocketCloseListener* m_listener;
    SocketAddress m_address;
    uint16_t m_port = 0;
    SocketAddress m_peer;
    bool m_lengthPrefix;
    Array<SocketReceiveHook> m_hooks;
};

class SocketDatagramFactoryLocal final : public SocketDatagramFactory
{
public:
    ~SocketDatagramFactoryLocal() override = default;
    SocketDatagram* createConnected(const char* address, bool blocking, bool lengthPrefix,
                                    bool flag) override;
    SocketDatagram* createBound(const char* address, bool blocking, bool lengthPrefix,
                                bool flag) override;
    SocketDatagram* createUnbound(bool lengthPrefix, bool flag) override;
    int32_t wait(float) override { return 0; }
};

} // namespace km

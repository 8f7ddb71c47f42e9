// The datagram socket interface the game transport talks through, and the factory that hands
// sockets out. The transport never knows which kind of socket it holds: the in-process sockets
// (SocketDatagramLocal.h) serve single-player play, network sockets come with the transport.
//
// Length-prefix framing: a socket made with the length-prefix flag puts a 16-bit little-endian
// prefix (length - extra) in front of every datagram; the receiver strips it and reports
// extra = (received length - 2) - prefix, so the caller's extra count travels with the datagram.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Network/Socket/SocketAddress.h"

#include <cstdint>

namespace km
{

class SocketDatagram;

// What getLimits reports: supported flag, largest datagram, largest payload, lower-layer header
// bytes per datagram, and a value the transport rounds up to a multiple of 8.
struct SocketLimits
{
    int32_t supported;
    int32_t maxDatagram;
    int32_t maxPayload;
    int32_t headerBytes;
    int32_t alignment;
};

// Asked by receive when it has nothing of its own; true when the hook handled the call, with
// the length it left in `length`.
using SocketReceiveHook = bool (*)(void* buffer, int32_t size, int32_t* extra, int32_t* length,
                                   const SocketAddress& source);

class SocketCloseListener
{
public:
    virtual void onSocketClosed(SocketDatagram* socket) = 0;

protected:
    ~SocketCloseListener() = default;
};

class SocketDatagram
{
public:
    virtual ~SocketDatagram() = default;
    virtual bool send(const void* data, int32_t length, int32_t extra) = 0;
    // Bytes received (never more than size), 0 when nothing is waiting or on error.
    virtual int32_t receive(void* buffer, int32_t size, int32_t* extra) = 0;
    virtual bool setBroadcast(uint16_t port) = 0;
    virtual void setPeer(const SocketAddress& address) = 0;
    virtual void getPeer(SocketAddress& out) const = 0;
    virtual bool getLimits(SocketLimits& out) const = 0;
    virtual bool isBlocking() const = 0;
    virtual bool setBlocking(bool blocking) = 0;
    virtual void pollReceive() = 0;
    virtual void update(float seconds) = 0;
    virtual void flushSend() = 0;
    virtual intptr_t getHandle() const = 0;
    virtual uint16_t getLocalPort() const = 0;
    virtual const SocketAddress* getLocalAddress() const = 0;
    virtual void addReceiveHook(SocketReceiveHook hook) = 0;
    virtual bool connect(const SocketAddress& address, bool blocking) = 0;
    virtual bool openBound(const SocketAddress& address, bool blocking) = 0;
    virtual bool openAny(bool blocking) = 0;
};

// Makes sockets from "host:port" texts and keeps the list of the sockets it made; a socket
// leaves the list when it closes (the factory is its close listener).
class SocketDatagramFactory : public SocketCloseListener
{
public:
    virtual ~SocketDatagramFactory() = default;
    virtual void destroySocket(SocketDatagram* socket) { delete socket; }
    virtual SocketDatagram* createConnected(const char* address, bool blocking, bool lengthPrefix,
                                            bool flag) = 0;
    virtual SocketDatagram* createBound(const char* address, bool blocking, bool lengthPrefix,
                                        bool flag) = 0;
    virtual SocketDatagram* createUnbound(bool lengthPrefix, bool flag) = 0;
    virtual int32_t wait(float seconds) = 0;

    void onSocketClosed(SocketDatagram* socket) override;
    uint32_t socketCount() const { return m_sockets.size(); }

protected:
    Array<SocketDatagram*> m_sockets;
};

} // namespace km

// The process-wide datagram exchange and the in-process sockets over it.
#include "Engine/Network/Socket/SocketDatagramLocal.h"

#include "Platform/System/System.h"

#include <cstring>
#include <new>

namespace km
{
namespace
{

struct LocalDatagram
{
    SocketAddress source;
    SocketAddress destination;
    uint8_t payload[SocketDatagramLocal::kPayloadCapacity];
    int32_t length;
    float age;
    LocalDatagram* next;
};

// One port's queue, in sending order.
struct PortQueue
{
    uint32_t port;
    LocalDatagram* head;
    LocalDatagram* tail;
    PortQueue* next; // the next port in ascending order, or the next spare entry
};

constexpr uint32_t kPreallocatedDatagrams = 40;

// Port entries live in an ordered list; entries come from a spare list, refilled from the heap.
// Datagrams move between the port queues and the spare stack and are freed only at exit.
class LocalDatagramExchange
{
public:
    ~LocalDatagramExchange()
    {
        lock.enter();
        emptyAllLocked();
        while (PortQueue* q = spareQueues)
        {
            spareQueues = q->next;
            delete q;
        }
        while (LocalDatagram* d = spare)
        {
            spare = d->next;
            delete d;
        }
        lock.leave();
    }

    // Called under the lock.
    LocalDatagram* takeSpareLocked()
    {
        if (!preallocated)
        {
            preallocated = true;
            for (uint32_t i = 0; i < kPreallocatedDatagrams; ++i)
                putSpareLocked(newDatagram());
        }
        LocalDatagram* d = spare;
        if (d)
            spare = d->next;
        else
            d = newDatagram();
        d->next = nullptr;
        return d;
    }

    void putSpareLocked(LocalDatagram* d)
    {
        d->next = spare;
        spare = d;
    }

    PortQueue* findLocked(uint32_t port, PortQueue*** linkOut = nullptr)
    {
        PortQueue** link = &ports;
        while (*link && (*link)->port < port)
            link = &(*link)->next;
        if (linkOut)
            *linkOut = link;
        return *link && (*link)->port == port ? *link : nullptr;
    }

    PortQueue* findOrAddLocked(uint32_t port)
    {
        PortQueue** link;
        if (PortQueue* q = findLocked(port, &link))
            return q;
        PortQueue* q = spareQueues;
        if (q)
            spareQueues = q->next;
        else
            q = new PortQueue;
        q->port = port;
        q->head = q->tail = nullptr;
        q->next = *link;
        *link = q;
        return q;
    }

    void releaseQueueLocked(PortQueue* q)
    {
        while (LocalDatagram* d = q->head)
        {
            q->head = d->next;
            putSpareLocked(d);
        }
        q->tail = nullptr;
    }

    void removePortLocked(uint32_t port)
    {
        PortQueue** link;
        PortQueue* q = findLocked(port, &link);
        if (!q)
            return;
        releaseQueueLocked(q);
        *link = q->next;
        q->next = spareQueues;
        spareQueues = q;
    }

    void emptyAllLocked()
    {
        while (ports)
            removePortLocked(ports->port);
    }

    static LocalDatagram* newDatagram()
    {
        LocalDatagram* d = new LocalDatagram;
        clearSocketAddress(d->source);
        clearSocketAddress(d->destination);
        d->length = 0;
        d->age = 0.0f;
        d->next = nullptr;
        return d;
    }

    Platform::CriticalSection lock;
    PortQueue* ports = nullptr;
    PortQueue* spareQueues = nullptr;
    LocalDatagram* spare = nullptr;
    bool preallocated = false;
    uint32_t socketCount = 0;
};

LocalDatagramExchange& exchange()
{
    static LocalDatagramExchange s_exchange;
    return s_exchange;
}

bool isBroadcastTo(const SocketAddress& destination, uint16_t port)
{
    return isBroadcastAddress(destination) && socketAddressPort(destination) == port;
}

} // namespace

void SocketDatagramFactory::onSocketClosed(SocketDatagram* socket)
{
    for (uint32_t i = 0; i < m_sockets.size();)
    {
        if (m_sockets[i] == socket)
            m_sockets.eraseRange(m_sockets.begin() + i, m_sockets.begin() + i + 1);
        else
            ++i;
    }
}

SocketDatagramLocal::SocketDatagramLocal(SocketCloseListener* listener, bool lengthPrefix)
    : m_listener(listener), m_lengthPrefix(lengthPrefix)
{
    clearSocketAddress(m_address);
    clearSocketAddress(m_peer);
    LocalDatagramExchange& ex = exchange();
    ex.lock.enter();
    ++ex.socketCount;
    ex.lock.leave();
}

SocketDatagramLocal::~SocketDatagramLocal()
{
    if (m_listener)
        m_listener->onSocketClosed(this);
    LocalDatagramExchange& ex = exchange();
    ex.lock.enter();
    if (--ex.socketCount == 0)
        ex.emptyAllLocked();
    else
        ex.removePortLocked(m_port);
    ex.lock.leave();
}

bool SocketDatagramLocal::send(const void* data, int32_t length, int32_t extra)
{
    const int32_t prefixBytes = m_lengthPrefix ? 2 : 0;
    if (length < 0 || length > kPayloadCapacity - prefixBytes || (length > 0 && !data))
        return false;
    LocalDatagramExchange& ex = exchange();
    ex.lock.enter();
    LocalDatagram* d = ex.takeSpareLocked();
    ex.lock.leave();

    uint8_t* out = d->payload;
    if (m_lengthPrefix)
    {
        const uint16_t prefix = uint16_t(length - extra);
        out[0] = uint8_t(prefix);
        out[1] = uint8_t(prefix >> 8);
        out += 2;
    }
    if (length > 0)
        std::memcpy(out, data, size_t(length));
    d->length = length + prefixBytes;
    d->source = m_address;
    d->destination = m_peer;
    d->age = 0.0f;
    const uint32_t port = socketAddressPort(m_peer);

    ex.lock.enter();
    PortQueue* q = ex.findOrAddLocked(port);
    if (q->tail)
        q->tail->next = d;
    else
        q->head = d;
    q->tail = d;
    ex.lock.leave();
    return true;
}

int32_t SocketDatagramLocal::receive(void* buffer, int32_t size, int32_t* extra)
{
    if (extra)
        *extra = 0;
    LocalDatagramExchange& ex = exchange();
    ex.lock.enter();
    PortQueue* q = ex.findLocked(m_port);
    if (!q)
    {
        ex.lock.leave();
        return 0;
    }
    LocalDatagram** link = &q->head;
    LocalDatagram* prev = nullptr;
    while (*link && !socketAddressEquals((*link)->destination, m_address) &&
           !isBroadcastTo((*link)->destination, m_port))
    {
        prev = *link;
        link = &(*link)->next;
    }
    LocalDatagram* d = *link;
    if (!d)
    {
        ex.lock.leave();
        int32_t length = 0;
        SocketAddress source;
        clearSocketAddress(source);
        for (SocketReceiveHook hook : m_hooks)
            if (hook(buffer, size, extra, &length, source))
                return length;
        if (extra)
            *extra = 0;
        return 0;
    }
    *link = d->next;
    if (q->tail == d)
        q->tail = prev;

    const int32_t prefixBytes = m_lengthPrefix ? 2 : 0;
    const int32_t payloadLength = d->length - prefixBytes;
    int32_t result = 0;
    // A datagram that does not fit the caller's buffer (or is too short to carry the prefix) is
    // dropped: copying it would write past the buffer, truncating it would corrupt the framing.
    if (payloadLength >= 0 && buffer && payloadLength <= size)
    {
        std::memcpy(buffer, d->payload + prefixBytes, size_t(payloadLength));
        m_peer = d->source;
        result = payloadLength;
        if (m_lengthPrefix && extra)
        {
            // Read as signed, so a side value above the length also travels intact.
            const int16_t prefix = int16_t(uint16_t(d->payload[0] | (d->payload[1] << 8)));
            *extra = payloadLength - int32_t(prefix);
        }
    }
    ex.putSpareLocked(d);
    ex.lock.leave();
    return result;
}

bool SocketDatagramLocal::setBroadcast(uint16_t)
{
    return false;
}

void SocketDatagramLocal::setPeer(const SocketAddress& address)
{
    m_peer = address;
}

void SocketDatagramLocal::getPeer(SocketAddress& out) const
{
    clearSocketAddress(out);
    out = m_peer;
}

bool SocketDatagramLocal::getLimits(SocketLimits& out) const
{
    out = SocketLimits{1, 1472, 1472, 0, 8};
    return true;
}

void SocketDatagramLocal::update(float seconds)
{
    LocalDatagramExchange& ex = exchange();
    ex.lock.enter();
    for (PortQueue* q = ex.ports; q; q = q->next)
    {
        LocalDatagram** link = &q->head;
        LocalDatagram* prev = nullptr;
        while (LocalDatagram* d = *link)
        {
            d->age += seconds;
            if (d->age > kMaxAgeSeconds)
            {
                *link = d->next;
                if (q->tail == d)
                    q->tail = prev;
                ex.putSpareLocked(d);
            }
            else
            {
                prev = d;
                link = &d->next;
            }
        }
    }
    ex.lock.leave();
}

void SocketDatagramLocal::addReceiveHook(SocketReceiveHook hook)
{
    if (hook)
        m_hooks.pushBack(hook);
}

bool SocketDatagramLocal::connect(const SocketAddress& address, bool)
{
    openAny(false);
    m_peer = address;
    return true;
}

bool SocketDatagramLocal::openBound(const SocketAddress& address, bool)
{
    m_address = address;
    m_port = socketAddressPort(address);
    return true;
}

bool SocketDatagramLocal::openAny(bool)
{
    const uint8_t any[4] = {0, 0, 0, 0};
    makeIpv4SocketAddress(m_peer, any, 0);
    return true;
}

uint32_t SocketDatagramLocal::queuedDatagramCount()
{
    LocalDatagramExchange& ex = exchange();
    uint32_t n = 0;
    ex.lock.enter();
    for (PortQueue* q = ex.ports; q; q = q->next)
        for (LocalDatagram* d = q->head; d; d = d->next)
            ++n;
    ex.lock.leave();
    return n;
}

uint32_t SocketDatagramLocal::liveSocketCount()
{
    LocalDatagramExchange& ex = exchange();
    ex.lock.enter();
    const uint32_t n = ex.socketCount;
    ex.lock.leave();
    return n;
}

namespace
{

SocketDatagram* createLocal(SocketDatagramFactoryLocal& factory, Array<SocketDatagram*>& list,
                            const char* text, bool lengthPrefix, bool bound)
{
    if (!text || !*text)
        return nullptr;
    auto* socket = new SocketDatagramLocal(&factory, lengthPrefix);
    SocketAddress address;
    if (!resolveSocketAddressText(text, address))
    {
        // Not in the list yet: the close notice finds nothing to remove.
        delete socket;
        return nullptr;
    }
    if (bound)
        socket->openBound(address, false);
    else
        socket->connect(address, false);
    list.pushBack(socket);
    return socket;
}

} // namespace

SocketDatagram* SocketDatagramFactoryLocal::createConnected(const char* address, bool,
                                                            bool lengthPrefix, bool)
{
    return createLocal(*this, m_sockets, address, lengthPrefix, false);
}

SocketDatagram* SocketDatagramFactoryLocal::createBound(const char* address, bool,
                                                        bool lengthPrefix, bool)
{
    return createLocal(*this, m_sockets, address, lengthPrefix, true);
}

SocketDatagram* SocketDatagramFactoryLocal::createUnbound(bool lengthPrefix, bool)
{
    auto* socket = new SocketDatagramLocal(this, lengthPrefix);
    socket->openAny(false);
    m_sockets.pushBack(socket);
    return socket;
}

} // namespace km

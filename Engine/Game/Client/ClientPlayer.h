// A client player as the client components see it when it attaches to or detaches from a
// component subtree. The client player subsystem derives its players from it.
#pragma once

#include <cstdint>

namespace km
{

class ClientPlayer
{
public:
    virtual ~ClientPlayer() = default;
    virtual uint32_t getId() const = 0;
};

} // namespace km

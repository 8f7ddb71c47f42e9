#include "Engine/Server/Server.h"

namespace km
{

NullServerFactory& nullServerFactory()
{
    static NullServerFactory s_factory;
    return s_factory;
}

} // namespace km

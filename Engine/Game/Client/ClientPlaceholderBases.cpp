// Reflection records of the placeholder bases.
#include "Engine/Game/Client/ClientPlaceholderBases.h"

namespace km
{
namespace game
{

KM_CLASS(PlaceholderEntityBase, Entity, GameClient, )
KM_CLASS(PlaceholderSpatialBase, SpatialEntity, GameClient, )
KM_CLASS(PlaceholderGameBase, ClientGameEntity, GameClient, )
KM_CLASS(PlaceholderComponentBase, ClientComponent, GameClient, )
KM_CLASS(PlaceholderEmitterBase, SpatialEntity, GameClient, )

} // namespace game
} // namespace km

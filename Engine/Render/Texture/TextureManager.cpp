// The process-wide texture manager slots.
#include "Engine/Render/Texture/TextureManager.h"

namespace km
{

TextureManager* g_textureManager = nullptr;
TextureStreamingManager* g_textureStreamingManager = nullptr;

} // namespace km

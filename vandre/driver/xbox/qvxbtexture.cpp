#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/src/qvtexture.h"

// The device keeps nothing of its own per texture: binding reads the raster
// from the texture when it is needed.
bool _qvXbTextureSetRaster(void* out, void* inOut, int32_t /*number*/) {
    auto* texture = static_cast<QvTexture*>(out);
    if (texture == nullptr) return false;
    texture->raster = static_cast<QvRaster*>(inOut);
    return true;
}

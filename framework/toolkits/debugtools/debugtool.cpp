// The texture find callback.
#include "framework/toolkits/debugtools/debugtool.h"

#include "framework/toolkits/world/texturelookup.h"
#include "vandre/src/qvtexture.h"

namespace {

// The engine's find callback is given the name that QvTextureRead was given.
QvTexture* FindTextureByName(const char* name) {
    return name != nullptr ? FindTextureByReference(reinterpret_cast<const uint8_t*>(name)) : nullptr;
}

}  // namespace

void InstallTextureFindCallBack() { QvTextureSetFindCallBack(FindTextureByName); }

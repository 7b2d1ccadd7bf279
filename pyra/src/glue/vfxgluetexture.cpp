// Texture look-ups for the effect types.
#include <cstring>

#include "framework/toolkits/world/clumphelper.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/glue/vfxglue.h"

// Finds textures by text name, or by a packed 16-byte name that is first unpacked to text.
QvTexture* VFXGlue_FindTexture(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    return FindTextureByReference(reinterpret_cast<const uint8_t*>(name));
}

QvTexture* VFXGlue_FindPackedTexture(const void* packedName) {
    static constexpr uint8_t kNoName[16] = {};
    // Sixteen zero bytes mean "no name", so they give null here without being unpacked.
    if (packedName == nullptr || std::memcmp(packedName, kNoName, sizeof kNoName) == 0) return nullptr;
    char name[VFXName::TEXTSIZE];
    VFXName::ToText(VFXGuidFromBytes(packedName), name);
    return VFXGlue_FindTexture(name);
}

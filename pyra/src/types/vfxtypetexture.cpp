/*
 * Turns an init's 16-byte packed name into a loaded texture, skipping the lookup when no name is
 * given.
 */
#include "pyra/src/types/vfxtypetexture.h"

#include <cstring>

#include "pyra/shared/vfxguid.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"

QvTexture* VFXFindInitTexture(const void* packedName, const char* owner, TEffect::CreateParams* params) {
    static constexpr uint8_t kNoName[16] = {};
    if (std::memcmp(packedName, kNoName, sizeof kNoName) == 0) return nullptr;
    QvTexture* texture = VFXGlue_FindPackedTexture(packedName);
    if (texture == nullptr) {
        char name[VFXName::TEXTSIZE];
        VFXName::ToText(VFXGuidFromBytes(packedName), name);
        Pyra::ReportWarning("%s: cannot find texture %s", owner, name);
        // Null is returned for an empty name as well; this flag is what tells the caller the two
        // cases apart.
        params->discard = 1;
    }
    return texture;
}

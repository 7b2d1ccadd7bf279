// The material-effects console side: pipelines (least form so far) and the
// texture hooks of the material API.
#include "vandre/plugin/matfx/xbox/matfxpipelines.h"

#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/plcore/qvdebug.h"

namespace {

// Kept apart from the message text because the report takes its title as a separate argument.
constexpr const char* bumpMapTitle = "MatFX plugin (BumpMap)";

// The raster must not be null; the caller checks that first. A raster without the console
// extension counts as uncompressed.
bool Compressed(QvTexture* texture) {
    const QvXboxRasterExt* ext = QvXboxRasterGetExtension(QvTextureGetRaster(texture));
    return ext != nullptr && ext->compressed != 0;
}

}  // namespace

bool _qpMatFXPipelinesCreate() { return true; }

bool _qpMatFXPipelinesDestroy() { return true; }

QpAtomic* _qpMatFXPipelineAtomicSetup(QpAtomic* atomic) { return atomic; }

QpWorldSector* _qpMatFXPipelineWorldSectorSetup(QpWorldSector* sector) { return sector; }

// The bump texture is required and the base is optional, but whichever is given must have a
// raster, because both are looked at for compression.
QvTexture* _qpMatFXSetupBumpMapTexture(QvTexture* baseTexture, QvTexture* bumpTexture) {
    QVCHECK(bumpTexture != nullptr && QvTextureGetRaster(bumpTexture) != nullptr, nullptr);
    QVCHECK(baseTexture == nullptr || QvTextureGetRaster(baseTexture) != nullptr, nullptr);
    // The null test comes first so that Compressed never sees a missing base. One compressed
    // texture of the two is enough to refuse the pair.
    if ((baseTexture != nullptr && Compressed(baseTexture)) || Compressed(bumpTexture)) {
        // The emboss reads the heights from alpha, which a compressed raster
        // cannot be rebuilt into.
        const char* text =
            baseTexture != nullptr
                ? _qvDebugFormat("\n\tThis effect does not support compressed textures.\n\tCheck textures '%s' and '%s'.",
                                 QvTextureGetName(baseTexture), QvTextureGetName(bumpTexture))
                : _qvDebugFormat("\n\tThis effect does not support compressed textures.\n\tCheck texture '%s'.",
                                 QvTextureGetName(bumpTexture));
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, bumpMapTitle, text);
        return nullptr;
    }
    // A null base is passed on as it is, so the mask function has to cope with a bump texture
    // alone.
    return _qpMatFXTextureMaskCreate(baseTexture, bumpTexture);
}

// Nothing is stored or changed here; only a null dualData gives false, and the state is ignored.
bool _qpMatFXSetupDualRenderState(QpMatFXDualData* dualData, int32_t /*state*/) {
    QVCHECK(dualData != nullptr, false);
    return true;
}

// The anisotropic filtering plug-in: the texture byte, its chunk and the
// offset handed to the driver.
#include "vandre/plugin/anisot/qpanisot.h"

#include <algorithm>

#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/src/qvtexture.h"

namespace {

// Gives every texture one signed byte for its anisotropy and exposes it through a setter and a
// getter. Attaching registers the engine hooks, the texture byte and its stream callbacks, then
// records the byte's offset in the module and hands it to the driver. The public setter and getter
// rely on that recorded offset, and so does reading, which stores through the setter. The other
// texture callbacks use the offset passed to them.
constexpr int8_t maxSupportedAnisotropy = 4;

struct AnisotModule {
    int32_t numInstances = 0;
    int32_t textureOffset = 0;
};
AnisotModule anisotModule;

// The offset counts bytes from the start of the texture object, so it must be the one that
// registration returned.
int8_t& AnisotropyOf(void* texture, int32_t offset) {
    return *reinterpret_cast<int8_t*>(static_cast<uint8_t*>(texture) + offset);
}

int8_t AnisotropyOf(const void* texture, int32_t offset) {
    return *reinterpret_cast<const int8_t*>(static_cast<const uint8_t*>(texture) + offset);
}

void* AnisotOpen(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    ++anisotModule.numInstances;
    return instance;
}

void* AnisotClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    --anisotModule.numInstances;
    return instance;
}

// Starting at 1 keeps an untouched texture within the setter's range and gives it a stream size of
// zero.
void* AnisotConstruct(void* texture, int32_t offset, int32_t /*size*/) {
    AnisotropyOf(texture, offset) = 1;
    return texture;
}

void* AnisotDestruct(void* texture, int32_t /*offset*/, int32_t /*size*/) { return texture; }

void* AnisotCopy(void* dst, const void* src, int32_t offset, int32_t /*size*/) {
    AnisotropyOf(dst, offset) = AnisotropyOf(src, offset);
    return dst;
}

QvStream* AnisotRead(QvStream* stream, int32_t length, void* object, int32_t /*offset*/, int32_t /*size*/) {
    // The payload is exactly one 32-bit integer, so another length is refused before the stream is
    // touched.
    if (length != 4 || object == nullptr) return nullptr;
    int32_t value = 0;
    if (QvStreamReadInt32(stream, &value, sizeof value) == nullptr) return nullptr;
    // Only the low byte is stored; a value the driver cannot filter with is
    // brought into the supported range rather than bound as it stands.
    const int32_t byte = value & 0xFF;
    // A stored 0 becomes 1, 3 stays 3 and 16 becomes 4, which satisfies the setter's assertion.
    const int8_t clamped = static_cast<int8_t>(std::clamp<int32_t>(byte, 1, maxSupportedAnisotropy));
    QpAnisotTextureSetMaxAnisotropy(static_cast<QvTexture*>(object), clamped);
    return stream;
}

QvStream* AnisotWrite(QvStream* stream, int32_t /*length*/, const void* object, int32_t offset,
                      int32_t /*size*/) {
    const auto* texture = static_cast<const QvTexture*>(object);
    if (texture == nullptr || texture->raster == nullptr) return nullptr;
    // Going through uint8_t keeps sign extension out of the upper three bytes.
    const int32_t value = static_cast<uint8_t>(AnisotropyOf(object, offset));
    return QvStreamWriteInt32(stream, &value, sizeof value);
}

int32_t AnisotGetSize(const void* object, int32_t offset, int32_t /*size*/) {
    const auto* texture = static_cast<const QvTexture*>(object);
    // A value of 1 takes no space because the constructor already sets it. The raster test mirrors
    // the one in AnisotWrite.
    if (texture == nullptr || texture->raster == nullptr || AnisotropyOf(object, offset) == 1) return 0;
    return 4;
}

}  // namespace

bool QpAnisotPluginAttach() {
    if (QvEngineRegisterPlugin(0, qpANISOTPLUGINID, AnisotOpen, AnisotClose) < 0) return false;
    const int32_t offset =
        QvTextureRegisterPlugin(1, qpANISOTPLUGINID, AnisotConstruct, AnisotDestruct, AnisotCopy);
    if (offset < 0) return false;
    if (QvTextureRegisterPluginStream(qpANISOTPLUGINID, AnisotRead, AnisotWrite, AnisotGetSize) < 0)
        return false;
    // Reached only once all three registrations have succeeded, so a failed attach publishes no
    // offset.
    anisotModule.textureOffset = offset;
    _qvXboxSetTextureAnisotropyOffset(offset);
    return true;
}

int8_t QpAnisotGetMaxSupportedMaxAnisotropy() { return maxSupportedAnisotropy; }

QvTexture* QpAnisotTextureSetMaxAnisotropy(QvTexture* texture, int8_t value) {
    QVASSERT(value > 0 && value <= QpAnisotGetMaxSupportedMaxAnisotropy());
    if (texture == nullptr) return nullptr;
    AnisotropyOf(texture, anisotModule.textureOffset) = value;
    return texture;
}

int8_t QpAnisotTextureGetMaxAnisotropy(const QvTexture* texture) {
    if (texture == nullptr) return 0;
    return AnisotropyOf(texture, anisotModule.textureOffset);
}

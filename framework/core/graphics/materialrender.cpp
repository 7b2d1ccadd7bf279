// Material render objects: reference counts, textures and their stream
// payloads, read and written field by field.
#include "framework/core/graphics/materialrender.h"

#include <cstring>

#include "common/assert.h"
#include "common/hash.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"

namespace {

// Keeps the textures and settings of material render objects and moves them to and from streams. A
// read takes the fixed-size part first, then lets ReadTexture resolve each texture and count down
// the bytes left, and finally skips what remains. ReadTexture hands over a reference, which
// ReplaceTexture moves into the slot; the setters take their own reference before doing the same.
// StreamSize and StreamWrite use the same HasName test, so the announced size matches the bytes
// written, and a change to one layout must be made in the size, read and write methods together.
constexpr char kChunk[] = "Framework material chunk 0xC413";

// Steps over what is left of a payload so that the object consumes exactly
// its length.
QvStream* SkipRest(QvStream* stream, uint32_t rest) {
    return rest == 0 ? stream : QvStreamSkip(stream, rest);
}

// An unnamed texture counts as no texture when written: its hash and name reference are both 0, so
// it reads back as null.
bool HasName(QvTexture* texture) { return texture != nullptr && QvTextureGetName(texture)[0] != '\0'; }

// A texture named in the stream: one the find callback knows, else one the
// read callback makes, added to the current dictionary. One reference is
// the caller's.
QvTexture* TextureByName(const char* name) {
    const QvTextureCallBackFind find = QvTextureGetFindCallBack();
    // The find callback's texture is shared, so a reference is added for the caller; a texture
    // from the read callback is passed on with no further reference.
    if (QvTexture* known = find != nullptr ? find(name) : nullptr) return QvTextureAddRef(known);
    const QvTextureCallBackRead read = QvTextureGetReadCallBack();
    QvTexture* texture = read != nullptr ? read(name, "") : nullptr;
    if (texture == nullptr) return nullptr;
    if (QvTexDictionary* dictionary = QvTexDictionaryGetCurrent()) QvTexDictionaryAddTexture(dictionary, texture);
    return texture;
}

// A texture given only by its name hash: the find callback is handed the
// hashed-name key (byte 1, then the hash). One reference is the caller's.
QvTexture* TextureByHash(uint32_t hash) {
    const QvTextureCallBackFind find = QvTextureGetFindCallBack();
    if (find == nullptr) return nullptr;
    // With hash 0x12345678 the key bytes are 01 78 56 34 12 00. Unlike a name, a hash cannot be
    // given to the read callback, so a texture that is not found stays null.
    char key[6] = {1, 0, 0, 0, 0, 0};
    StoreLE32(reinterpret_cast<uint8_t*>(key + 1), hash);
    QvTexture* texture = find(key);
    return texture != nullptr ? QvTextureAddRef(texture) : nullptr;
}

// Takes over the caller's reference to texture and releases the one the slot held. If both are the
// same texture, the count drops from 2 to 1 and the slot keeps its own.
void ReplaceTexture(QvTexture*& slot, QvTexture* texture) {
    if (slot == texture) {
        if (texture != nullptr) QvTextureDestroy(texture);  // the slot already holds one
        return;
    }
    if (slot != nullptr) QvTextureDestroy(slot);
    slot = texture;
}

// The texture of a name reference and a hash, the 32-byte name read from
// the stream when the reference is set. False when the name is not there.
bool ReadTexture(QvStream* stream, uint32_t* rest, uint32_t nameRef, uint32_t hash, QvTexture** texture) {
    *texture = nullptr;
    // A name takes precedence over a hash when both are present. A texture that cannot be found is
    // no error: the result is true with a null texture, and only missing bytes give false.
    if (nameRef != 0) {
        char name[MATERIAL_RENDER_NAME_LENGTH];
        // Tested before reading, so that a bad name reference cannot eat into the data after this
        // payload.
        if (*rest < MATERIAL_RENDER_NAME_LENGTH) {
            ZU_WARNING(false, "%s: a texture name lies past the render object's payload", kChunk);
            return false;
        }
        if (QvStreamRead(stream, name, MATERIAL_RENDER_NAME_LENGTH) != MATERIAL_RENDER_NAME_LENGTH) return false;
        *rest -= MATERIAL_RENDER_NAME_LENGTH;
        name[MATERIAL_RENDER_NAME_LENGTH - 1] = '\0';  // a name that fills the field is cut short
        *texture = TextureByName(name);
    } else if (hash != 0) {
        *texture = TextureByHash(hash);
    }
    return true;
}

QvStream* WriteName(QvStream* stream, QvTexture* texture) {
    // The zeroed buffer pads short names and keeps the last byte 0, so at most 31 characters are
    // stored.
    uint8_t name[MATERIAL_RENDER_NAME_LENGTH] = {};
    std::strncpy(reinterpret_cast<char*>(name), QvTextureGetName(texture), MATERIAL_RENDER_NAME_LENGTH - 1);
    return QvStreamWrite(stream, name, MATERIAL_RENDER_NAME_LENGTH);
}

uint32_t HashOf(QvTexture* texture) { return HasName(texture) ? CommonHash(QvTextureGetName(texture)) : 0; }

}  // namespace

void MaterialRender::Release() {
    // The count starts at 1 for the creator, so a Release with no AddRef before it deletes the
    // object. The object must therefore come from new; its destructor gives back the texture
    // references.
    if (--m_refCount == 0) delete this;
}

// ---------------------------------------------------------------- default

MaterialRenderDefault::~MaterialRenderDefault() { SetTexture(nullptr); }

void MaterialRenderDefault::SetTexture(QvTexture* newTexture) {
    // The reference is taken first because ReplaceTexture consumes one; setting the texture
    // already held takes its count from 1 to 2 and back to 1.
    if (newTexture != nullptr) QvTextureAddRef(newTexture);
    ReplaceTexture(texture, newTexture);
}

int32_t MaterialRenderDefault::StreamSize() const {
    // The size is 16 bytes without a name and 48 with one.
    const uint32_t name = HasName(texture) ? uint32_t{MATERIAL_RENDER_NAME_LENGTH} : 0;
    return static_cast<int32_t>(MATERIAL_RENDER_DEFAULT_PAYLOAD + name);
}

QvStream* MaterialRenderDefault::StreamRead(QvStream* stream, int32_t length, QpMaterial*, int32_t, int32_t) {
    const uint32_t total = length > 0 ? static_cast<uint32_t>(length) : 0;
    // A payload too short for the fixed part, or below of another version, is stepped over whole:
    // the object keeps its values and the read still succeeds. A negative length counts as 0.
    if (total < MATERIAL_RENDER_DEFAULT_PAYLOAD) return SkipRest(stream, total);
    uint8_t payload[MATERIAL_RENDER_DEFAULT_PAYLOAD];
    if (QvStreamRead(stream, payload, sizeof payload) != sizeof payload) return nullptr;
    uint32_t rest = total - MATERIAL_RENDER_DEFAULT_PAYLOAD;
    if (LoadLE16(payload) != MATERIAL_RENDER_VERSION) return SkipRest(stream, rest);
    version = LoadLE16(payload);
    flags = payload[2];
    blendMode = payload[3];
    reserved = LoadLE32(payload + 12);
    QvTexture* found = nullptr;
    if (!ReadTexture(stream, &rest, LoadLE32(payload + 4), LoadLE32(payload + 8), &found)) return nullptr;
    // Moves the found reference into the slot and releases the old texture, so reading into an
    // object already in use loses no reference. A null result clears the slot.
    ReplaceTexture(texture, found);
    return SkipRest(stream, rest);
}

QvStream* MaterialRenderDefault::StreamWrite(QvStream* stream, int32_t, const QpMaterial*, int32_t, int32_t) const {
    uint8_t payload[MATERIAL_RENDER_DEFAULT_PAYLOAD] = {};
    StoreLE16(payload, version);
    payload[2] = flags;
    payload[3] = blendMode;
    StoreLE32(payload + 4, HasName(texture) ? 1 : 0);
    StoreLE32(payload + 8, HashOf(texture));
    StoreLE32(payload + 12, reserved);
    if (QvStreamWrite(stream, payload, sizeof payload) == nullptr) return nullptr;
    return HasName(texture) ? WriteName(stream, texture) : stream;
}

// ---------------------------------------------------------------- multipass

MaterialRenderMultipass::~MaterialRenderMultipass() {
    // Goes over all four slots, not just passCount, because SetPassTexture accepts a slot beyond
    // the count.
    for (MaterialRenderPass& pass : passes) ReplaceTexture(pass.texture, nullptr);
}

void MaterialRenderMultipass::SetPassCount(uint32_t count) {
    if (count < 1) count = 1;
    if (count > MATERIAL_RENDER_MAX_PASSES) count = MATERIAL_RENDER_MAX_PASSES;
    passCount = static_cast<uint8_t>(count);
    for (MaterialRenderPass& pass : passes) {
        // The release must come before the reset, which overwrites the pointer and would lose the
        // reference.
        ReplaceTexture(pass.texture, nullptr);
        pass = MaterialRenderPass{};
    }
}

void MaterialRenderMultipass::SetPassTexture(uint32_t pass, QvTexture* texture) {
    // The index is checked against the four slots, not passCount; a texture beyond the count is
    // held but neither written nor drawn.
    ZU_CHECK(pass < MATERIAL_RENDER_MAX_PASSES, );
    if (texture != nullptr) QvTextureAddRef(texture);
    ReplaceTexture(passes[pass].texture, texture);
}

int32_t MaterialRenderMultipass::StreamSize() const {
    // Three passes, two of them with named textures, take 4 + 72 + 64 = 140 bytes.
    uint32_t size = MATERIAL_RENDER_MULTIPASS_HEADER + MATERIAL_RENDER_PASS_SIZE * passCount;
    for (uint32_t i = 0; i < passCount; ++i)
        if (HasName(passes[i].texture)) size += MATERIAL_RENDER_NAME_LENGTH;
    return static_cast<int32_t>(size);
}

QvStream* MaterialRenderMultipass::StreamRead(QvStream* stream, int32_t length, QpMaterial*, int32_t, int32_t) {
    const uint32_t total = length > 0 ? static_cast<uint32_t>(length) : 0;
    if (total < MATERIAL_RENDER_MULTIPASS_HEADER + MATERIAL_RENDER_PASS_SIZE) return SkipRest(stream, total);
    uint8_t header[MATERIAL_RENDER_MULTIPASS_HEADER];
    if (QvStreamRead(stream, header, sizeof header) != sizeof header) return nullptr;
    uint32_t rest = total - MATERIAL_RENDER_MULTIPASS_HEADER;
    if (LoadLE16(header) != MATERIAL_RENDER_VERSION) return SkipRest(stream, rest);
    const uint32_t count = header[3];
    // Unlike an unknown version, a bad count fails the read. The check also keeps the record read
    // below within its four-pass buffer.
    if (count < 1 || count > MATERIAL_RENDER_MAX_PASSES) {
        ZU_WARNING(false, "%s: multipass pass count %u is outside 1-4", kChunk, count);
        return nullptr;
    }
    if (rest < MATERIAL_RENDER_PASS_SIZE * count) {
        ZU_WARNING(false, "%s: multipass payload of %u bytes is short of its %u passes", kChunk, total, count);
        return nullptr;
    }
    uint8_t records[MATERIAL_RENDER_PASS_SIZE * MATERIAL_RENDER_MAX_PASSES];
    const uint32_t recordBytes = MATERIAL_RENDER_PASS_SIZE * count;
    if (QvStreamRead(stream, records, recordBytes) != recordBytes) return nullptr;
    rest -= recordBytes;
    // Called only once the records are in, so a failure before this leaves the old passes as they
    // were. It also releases their textures and resets the slots beyond count.
    SetPassCount(count);
    version = LoadLE16(header);
    reserved = header[2];
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + MATERIAL_RENDER_PASS_SIZE * i;
        MaterialRenderPass& pass = passes[i];
        pass.flags = record[0];
        pass.blendMode = record[1];
        pass.factor = record[2];
        pass.texCoordSet = record[3];
        pass.uScale = LoadReal(record + 12);
        pass.vScale = LoadReal(record + 16);
        pass.reserved = LoadLE32(record + 20);
    }
    // Names follow every record, in pass order.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + MATERIAL_RENDER_PASS_SIZE * i;
        QvTexture* found = nullptr;
        // In a pass record the hash is at byte 4 and the name reference at byte 8, the reverse of
        // the default object's payload.
        if (!ReadTexture(stream, &rest, LoadLE32(record + 8), LoadLE32(record + 4), &found)) return nullptr;
        ReplaceTexture(passes[i].texture, found);
    }
    return SkipRest(stream, rest);
}

QvStream* MaterialRenderMultipass::StreamWrite(QvStream* stream, int32_t, const QpMaterial*, int32_t,
                                               int32_t) const {
    uint8_t payload[MATERIAL_RENDER_MULTIPASS_HEADER + MATERIAL_RENDER_PASS_SIZE * MATERIAL_RENDER_MAX_PASSES] = {};
    StoreLE16(payload, version);
    payload[2] = reserved;
    payload[3] = passCount;
    for (uint32_t i = 0; i < passCount; ++i) {
        uint8_t* record = payload + MATERIAL_RENDER_MULTIPASS_HEADER + MATERIAL_RENDER_PASS_SIZE * i;
        const MaterialRenderPass& pass = passes[i];
        record[0] = pass.flags;
        record[1] = pass.blendMode;
        record[2] = pass.factor;
        record[3] = pass.texCoordSet;
        StoreLE32(record + 4, HashOf(pass.texture));
        StoreLE32(record + 8, HasName(pass.texture) ? 1 : 0);
        StoreReal(record + 12, pass.uScale);
        StoreReal(record + 16, pass.vScale);
        StoreLE32(record + 20, pass.reserved);
    }
    // The buffer has room for four passes, but only the part in use is written; the names then
    // follow in pass order, as StreamRead expects them.
    const uint32_t bytes = MATERIAL_RENDER_MULTIPASS_HEADER + MATERIAL_RENDER_PASS_SIZE * passCount;
    if (QvStreamWrite(stream, payload, bytes) == nullptr) return nullptr;
    for (uint32_t i = 0; i < passCount; ++i)
        if (HasName(passes[i].texture) && WriteName(stream, passes[i].texture) == nullptr) return nullptr;
    return stream;
}

// The per-platform multitexture of materials: its extension on materials
// and the extension's sub-chunk.
#include <cstring>

#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/matfx/qpmultitexmodule.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"

namespace {

// Gives each material, per registered platform, an optional record of extra textures, their
// coordinate sets and an effect, held through one pointer in the material. Registration stores the
// pointer's offset under the platform ID, and both the API and the engine's callbacks reach the
// record through it. A record owns one reference to each texture and to the effect it holds.
// Materials stream a record as a small binary block that names its effect without containing it,
// so the effect is looked up again on reading.
MultiTextureModule& M = _qpMultiTextureModule;

constexpr uint32_t multiTextureHint = 0x1000000 | 0x30000 | qpMULTITEXTUREPLUGINID;
constexpr uint32_t headerBytes = 4;

// Returns the pointer itself by reference, so assigning to the result changes what the material
// holds. The offset must be the one registration returned for this platform.
QpMultiTexture*& Slot(void* material, int32_t offset) {
    return *reinterpret_cast<QpMultiTexture**>(static_cast<uint8_t*>(material) + offset);
}

QpMultiTexture* Of(const void* material, int32_t offset) { return Slot(const_cast<void*>(material), offset); }

// A zero plug-in ID marks a platform that never registered, which relies on _qpMTEffectSystemInit
// having cleared the table before the first registration. The range test comes first because
// platform IDs also arrive from streams.
const QpMultiTextureRegEntry* Registered(uint32_t platformID) {
    if (platformID > MAXPLATFORMID || M.RegEntries[platformID].pluginID == 0) return nullptr;
    return &M.RegEntries[platformID];
}

// The record and its platform data share one block, with the data directly behind the record, so a
// single QvFree releases both. A platform registered with dataSize 0 keeps a null platformData.
QpMultiTexture* MultiTextureCreate(const QpMultiTextureRegEntry* regEntry, uint32_t numTextures) {
    const uint32_t bytes = static_cast<uint32_t>(sizeof(QpMultiTexture)) + regEntry->dataSize;
    auto* multiTexture = static_cast<QpMultiTexture*>(QvMalloc(bytes, multiTextureHint));
    if (multiTexture == nullptr) {
        QVERROR(qpMATFXPLUGINID, E_QV_NOMEM, static_cast<int32_t>(bytes));
        return nullptr;
    }
    // Null textures and a null effect let MultiTextureDestroy take a record that is only partly
    // filled, which the stream reader depends on.
    std::memset(static_cast<void*>(multiTexture), 0, bytes);
    multiTexture->regEntry = regEntry;
    multiTexture->numTextures = numTextures;
    if (regEntry->dataSize > 0) multiTexture->platformData = multiTexture + 1;
    return multiTexture;
}

// Gives back the record's references and then its block. The material's pointer is left as it was,
// so the caller must clear or replace it.
void MultiTextureDestroy(QpMultiTexture* multiTexture) {
    for (uint32_t i = 0; i < multiTexture->numTextures; ++i)
        if (multiTexture->textures[i] != nullptr) QvTextureDestroy(multiTexture->textures[i]);
    if (multiTexture->effect != nullptr) QpMTEffectDestroy(multiTexture->effect);
    QvFree(multiTexture);
}

// Null with the multitexture gone: a read that failed part way.
QvStream* Abandon(QpMultiTexture* multiTexture) {
    MultiTextureDestroy(multiTexture);
    return nullptr;
}

void* MultiTextureConstructor(void* material, int32_t offset, int32_t) {
    Slot(material, offset) = nullptr;
    return material;
}

void* MultiTextureDestructor(void* material, int32_t offset, int32_t) {
    QpMultiTexture*& multiTexture = Slot(material, offset);
    if (multiTexture != nullptr) MultiTextureDestroy(multiTexture);
    multiTexture = nullptr;
    return material;
}

// Builds a second record that shares the textures and the effect by reference. It overwrites the
// destination's pointer without releasing anything, so that pointer must still be null as the
// constructor left it.
void* MultiTextureCopy(void* dst, const void* src, int32_t offset, int32_t) {
    const QpMultiTexture* from = Of(src, offset);
    if (from == nullptr) return dst;
    QpMultiTexture* to = MultiTextureCreate(from->regEntry, from->numTextures);
    if (to == nullptr) return dst;
    Slot(dst, offset) = to;
    for (uint32_t i = 0; i < from->numTextures; ++i) {
        QpMultiTextureSetTexture(to, i, from->textures[i]);
        to->coords[i] = from->coords[i];
    }
    QpMultiTextureSetEffect(to, from->effect);
    return dst;
}

// Must match MultiTextureStreamWrite byte for byte. Two textures and no effect give 4 for the
// version, 4 for the header and 2 coordinate bytes, 10 in all, plus the two texture records. An
// effect adds its name string and 12 bytes for that string's chunk header.
int32_t MultiTextureStreamGetSize(const void* material, int32_t offset, int32_t) {
    const QpMultiTexture* multiTexture = Of(material, offset);
    if (multiTexture == nullptr) return 0;
    uint32_t size = 4 + headerBytes + multiTexture->numTextures;
    for (uint32_t i = 0; i < multiTexture->numTextures; ++i)
        size += _qpMatFXStreamSizeTexture(multiTexture->textures[i]);
    if (multiTexture->effect != nullptr) size += 12 + _qvStringStreamGetSize(multiTexture->effect->name);
    return static_cast<int32_t>(size);
}

// The order is version, header, coordinate bytes, textures, effect name, and
// MultiTextureStreamRead takes them in the same order. A material without a record reports size 0
// and is refused here.
QvStream* MultiTextureStreamWrite(QvStream* stream, int32_t, const void* material, int32_t offset, int32_t) {
    const QpMultiTexture* multiTexture = Of(material, offset);
    QVCHECK(multiTexture != nullptr, nullptr);
    const int32_t version = static_cast<int32_t>(QvEngineGetVersion());
    // Platform ID, texture count, a flag for an effect name at the end, and a zero byte. The count
    // fits a byte as long as qpMAXMULTITEXTURES does.
    const uint8_t header[headerBytes] = {static_cast<uint8_t>(multiTexture->regEntry->platformID),
                                         static_cast<uint8_t>(multiTexture->numTextures),
                                         static_cast<uint8_t>(multiTexture->effect != nullptr ? 1 : 0), 0};
    if (QvStreamWriteInt32(stream, &version, 4) == nullptr || QvStreamWrite(stream, header, headerBytes) == nullptr)
        return nullptr;
    if (multiTexture->numTextures > 0 &&
        QvStreamWrite(stream, multiTexture->coords, multiTexture->numTextures) == nullptr)
        return nullptr;
    // A texture record that fails to write shows up in the stream's own error.
    for (uint32_t i = 0; i < multiTexture->numTextures; ++i)
        _qpMatFXStreamWriteTexture(stream, multiTexture->textures[i]);
    if (multiTexture->effect != nullptr && _qvStringStreamWrite(multiTexture->effect->name, stream) == nullptr)
        return nullptr;
    return stream;
}

// Fills a new record off to the side and puts it on the material as the last step, so a read that
// fails leaves any earlier record in place.
QvStream* MultiTextureStreamRead(QvStream* stream, int32_t, void* material, int32_t offset, int32_t) {
    int32_t version = 0;
    uint8_t header[headerBytes];
    if (QvStreamReadInt32(stream, &version, 4) == nullptr || QvStreamRead(stream, header, headerBytes) != headerBytes)
        return nullptr;
    // A later engine may have changed the layout of what follows, so nothing more is read.
    if (static_cast<uint32_t>(version) > QvEngineGetVersion()) {
        QVMESSAGE("multitexture: written by engine version 0x%X, newer than 0x%X", static_cast<uint32_t>(version),
                  QvEngineGetVersion());
        return nullptr;
    }
    const uint32_t platformID = header[0];
    const uint32_t numTextures = header[1];
    const QpMultiTextureRegEntry* regEntry = Registered(platformID);
    // The count is a byte from the stream and could be as high as 255. It has to be checked before
    // it sets how many bytes go into coords and how many textures are read.
    if (regEntry == nullptr || numTextures > qpMAXMULTITEXTURES) {
        QVMESSAGE("multitexture: platform %u (at most %u, registered) with %u textures (at most %u)", platformID,
                  MAXPLATFORMID, numTextures, qpMAXMULTITEXTURES);
        return nullptr;
    }
    QpMultiTexture* multiTexture = MultiTextureCreate(regEntry, numTextures);
    if (multiTexture == nullptr) return nullptr;
    if (numTextures > 0 && QvStreamRead(stream, multiTexture->coords, numTextures) != numTextures)
        return Abandon(multiTexture);
    // Holds stream data to the bound QpMultiTextureSetCoords enforces: a set number must be below
    // qvMAXTEXTURECOORDS.
    for (uint32_t i = 0; i < numTextures; ++i) {
        if (multiTexture->coords[i] >= qvMAXTEXTURECOORDS) {
            QVMESSAGE("multitexture: texture %u uses coordinate set %u, at most %u", i, multiTexture->coords[i],
                      qvMAXTEXTURECOORDS - 1);
            return Abandon(multiTexture);
        }
    }
    for (uint32_t i = 0; i < numTextures; ++i)
        if (_qpMatFXStreamReadTexture(stream, &multiTexture->textures[i]) == nullptr) return Abandon(multiTexture);
    if (header[2] != 0) {
        char name[qpMTEFFECTNAMELENGTH];
        if (_qvStringStreamFindAndRead(name, stream, sizeof name) == nullptr) return Abandon(multiTexture);
        // The search covers loaded dictionaries and then a file, and a hit comes with a reference
        // for this function to give back.
        QpMTEffect* effect = QpMTEffectFind(name);
        // An effect nobody has keeps its name on a stand-in.
        if (effect == nullptr) effect = QpMTEffectCreateDummy();
        if (effect == nullptr) return Abandon(multiTexture);
        if (effect->name[0] == '\0') QpMTEffectSetName(effect, name);
        QpMultiTextureSetEffect(multiTexture, effect);
        QpMTEffectDestroy(effect);
    }
    QpMultiTexture*& slot = Slot(material, offset);
    if (slot != nullptr) MultiTextureDestroy(slot);
    slot = multiTexture;
    return stream;
}

}  // namespace

// The table entry is filled after both registrations have succeeded, so a platform that failed
// half way still counts as unregistered. dataSize is the number of extra bytes each of its records
// gets.
bool _qpMaterialRegisterMultiTexturePlugin(uint32_t platformID, uint32_t pluginID, uint32_t dataSize) {
    QVCHECK(platformID <= MAXPLATFORMID, false);
    const int32_t offset = QpMaterialRegisterPlugin(sizeof(QpMultiTexture*), pluginID, MultiTextureConstructor,
                                                    MultiTextureDestructor, MultiTextureCopy);
    if (offset < 0 || QpMaterialRegisterPluginStream(pluginID, MultiTextureStreamRead, MultiTextureStreamWrite,
                                                     MultiTextureStreamGetSize) < 0)
        return false;
    M.RegEntries[platformID] = {platformID, pluginID, offset, dataSize};
    return true;
}

// Replaces any record the material has for this platform. The old one goes first, so when the
// allocation fails the material is left with none and the result is null.
QpMaterial* QpMaterialCreateMultiTexture(QpMaterial* material, uint32_t platformID, uint32_t numTextures) {
    QVCHECK(material != nullptr && numTextures <= qpMAXMULTITEXTURES, nullptr);
    const QpMultiTextureRegEntry* regEntry = Registered(platformID);
    QVCHECK(regEntry != nullptr, nullptr);
    QpMultiTexture*& slot = Slot(material, regEntry->offset);
    if (slot != nullptr) MultiTextureDestroy(slot);
    slot = MultiTextureCreate(regEntry, numTextures);
    return slot != nullptr ? material : nullptr;
}

// Borrows the plug-in destructor, which also nulls the pointer, so a call on a material without a
// record changes nothing.
QpMaterial* QpMaterialDestroyMultiTexture(QpMaterial* material, uint32_t platformID) {
    QVCHECK(material != nullptr, nullptr);
    const QpMultiTextureRegEntry* regEntry = Registered(platformID);
    QVCHECK(regEntry != nullptr, nullptr);
    MultiTextureDestructor(material, regEntry->offset, 0);
    return material;
}

// An unregistered platform simply gives null here, where create and destroy treat it as a failed
// check. The record still belongs to the material.
QpMultiTexture* QpMaterialGetMultiTexture(const QpMaterial* material, uint32_t platformID) {
    QVCHECK(material != nullptr, nullptr);
    const QpMultiTextureRegEntry* regEntry = Registered(platformID);
    return regEntry != nullptr ? Of(material, regEntry->offset) : nullptr;
}

bool QpMaterialQueryMultiTexturePlatform(uint32_t platformID) { return Registered(platformID) != nullptr; }

uint32_t QpMultiTextureGetNumTextures(const QpMultiTexture* multiTexture) {
    QVCHECK(multiTexture != nullptr, 0u);
    return multiTexture->numTextures;
}

// A null texture empties the place. The new reference is taken before the old one is dropped:
// setting the same texture again with a count of 1 goes 1, 2, 1, while the other order would free
// it in between.
QpMultiTexture* QpMultiTextureSetTexture(QpMultiTexture* multiTexture, uint32_t index, QvTexture* texture) {
    QVCHECK(multiTexture != nullptr && index < multiTexture->numTextures, nullptr);
    if (texture != nullptr) QvTextureAddRef(texture);
    if (multiTexture->textures[index] != nullptr) QvTextureDestroy(multiTexture->textures[index]);
    multiTexture->textures[index] = texture;
    return multiTexture;
}

// The caller gets no reference of its own and must add one to keep the texture beyond the record's
// life.
QvTexture* QpMultiTextureGetTexture(const QpMultiTexture* multiTexture, uint32_t index) {
    QVCHECK(multiTexture != nullptr && index < multiTexture->numTextures, nullptr);
    return multiTexture->textures[index];
}

QpMultiTexture* QpMultiTextureSetCoords(QpMultiTexture* multiTexture, uint32_t index, uint32_t coords) {
    QVCHECK(multiTexture != nullptr && index < multiTexture->numTextures && coords < uint32_t{qvMAXTEXTURECOORDS}, nullptr);
    multiTexture->coords[index] = static_cast<uint8_t>(coords);
    return multiTexture;
}

// A bad index gives 0, which cannot be told from a real use of set 0.
uint32_t QpMultiTextureGetCoords(const QpMultiTexture* multiTexture, uint32_t index) {
    QVCHECK(multiTexture != nullptr && index < multiTexture->numTextures, 0u);
    return multiTexture->coords[index];
}

QpMultiTexture* QpMultiTextureSetEffect(QpMultiTexture* multiTexture, QpMTEffect* effect) {
    QVCHECK(multiTexture != nullptr, nullptr);
    QVCHECK(effect == nullptr || effect->platformID == 0 ||
                effect->platformID == multiTexture->regEntry->platformID,
            nullptr);
    if (effect != nullptr) QpMTEffectAddRef(effect);
    if (multiTexture->effect != nullptr) QpMTEffectDestroy(multiTexture->effect);
    multiTexture->effect = effect;
    return multiTexture;
}

QpMTEffect* QpMultiTextureGetEffect(const QpMultiTexture* multiTexture) {
    QVCHECK(multiTexture != nullptr, nullptr);
    return multiTexture->effect;
}

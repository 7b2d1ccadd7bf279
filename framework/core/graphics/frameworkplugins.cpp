// The framework's engine extensions, registered with the engine's objects:
// material records and their chunk, geometry flags, atomic records.
#include "framework/core/graphics/frameworkplugins.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "framework/core/graphics/materialrender.h"
#include "framework/core/graphics/shadowcaster.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworldsector.h"

// ---------------------------------------------------------------- materials

namespace {

// Prefix shared by the two warnings in MaterialRead, so that both name the same chunk.
constexpr char kMaterialChunk[] = "Framework material chunk 0xC413";

// Neither the object nor the offset is checked here: callers must pass a live object and a
// non-negative offset. The const is cast away so that the reading and the writing callbacks can
// share one helper.
TOVUMaterialPluginData* MaterialDataAt(const void* object, int32_t offset) {
    return reinterpret_cast<TOVUMaterialPluginData*>(static_cast<uint8_t*>(const_cast<void*>(object)) + offset);
}

// The slot may hold anything before this runs. Value-initialising it sets the flags to 0 and the
// render object to null, which the copy, the setter and the destructor rely on when they test the
// pointer before Release.
void* MaterialConstruct(void* object, int32_t offset, int32_t) {
    *MaterialDataAt(object, offset) = TOVUMaterialPluginData{};
    return object;
}

void* MaterialDestruct(void* object, int32_t offset, int32_t) {
    TOVUMaterialPluginData* data = MaterialDataAt(object, offset);
    // Gives back the single reference the material holds; the object itself lives on while another
    // material still shares it.
    if (data->renderObject != nullptr) data->renderObject->Release();
    data->renderObject = nullptr;
    return object;
}

// The copy shares the render object: one more reference, so that each
// material's destructor releases its own.
void* MaterialCopy(void* dst, const void* src, int32_t offset, int32_t) {
    TOVUMaterialPluginData* to = MaterialDataAt(dst, offset);
    const TOVUMaterialPluginData* from = MaterialDataAt(src, offset);
    // AddRef comes before Release so that an object found on both sides cannot reach zero in
    // between. With a material copied onto itself and a count of 1, the count goes 1, 2, 1; the
    // other order would free the object and then store its pointer.
    if (from->renderObject != nullptr) from->renderObject->AddRef();
    if (to->renderObject != nullptr) to->renderObject->Release();
    *to = *from;
    return dst;
}

// Answers -1 for a null object or an unregistered extension. Otherwise the size is the header plus
// the payload: 16 without a render object, 40 with one whose StreamSize is 24. It has to match
// what MaterialWrite puts out.
int32_t MaterialGetSize(const void* object, int32_t offset, int32_t) {
    if (object == nullptr || offset < 0) return -1;
    const MaterialRender* render = MaterialDataAt(object, offset)->renderObject;
    return static_cast<int32_t>(TOVU_MATERIAL_CHUNK_HEADER) + (render != nullptr ? render->StreamSize() : 0);
}

QvStream* MaterialWrite(QvStream* stream, int32_t length, const void* object, int32_t offset, int32_t size) {
    if (length <= 0) return nullptr;
    const TOVUMaterialPluginData* data = MaterialDataAt(object, offset);
    // Zeroed first because bytes 6 and 7 are never assigned below and would otherwise reach the
    // stream with stack contents.
    uint8_t header[TOVU_MATERIAL_CHUNK_HEADER] = {};
    StoreLE16(header, TOVU_MATERIAL_CHUNK_VERSION);
    StoreLE16(header + 2, data->shaderFlags);
    header[4] = data->alphaRef;
    header[5] = data->cullMode;
    StoreLE32(header + 8, data->reserved);
    // Tag 0 stands for "no render object"; MaterialRead stops at the header when it meets it.
    StoreLE32(header + 12, data->renderObject != nullptr ? data->renderObject->GetTag() : 0);
    if (QvStreamWrite(stream, header, sizeof header) == nullptr) return nullptr;
    if (data->renderObject == nullptr) return stream;
    // The render object is told only its own share of the chunk: for a length of 40 it gets 24.
    return data->renderObject->StreamWrite(stream, length - static_cast<int32_t>(TOVU_MATERIAL_CHUNK_HEADER),
                                           static_cast<const QpMaterial*>(object), offset, size);
}

// Null means either an unknown tag or a failed allocation; MaterialRead looks at the tag again to
// report the right one. The new object's reference passes to the caller.
MaterialRender* MakeRenderObject(uint32_t tag) {
    if (tag == MaterialRender::TAG_DEFAULT) return new (std::nothrow) MaterialRenderDefault;
    if (tag == MaterialRender::TAG_MULTIPASS) return new (std::nothrow) MaterialRenderMultipass;
    return nullptr;
}

QvStream* MaterialRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t size) {
    if (length <= 0) return nullptr;
    const uint32_t total = static_cast<uint32_t>(length);
    // A chunk too short for the header is stepped over, not treated as an error: with a length of
    // 12, 12 bytes are skipped and the material keeps the values it had.
    if (total < TOVU_MATERIAL_CHUNK_HEADER) return QvStreamSkip(stream, total);
    uint8_t header[TOVU_MATERIAL_CHUNK_HEADER];
    if (QvStreamRead(stream, header, sizeof header) != sizeof header) return nullptr;
    const uint32_t rest = total - TOVU_MATERIAL_CHUNK_HEADER;
    // Each early but successful exit goes through this, so the stream ends up exactly at the end
    // of the chunk. With nothing left, the stream is returned without a skip.
    auto skipRest = [&]() { return rest == 0 ? stream : QvStreamSkip(stream, rest); };
    // Tested before any field is stored, so a chunk of another version leaves the record
    // untouched.
    if (LoadLE16(header) != TOVU_MATERIAL_CHUNK_VERSION) return skipRest();
    TOVUMaterialPluginData* data = MaterialDataAt(object, offset);
    data->shaderFlags = LoadLE16(header + 2);
    data->alphaRef = header[4];
    data->cullMode = header[5];
    data->reserved = LoadLE32(header + 8);
    const uint32_t tag = LoadLE32(header + 12);
    if (tag == 0) return skipRest();
    MaterialRender* render = MakeRenderObject(tag);
    if (render == nullptr) {
        if (tag == MaterialRender::TAG_DEFAULT || tag == MaterialRender::TAG_MULTIPASS)
            ZU_WARNING(false, "%s: no memory for a render object", kMaterialChunk);
        else
            ZU_WARNING(false, "%s: unknown render-object tag 0x%08X", kMaterialChunk, tag);
        // The header fields are already in the record at this point, but the null fails the read,
        // and the payload is left unread.
        return nullptr;
    }
    // Held by the material before it reads, so a failed read frees it with
    // the material.
    QpTOVUMaterialSetRenderObject(static_cast<QpMaterial*>(object), render);
    // The cast back cannot overflow, since rest is 16 less than a length that was a positive
    // int32_t.
    return render->StreamRead(stream, static_cast<int32_t>(rest), static_cast<QpMaterial*>(object), offset, size);
}

// ---------------------------------------------------------------- geometry flags

constexpr uint32_t kGeometryFlagInitial = 1;

uint32_t* FlagAt(const void* object, int32_t offset) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(const_cast<void*>(object)) + offset);
}

// Serves geometries and world sectors alike, since it needs only the object's address and the
// offset. The word is moved with memcpy, which asks no alignment of the slot.
void* FlagConstruct(void* object, int32_t offset, int32_t) {
    const uint32_t flag = kGeometryFlagInitial;
    std::memcpy(FlagAt(object, offset), &flag, sizeof flag);
    return object;
}

void* FlagCopy(void* dst, const void* src, int32_t offset, int32_t) {
    std::memcpy(FlagAt(dst, offset), FlagAt(src, offset), sizeof(uint32_t));
    return dst;
}

// The content tools' chunk only clears the flag; its bytes are stepped over
// so that the extension's next sub-chunk is read from its own start.
QvStream* FlagRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    const uint32_t flag = 0;
    std::memcpy(FlagAt(object, offset), &flag, sizeof flag);
    // A chunk without payload still clears the flag; only the skip is left out.
    return length > 0 ? QvStreamSkip(stream, static_cast<uint32_t>(length)) : stream;
}

// Writes no bytes, in agreement with FlagGetSize, which announces a payload of 0; change the two
// together.
QvStream* FlagWrite(QvStream* stream, int32_t, const void*, int32_t, int32_t) { return stream; }
int32_t FlagGetSize(const void*, int32_t, int32_t) { return 0; }

// A null object or a missing extension also answers 0, so a caller cannot tell these from a flag
// that a stream has cleared.
uint32_t FlagOf(const void* object, int32_t offset) {
    if (object == nullptr || offset < 0) return 0;
    uint32_t flag;
    std::memcpy(&flag, FlagAt(object, offset), sizeof flag);
    return flag;
}

// ---------------------------------------------------------------- atomics

TOVUAtomicPluginData* AtomicDataAt(const void* object, int32_t offset) {
    return reinterpret_cast<TOVUAtomicPluginData*>(static_cast<uint8_t*>(const_cast<void*>(object)) + offset);
}

void* AtomicConstruct(void* object, int32_t offset, int32_t) {
    *AtomicDataAt(object, offset) = TOVUAtomicPluginData{};
    auto* atomic = static_cast<QpAtomic*>(object);
    // The atomic's own callback has to be saved before the next line replaces it. Later atomics
    // find the default set and leave it alone.
    if (SceneManager::GetDefaultAtomicSyncCallback() == nullptr)
        SceneManager::SetDefaultAtomicSyncCallback(atomic->object.sync);
    atomic->object.sync = SceneManager::AtomicSyncCallback;
    return object;
}

// The clone joins every node of the source, in the source's order.
void* AtomicCopy(void* dst, const void* src, int32_t offset, int32_t) {
    TOVUAtomicPluginData* to = AtomicDataAt(dst, offset);
    const TOVUAtomicPluginData* from = AtomicDataAt(src, offset);
    uint32_t count = 0;
    for (const KdNodeLink* link = from->links; link != nullptr; link = link->next) ++count;
    // Links go in at the head: add them last to first to keep the order.
    for (uint32_t i = count; i > 0; --i) {
        // Walks i - 1 steps from the head to reach the i-th link. For nodes A, B, C the passes
        // pick C, B, A, and head insertion then gives the clone A, B, C.
        const KdNodeLink* link = from->links;
        for (uint32_t j = 1; j < i; ++j) link = link->next;
        link->node->AddAtomic(static_cast<QpAtomic*>(dst), from->insertFlags);
    }
    // The remaining fields are copied one by one, without the links pointer: the clone has its own
    // list from the loop above, and copying the pointer would make two atomics share one list.
    to->insertFlags = from->insertFlags;
    to->inScene = from->inScene;
    to->moved = from->moved;
    std::memcpy(to->lastWorldSphere, from->lastWorldSphere, sizeof to->lastWorldSphere);
    return dst;
}

}  // namespace

// Looks the offset up on every call; loops over many materials should fetch it once and use
// QpTOVUMaterialDataAt.
TOVUMaterialPluginData* QpTOVUMaterialGetData(const QpMaterial* pMaterial) {
    return QpTOVUMaterialDataAt(pMaterial, QpMaterialGetPluginOffset(TOVU_MATERIAL_PLUGIN_ID));
}

TOVUMaterialPluginData* QpTOVUMaterialDataAt(const QpMaterial* pMaterial, int32_t offset) {
    if (pMaterial == nullptr || offset < 0) return nullptr;
    return MaterialDataAt(pMaterial, offset);
}

// Answers the whole 16-bit word, alpha-test and two-pass bits included, not just the shadow bit.
uint16_t GetMaterialShadowFlags(const QpMaterial* pMaterial) {
    const TOVUMaterialPluginData* data = QpTOVUMaterialGetData(pMaterial);
    return data != nullptr ? data->shaderFlags : 0;
}

// Replaces all the bits. To add the shadow bit to 0x000C, read the word first and pass 0x000D;
// passing 0x0001 would drop both alpha bits.
void SetMaterialShadowFlags(QpMaterial* pMaterial, uint16_t flags) {
    if (TOVUMaterialPluginData* data = QpTOVUMaterialGetData(pMaterial)) data->shaderFlags = flags;
}

// Takes over the caller's reference without an AddRef, on every path; null just clears the slot.
// To pass the object the material already holds, the caller must own a second reference, because
// the held one is released first.
void QpTOVUMaterialSetRenderObject(QpMaterial* pMaterial, MaterialRender* renderObject) {
    TOVUMaterialPluginData* data = QpTOVUMaterialGetData(pMaterial);
    if (data == nullptr) {
        if (renderObject != nullptr) renderObject->Release();
        return;
    }
    if (data->renderObject != nullptr) data->renderObject->Release();
    data->renderObject = renderObject;
}

uint32_t QpGeometryFlagGet(const QpGeometry* geometry) {
    return FlagOf(geometry, QpGeometryGetPluginOffset(GEOMETRY_FLAG_PLUGIN_ID));
}

// World sectors register the same id separately, so their offset is looked up on their own type
// and may differ from the geometry's.
uint32_t QpWorldSectorFlagGet(const QpWorldSector* sector) {
    return FlagOf(sector, QpWorldSectorGetPluginOffset(GEOMETRY_FLAG_PLUGIN_ID));
}

namespace TOVU {

bool QpGeometryFlagPluginAttach() {
    const int32_t size = static_cast<int32_t>(sizeof(uint32_t));
    // The chain stops at the first failure, and registrations made before it stay in place. No
    // destructor is given because the word owns nothing.
    return QpGeometryRegisterPlugin(size, GEOMETRY_FLAG_PLUGIN_ID, FlagConstruct, nullptr, FlagCopy) >= 0 &&
           QpGeometryRegisterPluginStream(GEOMETRY_FLAG_PLUGIN_ID, FlagRead, FlagWrite, FlagGetSize) >= 0 &&
           QpWorldSectorRegisterPlugin(size, GEOMETRY_FLAG_PLUGIN_ID, FlagConstruct, nullptr, FlagCopy) >= 0 &&
           QpWorldSectorRegisterPluginStream(GEOMETRY_FLAG_PLUGIN_ID, FlagRead, FlagWrite, FlagGetSize) >= 0;
}

bool QpTOVUMaterialPluginAttach() {
    // Unlike the flag word, this record needs a destructor, as it holds a reference to the render
    // object.
    return QpMaterialRegisterPlugin(static_cast<int32_t>(sizeof(TOVUMaterialPluginData)), TOVU_MATERIAL_PLUGIN_ID,
                                    MaterialConstruct, MaterialDestruct, MaterialCopy) >= 0 &&
           QpMaterialRegisterPluginStream(TOVU_MATERIAL_PLUGIN_ID, MaterialRead, MaterialWrite, MaterialGetSize) >= 0;
}

bool QpTOVUAtomicPluginAttach() {
    // No stream callbacks are registered, so node links and insert flags are not saved by this
    // extension.
    return QpAtomicRegisterPlugin(static_cast<int32_t>(sizeof(TOVUAtomicPluginData)), TOVU_ATOMIC_PLUGIN_ID,
                                  AtomicConstruct, nullptr, AtomicCopy) >= 0;
}

// The effects library keeps nothing on the engine instance: the plug-in only
// stamps its id, so open and close hand the instance back as it is.
void* PyraEngineKeep(void* pInstance, int32_t /*offset*/, int32_t /*size*/) { return pInstance; }

bool QpPyraPluginAttach() {
    // An answer of 0 counts as failure here, while the other attach functions accept it.
    if (QvEngineRegisterPlugin(0, PYRA_PLUGIN_ID, PyraEngineKeep, PyraEngineKeep) < 1) {
        ZU_WARNING(false, "TOVU::QpPyraPluginAttach: QvEngineRegisterPlugin failed");
        return false;
    }
    return true;
}

}  // namespace TOVU

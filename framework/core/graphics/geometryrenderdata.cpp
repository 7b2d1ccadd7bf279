// Geometry render data and the display-list routing of framework atomics.
#include "framework/core/graphics/geometryrenderdata.h"

#include <cstring>

#include "common/assert.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace {

// Attaches a render record to geometries and uses it to decide how an atomic is drawn.
// Registration stores the record's byte offset in g_offset, -1 until then, and the accessors turn
// that offset into a pointer inside the geometry, or answer null. Construct, Copy, Read, Write and
// Size are the hooks handed to the engine for the record. The stream carries flags and priority
// but no layer, so SetAtomicRenderLayer has to run after a read and before the draw for the flags
// to choose the layer.
int32_t g_offset = -1;

GeometryRenderData* Slot(void* object, int32_t offset) {
    return reinterpret_cast<GeometryRenderData*>(static_cast<uint8_t*>(object) + offset);
}

void* Construct(void* object, int32_t offset, int32_t) {
    // The values follow the field order: flags 0, layer 1, priority 0, extra 0 and two null
    // callbacks, so an untouched record draws in the default layer with the default callbacks.
    if (object != nullptr) *Slot(object, offset) = {0, GeometryRenderData::DEFAULT_LAYER, 0, 0, nullptr, nullptr};
    return object;
}

void* Copy(void* dst, const void* src, int32_t offset, int32_t) {
    // The whole record is copied, the callback pointers and the layer already chosen included, so
    // both geometries then use the same functions.
    if (dst != nullptr && src != nullptr) *Slot(dst, offset) = *Slot(const_cast<void*>(src), offset);
    return dst;
}

// Version 1: the flags and the priority (the extra word is not restored).
// Any other first word is the older 4-byte form: flags in its low 16 bits,
// the priority in its third byte. Bytes of the chunk past what a form holds
// are passed over, so the next extension starts where it should.
QvStream* Read(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    if (length < 4) return nullptr;
    uint8_t bytes[GEOMETRY_RENDER_DATA_STREAM_SIZE] = {};
    if (QvStreamRead(stream, bytes, 4) != 4) return nullptr;
    GeometryRenderData* data = Slot(object, offset);
    uint32_t consumed = 4;
    // The first word picks the form. The bytes 08 00 05 00 do not make 1, so they are the old form
    // and give flags 0x0008 and priority 5.
    if (LoadLE32(bytes) == GEOMETRY_RENDER_DATA_STREAM_VERSION) {
        // A version 1 chunk shorter than 12 bytes fails here, before the record has been changed.
        if (length < int32_t(GEOMETRY_RENDER_DATA_STREAM_SIZE) || QvStreamRead(stream, bytes + 4, 8) != 8)
            return nullptr;
        consumed = GEOMETRY_RENDER_DATA_STREAM_SIZE;
        data->flags = LoadLE16(bytes + 4);
        data->priority = bytes[8];
    } else {
        data->flags = LoadLE16(bytes);
        data->priority = bytes[2];
    }
    if (uint32_t(length) > consumed && QvStreamSkip(stream, uint32_t(length) - consumed) == nullptr) return nullptr;
    return stream;
}

QvStream* Write(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    const GeometryRenderData* data = Slot(const_cast<void*>(object), offset);
    // Zeroing the buffer matters because bytes 9 to 11 are not set below, yet go out with the
    // rest.
    uint8_t bytes[GEOMETRY_RENDER_DATA_STREAM_SIZE] = {};
    StoreLE32(bytes, GEOMETRY_RENDER_DATA_STREAM_VERSION);
    StoreLE16(bytes + 4, data->flags);
    StoreLE16(bytes + 6, data->extra);
    bytes[8] = data->priority;
    return QvStreamWrite(stream, bytes, sizeof bytes);
}

int32_t Size(const void* object, int32_t offset, int32_t) {
    return object != nullptr && offset > 0 ? int32_t(GEOMETRY_RENDER_DATA_STREAM_SIZE) : -1;
}

float DistanceToCamera(QvCamera* camera, QpAtomic* atomic) {
    QvV3d centre = QpAtomicGetBoundingSphere(atomic)->center;
    // The centre is in the atomic's own space until the frame's LTM moves it; without a frame it
    // is used as it stands.
    if (QvFrame* frame = QpAtomicGetFrame(atomic)) QvV3dTransformPoint(&centre, &centre, QvFrameGetLTM(frame));
    QvV3d eye = {0, 0, 0};
    if (QvFrame* frame = QvCameraGetFrame(camera)) eye = QvFrameGetLTM(frame)->pos;
    QvV3d d;
    QvV3dSub(&d, &centre, &eye);
    return QvV3dLength(&d);
}

}  // namespace

bool GeometryRenderDataPluginAttach() {
    g_offset = QpGeometryRegisterPlugin(static_cast<int32_t>(sizeof(GeometryRenderData)), GEOMETRY_RENDER_DATA_PLUGIN_ID,
                                        Construct, nullptr, Copy);
    if (g_offset < 0) return false;
    // The stream hooks belong to the plug-in registered above under the same id, so this call
    // comes second.
    return QpGeometryRegisterPluginStream(GEOMETRY_RENDER_DATA_PLUGIN_ID, Read, Write, Size) >= 0;
}

GeometryRenderData* GetGeometryRenderData(const QpGeometry* geometry) {
    if (geometry == nullptr || g_offset < 0) return nullptr;
    return Slot(const_cast<QpGeometry*>(geometry), g_offset);
}

GeometryRenderData* GetAtomicRenderData(const QpAtomic* atomic) {
    return atomic != nullptr ? GetGeometryRenderData(QpAtomicGetGeometry(atomic)) : nullptr;
}

void SetAtomicRenderLayer(QpAtomic* atomic) {
    GeometryRenderData* data = GetAtomicRenderData(atomic);
    if (data == nullptr) return;
    if (data->flags & GeometryRenderData::FLAG_LAYER_DISTANCE)
        data->layer = GeometryRenderData::DISTANCE_LAYER;
    else if (data->flags & GeometryRenderData::FLAG_LAYER_OVERLAY)
        data->layer = GeometryRenderData::OVERLAY_LAYER;
}

QpAtomic* DisplayListAtomicRenderCallBack(QpAtomic* atomic) {
    QvCamera* camera = QvCameraGetCurrentCamera();
    ZU_CHECK_MSG(camera != nullptr, atomic, "spCamera");
    TOVU::QpDisplayList* list = QpDisplayListFromCamera(camera);
    const GeometryRenderData* data = GetAtomicRenderData(atomic);
    if (list == nullptr || data == nullptr) {
        // Drawn at once, through the multipass slot when it is set.
        if (data != nullptr && data->execute != nullptr)
            data->execute(atomic);
        else
            AtomicDefaultRenderCallBack(atomic);
        return atomic;
    }
    if (data->flags & GeometryRenderData::FLAG_HIDDEN) return atomic;
    // In layer 3 the scaled distance replaces the stored priority, and the cast drops the
    // fraction: 12.37 units give 123. Other layers use the record's own byte.
    const uint32_t priority = data->layer == GeometryRenderData::DISTANCE_LAYER
                                  ? static_cast<uint32_t>(DistanceToCamera(camera, atomic) * float(DISTANCE_PRIORITY_SCALE))
                                  : data->priority;
    // The two callbacks are chosen separately, so a record may set execute and still get the empty
    // release. The element data is the atomic's address, so the atomic must stay alive until the
    // list has executed the element.
    const bool added = TOVU::QpDisplayListAddElement(list, atomic, data->execute ? data->execute : AtomicCallbackExecute,
                                                     data->release ? data->release : AtomicCallbackRelease,
                                                     data->layer, priority);
    ZU_WARNING(added, "QpDisplayListAddElement failed");
    return atomic;
}

int32_t AtomicCallbackExecute(void* pData) {
    ZU_ASSERT_MSG(pData != nullptr, "Bad user data");
    if (pData != nullptr) AtomicDefaultRenderCallBack(static_cast<QpAtomic*>(pData));
    return 1;
}

// Nothing is freed, since the element data is the atomic itself and not memory made for the list.
void AtomicCallbackRelease(void*) {}

// Pick regions: invisible objects with a closed path that answer hit tests
// through the inverse of their local transform; their chunk.
#include <cstring>

#include "vandre/src/qvchunk.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dobject.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/tool/2d/qz2dpriv.h"
#include "vandre/tool/2d/qz2dscene.h"

// Keeps a closed path together with the inverse of the object's LTM, so that a point can be tested
// in the path's own coordinates. Rendering draws nothing; it refreshes that inverse when the LTM
// was rebuilt, and the hit test refuses to run while the LTM is marked dirty. The stream functions
// store the object base and then the path chunks, and reading sets up a fresh path before filling
// it.
#define QZ2DPICKREGION(region, ...)                                                          \
    QZ2DCHECK((region) != nullptr && (region)->type == qz2DOBJECTTYPEPICKREGION,            \
              "qz2DOBJECTTYPEPICKREGION == pickRegion->type", __VA_ARGS__)

Qz2dObject* Qz2dPickRegionCreate() {
    Qz2dObject* region = _qz2dObjectCreate();
    if (region == nullptr) return nullptr;
    _qz2dObjectInit(region, qz2DOBJECTTYPEPICKREGION);
    if (_qz2dPickRegionInit(region) == nullptr) {
        _qz2dObjectDestroyAfterRealloc(region);
        return nullptr;
    }
    return region;
}

Qz2dObject* _qz2dPickRegionInit(Qz2dObject* pickRegion) {
    QZ2DPICKREGION(pickRegion, nullptr);
    // Overwrites the path pointer without freeing it, so the record must not own a path when this
    // is called.
    qz2dPickRegionData& data = pickRegion->data.pickRegion;
    data.path = Qz2dPathCreate();
    QZ2DCHECK(data.path != nullptr, "pickRegion->data.pickRegion.path", nullptr);
    QvMatrixSetIdentity(&data.transformation);
    pickRegion->flag &= ~Qz2dObjectIsLocked;
    return pickRegion;
}

bool Qz2dPickRegionDestroy(Qz2dObject* pickRegion) {
    QZ2DPICKREGION(pickRegion, false);
    _qz2dObjectDestroy(pickRegion);
    return true;
}

bool _qz2dPickRegionDestruct(Qz2dObject* pickRegion) {
    QZ2DPICKREGION(pickRegion, false);
    qz2dPickRegionData& data = pickRegion->data.pickRegion;
    if (data.path != nullptr) Qz2dPathDestroy(data.path);
    // Nulled so that a second destruct finds nothing to free.
    data.path = nullptr;
    return true;
}

Qz2dPath* Qz2dPickRegionGetPath(Qz2dObject* pickRegion) {
    QZ2DPICKREGION(pickRegion, nullptr);
    return pickRegion->data.pickRegion.path;
}

bool Qz2dPickRegionIsPointIn(const Qz2dObject* pickRegion, const QvV2d* point) {
    QZ2DPICKREGION(pickRegion, false);
    QZ2DCHECK(point != nullptr, "point", false);
    // The stored inverse belongs to the last LTM built; while the dirty flag is set it may not
    // match, so a render or Qz2dSceneUpdateLTM has to come first.
    QZ2DCHECK(Qz2dObjectDirtyLTM != (Qz2dObjectDirtyLTM & pickRegion->flag),
              "Qz2dObjectDirtyLTM != (Qz2dObjectDirtyLTM & pickRegion->flag)", false);
    if (!(pickRegion->flag & Qz2dObjectVisible)) return false;
    const Qz2dPath* path = pickRegion->data.pickRegion.path;
    // An open path has no inside and never answers a hit.
    if (path == nullptr || !path->closed) return false;
    const QvV3d in = {point->x, point->y, 0.0f};
    QvV3d local = {};
    // If the LTM moves the path by (10, 5), the inverse takes the point (12, 8) to (2, 3), and
    // that is what is tested against the untransformed nodes.
    QvV3dTransformPoint(&local, &in, &pickRegion->data.pickRegion.transformation);
    const QvV2d at = {local.x, local.y};
    return QvV2dIsInPath(&at, path);
}

Qz2dObject* _qz2dPickRegionRender(Qz2dObject* object) {
    QZ2DPICKREGION(object, nullptr);
    if (!(object->flag & Qz2dObjectVisible)) return object;
    bool rebuilt = false;
    // The pop below matches a push that succeeded; on failure the function leaves without one.
    if (!_qz2dObjectPushTransform(object, &rebuilt)) return object;
    // The inverse is worked out again only when the LTM changed; an invisible region has returned
    // above and keeps its old one.
    if (rebuilt) QvMatrixInvert(&object->data.pickRegion.transformation, &object->LTM);
    Qz2dCTMPop();
    return object;
}

uint32_t _qz2dPickRegionStreamGetSize(const Qz2dObject* pickRegion) {
    QZ2DPICKREGION(pickRegion, 0);
    const Qz2dPath* path = pickRegion->data.pickRegion.path;
    return _qz2dObjectBaseStreamGetSize(pickRegion) + (path != nullptr ? Qz2dPathStreamGetSize(path) : 0);
}

const Qz2dObject* _qz2dPickRegionStreamWrite(const Qz2dObject* pickRegion, QvStream* stream) {
    QZ2DPICKREGION(pickRegion, nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    const Qz2dPath* path = pickRegion->data.pickRegion.path;
    QZ2DCHECK(path != nullptr, "pickRegion->data.pickRegion.path", nullptr);
    // The reader expects the base ahead of the path chunks, so this order is fixed.
    if (_qz2dObjectBaseStreamWrite(pickRegion, stream) == nullptr) return nullptr;
    return Qz2dPathStreamWrite(path, stream) != nullptr ? pickRegion : nullptr;
}

Qz2dObject* _qz2dPickRegionStreamReadTo(Qz2dObject* pickRegion, QvStream* stream) {
    QZ2DPICKREGION(pickRegion, nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    qz2dPickRegionData& data = pickRegion->data.pickRegion;
    std::memset(static_cast<void*>(&data), 0, sizeof data);
    if (_qz2dPickRegionInit(pickRegion) == nullptr) return nullptr;
    // Finding the chunk consumes its header, as _qz2dPathStreamReadTo requires. The path is
    // unlocked first because that reader stores the nodes as a bare array.
    if (!QvStreamFindChunk(stream, qz2dPATHCHUNK, nullptr, nullptr) ||
        _qz2dPathStreamReadTo(Qz2dPathUnlock(data.path), stream) == nullptr) {
        // Releases the path together with any sub-paths already read into it.
        _qz2dPickRegionDestruct(pickRegion);
        return nullptr;
    }
    return pickRegion;
}

uint32_t Qz2dPickRegionStreamGetSize(const Qz2dObject* pickRegion) {
    return _qz2dPickRegionStreamGetSize(pickRegion);
}

const Qz2dObject* Qz2dPickRegionStreamWrite(const Qz2dObject* pickRegion, QvStream* stream) {
    QZ2DPICKREGION(pickRegion, nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    if (_qvStreamWriteVersionedChunkHeader(stream, qz2dPICKREGIONCHUNK,
                                           Qz2dPickRegionStreamGetSize(pickRegion),
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    return _qz2dPickRegionStreamWrite(pickRegion, stream);
}

Qz2dObject* Qz2dPickRegionStreamRead(QvStream* stream) {
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    Qz2dObject* region = _qz2dObjectCreate();
    if (region == nullptr) return nullptr;
    _qz2dObjectInit(region, qz2DOBJECTTYPEPICKREGION);
    // The base read fills in the type, so it is compared again before the pick region data is
    // touched.
    if (_qz2dObjectBaseStreamReadTo(region, stream) == nullptr ||
        region->type != qz2DOBJECTTYPEPICKREGION ||
        _qz2dPickRegionStreamReadTo(region, stream) == nullptr) {
        _qz2dObjectDestroyAfterRealloc(region);
        return nullptr;
    }
    return region;
}

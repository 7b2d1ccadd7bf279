/*
 * Registers the world plug-ins and the framework's extensions, reads and clones materials from a
 * stream, and supplies one shared material list. Registration has to come before any reading,
 * because a chunk's extension data reaches only plug-ins that are already attached.
 */
#include "tests/fuzz/worldfuzz.h"

#include "framework/core/graphics/frameworkplugins.h"
#include "modules/zone/zonemeshdata.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"

namespace fuzz {
namespace {

// Accepts whatever rights values the input carries, so no callback turns a material, atomic, world
// or sector down.
bool AcceptRights(void*, int32_t, int32_t, uint32_t) { return true; }

}  // namespace

void RegisterWorld() {
    QpWorldPluginAttach();
    QpMaterialSetStreamRightsCallBack(qpRIGHTTORENDERID, AcceptRights);
    QpAtomicSetStreamRightsCallBack(qpRIGHTTORENDERID, AcceptRights);
    QpWorldSetStreamRightsCallBack(qpRIGHTTORENDERID, AcceptRights);
    QpWorldSectorSetStreamRightsCallBack(qpRIGHTTORENDERID, AcceptRights);
    // The framework's streamed extensions of geometry, materials, atomics and
    // sectors.
    GeometryRenderDataPluginAttach();
    TOVU::QpGeometryFlagPluginAttach();
    TOVU::QpTOVUMaterialPluginAttach();
    TOVU::QpTOVUAtomicPluginAttach();
    TOVU::QpLtMap2PluginAttach();
    ZoneMeshPluginAttach();
}

void ReadMaterialAndClone(QvStream* stream, uint32_t) {
    QpMaterial* material = QpMaterialStreamRead(stream);
    if (material == nullptr) return;
    // A failed clone is tolerated, and the original is destroyed either way.
    if (QpMaterial* copy = QpMaterialClone(material)) QpMaterialDestroy(copy);
    QpMaterialDestroy(material);
}

const QpMaterialList* WorldMaterials() {
    static QpMaterialList list = [] {
        QpMaterialList made;
        _qpMaterialListInitialize(&made);
        for (int i = 0; i < 3; ++i) {
            QpMaterial* material = QpMaterialCreate();
            if (material == nullptr) break;
            _qpMaterialListAppendMaterial(&made, material);
            // Gives up the creator's reference only; the list is used long after this, so it must
            // hold its own.
            QpMaterialDestroy(material);
        }
        return made;
    }();
    return &list;
}

}  // namespace fuzz

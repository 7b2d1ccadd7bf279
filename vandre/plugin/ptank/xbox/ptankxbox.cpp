// The console create callback of particle tanks.
#include "vandre/plugin/ptank/xbox/ptankxbox.h"

#include "vandre/plugin/ptank/ptank.h"

#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace {

constexpr uint32_t colourFlags = qpPTANKDFLAGPARTCOLOR | qpPTANKDFLAGVTXCOLOR | qpPTANKDFLAGCNSVTXCOLOR;
constexpr uint32_t texCoordFlags = qpPTANKDFLAGVTX2TEXCOORDS | qpPTANKDFLAGVTX4TEXCOORDS |
                                   qpPTANKDFLAGCNSVTX2TEXCOORDS | qpPTANKDFLAGCNSVTX4TEXCOORDS;

uint32_t GeometryFlags(uint32_t dataFlags) {
    uint32_t flags = qpGEOMETRYPOSITIONS;
    if (dataFlags & qpPTANKDFLAGPARTNORMAL)
        flags = qpGEOMETRYPOSITIONS | qpGEOMETRYNORMALS | qpGEOMETRYLIT | qpGEOMETRYMATERIALCOLOR;
    if (dataFlags & colourFlags) flags |= qpGEOMETRYPRELIT;
    if (dataFlags & texCoordFlags) flags |= qpGEOMETRYTEXTURED;
    return flags;
}

}  // namespace

bool qpPTankXboxCreate(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t, uint32_t dataFlags,
                       uint32_t platFlags) {
    QpGeometry* geometry = QpGeometryCreateSpace(1.0f);
    if (geometry == nullptr) return false;
    QpGeometrySetFlags(geometry, GeometryFlags(dataFlags));
    QpMaterial* material = QpMaterialCreate();
    if (material == nullptr) {
        QpGeometryDestroy(geometry);
        return false;
    }
    const QpSurfaceProperties surface = {0.3f, 1.0f, 1.0f};
    QpMaterialSetSurfaceProperties(material, &surface);
    // A triangle outside the geometry puts the material into its list.
    QpTriangle outside = {};
    const bool listed = QpGeometryTriangleSetMaterial(geometry, &outside, material) != nullptr;
    QpMaterialDestroy(material);
    if (!listed) {
        QpGeometryDestroy(geometry);
        return false;
    }
    QpAtomicSetGeometry(atomic, geometry, 0);
    QpGeometryDestroy(geometry);
    const QvRGBA black = {0, 0, 0, 255};
    QpPTankAtomicSetConstantColor(atomic, &black);
    // The quad path builds its quads through the generic callbacks.
    if (platFlags != qpPTANKXBOXOPTIMISED) _qpPTankGENInstanceSelectCB(atomic);
    publicData->userData = nullptr;
    return true;
}

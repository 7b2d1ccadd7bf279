// The skin plug-in's console side: platform data, the pipeline getter,
// light-callback setter and ambient colour.
#include "vandre/plugin/skin2/xbox/qpskinxbox.h"

#include <cstring>

#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/world/qpgeometry.h"

float SkinAmbientColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};

QpGeometry* _qpSkinInitialize(QpGeometry* geometry) {
    QpSkin* skin = QpSkinGeometryGetSkin(geometry);
    if (skin == nullptr) return nullptr;
    if ((QpGeometryGetFlags(geometry) & qpGEOMETRYNATIVE) != 0) return geometry;
    QpSkinXboxPlatformData& p = skin->platformData;
    p.numBonesUsed = 0;
    p.maxWeightsUsed = 0;
    p.weightBuffer = nullptr;
    p.stride = 0;
    bool used[256] = {};
    const uint32_t numVertices = uint32_t(QpGeometryGetNumVertices(geometry));
    for (uint32_t v = 0; v < numVertices; ++v) {
        const float* weights = &skin->vertexMaps.matrixWeights[v].w0;
        for (int32_t j = 0; j < 4; ++j) {
            int32_t word;
            std::memcpy(&word, &weights[j], sizeof word);
            if (word < qpSKINXBOXWEIGHTTHRESHOLD) continue;
            used[(skin->vertexMaps.matrixIndices[v] >> (8 * j)) & 0xFF] = true;
            if (p.maxWeightsUsed < j + 1) p.maxWeightsUsed = j + 1;
        }
    }
    // Every weight packing to 0 would leave nothing to draw with.
    QVCHECK(skin->platformData.maxWeightsUsed > 0, nullptr);
    for (int32_t i = 0; i < 256; ++i) p.matrixIndexMap[i] = p.bonePaletteIndexMap[i] = -1;
    for (int32_t bone = 0; bone < 256; ++bone) {
        if (!used[bone]) continue;
        p.bonePaletteIndexMap[bone] = p.numBonesUsed;
        p.matrixIndexMap[p.numBonesUsed++] = bone;
    }
    for (int32_t& slot : p.bonePaletteIndexMap)
        if (slot == -1) slot = 0;
    return geometry;
}

QpGeometry* _qpSkinDeinitialize(QpGeometry* geometry) {
    QpSkin* skin = QpSkinGeometryGetSkin(geometry);
    if (skin == nullptr) return geometry;
    // The weight buffer is made by instancing, which is not built yet.
    skin->platformData.weightBuffer = nullptr;
    skin->platformData.stride = 0;
    return geometry;
}

int32_t _qpXboxSkinGetNumBonesUsed(const QpSkin* skin) {
    QVCHECK(skin, 0);
    return skin->platformData.numBonesUsed;
}

const int32_t* _qpXboxSkinGetMatrixIndexMap(const QpSkin* skin) {
    QVCHECK(skin, nullptr);
    return skin->platformData.matrixIndexMap;
}

QxPipeline* QpSkinGetXboxPipeline(int32_t /*kind*/) { return nullptr; }

void QxXboxSkinAllInOneSetEnumerateLightsCallBack(QxPipelineNode* /*node*/,
                                                   QxXboxSkinEnumerateLightsCallBack /*callback*/) {}

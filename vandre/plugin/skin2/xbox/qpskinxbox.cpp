// The skin plug-in's console side: platform data and the ambient colour.
#include "vandre/plugin/skin2/xbox/qpskinxbox.h"

#include <cstring>

#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/world/qpgeometry.h"

// Scans the vertices once to find which bones and weight slots matter, then numbers those bones as
// palette slots. _qpSkinXboxStream1Bytes packs with the resulting maps and maxWeightsUsed, so for
// a non-native geometry this has to run first. A native geometry returns early with its platform
// data untouched.
QpGeometry* _qpSkinInitialize(QpGeometry* geometry) {
    QpSkin* skin = QpSkinGeometryGetSkin(geometry);
    if (skin == nullptr) return nullptr;
    if ((QpGeometryGetFlags(geometry) & qpGEOMETRYNATIVE) != 0) return geometry;
    QpSkinXboxPlatformData& p = skin->platformData;
    p.numBonesUsed = 0;
    p.maxWeightsUsed = 0;
    // Overwritten without a release, so a buffer still held must go through _qpSkinDeinitialize
    // beforehand.
    p.weightBuffer = nullptr;
    p.stride = 0;
    bool used[256] = {};
    const uint32_t numVertices = uint32_t(QpGeometryGetNumVertices(geometry));
    for (uint32_t v = 0; v < numVertices; ++v) {
        const float* weights = &skin->vertexMaps.matrixWeights[v].w0;
        for (int32_t j = 0; j < 4; ++j) {
            int32_t word;
            std::memcpy(&word, &weights[j], sizeof word);
            // Comparing the float's bits as a signed integer also skips negative weights, whose
            // sign bit makes the word negative.
            if (word < qpSKINXBOXWEIGHTTHRESHOLD) continue;
            used[(skin->vertexMaps.matrixIndices[v] >> (8 * j)) & 0xFF] = true;
            // The highest slot in use plus one, not a count: a vertex weighted only in slot 2
            // gives 3.
            if (p.maxWeightsUsed < j + 1) p.maxWeightsUsed = j + 1;
        }
    }
    // Every weight packing to 0 would leave nothing to draw with.
    QVCHECK(skin->platformData.maxWeightsUsed > 0, nullptr);
    for (int32_t i = 0; i < 256; ++i) p.matrixIndexMap[i] = p.bonePaletteIndexMap[i] = -1;
    // With bones 2 and 7 used, bone 2 gets slot 0 and bone 7 slot 1, so matrixIndexMap starts 2,
    // 7.
    for (int32_t bone = 0; bone < 256; ++bone) {
        if (!used[bone]) continue;
        p.bonePaletteIndexMap[bone] = p.numBonesUsed;
        p.matrixIndexMap[p.numBonesUsed++] = bone;
    }
    // Weightless indices are still packed into stream 1, so they need a valid slot rather than -1.
    for (int32_t& slot : p.bonePaletteIndexMap)
        if (slot == -1) slot = 0;
    return geometry;
}

// The bone maps and maxWeightsUsed survive; only the buffer and stride are reset.
QpGeometry* _qpSkinDeinitialize(QpGeometry* geometry) {
    QpSkin* skin = QpSkinGeometryGetSkin(geometry);
    if (skin == nullptr) return geometry;
    if (skin->platformData.weightBuffer != nullptr)
        QvXbReleaseVertexBuffer(static_cast<QvXbVertexBuffer*>(skin->platformData.weightBuffer));
    skin->platformData.weightBuffer = nullptr;
    skin->platformData.stride = 0;
    return geometry;
}

// 1.0 gives 255 and 0.5 gives 128; nothing is clamped, so weights must lie within 0 to 1.
uint8_t Weight2PackedWeight(float weight) { return static_cast<uint8_t>(weight * 255.0f + 0.5f); }

std::vector<uint8_t> _qpSkinXboxStream1Bytes(QpSkin* skin, uint32_t numVertices) {
    const uint32_t k = uint32_t(skin->platformData.maxWeightsUsed);
    std::vector<uint8_t> bytes(size_t(numVertices) * 3 * k);
    uint8_t* remap = skin->skinSplitData.matrixRemapIndices;
    const bool split = skin->skinSplitData.numMeshes != 0 && remap != nullptr;
    if (split && skin->boneData.numBones > 0 && remap[0] >= skin->platformData.numBonesUsed) remap[0] = 0;
    uint8_t* out = bytes.data();
    for (uint32_t v = 0; v < numVertices; ++v, out += 3 * k) {
        const float* w = &skin->vertexMaps.matrixWeights[v].w0;
        for (uint32_t j = 0; j < k; ++j) {
            const uint32_t bone = (skin->vertexMaps.matrixIndices[v] >> (8 * j)) & 0xFF;
            const uint32_t slot = split ? remap[bone] : uint32_t(skin->platformData.bonePaletteIndexMap[bone]);
            // Slot 255 gives 765, which needs two bytes, stored low byte first.
            const uint16_t offset = uint16_t(slot * 3);
            out[j] = Weight2PackedWeight(w[j]);
            // With k = 2, bytes 0 and 1 are weights, 2-3 and 4-5 the offsets.
            out[k + 2 * j] = uint8_t(offset);
            out[k + 2 * j + 1] = uint8_t(offset >> 8);
        }
    }
    return bytes;
}

int32_t _qpXboxSkinGetNumBonesUsed(const QpSkin* skin) {
    QVCHECK(skin, 0);
    return skin->platformData.numBonesUsed;
}

// After _qpSkinInitialize, entries from numBonesUsed on are -1, so that count bounds a walk.
const int32_t* _qpXboxSkinGetMatrixIndexMap(const QpSkin* skin) {
    QVCHECK(skin, nullptr);
    return skin->platformData.matrixIndexMap;
}

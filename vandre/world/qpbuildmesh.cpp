// Build meshes, the material grouping order, the method registry, the
// triangle-list generator and the trivial strip method.
#include "vandre/world/qpbuildmesh.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpworld.h"

namespace {

constexpr uint32_t textureScratchHint = 0x10006;

// The index of value among the distinct values met so far, appended when new.
uint16_t DistinctIndex(const void** array, uint16_t* count, const void* value) {
    // Indices follow the order of first appearance: values A, B, A, C come back as 0, 1, 0, 2.
    // Null is a value like the others, so all materials without a texture share one index. The
    // array has no bound check here; the caller must give it room for every distinct value.
    for (uint16_t i = 0; i < *count; ++i)
        if (array[i] == value) return i;
    array[*count] = value;
    return (*count)++;
}

constexpr uint32_t buildMeshHint = 0x30502;       // the build mesh record
constexpr uint32_t buildTrianglesHint = 0x1030502;  // its array, which grows
constexpr uint32_t scratchHint = 0x10502;         // within one build

struct TriStripMethod {
    QpMeshTriStripMethod method;
    void* data;
};
// One setting for the whole module, read by _qpMeshOptimise. Its method is never null, because the
// setter puts the default back in place of a null one.
TriStripMethod triStripMethod = {QpBuildMeshGenerateDefaultTriStrip, nullptr};

// Takes the size in 64 bits so that a request too large for the allocator's 32-bit size is refused
// as out of memory instead of being cut down to a smaller block. The caller frees the block.
void* Scratch(uint64_t bytes) {
    void* block = bytes <= UINT32_MAX ? QvMalloc(static_cast<uint32_t>(bytes), scratchHint) : nullptr;
    if (block == nullptr) QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
    return block;
}

// Blended triangles are drawn after the others.
uint32_t BlendBit(const QpMaterial* material) {
    // A triangle without a material sorts with the unblended ones.
    if (material == nullptr) return 0;
    if (material->color.alpha != 255) return 1;
    if (material->texture != nullptr) {
        const QvRaster* raster = QvTextureGetRaster(material->texture);
        if (raster != nullptr) {
            // Only bits 8 to 11 decide: a format of 0x520 gives 0x500 and counts as blended, while
            // 0x620 gives 0x600 and does not.
            const int32_t format = QvRasterGetFormat(raster) & 0xF00;
            if (format == 0x100 || format == 0x300 || format == 0x500) return 1;
        }
    }
    return 0;
}

// Triangles of one material have equal keys, so they stay together.
bool SortsBefore(const QpBuildMeshTriangle* a, const QpBuildMeshTriangle* b) {
    // The blend bit leads, so it outweighs every grouping below it. After it come raster, pipeline
    // and texture, which keeps meshes that share them next to each other; matIndex comes last and
    // separates materials that agree in all the rest.
    return std::make_tuple(BlendBit(a->material), a->rasterIndex, a->pipelineIndex,
                           a->textureIndex, a->matIndex) <
           std::make_tuple(BlendBit(b->material), b->rasterIndex, b->pipelineIndex,
                           b->textureIndex, b->matIndex);
}

// Reorders one mesh's triangles into passes of triangles that share no
// vertex with each other. Left in its order when the scratch cannot be had.
void ReorderTriangleList(QpMesh* mesh) {
    // The OR of all indices is never smaller than the largest of them, so it serves as a bound for
    // the bit array. Indices 5 and 34 give 39, hence 39 / 32 + 1 = 2 words, and vertex 34 is bit 2
    // of word 1.
    uint32_t bound = 0;
    for (uint32_t i = 0; i < mesh->numIndices; ++i) bound |= mesh->indices[i];
    const uint32_t words = bound / 32 + 1;
    auto* marks = static_cast<uint32_t*>(QvMalloc(words * 4, scratchHint));
    auto* copy = static_cast<uint16_t*>(QvMalloc(mesh->numIndices * 2, scratchHint));
    // Either block may have been obtained without the other, so each is released on its own. The
    // mesh has not been touched yet and stays valid as it is.
    if (marks == nullptr || copy == nullptr) {
        if (marks != nullptr) QvFree(marks);
        if (copy != nullptr) QvFree(copy);
        return;
    }
    // The result is written over mesh->indices from the front, so the triangles must be read from
    // a copy that also records which of them are placed.
    std::memcpy(copy, mesh->indices, mesh->numIndices * 2);

    constexpr uint16_t placed = 0xFFFF;
    const auto marked = [marks](uint16_t v) { return (marks[v / 32] >> (v % 32)) & 1; };
    const uint32_t numTriangles = mesh->numIndices / 3;
    uint32_t out = 0;
    uint32_t firstLeft = 0;  // every triangle before it is placed
    // Each turn is one pass. With the marks cleared, the first triangle left is always accepted,
    // so every pass places at least one and the loop ends. Triangles (0,1,2), (2,1,3), (4,5,6)
    // come out as the first and third in pass one, then the second in pass two.
    while (out < numTriangles * 3) {
        std::memset(marks, 0, words * 4);
        // Needs no end test of its own: while out is short of the total, a triangle that is not
        // yet placed lies ahead.
        while (copy[3 * firstLeft] == placed && copy[3 * firstLeft + 1] == placed &&
               copy[3 * firstLeft + 2] == placed)
            ++firstLeft;
        for (uint32_t t = firstLeft; t < numTriangles; ++t) {
            uint16_t* tri = copy + 3 * t;
            if (tri[0] == placed && tri[1] == placed && tri[2] == placed) continue;
            // All three corners are tested before any is marked, so a triangle that names one
            // vertex twice does not block itself.
            if (marked(tri[0]) || marked(tri[1]) || marked(tri[2])) continue;
            for (int k = 0; k < 3; ++k) {
                marks[tri[k] / 32] |= 1u << (tri[k] % 32);
                mesh->indices[out++] = tri[k];
                tri[k] = placed;
            }
        }
    }
    QvFree(marks);
    QvFree(copy);
}

}  // namespace

// bufferSize only reserves room; the mesh starts with no triangles. With 0 no array is allocated,
// and the first triangle added creates it.
QpBuildMesh* _qpBuildMeshCreate(uint32_t bufferSize) {
    QVASSERT(_qpMeshModuleOpen());
    QvFreeList* freeList = _qpMeshBuildMeshFreeList();
    QVCHECK(freeList != nullptr, nullptr);
    auto* buildMesh = static_cast<QpBuildMesh*>(QVSRCGLOBAL(objectAlloc)(freeList, buildMeshHint));
    if (buildMesh == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(sizeof(QpBuildMesh)));
        return nullptr;
    }
    *buildMesh = {0, 0, nullptr};
    if (bufferSize > 0) {
        const uint64_t bytes = uint64_t{bufferSize} * sizeof(QpBuildMeshTriangle);
        buildMesh->triangles = static_cast<QpBuildMeshTriangle*>(
            bytes <= UINT32_MAX ? QvMalloc(static_cast<uint32_t>(bytes), buildTrianglesHint)
                                : nullptr);
        if (buildMesh->triangles == nullptr) {
            QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
            // The record goes back to its free list, so a failed create leaves nothing behind.
            QVSRCGLOBAL(objectFree)(freeList, buildMesh);
            return nullptr;
        }
        buildMesh->triangleSpace = bufferSize;
    }
    return buildMesh;
}

bool _qpBuildMeshDestroy(QpBuildMesh* buildMesh) {
    QVCHECK(buildMesh != nullptr, false);
    if (buildMesh->triangles != nullptr) QvFree(buildMesh->triangles);
    QvFreeList* freeList = _qpMeshBuildMeshFreeList();
    if (freeList != nullptr) QVSRCGLOBAL(objectFree)(freeList, buildMesh);
    return true;
}

QpBuildMesh* _qpBuildMeshAddTriangle(QpBuildMesh* buildMesh, QpMaterial* material,
                                     int32_t vert1, int32_t vert2, int32_t vert3,
                                     uint16_t matIndex, uint16_t textureIndex,
                                     uint16_t rasterIndex, uint16_t pipelineIndex) {
    QVCHECK(buildMesh != nullptr, nullptr);
    // Beyond the reserved space the array grows by a single entry per call: with room for 4, the
    // fifth triangle asks for 5 entries and the sixth for 6. A caller that knows its count saves
    // these resizes by passing it to _qpBuildMeshCreate.
    if (buildMesh->numTriangles >= buildMesh->triangleSpace) {
        const uint64_t bytes = (uint64_t{buildMesh->triangleSpace} + 1) * sizeof(QpBuildMeshTriangle);
        void* block = nullptr;
        if (bytes <= UINT32_MAX)
            block = buildMesh->triangles != nullptr
                        ? QvResize(buildMesh->triangles, static_cast<uint32_t>(bytes),
                                   buildTrianglesHint)
                        : QvMalloc(static_cast<uint32_t>(bytes), buildTrianglesHint);
        if (block == nullptr) {
            QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
            return nullptr;
        }
        // The pointer and the space change only after the allocation succeeded, so they keep
        // describing the same array. The array may have moved, so pointers to triangles taken
        // before this call must not be kept.
        buildMesh->triangles = static_cast<QpBuildMeshTriangle*>(block);
        ++buildMesh->triangleSpace;
    }
    QpBuildMeshTriangle& triangle = buildMesh->triangles[buildMesh->numTriangles++];
    // Vertex indices are kept in 16 bits; the caller has to pass values that fit.
    triangle.vertIndex[0] = static_cast<uint16_t>(vert1);
    triangle.vertIndex[1] = static_cast<uint16_t>(vert2);
    triangle.vertIndex[2] = static_cast<uint16_t>(vert3);
    triangle.material = material;
    triangle.matIndex = matIndex;
    triangle.textureIndex = textureIndex;
    triangle.rasterIndex = rasterIndex;
    triangle.pipelineIndex = pipelineIndex;
    return buildMesh;
}

// Sorts pointers and leaves the triangle array in its order. The result points into that array, so
// it is usable only while the build mesh lives and gains no triangles. The caller frees it with
// QvFree.
QpBuildMeshTriangle** _qpBuildMeshSortTriangles(QpBuildMesh* buildMesh) {
    const uint32_t n = buildMesh->numTriangles;
    auto** sorted = static_cast<QpBuildMeshTriangle**>(Scratch(uint64_t{n} * sizeof(void*)));
    if (sorted == nullptr) return nullptr;
    for (uint32_t i = 0; i < n; ++i) sorted[i] = buildMesh->triangles + i;
    // A stable sort keeps triangles with equal keys in the order they were added, so the same
    // input gives the same meshes.
    std::stable_sort(sorted, sorted + n, SortsBefore);
    return sorted;
}

QpMeshHeader* _qpBuildMeshHeaderAlloc(uint64_t numMeshes, uint64_t numIndices, uint32_t flags,
                                      uint16_t serialNum) {
    const uint64_t bytes = _qpMeshHeaderBlockSize(numMeshes, numIndices);
    // The counts arrive in 64 bits and are checked before they are narrowed. 70000 meshes are
    // refused because numMeshes holds 16 bits, and 1500000000 triangles because their 4500000000
    // indices exceed 32 bits.
    QpMeshHeader* header = numMeshes <= UINT16_MAX && numIndices <= UINT32_MAX && bytes <= UINT32_MAX
                               ? _qpMeshHeaderCreate(static_cast<uint32_t>(bytes))
                               : nullptr;
    if (header == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
        return nullptr;
    }
    header->flags = flags;
    header->numMeshes = static_cast<uint16_t>(numMeshes);
    header->serialNum = serialNum;
    header->totalIndicesInMesh = static_cast<uint32_t>(numIndices);
    header->firstMeshOffset = 0;
    return header;
}

// Takes over the build mesh when it succeeds, including the empty case. On null the build mesh is
// still the caller's to destroy.
QpMeshHeader* _qpMeshOptimise(QpBuildMesh* buildMesh, uint32_t flags) {
    QVCHECK(buildMesh != nullptr, nullptr);
    if (buildMesh->numTriangles == 0) {
        _qpBuildMeshDestroy(buildMesh);
        // This is the shared global header, not a block allocated for this call.
        return &qpMeshEmptyHeader;
    }
    QVASSERT(triStripMethod.method);
    // Bit 0 of flags selects the installed strip method; without it the triangle list is
    // generated.
    QpMeshHeader* header = (flags & 1) != 0
                               ? triStripMethod.method(buildMesh, triStripMethod.data)
                               : _qpTriListMeshGenerate(buildMesh, nullptr);
    if (header != nullptr) _qpBuildMeshDestroy(buildMesh);
    return header;
}

bool QpMeshSetTriStripMethod(QpMeshTriStripMethod method, void* data) {
    // A null method restores the default, and the data passed with it is dropped.
    triStripMethod = method != nullptr ? TriStripMethod{method, data}
                                       : TriStripMethod{QpBuildMeshGenerateDefaultTriStrip, nullptr};
    return true;
}

bool QpMeshGetTriStripMethod(QpMeshTriStripMethod* method, void** data) {
    if (method != nullptr) *method = triStripMethod.method;
    if (data != nullptr) *data = triStripMethod.data;
    return true;
}

QpMeshHeader* _qpTriListMeshGenerate(QpBuildMesh* buildMesh, void* /*data*/) {
    QVCHECK(buildMesh != nullptr, nullptr);
    const uint32_t n = buildMesh->numTriangles;
    if (n == 0) return &qpMeshEmptyHeader;
    QpBuildMeshTriangle** sorted = _qpBuildMeshSortTriangles(buildMesh);
    if (sorted == nullptr) return nullptr;

    // A mesh begins wherever the material pointer changes in sorted order. This test must match
    // the one in the filling loop below, since the header block is sized from this count.
    uint32_t numMeshes = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (i == 0 || sorted[i]->material != sorted[i - 1]->material) ++numMeshes;

    QpMeshHeader* header = _qpBuildMeshHeaderAlloc(numMeshes, uint64_t{n} * 3, qpMESHHEADERTRILIST,
                                                   _qpMeshGetNextSerialNumber());
    if (header == nullptr) {
        QvFree(sorted);
        return nullptr;
    }
    QpMesh* mesh = _qpMeshHeaderMeshes(header) - 1;
    // The indices lie in the same block, directly behind the last mesh record, and each mesh
    // points to its own run of them.
    auto* index = reinterpret_cast<uint16_t*>(_qpMeshHeaderMeshes(header) + numMeshes);
    for (uint32_t i = 0; i < n; ++i) {
        // The mesh pointer starts one record before the array; the first triangle always enters
        // here and moves it onto the first mesh before it is used.
        if (i == 0 || sorted[i]->material != sorted[i - 1]->material) {
            ++mesh;
            *mesh = {index, 0, sorted[i]->material};
        }
        for (uint16_t v : sorted[i]->vertIndex) *index++ = v;
        mesh->numIndices += 3;
    }
    QpMesh* meshes = _qpMeshHeaderMeshes(header);
    // Reordering stays within one mesh's own run of indices, so the counts and pointers set above
    // remain right.
    for (uint32_t m = 0; m < numMeshes; ++m) ReorderTriangleList(meshes + m);
    QvFree(sorted);
    return header;
}

QpMeshHeader* QpBuildMeshGenerateTrivialTriStrip(QpBuildMesh* buildMesh, void* /*data*/) {
    QVCHECK(buildMesh != nullptr, nullptr);
    const uint32_t n = buildMesh->numTriangles;
    if (n == 0) return &qpMeshEmptyHeader;
    // One mesh per triangle means that more than 65535 triangles fail in the header allocation.
    // Triangles keep their build order, as no sort is done, and the serial number is 0.
    QpMeshHeader* header = _qpBuildMeshHeaderAlloc(n, uint64_t{n} * 3, qpMESHHEADERTRISTRIP, 0);
    if (header == nullptr) return nullptr;
    QpMesh* meshes = _qpMeshHeaderMeshes(header);
    auto* index = reinterpret_cast<uint16_t*>(meshes + n);
    for (uint32_t i = 0; i < n; ++i) {
        const QpBuildMeshTriangle& triangle = buildMesh->triangles[i];
        meshes[i] = {index, 3, triangle.material};
        for (uint16_t v : triangle.vertIndex) *index++ = v;
    }
    return header;
}

// Uses up buildMesh whatever the outcome. Without triangles or materials to add, the build mesh
// goes on as it was passed in.
QpMeshHeader* _qpBuildMeshFromTriangles(QpBuildMesh* buildMesh, const QpTriangle* triangles,
                                        uint32_t numTriangles, QpMaterial* const* materials,
                                        int32_t numMaterials, bool strips, uint32_t arrayHint,
                                        [[maybe_unused]] const char* noMaterial) {
    bool built = true;
    if (triangles != nullptr && numTriangles > 0 && numMaterials > 0) {
        // One slot per material is enough for each array, because a material adds at most one
        // texture, one raster and one pipeline.
        const size_t bytes = static_cast<size_t>(numMaterials) * sizeof(void*);
        auto* textures = static_cast<const void**>(QvMalloc(bytes, textureScratchHint));
        auto* rasters = static_cast<const void**>(QvMalloc(bytes, arrayHint));
        auto* pipelines = static_cast<const void**>(QvMalloc(bytes, arrayHint));
        built = textures != nullptr && rasters != nullptr && pipelines != nullptr;
        if (!built) QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
        uint16_t numTextures = 0;
        uint16_t numRasters = 0;
        uint16_t numPipelines = 0;
        for (uint32_t i = 0; built && i < numTriangles; ++i) {
            const QpTriangle& triangle = triangles[i];
            // A matIndex outside the material list is treated like a missing material instead of
            // being read past the end.
            QpMaterial* material =
                triangle.matIndex < numMaterials ? materials[triangle.matIndex] : nullptr;
            // Such a triangle has nothing to be drawn with; it stays out of
            // the meshes rather than break the build.
            if (triangle.matIndex == qpNOMATERIAL || material == nullptr) {
                QVMESSAGE("%s", noMaterial);
                continue;
            }
            QvTexture* texture = QpMaterialGetTexture(material);
            QvRaster* raster = texture != nullptr ? QvTextureGetRaster(texture) : nullptr;
            QxPipeline* pipeline = nullptr;
            QpMaterialGetPipeline(material, &pipeline);
            const uint16_t textureIndex = DistinctIndex(textures, &numTextures, texture);
            const uint16_t rasterIndex = DistinctIndex(rasters, &numRasters, raster);
            const uint16_t pipelineIndex = DistinctIndex(pipelines, &numPipelines, pipeline);
            // The indices found above exist only as sort keys; the mesh itself records just the
            // material pointer. A failed add clears built, which ends the loop and skips the mesh
            // generation.
            if (_qpBuildMeshAddTriangle(buildMesh, material, triangle.vertIndex[0],
                                        triangle.vertIndex[1], triangle.vertIndex[2],
                                        triangle.matIndex, textureIndex, rasterIndex,
                                        pipelineIndex) == nullptr)
                built = false;
        }
        if (textures != nullptr) QvFree(textures);
        if (rasters != nullptr) QvFree(rasters);
        if (pipelines != nullptr) QvFree(pipelines);
    }
    QpMeshHeader* header = built ? _qpMeshOptimise(buildMesh, strips ? 1u : 0u) : nullptr;
    // _qpMeshOptimise has already destroyed the build mesh if it returned a header. In every other
    // case it is destroyed here, so it is released exactly once.
    if (header == nullptr) _qpBuildMeshDestroy(buildMesh);
    return header;
}

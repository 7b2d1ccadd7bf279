// Building the instanced block of an atomic's geometry or a world sector.
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/gfx/d3d.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmesh.h"
#include "vandre/world/qpworldsector.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t instanceMemoryHint = 0x10511;
// Engine primitive type (0 none to 6 points) to the device's.
constexpr uint32_t devicePrimType[qvPRIMTYPEPOINTS + 1] = {
    0,
    gfx::D3DPT_LINELIST,
    gfx::D3DPT_LINESTRIP,
    gfx::D3DPT_TRIANGLELIST,
    gfx::D3DPT_TRIANGLESTRIP,
    gfx::D3DPT_TRIANGLEFAN,
    gfx::D3DPT_POINTLIST,
};
// An owner whose triangle count is unknown: no strip is converted.
constexpr uint64_t unknownTriangleCount = 0x55555555;

// The owner's triangle count, by the type byte at its start (a world sector's
// type word is -1, so its first byte is 0xFF).
uint64_t OwnerTriangleCount(void* owner) {
    const uint8_t type = *static_cast<const uint8_t*>(owner);
    if (type == qpGEOMETRYOBJECTTYPE)
        return static_cast<uint64_t>(std::max(0, static_cast<QpGeometry*>(owner)->numTriangles));
    if (type == qpATOMICOBJECTTYPE) {
        const QpGeometry* geometry = static_cast<QpAtomic*>(owner)->geometry;
        return geometry != nullptr ? static_cast<uint64_t>(std::max(0, geometry->numTriangles))
                                   : unknownTriangleCount;
    }
    if (type == 0xFF) return static_cast<QpWorldSector*>(owner)->numTriangles;
    return unknownTriangleCount;
}

// A strip's triangles as a list: degenerate ones dropped, odd ones reversed
// so that every triangle keeps the strip's winding. The count written.
uint32_t StripToList(const uint16_t* strip, uint32_t numIndices, uint16_t* out) {
    uint32_t written = 0;
    for (uint32_t k = 0; k + 2 < numIndices; ++k) {
        const uint16_t a = strip[k], b = strip[k + 1], c = strip[k + 2];
        if (a == b || b == c || a == c) continue;
        if ((k & 1) == 0) {
            out[written] = a, out[written + 1] = b, out[written + 2] = c;
        } else {
            out[written] = c, out[written + 1] = b, out[written + 2] = a;
        }
        written += 3;
    }
    return written;
}

struct Triangle {
    uint16_t index[3];
};

void SortList(uint16_t* indices, uint32_t numIndices) {
    Triangle* begin = reinterpret_cast<Triangle*>(indices);
    std::stable_sort(begin, begin + numIndices / 3, [](const Triangle& a, const Triangle& b) {
        return SortTriangles(a.index, b.index);
    });
}

void FreeEntry(QvResEntry* entry, QvResEntry** entryRef, bool plainMemory) {
    if (plainMemory) {
        entry->onDestroy(entry);
        QvFree(entry);
    } else {
        QvResourcesFreeResEntry(entry);
    }
    *entryRef = nullptr;
}

template <typename CallBack>
void SetCallBack(QxPipelineNode* node, CallBack QxXboxAllInOneCallBacks::*field, CallBack callBack) {
    QxXboxAllInOneCallBacks* callBacks = _qxXboxAllInOneCallBacksOf(node);
    QVCHECK(callBacks != nullptr);
    callBacks->*field = callBack;
}

template <typename CallBack>
CallBack GetCallBack(QxPipelineNode* node, CallBack QxXboxAllInOneCallBacks::*field) {
    QxXboxAllInOneCallBacks* callBacks = _qxXboxAllInOneCallBacksOf(node);
    QVCHECK(callBacks != nullptr, nullptr);
    return callBacks->*field;
}

}  // namespace

QxXboxAllInOneCallBacks* _qxXboxAllInOneCallBacksOf(QxPipelineNode* node) {
    return node != nullptr ? static_cast<QxXboxAllInOneCallBacks*>(node->privateData) : nullptr;
}

QvResEntry* _qxXboxAllInOneCurrentBlock(QvResEntry** entryRef, const QpMeshHeader* mesh) {
    QVCHECK(entryRef != nullptr && mesh != nullptr, nullptr);
    QvResEntry* entry = *entryRef;
    if (entry == nullptr || QxXboxInstancedHeaderOf(entry)->serialNumber == mesh->serialNum)
        return entry;
    QvResourcesFreeResEntry(entry);
    // A block in plain memory has no owner slot for the free to empty.
    *entryRef = nullptr;
    return nullptr;
}

void XBMeshGetNumVerticesMinIndex(const uint16_t* indices, uint32_t numIndices, uint32_t* span,
                                  uint32_t* minIndex) {
    if (numIndices == 0 || indices == nullptr) {
        *span = 0;
        *minIndex = 0;
        return;
    }
    const auto [smallest, largest] = std::minmax_element(indices, indices + numIndices);
    *minIndex = *smallest;
    *span = static_cast<uint32_t>(*largest) - *smallest + 1;
}

bool SortTriangles(const uint16_t* a, const uint16_t* b) {
    uint16_t x[3] = {a[0], a[1], a[2]};
    uint16_t y[3] = {b[0], b[1], b[2]};
    std::sort(x, x + 3);
    std::sort(y, y + 3);
    return std::lexicographical_compare(x, x + 3, y, y + 3);
}

void _qvXBResourceEntryInstanceDataDestroy(QvResEntry* entry) {
    QxXboxInstancedHeader* header = QxXboxInstancedHeaderOf(entry);
    if (header->vertexBuffer != nullptr) {
        QvXbReleaseVertexBuffer(header->vertexBuffer);
        header->vertexBuffer = nullptr;
    }
}

QvResEntry* _qxXBInstance(void* object, void* owner, QvResEntry** entryRef,
                          const QpMeshHeader* mesh, uint32_t numVertices,
                          QxXboxAllInOneInstanceCallBack instanceCallBack, bool plainMemory) {
    QVCHECK(owner != nullptr && entryRef != nullptr && mesh != nullptr, nullptr);
    QVASSERT(mesh->numMeshes != 0);
    const QpMesh* meshes = _qpMeshHeaderMeshes(mesh);
    const uint32_t numMeshes = mesh->numMeshes;

    uint64_t listBytes = 0;
    uint64_t totalIndices = 0;
    for (uint32_t m = 0; m < numMeshes; ++m) {
        listBytes += XbRoundUp16(uint64_t{2} * meshes[m].numIndices);
        totalIndices += meshes[m].numIndices;
    }
    const uint64_t storedSize = qxXBINSTANCEDHEADERSTOREDSIZE + 16 +
                                uint64_t{qxXBINSTANCEDMESHSTOREDSIZE} * numMeshes + listBytes;
    const uint64_t realSize =
        sizeof(QxXboxInstancedHeader) + 16 + sizeof(QxXboxInstancedMesh) * numMeshes + listBytes;
    *entryRef = nullptr;
    if (realSize > INT32_MAX) return nullptr;

    QvResEntry* entry = nullptr;
    if (plainMemory) {
        entry = static_cast<QvResEntry*>(QvMalloc(sizeof(QvResEntry) + realSize, instanceMemoryHint));
        if (entry == nullptr) return nullptr;
        std::memset(entry, 0, sizeof(QvResEntry));
        entry->dataSize = static_cast<int32_t>(realSize);
        entry->onDestroy = _qvXBResourceEntryInstanceDataDestroy;
        *entryRef = entry;
    } else {
        entry = QvResourcesAllocateResEntry(owner, entryRef, static_cast<int32_t>(realSize),
                                            _qvXBResourceEntryInstanceDataDestroy);
        if (entry == nullptr) return nullptr;
    }

    QxXboxInstancedHeader* header = new (QxXboxInstancedHeaderOf(entry)) QxXboxInstancedHeader{};
    QxXboxInstancedMesh* records = reinterpret_cast<QxXboxInstancedMesh*>(header + 1);
    for (uint32_t m = 0; m < numMeshes; ++m) new (records + m) QxXboxInstancedMesh{};
    header->size = static_cast<uint32_t>(storedSize);
    header->serialNumber = mesh->serialNum;
    header->numMeshes = mesh->numMeshes;
    header->numVertices = numVertices;
    header->begin = records;

    int32_t primType = QpMeshHeaderGetPrimType(mesh);
    QVASSERT(primType >= 0 && primType <= qvPRIMTYPEPOINTS);
    if (primType < 0 || primType > qvPRIMTYPEPOINTS) {
        FreeEntry(entry, entryRef, plainMemory);
        return nullptr;
    }
    bool convert = false;
    if (primType == qvPRIMTYPETRISTRIP && 3 * (OwnerTriangleCount(owner) + 1) < totalIndices) {
        convert = true;
        primType = qvPRIMTYPETRILIST;
    }
    header->primType = devicePrimType[primType];

    uint8_t* const listsStart = reinterpret_cast<uint8_t*>(
        XbRoundUp16(reinterpret_cast<uintptr_t>(records + numMeshes)));
    uint8_t* address = listsStart;
    uint64_t newTotal = 0;
    for (uint32_t m = 0; m < numMeshes; ++m) {
        QxXboxInstancedMesh& record = records[m];
        const QpMesh& source = meshes[m];
        XBMeshGetNumVerticesMinIndex(source.indices, source.numIndices, &record.numVertices,
                                     &record.minVert);
        record.material = source.material;
        record.indexBuffer = reinterpret_cast<uint16_t*>(address);
        if (source.numIndices == 0) {
            record.numIndices = 0;
        } else if (convert) {
            record.numIndices = StripToList(source.indices, source.numIndices, record.indexBuffer);
        } else {
            std::memcpy(record.indexBuffer, source.indices, 2 * size_t{source.numIndices});
            record.numIndices = source.numIndices;
        }
        if (header->primType == gfx::D3DPT_TRIANGLELIST)
            SortList(record.indexBuffer, record.numIndices);
        newTotal += record.numIndices;
        address = reinterpret_cast<uint8_t*>(
            XbRoundUp16(reinterpret_cast<uintptr_t>(address) + 2 * uint64_t{record.numIndices}));
    }
    [[maybe_unused]] const uint64_t used = static_cast<uint64_t>(address - reinterpret_cast<uint8_t*>(header));
    [[maybe_unused]] const uint64_t padding = static_cast<uint64_t>(listsStart - reinterpret_cast<uint8_t*>(records + numMeshes));
    QVASSERT(used <= realSize - (16 - padding));
    if (convert) {
        QVASSERT(newTotal <= totalIndices);
        QVMESSAGE("Detected inefficient triangle strip, converted to triangle list. Saved %d indices.",
                  static_cast<int>(totalIndices - newTotal));
    } else {
        QVASSERT(used == realSize - (16 - padding));
    }
    header->end = records + numMeshes;

    if (instanceCallBack != nullptr && !instanceCallBack(object, header, false)) {
        FreeEntry(entry, entryRef, plainMemory);
        return nullptr;
    }
    return entry;
}

void _qxXboxAllInOneSetInstanceCallBack(QxPipelineNode* node, QxXboxAllInOneInstanceCallBack cb) {
    SetCallBack(node, &QxXboxAllInOneCallBacks::instanceCallBack, cb);
}

QxXboxAllInOneInstanceCallBack _qxXboxAllInOneGetInstanceCallBack(QxPipelineNode* node) {
    return GetCallBack(node, &QxXboxAllInOneCallBacks::instanceCallBack);
}

void _qxXboxAllInOneSetReinstanceCallBack(QxPipelineNode* node, QxXboxAllInOneReinstanceCallBack cb) {
    SetCallBack(node, &QxXboxAllInOneCallBacks::reinstanceCallBack, cb);
}

QxXboxAllInOneReinstanceCallBack _qxXboxAllInOneGetReinstanceCallBack(QxPipelineNode* node) {
    return GetCallBack(node, &QxXboxAllInOneCallBacks::reinstanceCallBack);
}

void QxXboxAllInOneSetLightingCallBack(QxPipelineNode* node, QxXboxAllInOneLightingCallBack cb) {
    SetCallBack(node, &QxXboxAllInOneCallBacks::lightingCallBack, cb);
}

QxXboxAllInOneLightingCallBack QxXboxAllInOneGetLightingCallBack(QxPipelineNode* node) {
    return GetCallBack(node, &QxXboxAllInOneCallBacks::lightingCallBack);
}

void QxXboxAllInOneSetRenderCallBack(QxPipelineNode* node, QxXboxAllInOneRenderCallBack cb) {
    SetCallBack(node, &QxXboxAllInOneCallBacks::renderCallBack, cb);
}

QxXboxAllInOneRenderCallBack QxXboxAllInOneGetRenderCallBack(QxPipelineNode* node) {
    return GetCallBack(node, &QxXboxAllInOneCallBacks::renderCallBack);
}

QxPipeline* _qxXboxAllInOnePipelineCreate(QxNodeDefinition* definition, uint32_t pluginId, uint32_t pluginData,
                                          QxXboxAllInOneRenderCallBack render,
                                          QxXboxAllInOneLightingCallBack lighting) {
    QxPipeline* pipe = QxPipelineCreate();
    if (pipe == nullptr) return nullptr;
    pipe->pluginId = pluginId;
    pipe->pluginData = pluginData;
    QxPipeline* locked = QxPipelineLock(pipe);
    QxPipelineNode* node = nullptr;
    if (locked != nullptr &&
        QxLockedPipeAddFragment(locked, nullptr, definition, static_cast<QxNodeDefinition*>(nullptr)) != nullptr &&
        QxLockedPipeUnlock(locked) != nullptr)
        node = QxPipelineFindNodeByName(pipe, definition->name, nullptr, nullptr);
    if (node == nullptr) {
        _qxPipelineDestroy(pipe);
        return nullptr;
    }
    QxXboxAllInOneSetRenderCallBack(node, render);
    if (lighting != nullptr) QxXboxAllInOneSetLightingCallBack(node, lighting);
    return pipe;
}

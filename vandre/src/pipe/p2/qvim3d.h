#pragma once

// Immediate-mode 3D: caller-owned vertices drawn at once, without geometry
// objects. A batch starts with QvIm3DTransform (which runs the transform
// pipeline on the vertex pool), is drawn any number of times as primitives
// (each a run of the primitive type's render pipeline on the pool's stash)
// and ends with QvIm3DEnd. The device transforms the vertices, so the
// transform pipeline only records the pool, and one render pipeline, whose
// node submits the vertices to the device, serves every primitive type.
//
// Render thread only; one batch at a time (the pool is module-wide).

#include <cstdint>

#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvmatrix.h"

// One vertex (36 bytes): object-space position, three words this system does
// not read, a colour (alpha << 24 | red << 16 | green << 8 | blue), u, v.
struct QvIm3DVertex {
    QvV3d objVertex;
    QvV3d objNormal;
    uint32_t color;
    float u;
    float v;
};

static_assert(sizeof(QvIm3DVertex) == 36);

// Transform flags: the vertices carry u, v. The transform adds 0x18 to the
// caller's flags.
enum : uint32_t {
    qvIM3D_VERTEXUV = 0x01,
    qvIM3DTRANSFORMADDEDFLAGS = 0x18,
};

constexpr uint32_t qvIM3DMAXVERTICES = 65536;

#define QVPRIMTYPEVALID(primType) ((primType) >= qvPRIMTYPELINELIST && (primType) <= qvPRIMTYPETRIFAN)

// One pipeline per primitive type; pointList only selects a slot (no
// pipeline draws points).
struct QvIm3DRenderPipelines {
    QxPipeline* triList;
    QxPipeline* triFan;
    QxPipeline* triStrip;
    QxPipeline* lineList;
    QxPipeline* polyLine;
    QxPipeline* pointList;
};

// What the render pipelines draw: the current primitive of the batch.
struct QvIm3DStash {
    uint32_t flags;        // bit 0: the vertices carry u, v
    QvMatrix* ltm;         // object to world; null is the identity
    QxPipeline* pipeline;  // the render pipeline of the current primitive
    int32_t primType;
    uint16_t* indices;     // null: not indexed
    uint32_t numIndices;
};

// The batch. A non-null elements means a batch is active. The count is 32
// bits wide so that the largest batch, 65,536 vertices, is counted exactly.
struct QvIm3DPool {
    uint32_t numElements;
    QvIm3DVertex* elements;
    int32_t stride;  // 36
    QvIm3DStash stash;
};

// The module's slice of the engine globals (registered at its sizeof).
struct QVIMMEDIGLOBAL {
    QxPipeline* im3DTransformPipeline;
    QvIm3DRenderPipelines im3DRenderPipelines;
    QxPipeline* platformTransformPipeline;
    QvIm3DRenderPipelines platformRenderPipelines;
    QvIm3DPool curPool;
};

// Starts a batch over `vertices` (the caller keeps them until QvIm3DEnd):
// answers vertices, or null when the module is closed, the array null, the
// count above 65,536 (E_QX_TOOMANYVERTS) or the transform pipeline failed;
// a failure leaves the former batch as it was. Resets the pipeline heap.
QvIm3DVertex* QvIm3DTransform(QvIm3DVertex* vertices, uint32_t numVertices, QvMatrix* ltm,
                              uint32_t flags);
// Ends the batch: true when one was active.
bool QvIm3DEnd();

// Draws the batch (all its vertices, or through indices). Without an active
// batch E_QX_IM3DNOTACTIVE; an unknown type E_QX_INVALIDPRIMTYPE; null
// indices, fewer vertices or indices than the type needs (E_QX_NOVERTS) or
// an index at or past the vertex count are reported and draw nothing. An
// indexed line list's count is cut to an even number, a triangle list's to a
// multiple of 3. True when the render pipeline ran.
bool QvIm3DRenderPrimitive(int32_t primType);
bool QvIm3DRenderIndexedPrimitive(int32_t primType, uint16_t* indices, uint32_t numIndices);
bool QvIm3DRenderTriangle(uint32_t vert1, uint32_t vert2, uint32_t vert3);
bool QvIm3DRenderLine(uint32_t vert1, uint32_t vert2);

// The current pipelines. Setting null restores the one built at open; an
// invalid type (render: 1 to 6) reports E_QX_INVALIDPRIMTYPE and answers null.
QxPipeline* QvIm3DGetTransformPipeline();
QxPipeline* QvIm3DSetTransformPipeline(QxPipeline* pipeline);
QxPipeline* QvIm3DGetRenderPipeline(int32_t primType);
QxPipeline* QvIm3DSetRenderPipeline(QxPipeline* pipeline, int32_t primType);

// The module's pool (null while closed), and the one the last transform
// recorded through the instance node.
QvIm3DPool* _qvIm3DGetPool();
QvIm3DPool* _qvIm3DGetRecordedPool();

// The two node definitions of the platform pipelines.
QxNodeDefinition* QxNodeDefinitionGetXboxImmInstance();
QxNodeDefinition* QxNodeDefinitionGetXboxSubmitNoLight();

// Engine plug-in callbacks (at every engine start and stop).
void* _qvIm3DOpen(void* instance, int32_t offset, int32_t size);
void* _qvIm3DClose(void* instance, int32_t offset, int32_t size);

// The two nodes of the immediate-mode 3D pipelines on this device: the
// instance node only records the pool (the device transforms the vertices),
// and the submit node hands the recorded batch to the device.

#include <cstring>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbim2d.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/src/plcore/qvdebug.h"

namespace gfx = platform::gfx;

namespace {

// Draws an immediate-mode batch in two steps that share this pointer. The instance node must run
// first and stores the pool here; the submit node then sets the world transform and fixed texture
// stages, packs the vertices and draws them. Small batches without indices are written straight
// into the command stream, the others go through a dynamic vertex buffer. The pointer stays set
// after a submit, until the next instance node replaces it.
QvIm3DPool* recordedPool = nullptr;

// Batches smaller than this go inline into the command stream.
constexpr uint32_t inlineLimitBytes = 8192;

constexpr uint32_t fvfColour = gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE;  // 0x42, 16 bytes
constexpr uint32_t fvfColourUV = fvfColour | gfx::D3DFVF_TEX1;         // 0x142, 24 bytes

constexpr uint32_t pushBeginEnd = 0x000417FC;
constexpr uint32_t pushInlineArray = 0x40001818;
constexpr uint32_t pushCountUnit = 0x40000;

bool XbImmInstanceNode(QxPipelineNode* /*node*/, const QxNodeParams* params) {
    // Only the address is kept, so the pool, its elements and its stash must stay valid until the
    // submit node has run.
    recordedPool = static_cast<QvIm3DPool*>(params->data);
    return true;
}

// The world transform: rows right, up, at, pos with a fourth column 0, 0, 0, 1.
void SetWorldTransform(const QvMatrix* ltm) {
    gfx::D3DMATRIX world = {};
    // With the identity flag set the stored rows are ignored, pos included. Otherwise pos fills
    // the fourth row: a pos of 5, 0, 0 gives 5, 0, 0, 1.
    if (ltm == nullptr || (ltm->flags & qvMATRIXINTERNALIDENTITY) != 0) {
        for (int i = 0; i < 4; ++i) world.m[i][i] = 1.0f;
    } else {
        const QvV3d* rows[4] = {&ltm->right, &ltm->up, &ltm->at, &ltm->pos};
        for (int i = 0; i < 4; ++i) {
            world.m[i][0] = rows[i]->x;
            world.m[i][1] = rows[i]->y;
            world.m[i][2] = rows[i]->z;
        }
        world.m[3][3] = 1.0f;
    }
    gfx::D3DDevice_SetTransform(gfx::D3DTS_WORLD, &world);
}

// Writes the vertices as the device reads them: x, y, z, colour (and u, v).
void ReduceVertices(const QvIm3DVertex* vertices, uint32_t count, bool withUV, uint8_t* out) {
    // The offsets and the step of 24 or 16 bytes must match the vertex format and vertexSize
    // chosen in XbSubmitNode.
    for (uint32_t i = 0; i < count; ++i) {
        const QvIm3DVertex& v = vertices[i];
        std::memcpy(out, &v.objVertex, 12);
        std::memcpy(out + 12, &v.color, 4);
        if (withUV) {
            std::memcpy(out + 16, &v.u, 4);
            std::memcpy(out + 20, &v.v, 4);
            out += 24;
        } else {
            out += 16;
        }
    }
}

bool XbSubmitNode(QxPipelineNode* /*node*/, const QxNodeParams* /*params*/) {
    const QvIm3DPool* pool = recordedPool;
    if (pool == nullptr || pool->elements == nullptr) return false;
    const QvIm3DStash& stash = pool->stash;
    const uint32_t primitive = _qvXbPrimTypeToD3D(stash.primType);
    QVASSERT(primitive != 0);
    // Refused before any device state is touched.
    if (primitive == 0) return false;

    SetWorldTransform(stash.ltm);
    _qvXbRenderStateForce(gfx::D3DRS_LIGHTING, 0);
    QvXboxSetCurrentPixelShader(nullptr);
    // Stage 0 multiplies diffuse by texture, for colour and alpha alike: 0.5 times 0.8 gives 0.4.
    _qvXbTextureStageForce(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
    _qvXbTextureStageForce(0, gfx::D3DTSS_COLORARG1, 0);  // diffuse
    _qvXbTextureStageForce(0, gfx::D3DTSS_COLORARG2, 2);  // texture
    _qvXbTextureStageForce(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
    _qvXbTextureStageForce(0, gfx::D3DTSS_ALPHAARG1, 0);
    _qvXbTextureStageForce(0, gfx::D3DTSS_ALPHAARG2, 2);

    const bool withUV = (stash.flags & qvIM3D_VERTEXUV) != 0;
    const uint32_t vertexSize = withUV ? 24 : 16;
    QvXboxSetCurrentVertexShader(withUV ? fvfColourUV : fvfColour);

    const uint32_t count = pool->numElements;
    const uint32_t bytes = count * vertexSize;
    const bool indexed = stash.indices != nullptr && stash.numIndices != 0;
    // The limit is exclusive: 511 vertices of 16 bytes make 8176 bytes and go inline, while 512
    // make 8192 and take the buffer.
    if (!indexed && bytes < inlineLimitBytes) {
        _qvXbFlushCacheBuffer();
        // The 5 extra words are three before the vertices and two after. Three 16-byte vertices
        // make 48 bytes, or 12 words, so 17 are reserved, and the write pointer must end exactly
        // there for EndPush.
        uint32_t* words = gfx::D3DDevice_BeginPush(bytes / 4 + 5);
        if (words == nullptr) return false;
        uint32_t* at = words;
        *at++ = pushBeginEnd;
        *at++ = primitive;
        *at++ = pushInlineArray + (bytes / 4) * pushCountUnit;
        ReduceVertices(pool->elements, count, withUV, reinterpret_cast<uint8_t*>(at));
        at += bytes / 4;
        *at++ = pushBeginEnd;
        *at++ = 0;
        return gfx::D3DDevice_EndPush(at) == gfx::D3D_OK;
    }

    uint8_t* memory = QvXboxLockDynamicVertexBuffer(bytes);
    if (memory == nullptr) return false;
    ReduceVertices(pool->elements, count, withUV, memory);
    // The stride must equal the size the vertices were just packed with, and has to be set before
    // either draw.
    QvXboxSetCurrentStream(vertexSize);
    if (indexed)
        QvXboxDrawIndexedVertices(primitive, stash.numIndices, stash.indices);
    else
        QvXboxDrawVertices(primitive, 0, count);
    return true;
}

// Static definitions: a body and nothing else.
QxNodeDefinition StaticDefinition(const char* name, QxNodeBodyFn body) {
    // Value-initialised, so the fields not assigned below are zero or null.
    QxNodeDefinition definition{};
    definition.name = name;
    definition.body = body;
    return definition;
}

QxNodeDefinition immInstanceDefinition = StaticDefinition("ImmInstance.csl", XbImmInstanceNode);
QxNodeDefinition submitNoLightDefinition =
    StaticDefinition("XboxSubmitNoLight.csl", XbSubmitNode);

}  // namespace

// Null until an instance node has run.
QvIm3DPool* _qvIm3DGetRecordedPool() { return recordedPool; }

// Hands out the one shared definition, which the caller must not free.
QxNodeDefinition* QxNodeDefinitionGetXboxImmInstance() { return &immInstanceDefinition; }

QxNodeDefinition* QxNodeDefinitionGetXboxSubmitNoLight() { return &submitNoLightDefinition; }

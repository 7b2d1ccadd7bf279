/*
 * Draws screen-space lines, triangles and primitives with three small vertex programs that are
 * assembled from text when the renderer opens. A draw checks its arguments first, then runs a
 * common setup that chooses the texture stage states by whether a texture raster is set, selects
 * the matching program and reloads its viewport constants, and last hands the vertices to the
 * device. The program handles are the state that open, the draws and close share, with 0 standing
 * for a program that is not made. Open therefore has to run before a draw, while a viewport change
 * needs no call here because the setup reads the viewport afresh.
 */
#include "vandre/driver/xbox/qvxbim2d.h"

#include <cstring>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/xgraphics.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvrenderstate.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t im2DStride = sizeof(QvIm2DVertex);

// The programs read the screen position in v0 (x, y, z, rhw). The epilogue
// the assembler appends divides by w and adds the viewport's offset, so the
// program leaves (p - offset) * w with w = 1 / rhw; the offset is the
// viewport's corner c[1] plus its half size, the scale the device keeps in
// c[-38] (its y is negative). The back-buffer scale in c[0] stretches the
// position, and c[0].z maps the screen z onto the depth range.
#define IM2D_POSITION                                                                        \
    "xvs.1.1\n"                                                                              \
    "mul r0.xyz, v0.xyz, c[0].xyz\n"                                                         \
    "add r0.xy, r0.xy, -c[1].xy\n"                                                           \
    "add r0.x, r0.x, -c[-38].x\n"                                                            \
    "add r0.y, r0.y, c[-38].y\n"                                                             \
    "rcc r1.x, v0.w\n"                                                                       \
    "mul oPos.xyz, r0.xyz, r1.x\n"                                                           \
    "mov oPos.w, r1.x\n"

// The declarations below decide what a register holds: v1 is the colour here and in colourText,
// but the texture coordinates in textureText. A program and its declaration have to change
// together.
const char colourTextureText[] = IM2D_POSITION "mov oD0, v1\nmov oT0, v2\n";
const char colourText[] = IM2D_POSITION "mov oD0, v1\n";
// No colour comes in, so the diffuse output is c[0].w, which _qvXbIm2DRenderSetVertexShader loads
// as 1.0. That is opaque white, and modulating with it leaves the texture as it is.
const char textureText[] = IM2D_POSITION "mov oD0, c[0].w\nmov oT0, v1\n";

#undef IM2D_POSITION

// An element token holds the data type from bit 16 up and the input register in its low bits. The
// elements follow one another: position in bytes 0 to 15, colour in 16 to 19, coordinates in 20 to
// 27, which is the layout of QvIm2DVertex.
const uint32_t colourTextureDeclaration[] = {
    gfx::D3DVSD_STREAM_TOKEN,
    gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT4 << 16 | 0,
    gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_D3DCOLOR << 16 | 1,
    gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT2 << 16 | 2,
    gfx::D3DVSD_END_TOKEN};
// Covers the first 20 bytes of a vertex; the 28-byte stride given with the draw steps over u and
// v.
const uint32_t colourDeclaration[] = {
    gfx::D3DVSD_STREAM_TOKEN,
    gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT4 << 16 | 0,
    gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_D3DCOLOR << 16 | 1,
    gfx::D3DVSD_END_TOKEN};
const uint32_t textureDeclaration[] = {
    gfx::D3DVSD_STREAM_TOKEN,
    gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT4 << 16 | 0,
    gfx::D3DVSD_REG_TOKEN | gfx::D3DVSDT_FLOAT2 << 16 | 1,
    gfx::D3DVSD_END_TOKEN};

// The values index both programs and shaderHandles, so this order and that of the programs table
// must agree. im2DShaderCount stays last because it sizes both arrays.
enum Im2DShader { colourTextureShader, colourShader, textureShader, im2DShaderCount };

struct Im2DProgram {
    const char* text;
    // Excludes the terminating zero, hence the sizeof minus 1 in the table.
    uint32_t textLength;
    const uint32_t* declaration;
};

const Im2DProgram programs[im2DShaderCount] = {
    {colourTextureText, sizeof colourTextureText - 1, colourTextureDeclaration},
    {colourText, sizeof colourText - 1, colourDeclaration},
    {textureText, sizeof textureText - 1, textureDeclaration},
};

// A slot is 0 while its program is not made; close relies on this to skip it.
uint32_t shaderHandles[im2DShaderCount] = {};

// Assembles the text into a buffer and makes the device's program from that. A failed assembly
// leaves the handle as it was, a failed creation sets it to 0, so a slot that started at 0 stays 0
// on either failure.
bool CreateShader(const Im2DProgram& program, uint32_t* handle) {
    gfx::XGBUFFER* compiled = nullptr;
    if (gfx::XGAssembleShader("im2d.vsh", program.text, program.textLength, 0, nullptr, &compiled,
                              nullptr, nullptr) != gfx::D3D_OK)
        return false;
    const bool made =
        gfx::D3DDevice_CreateVertexShader(
            program.declaration, static_cast<const uint32_t*>(compiled->GetBufferPointer()),
            handle, 0) == gfx::D3D_OK;
    // The buffer is needed for the creation call alone, so it is released whether or not that call
    // succeeded.
    compiled->Release();
    if (!made) *handle = 0;
    return made;
}

// The checks every primitive draw makes: a known type, vertices to read and
// enough of them (`count`: vertices, or indices for an indexed draw).
bool CheckPrimitive(int32_t primType, const QvIm2DVertex* vertices, int32_t count) {
    // The minimum doubles as the test for a known type: 0 means unknown, and that is the one case
    // raised as an engine error instead of asserted.
    const int32_t minVertices = QvPrimTypeMinVertices(primType);
    if (minVertices == 0) {
        QVERROR(qvDEVICEPLUGINID, E_QX_INVALIDPRIMTYPE, primType);
        return false;
    }
    QVASSERT(vertices);
    QVASSERT(count >= minVertices);
    // Repeats the asserted conditions as the result, so the caller still refuses the draw when
    // execution continues past an assertion.
    return vertices != nullptr && count >= minVertices;
}

// The upper bound is exclusive: with 4 vertices, 3 passes and 4 does not.
bool ValidIndex(int32_t index, int32_t numVertices) {
    QVASSERT(index >= 0 && index < numVertices);
    return index >= 0 && index < numVertices;
}

// Before every 2D draw: no pixel shader, stage 0 from the vertex colour,
// modulated by the texture raster when one is set, and the matching program.
void XbIm2DRenderSetup() {
    QvXboxSetCurrentPixelShader(nullptr);
    void* textureRaster = nullptr;
    _qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &textureRaster);
    // SELECTARG1 passes the first argument through unchanged, so without a texture the second
    // arguments have no effect and are not set below. MODULATE multiplies the two, so a vertex
    // alpha of 128 roughly halves the texel's alpha.
    const uint32_t op = textureRaster != nullptr ? gfx::D3DTOP_MODULATE : gfx::D3DTOP_SELECTARG1;
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLOROP, op);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLORARG1, 0);  // diffuse
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_ALPHAOP, op);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_ALPHAARG1, 0);
    if (textureRaster != nullptr) {
        QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLORARG2, 2);  // texture
        QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_ALPHAARG2, 2);
    }
    // Colour is always requested from here, so the choice lies between colour with texture and
    // colour alone.
    _qvXbIm2DRenderSetVertexShader(true, textureRaster != nullptr);
}

}  // namespace

uint32_t _qvXbPrimTypeToD3D(int32_t primType) {
    switch (primType) {
        case qvPRIMTYPELINELIST: return gfx::D3DPT_LINELIST;
        case qvPRIMTYPEPOLYLINE: return gfx::D3DPT_LINESTRIP;
        case qvPRIMTYPETRILIST: return gfx::D3DPT_TRIANGLELIST;
        case qvPRIMTYPETRISTRIP: return gfx::D3DPT_TRIANGLESTRIP;
        case qvPRIMTYPETRIFAN: return gfx::D3DPT_TRIANGLEFAN;
        default: return 0;
    }
}

void _qvXbIm2DRenderSetVertexShader(bool withColour, bool withTexture) {
    // The missing texture is tested first, so asking for neither colour nor texture also gives the
    // colour program.
    const Im2DShader shader = !withTexture ? colourShader
                              : withColour ? colourTextureShader
                                           : textureShader;
    QvXboxSetCurrentVertexShader(shaderHandles[shader]);
    gfx::D3DVECTOR4 offset{}, scale{};
    gfx::D3DDevice_GetViewportOffsetAndScale(&offset, &scale);
    float backX = 1.0f, backY = 1.0f;
    gfx::D3DDevice_GetBackBufferScale(&backX, &backY);
    const float c0[4] = {backX, backY, scale.z, 1.0f};
    // scale.y is negative, so adding it reaches the top edge just as subtracting scale.x reaches
    // the left one. A 200 by 100 viewport at (100, 50) has offset (200, 100) and scale (100, -50),
    // which gives (100, 50). With a back-buffer scale of 1, a vertex at x = 120 becomes 120 - 100
    // - 100 = -80 in the program, and the epilogue's 200 brings it back to 120.
    const float c1[4] = {offset.x - scale.x, offset.y + scale.y, 0.0f, 0.0f};
    gfx::D3DDevice_SetVertexShaderConstant(0, c0, 1);
    gfx::D3DDevice_SetVertexShaderConstant(1, c1, 1);
}

bool _qvXbIm2DRenderLine(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1,
                         int32_t vert2) {
    QVASSERT(vertices);
    if (vertices == nullptr || !ValidIndex(vert1, numVertices) || !ValidIndex(vert2, numVertices))
        return false;
    // The draw reads consecutive vertices, so the two chosen ones are copied side by side. The
    // indices may come in either order or be equal.
    const QvIm2DVertex line[2] = {vertices[vert1], vertices[vert2]};
    XbIm2DRenderSetup();
    QvXboxDrawVerticesUP(gfx::D3DPT_LINELIST, 2, line, im2DStride);
    return true;
}

bool _qvXbIm2DRenderTriangle(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1,
                             int32_t vert2, int32_t vert3) {
    QVASSERT(vertices);
    if (vertices == nullptr || !ValidIndex(vert1, numVertices) ||
        !ValidIndex(vert2, numVertices) || !ValidIndex(vert3, numVertices))
        return false;
    // Copied in argument order, which keeps the winding the caller chose.
    const QvIm2DVertex triangle[3] = {vertices[vert1], vertices[vert2], vertices[vert3]};
    XbIm2DRenderSetup();
    QvXboxDrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, triangle, im2DStride);
    return true;
}

bool _qvXbIm2DRenderPrimitive(int32_t primType, QvIm2DVertex* vertices, int32_t numVertices) {
    if (!CheckPrimitive(primType, vertices, numVertices)) return false;
    XbIm2DRenderSetup();
    _qvXbFlushCacheBuffer();
    QvXboxDrawVerticesUP(_qvXbPrimTypeToD3D(primType), static_cast<uint32_t>(numVertices), vertices,
                         im2DStride);
    return true;
}

bool _qvXbIm2DRenderIndexedPrimitive(int32_t primType, QvIm2DVertex* vertices,
                                     int32_t numVertices, const uint16_t* indices,
                                     int32_t numIndices) {
    // The primitive's minimum applies to the indices here. The vertex count just has to be
    // positive, because several indices may name the same vertex.
    if (!CheckPrimitive(primType, vertices, numIndices)) return false;
    QVASSERT(indices);
    if (indices == nullptr || numVertices <= 0) return false;
    // Every index must name one of the vertices, or the draw would read
    // beyond them.
    for (int32_t i = 0; i < numIndices; ++i)
        if (!ValidIndex(indices[i], numVertices)) return false;
    const uint32_t bytes = static_cast<uint32_t>(numVertices) * im2DStride;
    // Locked after the checks, so a refused call leaves the stream as it was. The whole array is
    // copied, 112 bytes for 4 vertices, since the indices may name any of them.
    uint8_t* memory = QvXboxLockDynamicVertexBuffer(bytes);
    if (memory == nullptr) return false;
    std::memcpy(memory, vertices, bytes);
    QvXboxSetCurrentStream(im2DStride);
    XbIm2DRenderSetup();
    _qvXbFlushCacheBuffer();
    QvXboxDrawIndexedVertices(_qvXbPrimTypeToD3D(primType), static_cast<uint32_t>(numIndices),
                              indices);
    return true;
}

bool _qvXbIm2DRenderOpen() {
    bool made = true;
    // CreateShader stands before made in the expression, so a failure does not stop the remaining
    // programs from being tried.
    for (int32_t i = 0; i < im2DShaderCount; ++i)
        made = CreateShader(programs[i], &shaderHandles[i]) && made;
    return made;
}

void _qvXbIm2DRenderClose() {
    for (uint32_t& handle : shaderHandles) {
        if (handle == 0) continue;
        // A program that is still selected is deselected before it is deleted, so the current
        // shader never names a deleted handle.
        if (QvXboxGetCurrentVertexShader() == handle) QvXboxSetCurrentVertexShader(0);
        gfx::D3DDevice_DeleteVertexShader(handle);
        // Makes a second close do nothing and lets a later open start from an empty slot.
        handle = 0;
    }
}

// The console callbacks of particle tanks: create, the quad path's
// instancing and render, and the render steps both paths share.
#include "vandre/plugin/ptank/xbox/ptankxbox.h"

#include <cmath>
#include <cstring>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/plugin/ptank/ptank.h"
#include "vandre/plugin/ptank/xbox/ptankxboxopt.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace gfx = platform::gfx;

namespace {

// The tank's single constant colour is not among these flags, so a tank that has nothing else gets
// no colour in its vertices. The quad render then feeds that colour through the texture factor,
// unless lighting is on.
constexpr uint32_t colourFlags = qpPTANKDFLAGPARTCOLOR | qpPTANKDFLAGVTXCOLOR | qpPTANKDFLAGCNSVTXCOLOR;
constexpr uint32_t texCoordFlags = qpPTANKDFLAGVTX2TEXCOORDS | qpPTANKDFLAGVTX4TEXCOORDS |
                                   qpPTANKDFLAGCNSVTX2TEXCOORDS | qpPTANKDFLAGCNSVTX4TEXCOORDS;

// What the quad-path setup of the last instanced tank left for its render:
// the compressed-coordinates switch, and which tank's vertices the dynamic
// buffer holds since which lock (a render of another tank, or after another
// lock of the buffer, has nothing to draw).
struct QuadFrame {
    // Null after a reset or a failed lock, which no atomic matches, so the render then draws
    // nothing.
    const QpAtomic* tank;
    uint32_t generation;
    // Bytes from one vertex to the next, as the setup summed them. The render hands this to the
    // stream, so it must agree with the vertex format built there.
    uint32_t stride;
    bool compressedUVs;
};
// One record serves all quad tanks, so a tank must be drawn before the next one is instanced.
QuadFrame g_quad = {};

// The engine's cull mode that culls nothing.
constexpr uint32_t cullNone = 1;

// Turns a tank's data flags into geometry flags. The setup and the render both read the geometry
// flags to decide which attributes a vertex holds, so this choice fixes the vertex layout.
uint32_t GeometryFlags(uint32_t dataFlags) {
    uint32_t flags = qpGEOMETRYPOSITIONS;
    // This assigns rather than adds, so it has to come before the colour and texture flags are
    // merged in. Only tanks with particle normals are marked as lit.
    if (dataFlags & qpPTANKDFLAGPARTNORMAL)
        flags = qpGEOMETRYPOSITIONS | qpGEOMETRYNORMALS | qpGEOMETRYLIT | qpGEOMETRYMATERIALCOLOR;
    if (dataFlags & colourFlags) flags |= qpGEOMETRYPRELIT;
    if (dataFlags & texCoordFlags) flags |= qpGEOMETRYTEXTURED;
    return flags;
}

// The test is written as a negated "inside", so a NaN coordinate also answers false and the tank
// falls back to float coordinates.
bool InUnitRange(const QvV2d* uv, int32_t pairs) {
    for (int32_t i = 0; i < pairs; ++i)
        if (!(uv[i].x >= 0.0f && uv[i].x <= 1.0f && uv[i].y >= 0.0f && uv[i].y <= 1.0f)) return false;
    return true;
}

// The data pointer already stands at one attribute of the first vertex, so stepping by whole
// strides reaches the same attribute in the others. With a stride of 22, corner 1 of particle 2
// lies (2 x 4 + 1) x 22 = 198 bytes on.
uint8_t* Vertex(const QpPTankLockRecord* dst, int32_t i, int32_t v) {
    return dst->data + (static_cast<intptr_t>(i) * 4 + v) * dst->stride;
}

// Copies bytes because the target may be unaligned: with a stride of 22, the colour at offset 16
// of the second vertex starts at byte 38.
template <typename T>
void Put(uint8_t* at, const T& value) {
    std::memcpy(at, &value, sizeof(T));
}

QvV3d Neg(QvV3d a) { return {-a.x, -a.y, -a.z}; }
QvV3d Mix(float a, QvV3d p, float b, QvV3d q) {
    return {a * p.x + b * q.x, a * p.y + b * q.y, a * p.z + b * q.z};
}

// Finds the two axes the quads are spread along. A constant matrix wins and needs no camera;
// otherwise the axes come from the current camera, turned by the constant rotation if the tank has
// one.
void Basis(const QpPTankPublicData* pub, QvV3d* right, QvV3d* up) {
    const uint32_t f = pub->format.dataFlags;
    if (f & qpPTANKDFLAGCNSMATRIX) {
        *right = pub->cMatrix.right;
        *up = pub->cMatrix.up;
        return;
    }
    *right = {1, 0, 0};
    *up = {0, 1, 0};
    // Without a camera, frame or matrix the check below leaves early, and the world x and y axes
    // set above remain as the answer.
    QvCamera* camera = QvCameraGetCurrentCamera();
    QvFrame* frame = camera != nullptr ? QvCameraGetFrame(camera) : nullptr;
    const QvMatrix* c = frame != nullptr ? QvFrameGetLTM(frame) : nullptr;
    QVCHECK(c != nullptr);
    // The camera looks along its at axis with right to its left on screen.
    const QvV3d r = Neg(c->right), u = c->up;
    if (f & qpPTANKDFLAGCNS2DROTATE) {
        // Turns both axes by the same angle within their plane, so they keep their lengths and
        // stay at right angles. At a quarter turn s is 1 and co is 0, which makes right equal to
        // -u and up equal to r.
        const float s = std::sin(pub->cRotate), co = std::cos(pub->cRotate);
        *right = Mix(co, r, -s, u);
        *up = Mix(co, u, s, r);
        return;
    }
    *right = r;
    *up = u;
}

void SetRenderState(QvRenderState state, uint32_t value) {
    QvRenderStateSet(state, reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
}

}  // namespace

// Expects components in [-1, 1]; larger ones would wrap into wrong bits. The vector (0, 0, 1)
// packs to 511 << 22 = 0x7FC00000, and (-1, 0, 0) to -1023 & 0x7FF = 0x401.
uint32_t _qpPTankPackNormal(const QvV3d& n) {
    const uint32_t x = static_cast<uint32_t>(static_cast<int32_t>(n.x * 1023.0f)) & 0x7FF;
    const uint32_t y = static_cast<uint32_t>(static_cast<int32_t>(n.y * 1023.0f)) & 0x7FF;
    // Needs no mask, as the shift by 22 pushes all but the low ten bits out of the word. The masks
    // on x and y stop a negative value's sign bits from spilling into the fields above.
    const uint32_t z = static_cast<uint32_t>(static_cast<int32_t>(n.z * 511.0f));
    return x | y << 11 | z << 22;
}

// Expects coordinates in [0, 1], which the setup checks before it picks a compressed writer. The
// fraction is cut off: 0.5 gives 127, so (0.5, 1) becomes 0xFF7F.
uint16_t _qpPTankCompressUV(const QvV2d& uv) {
    const auto u = static_cast<uint16_t>(static_cast<int32_t>(uv.x * 255.0f) & 0xFF);
    const auto v = static_cast<uint16_t>(static_cast<int32_t>(uv.y * 255.0f) & 0xFF);
    return static_cast<uint16_t>(u | v << 8);
}

void qpXboxPTankInsCompressedUV2C(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub) {
    const QvV2d* c = pub->cUV;
    // Two opposite corners are expanded to four in the quad's vertex order. With c[0] = (0, 0) and
    // c[1] = (1, 1) the values are 0xFF00, 0xFFFF, 0x00FF and 0x0000.
    const uint16_t uv[4] = {_qpPTankCompressUV({c[0].x, c[1].y}), _qpPTankCompressUV({c[1].x, c[1].y}),
                            _qpPTankCompressUV({c[1].x, c[0].y}), _qpPTankCompressUV({c[0].x, c[0].y})};
    for (int32_t i = 0; i < count; ++i)
        for (int32_t v = 0; v < 4; ++v) Put(Vertex(dst, i, v), uv[v]);
}

void qpXboxPTankInsCompressedUV4C(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub) {
    uint16_t uv[4];
    // The coordinates are the same for all particles, so they are packed once, outside the
    // particle loop, and taken in the order the tank stores them.
    for (int32_t v = 0; v < 4; ++v) uv[v] = _qpPTankCompressUV(pub->cUV[v]);
    for (int32_t i = 0; i < count; ++i)
        for (int32_t v = 0; v < 4; ++v) Put(Vertex(dst, i, v), uv[v]);
}

void qpXboxPTankInsCompressedNormals(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub) {
    const QpPTankLockRecord& src = pub->pieces[2];  // the normal piece
    // The source holds one normal per particle, at the stride of the application's own data. It is
    // packed once and repeated on the four corners, since the quad is flat.
    for (int32_t i = 0; i < count; ++i) {
        QvV3d n;
        std::memcpy(&n, src.data + static_cast<intptr_t>(i) * src.stride, sizeof n);
        const uint32_t packed = _qpPTankPackNormal(n);
        for (int32_t v = 0; v < 4; ++v) Put(Vertex(dst, i, v), packed);
    }
}

// Lays out one vertex, picks the coordinate writer, finds the basis and locks the buffer. What the
// render needs later is left in g_quad.
void qpPTankXboxInsSetup(QpPTankInstanceData* instance, QpAtomic* atomic, QpPTankPublicData* publicData,
                         int32_t activePCount, uint32_t) {
    QpPTankAtomicData* tank = QPATOMICPTANKPLUGINDATA(atomic);
    QVCHECK(tank != nullptr && atomic->geometry != nullptr);
    const uint32_t geometryFlags = atomic->geometry->flags;
    const uint32_t dataFlags = publicData->format.dataFlags;
    // These switches hold 0 or 1, and the stride sum below multiplies by them.
    instance->usePositions = 1;
    instance->useNormals = (geometryFlags & qpGEOMETRYNORMALS) != 0;
    instance->useColors = (geometryFlags & qpGEOMETRYPRELIT) != 0;
    // Position takes 12 bytes, a packed normal 4 and a colour 4. With both and compressed
    // coordinates a vertex is 22 bytes, with float coordinates 28.
    uint32_t stride = 12 + 4 * instance->useNormals + 4 * instance->useColors;

    // Cleared before anything can fail, so the previous tank's record cannot be taken for this
    // one. It also leaves compressedUVs false for tanks whose coordinates are not constant.
    g_quad = {};
    if (geometryFlags & qpGEOMETRYTEXTURED) {
        // Per-particle coordinates keep their float callback.
        const uint32_t constant =
            dataFlags & (qpPTANKDFLAGVTX2TEXCOORDS | qpPTANKDFLAGVTX4TEXCOORDS) ? 0 : dataFlags;
        // The writer and the switch are chosen together, because the stride below and the vertex
        // format in the render both follow the switch. A mismatch would shift the data of each
        // later vertex.
        if (constant & qpPTANKDFLAGCNSVTX2TEXCOORDS) {
            g_quad.compressedUVs = InUnitRange(publicData->cUV, 2);
            tank->insUV = g_quad.compressedUVs ? qpXboxPTankInsCompressedUV2C : qpPTankGENInsUV2C;
        } else if (constant & qpPTANKDFLAGCNSVTX4TEXCOORDS) {
            g_quad.compressedUVs = InUnitRange(publicData->cUV, 4);
            tank->insUV = g_quad.compressedUVs ? qpXboxPTankInsCompressedUV4C : qpPTankGENInsUV4C;
        }
        stride += g_quad.compressedUVs ? 2 : 8;
        instance->useUVs = 1;
    }
    Basis(publicData, &instance->right, &instance->up);

    // Worked in 64 bits: a size the buffer cannot describe is a failed lock.
    const uint64_t bytes = uint64_t{stride} * 4 * static_cast<uint64_t>(activePCount);
    // 100 particles of 22-byte vertices ask for 8800 bytes. A negative count becomes a huge
    // unsigned number and so ends as a failed lock too.
    uint8_t* base = bytes <= UINT32_MAX ? QvXboxLockDynamicVertexBuffer(static_cast<uint32_t>(bytes)) : nullptr;
    if (base == nullptr) return;
    // Recorded only after the lock succeeded. The generation is read after it as well, so that it
    // names this lock and not the one before.
    g_quad.tank = atomic;
    g_quad.generation = QvXboxDynamicLockGeneration();
    g_quad.stride = stride;
    const auto s = static_cast<int32_t>(stride);
    int32_t offset = 0;
    instance->positions = {base, s};
    // The attributes must follow in the order position, normal, colour, coordinates, with absent
    // ones taking no room. When all are present they start at 0, 12, 16 and 20.
    offset += 12;
    if (instance->useNormals) {
        instance->normals = {base + offset, s};
        offset += 4;
    }
    if (instance->useColors) {
        instance->colors = {base + offset, s};
        offset += 4;
    }
    if (instance->useUVs) instance->uvs = {base + offset, s};
}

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
    // Gives up this function's own hold on the material; the geometry's list keeps it alive for
    // the render. If listing failed, nothing else holds it and it goes away here.
    QpMaterialDestroy(material);
    if (!listed) {
        QpGeometryDestroy(geometry);
        return false;
    }
    QpAtomicSetGeometry(atomic, geometry, 0);
    // The atomic now holds the geometry, so the local hold is dropped.
    QpGeometryDestroy(geometry);
    const QvRGBA black = {0, 0, 0, 255};
    QpPTankAtomicSetConstantColor(atomic, &black);
    if (platFlags == qpPTANKXBOXOPTIMISED) return qpPTankXboxOptCreate(atomic, publicData);
    // The console's own steps are assigned after the generic selection, so that they are the ones
    // that stay. The coordinate writer is left to the setup, which sees the actual coordinates at
    // each instancing.
    _qpPTankGENInstanceSelectCB(atomic);
    QpPTankAtomicData* tank = QPATOMICPTANKPLUGINDATA(atomic);
    tank->insSetup = qpPTankXboxInsSetup;
    if (dataFlags & qpPTANKDFLAGPARTNORMAL) tank->insNormal = qpXboxPTankInsCompressedNormals;
    tank->insEnding = nullptr;
    publicData->userData = nullptr;
    return true;
}

bool qpPTankXboxInstance(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t activePCount,
                         uint32_t instFlags) {
    QpPTankAtomicData* tank = QPATOMICPTANKPLUGINDATA(atomic);
    QVCHECK(tank != nullptr, false);
    if (tank->platFlags == qpPTANKXBOXOPTIMISED)
        return qpPTankXboxOptInstance(atomic, publicData, activePCount, instFlags);
    const bool result = _qpPTankGENInstance(atomic, publicData, activePCount, instFlags);
    // Runs whether or not the instancing succeeded, so the geometry is not left locked after a
    // failure.
    QpGeometryUnlock(atomic->geometry);
    return result;
}

void _qpPTankXboxBeginDraw(QpAtomic* atomic) {
    _qvXbAtomicDefaultLightingCallback(atomic);
    const gfx::D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    gfx::D3DDevice_SetTransform(gfx::D3DTS_WORLD, &identity);
}

// Both old values are read before the new ones are set. Vertex alpha is not saved, since both
// renders set it on or off themselves before they draw.
QpPTankXboxBlend _qpPTankXboxBlendSet(int32_t src, int32_t dst) {
    QpPTankXboxBlend blend = {true, 0, 0};
    QvRenderStateGet(qvRENDERSTATESRCBLEND, &blend.src);
    QvRenderStateGet(qvRENDERSTATEDESTBLEND, &blend.dst);
    SetRenderState(qvRENDERSTATESRCBLEND, static_cast<uint32_t>(src));
    SetRenderState(qvRENDERSTATEDESTBLEND, static_cast<uint32_t>(dst));
    SetRenderState(qvRENDERSTATEVERTEXALPHAENABLE, 1);
    return blend;
}

void _qpPTankXboxBlendRestore(const QpPTankXboxBlend& blend) {
    // A render that never changed the blend states passes a zeroed record, whose values must not
    // be written.
    if (!blend.saved) return;
    SetRenderState(qvRENDERSTATESRCBLEND, blend.src);
    SetRenderState(qvRENDERSTATEDESTBLEND, blend.dst);
}

void _qpPTankXboxStageCombiner(uint32_t stage, bool textured, bool vertexAlpha, bool useFactor,
                               const QvRGBA& constantColor) {
    // The same source feeds colour and, with vertex alpha on, alpha too, so the constant colour's
    // alpha counts just as a vertex's would.
    const uint32_t source = useFactor ? gfx::D3DTA_TFACTOR : gfx::D3DTA_DIFFUSE;
    if (useFactor) QvXboxSetCachedRenderState(gfx::D3DRS_TEXTUREFACTOR, _qpPTankDeviceColor(constantColor));
    auto set = [stage](uint32_t type, uint32_t value) { QvXboxSetCachedTextureStageState(stage, type, value); };
    set(gfx::D3DTSS_COLOROP, textured ? gfx::D3DTOP_MODULATE : gfx::D3DTOP_SELECTARG1);
    set(gfx::D3DTSS_COLORARG1, textured ? gfx::D3DTA_TEXTURE : source);
    set(gfx::D3DTSS_COLORARG2, source);
    // Neither alpha operation used here reads a second argument, so that one is left as it was.
    if (!vertexAlpha) {
        set(gfx::D3DTSS_ALPHAOP, textured ? gfx::D3DTOP_SELECTARG1 : gfx::D3DTOP_DISABLE);
        set(gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
        return;
    }
    set(gfx::D3DTSS_ALPHAOP, textured ? gfx::D3DTOP_MODULATE : gfx::D3DTOP_SELECTARG1);
    set(gfx::D3DTSS_ALPHAARG1, textured ? gfx::D3DTA_TEXTURE : source);
    set(gfx::D3DTSS_ALPHAARG2, source);
}

bool qpPTankXboxRenderCallBack(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t activePCount) {
    QpPTankAtomicData* tank = QPATOMICPTANKPLUGINDATA(atomic);
    QVCHECK(tank != nullptr, false);
    if (tank->platFlags == qpPTANKXBOXOPTIMISED) {
        qpPTankXboxOptRenderCallBack(atomic, publicData, activePCount);
        return true;
    }
    // Nothing of this tank's was written since the buffer's last lock.
    if (g_quad.tank != atomic || g_quad.generation != QvXboxDynamicLockGeneration()) return false;
    const QpGeometry* geometry = atomic->geometry;
    const uint32_t flags = geometry->flags;
    const bool prelit = (flags & qpGEOMETRYPRELIT) != 0;

    // Must describe the bytes the setup laid down: a float position, then the packed normal, the
    // colour and the coordinates, each under the same geometry flag that made room for it.
    QpXboxVtxFmtDesc desc = 0;
    QpXboxVtxFmtSetPosition(&desc, qpCOMPTYPEFLOAT);
    if (flags & qpGEOMETRYNORMALS) QpXboxVtxFmtSetNormal(&desc, qpCOMPTYPEPACKED);
    QpXboxVtxFmtSetPreLight(&desc, prelit);
    if (flags & qpGEOMETRYTEXTURED)
        QpXboxVtxFmtSetTexCoord(&desc, 1, g_quad.compressedUVs ? qpCOMPTYPEBYTE : qpCOMPTYPEFLOAT);

    _qpPTankXboxBeginDraw(atomic);
    // Read after the lights are set up, as the answer steers the material sources and the combiner
    // below.
    uint32_t lighting = 0;
    QvXboxGetCachedRenderState(gfx::D3DRS_LIGHTING, &lighting);
    _qvXbRenderStateForce(gfx::D3DRS_NORMALIZENORMALS, 0);
    // The vertex colour enters the lighting sum as emission, while the diffuse part is taken from
    // the material further down. Prelight is thus added to the lights and not replaced by them.
    if (lighting) {
        QvXboxSetCachedRenderState(gfx::D3DRS_COLORVERTEX, 1);
        QvXboxSetCachedRenderState(gfx::D3DRS_EMISSIVEMATERIALSOURCE, gfx::D3DMCS_COLOR1);
    }
    const QpMaterial* material = QpGeometryGetMaterial(geometry, 0);
    QVCHECK(material != nullptr, false);
    QvXboxRenderStateSetTexture(material->texture, 0);
    // With no pixel shader bound, the texture stage states decide the pixel's colour.
    QvXboxSetCurrentPixelShader(nullptr);
    QvXboxSetCurrentVertexShader(QxXboxGetVertexFormatShader(desc));

    QpPTankXboxBlend blend = {};
    if (publicData->vertexAlpha)
        blend = _qpPTankXboxBlendSet(publicData->srcBlendMode, publicData->dstBlendMode);
    else
        SetRenderState(qvRENDERSTATEVERTEXALPHAENABLE, 0);
    // The constant colour is used when neither vertex colours nor lighting supply a diffuse
    // colour.
    _qpPTankXboxStageCombiner(0, material->texture != nullptr, publicData->vertexAlpha != 0, !prelit && !lighting,
                              publicData->cColor);
    if (lighting) {
        QvXboxSetCachedRenderState(gfx::D3DRS_DIFFUSEMATERIALSOURCE, gfx::D3DMCS_MATERIAL);
        QvXbSetSurfaceProperties(&material->surfaceProps, &material->color, (flags & qpGEOMETRYMATERIALCOLOR) != 0);
    }
    // A camera-facing quad must show whichever way its basis winds it (a
    // particle's rotation or matrix may turn it over), so nothing is culled.
    uint32_t cull = cullNone;
    QvRenderStateGet(qvRENDERSTATECULLMODE, &cull);
    SetRenderState(qvRENDERSTATECULLMODE, cullNone);
    QvXboxSetCurrentStream(g_quad.stride);
    // The count is in vertices, four to a quad: 100 particles draw 400.
    QvXboxDrawVertices(gfx::D3DPT_QUADLIST, 0, static_cast<uint32_t>(activePCount) * 4);
    SetRenderState(qvRENDERSTATECULLMODE, cull);
    _qpPTankXboxBlendRestore(blend);
    return false;
}

// The normal-map pipelines, their lighting callbacks, the camera matrices
// and the render callback.
#include "vandre/plugin/normmap/xbox/normmapxbox.h"

#include <cmath>
#include <cstring>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/plugin/normmap/qpnormmapmodule.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/pipe/p2/xbox/qxxbsectornode.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpwrldobj.h"

namespace gfx = platform::gfx;

namespace {

// Draws normal-mapped atomics and world sectors on Xbox, lit per pixel by one light. The two
// pipelines made here share a render callback but have a lighting callback apiece. The lighting
// callback must run first for an object: it leaves the chosen light and the ambient sum in
// lightState. The render callback then reads them, brings the camera matrices up to date, loads
// the vertex constants and walks the meshes, setting most state only where the material differs
// from the previous one. Without a light it makes a plain ambient pass instead. Both state records
// are file-wide, so lighting one object and drawing another would mix them up.
constexpr uint8_t objectTypeAtomic = 1;
constexpr uint32_t atomicPipelineData = 1, sectorPipelineData = 0;
// Tested against the geometry's flags for an atomic and the world's flags for a sector, so the bit
// has to mean the same in both sets.
constexpr uint32_t lightFlagLit = 0x20;
constexpr float half = 0.5f;
constexpr float hardEdge = 999.99994f;  // the cone factor's scale of a hard edge

// The light pointer is borrowed, not referenced; null selects the ambient pass. The ambient sum
// may exceed 1, since clamping waits until LitColour packs it. StartLighting overwrites both for
// every object lit.
struct LightState {
    QpLight* active = nullptr;
    float ambient[4] = {};
};

// Kept across objects. The valid flag is needed because the initial frame value 0 can equal a real
// render tick. The untransposed view stays here because EnvironmentRows uses it when a material
// names no environment frame.
struct CameraMatrices {
    bool valid = false;
    uint16_t frame = 0;
    float view[4][4] = {};      // V'
    float viewProjT[4][4] = {};  // (V' P)^T
};

LightState lightState;
CameraMatrices camera;

using Matrix = float[4][4];

// Row-vector layout: the axes are rows 0 to 2 and the position is row 3. The fourth column is
// filled in as 0, 0, 0, 1 rather than taken from the source, whose record holds just the four
// vectors and flags.
void FromQv(Matrix out, const QvMatrix* m) {
    const QvV3d* rows[4] = {&m->right, &m->up, &m->at, &m->pos};
    for (int r = 0; r < 4; ++r) {
        out[r][0] = rows[r]->x;
        out[r][1] = rows[r]->y;
        out[r][2] = rows[r]->z;
        out[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

// With row vectors, a applies first and b second. The product is built in a temporary, so out may
// be one of the inputs; EnvironmentRows relies on this when it multiplies into m.
void Multiply(Matrix out, const Matrix a, const Matrix b) {
    Matrix t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[r][k] * b[k][c];
            t[r][c] = sum;
        }
    std::memcpy(out, t, sizeof t);
}

void Transpose(Matrix out, const Matrix in) {
    Matrix t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[r][c] = in[c][r];
    std::memcpy(out, t, sizeof t);
}

// The global lights of the current world that carry the flag: the first
// directional one becomes the light unless one is set; the others add to
// the ambient colour unless an ambient light is set.
struct GlobalWalk {
    uint32_t flag;
    bool haveAmbient;
};

QpLight* GlobalLightCB(QpLight* light, void* data) {
    const GlobalWalk* walk = static_cast<const GlobalWalk*>(data);
    if ((QpLightGetFlags(light) & static_cast<int32_t>(walk->flag)) == 0) return light;
    if (QpLightGetType(light) == qpLIGHTDIRECTIONAL) {
        // The first directional light met wins. A further one is dropped: it neither replaces the
        // light nor adds to the ambient colour.
        if (lightState.active == nullptr) lightState.active = light;
    } else if (!walk->haveAmbient) {
        const QvRGBAReal* c = QpLightGetColor(light);
        lightState.ambient[0] += c->red;
        lightState.ambient[1] += c->green;
        lightState.ambient[2] += c->blue;
    }
    return light;
}

// Steps 1 and 2 of both lighting callbacks.
void StartLighting(uint32_t objectFlags, uint32_t lightFlag) {
    const NormMapGlobals& g = _qpNormMapGlobals;
    // A main light set through QpNormMapSetActiveLights takes precedence: once active is filled,
    // neither the global walk nor the callbacks' sector searches can change it.
    lightState.active = g.mainLight;
    for (float& c : lightState.ambient) c = 0.0f;
    if (g.ambientLight != nullptr) {
        const QvRGBAReal* c = QpLightGetColor(g.ambientLight);
        lightState.ambient[0] = c->red;
        lightState.ambient[1] = c->green;
        lightState.ambient[2] = c->blue;
    }
    // The walk can only fill a missing light or a missing ambient colour, so it is skipped when
    // both were set explicitly, as well as for unlit objects or when there is no current world.
    if ((objectFlags & lightFlagLit) != 0 && QVSRCGLOBAL(currentWorld) != nullptr &&
        (g.mainLight == nullptr || g.ambientLight == nullptr)) {
        GlobalWalk walk = {lightFlag, g.ambientLight != nullptr};
        _qpWorldForAllGlobalLights(GlobalLightCB, &walk);
    }
}

void LightingOff() { QvXboxSetCachedRenderState(gfx::D3DRS_LIGHTING, 0); }

const QvV3d* LightPosition(const QpLight* light) {
    return QvMatrixGetPos(QvFrameGetLTM(QpLightGetFrame(const_cast<QpLight*>(light))));
}

const QvV3d* LightAt(const QpLight* light) {
    return &QvFrameGetLTM(QpLightGetFrame(const_cast<QpLight*>(light)))->at;
}

// The atomic's inverse frame matrix, orthonormalised first unless the
// frame says it is.
void InverseFrame(QvMatrix* inverse, const QvMatrix* frame) {
    // The type is compared with the whole mask, so a matrix with only some of the orthonormal bits
    // set still goes through the slower path.
    if ((frame->flags & qvMATRIXTYPEORTHONORMAL) == qvMATRIXTYPEORTHONORMAL) {
        QvMatrixInvert(inverse, frame);
        return;
    }
    // Removing scale first gives an inverse that preserves lengths, so LightConstants can pass the
    // light's radius on unconverted.
    QvMatrix ortho;
    QvMatrixOrthoNormalize(&ortho, frame);
    QvMatrixInvert(inverse, &ortho);
}

// A direction into object space, normalised (a zero vector stays zero).
QvV3d ObjectDirection(const QvV3d& world, const QvMatrix* inverse) {
    QvV3d out;
    QvV3dTransformVector(&out, &world, inverse);
    const float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
    if (length > 0.0f) out = {out.x / length, out.y / length, out.z / length};
    return out;
}

// Anything neither directional nor point is handled as a spot. LightConstants looks at the type
// again to tell a hard cone from a soft one.
NormMapLightKind KindOf(const QpLight* light) {
    const int32_t type = QpLightGetType(light);
    return type == qpLIGHTDIRECTIONAL ? NORMMAPDIRECTIONAL : type == qpLIGHTPOINT ? NORMMAPPOINT : NORMMAPSPOT;
}

// The light's vertex constants c4 on; the register count from c0.
uint32_t LightConstants(float c[8][4], const QpLight* light, const QvMatrix* frame) {
    // Rows 0 to 3 of c belong to the transform and are left alone. With a frame, the light is
    // moved into object space; with null, as for sectors, it stays in world space. The inverse is
    // filled only when there is a frame, so each use of it repeats that test.
    QvMatrix inverse;
    if (frame != nullptr) InverseFrame(&inverse, frame);
    const NormMapLightKind kind = KindOf(light);
    const QvV3d* at = LightAt(light);
    // The light shines along its at axis, so the negated axis points from a surface back towards
    // the light.
    const QvV3d back = {-at->x, -at->y, -at->z};
    if (kind == NORMMAPDIRECTIONAL) {
        const QvV3d l = frame != nullptr ? ObjectDirection(back, &inverse) : back;
        const float c4[4] = {l.x, l.y, l.z, half};
        std::memcpy(c[4], c4, sizeof c4);
        return 5;
    }
    QvV3d position = *LightPosition(light);
    if (frame != nullptr) QvV3dTransformPoint(&position, LightPosition(light), &inverse);
    const float radius = QpLightGetRadius(light);
    const float c4[4] = {position.x, position.y, position.z, half};
    // The first two values are the slope and offset of a linear falloff. A radius of 20 gives
    // -0.05 and 1, which is 0.5 at distance 10 and 0 at 20. A radius of 0 gives slope 0, avoiding
    // the division and leaving the falloff at 1.
    const float c5[4] = {radius > 0.0f ? -1.0f / radius : 0.0f, 1.0f, half, 0.0f};
    std::memcpy(c[4], c4, sizeof c4);
    std::memcpy(c[5], c5, sizeof c5);
    if (kind == NORMMAPPOINT) return 6;
    const QvV3d cone = frame != nullptr ? ObjectDirection(back, &inverse) : back;
    const float cosAngle = -light->minusCosAngle;
    // A soft cone that is nearly closed is treated as hard too, because 1 - cosAngle would
    // approach zero in the divisions below. At the 0.999 limit the soft scale is about 1000, close
    // to hardEdge, so the switch makes no visible jump.
    const bool hard = QpLightGetType(light) == qpLIGHTSPOT || cosAngle >= 0.999f;
    const float c6[4] = {cone.x, cone.y, cone.z, 0.0f};
    // Scale and offset for the cosine between the cone axis and the direction to a point. For a
    // soft cone with cosAngle 0.5 they are 2 and -1: 0 at the cone's edge, 1 on its axis. For a
    // hard cone the same line reaches 1 about 0.001 past the edge.
    const float c7[4] = {hard ? hardEdge : 1.0f / (1.0f - cosAngle),
                         hard ? -cosAngle * hardEdge : -cosAngle / (1.0f - cosAngle), half, 0.0f};
    std::memcpy(c[6], c6, sizeof c6);
    std::memcpy(c[7], c7, sizeof c7);
    return 8;
}

// The fraction is cut off, not rounded: 127.5 becomes 127.
uint32_t Channel(float value) {
    // fmax/fmin also send NaN to 0; brighter than 1 saturates.
    return static_cast<uint32_t>(std::fmin(std::fmax(value, 0.0f), 255.0f));
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Opaque white is left out because multiplying by it changes nothing; LitColour gives the same
// colour either way.
bool Modulating(uint32_t flags, const QpMaterial* material) {
    const QvRGBA& c = material->color;
    const bool white = c.red == 255 && c.green == 255 && c.blue == 255 && c.alpha == 255;
    return (flags & qxXBRENDERMODULATE) != 0 && !white;
}

// A light colour (0..1 floats) times a coefficient as a device colour: x 255
// with alpha 255, or times the material's channels with its alpha.
uint32_t LitColour(const float colour[3], float coefficient, const QpMaterial* material, bool modulate,
                   uint32_t alpha) {
    // The material's channels already run from 0 to 255, so the modulated path has no factor of
    // 255. With light 1 and coefficient 0.5, red 200 gives 100, while the plain path gives 127. An
    // alpha argument of 255 means "take the material's alpha" when modulating; another value is
    // used as given.
    const QvRGBA& c = material->color;
    if (!modulate)
        return Argb(alpha, Channel(colour[0] * coefficient * 255.0f), Channel(colour[1] * coefficient * 255.0f),
                    Channel(colour[2] * coefficient * 255.0f));
    return Argb(alpha == 255 ? c.alpha : alpha, Channel(c.red * colour[0] * coefficient),
                Channel(c.green * colour[1] * coefficient), Channel(c.blue * colour[2] * coefficient));
}

// Blending is needed if either the vertices or the material carry alpha, so an opaque material
// still gets it when the instanced vertices have alpha.
void EngineVertexAlpha(const QxXboxInstancedHeader* header, const QpMaterial* material) {
    const bool on = header->vertexAlpha != 0 || material->color.alpha != 255;
    QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void*>(static_cast<uintptr_t>(on)));
}

void Draw(const QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh) {
    QvXboxDrawIndexedVertices(header->primType, mesh->numIndices, mesh->indexBuffer);
}

bool RasterHasAlpha(const QvRaster* raster) {
    const QvXboxRasterExt* ext = QvXboxRasterGetExtension(const_cast<QvRaster*>(raster));
    return ext != nullptr && ext->hasAlpha != 0;
}

// No light: each mesh through its own vertex shader, the texture modulated
// by the ambient colour in the texture factor.
void RenderAmbient(QxXboxInstancedHeader* header, uint32_t flags) {
    // Forces the first mesh to set the factor, since its coefficient and colour could happen to
    // equal the zeroed initial values.
    bool first = true;
    float ambient = 0;
    QvRGBA colour = {};
    uint32_t factor = 0;
    QvXboxSetCurrentPixelShader(nullptr);
    for (const QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) {
        const QpMaterial* material = mesh->material;
        QvXboxSetCurrentVertexShader(mesh->vertexShader);
        EngineVertexAlpha(header, material);
        const float a = material->surfaceProps.ambient;
        // The ambient light and the flags are fixed for the whole call, so the factor depends on
        // just the material's coefficient and colour.
        if (first || a != ambient || std::memcmp(&colour, &material->color, sizeof colour) != 0) {
            first = false;
            ambient = a;
            colour = material->color;
            factor = LitColour(lightState.ambient, a, material, Modulating(flags, material), 255);
            QvXboxSetCachedRenderState(gfx::D3DRS_TEXTUREFACTOR, factor);
        }
        const QvRaster* raster = material->texture != nullptr ? QvTextureGetRaster(material->texture) : nullptr;
        // A texture with alpha is kept even when the factor's colour is black, because its alpha
        // still shapes the result. A missing raster takes the same path, whatever the factor's
        // colour, and draws the factor alone.
        if (raster == nullptr || (!RasterHasAlpha(raster) && (factor & 0xFFFFFF) == 0)) {
            // Black and opaque: the texture cannot show.
            QvXboxRenderStateSetTexture(nullptr, 0);
            QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
            QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TFACTOR);
            QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
            QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TFACTOR);
        } else {
            QvXboxRenderStateSetTexture(material->texture, 0);
            // The offsets rely on the numbering of the stage states: for colour and alpha alike,
            // the first argument is two above the operation and the second three above.
            for (uint32_t op : {gfx::D3DTSS_COLOROP, gfx::D3DTSS_ALPHAOP}) {
                QvXboxSetCachedTextureStageState(0, op, gfx::D3DTOP_MODULATE);
                QvXboxSetCachedTextureStageState(0, op + 2, gfx::D3DTA_TEXTURE);
                QvXboxSetCachedTextureStageState(0, op + 3, gfx::D3DTA_TFACTOR);
            }
        }
        Draw(header, mesh);
    }
}

// What the previous mesh set, so that a run of meshes of one material sets
// its state once.
struct MeshCache {
    // Needed because the null maps and zeros below are also valid material values; without it, a
    // first mesh that matched them would inherit whatever state the device was in.
    bool first = true;
    const QvTexture* envMap = nullptr;
    // Tells "no frame uploaded yet" from "the camera's frame uploaded", as envFrame is null in
    // both cases.
    bool haveEnvFrame = false;
    const QvFrame* envFrame = nullptr;
    const QpXboxPixelShader* pixelShader = nullptr;
    float diffuse = 0, ambient = 0;
    QvRGBA colour = {};
    const QvTexture* normalMap = nullptr;
};

// Rows 0 and 1 of (M D)^T, D = diag(1, -1, 1, 1), for the environment frame.
void EnvironmentRows(float rows[2][4], const QvMatrix* objectFrame, const QvFrame* envFrame, bool sector) {
    // M takes object space to environment space. A sector's vertices are already in world space,
    // so the object frame is applied for atomics only.
    Matrix m;
    if (envFrame != nullptr) {
        QvMatrix inverse;
        QvMatrixInvert(&inverse, QvFrameGetLTM(const_cast<QvFrame*>(envFrame)));
        FromQv(m, &inverse);
    } else {
        // The stored view must already be current, so the render callback refreshes the camera
        // matrices before it reaches the meshes.
        std::memcpy(m, camera.view, sizeof m);
    }
    if (!sector && objectFrame != nullptr) {
        Matrix f;
        FromQv(f, objectFrame);
        Multiply(m, f, m);
    }
    for (int r = 0; r < 4; ++r) m[r][3] = 0.0f;
    // Dropping the translation leaves a sector's rows dependent on direction alone, not on where
    // the environment frame or camera stands.
    if (sector) m[3][0] = m[3][1] = m[3][2] = 0.0f;
    // With row vectors, an output coordinate is a column of the matrix. Storing columns 0 and 1 as
    // rows lets a dot product yield each coordinate; the second is negated to flip y.
    for (int r = 0; r < 4; ++r) {
        rows[0][r] = m[r][0];
        rows[1][r] = -m[r][1];
    }
}

}  // namespace

// The transposed result puts each output coordinate in one register, so a vertex program gets it
// with a single dot product.
void NormalMapMatrixMultiplyTranspose(float dst[4][4], const float a[4][4], const float b[4][4]) {
    Matrix product;
    Multiply(product, a, b);
    Transpose(dst, product);
}

// Writes the transposed product to dst and, as a side effect, the view to camera.view. The caller
// updates the valid flag and the tick. It needs a current camera with a frame, and the device's
// viewport must be set beforehand because its scale goes into the projection.
void NormalMapComputeProjViewWorld(float dst[4][4]) {
    QvCamera* cam = QvCameraGetCurrentCamera();
    QVCHECK(cam != nullptr && QvCameraGetFrame(cam) != nullptr, );
    QvMatrix inverse;
    QvMatrixInvert(&inverse, QvFrameGetLTM(QvCameraGetFrame(cam)));
    Matrix& v = camera.view;
    FromQv(v, &inverse);
    for (int r = 0; r < 4; ++r) {
        // The view's x axis is mirrored here, and the environment rows built from the camera
        // inherit this.
        v[r][0] = -v[r][0];
        v[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    gfx::D3DVECTOR4 offset = {}, scale = {};
    gfx::D3DDevice_GetViewportOffsetAndScale(&offset, &scale);
    const float rx = 1.0f / cam->viewWindow.x, ry = 1.0f / cam->viewWindow.y;
    const float ox = cam->viewOffset.x, oy = cam->viewOffset.y;
    const float n = cam->nearPlane, f = cam->farPlane;
    Matrix p = {};
    // Together the three x terms give rx * (x + ox * (z - 1)), times the viewport scale. The view
    // offset is therefore a shear that vanishes at depth 1: with ox 0.1 it adds 0 at z = 1 and 0.2
    // at z = 3. The y terms work the same way.
    p[0][0] = rx * scale.x;
    p[2][0] = rx * ox * scale.x;
    p[3][0] = -rx * ox * scale.x;
    p[1][1] = ry * scale.y;
    p[2][1] = ry * oy * scale.y;
    p[3][1] = -ry * oy * scale.y;
    if (cam->projection == qvPARALLEL) {
        // Depth runs linearly from 0 at the near plane to scale.z at the far plane, and w stays 1,
        // so there is no perspective divide.
        p[2][2] = 1.0f / (f - n) * scale.z;
        p[2][3] = 0.0f;
        p[3][3] = 1.0f;
        p[3][2] = -1.0f / (f - n) * n * scale.z;
    } else {
        // Here w equals the view depth. With near 1 and far 11 the factor is 1.1: z = 1 gives 0,
        // and z = 11 gives 11, which divided by w is 1, times scale.z. The far plane must differ
        // from the near one.
        p[2][2] = f / (f - n) * scale.z;
        p[2][3] = 1.0f;
        p[3][3] = 0.0f;
        p[3][2] = -f / (f - n) * n * scale.z;
    }
    NormalMapMatrixMultiplyTranspose(dst, v, p);
}

void NormalMapWorldMatrixMultiply(float dst[4][4], const QvMatrix* frameMatrix, const float viewProjT[4][4]) {
    Matrix f, viewProj;
    FromQv(f, frameMatrix);
    // The stored camera matrix is already transposed, so it is turned back before the object's
    // matrix is multiplied in front of it; the result is transposed again for the registers.
    Transpose(viewProj, viewProjT);
    NormalMapMatrixMultiplyTranspose(dst, f, viewProj);
}

void NormalMapSetVertexShaderConstant(uint32_t first, const float* data, uint32_t count) {
    gfx::D3DDevice_SetVertexShaderConstant(static_cast<int32_t>(first), data, count);
}

QxPipeline* NormalMapCreateAtomicPipeline() {
    return _qxXboxAllInOnePipelineCreate(QxNodeDefinitionGetXboxAtomicAllInOne(), qpNORMMAPPLUGINID, atomicPipelineData,
                                         NormalMapRenderCallBack, NormalMapAtomicLightingCallBack);
}

QxPipeline* NormalMapCreateWorldSectorPipeline() {
    return _qxXboxAllInOnePipelineCreate(QxNodeDefinitionGetXboxWorldSectorAllInOne(), qpNORMMAPPLUGINID,
                                         sectorPipelineData, NormalMapRenderCallBack,
                                         NormalMapWorldSectorLightingCallBack);
}

// Both pipelines or neither: the sector pipeline is not attempted if the atomic one failed, and a
// partial result is released, leaving both globals null.
bool NormalMapCreatePipelines() {
    NormMapGlobals& g = _qpNormMapGlobals;
    g.atomicPipeline = NormalMapCreateAtomicPipeline();
    g.sectorPipeline = g.atomicPipeline != nullptr ? NormalMapCreateWorldSectorPipeline() : nullptr;
    if (g.sectorPipeline != nullptr) return true;
    NormalMapDestroyPipelines();
    return false;
}

void NormalMapDestroyPipelines() {
    NormMapGlobals& g = _qpNormMapGlobals;
    if (g.atomicPipeline != nullptr) _qxPipelineDestroy(g.atomicPipeline);
    if (g.sectorPipeline != nullptr) _qxPipelineDestroy(g.sectorPipeline);
    g.atomicPipeline = g.sectorPipeline = nullptr;
    // Resetting the state drops the borrowed light pointer and makes the next draw after a reopen
    // rebuild the matrices.
    camera = CameraMatrices{};
    lightState = LightState{};
}

void NormalMapAtomicLightingCallBack(void* object) {
    auto* atomic = static_cast<QpAtomic*>(object);
    const QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    // An atomic without geometry counts as unlit, so the global walk is skipped, but a main light
    // or a light from its sectors can still apply.
    StartLighting(geometry != nullptr ? geometry->flags : 0, qpLIGHTLIGHTATOMICS);
    const QvSphere* sphere = QpAtomicGetWorldBoundingSphere(atomic);
    if (lightState.active == nullptr && sphere != nullptr) {
        // A light tied to several of the atomic's sectors is looked at once;
        // a later sector's light replaces an earlier one's.
        const uint16_t pass = _qvXBLightsNextPass();
        QvLink* sectors = &atomic->worldSectorsInAtomic;
        for (QvLink* s = sectors->next; s != sectors; s = s->next) {
            QpWorldSector* sector = QvLinkOwner(s, &QpTie::lWorldSectorInAtomic)->worldSector;
            QvLink* lights = &sector->lightsInSector;
            for (QvLink* l = lights->next; l != lights; l = l->next) {
                QpLight* light = QvLinkOwner(l, &QpLightTie::lLightInWorldSector)->light;
                // The light is marked before the distance test, so one found out of reach is not
                // tested again through another sector.
                if (light->lightFrame == pass || !(QpLightGetFlags(light) & qpLIGHTLIGHTATOMICS)) continue;
                light->lightFrame = pass;
                const QvV3d* at = LightPosition(light);
                const float dx = at->x - sphere->center.x, dy = at->y - sphere->center.y,
                            dz = at->z - sphere->center.z;
                const float reach = light->radius + sphere->radius;
                // Squared distances avoid a root. With radii 10 and 2, a light at distance 11
                // passes (121 < 144) and one at 12, just touching, does not. A spot's cone is not
                // considered. The break ends this sector's list only.
                if (dx * dx + dy * dy + dz * dz < reach * reach) {
                    lightState.active = light;
                    break;
                }
            }
        }
    }
    LightingOff();
}

void NormalMapWorldSectorLightingCallBack(void* object) {
    auto* sector = static_cast<QpWorldSector*>(object);
    QpWorld* world = QpWorldSectorGetWorld(sector);
    StartLighting(world != nullptr ? world->flags : 0, qpLIGHTLIGHTWORLD);
    if (lightState.active == nullptr) {
        // Unlike the atomic's search, this takes the first flagged light in the sector's list with
        // no distance test.
        QvLink* lights = &sector->lightsInSector;
        for (QvLink* l = lights->next; l != lights; l = l->next) {
            QpLight* light = QvLinkOwner(l, &QpLightTie::lLightInWorldSector)->light;
            if (QpLightGetFlags(light) & qpLIGHTLIGHTWORLD) {
                lightState.active = light;
                break;
            }
        }
    }
    LightingOff();
}

void NormalMapRenderCallBack(QxXboxInstancedHeader* header, void* object, uint8_t type, uint32_t flags) {
    const bool atomic = type == objectTypeAtomic;
    int32_t setCount = 0;
    const QvMatrix* frameMatrix = nullptr;
    if (atomic) {
        const QpGeometry* geometry = QpAtomicGetGeometry(static_cast<QpAtomic*>(object));
        setCount = geometry != nullptr ? geometry->numTexCoordSets : 0;
        if (QvFrame* frame = QpAtomicGetFrame(static_cast<QpAtomic*>(object))) frameMatrix = QvFrameGetLTM(frame);
    } else {
        const QpWorld* world = QpWorldSectorGetWorld(static_cast<QpWorldSector*>(object));
        setCount = world != nullptr ? world->numTexCoordSets : 0;
    }
    // The programs exist for one to four coordinate sets only.
    if (lightState.active != nullptr && (setCount < 1 || setCount > static_cast<int32_t>(NORMMAPMAXTEXCOORDSETS))) {
        // Handing over comes before any state is set here. Objects without a light do not come
        // this way, as the ambient pass uses each mesh's own vertex shader whatever the set count.
        _qxXbDefaultRenderCallback(header, object, type, flags);
        return;
    }
    gfx::D3DDevice_SetStreamSource(0, header->vertexBuffer, header->stride);
    if (lightState.active == nullptr) {
        RenderAmbient(header, flags);
        return;
    }
    const QpLight* light = lightState.active;
    const bool preLit = (flags & qxXBRENDERPRELIT) != 0;
    const uint32_t setIndex = static_cast<uint32_t>(setCount - 1);
    // Objects drawn under the same render tick share one set of matrices, which relies on the
    // camera and viewport staying the same during that tick.
    if (!camera.valid || camera.frame != QVSRCGLOBAL(renderTick)) {
        NormalMapComputeProjViewWorld(camera.viewProjT);
        camera.valid = true;
        camera.frame = QVSRCGLOBAL(renderTick);
    }
    float constants[10][4] = {};
    // A sector, or an atomic without a frame, uses the camera matrix as it stands, its vertices
    // being taken as world-space positions.
    if (atomic && frameMatrix != nullptr)
        NormalMapWorldMatrixMultiply(constants, frameMatrix, camera.viewProjT);
    else
        std::memcpy(constants, camera.viewProjT, sizeof camera.viewProjT);
    const NormMapLightKind kind = KindOf(light);
    const uint32_t registers = LightConstants(constants, light, atomic ? frameMatrix : nullptr);
    // The two environment rows follow directly after the light's constants. Reloading registers
    // from 0 therefore does not overwrite them, and they can stay loaded across meshes. These
    // numbers have to match the counts LightConstants returns.
    const uint32_t envRegister = kind == NORMMAPDIRECTIONAL ? 5 : kind == NORMMAPPOINT ? 6 : 8;

    // Stage 2 holds no texture during this pass; stage 0 takes the normal map, 1 the material's
    // texture and 3 the environment map.
    QvXboxRenderStateSetTexture(nullptr, 2);
    QvXboxSetCachedTextureStageState(2, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_WRAP);
    QvXboxSetCachedTextureStageState(2, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_WRAP);
    const QvRGBAReal* lightColour = QpLightGetColor(light);
    const float lit[3] = {lightColour->red, lightColour->green, lightColour->blue};
    MeshCache cache;
    for (const QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) {
        const QpMaterial* material = mesh->material;
        const QpNormMapMaterialData* data = _qpNormMapMaterialGetData(material);
        const bool envMap = data->envMap != nullptr;
        const bool textured = material->texture != nullptr;
        const bool modulate = Modulating(flags, material);
        EngineVertexAlpha(header, material);
        QpXboxPixelShader* shader =
            _qpNormMapPixelShader(_qpNormMapPixelShaderIndex(envMap, textured, data->envMapModulated != 0, preLit));
        QvXboxSetCachedRenderState(gfx::D3DRS_SPECULARENABLE, envMap && preLit ? 1 : 0);
        // Light kind, prelighting and coordinate set are fixed for the call, so the vertex shader
        // can change only when an environment map appears or disappears. Comparing the pointers
        // also catches a swap between two maps, which costs a redundant but harmless reload.
        if (cache.first || data->envMap != cache.envMap) {
            QvXboxSetCurrentVertexShader(_qpNormMapVertexShader(kind, envMap, preLit, setIndex));
            NormalMapSetVertexShaderConstant(0, &constants[0][0], registers);
        }
        // The object's frame does not change within the call, so the rows depend on the
        // environment frame alone. They survive meshes without an environment map in between.
        if (envMap && (cache.first || !cache.haveEnvFrame || data->envMapFrame != cache.envFrame)) {
            float rows[2][4];
            EnvironmentRows(rows, frameMatrix, data->envMapFrame, !atomic);
            NormalMapSetVertexShaderConstant(envRegister, &rows[0][0], 2);
            cache.haveEnvFrame = true;
            cache.envFrame = data->envMapFrame;
        }
        const float diffuse = material->surfaceProps.diffuse, ambient = material->surfaceProps.ambient;
        if (cache.first || shader != cache.pixelShader || diffuse != cache.diffuse || ambient != cache.ambient ||
            std::memcmp(&cache.colour, &material->color, sizeof cache.colour) != 0) {
            if (shader != cache.pixelShader || cache.first)
                QvXboxSetCurrentPixelShader(shader != nullptr ? QpXboxPixelShaderGetD3D(shader) : nullptr);
            // A coefficient of 0.5 becomes 127; values outside 0 to 1 are clamped.
            const uint32_t envAlpha = Channel(data->envMapCoefficient * 255.0f);
            const uint32_t constantsPS[2] = {LitColour(lit, diffuse, material, modulate, 255),
                                             LitColour(lightState.ambient, ambient, material, modulate, 255)};
            // The second constant carries two things: the ambient colour in its low 24 bits and
            // the environment coefficient in its alpha, replacing the alpha LitColour put there.
            const uint32_t packed[2] = {constantsPS[0], (constantsPS[1] & 0xFFFFFF) | envAlpha << 24};
            QpXboxPixelShaderSetConstantFast(shader, 0, packed, 2);
            cache.pixelShader = shader;
            cache.diffuse = diffuse;
            cache.ambient = ambient;
            cache.colour = material->color;
        }
        if (cache.first || data->normalMap != cache.normalMap) QvXboxRenderStateSetTexture(data->normalMap, 0);
        QvXboxRenderStateSetTexture(material->texture, 1);
        if (envMap && (cache.first || data->envMap != cache.envMap)) QvXboxRenderStateSetTexture(data->envMap, 3);
        // The cached maps are updated after every comparison has been made. Storing envMap any
        // earlier would hide a change from the texture test just above.
        cache.normalMap = data->normalMap;
        cache.envMap = data->envMap;
        cache.first = false;
        Draw(header, mesh);
    }
    // Later drawing may not set these states itself, so the pixel shader, the textures of stages 1
    // to 3 and the specular add are switched off again.
    QvXboxSetCurrentPixelShader(nullptr);
    for (int32_t stage = 1; stage < 4; ++stage) QvXboxRenderStateSetTexture(nullptr, stage);
    QvXboxSetCachedRenderState(gfx::D3DRS_SPECULARENABLE, 0);
}

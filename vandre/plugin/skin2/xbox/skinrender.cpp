// The skinned draw's constants (transform, lights, bone palette, material
// colour), the two render callbacks and the material-effect passes around
// each draw.
#include <cmath>
#include <cstring>

#include "platform/gfx/d3d.h"
#include "platform/gfx/d3dx.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"
#include "vandre/plugin/matfx/xbox/multitexxbox.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace gfx = platform::gfx;

// The clamped sum of the ambient lights, carried between two steps: FindLights writes it for a lit
// atomic, and _qpSkinXboxSetMaterialColor scales and loads it for each mesh. The fourth value is 0
// for pre-lit geometry and 1 otherwise.
float SkinAmbientColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};

namespace {

constexpr uint32_t kProjectionParallel = 2;
constexpr uint32_t kMatrixIdentityFlag = 0x20000;
constexpr float kOneOver255 = 0.003921569f;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
// The diagonal unit vector, whose length through a scaling inverse gives
// how many object units one world unit spans (0x3F13CD3A).
constexpr float kDiagonal = 0.57735f;

// The view and world rows of the atomic being drawn, for the passes.
struct SkinRenderModule {
    // Both matrices are set by _qpSkinXboxComputeProjViewWorld, which has to run before the passes
    // of the same atomic. `world` is orthonormalised when the atomic is scaled.
    gfx::D3DMATRIX view{};
    gfx::D3DMATRIX world{};
    // Render states that a set-up saves and its tear-down puts back. There is one copy, so a
    // second set-up that saves must not start before the tear-down of the first.
    uint32_t alphaTest = 0;
    uint32_t alphaBlend = 0;
    uint32_t srcBlend = 0;
    uint32_t destBlend = 0;
};
SkinRenderModule g_render;

// The engine matrix transposed into column-vector rows: row r = (right[r],
// up[r], at[r], pos[r]), last row (0, 0, 0, 1).
gfx::D3DMATRIX Rows(const QvMatrix& m) {
    gfx::D3DMATRIX out{};
    const QvV3d* axes[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int c = 0; c < 4; ++c) {
        out.m[0][c] = axes[c]->x;
        out.m[1][c] = axes[c]->y;
        out.m[2][c] = axes[c]->z;
    }
    out.m[3][3] = 1.0f;
    return out;
}

// Vectors are columns, so the right-hand matrix applies first: Multiply(projection, Multiply(view,
// world)) takes a point through world, view and projection in that order.
gfx::D3DMATRIX Multiply(const gfx::D3DMATRIX& a, const gfx::D3DMATRIX& b) {
    gfx::D3DMATRIX out;
    gfx::D3DXMatrixMultiply(&out, &a, &b);
    return out;
}

// Like the view matrix: the frame's inverse, first row negated.
gfx::D3DMATRIX ViewRows(const QvMatrix& ltm) {
    QvMatrix inverse;
    QvMatrixInvert(&inverse, &ltm);
    gfx::D3DMATRIX v = Rows(inverse);
    // A point one unit along the frame's right axis gets view x = -1.
    for (float& x : v.m[0]) x = -x;
    return v;
}

// The masked value is compared with the whole mask, because a non-zero test would accept a matrix
// that has only some of the bits.
bool Orthonormal(const QvMatrix& m) { return (m.flags & qvMATRIXTYPEORTHONORMAL) == qvMATRIXTYPEORTHONORMAL; }

void SetConstantRows(int32_t reg, const gfx::D3DMATRIX& m, uint32_t rows) {
    gfx::D3DDevice_SetVertexShaderConstant(reg, &m.m[0][0], rows);
}

// Writes one register and returns the address of the next, so that calls can be chained through a
// cursor.
float* Put(float* at, float x, float y, float z, float w) {
    at[0] = x, at[1] = y, at[2] = z, at[3] = w;
    return at + 4;
}

// ------------------------------------------------------------ lights

struct LightWalk {
    // State of the walk over the global lights: `cursor` is where the next directional pair goes,
    // `numDirectional` points at the caller's count, and `ambient` grows unclamped until the walk
    // is over. `directions` must be free of scale, so that a direction keeps its length.
    float* cursor;
    int32_t* numDirectional;
    QvRGBAReal ambient;
    const QvMatrix* directions;
};

// Adds one global light to the walk. A directional light takes two registers, direction and
// colour; an ambient one takes none and is summed. The light is returned on each path, skipped or
// not.
QpLight* AddGlobalLight(QpLight* light, void* data) {
    auto* walk = static_cast<LightWalk*>(data);
    if (!(QpLightGetFlags(light) & qpLIGHTLIGHTATOMICS)) return light;
    const QvRGBAReal* c = QpLightGetColor(light);
    switch (QpLightGetType(light)) {
    case qpLIGHTDIRECTIONAL: {
        QVASSERT((*walk->numDirectional) < qpSKINXBOXMAXDIRLIGHTS);
        // A light over the limit is dropped before anything is written, so the cursor and the
        // count stay in step.
        if (*walk->numDirectional >= qpSKINXBOXMAXDIRLIGHTS) return light;
        QvV3d object;
        QvV3dTransformVector(&object, QvMatrixGetAt(QvFrameGetLTM(QpLightGetFrame(light))), walk->directions);
        walk->cursor = Put(walk->cursor, object.x, object.y, object.z, 0.0f);
        walk->cursor = Put(walk->cursor, c->red, c->green, c->blue, 1.0f);
        ++*walk->numDirectional;
        break;
    }
    case qpLIGHTAMBIENT:
        walk->ambient.red += c->red;
        walk->ambient.green += c->green;
        walk->ambient.blue += c->blue;
        break;
    default:
        QVASSERT(0 && "unsupported light type");
        break;
    }
    return light;
}

float Clamp1(float v) { return v > 1.0f ? 1.0f : v; }

}  // namespace

// Writes the lights that reach the atomic from `constants` on and returns the address after them.
// Directional pairs come first, then point lights in groups of up to four, each group opening with
// one register of inverse ranges. Five point lights thus take 2 + 10 = 12 registers. The register
// count that DrawSkinned uses has to agree with this layout.
float* FindLights(float* constants, int32_t* numDirectional, int32_t* numPoint, QpAtomic* atomic) {
    QvMatrix inverse;
    QvMatrixInvert(&inverse, QvFrameGetLTM(QpAtomicGetFrame(atomic)));
    QvMatrixOptimize(&inverse, nullptr);
    const bool orthonormal = Orthonormal(inverse);
    QvMatrix directions = inverse;
    // The inverse of a scaled atomic carries the scale too. Positions need it and directions must
    // not have it, so the two matrices are kept apart.
    if (!orthonormal) QvMatrixOrthoNormalize(&directions, &inverse);

    LightWalk walk = {constants, numDirectional, {0, 0, 0, 0}, &directions};
    // Runs before the point lights, because they are appended at the cursor it leaves.
    _qpWorldForAllGlobalLights(AddGlobalLight, &walk);
    const bool preLit = (atomic->geometry->flags & qpGEOMETRYPRELIT) != 0;
    // Several ambient lights can add up to more than 1; the sum is cut from above only.
    SkinAmbientColour[0] = Clamp1(walk.ambient.red);
    SkinAmbientColour[1] = Clamp1(walk.ambient.green);
    SkinAmbientColour[2] = Clamp1(walk.ambient.blue);
    SkinAmbientColour[3] = preLit ? 0.0f : 1.0f;

    // The program measures distances in object units, the radius is in world
    // units: the radius is converted, so a scaled atomic is lit as far as an
    // unscaled one (multiplying the inverse radius by the scale would reach
    // scale squared times too far).
    float objectUnits = 1.0f;
    // An atomic scaled by 2 has an inverse that scales by 0.5, so the unit diagonal comes out 0.5
    // long. A light radius of 10 world units then counts as 5 object units, and the stored range
    // is 1 / 5 = 0.2. An uneven scale is reduced to one factor: inverse factors 1, 1 and 0.5 give
    // sqrt(2.25 / 3) = 0.866.
    if (!orthonormal) {
        const QvV3d diagonal = {kDiagonal, kDiagonal, kDiagonal};
        QvV3d scaled;
        QvV3dTransformVector(&scaled, &diagonal, &inverse);
        objectUnits = QvV3dLengthOf(scaled);
    }
    float* cursor = walk.cursor;
    float* ranges = nullptr;
    // A light can lie in several of the atomic's sectors. Each light looked at is stamped with
    // this pass number and skipped when it turns up again.
    const uint16_t pass = _qvXBLightsNextPass();
    const QvSphere* sphere = QpAtomicGetWorldBoundingSphere(atomic);
    QvLink* sectors = &atomic->worldSectorsInAtomic;
    for (QvLink* s = sectors->next; sphere != nullptr && s != sectors; s = s->next) {
        QpWorldSector* sector = QvLinkOwner(s, &QpTie::lWorldSectorInAtomic)->worldSector;
        QvLink* lights = &sector->lightsInSector;
        for (QvLink* l = lights->next; l != lights; l = l->next) {
            QpLight* light = QvLinkOwner(l, &QpLightTie::lLightInWorldSector)->light;
            if (light->lightFrame == pass || !(QpLightGetFlags(light) & qpLIGHTLIGHTATOMICS)) continue;
            // Stamped before the range test, so a light found too far away is not tested again
            // from the next sector.
            light->lightFrame = pass;
            const QvV3d* at = QvMatrixGetPos(QvFrameGetLTM(QpLightGetFrame(light)));
            const QvV3d d = {at->x - sphere->center.x, at->y - sphere->center.y, at->z - sphere->center.z};
            const float reach = light->radius + sphere->radius;
            // Squares are compared, which needs no square root. With radii 5 and 2 the reach is 7:
            // a light 8 units away has 64 >= 49 and is skipped. Both radii are in world units
            // here, unlike the range stored below.
            if (QvV3dDot(d, d) >= reach * reach) continue;
            if (QpLightGetType(light) != qpLIGHTPOINT) {
                QVASSERT(0 && "unsupported light type");
                continue;
            }
            QVASSERT((*numPoint) < qpSKINXBOXMAXPOINTLIGHTS);
            if (*numPoint >= qpSKINXBOXMAXPOINTLIGHTS) continue;
            // Lights 0, 4, 8 and so on open a group. Its range register is reserved as zeros and
            // filled as lights arrive, so the unused entries of a part-filled last group stay
            // zero.
            const int32_t inGroup = *numPoint % 4;
            if (inGroup == 0) {
                ranges = cursor;
                cursor = Put(cursor, 0, 0, 0, 0);
            }
            QvV3d object;
            QvV3dTransformPoint(&object, at, &inverse);
            const QvRGBAReal* c = QpLightGetColor(light);
            cursor = Put(cursor, object.x, object.y, object.z, 0.0f);
            cursor = Put(cursor, c->red, c->green, c->blue, 1.0f);
            ranges[inGroup] = 1.0f / (QpLightGetRadius(light) * objectUnits);
            ++*numPoint;
        }
    }
    return cursor;
}

// Default light callback of the node. The first register is the base colour row: unlit geometry
// gets all ones, or all zeros when it is pre-lit, and no lights. The returned address is the one
// after the last register written.
float* _qpSkinXboxEnumerateLights(float* constants, int32_t* numDirectional, int32_t* numPoint, QpAtomic* atomic) {
    QVCHECK(constants != nullptr && numDirectional != nullptr && numPoint != nullptr, constants);
    *numDirectional = 0;
    *numPoint = 0;
    // The counts are zeroed before this check, so the caller reads valid numbers on this path too.
    QVCHECK(atomic != nullptr && atomic->geometry != nullptr, constants);
    const uint32_t flags = atomic->geometry->flags;
    const bool preLit = (flags & qpGEOMETRYPRELIT) != 0;
    if (!(flags & qpGEOMETRYLIT)) {
        const float v = preLit ? 0.0f : 1.0f;
        return Put(constants, v, v, v, v);
    }
    // A lit atomic starts from black with w = 1. Without a world or a frame this row is all it
    // gets.
    float* cursor = Put(constants, 0.0f, 0.0f, 0.0f, 1.0f);
    if (QVSRCGLOBAL(currentWorld) == nullptr || QpAtomicGetFrame(atomic) == nullptr) return cursor;
    return FindLights(cursor, numDirectional, numPoint, atomic);
}

// ------------------------------------------------------------ transform

void _qpSkinXboxComputeProjViewWorld(gfx::D3DMATRIX* worldOut, gfx::D3DMATRIX* viewOut,
                                     gfx::D3DMATRIX* projViewWorldOut, QpAtomic* atomic,
                                     const gfx::D3DVECTOR4* viewportScale) {
    QVCHECK(worldOut != nullptr && viewOut != nullptr && projViewWorldOut != nullptr && atomic != nullptr &&
            viewportScale != nullptr);
    QvCamera* camera = QvCameraGetCurrentCamera();
    QVCHECK(camera != nullptr && QvCameraGetFrame(camera) != nullptr);
    const QvV2d& window = camera->recipViewWindow;
    const QvV2d& offset = camera->viewOffset;
    const float nearPlane = camera->nearPlane, farPlane = camera->farPlane;
    // `recipViewWindow` is already a reciprocal, so it multiplies. With the viewport scale folded
    // in, the result is in viewport units once it is divided by w.
    const float sx = window.x * viewportScale->x, sy = window.y * viewportScale->y;
    gfx::D3DMATRIX projection{};
    projection.m[0][0] = sx;
    // The view offset shears x by depth: x' = sx * (x + offset.x * (z - 1)), so it has no effect
    // at view depth 1. The y row works the same way.
    projection.m[0][2] = sx * offset.x;
    projection.m[0][3] = -sx * offset.x;
    projection.m[1][1] = sy;
    projection.m[1][2] = sy * offset.y;
    projection.m[1][3] = -sy * offset.y;
    float z;
    // Both branches map the near plane to 0 and the far plane to the viewport's depth scale. With
    // near 1, far 101 and scale 1, the parallel case has z = 0.01 and w = 1. The perspective case
    // has z = 1.01 and w = depth, so depth 101 gives (102.01 - 1.01) / 101 = 1.
    if (uint32_t(QvCameraGetProjection(camera)) == kProjectionParallel) {
        z = viewportScale->z / (farPlane - nearPlane);
        projection.m[3][3] = 1.0f;
    } else {
        z = viewportScale->z * farPlane / (farPlane - nearPlane);
        projection.m[3][2] = 1.0f;
    }
    projection.m[2][2] = z;
    projection.m[2][3] = -z * nearPlane;

    const gfx::D3DMATRIX view = ViewRows(*QvFrameGetLTM(QvCameraGetFrame(camera)));
    const QvMatrix* ltm = QvFrameGetLTM(QpAtomicGetFrame(atomic));
    const gfx::D3DMATRIX raw = Rows(*ltm);
    // The world matrix handed out serves directions in the passes, so scale is taken out of it.
    // The combined matrix below keeps `raw`, or a scaled atomic would be drawn at the wrong size.
    if (Orthonormal(*ltm)) {
        *worldOut = raw;
    } else {
        QvMatrix normal;
        QvMatrixOrthoNormalize(&normal, ltm);
        *worldOut = Rows(normal);
    }
    *viewOut = view;
    *projViewWorldOut = Multiply(projection, Multiply(view, raw));
    // Kept for BumpSetUp and _qpSkinSetEnvMatrix, which run later in the same draw and are not
    // passed the matrices.
    g_render.view = view;
    g_render.world = *worldOut;
}

// ------------------------------------------------------------ palette

void _qpSkinXboxMatrixUpdate(float* paletteOut, QpAtomic* atomic, QpSkin* skin) {
    // Each used bone takes 12 floats, three rows of four, so `paletteOut` must hold 12 *
    // numBonesUsed floats.
    QVCHECK(paletteOut != nullptr && atomic != nullptr && skin != nullptr);
    const QpSkinXboxPlatformData& p = skin->platformData;
    QpHAnimHierarchy* hierarchy = QpSkinAtomicGetHAnimHierarchy(atomic);
    const QvMatrix* skinToBone = skin->boneData.invBoneToSkinMat;
    QvMatrix inverseAtomic;
    QvMatrixSetIdentity(&inverseAtomic);
    if (QvFrame* frame = QpAtomicGetFrame(atomic)) QvMatrixInvert(&inverseAtomic, QvFrameGetLTM(frame));
    for (int32_t i = 0; i < p.numBonesUsed; ++i) {
        float* rows = paletteOut + 12 * i;
        // Slot i of the palette belongs to bone b. The index is checked against both the skin and
        // the hierarchy, since their sizes are stored separately.
        const int32_t b = p.matrixIndexMap[i];
        QvMatrix bone{};
        bool ok = hierarchy != nullptr && b >= 0 && uint32_t(b) < skin->boneData.numBones && b < hierarchy->numNodes;
        // Here the bones are read from frames, whose LTMs are in world space. The combined
        // transform applies the atomic's world matrix to the vertices as well, so the inverse is
        // applied last to bring the result back to object space.
        if (ok && (hierarchy->flags & qpHANIMHIERARCHYFRAMESONLY)) {
            QvFrame* frame = hierarchy->nodeInfo[b].frame;
            ok = frame != nullptr;
            if (ok) {
                QvMatrix inWorld{};
                QvMatrixMultiply(&inWorld, &skinToBone[b], QvFrameGetLTM(frame));
                QvMatrixMultiply(&bone, &inWorld, &inverseAtomic);
            }
        } else if (ok && hierarchy->matrixArray != nullptr) {
            // These matrices are already relative to the atomic, so the inverse is left out.
            if (hierarchy->flags & qpHANIMHIERARCHYLOCALSPACEMATRICES) {
                QvMatrixMultiply(&bone, &skinToBone[b], &hierarchy->matrixArray[b]);
            } else {
                QvMatrix inWorld{};
                QvMatrixMultiply(&inWorld, &skinToBone[b], &hierarchy->matrixArray[b]);
                QvMatrixMultiply(&bone, &inWorld, &inverseAtomic);
            }
        } else {
            ok = false;
        }
        // Without a hierarchy (or a node for the bone) the bind pose.
        if (!ok) QvMatrixSetIdentity(&bone);
        const gfx::D3DMATRIX m = Rows(bone);
        std::memcpy(rows, &m.m[0][0], 12 * sizeof(float));
    }
}

// ------------------------------------------------------------ material colour

void _qpSkinXboxSetMaterialColor(const QpMaterial* material, bool modulate) {
    QVCHECK(material != nullptr);
    const QpSurfaceProperties* surface = QpMaterialGetSurfaceProperties(material);
    const float ambient = surface->ambient, diffuse = surface->diffuse;
    // Works on a copy, because the next mesh needs the shared ambient unscaled.
    float a[4] = {SkinAmbientColour[0], SkinAmbientColour[1], SkinAmbientColour[2], SkinAmbientColour[3]};
    if (ambient != 1.0f)
        for (int i = 0; i < 3; ++i) a[i] *= ambient;
    const QvRGBA* c = QpMaterialGetColor(material);
    // Packed into one word so that a single compare finds opaque white, for which the colour set
    // below is already right.
    const uint32_t word = uint32_t(c->red) << 24 | uint32_t(c->green) << 16 | uint32_t(c->blue) << 8 | c->alpha;
    float colour[4] = {diffuse, diffuse, diffuse, 1.0f};
    // Without modulation the material's colour and alpha are ignored and alpha is 1. With diffuse
    // 0.5, a red of 128 gives 128 * 0.5 / 255 = 0.251; alpha is not scaled by diffuse.
    if (modulate && word != kOpaqueWhite) {
        const float k = diffuse * kOneOver255;
        colour[0] = float(c->red) * k;
        colour[1] = float(c->green) * k;
        colour[2] = float(c->blue) * k;
        colour[3] = float(c->alpha) * kOneOver255;
    }
    gfx::D3DDevice_SetVertexShaderConstant(qpSKINXBOXAMBIENTREGISTER, a, 1);
    gfx::D3DDevice_SetVertexShaderConstant(qpSKINXBOXMATERIALCOLOURREGISTER, colour, 1);
}

// ------------------------------------------------------------ material passes

namespace {

using SetUp = int32_t (*)(QpMaterial* material, QpAtomic* atomic, uint32_t flags, int32_t pass);
using TearDown = void (*)(QpMaterial* material);

void Stage(uint32_t stage, uint32_t type, uint32_t value) { QvXboxSetCachedTextureStageState(stage, type, value); }
void RenderState(uint32_t state, uint32_t value) { QvXboxSetCachedRenderState(state, value); }
// Reads the same cache that RenderState writes, so a set-up saves the value last set through it.
uint32_t CachedRenderState(uint32_t state) {
    uint32_t value = 0;
    QvXboxGetCachedRenderState(state, &value);
    return value;
}

void Both(uint32_t stage, uint32_t op, uint32_t arg1, uint32_t arg2) {
    Stage(stage, gfx::D3DTSS_COLOROP, op);
    Stage(stage, gfx::D3DTSS_COLORARG1, arg1);
    Stage(stage, gfx::D3DTSS_COLORARG2, arg2);
    Stage(stage, gfx::D3DTSS_ALPHAOP, op);
    Stage(stage, gfx::D3DTSS_ALPHAARG1, arg1);
    Stage(stage, gfx::D3DTSS_ALPHAARG2, arg2);
}

void DisableStage(uint32_t stage) {
    Stage(stage, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    Stage(stage, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_DISABLE);
}

// Finds the first slot of this type. Null covers both a material without effect data and one
// without such a slot, so callers test the result before they read it.
const QpMatFXEffectSlot* Slot(const QpMaterial* material, uint32_t type) {
    const QpMatFXMaterialData* record = _qpMatFXMaterialGetConstData(material);
    if (record == nullptr) return nullptr;
    for (const QpMatFXEffectSlot& slot : record->effects)
        if (slot.type == type) return &slot;
    return nullptr;
}

// Stage 0: the diffuse colour, times the texture when there is one.
void PlainStage(const QpMaterial* material) {
    // Texture stage states take effect only while no pixel shader is set, so it is cleared first.
    QvXboxSetCurrentPixelShader(nullptr);
    QvTexture* texture = QpMaterialGetTexture(material);
    // An untextured material selects the diffuse colour alone, whatever texture is still bound to
    // the stage.
    if (texture == nullptr) {
        Both(0, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE, gfx::D3DTA_DIFFUSE);
        return;
    }
    Both(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TEXTURE);
    QvXboxRenderStateSetTexture(texture, 0);
}

// Single pass: the 0 tells Render that no further pass follows. The unnamed parameters make it fit
// the table of set-ups.
int32_t PlainSetUp(QpMaterial* material, QpAtomic*, uint32_t, int32_t pass) {
    QVASSERT(pass == 1);
    PlainStage(material);
    return 0;
}

void NoTearDown(QpMaterial*) {}

// UV rows of a 2D affine matrix; identity rows without one.
void LoadUVRows(const QvMatrix* m) {
    float rows[8] = {1, 0, 0, 0, 0, 1, 0, 0};
    if (m != nullptr && !(m->flags & kMatrixIdentityFlag)) {
        // u' = right.x * u + up.x * v + pos.x, with the translation in w. With right.x = 2, up.x =
        // 0 and pos.x = 0.25, u = 0.5 becomes 1.25.
        const float r[8] = {m->right.x, m->up.x, 0, m->pos.x, m->right.y, m->up.y, 0, m->pos.y};
        std::memcpy(rows, r, sizeof rows);
    }
    gfx::D3DDevice_SetVertexShaderConstant(qpSKINXBOXUVREGISTER, rows, 2);
}

// Brings a coefficient to the range of a colour byte and cuts what lies outside. EnvMapSetUp
// truncates the result: 0.5 gives 127.5 and ends as 127.
float Level(float coefficient) {
    const float v = coefficient * 255.0f;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Shared by the bump and the bump-environment set-ups; `env` is null for the first and takes part
// in choosing the pixel shader.
void BumpSetUp(QpMaterial* material, uint32_t flags, const QpMatFXEffectSlot* env) {
    const QpMatFXEffectSlot* slot = Slot(material, qpMATFXSLOTBUMP);
    if (slot == nullptr) return;
    const QpMatFXBumpMapData& bump = slot->data.bumpMap;
    // Saved before the texture, whose alpha may switch the alpha test on.
    g_render.alphaTest = CachedRenderState(gfx::D3DRS_ALPHATESTENABLE);
    QvXboxRenderStateSetTexture(bump.texture, 0);
    QvXboxRenderStateSetTexture(bump.texture, 1);
    // Has to follow the texture calls, which could otherwise switch the test on again.
    RenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
    QvXboxSetCurrentPixelShader(_qpXboxMatFXGetBumpMapPixelShader(
        flags, env != nullptr ? env->data.envMap.texture : nullptr,
        env != nullptr && env->data.envMap.useFrameBufferAlpha != 0));
    if ((flags & qpGEOMETRYPRELIT) && (flags & qpGEOMETRYMATERIALCOLOR))
        SetPixelShaderConstant(0, MaterialColourConstant(material));
    RenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
    // Without a frame of its own the effect takes its axes from the current camera's frame.
    QvFrame* frame = bump.frame;
    if (frame == nullptr && QvCameraGetCurrentCamera() != nullptr) frame = QvCameraGetFrame(QvCameraGetCurrentCamera());
    if (frame != nullptr) {
        const QvMatrix* ltm = QvFrameGetLTM(frame);
        // Turns the coefficient into a shift in texture space: a coefficient of 2 and an inverse
        // width of 1/256 give 2/256 = 0.0078.
        const float scale = bump.coefficient * bump.invBumpWidth;
        const float axes[8] = {ltm->up.x * scale,    ltm->up.y * scale,    ltm->up.z * scale,    0,
                               ltm->right.x * scale, ltm->right.y * scale, ltm->right.z * scale, 0};
        gfx::D3DDevice_SetVertexShaderConstant(qpSKINXBOXBUMPREGISTER, axes, 2);
    }
    SetConstantRows(qpSKINXBOXWORLDREGISTER, g_render.world, 3);
}

void BumpTearDown(QpMaterial*) {
    QvXboxSetCurrentPixelShader(nullptr);
    RenderState(gfx::D3DRS_ALPHATESTENABLE, g_render.alphaTest);
    QvXboxRenderStateSetTexture(nullptr, 1);
}

int32_t BumpMapSetUp(QpMaterial* material, QpAtomic*, uint32_t flags, int32_t pass) {
    QVASSERT(pass == 1);
    BumpSetUp(material, flags, nullptr);
    return 0;
}

// One pass with two stages: the plain stage, then the environment texture added on top. Without an
// environment slot this is a plain draw.
int32_t EnvMapSetUp(QpMaterial* material, QpAtomic*, uint32_t, int32_t pass) {
    QVASSERT(pass == 1);
    const QpMatFXEffectSlot* slot = Slot(material, qpMATFXSLOTENV);
    PlainStage(material);
    if (slot == nullptr) return 0;
    const QpMatFXEnvMapData& env = slot->data.envMap;
    _qpSkinSetEnvMatrix(env.frame);
    const uint32_t level = uint32_t(Level(env.coefficient));
    // Copies the level into all four bytes: 127 = 0x7F gives 0x7F7F7F7F.
    RenderState(gfx::D3DRS_TEXTUREFACTOR, level * 0x01010101u);
    // MULTIPLYADD computes arg0 + arg1 * arg2, here the colour so far plus texture times factor.
    // Alpha is passed through from stage 0, so the reflection does not change it.
    Stage(1, gfx::D3DTSS_COLORARG0, gfx::D3DTA_CURRENT);
    Stage(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MULTIPLYADD);
    Stage(1, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
    Stage(1, gfx::D3DTSS_COLORARG2, gfx::D3DTA_TFACTOR);
    Stage(1, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
    Stage(1, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_CURRENT);
    QvXboxRenderStateSetTexture(env.texture, 1);
    return 0;
}

// Stage 1 has to be switched off, because a plain set-up programs stage 0 alone and would leave
// the reflection running.
void EnvMapTearDown(QpMaterial*) {
    DisableStage(1);
    QvXboxRenderStateSetTexture(nullptr, 1);
}

// The environment texture goes on stage 2, as the bump texture takes stages 0 and 1. Its
// coefficient goes to pixel shader constant 1, since BumpSetUp may use constant 0 for the material
// colour.
int32_t BumpEnvMapSetUp(QpMaterial* material, QpAtomic*, uint32_t flags, int32_t pass) {
    QVASSERT(pass == 1);
    const QpMatFXEffectSlot* env = Slot(material, qpMATFXSLOTENV);
    if (env != nullptr) QvXboxRenderStateSetTexture(env->data.envMap.texture, 2);
    BumpSetUp(material, flags, env);
    if (env != nullptr) {
        _qpSkinSetEnvMatrix(env->data.envMap.frame);
        SetPixelShaderConstant(1, CoefficientConstant(env->data.envMap.coefficient));
    }
    return 0;
}

void BumpEnvMapTearDown(QpMaterial* material) {
    BumpTearDown(material);
    QvXboxRenderStateSetTexture(nullptr, 2);
}

// The second pass of a dual texture: blended over the first.
void DualPass(const QpMatFXDualData& dual) {
    // Saved before the texture, whose alpha may switch blending on.
    g_render.alphaTest = CachedRenderState(gfx::D3DRS_ALPHATESTENABLE);
    g_render.alphaBlend = CachedRenderState(gfx::D3DRS_ALPHABLENDENABLE);
    g_render.srcBlend = CachedRenderState(gfx::D3DRS_SRCBLEND);
    g_render.destBlend = CachedRenderState(gfx::D3DRS_DESTBLEND);
    QvXboxSetCurrentPixelShader(nullptr);
    QvXboxRenderStateSetTexture(dual.texture, 0);
    RenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
    RenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
    RenderState(gfx::D3DRS_SRCBLEND, _qvXbBlendFunctionToDevice(int32_t(dual.srcBlendMode)));
    RenderState(gfx::D3DRS_DESTBLEND, _qvXbBlendFunctionToDevice(int32_t(dual.dstBlendMode)));
    Both(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TEXTURE);
}

// Pass 1 returns 1 to ask for another pass and pass 2 returns 0, so the mesh is drawn twice, the
// second time with the material's blend modes.
int32_t DualSetUp(QpMaterial* material, QpAtomic*, uint32_t, int32_t pass) {
    if (pass == 1) {
        PlainStage(material);
        return 1;
    }
    QVASSERT(pass == 2);
    if (const QpMatFXEffectSlot* slot = Slot(material, qpMATFXSLOTDUAL)) DualPass(slot->data.dual);
    return 0;
}

void DualTearDown(QpMaterial*) {
    Stage(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    RenderState(gfx::D3DRS_ALPHATESTENABLE, g_render.alphaTest);
    RenderState(gfx::D3DRS_ALPHABLENDENABLE, g_render.alphaBlend);
    RenderState(gfx::D3DRS_SRCBLEND, g_render.srcBlend);
    RenderState(gfx::D3DRS_DESTBLEND, g_render.destBlend);
}

const QpMatFXUVAnimData* UVAnim(const QpMaterial* material) {
    const QpMatFXEffectSlot* slot = Slot(material, qpMATFXSLOTUVXFORM);
    return slot != nullptr ? &slot->data.uvAnim : nullptr;
}

int32_t UVAnimSetUp(QpMaterial* material, QpAtomic*, uint32_t, int32_t pass) {
    QVASSERT(pass == 1);
    const QpMatFXUVAnimData* uv = UVAnim(material);
    // Loaded even without a transform: the registers may still hold the rows of another material,
    // and LoadUVRows then writes the identity.
    LoadUVRows(uv != nullptr ? uv->baseTransform : nullptr);
    PlainStage(material);
    return 0;
}

// The two passes use the same UV registers, so each loads its own transform before its draw.
int32_t DualUVAnimSetUp(QpMaterial* material, QpAtomic*, uint32_t, int32_t pass) {
    const QpMatFXUVAnimData* uv = UVAnim(material);
    if (pass == 1) {
        LoadUVRows(uv != nullptr ? uv->baseTransform : nullptr);
        PlainStage(material);
        return 1;
    }
    QVASSERT(pass == 2);
    LoadUVRows(uv != nullptr ? uv->dualTransform : nullptr);
    if (const QpMatFXEffectSlot* slot = Slot(material, qpMATFXSLOTDUAL)) DualPass(slot->data.dual);
    return 0;
}

// A multitexture without an effect counts as none. Set-up and tear-down both ask here and so agree
// on whether there is one to handle.
QpMultiTexture* MultiTexture(const QpMaterial* material) {
    QpMultiTexture* multiTexture = QpMaterialGetMultiTexture(material, qvID_XBOX);
    return multiTexture != nullptr && QpMultiTextureGetEffect(multiTexture) != nullptr ? multiTexture : nullptr;
}

int32_t MultiTextureSetUp(QpMaterial* material, QpAtomic* atomic, uint32_t, int32_t pass) {
    QVASSERT(pass == 1);
    QpMultiTexture* multiTexture = MultiTexture(material);
    const QpXboxMTEffectConfig* config =
        multiTexture != nullptr ? QpXboxMTEffectGetConfig(QpMultiTextureGetEffect(multiTexture)) : nullptr;
    if (config == nullptr) return 0;
    for (uint32_t s = 0; s < config->numStages && s < MAXXBOXSTAGES && config->stages != nullptr; ++s) {
        // Texture transforms take row vectors; the program dots columns.
        float columns[16];
        // Transposes the matrix: the translation entry textureMatrix[12] (r = 3, c = 0) lands in
        // columns[3], the w of the first row. Each stage takes four registers, so stage 2 starts 8
        // after the first.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) columns[c * 4 + r] = config->stages[s].textureMatrix[r * 4 + c];
        gfx::D3DDevice_SetVertexShaderConstant(qpSKINXBOXMTREGISTER + 4 * int32_t(s), columns, 4);
    }
    // The mesh record only carries what the set-up reads: the material.
    QxXboxInstancedMesh mesh{};
    mesh.material = material;
    _qpMatFXMTRenderStateSetUp(true, multiTexture, atomic, &mesh);
    return 0;
}

void MultiTextureTearDown(QpMaterial* material) {
    if (QpMultiTexture* multiTexture = MultiTexture(material)) _qpMatFXMTRenderStateCleanUp(true, multiTexture);
}

// Indexed by _qpSkinXboxMaterialEffectIndex, so the order of both tables has to follow its values,
// and entry n of one belongs to entry n of the other. A set-up returns more than 0 while another
// pass is to follow.
const SetUp kSetUps[8] = {PlainSetUp, BumpMapSetUp, EnvMapSetUp, BumpEnvMapSetUp,
                          DualSetUp,  UVAnimSetUp,  DualUVAnimSetUp, MultiTextureSetUp};
const TearDown kTearDowns[8] = {NoTearDown, BumpTearDown, EnvMapTearDown, BumpEnvMapTearDown,
                                DualTearDown, NoTearDown, DualTearDown, MultiTextureTearDown};

// Draws one mesh in as many passes as its set-up asks for. Each pass finds and sets its shader,
// lets the set-up load state and constants, then draws the indices. The tear-down runs once after
// the last pass, not between passes.
void Render(QxXboxInstancedHeader* header, QxXboxInstancedMesh* mesh, QpAtomic* atomic, uint32_t geometryFlags,
            int32_t maxWeightsUsed, int32_t numDirLights, int32_t numPointLights, bool materialEffects) {
    QVCHECK(header != nullptr && mesh != nullptr && mesh->material != nullptr);
    QpMaterial* material = mesh->material;
    const int32_t effect = materialEffects ? _qpSkinXboxMaterialEffectIndex(material) : 0;
    const SetUp setUp = materialEffects ? kSetUps[effect] : PlainSetUp;
    int32_t pass = 1;
    int32_t more = 0;
    bool setUpRan = false;
    do {
        const uint32_t* shader = _qpSkinXboxFindBestShader(material, materialEffects, geometryFlags, maxWeightsUsed,
                                                           numDirLights, numPointLights, pass);
        // A program that could not be made draws nothing: what is loaded
        // belongs to another mesh.
        QVASSERT(shader != NULL);
        if (shader == nullptr) break;
        // Pairs the vertex format handle given to the mesh at instancing with the program found
        // for this pass.
        _qpSkinXboxSetShader(mesh->vertexShader, shader);
        more = setUp(material, atomic, geometryFlags, pass);
        setUpRan = true;
        ++pass;
        QvXboxDrawIndexedVertices(header->primType, mesh->numIndices, mesh->indexBuffer);
    } while (more > 0);
    // Skipped when no set-up ran, as there is then no state to undo. The plain callback has no
    // tear-down at all.
    if (materialEffects && setUpRan) kTearDowns[effect](material);
}

}  // namespace

// Loads the two rows that turn a direction into environment map coordinates. They go to the same
// registers as the UV transform, so a pass can use one or the other, not both.
void _qpSkinSetEnvMatrix(QvFrame* frame) {
    gfx::D3DMATRIX m = Multiply(g_render.view, g_render.world);
    // Only the rotation matters for a direction, so the translation is cleared.
    for (int r = 0; r < 3; ++r) m.m[r][3] = 0.0f;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
    gfx::D3DMATRIX e{};
    // Maps -1..1 to 0..1 with v flipped: (0, 0) gives the centre (0.5, 0.5), and (0, 1) gives v =
    // -0.5 + 0.5 = 0.
    e.m[0][0] = 0.5f, e.m[0][3] = 0.5f;
    e.m[1][1] = -0.5f, e.m[1][3] = 0.5f;
    e.m[2][2] = 1.0f;
    e.m[3][3] = 1.0f;
    gfx::D3DMATRIX r;
    QvCamera* camera = QvCameraGetCurrentCamera();
    if (frame == nullptr || camera == nullptr || QvCameraGetFrame(camera) == nullptr) {
        r = Multiply(e, m);
    } else {
        QvMatrix inverse, relative;
        QvMatrixInvert(&inverse, QvFrameGetLTM(frame));
        QvMatrixMultiply(&relative, &inverse, QvFrameGetLTM(QvCameraGetFrame(camera)));
        gfx::D3DMATRIX f = Rows(relative);
        for (int row = 0; row < 3; ++row) f.m[row][3] = 0.0f;
        for (float& x : f.m[0]) x = -x;
        r = Multiply(e, Multiply(f, m));
    }
    SetConstantRows(qpSKINXBOXUVREGISTER, r, 2);
}

// Draws in one plain pass whatever effect the material has. PaletteLimit recognises this function
// by its address and then lets the palette reach up to the material colour.
void _qpSkinXboxRenderCallback(QxXboxInstancedHeader* header, QxXboxInstancedMesh* mesh, QpAtomic* atomic,
                               uint32_t geometryFlags, int32_t maxWeightsUsed, int32_t numDirLights,
                               int32_t numPointLights) {
    Render(header, mesh, atomic, geometryFlags, maxWeightsUsed, numDirLights, numPointLights, false);
}

void _qpSkinXboxMatFXRenderCallback(QxXboxInstancedHeader* header, QxXboxInstancedMesh* mesh, QpAtomic* atomic,
                                    uint32_t geometryFlags, int32_t maxWeightsUsed, int32_t numDirLights,
                                    int32_t numPointLights) {
    Render(header, mesh, atomic, geometryFlags, maxWeightsUsed, numDirLights, numPointLights, true);
}

// PlainSetUp reads neither the atomic nor the flags, so null and 0 stand in for them.
int32_t _qpSkinXboxPlainMaterialSetUp(QpMaterial* material, int32_t pass) {
    return PlainSetUp(material, nullptr, 0, pass);
}

// Runs one pass of a set-up outside Render. The caller goes on with the next pass number while the
// result is above 0, and ends with _qpSkinXboxMaterialTearDown.
int32_t _qpSkinXboxMaterialSetUp(QpMaterial* material, QpAtomic* atomic, uint32_t geometryFlags, int32_t pass) {
    return kSetUps[_qpSkinXboxMaterialEffectIndex(material)](material, atomic, geometryFlags, pass);
}

// Needs the same material as the set-up, with its effect unchanged, since the index is looked up
// again to choose the tear-down.
void _qpSkinXboxMaterialTearDown(QpMaterial* material) { kTearDowns[_qpSkinXboxMaterialEffectIndex(material)](material); }

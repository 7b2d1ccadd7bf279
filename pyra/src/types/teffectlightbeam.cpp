// The light beam effect type and its instances.
#include "pyra/src/types/teffectlightbeam.h"

#include <cmath>
#include <cstring>

#include "platform/debugmon/debugmon.h"
#include "pyra/shapes/shapemanager.h"
#include "pyra/shapes/shapenodeset.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/teffectparticlesystem.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"
#include "pyra/src/types/vfxribbonstates.h"
#include "pyra/src/types/vfxvec.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxutil.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

// Draws light sheets from a source point past the nodes of nearby shapes. The constructor places
// the effect, gathers shapes through FindShapes and gives up if there are none; after that Update
// drops shapes that fell out of reach, searches again, scrolls the texture and sends one emit
// request per shape while a child runs. Render hands the shapes one by one to RenderShape, which
// works in the shape's own space: NodeLight gives each node its sheet length and alpha, then
// BuildSegment fills the shared strip buffer for each pair of joined nodes. Because that buffer is
// reused, a segment has to be drawn before the next one is built.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint32_t kTextureNameAt = 32;
constexpr uint32_t kTextureNameBytes = 14;
// Blend modes of the ribbon states: additive and alpha blended.
constexpr int32_t kBlendAdditive = 0;
constexpr int32_t kBlendAlpha = 1;
constexpr uint32_t kEmitAddVelocity = 1;

class LightBeamType : public VFXInstanceType<TEffectLightBeam> {
public:
    LightBeamType() : VFXInstanceType("LightBeam", VFXTypeId(".lbm"), 0, 0) {}
    // The two offsets must stay the same as those the constructor passes to SFXHub_BindParam, or
    // the resolved fields and the bound ones would differ.
    void BindInitParams(VFXInit* init, void* data) override {
        const uint32_t fields[2] = {TEffectLightBeam::kAlphaAt, TEffectLightBeam::kWidthAt};
        SFXHub_ResolveParams(init, data, fields, 2);
    }
};

LightBeamType g_lightBeamType;

float F(const uint8_t* init, uint32_t at) { return VFXInitRead<float>(init, at); }

// With w = 1 a container matrix applies its translation to the point; NodeDirection uses w = 0, so
// a direction is rotated and scaled but never moved.
vec4flt NodePoint(const ShapeNode& n) { return {{n.position[0], n.position[1], n.position[2]}, 1.0f}; }
vec4flt NodeDirection(const ShapeNode& n) { return {{n.normal[0], n.normal[1], n.normal[2]}, 0.0f}; }

// Regenerates a shape's nodes with their count, unless its value pins them,
// or generates the init's count on a shape without nodes.
void GenerateNodes(ShapeNodeSet* shape, int32_t initCount) {
    if (shape->count > 0) {
        if (shape->container != nullptr && shape->container->scale != 1.0f) shape->Interpolate(shape->count);
    } else {
        shape->Interpolate(initCount);
    }
    // The failure is only reported. The shape stays in the list, and RenderShape draws nothing for
    // it because it needs at least two nodes.
    if (shape->count <= 0) platform::debugmon::Get().OutputString("Failed to Generate Shape Nodes!\n");
}

}  // namespace

TEffectLightBeam::TEffectLightBeam(CreateParams* params, const void* data)
    : TEffect(params),
      lifeLeft(0.0f),
      pInit(static_cast<const uint8_t*>(data)),
      texture(nullptr),
      coneCosine(1.0f),
      strip{},
      alphaBinding{},
      widthBinding{},
      time(0.0f),
      alongOffset(0.0f),
      acrossOffset(0.0f),
      pShapes(nullptr),
      pChild(nullptr) {
    const uint32_t flags = VFXInitRead<uint32_t>(pInit, 60);
    float offset[3];
    VFXInitReadFloats(pInit, 124, offset, 3);
    // Elements 12 to 14 hold the translation. Without the flag the init's offset replaces what the
    // base class put there. This has to come before ComputeWorldMatrix, whose result FindShapes
    // uses as the search centre.
    for (int i = 0; i < 3; ++i)
        localMatrix.m[12 + i] = (flags & kFlag_AddOffset) ? localMatrix.m[12 + i] + offset[i] : offset[i];
    ComputeWorldMatrix();

    // The shapes first: a beam without one is discarded before it holds anything.
    pShapes = ShapeNodeSetList::Create(kShapeListCapacity);
    if (pShapes == nullptr) {
        params->discard = 1;
        return;
    }
    FindShapes();
    if (pShapes->count == 0) {
        ShapeNodeSetList::Destroy(pShapes);
        pShapes = nullptr;
        params->discard = 1;
        return;
    }

    SFXHub_BindParam(&alphaBinding, pInit + kAlphaAt);
    SFXHub_BindParam(&widthBinding, pInit + kWidthAt);
    // The buffer is one byte longer than the field and starts zeroed, so a name that fills all 14
    // bytes still ends in a zero.
    char name[kTextureNameBytes + 1] = {};
    std::memcpy(name, pInit + kTextureNameAt, kTextureNameBytes);
    texture = name[0] != 0 ? VFXGlue_FindTexture(name) : nullptr;
    lifeLeft = F(pInit, 116);
    const float cone = F(pInit, 64);
    // The cone angle is in degrees. An angle of 0 gives exactly 1, which RenderShape tests for as
    // "no cone fade"; 60 degrees gives 0.5.
    coneCosine = cone == 0.0f ? 1.0f : std::cos(cone * kDegreesToRadians);

    const VFXGuid child = VFXGuidFromBytes(pInit + 16);
    if (!child.IsNull()) {
        if (TFXSequencer* seq = SpawnByName(child, &worldMatrix, 0, {nullptr, -1}, nullptr)) {
            // The sequence's previous handle is cut before it is pointed at pChild. From then on
            // the child holds the address of this member, so the instance must not be moved in
            // memory while the child has that handle.
            seq->CutHandle();
            seq->ppHandle = &pChild;
            pChild = seq;
        }
    }
}

TEffectLightBeam::~TEffectLightBeam() {
    SFXHub_UnbindParam(&alphaBinding);
    SFXHub_UnbindParam(&widthBinding);
    ShapeNodeSetList::Destroy(pShapes);
    pShapes = nullptr;
    if (pChild != nullptr) {
        TFXSequencer* child = pChild;
        child->Release();
        child->CutHandle();
    }
}

TEffect::TType* TEffectLightBeam::GetType() { return &g_lightBeamType; }

// Runs from the constructor and again on each update that gets that far, so shapes that come into
// range later are picked up. It reads worldMatrix, which must be current.
void TEffectLightBeam::FindShapes() {
    ShapeManager* shapes = ShapeManager::GetInstance();
    if (shapes == nullptr || pShapes == nullptr) return;
    // Entries from this index on are the ones this search added. Only they get nodes below; shapes
    // already held keep theirs.
    const int32_t before = pShapes->count;
    const vec4flt source = {{worldMatrix.m[12], worldMatrix.m[13], worldMatrix.m[14]}, 1.0f};
    const float radius = pSeq != nullptr && pSeq->pInit != nullptr ? pSeq->pInit->Size() : 0.0f;
    // Containers carry their shape effect's key: its identifier made unique
    // to the sequence, so a beam finds the shapes of its own sequence.
    const VFXGuid name = VFXGuidFromBytes(pInit);
    VFXGuid key;
    SFXHub_MakeTypedValue(&key, &name, pSeq != nullptr ? pSeq->serial : 0);
    shapes->FindContainers(key, 0, &source, radius);
    pShapes->TakeFound(shapes);
    const int32_t initCount = VFXInitRead<int32_t>(pInit, 120);
    for (int32_t i = before; i < pShapes->count; ++i) GenerateNodes(pShapes->items[i], initCount);
}

void TEffectLightBeam::Update(float dt) {
    if (effectFlags & kSFXEffectFlag_Finished) return;
    // A life that starts at 0 or less is never counted down, so such a beam lasts until something
    // else finishes it. On expiry the flag is set but the rest of this update still runs.
    if (lifeLeft > 0.0f) {
        lifeLeft -= dt;
        if (lifeLeft <= 0.0f) {
            lifeLeft = 0.0f;
            effectFlags |= kSFXEffectFlag_Finished;
        }
    }
    const vec4flt source = {{worldMatrix.m[12], worldMatrix.m[13], worldMatrix.m[14]}, 1.0f};
    ZU_ASSERT_MSG(pShapes != nullptr, "pInstanceGroup");
    if (pShapes == nullptr) return;
    const float range = pSeq != nullptr && pSeq->pInit != nullptr ? pSeq->pInit->Size() : 0.0f;
    // Pruning comes before the new search, so entries without a container are gone and their
    // places are free when FindShapes adds to the list.
    pShapes->RemoveIf([&](ShapeNodeSet* shape) {
        if (shape == nullptr || shape->container == nullptr) return true;
        // A range of zero or NaN turns the distance test off and the shape is kept.
        if (range == 0.0f || !(range == range)) return false;
        const mat44flt& m = shape->container->matrix;
        const float dx = source.x - m.m[12], dy = source.y - m.m[13], dz = source.z - m.m[14];
        // Both sides of the test are squared, which saves a root. With a range of 10 and a
        // container radius of 5, a container centred 14 away stays and one centred 16 away goes.
        const float reach = range + shape->container->radius;
        return dx * dx + dy * dy + dz * dz > reach * reach;
    });
    FindShapes();

    time += dt;
    // Passing an end jumps to the opposite end and drops the excess: 0.98 plus a step of 0.05
    // becomes 0, not 0.03. A rate of zero leaves the offset as it is.
    auto scroll = [dt](float* offset, float rate) {
        if (rate == 0.0f) return;
        *offset += dt * rate;
        if (*offset > 1.0f) *offset = 0.0f;
        if (*offset < 0.0f) *offset = 1.0f;
    };
    scroll(&acrossOffset, F(pInit, 48));
    scroll(&alongOffset, F(pInit, 52));

    // Emit requests go through the sequence, and only while the child's handle is set, so a beam
    // whose child is gone stops asking.
    if (pChild == nullptr || pSeq == nullptr) return;
    for (int32_t i = 0; i < pShapes->count; ++i) {
        ShapeNodeSet* shape = pShapes->items[i];
        const float a = shape->range[0], b = shape->range[1];
        const float t = a < b ? VFXRand01() * a : VFXRand01() * b + (a - b);
        ShapePoint point;
        if (!shape->GetPointAt(&point, t)) continue;
        const vec4flt local = {{point.position[0], point.position[1], point.position[2]}, 1.0f};
        vec4flt p;
        mat44flt_TransformVec4(&shape->container->matrix, &local, &p);
        // The velocity is the unit direction from the light source to the chosen point, so what is
        // emitted drifts away from the light whatever the distance.
        const vec4flt velocity = VFXVecNormalised(VFXVecSub(p, source));
        const float position[3] = {p.x, p.y, p.z};
        const float v[3] = {velocity.x, velocity.y, velocity.z};
        // The request and the arrays it points to are locals of this pass, so they are valid only
        // during the call below.
        VFXEmitRequest request{kEmitAddVelocity, position, v, nullptr, kEmitAge, 1};
        pSeq->OnChainedRequest(reinterpret_cast<uintptr_t>(&request));
    }
}

// The width falls in a straight line from full at the near range to a quarter at the far range.
// Alpha rises from zero at one end to its top at the peak and falls to zero at the other, so for a
// peak strictly between 0 and 1 it meets the zero alpha used outside the range without a jump.
void TEffectLightBeam::NodeLight(float dist, float cone, float width, float alpha, float* outWidth,
                                 float* outAlpha) const {
    const float nearRange = F(pInit, 68), farRange = F(pInit, 72), peak = F(pInit, 76);
    const float w4 = 0.25f * width, w34 = 0.75f * width;
    if (dist > farRange) {
        *outWidth = w4;
        *outAlpha = 0.0f;
        return;
    }
    if (dist < nearRange) {
        *outWidth = width;
        *outAlpha = 0.0f;
        return;
    }
    // Far equal to near leaves one distance, taken as the near one; a peak at
    // either end is the top of its one slope (the sheet would divide by 0).
    const float span = farRange - nearRange;
    // f is 1 at the near range and 0 at the far one. With near 100, far 500, width 200 and peak
    // 0.5, a distance of 200 gives f = 0.75, a width of 150 * 0.75 + 50 = 162.5 and a shape of 1 -
    // 0.25 / 0.5 = 0.5.
    const float f = span > 0.0f ? 1.0f - (dist - nearRange) / span : 1.0f;
    *outWidth = w34 * f + w4;
    float shape;
    if (f >= peak)
        shape = peak < 1.0f ? 1.0f - (f - peak) / (1.0f - peak) : 1.0f;
    else
        shape = peak > 0.0f ? 1.0f - (peak - f) / peak : 1.0f;
    *outAlpha = shape * cone * alpha;
}

// The points alternate between the two sides, as a triangle strip needs, and sit at different
// fractions of them: 1/4 and 3/4 on the first, 1/2 on the second. Seven vertices make five
// triangles.
void TEffectLightBeam::BuildSegment(const vec4flt& i0, const vec4flt& i1, const vec4flt& e0, const vec4flt& e1,
                                    float alpha0, float alpha1, float t0, float s) {
    const vec4flt a = VFXVecScale(VFXVecSub(e0, i0), 0.25f);
    const vec4flt b = VFXVecScale(VFXVecSub(e1, i1), 0.5f);
    // The first texture coordinate follows the distance out from the inner edge. With t0 = 0 and s
    // = 1 the seven vertices get 0, 0, 0.25, 0.5, 0.75, 1 and 1.
    const float q = s / 4.0f, u = acrossOffset, span = F(pInit, 56);
    const float m = (alpha0 + alpha1) / 2.0f, ce = F(pInit, 112), ed = F(pInit, 108);
    struct V {
        vec4flt p;
        float alpha, tu, tv;
    } const vs[kStripVertices] = {
        {i0, alpha0 * ce, t0, u},
        {i1, alpha0 * ce * ed, t0, u + span},
        {VFXVecAdd(i0, a), m, t0 + q, u},
        {VFXVecAdd(i1, b), m * ed, t0 + 2 * q, u + span},
        {VFXVecAdd(i0, VFXVecScale(a, 3.0f)), m, t0 + 3 * q, u},
        {e1, alpha1 * ce * ed, t0 + 4 * q, u + span},
        {e0, alpha1 * ce, t0 + 4 * q, u},
    };
    for (int k = 0; k < kStripVertices; ++k) {
        const vec4flt colour = {{F(pInit, 80), F(pInit, 84), F(pInit, 88)}, vs[k].alpha};
        strip[k] = {};
        strip[k].objVertex = {vs[k].p.x, vs[k].p.y, vs[k].p.z};
        strip[k].color = VFXColourToARGB(&colour);
        strip[k].u = vs[k].tu;
        strip[k].v = vs[k].tv;
    }
}

int32_t TEffectLightBeam::RenderShape(ShapeNodeSet* shape, QvCamera* camera) {
    const int32_t n = shape->count < kMaxNodes ? shape->count : kMaxNodes;
    // Two nodes are the least that form a segment, and they also keep n - 1 below from being zero.
    // Nodes past kMaxNodes are not drawn, as the arrays here hold no more.
    if (n < 2 || shape->m_pInterpolatedNodes == nullptr || shape->container == nullptr) return 0;
    const ShapeNode* nodes = shape->m_pInterpolatedNodes;
    const ShapeContainer* placed = shape->container;
    const uint32_t flags = VFXInitRead<uint32_t>(pInit, 60);
    const vec4flt source = {{worldMatrix.m[12], worldMatrix.m[13], worldMatrix.m[14]}, 1.0f};
    vec4flt l;
    // The source, and later the camera, are brought into the shape's space once, so the nodes can
    // be used untransformed. The container matrix takes the finished strips back to the world when
    // they are drawn.
    mat44flt_TransformVec4(&placed->inverseMatrix, &source, &l);
    const float edgeAngle = F(pInit, 92);
    vec4flt c = {{0.0f, 0.0f, 0.0f}, 1.0f};
    if (edgeAngle > 0.0f && camera != nullptr) {
        vec4flt eye;
        VFXGlue_GetCameraPosition(camera, &eye);
        mat44flt_TransformVec4(&placed->inverseMatrix, &eye, &c);
    }
    const float width = SFXHub_GetParam(pSeq, 0, &widthBinding);
    const float alpha = SFXHub_GetParam(pSeq, 0, &alphaBinding);
    const float bend = F(pInit, 96);

    float alphas[kMaxNodes];
    vec4flt dirs[kMaxNodes];
    vec4flt edges[kMaxNodes];
    for (int32_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n - 1);
        // The selector is the address of t, the node's fraction along the shape from 0 to 1.
        // Parameters without their per-node flag use the value fetched once above with selector 0.
        const uintptr_t selector = reinterpret_cast<uintptr_t>(&t);
        const float w = (flags & kFlag_WidthPerNode) ? SFXHub_GetParam(pSeq, selector, &widthBinding) : width;
        const float v = (flags & kFlag_AlphaPerNode) ? SFXHub_GetParam(pSeq, selector, &alphaBinding) : alpha;
        const vec4flt p = NodePoint(nodes[i]);
        const vec4flt own = NodeDirection(nodes[i]);
        const vec4flt d = VFXVecSub(p, l);
        const float dist = VFXVecLength(d);
        vec4flt dir = dist > 0.0f ? VFXVecScale(d, 1.0f / dist) : d;
        // This must be taken before the bend changes dir: the cone fade depends on the true
        // direction to the source. It is 1 when the node's normal points straight back at the
        // source.
        const float ca = -VFXVecDot(dir, own);
        // A bend of 0 sends the sheet straight away from the source, 1 sends it along the node's
        // own normal, and values between blend the two.
        if (bend == 1.0f)
            dir = own;
        else if (bend > 0.0f && bend < 1.0f)
            dir = VFXVecNormalised(VFXVecAdd(VFXVecScale(dir, 1.0f - bend), VFXVecScale(own, bend)));
        float k = 1.0f;
        // The factor climbs evenly from 0 at the edge of the cone to 1 head-on. For a cone cosine
        // of 0.5, a node at 0.75 gets 0.25 / 0.5 = 0.5.
        if (coneCosine != 1.0f) k = ca <= coneCosine ? 0.0f : (ca - coneCosine) / (1.0f - coneCosine);
        float nodeWidth;
        NodeLight(dist, k, w, v, &nodeWidth, &alphas[i]);
        dirs[i] = dir;
        edges[i] = VFXVecAdd(p, VFXVecScale(dir, nodeWidth));
    }

    if (edgeAngle > 0.0f) {
        float g[kMaxNodes];
        auto continues = [&](int32_t i) { return nodes[i].kind == ShapeNode::kContinues; };
        for (int32_t i = 0; i < n - 1; ++i) {
            if (continues(i + 1)) {
                const vec4flt along = VFXVecSub(NodePoint(nodes[i]), NodePoint(nodes[i + 1]));
                const vec4flt toCamera = VFXVecNormalised(VFXVecSub(NodePoint(nodes[i]), c));
                // The cross product is the normal of the sheet, so its dot with the view direction
                // is near 1 when the sheet is seen flat and near 0 when seen edge-on. The absolute
                // value treats both faces alike.
                g[i] = std::fabs(VFXVecDot(VFXVecNormalised(VFXVecCross(along, dirs[i])), toCamera));
            } else {
                g[i] = i > 0 ? g[i - 1] : 0.0f;
            }
        }
        // The last node starts no segment, so it borrows the value before it; the check for two
        // nodes keeps that index valid.
        g[n - 1] = g[n - 2];
        // This is the sine of the edge angle: 30 degrees gives 0.5, 90 gives 1. A larger angle
        // therefore starts the fade earlier.
        const float threshold = std::cos((90.0f - edgeAngle) * kDegreesToRadians);
        for (int32_t i = 0; i < n; ++i) {
            float sum = g[i];
            int32_t count = 0;
            if (i < n - 1 && continues(i + 1)) sum += g[i + 1], ++count;
            if (i == n - 1 && continues(i)) sum += g[n - 2], ++count;
            if (i > 0 && i < n - 1 && continues(i)) sum += g[i - 1], ++count;
            if (count > 0 && sum / count < threshold) alphas[i] *= (sum / count) / threshold;
        }
    }

    VFXRibbonStates states(texture, (flags & kFlag_AlphaBlend) ? kBlendAlpha : kBlendAdditive);
    RenderStateSaver depthTest(qvRENDERSTATEZTESTENABLE, (flags & kFlag_NoDepthTest) ? 0u : 1u);
    QvMatrix ltm;
    VFXGlue_Mat44ToMatrix(&ltm, &placed->matrix);
    const int16_t steps = VFXInitRead<int16_t>(pInit, 46);
    // Spreads the wanted texture repeats over the segments of a run: 2 repeats over 5 nodes give
    // 0.5 per segment. Without a positive count, or for a run under two nodes, each segment takes
    // one whole repeat.
    auto stepOf = [steps](uint8_t run) {
        return (steps < 1 || run < 2) ? 1.0f : static_cast<float>(steps) / static_cast<float>(run - 1);
    };
    const bool fan = (flags & kFlag_Fan) != 0;
    float t0 = alongOffset;
    float s = stepOf(nodes[0].stripLength);
    int32_t drawn = 0;
    for (int32_t i = 1; i < n; ++i) {
        // Such a node opens a new run: no sheet joins it to the node before, and the texture
        // starts again from the scrolled offset.
        if (nodes[i].kind != ShapeNode::kContinues) {
            t0 = alongOffset;
            s = stepOf(nodes[i].stripLength);
            continue;
        }
        // In fan mode both inner corners fall on the source, so the sheet spreads from a single
        // point instead of starting at the shape.
        const vec4flt i0 = fan ? l : NodePoint(nodes[i - 1]);
        const vec4flt i1 = fan ? l : NodePoint(nodes[i]);
        BuildSegment(i0, i1, edges[i - 1], edges[i], alphas[i - 1], alphas[i], t0, s);
        // The primitive is rendered and ended only when the transform succeeded; a failed segment
        // is skipped, but t0 still advances so the next ones keep their texture position.
        if (QvIm3DTransform(strip, kStripVertices, &ltm, qvIM3D_VERTEXUV) != nullptr) {
            QvIm3DRenderPrimitive(qvPRIMTYPETRISTRIP);
            QvIm3DEnd();
            ++drawn;
        }
        t0 += s;
    }
    return drawn;
}

void TEffectLightBeam::Render() {
    if ((effectFlags & kSFXEffectFlag_Finished) || pShapes == nullptr) return;
    QvCamera* camera = Glue_GetCamera();
    for (int32_t i = 0; i < pShapes->count; ++i)
        if (pShapes->items[i]->container != nullptr) RenderShape(pShapes->items[i], camera);
}

// Takes effect at once: the flag makes both Update and Render return early, so there is no
// fade-out.
void TEffectLightBeam::Stop() {
    lifeLeft = 0.0f;
    effectFlags |= kSFXEffectFlag_Finished;
    if (pChild != nullptr) pChild->Stop();
}

void TEffectLightBeam::Restart() {
    lifeLeft = F(pInit, 116);
    time = 0.0f;
    if (pChild != nullptr) pChild->Restart();
}

// Reacts only when the reloaded init is the one the running child was made from. The event is then
// marked and the beam finishes; other reloads pass by.
void TEffectLightBeam::OnInitReloaded(VFXEvent* event, VFXInit* oldInit, VFXInit*) {
    if (pChild == nullptr || pChild->pInit != oldInit) return;
    event->flags |= kVFXEventFlag_DetailDropped;
    effectFlags |= kSFXEffectFlag_Finished;
}

void TEffectLightBeam::RelinkTextures() {
    // A beam that never had a texture goes on without one. One that had a texture and can't find
    // it again by name is finished.
    if (texture == nullptr) return;
    char name[kTextureNameBytes + 1] = {};
    std::memcpy(name, pInit + kTextureNameAt, kTextureNameBytes);
    texture = VFXGlue_FindTexture(name);
    if (texture == nullptr) effectFlags |= kSFXEffectFlag_Finished;
}

TEffect::TType* VFXLightBeamType() { return &g_lightBeamType; }

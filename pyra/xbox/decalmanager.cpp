// The decal manager: groups by texture, the pooled decals, their fade and
// following, and their drawing.
#include "pyra/xbox/decalmanager.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/graphics/displaylist.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

using Init = DecalManager::ImpactInit;

// Reads a float at a byte offset of the effect data; copying the bytes avoids any demand on the
// alignment of the block.
float F(const uint8_t* init, uint32_t at) {
    float v;
    std::memcpy(&v, init + at, sizeof v);
    return v;
}

// The smaller of the two lines at t (the second when equal), kept in [lo, hi].
float EvalCurve(float t, float a0, float a1, float b0, float b1, float lo, float hi) {
    const float a = a0 + a1 * t, b = b0 + b1 * t;
    float v = a < b ? a : b;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

uint32_t Channel(float c) { return static_cast<uint32_t>(static_cast<int32_t>(c * 255.99f)) & 0xFFu; }

// Alpha, red, green, blue from the high byte down: the vertex colour order.
uint32_t VertexColour(float r, float g, float b, float a) {
    // Opaque red gives 0xFFFF0000, so red and blue sit the other way round from VFXColourToARGB.
    return Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}

// Blending of a group: 0 additive, 1 and 2 alpha blended, others none.
constexpr uint32_t kVertexFlags = qvIM3D_VERTEXUV | qvIM3DTRANSFORMADDEDFLAGS;

}  // namespace

// ---------------------------------------------------------------------------
// Decals

void DecalManager::Decal::Init(const uint8_t* init_, const mat44flt* world_, Entity* entity_) {
    // Only the pointer is kept, and Update and Render read through it, so the effect data must
    // outlive the decal.
    init = init_;
    world = *world_;
    age = 0.0f;
    alpha = 1.0f;
    if (entity_ == nullptr) {
        attached = 0;
        return;
    }
    attached = 1;
    // The entity is held through its safe target, which lets Update notice that it has gone.
    entity.Set(VFXGlue_EntitySafeTarget(entity_));
    mat44flt e, inverse;
    VFXGlue_GetEntityMatrix(entity_, &e);
    mat44flt_OrthoInverse(&e, &inverse);
    // Stores the decal's place relative to the entity; Update multiplies it back. With an
    // unrotated entity at x = 10 and a decal at x = 12, local x is 2, and when the entity moves to
    // 15 the decal follows to 17.
    Matrix44Multiply(&world, &inverse, &local);
}

// Also called for decals that follow nothing. Whoever takes a decal out of use must call it,
// because Init without an entity clears the flag but does not release the old target.
void DecalManager::Decal::Detach() {
    attached = 0;
    entity.Release();
}

// Returns false when the decal is finished, because its entity is gone or its fade has ended; the
// group then unlinks it and returns it to the pool.
bool DecalManager::Decal::Update(float dt) {
    if (attached) {
        Entity* followed = VFXGlue_EntityOfSafeTarget(entity.GetTarget());
        if (followed == nullptr) {
            Detach();
            return false;
        }
        mat44flt e;
        VFXGlue_GetEntityMatrix(followed, &e);
        Matrix44Multiply(&local, &e, &world);
    }
    age += dt;
    const float fadeStart = F(init, Init::kFadeStartAt);
    if (age > fadeStart) {
        const float minimum = F(init, Init::kMinAlphaAt);
        // The curve's time starts at the fade start, not at birth. With a fade start of 4, limits
        // 0 and 1, and 1 - 0.5t as the smaller line, alpha is 0.5 at age 5 and the decal ends at
        // age 6.
        alpha = EvalCurve(age - fadeStart, F(init, Init::kLineAAt), F(init, Init::kLineAAt + 4), F(init, Init::kLineBAt),
                          F(init, Init::kLineBAt + 4), minimum, F(init, Init::kMaxAlphaAt));
        // EvalCurve clamps to the minimum, so equality is the normal way for a fade to end.
        if (alpha <= minimum) return false;
    }
    return true;
}

void DecalManager::Decal::Render() const {
    const uint32_t colour =
        VertexColour(F(init, Init::kColourAt), F(init, Init::kColourAt + 4), F(init, Init::kColourAt + 8), alpha);
    const float half = F(init, Init::kSizeAt) * 0.5f;
    QvIm3DVertex v[4] = {};
    for (int i = 0; i < 4; ++i) {
        // Bit 0 of the index picks the side in x and bit 1 the side in y, which gives the corners
        // in strip order. A size of 2 puts them at -1 and 1 in the decal's own plane.
        const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f;
        const vec4flt corner = {{half * sx, half * sy, 0.0f}, 1.0f};
        vec4flt p;
        mat44flt_TransformVec4(&world, &corner, &p);
        v[i].objVertex = {p.x, p.y, p.z};
        v[i].color = colour;
        v[i].u = 0.5f * sx + 0.5f;
        v[i].v = 0.5f * sy + 0.5f;
    }
    // QvIm3DEnd is paired only with a transform that succeeded.
    if (QvIm3DTransform(v, 4, nullptr, kVertexFlags) == nullptr) return;
    QvIm3DRenderPrimitive(qvPRIMTYPETRISTRIP);
    QvIm3DEnd();
}

// ---------------------------------------------------------------------------
// Groups

void DecalManager::DecalGroup::Append(Decal* decal) {
    // Adding at the tail keeps the list in order of arrival, so `first` is the oldest decal. Both
    // links are overwritten, so the decal must not be in a list already.
    decal->next = nullptr;
    decal->previous = last;
    if (last != nullptr)
        last->next = decal;
    else
        first = decal;
    last = decal;
    ++count;
}

// The decal must belong to this group: a missing neighbour is taken to mean an end of this list,
// and the count drops without a check.
void DecalManager::DecalGroup::Remove(Decal* decal) {
    if (decal->previous != nullptr)
        decal->previous->next = decal->next;
    else
        first = decal->next;
    if (decal->next != nullptr)
        decal->next->previous = decal->previous;
    else
        last = decal->previous;
    decal->next = decal->previous = nullptr;
    --count;
}

// Returns the decals to the pool and gives up the texture reference. A null texture is what marks
// a group as free for AddDecal to claim.
void DecalManager::DecalGroup::Clear(DecalManager* manager) {
    while (first != nullptr) {
        Decal* d = first;
        Remove(d);
        d->Detach();
        manager->ReturnDecal(d);
    }
    if (texture != nullptr) QvTextureDestroy(texture);
    texture = nullptr;
    init = nullptr;
    age = 0.0f;
}

void DecalManager::DecalGroup::Update(float dt, DecalManager* manager) {
    if (texture == nullptr) return;
    // A group that lost its last decal is freed here, on the following update, and can be reused
    // until then by a new decal with the same texture.
    if (first == nullptr) {
        Clear(manager);
        return;
    }
    for (Decal* d = first; d != nullptr;) {
        // Read before the update, because Remove clears the links of a finished decal.
        Decal* const following = d->next;
        if (!d->Update(dt)) {
            Remove(d);
            d->Detach();
            manager->ReturnDecal(d);
        }
        d = following;
    }
    // Counts from when the group was claimed and is not lowered when decals fade; TakeDecal uses
    // it to choose a group to take from.
    age += dt;
}

void DecalManager::DecalGroup::Render() const {
    if (texture == nullptr || init == nullptr) return;
    const CullModeSaver cull(1);
    const RenderStateSaver depthTest(qvRENDERSTATEZTESTENABLE, 1);
    const ZWriteEnableSaver depthWrite(0);
    const TextureRasterSaver raster(texture);
    // The blend mode and alpha reference come from the impact that claimed the group, while
    // colour, size and fade come from each decal's own data.
    const BlendModeSaver blend(init[Init::kBlendModeAt]);
    const AlphaRefSaver alphaRef(init[Init::kAlphaRefAt]);
    for (const Decal* d = first; d != nullptr; d = d->next) d->Render();
}

// ---------------------------------------------------------------------------
// Manager

DecalManager::DecalManager() {
    m_Groups.reserve(kNumGroups);
    m_FreePool.reserve(kNumDecals);
    for (int32_t i = 0; i < kNumGroups; ++i) m_Groups.push_back(new DecalGroup);
    for (int32_t i = 0; i < kNumDecals; ++i) m_FreePool.push_back(new Decal);
}

DecalManager::~DecalManager() {
    // Groups go first, since clearing them hands their decals back to the pool that the second
    // loop deletes.
    for (DecalGroup* g : m_Groups) {
        g->Clear(this);
        delete g;
    }
    for (Decal* d : m_FreePool) delete d;
}

DecalManager::Decal* DecalManager::TakeDecal() {
    if (!m_FreePool.empty()) {
        Decal* d = m_FreePool.back();
        m_FreePool.pop_back();
        return d;
    }
    DecalGroup* oldest = nullptr;
    float best = -1.0f;
    for (DecalGroup* g : m_Groups) {
        // An empty group scores -1, which cannot beat the starting value, so it is not chosen.
        // Null is returned only when the pool and every group are empty.
        const float age = g->first == nullptr ? -1.0f : g->age;
        if (age > best) {
            best = age;
            oldest = g;
        }
    }
    if (oldest == nullptr) return nullptr;
    Decal* d = oldest->first;
    oldest->Remove(d);
    d->Detach();
    // Lowers the group's age to that of its next decal so that others get their turn. With groups
    // aged 9 and 7, if the first group's next decal is 3 old, the following decal comes from the
    // second group.
    oldest->age = oldest->first != nullptr ? oldest->first->age : 0.0f;
    return d;
}

void DecalManager::AddDecal(QvTexture* texture, const mat44flt* world, const void* impactInit, Entity* entity,
                            uint32_t) {
    ZU_ASSERT_MSG(texture, "pTexture");
    if (texture == nullptr || world == nullptr || impactInit == nullptr) return;
    const auto* init = static_cast<const uint8_t*>(impactInit);
    DecalGroup* group = nullptr;
    for (DecalGroup* g : m_Groups)
        if (g->texture == texture) {
            group = g;
            break;
        }
    if (group == nullptr) {
        // No group has this texture yet, so a free one is claimed with its own texture reference.
        // If all are taken by other textures, the decal is dropped.
        for (DecalGroup* g : m_Groups)
            if (g->texture == nullptr) {
                group = g;
                group->texture = QvTextureAddRef(texture);
                group->init = init;
                break;
            }
    }
    ZU_ASSERT_MSG(group, "pOurGroup");
    if (group == nullptr) return;
    Decal* decal = TakeDecal();
    ZU_ASSERT_MSG(decal, "pDecal");
    if (decal == nullptr) return;
    decal->Init(init, world, entity);
    group->Append(decal);
}

void DecalManager::Update(float dt) {
    for (DecalGroup* g : m_Groups) g->Update(dt, this);
}

void DecalManager::AddToDisplayList() {
    const VFXCameraList& cameras = VFXGlue_GetCameraList();
    if (cameras.n < 1 || cameras.cameras[0] == nullptr) return;
    TOVU::QpDisplayList* list = QpDisplayListFromCamera(cameras.cameras[0]);
    const bool added =
        list != nullptr && TOVU::QpDisplayListAddElement(list, nullptr, DecalManager::RenderCB, nullptr,
                                                         TOVU::QpShaderLayer_VFX_0, 0);
    ZU_ASSERT_MSG(added, "QpDisplayListAddElement failed");
}

int32_t DecalManager::RenderCB(void*) {
    // The manager is looked up when the list is drawn, so a callback that runs without one draws
    // nothing.
    if (DecalManager* manager = GetSingletonPtr()) manager->Render();
    return 1;
}

void DecalManager::Render() {
    for (const DecalGroup* g : m_Groups) g->Render();
}

void DecalManager::RefreshTextures() {
    for (DecalGroup* g : m_Groups) {
        if (g->texture == nullptr || g->init == nullptr) continue;
        QvTexture* found = VFXGlue_FindPackedTexture(g->init);
        if (found == nullptr) {
            // Without a texture the group cannot be drawn, so its decals go as well.
            g->Clear(this);
            continue;
        }
        // The new reference is taken before the old one is dropped, in case the lookup returns the
        // texture already held.
        QvTextureAddRef(found);
        QvTextureDestroy(g->texture);
        g->texture = found;
    }
}

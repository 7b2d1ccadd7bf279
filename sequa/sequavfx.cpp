// Sequence effects: creation by name or on a bone, the keyed transform,
// screen placement and the pool of 128.
#include "sequa/sequavfx.h"

#include "common/assert.h"
#include "common/freelist.h"
#include "common/hash.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/animation/animated.h"
#include "modules/npc/npcmaths.h"
#include "sequa/sequainterface.h"
#include "sequa/sequence.h"
#include "sequa/sequencebin.h"
#include "vandre/src/qvmatrix.h"

namespace {

constexpr uint32_t kPoolSize = 128;

FreeList<SequaVfx, kPoolSize> g_vfxPool;

// The position is written straight into the matrix, so QvMatrixUpdate has to follow before the
// matrix is handed on; tick keeps the same order.
QvMatrix PlacedIdentity(const vec4flt& position) {
    QvMatrix m;
    QvMatrixSetIdentity(&m);
    m.pos = {position.x, position.y, position.z};
    QvMatrixUpdate(&m);
    return m;
}

}  // namespace

// Off by default. When set, every ticked SequaVfx draws its axes from its tracks, whether or not
// its effect is running.
bool SequaVfx::smbDisplayVfxTransformAxis = false;

SequaVfx::SequaVfx()
    : mpNext(nullptr), mPlacement(PLACED_IN_WORLD), mVfxId(0), mpName(nullptr), mpPosition(nullptr),
      mpBoneName(nullptr), mScreenIndex(-1) {
    SequaTransformBase::init(nullptr);
    vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, &mScreenPosition);
}

// Neither mVfxHandle nor mpNext is touched here. The handle must already be empty, which
// freeSequaVfx and resetSequaVfxPool see to, or start would return without creating anything; the
// link is set by Sequence::vfxCreate.
void SequaVfx::init(Sequence* sequence, int32_t vfxId, const char* name, const uint8_t* position) {
    SequaTransformBase::init(sequence);
    mPlacement = PLACED_IN_WORLD;
    mVfxId = vfxId;
    mpName = name;
    mpPosition = position;
    mActorGuid.SetNull();
    mpBoneName = nullptr;
    mScreenIndex = -1;
    vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, &mScreenPosition);
}

// Gives the warnings a string to print even when there is no sequence or the sequence has no bin.
const char* SequaVfx::sequenceName() const {
    const SequenceBin* bin = mpSequence != nullptr ? mpSequence->getSequenceBin() : nullptr;
    return bin != nullptr ? bin->mName : "";
}

void SequaVfx::start() {
    ZU_CHECK_MSG(mpName, , "ERROR : SequaVfx::start : VFX name was not set");
    if (!mVfxHandle.IsNull()) return;
    vec4flt at;
    if (mTracks[kTrackPosition].hasKeys()) {
        // Re-arms the translation so that tick goes on moving the new effect. If the track is
        // already at its end, getPosition below sets the flag again.
        mTransformFlags &= ~TB_TRANSLATION_DONE;
        advanceTranslation(0.0f);
        // getPosition already applies the sequence's placement; the other branch reads a raw
        // position and has to apply it itself.
        getPosition(&at);
    } else {
        const vec3flt p = mpPosition != nullptr ? SequenceBin::readVec3(mpPosition, 0) : vec3flt{0.0f, 0.0f, 0.0f};
        vec4flt_Set(p.x, p.y, p.z, 1.0f, &at);
        if (mpSequence != nullptr && mpSequence->hasTransform())
            mat44flt_TransformVec4(&mpSequence->getTransform(), &at, &at);
    }
    const QvMatrix matrix = PlacedIdentity(at);
    // The effect is created without an owner and with bone -1, so it stands in the world, and
    // unrotated: a keyed rotation reaches it through tick.
    Animated::CreateEffectByName(&mVfxHandle, mpName, &matrix, 0, nullptr, -1, nullptr);
    ZU_WARNING(!mVfxHandle.IsNull(), "ERROR : SequaVfx::start : Unable to create VFX [%s] in sequence [%s]", mpName,
               sequenceName());
}

void SequaVfx::stop() { mVfxHandle.Stop(); }

void SequaVfx::stopEffect() { mVfxHandle.Release(); }

void SequaVfx::attachToActor(const Guid& actor, const char* boneName, const vec3flt& offset) {
    ZU_CHECK_MSG(mpName, , "ERROR : SequaVfx::attachToActor : VFX name was not set");
    if (!mVfxHandle.IsNull()) {
        ZU_WARNING(false, "ERROR : SequaVfx::attachToActor : Unable to create attached VFX [%s] in sequence [%s], VFX handle in use",
                   mpName, sequenceName());
        return;
    }
    // Recorded before the lookups, so the actor and bone names stay set even when the attachment
    // fails; mPlacement is what tells that it succeeded.
    mActorGuid = actor;
    mpBoneName = boneName;
    SimManager* sim = SimManager::GetSingletonPtr();
    // Starts null so that a missing SimManager ends in the same report as an actor that cannot be
    // found.
    void* found = nullptr;
    if (sim != nullptr) Base::SafeQueryInterface(sim->FindEntity(actor, nullptr), Animated::s_classId, &found);
    Animated* animated = static_cast<Animated*>(found);
    if (animated == nullptr) {
        ZU_WARNING(false, "ERROR : SequaVfx::attachToActor : Unable to find actor for VFX [%s] in sequence [%s]", mpName,
                   sequenceName());
        return;
    }
    const uint32_t hash = CommonHash(boneName != nullptr ? boneName : "");
    // Asked before ResolveAttachPoint, so an unknown bone is reported by name and no effect is
    // created at a wrong place.
    if (!animated->HasAttachPoint(hash)) {
        ZU_WARNING(false, "ERROR : SequaVfx::attachToActor : Unable to find bone [%s] for VFX [%s] in sequence [%s]",
                   boneName != nullptr ? boneName : "", mpName, sequenceName());
        return;
    }
    FrameQuery reference = 0;
    animated->ResolveAttachPoint(reference, hash);
    // The index sits above the two low bits of the reference: a reference of 22 gives bone 5.
    const int32_t bone = static_cast<int32_t>(reference >> 2);
    QvMatrix identity;
    QvMatrixSetIdentity(&identity);
    const float at[3] = {offset.x, offset.y, offset.z};
    Animated::CreateEffectByName(&mVfxHandle, mpName, &identity, 0, animated, bone, at);
    if (!mVfxHandle.IsNull()) {
        mPlacement = PLACED_ON_BONE;
        return;
    }
    ZU_WARNING(false, "ERROR : SequaVfx::attachToActor : Unable to create attached VFX [%s] in sequence [%s]", mpName,
               sequenceName());
}

int32_t SequaVfx::getScreenPosition(int32_t /*screenIndex*/, vec4flt* /*position*/) const { return -1; }

bool SequaVfx::placeOnScreen(const vec4flt& /*screenPosition*/) {
    ZU_CHECK_MSG(mpName, false, "ERROR : SequaVfx::placeOnScreen : VFX name was not set");
    // How a placed effect would follow the screen is not settled: the
    // placement is recorded and the effect stays where it is.
    return true;
}

void SequaVfx::attachToScreen() {
    if (mpPosition == nullptr) return;
    const vec3flt p = SequenceBin::readVec3(mpPosition, 0);
    vec4flt screen;
    vec4flt_Set(p.x, p.y, p.z, 1.0f, &screen);
    // The placement changes only when placeOnScreen accepts, which takes a name; otherwise the
    // former placement stays.
    if (placeOnScreen(screen)) mPlacement = PLACED_ON_SCREEN;
}

void SequaVfx::attachToScreenIndex(int32_t screenIndex) {
    vec4flt position;
    const int32_t slot = getScreenPosition(screenIndex, &position);
    if (slot == -1 || !placeOnScreen(position)) return;
    mPlacement = PLACED_ON_SCREEN_INDEX;
    mScreenIndex = slot;
    mScreenPosition = position;
}

// Each running track is advanced first and evaluated after. The evaluation that meets the end sets
// the done flag, so the final pose is still delivered once and later ticks skip that part.
void SequaVfx::tick(float dt) {
    QvMatrix transform;
    // The current transform is the starting point, so when only one of translation and rotation is
    // keyed the other keeps what the effect has.
    mVfxHandle.GetTransform(&transform);
    bool changed = false;
    if ((mTransformFlags & TB_TRANSLATION_DONE) == 0) {
        advanceTranslation(dt);
        // Without an effect the track still advances and keeps time with the sequence, but it is
        // not evaluated here, so reaching the end does not mark it done and an effect started
        // later still gets its position.
        if (!mVfxHandle.IsNull()) {
            vec4flt p;
            getPosition(&p);
            transform.pos = {p.x, p.y, p.z};
            changed = true;
        }
    }
    if ((mTransformFlags & TB_ROTATION_DONE) == 0) {
        advanceRotation(dt);
        if (!mVfxHandle.IsNull()) {
            float a[3];
            getRotationAngles(a);
            const QvV3d angles = {a[0], a[1], a[2]};
            EulerToMatrix(&transform, &angles);
            changed = true;
        }
    }
    // Once both parts are done nothing is sent, and the effect keeps its last transform.
    if (changed) {
        QvMatrixUpdate(&transform);
        mVfxHandle.SetTransform(&transform);
    }
    SequaInterface* game = SequaInterface::smpInterface;
    ZU_ASSERT_MSG(SequaInterface::smpInterface, "SequaVfx::tick : SequaInterface not set");
    if (game != nullptr && smbDisplayVfxTransformAxis) {
        mat44flt axes;
        getTransformMatrix(&axes);
        game->drawAxes(axes);
    }
    vec4flt screen;
    if (getScreenPosition(mScreenIndex, &screen) != -1) mScreenPosition = screen;
}

SequaVfx* allocSequaVfx() { return g_vfxPool.GetNumFree() == 0 ? nullptr : g_vfxPool.Alloc(false); }

bool freeSequaVfx(SequaVfx* vfx) {
    // The handle is let go before the element returns to the pool, because the next user's init
    // does not clear it.
    if (vfx != nullptr) vfx->mVfxHandle.Unlink();
    g_vfxPool.Free(vfx);
    return true;
}

void resetSequaVfxPool() {
    // Has to run before Init, which makes the elements available again.
    for (SequaVfx& vfx : g_vfxPool) vfx.mVfxHandle.Unlink();
    g_vfxPool.Init();
}

uint32_t numFreeSequaVfx() { return g_vfxPool.GetNumFree(); }

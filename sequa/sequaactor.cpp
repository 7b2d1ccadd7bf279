// Sequence actors: possession, the tick and its steps, walking and turning
// to targets, and the pool of 32.
#include "sequa/sequaactor.h"

#include <cmath>

#include "common/assert.h"
#include "common/freelist.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/animation/animated.h"
#include "sequa/sequainterface.h"
#include "sequa/sequence.h"

namespace {

constexpr uint32_t kPoolSize = 32;

FreeList<SequaActor, kPoolSize> g_actorPool;

const Guid kNoGuid(0, 0, 0, 0);

float HorizontalDistanceSq(const vec4flt& a, const vec4flt& b) {
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    return dx * dx + dz * dz;
}

void SetPositionRow(mat44flt* m, const vec3flt& p) {
    m->m[12] = p.x;
    m->m[13] = p.y;
    m->m[14] = p.z;
}

vec4flt Point(float x, float y, float z) {
    vec4flt p;
    vec4flt_Set(x, y, z, 1.0f, &p);
    return p;
}

// The point straight below `p` on the world's collision, if the ray from
// above it to far below meets any.
bool GroundBelow(SequaInterface* game, const vec4flt& p, vec4flt* hit) {
    const vec4flt from = Point(p.x, p.y + SequaActor::kRayAbove, p.z);
    const vec4flt to = Point(p.x, p.y - SequaActor::kRayBelow, p.z);
    vec4flt normal;
    return game->castRay(from, to, hit, &normal);
}

}  // namespace

bool SequaActor::smbDisplayActorAxis = false;
bool SequaActor::smbDisplayActorTransformAxis = false;
bool SequaActor::smbDisplayTargetPosition = false;

SequaActor::SequaActor()
    : mpNext(nullptr), mActorFlags(0), mpAnimated(nullptr), mArrivalRadiusSq(kArrivalRadiusSq),
      mSettleTime(kSettleTime), mpArrivalAnimName(nullptr), mSettleKeys{}, mAnimRate(1.0f),
      mSavedAnimSpeed(1.0f), mTurnRate(kTurnRate), mArrivalAnimParams{0, 0, 0, 0}, mpTimedKeys(nullptr),
      mNumTimedKeys(0), mTimedKeysTime(0.0f), mLipSyncScale(0.0f), mSavedMotionScale(0.0f) {
    SequaTransformBase::init(nullptr);
    mLipSyncTrack.reset();
    mHeadTrackTrack.reset();
    vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, &mTargetPosition);
    QuatSetIdentity(&mTargetRotation);
    QuatSetIdentity(&mJawModifier.rotation);
    vec3flt_Set(0.0f, 0.0f, 0.0f, &mJawModifier.translation);
}

bool SequaActor::placed() const { return mpSequence != nullptr && mpSequence->hasTransform(); }

const Guid& SequaActor::getActorGuid() const {
    return mpAnimated != nullptr ? *mpAnimated->InqInstanceId() : kNoGuid;
}

bool SequaActor::initActor(const Guid& guid, Sequence* sequence, float motionScale, bool /*unused*/, bool keep) {
    SequaTransformBase::init(sequence);
    mActorFlags |= ACTOR_EXISTING;
    mpAnimated = nullptr;
    SimManager* sim = SimManager::GetSingletonPtr();
    CAttributeHandler* found = sim != nullptr ? sim->FindEntity(guid, nullptr) : nullptr;
    void* animated = nullptr;
    Base::SafeQueryInterface(found, Animated::s_classId, &animated);
    if (animated == nullptr || static_cast<Animated*>(animated)->IsLinkedToMsg(CEventHandler::iMsgDeleteEntity)) {
        // A replacement from the same creation packet as the entity that is
        // going (or the first packet of the GUID when there is none).
        const HStream stream = sim != nullptr ? sim->GetEntityStream(found) : 0;
        CAttributeHandler* spawned = sim != nullptr ? sim->SpawnEntity(guid, stream) : nullptr;
        Base::SafeQueryInterface(spawned, Animated::s_classId, &animated);
        if (animated == nullptr) {
            ZU_WARNING(false, "ERROR : SequaActor::initActor : Unable to spawn actor");
            return false;
        }
        mActorFlags &= ~ACTOR_EXISTING;
    }
    SequaInterface* game = SequaInterface::smpInterface;
    ZU_CHECK_MSG(SequaInterface::smpInterface, false, "SequaActor::initActor : SequaInterface not set");
    Animated* entity = static_cast<Animated*>(animated);
    entity->Enable();
    if (!entity->TakeUpdateControl(this)) {
        ZU_WARNING(false, "ERROR : SequaActor::initActor : Trying to possess already possessed actor");
        return false;
    }
    mpAnimated = entity;
    mActorFlags = (mActorFlags & (ACTOR_EXISTING | ACTOR_ARRIVAL_EXTENDED)) | (keep ? ACTOR_KEEP : 0u) |
                  ACTOR_HEADTRACK_DONE | ACTOR_LIPSYNC_DONE | ACTOR_TIMEDKEYS_DONE;
    mAnimRate = 1.0f;
    mSavedAnimSpeed = game->getAnimSpeed(mpAnimated);
    mTurnRate = kTurnRate;
    mArrivalAnimParams[1] = kArrivalParam1;
    mArrivalRadiusSq = kArrivalRadiusSq;
    mSettleTime = kSettleTime;
    mpArrivalAnimName = nullptr;
    mSavedMotionScale = 0.0f;
    QuatSetIdentity(&mTargetRotation);
    game->addJawModifier(mpAnimated, &mJawModifier);
    if (motionScale > 0.0f) {
        mSavedMotionScale = game->getMotionScale(mpAnimated);
        game->setMotionScale(mpAnimated, motionScale);
    }
    game->onActorPossessed(mpAnimated);
    return true;
}

void SequaActor::dispossess() {
    if (mpAnimated == nullptr) return;
    mpAnimated->ReleaseUpdateControl(this);
    SequaInterface* game = SequaInterface::smpInterface;
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "SequaActor::dispossess : SequaInterface not set");
    if ((mActorFlags & (ACTOR_EXISTING | ACTOR_KEEP)) == 0) mpAnimated->Delete();
    game->setAnimSpeed(mpAnimated, mSavedAnimSpeed);
    if (mSavedMotionScale > 0.0f) game->setMotionScale(mpAnimated, mSavedMotionScale);
    game->stopHeadTrack(mpAnimated);
    game->removeJawModifier(mpAnimated, &mJawModifier);
    game->onActorDispossessed(mpAnimated);
}

void SequaActor::tick(float dt) {
    if ((mTransformFlags & TB_TRANSLATION_DONE) == 0) tickTranslate(dt);
    if ((mTransformFlags & TB_ROTATION_DONE) == 0) tickRotate(dt);
    if ((mActorFlags & ACTOR_HEADTRACK_DONE) == 0) tickHeadTrack(dt);
    if ((mActorFlags & ACTOR_LIPSYNC_DONE) == 0) tickLipSync(dt);
    if ((mActorFlags & ACTOR_TIMEDKEYS_DONE) == 0) tickTimedKeys(dt);
    if ((mActorFlags & ACTOR_MOVING) != 0) tickTargetPos(dt);
    if ((mActorFlags & ACTOR_TURNING) != 0) tickTargetRot(dt);
    if (mpAnimated == nullptr) return;
    SequaInterface* game = SequaInterface::smpInterface;
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "SequaActor::tick : SequaInterface not set");
    // The actor holds the entity's update control: this is its one
    // animation update, also in the start tick, whose dt is 0.
    const bool rootMotion = (mTransformFlags & TB_TRANSLATION_DONE) != 0;
    const bool force = mpSequence != nullptr && mpSequence->isStarting();
    game->updateActor(mpAnimated, dt, rootMotion, force);
    if ((mActorFlags & ACTOR_GROUND_FOLLOW) != 0 && dt > 0.0f) {
        vec4flt p, hit;
        game->getActorPosition(mpAnimated, &p);
        if (GroundBelow(game, p, &hit)) game->setActorPosition(mpAnimated, hit);
    }
    if (mpAnimated->IsAnimDone())
        mActorFlags |= ACTOR_ANIM_DONE;
    else
        mActorFlags &= ~ACTOR_ANIM_DONE;
    if (smbDisplayActorAxis) {
        mat44flt m;
        game->getActorMatrix(mpAnimated, &m);
        game->drawAxes(m);
    }
    if (smbDisplayActorTransformAxis) {
        mat44flt m;
        getTransformMatrix(&m);
        game->drawAxes(m);
    }
}

void SequaActor::tickTranslate(float dt) {
    if (mpAnimated == nullptr) return;
    SequaInterface* game = SequaInterface::smpInterface;
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "SequaActor::tickTranslate : SequaInterface not set");
    advanceTranslation(dt);
    vec4flt p;
    getPosition(&p);
    game->setActorPosition(mpAnimated, p);
}

void SequaActor::tickRotate(float dt) {
    SequaInterface* game = SequaInterface::smpInterface;
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "SequaActor::tickRotate : SequaInterface not set");
    advanceRotation(dt);
    mat44flt m;
    mat44flt_Identity(&m);
    getRotationMatrix(&m);
    if (mpAnimated == nullptr) return;
    // Rotation keys turn the entity where it stands.
    vec4flt p;
    game->getActorPosition(mpAnimated, &p);
    SetPositionRow(&m, p);
    game->setActorMatrix(mpAnimated, m);
}

void SequaActor::tickHeadTrack(float dt) {
    mHeadTrackTrack.advance(dt);
    vec3flt at;
    const bool atEnd = mHeadTrackTrack.evaluate3d(&at);
    if (atEnd) mActorFlags |= ACTOR_HEADTRACK_DONE;
    vec4flt target = Point(at.x, at.y, at.z);
    if (placed()) mat44flt_TransformVec4(&mpSequence->getTransform(), &target, &target);
    if (mpAnimated == nullptr) return;
    SequaInterface* game = SequaInterface::smpInterface;
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "SequaActor::tickHeadTrack : SequaInterface not set");
    game->setHeadTrackTarget(mpAnimated, target);
    if (atEnd) game->stopHeadTrack(mpAnimated);
}

void SequaActor::tickLipSync(float dt) {
    mLipSyncTrack.advance(dt);
    float value;
    if (mLipSyncTrack.evaluate1d(&value)) mActorFlags |= ACTOR_LIPSYNC_DONE;
    // The registered jaw modifier reads this rotation at the next matrix build.
    QuatFromAngleX(value * mLipSyncScale, &mJawModifier.rotation);
}

void SequaActor::tickTimedKeys(float dt) {
    if (!(dt > 0.0f)) return;
    const float from = mTimedKeysTime;
    for (int32_t i = 0; i < mNumTimedKeys; ++i) {
        const float t = SequenceBin::readKey3d(mpTimedKeys, static_cast<uint32_t>(i)).time;
        if (from < t && t <= from + dt) {
            // A due key waits for an entity to be due for.
            if (mpAnimated == nullptr) return;
            break;
        }
    }
    mTimedKeysTime += dt;
    if (mNumTimedKeys > 0 &&
        mTimedKeysTime > SequenceBin::readKey3d(mpTimedKeys, static_cast<uint32_t>(mNumTimedKeys - 1)).time)
        mActorFlags |= ACTOR_TIMEDKEYS_DONE;
}

void SequaActor::setHeadTrackKeys(uint32_t count, const uint8_t* keys) {
    ZU_CHECK_MSG(mpAnimated, , "SequaActor::setHeadTrackKeys : pAnimated is NULL");
    SequaInterface* game = SequaInterface::smpInterface;
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "SequaActor::setHeadTrackKeys : SequaInterface not set");
    mHeadTrackTrack.setKeys3d(Interpolator::checkedCount(count), keys);
    mActorFlags &= ~ACTOR_HEADTRACK_DONE;
    game->startHeadTrack(mpAnimated);
}

void SequaActor::setLipSyncKeys(float scale, uint32_t count, const uint8_t* keys) {
    ZU_CHECK_MSG(mpAnimated, , "SequaActor::setLipSyncKeys : pAnimated is NULL");
    mLipSyncScale = scale;
    mLipSyncTrack.setKeys1d(Interpolator::checkedCount(count), keys);
    mActorFlags &= ~ACTOR_LIPSYNC_DONE;
}

void SequaActor::setTimedKeys(int32_t mode, int32_t count, const uint8_t* keys) {
    if (mode != 0 || count <= 0 || keys == nullptr) return;
    // The bin's load checked the low 16 bits' worth of keys.
    const uint16_t numKeys = Interpolator::checkedCount(static_cast<uint32_t>(count));
    if (numKeys == 0) return;
    mActorFlags &= ~ACTOR_TIMEDKEYS_DONE;
    mTimedKeysTime = 0.0f;
    mNumTimedKeys = numKeys;
    mpTimedKeys = keys;
}

void SequaActor::setTargetPosition(const TargetPositionParams& params) {
    const uint32_t kFromParams = ACTOR_GROUND_FOLLOW | ACTOR_SETTLE | ACTOR_ARRIVAL_EXTENDED;
    mActorFlags = (mActorFlags & ~kFromParams) | (params.mGroundFollow ? ACTOR_GROUND_FOLLOW : 0u) |
                  (params.mSettle ? ACTOR_SETTLE : 0u) | (params.mArrivalExtended ? ACTOR_ARRIVAL_EXTENDED : 0u);
    mArrivalRadiusSq = params.mArrivalRadius * params.mArrivalRadius;
    mSettleTime = params.mSettleTime;
    mpArrivalAnimName = params.mpArrivalAnimName;
    mTargetPosition = params.mPosition;
    if (placed()) mat44flt_TransformVec4(&mpSequence->getTransform(), &mTargetPosition, &mTargetPosition);
    if (mpAnimated != nullptr) {
        SequaInterface* game = SequaInterface::smpInterface;
        ZU_CHECK_MSG(SequaInterface::smpInterface, , "SequaActor::setTargetPosition : SequaInterface not set");
        vec4flt p;
        game->getActorPosition(mpAnimated, &p);
        if (HorizontalDistanceSq(p, mTargetPosition) > mArrivalRadiusSq)
            playAnim(params.mpWalkAnimName, params.mWalkExtended, params.mWalkParams[0], params.mWalkParams[1],
                     params.mWalkParams[2], params.mWalkParams[3]);
    }
    // Also within the radius: the next tick then arrives.
    mActorFlags |= ACTOR_MOVING;
}

void SequaActor::tickTargetPos(float /*dt*/) {
    if (mpAnimated == nullptr) return;
    SequaInterface* game = SequaInterface::smpInterface;
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "SequaActor::tickTargetPos : SequaInterface not set");
    vec4flt p;
    game->getActorPosition(mpAnimated, &p);
    if (!(HorizontalDistanceSq(p, mTargetPosition) < mArrivalRadiusSq)) {
        // Still walking: face the target while the walk carries the entity.
        vec4flt dir = Point(mTargetPosition.x - p.x, mTargetPosition.y - p.y, mTargetPosition.z - p.z);
        if ((mActorFlags & ACTOR_GROUND_FOLLOW) != 0) dir.y = 0.0f;
        vec3flt_Normalize(&dir, &dir);
        const vec3flt up = {0.0f, 1.0f, 0.0f};
        vec3flt right;
        vec3flt_Cross(&up, &dir, &right);
        vec3flt_Normalize(&right, &right);
        // Standing right over or under the target gives no heading: the
        // actor keeps the rotation it was turning to.
        if (vec3flt_Dot(&right, &right) > 0.0f) {
            vec3flt trueUp;
            vec3flt_Cross(&dir, &right, &trueUp);
            mat44flt m;
            mat44flt_Identity(&m);
            const vec3flt* rows[3] = {&right, &trueUp, &dir};
            for (int r = 0; r < 3; ++r) {
                m.m[4 * r + 0] = rows[r]->x;
                m.m[4 * r + 1] = rows[r]->y;
                m.m[4 * r + 2] = rows[r]->z;
            }
            vec4flt q;
            MatrixToQuat(&m, &q);
            vec4flt_Normalize(&q, &q);
            setTargetRotation(q);
        }
    } else {
        mActorFlags &= ~ACTOR_MOVING;
        if (mpArrivalAnimName != nullptr && mpArrivalAnimName[0] != '\0') {
            setAnimRate(1.0f);
            playAnim(mpArrivalAnimName, (mActorFlags & ACTOR_ARRIVAL_EXTENDED) != 0, mArrivalAnimParams[0],
                     mArrivalAnimParams[1], mArrivalAnimParams[2], mArrivalAnimParams[3]);
        }
        if ((mActorFlags & ACTOR_SETTLE) != 0) {
            vec4flt settle;
            if (!GroundBelow(game, mTargetPosition, &settle)) settle = mTargetPosition;
            settle.w = 1.0f;
            if (mSettleTime <= 0.0f) {
                game->setActorPosition(mpAnimated, settle);
            } else {
                vec4flt from;
                game->getActorPosition(mpAnimated, &from);
                from.w = 1.0f;
                if (placed()) {
                    // The slide's keys are in sequence space, like every key.
                    mat44flt inverse;
                    mat44flt_OrthoInverse(&mpSequence->getTransform(), &inverse);
                    mat44flt_TransformVec4(&inverse, &from, &from);
                    mat44flt_TransformVec4(&inverse, &settle, &settle);
                }
                mSettleKeys[0] = {0.0f, from.x, from.y, from.z};
                mSettleKeys[1] = {mSettleTime, settle.x, settle.y, settle.z};
                setTranslateKeys(2, reinterpret_cast<const uint8_t*>(mSettleKeys));
            }
        }
    }
    if (smbDisplayTargetPosition) {
        mat44flt m;
        mat44flt_Identity(&m);
        SetPositionRow(&m, mTargetPosition);
        game->drawAxes(m);
    }
}

void SequaActor::setTargetRotation(const vec4flt& rotation) {
    vec4flt_Normalize(&rotation, &mTargetRotation);
    mActorFlags |= ACTOR_TURNING;
}

void SequaActor::tickTargetRot(float dt) {
    const float step = dt * mTurnRate;
    if (!(step > 0.0f) || mpAnimated == nullptr) return;
    SequaInterface* game = SequaInterface::smpInterface;
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "SequaActor::tickTargetRot : SequaInterface not set");
    mat44flt current;
    game->getActorMatrix(mpAnimated, &current);
    mat44flt target;
    mat44flt_Identity(&target);
    QuatToMatrix(&mTargetRotation, &target);
    // Only the forward axes are compared: a roll about it does not hold up
    // the end of a turn.
    const vec3flt forward = {0.0f, 0.0f, 1.0f};
    vec3flt a, b;
    mat44flt_RotateVector(&current, &forward, &a);
    mat44flt_RotateVector(&target, &forward, &b);
    vec3flt_Normalize(&a, &a);
    vec3flt_Normalize(&b, &b);
    const float cosine = std::fmin(1.0f, std::fmax(-1.0f, vec3flt_Dot(&a, &b)));
    const float angle = std::acos(cosine);
    vec4flt q;
    if (angle > step) {
        vec4flt from;
        MatrixToQuat(&current, &from);
        vec4flt_Normalize(&from, &from);
        QuatSlerp(step / angle, &from, &mTargetRotation, &q);
        vec4flt_Normalize(&q, &q);
    } else {
        q = mTargetRotation;
        mActorFlags &= ~ACTOR_TURNING;
    }
    mat44flt m;
    mat44flt_Identity(&m);
    QuatToMatrix(&q, &m);
    SetPositionRow(&m, {current.m[12], current.m[13], current.m[14]});
    game->setActorMatrix(mpAnimated, m);
}

void SequaActor::playAnim(const char* name, bool extended, int32_t param0, int32_t param1, int32_t param2,
                          int32_t param3) {
    mActorFlags &= ~(ACTOR_MOVING | ACTOR_ANIM_DONE);
    if (mpAnimated == nullptr) return;
    SequaInterface* game = SequaInterface::smpInterface;
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "ERROR : SequaActor::playAnim : SequaInterface not set");
    ZU_CHECK_MSG(game->isActorPossessed(mpAnimated), , "ERROR : SequaActor::playAnim : actor isn't possessed\n");
    if (name == nullptr || name[0] == '\0') return;
    game->setAnimSpeed(mpAnimated, mAnimRate);
    if (extended)
        mpAnimated->PlayAnimRange(name, param0, param1, param2 != 0, param3 != 0);
    else
        mpAnimated->SetAnimation(name, true, false);
}

SequaActor* allocSequaActor() { return g_actorPool.GetNumFree() == 0 ? nullptr : g_actorPool.Alloc(false); }

bool freeSequaActor(SequaActor* actor) {
    g_actorPool.Free(actor);
    return true;
}

void resetSequaActorPool() { g_actorPool.Init(); }

uint32_t numFreeSequaActors() { return g_actorPool.GetNumFree(); }

// The sequence record and its playback: start, the timed walk over the
// operations, their handlers and stop.
#include "sequa/sequence.h"

#include <cinttypes>
#include <iterator>

#include "common/assert.h"
#include "sequa/sequaactor.h"
#include "sequa/sequacamera.h"
#include "sequa/sequainterface.h"
#include "sequa/sequavfx.h"
#include "sequa/sequenceinstance.h"
#include "sequa/sequencebin.h"

namespace {

using Bin = SequenceBin;

// Key arrays follow each other by the counts' low 16 bits, as the load
// checked them.
uint32_t Low16(uint32_t count) { return count & 0xFFFFu; }

// Gives the address just past `count` keys, where the next array begins. With keys of 16 bytes, a
// count of 65538 has the low 16 bits 2, so the result lies 32 bytes on. The setters cut the count
// the same way; using the full count here would read the next array from the wrong place.
const uint8_t* After(const uint8_t* keys, uint32_t count, uint32_t keyBytes) {
    return keys + size_t{keyBytes} * Low16(count);
}

// A count, then that many positions and that many rotations.
void TransformKeys(SequaTransformBase* object, const uint8_t* countAt) {
    // One count serves both arrays: with a count of 3, three positions follow it directly and
    // three rotations follow those. The rotation setter runs with the same count, so both tracks
    // change together.
    const uint32_t count = LoadLE32(countAt);
    const uint8_t* positions = countAt + 4;
    object->setTranslateKeys(count, positions);
    object->setRotateKeys(count, After(positions, count, SequenceBin::kKey3dSize));
}

// The keys of a screen effect go to the sequence whether or not the game
// can be told that it begins.
void BeginScreenEffect(void (SequaInterface::*begin)(bool, bool, float), [[maybe_unused]] const char* missing) {
    if (SequaInterface::smpInterface != nullptr)
        (SequaInterface::smpInterface->*begin)(true, true, 0.0f);
    else
        ZU_ASSERT_MSG(SequaInterface::smpInterface, "%s", missing);
}

}  // namespace

// Searched in order; every type of the format but end, wait and actorWait.
const Sequence::HandlerEntry Sequence::kHandlers[] = {
    {Bin::OP_ACTOR_CREATE, &Sequence::actorCreate},
    {Bin::OP_ACTOR_TRANSLATE, &Sequence::actorTranslate},
    {Bin::OP_ACTOR_ROTATE, &Sequence::actorRotate},
    {Bin::OP_ACTOR_SET_TARGET_POSITION, &Sequence::actorSetTargetPosition},
    {Bin::OP_ACTOR_SET_TARGET_ROTATION, &Sequence::actorSetTargetRotation},
    {Bin::OP_ACTOR_PLAY_ANIM, &Sequence::actorPlayAnim},
    {Bin::OP_ACTOR_TRANSFORM, &Sequence::actorTransform},
    {Bin::OP_ACTOR_TRANSFORM_SAMPLED, &Sequence::actorTransformSampled},
    {Bin::OP_ACTOR_HEAD_TRACK, &Sequence::actorHeadTrack},
    {Bin::OP_ACTOR_LIP_SYNC, &Sequence::actorLipSync},
    {Bin::OP_ACTOR_TIMED_KEYS, &Sequence::actorTimedKeys},
    {Bin::OP_CAMERA_CREATE, &Sequence::cameraCreate},
    {Bin::OP_CAMERA_TRANSFORM, &Sequence::cameraTransform},
    {Bin::OP_CAMERA_FOV, &Sequence::cameraFov},
    {Bin::OP_CAMERA_TRANSFORM_SAMPLED, &Sequence::cameraTransformSampled},
    {Bin::OP_CAMERA_FOV_SAMPLED, &Sequence::cameraFovSampled},
    {Bin::OP_NOP_400, &Sequence::noAction},
    {Bin::OP_NOP_401, &Sequence::noAction},
    {Bin::OP_SCRIPT_EVENT, &Sequence::scriptEvent},
    {Bin::OP_LETTER_BOX, &Sequence::letterBox},
    {Bin::OP_SCREEN_FADE, &Sequence::screenFade},
    {Bin::OP_SCREEN_BLUR, &Sequence::screenBlur},
    {Bin::OP_SCREEN_BLOOM, &Sequence::screenBloom},
    {Bin::OP_SCREEN_FOCUS, &Sequence::screenFocus},
    {Bin::OP_VFX_CREATE, &Sequence::vfxCreate},
    {Bin::OP_VFX_TRANSFORM, &Sequence::vfxTransform},
    {Bin::OP_VFX_CONTROL, &Sequence::vfxControl},
    {Bin::OP_VFX_ATTACH_TO_ACTOR, &Sequence::vfxAttachToActor},
    {Bin::OP_VFX_TRANSFORM_SAMPLED, &Sequence::vfxTransformSampled},
    {Bin::OP_VFX_ATTACH_TO_SCREEN, &Sequence::vfxAttachToScreen},
    {Bin::OP_VFX_ATTACH_TO_SCREEN_INDEX, &Sequence::vfxAttachToScreenIndex},
    {Bin::OP_NOP_700, &Sequence::noAction},
    {Bin::OP_NOP_701, &Sequence::noAction},
    {Bin::OP_NOP_702, &Sequence::noAction},
    {Bin::OP_NOP_800, &Sequence::noAction},
    {Bin::OP_NOP_801, &Sequence::noAction},
    {Bin::OP_CALLBACK, &Sequence::callback},
};

// reset does not touch mTransform, so the constructor gives it a defined value first.
Sequence::Sequence() {
    mat44flt_Identity(&mTransform);
    reset();
}

// Drops the object lists without freeing anything. Actors, cameras and effects still linked would
// not return to their pools, so stop has to have emptied the lists before this runs on a sequence
// that was started.
void Sequence::reset() {
    mFlags = SEQ_KEEP_WORLD;
    mpSequenceBin = nullptr;
    mpOperation = nullptr;
    mTime = 0.0f;
    mWaitTime = 0.0f;
    mNumActors = 0;
    mpActors = nullptr;
    mNumCameras = 0;
    mpCameras = nullptr;
    mNumVfx = 0;
    mpVfx = nullptr;
    mpOwner = nullptr;
    mScreenEffects.init(this);
}

float Sequence::getDuration() const { return mpSequenceBin != nullptr ? mpSequenceBin->mDuration : 0.0f; }

// An empty name stands in when there is no bin, so reports can print it at any time.
const char* Sequence::name() const { return mpSequenceBin != nullptr ? mpSequenceBin->mName : ""; }

// Checks the request, settles the flags and the placement, then performs the operations due at
// time 0. On a false return the flags, the placement and the world are as they were, and no
// operation has run.
bool Sequence::start(const SequenceStartInfo& info, SequenceBin* pSequenceBin) {
    ZU_CHECK(pSequenceBin, false);
    ZU_CHECK_MSG(SequaInterface::smpInterface, false, "Sequence::start : SequaInterface not set");
    mpSequenceBin = pSequenceBin;
    if (!pSequenceBin->isValid()) {
        ZU_WARNING(false, "ERROR : Sequence::start : Sequence binary invalid");
        return false;
    }
    mFlags |= SEQ_STARTING | SEQ_ACTIVE;
    // The request decides this bit in both directions, because the record may still carry the
    // value from reset or from an earlier run. The next line does the same for the transform.
    mFlags = (info.mFlags & SEQSTART_KEEP_WORLD) != 0 ? mFlags | SEQ_KEEP_WORLD : mFlags & ~SEQ_KEEP_WORLD;
    mFlags = (info.mFlags & SEQSTART_USE_TRANSFORM) != 0 ? mFlags | SEQ_USE_TRANSFORM : mFlags & ~SEQ_USE_TRANSFORM;
    if (!hasTransform()) {
        // Without a transform the bin's own position and rotation are left out as well, not only
        // the request's.
        mat44flt_Identity(&mTransform);
    } else {
        // The bin's own placement first, the request's after it.
        mat44flt local;
        // QuatToMatrix supplies the rotation, and the identity gives the remaining elements their
        // values before the translation is written into 12 to 14.
        mat44flt_Identity(&local);
        QuatToMatrix(&pSequenceBin->mRotation, &local);
        local.m[12] = pSequenceBin->mPosition.x;
        local.m[13] = pSequenceBin->mPosition.y;
        local.m[14] = pSequenceBin->mPosition.z;
        local.m[15] = 1.0f;
        // Both placements add up: a bin position of (10, 0, 0) and a request that only moves by
        // (5, 0, 0) put the sequence's origin at x = 15. A request that also rotates turns the
        // bin's offset with it.
        Matrix44Multiply(&local, &info.mTransform, &mTransform);
    }
    mpOperation = pSequenceBin->getFirstOperation();
    mTime = 0.0f;
    mWaitTime = 0.0f;
    mpOwner = info.mpOwner;
    // Comes before the first operations run, so they already act with the world disabled. stop
    // tests the same flag to enable it again, so the flag must not change in between.
    if ((mFlags & SEQ_KEEP_WORLD) == 0) SequaInterface::smpInterface->disableWorld();
    // A step of zero performs every operation up to the first wait that is not yet met, so the
    // opening actors, cameras and effects exist when the interface hears of the start.
    tick(0.0f);
    // A bin that ends at once has stopped inside the tick above.
    SequaInterface::smpInterface->onSequenceStart(this);
    mFlags &= ~SEQ_STARTING;
    return true;
}

// Ends the screen effects, gives back every object the sequence created, then tells the owner and
// last the interface. It is reached from tick at the end operation and may also be called from
// outside.
void Sequence::stop() {
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "Sequence::stop : SequaInterface not set");
    SequaInterface* game = SequaInterface::smpInterface;
    // The three ends are sent with a time of zero whether or not the sequence began such an
    // effect, since it keeps no record of that here.
    game->screenBlurEnd(0.0f);
    game->screenBloomEnd(0.0f);
    game->screenFocusEnd(0.0f);
    if ((mFlags & SEQ_KEEP_WORLD) == 0) game->enableWorld();
    while (SequaActor* actor = mpActors) {
        // The list head moves on before the object is released: once back in its pool, the
        // object's link can no longer be relied on. The camera and effect loops follow the same
        // order.
        mpActors = actor->mpNext;
        actor->mpNext = nullptr;
        actor->dispossess();
        freeSequaActor(actor);
    }
    mNumActors = 0;
    while (SequaCamera* camera = mpCameras) {
        mpCameras = camera->mpNext;
        camera->mpNext = nullptr;
        camera->endCamera();
        freeSequaCamera(camera);
    }
    mNumCameras = 0;
    const bool stopEffects = mpSequenceBin != nullptr && mpSequenceBin->mStopEffectsOnEnd;
    while (SequaVfx* vfx = mpVfx) {
        mpVfx = vfx->mpNext;
        vfx->mpNext = nullptr;
        // freeSequaVfx only lets go of the handle, so an effect that should end with the sequence
        // has to be stopped first. When the bin does not ask for it, the effect plays on by
        // itself.
        if (stopEffects) vfx->stopEffect();
        freeSequaVfx(vfx);
    }
    mNumVfx = 0;
    // While the owner reacts this slot is still taken, so a sequence it
    // starts at once goes to another slot.
    if (mpOwner != nullptr) mpOwner->onSequenceEnd();
    mFlags &= ~SEQ_ACTIVE;
    game->onSequenceStop(this);
}

// Walks the operations from mpOperation and performs each until one has to wait, then steps the
// objects by the time that is left. A single call may pass many operations, and mpOperation keeps
// the place between calls.
void Sequence::tick(float dt) {
    if (mpOperation == nullptr) return;
    // Takes the whole step once, up front; the splitting at waits below changes only the local dt.
    mTime += dt;
    for (;;) {
        const Bin::Operation op = Bin::readOperation(mpOperation);
        if (op.mType == Bin::OP_END) {
            checkSize();
            stop();
            // stop has emptied the object lists and told the owner, so there is nothing left to
            // step and the walk must not go on.
            return;
        }
        if (op.mType == Bin::OP_WAIT) {
            checkSize();
            const float wait = Bin::readF32(mpOperation, 4);
            // Taken before mWaitTime grows: it is the part of this step that still belongs to the
            // wait. With a wait of 0.5, 0.4 already waited and a dt of 0.25, rest is 0.1 and extra
            // becomes 0.15.
            const float rest = wait - mWaitTime;
            mWaitTime += dt;
            // mpOperation stays on the wait, so the next tick comes back to it, while the objects
            // still get the full dt below. A wait of 0 is met at once, even in the zero step made
            // by start.
            if (mWaitTime < wait) break;
            const float extra = mWaitTime - wait;
            if (extra > 0.0f) {
                // Objects are brought up to the moment the wait ended before later operations
                // change them. In the example they step by 0.1 here, and the remaining 0.15 goes
                // to the operations and objects that follow, so an actor created after the wait
                // advances by 0.15 and not by 0.25.
                tickObjects(rest);
                dt = extra;
            }
            // The next wait counts from zero; time beyond this one is carried in dt, not here.
            mWaitTime = 0.0f;
        } else if (op.mType == Bin::OP_ACTOR_WAIT) {
            checkSize();
            const SequaActor* actor = findActor(Bin::readGuid(mpOperation, 4));
            if (actor == nullptr) {
                ZU_WARNING(false, "ERROR : Sequence::tick : actor hasn't been created");
                return;
            }
            // Condition 0 holds the walk while the actor is moving, condition 1 until its
            // animation is done; other values pass at once. The flags are read before this tick's
            // step, so a change made in tickObjects is noticed on the next tick.
            const uint32_t condition = Bin::readU32(mpOperation, 20);
            if (condition == 0 && (actor->mActorFlags & SequaActor::ACTOR_MOVING) != 0) break;
            if (condition == 1 && (actor->mActorFlags & SequaActor::ACTOR_ANIM_DONE) == 0) break;
        } else {
            // Pins the table's length, so adding or removing an entry fails to compile until this
            // number is changed too.
            static_assert(std::size(kHandlers) == 37);
            const HandlerEntry* entry = nullptr;
            for (const HandlerEntry& e : kHandlers)
                if (e.type == op.mType) {
                    entry = &e;
                    break;
                }
            if (entry != nullptr) {
                // Handlers take no arguments: they read their data through mpOperation, which
                // therefore moves on only after the handler has returned.
                checkSize();
                (this->*entry->handler)();
            } else {
                // An unknown type is reported and then skipped by its stored size, so the
                // operations after it still run. Its size is not compared with a rule.
                ZU_WARNING(false, "ERROR : Sequence::tick : Unable to find OpCode function");
            }
        }
        // An operation of size 0 would never move on: it is carried out
        // again every tick.
        const int size = op.mSizeInBytes;
        ZU_ASSERT_MSG(size > 0, "Sequa sequence [%s] operation size is %d", name(), size);
        if (size == 0) break;
        // The stored size moves the walk, even when checkSize has reported that it differs from
        // the rule.
        mpOperation += size;
    }
    // Reached when an operation holds the walk; dt is then what remains after any waits that ended
    // in this tick.
    tickObjects(dt);
}

// New actors go to the front of the list, so if two share a Guid the one created last is found.
// Cameras and effects are listed and searched the same way.
SequaActor* Sequence::findActor(const Guid& guid) const {
    for (SequaActor* a = mpActors; a != nullptr; a = a->mpNext)
        if (a->getActorGuid() == guid) return a;
    return nullptr;
}

SequaCamera* Sequence::findCamera(int32_t id) const {
    for (SequaCamera* c = mpCameras; c != nullptr; c = c->mpNext)
        if (c->getCameraId() == id) return c;
    return nullptr;
}

SequaVfx* Sequence::findVfx(int32_t id) const {
    for (SequaVfx* v = mpVfx; v != nullptr; v = v->mpNext)
        if (v->getVfxId() == id) return v;
    return nullptr;
}

// Can run more than once in a sequence tick, once for each wait that ends partway through the step
// and once for the remainder. Called with zero, it lets objects take up new keys without time
// passing.
void Sequence::tickObjects(float dt) {
    for (SequaActor* a = mpActors; a != nullptr; a = a->mpNext) a->tick(dt);
    for (SequaCamera* c = mpCameras; c != nullptr; c = c->mpNext) c->tick(dt);
    for (SequaVfx* v = mpVfx; v != nullptr; v = v->mpNext) v->tick(dt);
    mScreenEffects.tick(dt);
}

// Hands the six channels to the object in the fixed order x, y, z, pitch, yaw, roll and returns
// how many bytes the counts and keys take up.
uint32_t Sequence::readSampledTransform(SequaTransformBase* object, const uint8_t* data) {
    uint32_t counts[Bin::kSampledChannels];
    const uint8_t* keys[Bin::kSampledChannels];
    Bin::sampledChannels(data, counts, keys);
    object->setSampledX(counts[0], keys[0]);
    object->setSampledY(counts[1], keys[1]);
    object->setSampledZ(counts[2], keys[2]);
    object->setSampledPitch(counts[3], keys[3]);
    object->setSampledYaw(counts[4], keys[4]);
    object->setSampledRoll(counts[5], keys[5]);
    uint32_t total = 0;
    // Adds the low 16 bits, as the setters use them: counts of 65538 and 3 add 5 keys, not 65541.
    for (uint32_t count : counts) total += Low16(count);
    return Bin::kSampledCountsSize + Bin::kKey4dSize * total;
}

// Compares the size stored in the operation with the one its rule works out from the contents. A
// mismatch is only reported; the operation is still carried out.
void Sequence::checkSize() const {
    // Both sizes are held in 64 bits, so a large size worked out from a bad count is compared and
    // printed without being cut.
    const int64_t expected = Bin::sizeRule(mpOperation);
    const int64_t stored = Bin::readOperation(mpOperation).mSizeInBytes;
    ZU_ASSERT_MSG(stored == expected, "Sequa sequence [%s] operation 0x%X size is %" PRId64 ", its rule gives %" PRId64,
                  name(), static_cast<unsigned>(Bin::readOperation(mpOperation).mType), stored, expected);
}

// Actors.

void Sequence::actorCreate() {
    SequaActor* actor = allocSequaActor();
    if (actor == nullptr) {
        ZU_WARNING(false, "ERROR : Sequence::actorCreate : Unable to request new sequence actor from pool");
        return;
    }
    const uint8_t* op = mpOperation;
    if (!actor->initActor(Bin::readGuid(op, 4), this, Bin::readF32(op, 20), Bin::readI32(op, 24) != 0,
                          Bin::readI32(op, 28) != 0)) {
        // A failed actor goes straight back to the pool. It was not linked yet, so the list and
        // the count need no repair, and later operations that name it report it as not created.
        freeSequaActor(actor);
        return;
    }
    actor->mpNext = mpActors;
    mpActors = actor;
    ++mNumActors;
}

// The actor the operation names at byte 4, or null after the report.
#define SEQ_FIND_ACTOR(actor, ...)                                   \
    SequaActor* actor = findActor(Bin::readGuid(mpOperation, 4));    \
    if (actor == nullptr) {                                          \
        ZU_WARNING(false, __VA_ARGS__);                              \
        return;                                                      \
    }

void Sequence::actorTranslate() {
    SEQ_FIND_ACTOR(actor, "ERROR : Sequence::actorTranslate : actor hasn't been created");
    // The Guid fills bytes 4 to 19, so an actor operation's own data begins at byte 20: here the
    // key count, with the keys from 24.
    actor->setTranslateKeys(Bin::readU32(mpOperation, 20), mpOperation + 24);
}

void Sequence::actorRotate() {
    SEQ_FIND_ACTOR(actor, "ERROR : Sequence::actorRotate : actor hasn't been created");
    actor->setRotateKeys(Bin::readU32(mpOperation, 20), mpOperation + 24);
}

void Sequence::actorSetTargetPosition() {
    SEQ_FIND_ACTOR(actor, "ERROR : Sequence::actorSetTargetPosition : actor hasn't been created");
    const uint8_t* op = mpOperation;
    const Bin::TargetPosFlags flags = Bin::readTargetPosFlags(op, 32);
    // The rate is set twice on purpose of order: the value at 104, which is also the walk speed,
    // is in force while the target is set, and the value at 184 replaces it once that is done.
    actor->setAnimRate(Bin::readF32(op, 104));
    actor->setTurnRate(Bin::readF32(op, 116));
    actor->setArrivalAnimParam0(Bin::readI32(op, 188));
    actor->setArrivalAnimParam1(Bin::readI32(op, 192));
    actor->setArrivalAnimParam2(flags.mArrivalParam2);
    actor->setArrivalAnimParam3(flags.mArrivalParam3);
    TargetPositionParams params;
    // The stored position has three floats; w is set to 1 so that it counts as a point.
    const vec3flt target = Bin::readVec3(op, 20);
    vec4flt_Set(target.x, target.y, target.z, 1.0f, &params.mPosition);
    params.mpWalkAnimName = Bin::readName(op, 40);
    params.mWalkSpeed = Bin::readF32(op, 104);
    params.mWalkParams[0] = Bin::readI32(op, 108);
    params.mWalkParams[1] = Bin::readI32(op, 112);
    params.mWalkParams[2] = flags.mWalkParam2;
    params.mWalkParams[3] = flags.mWalkParam3;
    params.mpArrivalAnimName = Bin::readName(op, 120);
    params.mArrivalRadius = Bin::readF32(op, 196);
    params.mSettleTime = Bin::readF32(op, 200);
    params.mWalkExtended = flags.mWalkExtended != 0;
    params.mArrivalExtended = flags.mArrivalExtended != 0;
    params.mGroundFollow = flags.mGroundFollow != 0;
    params.mSettle = flags.mSettle != 0;
    // A step of zero runs the actor's tick with the rates above in place before the target is
    // handed over, without advancing its time.
    actor->tick(0.0f);
    actor->setTargetPosition(params);
    actor->setAnimRate(Bin::readF32(op, 184));
}

void Sequence::actorSetTargetRotation() {
    SEQ_FIND_ACTOR(actor, "ERROR : Sequence::actorSetTargetRotation : actor hasn't been created");
    vec4flt rotation;
    vec4flt_Set(Bin::readF32(mpOperation, 20), Bin::readF32(mpOperation, 24), Bin::readF32(mpOperation, 28),
                Bin::readF32(mpOperation, 32), &rotation);
    // The turn rate is set first so that it is in place when the target rotation is taken.
    actor->setTurnRate(Bin::readF32(mpOperation, 36));
    actor->setTargetRotation(rotation);
}

void Sequence::actorPlayAnim() {
    SEQ_FIND_ACTOR(actor, "ERROR : Sequence::actorPlayAnim : actor hasn't been created for %s", name());
    const uint8_t* op = mpOperation;
    // Set before playAnim, so the animation begins with this operation's rate and not the one left
    // by an earlier operation.
    actor->setAnimRate(Bin::readF32(op, 84));
    actor->playAnim(Bin::readName(op, 20), Bin::readI32(op, 88) != 0, Bin::readI32(op, 92), Bin::readI32(op, 96),
                    Bin::readI32(op, 100), Bin::readI32(op, 104));
}

void Sequence::actorTransform() {
    SEQ_FIND_ACTOR(actor, "ERROR : Sequence::actorTransform : actor hasn't been created");
    // From byte 20 on the data has the same form as in the camera and effect operations, where it
    // begins at byte 8 after a shorter identifier.
    TransformKeys(actor, mpOperation + 20);
}

void Sequence::actorTransformSampled() {
    SEQ_FIND_ACTOR(actor, "ERROR : Sequence::actorTransform : actor hasn't been created");
    readSampledTransform(actor, mpOperation + 20);
}

void Sequence::actorHeadTrack() {
    SEQ_FIND_ACTOR(actor, "ERROR : Sequence::actorHeadTrack : actor hasn't been created");
    actor->setHeadTrackKeys(Bin::readU32(mpOperation, 20), mpOperation + 24);
}

void Sequence::actorLipSync() {
    SEQ_FIND_ACTOR(actor, "ERROR : Sequence::actorLipSync : actor hasn't been created");
    actor->setLipSyncKeys(Bin::readF32(mpOperation, 20), Bin::readU32(mpOperation, 24), mpOperation + 28);
}

void Sequence::actorTimedKeys() {
    SEQ_FIND_ACTOR(actor, "ERROR : Sequence::actorLipSync : actor hasn't been created");
    const int32_t mode = Bin::readI32(mpOperation, 20);
    // Mode 1 carries no keys, so neither the count at 24 nor the data at 28 is read for it; every
    // other mode passes both on.
    if (mode == 1)
        actor->setTimedKeys(1, 0, nullptr);
    else
        actor->setTimedKeys(mode, Bin::readI32(mpOperation, 24), mpOperation + 28);
}

#undef SEQ_FIND_ACTOR

// The camera.

void Sequence::cameraCreate() {
    SequaCamera* camera = allocSequaCamera();
    if (camera == nullptr) {
        ZU_WARNING(false, "ERROR : Sequence::cameraCreate : Unable to create camera");
        return;
    }
    camera->initCamera(this, Bin::readI32(mpOperation, 4), Bin::readI32(mpOperation, 8));
    // Linked only after initCamera, at the front of the list, so among cameras with the same
    // identifier the latest is the one later operations find.
    camera->mpNext = mpCameras;
    mpCameras = camera;
    ++mNumCameras;
    mFlags |= SEQ_HAS_CAMERA;
}

// The camera or effect named by the identifier at byte 4, or null after
// the report.
#define SEQ_FIND_BY_ID(var, find, ...)                          \
    auto* var = find(Bin::readI32(mpOperation, 4));             \
    if (var == nullptr) {                                       \
        ZU_WARNING(false, __VA_ARGS__);                         \
        return;                                                 \
    }

void Sequence::cameraTransform() {
    SEQ_FIND_BY_ID(camera, findCamera, "ERROR : Sequence::cameraTransformSampled : camera has not been created");
    // The identifier takes four bytes where an actor's Guid takes sixteen, so the count is at byte
    // 8 and the keys begin at 12.
    TransformKeys(camera, mpOperation + 8);
}

void Sequence::cameraFov() {
    SEQ_FIND_BY_ID(camera, findCamera, "ERROR : Sequence::cameraTransform : camera has not been created");
    camera->setFovKeys(Bin::readU32(mpOperation, 8), mpOperation + 12);
}

void Sequence::cameraTransformSampled() {
    SEQ_FIND_BY_ID(camera, findCamera, "ERROR : Sequence::cameraTransformSampled : camera has not been created");
    readSampledTransform(camera, mpOperation + 8);
}

void Sequence::cameraFovSampled() {
    SEQ_FIND_BY_ID(camera, findCamera, "ERROR : Sequence::cameraTransformSampled : camera has not been created");
    camera->setFovKeysSampled(Bin::readU32(mpOperation, 8), mpOperation + 12);
}

// Through the interface.

void Sequence::scriptEvent() {
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "Sequence::scriptEvent : SequaInterface not set");
    // Two single bytes at 4 and 5 come directly before the name at 6, with no padding between
    // them.
    SequaInterface::smpInterface->scriptEvent(Bin::readI8(mpOperation, 4), Bin::readI8(mpOperation, 5),
                                              Bin::readName(mpOperation, 6));
}

void Sequence::letterBox() {
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "Sequence::letterBox : SequaInterface not set");
    const float seconds = Bin::readF32(mpOperation, 8);
    // Non-zero brings the bars in and zero takes them out, both over the same number of seconds.
    if (Bin::readI32(mpOperation, 4) != 0)
        SequaInterface::smpInterface->letterBoxIn(seconds);
    else
        SequaInterface::smpInterface->letterBoxOut(seconds);
}

void Sequence::screenFade() {
    ZU_CHECK_MSG(SequaInterface::smpInterface, , "Sequence::screenFade : SequaInterface not set");
    const float seconds = Bin::readF32(mpOperation, 8);
    const vec3flt colour = Bin::readVec3(mpOperation, 12);
    // Here non-zero fades the picture out to the colour and zero fades it back in, the reverse of
    // the in and out order in letterBox.
    if (Bin::readI32(mpOperation, 4) != 0)
        SequaInterface::smpInterface->screenFadeOut(colour.x, colour.y, colour.z, seconds);
    else
        SequaInterface::smpInterface->screenFadeIn(colour.x, colour.y, colour.z, seconds);
}

// n amounts, then n colours.
void Sequence::amountAndColourKeys(void (SequaScreenEffects::*amount)(uint32_t, const uint8_t*),
                                   void (SequaScreenEffects::*colour)(uint32_t, const uint8_t*)) {
    // The single count holds for both arrays. With a count of 4, the four colours start four
    // amount keys after byte 8.
    const uint32_t count = Bin::readU32(mpOperation, 4);
    const uint8_t* amounts = mpOperation + 8;
    (mScreenEffects.*amount)(count, amounts);
    (mScreenEffects.*colour)(count, After(amounts, count, Bin::kKey1dSize));
}

void Sequence::screenBlur() {
    // The interface is told before the keys are set, so the effect has begun by the time
    // mScreenEffects is stepped with them. Bloom and focus keep this order.
    BeginScreenEffect(&SequaInterface::screenBlurBegin, "Sequence::screenBlur : SequaInterface not set");
    amountAndColourKeys(&SequaScreenEffects::setBlurAmountKeys, &SequaScreenEffects::setBlurColourKeys);
}

void Sequence::screenBloom() {
    BeginScreenEffect(&SequaInterface::screenBloomBegin, "Sequence::screenBloom : SequaInterface not set");
    amountAndColourKeys(&SequaScreenEffects::setBloomAmountKeys, &SequaScreenEffects::setBloomColourKeys);
}

void Sequence::screenFocus() {
    BeginScreenEffect(&SequaInterface::screenFocusBegin, "Sequence::screenBloom : SequaInterface not set");
    const uint32_t count = Bin::readU32(mpOperation, 4);
    const uint8_t* amounts = mpOperation + 8;
    // Three arrays share one count: amounts, then distances, then colours. Each start is worked
    // out from the one before, so the order of the arrays in the data must not change.
    const uint8_t* distances = After(amounts, count, Bin::kKey1dSize);
    mScreenEffects.setFocusAmountKeys(count, amounts);
    mScreenEffects.setFocusDistanceKeys(count, distances);
    mScreenEffects.setFocusColourKeys(count, After(distances, count, Bin::kKey1dSize));
}

// Effects.

void Sequence::vfxCreate() {
    SequaVfx* vfx = allocSequaVfx();
    if (vfx == nullptr) {
        ZU_WARNING(false, "ERROR : Sequence::vfxCreate : Unable to create VFX");
        return;
    }
    // The name field runs from byte 8 to 71 and the position follows at 72. The effect keeps
    // pointers to them, so the bin has to stay loaded while it is in use. Nothing is visible yet:
    // a control operation or an attachment creates the effect.
    vfx->init(this, Bin::readI32(mpOperation, 4), Bin::readName(mpOperation, 8), mpOperation + 72);
    vfx->mpNext = mpVfx;
    mpVfx = vfx;
    ++mNumVfx;
}

void Sequence::vfxTransform() {
    SEQ_FIND_BY_ID(vfx, findVfx, "ERROR : Sequence::vfxTransform : VFX has not been created");
    TransformKeys(vfx, mpOperation + 8);
}

void Sequence::vfxControl() {
    SEQ_FIND_BY_ID(vfx, findVfx, "ERROR : Sequence::vfxTransform : VFX has not been created");
    // 0 starts, 1 stops and 2 releases the effect at once through stopEffect; other values do
    // nothing. The SequaVfx itself stays in the list in every case, so a later operation can
    // address it again.
    switch (Bin::readI32(mpOperation, 8)) {
        case 0: vfx->start(); break;
        case 1: vfx->stop(); break;
        case 2: vfx->stopEffect(); break;
        default: break;
    }
}

void Sequence::vfxAttachToActor() {
    SEQ_FIND_BY_ID(vfx, findVfx, "ERROR : Sequence::vfxAttachToActor : VFX has not been created");
    // The Guid lies at bytes 8 to 23, the bone name at 24 to 55 and the offset at 56.
    vfx->attachToActor(Bin::readGuid(mpOperation, 8), Bin::readName(mpOperation, 24), Bin::readVec3(mpOperation, 56));
}

void Sequence::vfxTransformSampled() {
    SEQ_FIND_BY_ID(vfx, findVfx, "ERROR : Sequence::vfxTransform : VFX has not been created");
    // Sets all six channels and marks the object as sampled, so key-framed data given earlier is
    // no longer used.
    readSampledTransform(vfx, mpOperation + 8);
}

void Sequence::vfxAttachToScreen() {
    SEQ_FIND_BY_ID(vfx, findVfx, "ERROR : Sequence::vfxAttachToScreen : VFX has not been created");
    vfx->attachToScreen();
}

void Sequence::vfxAttachToScreenIndex() {
    SEQ_FIND_BY_ID(vfx, findVfx, "ERROR : Sequence::vfxAttachToScreen : VFX has not been created");
    vfx->attachToScreenIndex(Bin::readI32(mpOperation, 8));
}

#undef SEQ_FIND_BY_ID

// The slot holds 32 bits of the file, which are never a function of this
// program: nothing installs callbacks, so a loaded slot is never called.
void Sequence::callback() {}

// Types kept for the format: the size check is all.
void Sequence::noAction() {}

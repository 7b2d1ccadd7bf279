// Character instance handles: the handle tests, accessors, zombie count and
// property cache.
#include "lumo/cih.h"

#include <cmath>
#include <new>

#include "lumo/lumo_stage.h"
#include "lumo/lumoclip.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumogc.h"
#include "lumo/lumoloader.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumorenderingcontext.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumovaluepools.h"

namespace {

constexpr int32_t kMemberTableSlots = 8;

// An instance without data counts as released, so callers need no separate null test.
bool DataReleased(LumoCIH* instance) {
    const LumoCharacterInst* data = LumoGetInstanceData(instance);
    return !data || data->bReleased != 0;
}

// Children, members, then the data itself; data already released by the
// value's own teardown is only deleted.
void DeleteData(LumoCIH* instance) {
    LumoCharacterInst* data = LumoGetInstanceData(instance);
    if (data && !data->bReleased) {
        data->ReleaseChildren();
        data->ReleaseMembers();
    }
    delete data;
    instance->mpInstanceData = nullptr;
}

}  // namespace

LumoNativeHash* LumoNewMemberTable() {
    void* memory = LumoAllocSized(sizeof(LumoNativeHash));
    if (!memory) return nullptr;
    LumoMemStats::CountAlloc(sizeof(LumoNativeHash));
    return new (memory) LumoNativeHash(kMemberTableSlots);
}

// The table was built by placement new, so its destructor is called by hand before the raw memory
// goes back.
void LumoFreeMemberTable(LumoNativeHash* table) {
    if (!table) return;
    table->~LumoNativeHash();
    LumoMemStats::CountFree(sizeof(LumoNativeHash));
    LumoFreeSized(table);
}

LumoCIH::LumoCIH(uint32_t kind, const ZuString& name, LumoCIH* parent)
    : LumoGCValue(kind, 0), mName(name), mpParent(parent) {
    if (mpParent) mpParent->AddRef();
}

LumoCIH::~LumoCIH() {
    // The pool manager can be null by the time a late handle dies; there is then nothing to return
    // the cache to.
    if (mpPropertyCache && gpNonGCPoolManager) {
        LumoMemStats::CountFree(kCacheBytes);
        gpNonGCPoolManager->Deallocate(mpPropertyCache, kCacheBytes);
    }
    mpPropertyCache = nullptr;
    // What an unload would free: nothing is kept for a handle that goes,
    // and no one is left to hear its unload.
    if (mpInstanceData) DeleteData(this);
    if (GetRemovalState() != kStateZombie)
        LUMO_ASSERT_MSG(!mpNextSibling && !mpPrevSibling,
                        "pNext == NULL && pPrev == NULL && \"This should already be done!\"");
}

// A zombie's count stays at 1 here, so its state must leave kStateZombie before a Release can drop
// the last reference.
void LumoCIH::Release() {
    if (GetRemovalState() == kStateZombie && getRefCount() == 1) return;
    LumoValue::Release();
}

LumoNativeHash* LumoCIH::GetPropertyTable() { return LumoGetStageServices().GetPropertyTable(this); }

// The flag shares mnState with the zombie count, the changed flag and the lifetime state, so only
// its own bit may change.
void LumoCIH::SetProtoOverridden(bool overridden) {
    mnState = overridden ? (mnState | kValueFlagBit) : (mnState & ~kValueFlagBit);
}

LumoValue* LumoCIH::GetNativeMember(LumoValue*, const ZuString* name) { return GetCharacterMember(this, name); }

bool LumoCIH::SetNativeMember(const ZuString* name, LumoValue* value) { return SetCharacterMember(this, name, value); }

void LumoCIH::OnDestroy() {
    if (LumoCharacterInst* data = LumoGetInstanceData(this); data && !data->bReleased) data->ReleaseChildren();
    LumoValue::OnDestroy();
}

void LumoCIH::DestroyGCPointers() {
    if (LumoCharacterInst* data = LumoGetInstanceData(this)) data->ReleaseMembers();
    SetParent(nullptr);
    LumoValue::DestroyGCPointers();
}

// The new parent is referenced before the old one is released, because that release may destroy
// objects which held the new parent alive. The field is switched in between, so code run by the
// release already sees the new parent.
void LumoCIH::SetParent(LumoCIH* parent) {
    if (parent == mpParent) return;
    if (parent) parent->AddRef();
    LumoCIH* old = mpParent;
    mpParent = parent;
    if (old) old->Release();
}

void LumoCIH::MarkReferences() {
    if (mpParent) LumoVisitReference(this, mpParent, "Parent");
    if (LumoNativeHash* table = GetPropertyTable()) table->VisitReferences(this);
    // Undefined handles are let through on purpose: while their data is unreleased, their display
    // list still holds items the collector has to see.
    if (!isSpriteInstBase(true) || !mpInstanceData || DataReleased(this)) return;
    LumoDisplayList* list = LumoGetDisplayList(this);
    LUMO_CHECK_MSG(list && list->GetState(), , "pDisp");
    // The head too: it is a value like the items.
    for (LumoCIH* item = list->GetState()->pHead; item; item = item->mpNextSibling)
        LumoVisitReference(this, item, "LumoDisplayListState::DisplayListItem");
}

namespace {
// The kind stays with a handle after its instance is gone, so the tests below also need the
// defined flag unless the caller passes bUndefOK.
bool Valid(const LumoCIH* h) { return h->getIsDefined(); }
}  // namespace

bool LumoCIH::isShapeInst() const { return getVtblIndex() == LumoVFT_CharShapeInst && Valid(this); }
bool LumoCIH::isSpriteInst(bool bUndefOK) const {
    return getVtblIndex() == LumoVFT_CharSpriteInst && (bUndefOK || Valid(this));
}
// A range test: it relies on the character kinds being numbered without gaps, from the shape kind
// up to the level kind.
bool LumoCIH::isCharacterInst() const {
    return getVtblIndex() >= LumoVFT_CharShapeInst && getVtblIndex() <= LumoVFT_CharLevelInst && Valid(this);
}
bool LumoCIH::isButtonInst() const { return getVtblIndex() == LumoVFT_CharButtonInst && Valid(this); }
bool LumoCIH::isStaticTextInst() const {
    return getVtblIndex() == LumoVFT_CharStaticTextInst && Valid(this);
}
bool LumoCIH::isTextInst() const { return getVtblIndex() == LumoVFT_CharTextInst && Valid(this); }
bool LumoCIH::isMorphInst() const { return getVtblIndex() == LumoVFT_CharMorphInst && Valid(this); }
bool LumoCIH::isAnimationInst(bool bUndefOK) const {
    return getVtblIndex() == LumoVFT_CharAnimationInst && (bUndefOK || Valid(this));
}
bool LumoCIH::isLevelInst() const { return getVtblIndex() == LumoVFT_CharLevelInst && Valid(this); }
bool LumoCIH::isSpriteInstBase(bool bUndefOK) const { return isSpriteInst(bUndefOK) || isAnimationInst(bUndefOK); }

// Passing the kind test does not promise data: the pointer returned can still be null, here and in
// the accessors below.
void* LumoCIH::AsCharacterInst() {
    LUMO_CHECK(isCharacterInst(), nullptr);
    return mpInstanceData;
}
void* LumoCIH::AsSpriteInst() {
    LUMO_CHECK(isSpriteInst(), nullptr);
    return mpInstanceData;
}
void* LumoCIH::AsSpriteInstBase() {
    LUMO_CHECK(isSpriteInstBase(), nullptr);
    return mpInstanceData;
}
void* LumoCIH::AsTextInst() {
    LUMO_CHECK(isTextInst(), nullptr);
    return mpInstanceData;
}
void* LumoCIH::AsStaticTextInst() {
    LUMO_CHECK(isStaticTextInst(), nullptr);
    return mpInstanceData;
}
void* LumoCIH::AsButtonInst() {
    LUMO_CHECK(isButtonInst(), nullptr);
    return mpInstanceData;
}
void* LumoCIH::AsShapeInst() {
    LUMO_CHECK(isShapeInst(), nullptr);
    return mpInstanceData;
}
void* LumoCIH::AsMorphInst() {
    LUMO_CHECK(isMorphInst(), nullptr);
    return mpInstanceData;
}
void* LumoCIH::AsAnimationInst() {
    LUMO_CHECK(isAnimationInst(), nullptr);
    return mpInstanceData;
}

// The state is cut to two bits at 18 and 19: state 1 becomes 0x40000 and state 2 becomes 0x80000.
// The count and flags below them are kept.
void LumoCIH::SetRemovalState(uint32_t state) {
    mnState = (mnState & ~kLifetimeMask) | ((state << kLifetimeShift) & kLifetimeMask);
}

void LumoCIH::AddZombieRef() {
    const uint32_t nZombieCounter = GetZombieCount() + 1;
    // 65535 + 1 would carry into bit 16, the changed flag, so the count is left as it is.
    LUMO_CHECK(nZombieCounter < 65536, );
    mnState = (mnState & ~kZombieMask) | nZombieCounter;
}

void LumoCIH::DropZombieRef() {
    const uint32_t nZombieCounter = GetZombieCount();
    LUMO_CHECK(nZombieCounter > 0, );
    // Past the limit the count no longer knows how many functions hold the
    // movie: it stays, so the movie is never freed under a reference.
    if (nZombieCounter == kMaxZombieCount) return;
    mnState = (mnState & ~kZombieMask) | (nZombieCounter - 1);
    // Done last, since the sweep may let this very handle go.
    if (nZombieCounter == 1) LumoRemoveZombies(false);
}

// Compares the raw kind, so undefined handles match too. Null when the chain ends without an
// animation or level.
LumoCIH* LumoCIH::FindAnimationRoot() {
    // Parent chains come from the stage's data, so the walk is a loop.
    LumoCIH* instance = this;
    while (instance && instance->getVtblIndex() != LumoVFT_CharAnimationInst &&
           instance->getVtblIndex() != LumoVFT_CharLevelInst)
        instance = instance->mpParent;
    return instance;
}

namespace {

// The angle arithmetic runs in double: a rotation of 90 degrees then makes a
// matrix whose a and d are tiny positive numbers, and reads back as 90 with
// scales 100; in float the rounded angle passes 90 and reads back as -90.
constexpr double kPi = 3.1415927;
constexpr double kDegreesPerRadian = 180.0 / 3.1415927;
constexpr double kRadiansPerDegree = 0.017453292;

// Into [-pi/2, pi/2): reduced modulo pi, then moved by pi.
double FoldAngle(double angle) {
    // The remainder keeps the sign of the angle and is smaller than pi in size, so one shift
    // either way is enough. 120 degrees becomes -60, and -100 becomes 80.
    angle = std::fmod(angle, kPi);
    if (angle >= kPi / 2) angle -= kPi;
    if (angle < -kPi / 2) angle += kPi;
    return angle;
}

}  // namespace

// Splits the matrix into position, one rotation and two scales. The matrix can hold a skew but the
// cache has no entry for it, so the rotation lies midway between the directions of the two axes.
float* LumoCIH::EnsurePropertyCache() {
    if (mpPropertyCache) return mpPropertyCache;
    LUMO_CHECK(gpNonGCPoolManager, nullptr);
    void* memory = gpNonGCPoolManager->Allocate(kCacheBytes);
    LUMO_CHECK_MSG(memory, nullptr, "mpPropertyCache");
    LumoMemStats::CountAlloc(kCacheBytes);
    // The parentheses zero the array; entries 4 and 5 have no property and keep that 0.
    float* cache = new (memory) float[kCacheSize]();
    const float* m = mMatrix.m;
    cache[kCacheX] = m[4];
    cache[kCacheY] = m[5];
    // Folding treats opposite directions as the same line, so a mirrored axis shows up as a
    // negative scale instead of a half turn: a = -1, d = 1 gives a rotation of about 0 with scales
    // -100 and 100.
    const double r = FoldAngle(std::atan2(double{m[1]}, double{m[0]}));
    const double s = FoldAngle(std::atan2(-double{m[2]}, double{m[3]}));
    // The difference is folded before it is halved, so the midpoint is taken across the shorter
    // gap. For r = 80 and s = -80 degrees the difference 160 folds to -20, and -10 - 80 gives -90;
    // a plain average would give 0, at right angles to both axes.
    const double angle = FoldAngle(r - s) / 2 + s;
    cache[kCacheRotation] = static_cast<float>(angle * kDegreesPerRadian);
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    // The scales come from dividing a and d by the cosine. Near 90 degrees that divisor vanishes,
    // so b and c are divided by the sine instead.
    if (std::fabs(cosine) >= 0.0001) {
        cache[kCacheXScale] = static_cast<float>(m[0] / cosine * 100.0);
        cache[kCacheYScale] = static_cast<float>(m[3] / cosine * 100.0);
    } else if (std::fabs(sine) >= 0.0001) {
        cache[kCacheXScale] = static_cast<float>(m[1] / sine * 100.0);
        cache[kCacheYScale] = static_cast<float>(-m[2] / sine * 100.0);
    } else {
        // Sine and cosine cannot both be near 0, so this is reached only with a NaN angle, for
        // which both comparisons are false.
        cache[kCacheXScale] = cache[kCacheYScale] = 100.0f;
    }
    // Alpha is read from its multiplier but the colours from their offsets, so an offset of 0.5
    // reads as 127.5.
    cache[kCacheAlpha] = mColour.m[0] * 100.0f;
    cache[kCacheRed] = mColour.m[5] * 255.0f;
    cache[kCacheGreen] = mColour.m[6] * 255.0f;
    cache[kCacheBlue] = mColour.m[7] * 255.0f;
    // Neither the matrix nor the colour transform records visibility, so the entry starts as
    // shown.
    cache[kCacheVisible] = 1.0f;
    mpPropertyCache = cache;
    return cache;
}

float LumoCIH::GetCachedProperty(int32_t index) {
    LUMO_CHECK(index >= 0 && index < kCacheSize, 0.0f);
    const float* cache = EnsurePropertyCache();
    return cache ? cache[index] : 0.0f;
}

void LumoCIH::SetCachedProperty(int32_t index, float value, bool bChanged) {
    LUMO_CHECK(index >= 0 && index < kCacheSize, );
    // The cache has to be built before the store: a new scale or rotation is combined with the
    // other two entries, which must already reflect the current matrix.
    float* cache = EnsurePropertyCache();
    if (!cache) return;
    cache[index] = value;
    // False clears a flag set earlier; it does not merely leave it alone.
    mnState = bChanged ? (mnState | kChangedBit) : (mnState & ~kChangedBit);
    float* m = mMatrix.m;
    switch (index) {
    case kCacheX: m[4] = value; break;
    case kCacheY: m[5] = value; break;
    case kCacheXScale:
    case kCacheYScale:
    // Any of the three rebuilds all four matrix terms, which drops a skew the matrix had. Scales
    // 200 and 100 with rotation 90 give a and d near 0, b = 2 and c = -1.
    case kCacheRotation: {
        const float xs = cache[kCacheXScale] / 100.0f;
        const float ys = cache[kCacheYScale] / 100.0f;
        // Without rotation the off-diagonal terms are set to exact zeros and the trigonometry is
        // skipped.
        if (cache[kCacheRotation] == 0.0f) {
            m[0] = xs, m[1] = 0.0f, m[2] = 0.0f, m[3] = ys;
        } else {
            const double radians = cache[kCacheRotation] * kRadiansPerDegree;
            const float cosine = static_cast<float>(std::cos(radians));
            const float sine = static_cast<float>(std::sin(radians));
            m[0] = xs * cosine, m[1] = xs * sine, m[2] = -ys * sine, m[3] = ys * cosine;
        }
        break;
    }
    // Only the transform is clamped: an alpha of -50 draws with multiplier 0, yet the cache still
    // reads back -50.
    case kCacheAlpha: mColour.m[0] = value < 0.0f ? 0.0f : value / 100.0f; break;
    case kCacheRed: mColour.m[5] = value / 255.0f; break;
    case kCacheGreen: mColour.m[6] = value / 255.0f; break;
    case kCacheBlue: mColour.m[7] = value / 255.0f; break;
    default: break;
    }
}

void LumoCIH::GetGlobalPosition(float* x, float* y) {
    // Parent chains come from the stage's data: a loop, not recursion.
    LumoMatrix2D composite = mMatrix;
    // Each parent's matrix is applied on top of what has been gathered so far, so the order must
    // run from the instance outwards.
    for (LumoCIH* at = mpParent; at; at = at->mpParent)
        LumoRenderingContext::ConcatMatrix(at->mMatrix, composite, &composite);
    if (x) *x = composite.m[4];
    if (y) *y = composite.m[5];
}

LumoCIH* LumoCIH::GetTop() {
    LumoCIH* instance = this;
    while (instance->mpParent) instance = instance->mpParent;
    return instance;
}


// Ends in one of three ways: the movie becomes a zombie and keeps its data, it is freed but marked
// as still referenced, or it is freed plainly. Only the first returns early; the others go on to
// the deletion at the end.
void LumoCIH::Unload(bool bRunOnUnload) {
    if (GetRemovalState() == kStateZombie || isUndefined()) return;
    if (gpPool) {
        gpPool->ForgetInstance(this);
        if (getVtblIndex() == LumoVFT_CharAnimationInst) gpPool->CancelTimersOf(this);
    }
    // The unload code must run while the data is there, since the members it may use are deleted
    // further down.
    if (mpInstanceData && bRunOnUnload && getVtblIndex() == LumoVFT_CharSpriteInst) RunUnloadEvent();
    if (LumoAnimationInstData* data = LumoGetAnimationData(this)) {
        // A parentless instance at depth 0 is not kept as a zombie, whatever its count.
        const bool levelZeroRoot = mpParent == nullptr && GetDepth() == 0;
        if (!LumoIsShuttingDown() && GetZombieCount() > 0 && !levelZeroRoot) {
            const uint32_t size = data->file ? data->file->mnSize : 0;
            const char* file = data->file ? data->file->GetName().c_str() : "";
            if (gpZombieVector && !gpZombieVector->IsFull()) {
                // Emptying the display list and the members can itself drop the functions that
                // kept the count up, so the count is read again afterwards. At 0 the movie falls
                // through to the ordinary deletion.
                data->displayList.ClearAll(false);
                if (data->pMembers) data->pMembers->ReleaseValues();
                if (gpReleaseAtEndVector) gpReleaseAtEndVector->ReleaseAll();
                if (GetZombieCount() > 0) {
                    mnState &= ~(kChangedBit | kValueFlagBit);
                    LumoDebugPrintf(3,
                                    "WARNING :: ANIMATION[name = %s  file = %s.uix  size = %d bytes] HAS %d EXTERNAL "
                                    "FUNCTION REFERENCES, THEREFORE IT WILL NOT BE REMOVED FROM MEMORY UNTIL THEY ARE "
                                    "REMOVED\n",
                                    mName.c_str(), file, static_cast<int32_t>(size),
                                    static_cast<int32_t>(GetZombieCount()));
                    // The zombie list and a root of its own keep it until
                    // its last function goes.
                    setReleaseAtEnd();
                    AddGCRoot();
                    gpZombieVector->Add(this);
                    // From here on Release holds back the last reference and another Unload
                    // returns at once. The return below skips DeleteData, so the functions still
                    // held find the movie's data in place.
                    SetRemovalState(kStateZombie);
                    if (LumoDumpZombieReferences()) LumoGC::DumpExternalReferences(this);
                    LumoRequestGC();
                    return;
                }
            } else {
                LumoDebugPrintf(3,
                                "WARNING :: ANIMATION[name = %s  file = %s.uix  size = %d bytes] HAS %d EXTERNAL "
                                "FUNCTION REFERENCES.  THERE IS NO SPACE IS LEFT TO KEEP TRACK THEREFOR IT WILL BE "
                                "REMOVED FROM MEMORY\n",
                                mName.c_str(), file, static_cast<int32_t>(size), static_cast<int32_t>(GetZombieCount()));
                // This state is not kStateLive, so RemoveFromStage will not clear the defined flag
                // of such a handle.
                SetRemovalState(kStateRemovedReferenced);
                if (LumoDumpZombieReferences()) LumoGC::DumpExternalReferences(this);
            }
        }
    }
    if (mpInstanceData) {
        SetGCRoot(0);
        DeleteData(this);
    }
    mnState &= ~(kChangedBit | kValueFlagBit);
}

void LumoCIH::RemoveFromStage() {
    // Goes first, so that no pending load is left aimed at an instance being taken down.
    if (gpLumoLoader) gpLumoLoader->CancelTarget(this);
    Unload(!LumoIsShuttingDown());
    if (gpPool) {
        // Comes after Unload, so actions that the unload code queued for this instance are removed
        // as well.
        gpPool->actionPool.RemoveActionsOf(this);
        // Repeated because the unload code ran after Unload's own call, and because Unload skips
        // that call for zombies and undefined handles.
        gpPool->ForgetInstance(this);
    }
    // One reference belongs to the display list and is dropped below; anything above 1 is held
    // elsewhere.
    if (getRefCount() > 1) {
        // Scripts still hold it: it must already be out of its list, and a
        // live one reads as undefined from now on.
        LUMO_ASSERT_MSG(!mpNextSibling && !mpPrevSibling,
                        "pNext == NULL && pPrev == NULL && \"This should already be done!\"");
        if (GetRemovalState() == kStateLive) setIsDefined(false);
    }
    // Must stay last, since it can destroy the handle. A zombie left with only this reference
    // survives it, as LumoCIH::Release refuses to drop it.
    Release();  // the display list's
}


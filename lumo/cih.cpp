// Character instance handles: the handle tests and accessors.
#include "lumo/cih.h"

#include "lumo/lumo_stage.h"
#include "lumo/lumonativehash.h"

LumoCIH::LumoCIH(uint32_t kind, const ZuString& name, LumoCIH* parent)
    : LumoGCValue(kind, 0), mName(name), mpParent(parent) {}

LumoCIH::~LumoCIH() = default;

LumoNativeHash* LumoCIH::GetPropertyTable() { return LumoGetStageServices().GetPropertyTable(this); }

void LumoCIH::MarkReferences() {
    if (LumoNativeHash* table = GetPropertyTable()) table->VisitReferences(this);
}

namespace {
bool Valid(const LumoCIH* h) { return h->getIsDefined(); }
}  // namespace

#pragma GCC diagnostic push
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wtautological-undefined-compare"
#else
#pragma GCC diagnostic ignored "-Wnonnull-compare"
#pragma GCC diagnostic ignored "-Waddress"
#endif
#define LUMO_HANDLE_CHECK() LUMO_CHECK_MSG(this != nullptr, "this", false)
bool LumoCIH::isShapeInst() const { LUMO_HANDLE_CHECK(); return getVtblIndex() == LumoVFT_CharShapeInst && Valid(this); }
bool LumoCIH::isSpriteInst(bool bUndefOK) const {
    LUMO_HANDLE_CHECK();
    return getVtblIndex() == LumoVFT_CharSpriteInst && (bUndefOK || Valid(this));
}
bool LumoCIH::isCharacterInst() const {
    LUMO_HANDLE_CHECK();
    return getVtblIndex() >= LumoVFT_CharShapeInst && getVtblIndex() <= LumoVFT_CharLevelInst && Valid(this);
}
bool LumoCIH::isTextInst() const { LUMO_HANDLE_CHECK(); return getVtblIndex() == LumoVFT_CharTextInst && Valid(this); }
bool LumoCIH::isMorphInst() const { LUMO_HANDLE_CHECK(); return getVtblIndex() == LumoVFT_CharMorphInst && Valid(this); }
bool LumoCIH::isAnimationInst(bool bUndefOK) const {
    LUMO_HANDLE_CHECK();
    return getVtblIndex() == LumoVFT_CharAnimationInst && (bUndefOK || Valid(this));
}
bool LumoCIH::isLevelInst() const { LUMO_HANDLE_CHECK(); return getVtblIndex() == LumoVFT_CharLevelInst && Valid(this); }
bool LumoCIH::isSpriteInstBase(bool bUndefOK) const { return isSpriteInst(bUndefOK) || isAnimationInst(bUndefOK); }
#pragma GCC diagnostic pop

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
void* LumoCIH::AsMorphInst() {
    LUMO_CHECK(isMorphInst(), nullptr);
    return mpInstanceData;
}
void* LumoCIH::AsAnimationInst() {
    LUMO_CHECK(isAnimationInst(), nullptr);
    return mpInstanceData;
}

void LumoCIH::SetRemovalState(uint32_t state) {
    mnState = (mnState & ~kLifetimeMask) | ((state << kLifetimeShift) & kLifetimeMask);
}

void LumoCIH::AddZombie() {
    const uint32_t nZombieCounter = GetZombieCount() + 1;
    LUMO_CHECK(nZombieCounter < 65536, );
    mnState = (mnState & ~kZombieMask) | nZombieCounter;
}

void LumoCIH::RemoveZombie() {
    LUMO_CHECK(GetZombieCount() > 0, );
    mnState = (mnState & ~kZombieMask) | (GetZombieCount() - 1);
}

LumoCIH* LumoCIH::GetMovie() {
    // Parent chains come from the stage's data, so the walk is a loop.
    LumoCIH* instance = this;
    while (instance && instance->getVtblIndex() != LumoVFT_CharAnimationInst &&
           instance->getVtblIndex() != LumoVFT_CharLevelInst)
        instance = instance->mpParent;
    return instance;
}

LumoCIH* LumoCIH::GetTop() {
    LumoCIH* instance = this;
    while (instance->mpParent) instance = instance->mpParent;
    return instance;
}

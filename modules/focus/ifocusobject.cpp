// The focus part: its target registration and its focus points.
#include "modules/focus/ifocusobject.h"

#include "common/assert.h"
#include "framework/core/entity/entity.h"
#include "modules/targeting/targetingmanager.h"

namespace {
constexpr char kFocusObjectClassName[] = "IFocusObject";
constexpr char kChestFrame[] = "m_chest2";
}  // namespace

const ClassID IFocusObject::s_classId = kFocusObjectClassName;

IFocusObject::~IFocusObject() {
    ZU_CHECK_MSG(m_pOwner, , "m_pOwner");
    // The singleton is looked up afresh here and in Init, and may be null; the removal is then
    // skipped, so this object can be destroyed without a manager.
    if (TargetingManager* targeting = TargetingManager::GetSingletonPtr())
        targeting->RemoveTarget(m_pOwner, TARGET_TYPE_FOCUS);
}

void IFocusObject::Init(Entity* pOwner, const FocusPointsFn& callback) {
    m_pOwner = pOwner;
    m_focusPointsCallbackFn = callback;
    // Both members are stored before this check, so after a null owner GetFocusPoints still
    // reaches the callback.
    ZU_CHECK_MSG(m_pOwner, , "m_pOwner");
    TargetingInfo info(m_pOwner);
    // A static member function converts to the plain function pointer the record holds; it works
    // from the target passed in and needs no IFocusObject.
    info.pfnGetPosition = &IFocusObject::FocusTargetPoint;
    if (TargetingManager* targeting = TargetingManager::GetSingletonPtr()) targeting->AddTarget(info, TARGET_TYPE_FOCUS);
}

uint32_t IFocusObject::GetFocusPoints(QvV3d* pPoints, uint32_t maxPoints) {
    ZU_CHECK_MSG(m_focusPointsCallbackFn, 0, "m_focusPointsCallbackFn");
    return m_focusPointsCallbackFn(pPoints, maxPoints);
}

void IFocusObject::FocusTargetPoint(Entity* pTarget, Entity* /*pUser*/, uint32_t /*purpose*/, QvV3d* pPoint) {
    // A null argument leaves the point as the caller had it.
    if (pTarget == nullptr || pPoint == nullptr) return;
    if (pTarget->HasFrame(kChestFrame)) {
        FrameQuery chest = 0;
        pTarget->QueryFrame(chest, kChestFrame);
        pTarget->GetFramePosition(*pPoint, chest);
    } else {
        pTarget->GetCentre(*pPoint);
    }
}

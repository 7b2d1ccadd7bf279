// The camera blender: the description stack, the blend between cameras and
// the delayed actions.
#include "framework/core/camera/camerablender.h"

#include <algorithm>
#include <cmath>

#include "common/assert.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/camera/cameramaths.h"
#include "modules/npc/npcmaths.h"
#include "vandre/tool/quat/qzquat.h"

namespace {

// Turns a stack of camera descriptions into one position, rotation and field of view per tick. A
// push or pop that changes the view puts a camera for the new top into a ring of slots and records
// how far each slot's weight has to travel. The tick then moves the weights along the blend curve,
// updates the cameras that still count, mixes their views and adds the modifier. Stack changes
// asked for while that runs are queued and carried out once it is over, so the slots are not
// altered under the loops.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// At or below this weight a camera no longer contributes and is let go.
constexpr float kMinWeight = 0.001f;
// So small that practically any difference in roll sends AngleLerp down the quaternion path; equal
// rolls take the per-angle one.
constexpr float kMinRollDifference = 1.1754944e-38f;

// Spherical interpolation of unit quaternions along the shorter arc.
QzQuat Slerp(QzQuat from, const QzQuat& to, float t) {
    float cosine = from.imagPart.x * to.imagPart.x + from.imagPart.y * to.imagPart.y +
                   from.imagPart.z * to.imagPart.z + from.scalarPart * to.scalarPart;
    // A quaternion and its negation are the same rotation, so a negative cosine means the long way
    // round was given; flipping one end picks the short way.
    if (cosine < 0.0f) {
        cosine = -cosine;
        from = {{-from.imagPart.x, -from.imagPart.y, -from.imagPart.z}, -from.scalarPart};
    }
    float a = 1.0f - t, b = t;
    // For nearly equal rotations the sine is close to 0 and the divisions below would lose their
    // precision, so the plain weights 1 - t and t stay in use.
    if (cosine < 0.9999f) {
        const float angle = std::acos(cosine);
        const float sine = std::sin(angle);
        a = std::sin((1.0f - t) * angle) / sine;
        b = std::sin(t * angle) / sine;
    }
    QzQuat out{{a * from.imagPart.x + b * to.imagPart.x, a * from.imagPart.y + b * to.imagPart.y,
                a * from.imagPart.z + b * to.imagPart.z},
               a * from.scalarPart + b * to.scalarPart};
    return out;
}

QvMatrix RotationOf(const QvV3d& orientation) {
    QvMatrix m{};
    EulerToMatrix(&m, &orientation);
    return m;
}

}  // namespace

// Values by example: ease at t = 0.25 gives (1 - cos 45 degrees) / 2, about 0.146; fast start at t
// = 1/3 has rest = 1 - sin 30 degrees = 0.5 and gives 1 - 0.125 = 0.875. A cut is 1 at any t, so
// its whole change falls in the first step.
float CameraBlendCurve(uint32_t blendType, float t) {
    ZU_ASSERT(t >= 0.0f && t <= 1.0f);
    t = std::clamp(t, 0.0f, 1.0f);
    float value;
    switch (blendType) {
        case CAMERA_BLEND_CUT:
            value = 1.0f;
            break;
        case CAMERA_BLEND_EASE:
            value = (1.0f - std::cos(kPi * t)) * 0.5f;
            break;
        case CAMERA_BLEND_FAST_START: {
            const float rest = 1.0f - std::sin(kPi * t * 0.5f);
            value = 1.0f - rest * rest * rest;
            break;
        }
        default:  // linear, and any unknown type
            value = t;
            break;
    }
    ZU_ASSERT(value >= 0.0f && value <= 1.0f);
    return std::clamp(value, 0.0f, 1.0f);
}

// With equal rolls, pitch and yaw are mixed as plain numbers, which avoids a trip through
// matrices. With differing rolls the angles are not independent enough for that, so both
// orientations become quaternions, are mixed on the arc and are turned back into angles.
QvV3d AngleLerp(const QvV3d& from, const QvV3d& to, float t) {
    if (std::fabs(from.z - to.z) >= kMinRollDifference) {
        const QvMatrix fromMatrix = RotationOf(from), toMatrix = RotationOf(to);
        QzQuat fromQuat, toQuat;
        QzQuatConvertFromMatrix(&fromQuat, &fromMatrix);
        QzQuatConvertFromMatrix(&toQuat, &toMatrix);
        const QzQuat mixed = Slerp(fromQuat, toQuat, t);
        QvMatrix mixedMatrix;
        QzQuatConvertToMatrix(&mixed, &mixedMatrix);
        QvV3d out;
        MatrixToEulerAngles(&out, &mixedMatrix);
        return out;
    }
    float yaw;
    const float yawDelta = to.y - from.y;
    if (std::fabs(yawDelta) <= kPi) {
        yaw = from.y + yawDelta * t;
    } else {
        // More than half a turn apart, the yaw goes the other way across the 0 / two pi seam. From
        // 6.0 to 0.2 the delta is -5.8, k makes it about 0.483, and at t = 1 the sum 6.483 is
        // wrapped back to 0.2.
        const float k = to.y > from.y ? -kTwoPi : kTwoPi;
        yaw = from.y + (yawDelta + k) * t;
        if (yaw > kTwoPi) yaw -= kTwoPi;
    }
    return {from.x + (to.x - from.x) * t, yaw, from.z + (to.z - from.z) * t};
}

CameraBlender::CameraBlender() = default;

// Cameras are owned here, whether in a slot, kept or serving as the modifier. Descriptions are
// merely pointed at, so they are left alone, even those marked for deletion on pop.
CameraBlender::~CameraBlender() {
    for (ActiveCamera& slot : m_activeCameraList) {
        delete slot.camera;
        slot.camera = nullptr;
    }
    for (Camera*& kept : m_keptCameras) {
        delete kept;
        kept = nullptr;
    }
    delete m_modifier.camera;
    m_modifier.camera = nullptr;
}

void CameraBlender::FreeSlot(ActiveCamera& slot) {
    Camera* camera = slot.camera;
    slot.camera = nullptr;
    if (camera == nullptr) return;
    // Keep is asked once, and not before an empty entry is found, because a camera that answers
    // true has already let go of its description and must then really be stored. A refusal or a
    // full list leads to the delete below.
    for (Camera*& kept : m_keptCameras) {
        if (kept != nullptr) continue;
        if (camera->Keep()) {
            kept = camera;
            return;
        }
        break;
    }
    delete camera;
}

void CameraBlender::PrepareCamera(CameraInfo* cameraInfo) {
    ZU_CHECK(cameraInfo, );
    for (Camera*& kept : m_keptCameras) {
        // An empty entry is looked for before the camera is created, so with the list full no
        // camera is made just to be thrown away. The kept camera is not started here; Activate
        // does that once it is made anew.
        if (kept != nullptr) continue;
        Camera* camera = cameraInfo->CreateCamera();
        if (camera != nullptr && camera->Keep()) {
            kept = camera;
            return;
        }
        delete camera;
        return;
    }
}

Camera* CameraBlender::MakeCamera(CameraInfo* cameraInfo) {
    for (Camera*& kept : m_keptCameras) {
        if (kept == nullptr) continue;
        // Each kept camera is offered in turn, and one of another kind answers null and stays
        // kept. On success the entry is cleared because ownership passes to the caller; otherwise
        // the destructor would delete the camera a second time.
        if (Camera* remade = cameraInfo->RemakeCamera(kept)) {
            kept = nullptr;
            return remade;
        }
    }
    return cameraInfo->CreateCamera();
}

bool CameraBlender::HoldsCameraInfo(const CameraInfo* cameraInfo) const {
    // Released entries and an empty modifier read as null, so without this test a null argument
    // would be reported as held.
    if (cameraInfo == nullptr) return false;
    for (int32_t i = 0; i <= m_cameraInfoStackIdx; ++i)
        if (m_cameraInfoStack[i].GetPtr() == cameraInfo) return true;
    for (int32_t i = 0; i <= m_delayedCameraIdx; ++i)
        if (m_delayedActions[i].cameraInfo.GetPtr() == cameraInfo) return true;
    return m_modifier.cameraInfo.GetPtr() == cameraInfo;
}

void CameraBlender::DropCameraInfo(uint32_t viewport, CameraInfo* cameraInfo) {
    ZU_CHECK(cameraInfo, );
    // A safe pointer holds a live description or none, so the one that
    // names this one names it and no other made at its address later.
    for (ActiveCamera& slot : m_activeCameraList) {
        // Weight and rate 0: the next step lets it go without updating it,
        // or, as the blend target, skips it until another is blended to.
        if (slot.camera != nullptr && slot.camera->GetCameraInfo() == cameraInfo) slot.weight = slot.startWeight = 0.0f;
    }
    // Closes the gaps in place, keeping the order: dropping A from A, B, A, C moves B and C to
    // entries 0 and 1, leaves kept at 1, and releases entries 2 and 3. The write index never
    // passes the read index, so no unread entry is overwritten.
    int32_t kept = -1;
    for (int32_t i = 0; i <= m_cameraInfoStackIdx; ++i) {
        CameraInfo* entry = m_cameraInfoStack[i].GetPtr();
        if (entry != cameraInfo) m_cameraInfoStack[++kept] = entry;
    }
    const bool left = kept != m_cameraInfoStackIdx;
    for (int32_t i = kept + 1; i <= m_cameraInfoStackIdx; ++i) m_cameraInfoStack[i].Release();
    m_cameraInfoStackIdx = kept;
    bool cutQueued = false;
    for (int32_t i = 0; i <= m_delayedCameraIdx; ++i) {
        DelayedAction& action = m_delayedActions[i];
        if (action.cameraInfo.GetPtr() != cameraInfo) continue;
        action.cameraInfo.Release();
        // The first queued pop of the description becomes the cut, so the new top is shown at the
        // point in the queue where the pop would have run. Its other queued actions turn into type
        // 0, which the queue skips.
        const bool cutHere = left && !cutQueued && action.type == kActionPop;
        action.type = cutHere ? kActionCutToTop : 0;
        cutQueued = cutQueued || cutHere;
    }
    if (!left || cutQueued) return;
    // A cut activates a slot, which may free a camera while UpdateWeights is still walking the
    // list, so during the update it has to wait its turn.
    if (m_updating) {
        QueueAction(kActionCutToTop, nullptr, 0.0f, viewport, CAMERA_BLEND_CUT, 0);
        return;
    }
    CutToTop(viewport);
}

// A zero blend time gives the new camera full weight at once. With an empty stack nothing is
// activated.
void CameraBlender::CutToTop(uint32_t viewport) {
    if (m_cameraInfoStackIdx >= 0)
        Activate(viewport, m_cameraInfoStack[m_cameraInfoStackIdx].GetPtr(), 0.0f, CAMERA_BLEND_CUT, 0);
}

CameraInfo* CameraBlender::GetStackEntry(uint32_t index) const {
    return index < MAX_CAMERAINFO_STACK_SIZE ? m_cameraInfoStack[index].GetPtr() : nullptr;
}

bool CameraBlender::IsStackChangeDue(uint32_t type, uint32_t viewport, CameraInfo* cameraInfo, float blendTime,
                                     uint32_t blendType, uint8_t startFlag) {
    ZU_CHECK(cameraInfo, false);
    // Modifiers are sorted out before the update test because AddModifier and RemoveModifier queue
    // themselves under their own action types.
    if (cameraInfo->IsModifier()) {
        if (type == kActionPush) {
            AddModifier(viewport, cameraInfo);
        } else {
            RemoveModifier(viewport, cameraInfo);
        }
        return false;
    }
    if (m_updating) {
        QueueAction(type, cameraInfo, blendTime, viewport, blendType, startFlag);
        return false;
    }
    return true;
}

void CameraBlender::PushCameraInfo(uint32_t viewport, CameraInfo* cameraInfo, float blendTime, uint32_t blendType) {
    if (!IsStackChangeDue(kActionPush, viewport, cameraInfo, blendTime, blendType, 0)) return;
    // The index must be at most 6 here, so that the new entry lands at 7, the last of the eight.
    ZU_CHECK(static_cast<int32_t>(MAX_CAMERAINFO_STACK_SIZE) - 1 > m_cameraInfoStackIdx, );

    CameraInfo* top = m_cameraInfoStackIdx >= 0 ? m_cameraInfoStack[m_cameraInfoStackIdx].GetPtr() : nullptr;
    // A top whose description has died reads as null and does not block the push.
    const bool canInterrupt = m_cameraInfoStackIdx < 0 || top == nullptr || !top->IsNonInterruptable();
    if (canInterrupt) {
        // Pushing back the description just below the top would only repeat it.
        if (m_cameraInfoStackIdx >= 1 && m_cameraInfoStack[m_cameraInfoStackIdx - 1].GetPtr() == cameraInfo) return;
        // The first camera has no earlier view to start from, so it gets start flag 1 and places
        // itself from its own settings.
        const bool wasEmpty = m_cameraInfoStackIdx < 0;
        ++m_cameraInfoStackIdx;
        m_cameraInfoStack[m_cameraInfoStackIdx] = cameraInfo;
        Activate(viewport, cameraInfo, blendTime, blendType, wasEmpty ? 1 : 0);
        const Camera* camera = m_activeCameraList[m_activeCameraIdx].camera;
        // The first camera's view is copied right away, so the getters answer with it before the
        // next update has composed anything.
        if (m_cameraInfoStackIdx == 0 && camera != nullptr) {
            m_position = camera->GetPosition();
            m_rotation = camera->GetRotation();
            m_fov = camera->GetFieldOfView();
        }
        return;
    }
    // A non-interruptable top keeps the screen: the new entry waits under it.
    ZU_ASSERT(!cameraInfo->IsNonInterruptable());
    const int32_t topIdx = m_cameraInfoStackIdx;
    if (topIdx >= 1 && m_cameraInfoStack[topIdx - 1].GetPtr() == cameraInfo) return;
    if (topIdx >= 2 && m_cameraInfoStack[topIdx - 2].GetPtr() == cameraInfo) return;
    // With A, N on the stack and N non-interruptable, pushing B gives A, B, N. Nothing is
    // activated, so the view stays on N, and B gets its blend when N is popped.
    m_cameraInfoStack[topIdx + 1] = m_cameraInfoStack[topIdx];
    m_cameraInfoStack[topIdx] = cameraInfo;
    m_cameraInfoStackIdx = topIdx + 1;
}

void CameraBlender::PopCameraInfo(uint32_t viewport, CameraInfo* cameraInfo, float blendTime, uint32_t blendType,
                                  uint8_t startFlag) {
    if (!IsStackChangeDue(kActionPop, viewport, cameraInfo, blendTime, blendType, startFlag)) return;
    // The search runs from the top down, so of two entries for the same description the upper one
    // goes. A description that is not on the stack is ignored, and then it is not deleted either.
    int32_t found = m_cameraInfoStackIdx;
    while (found >= 0 && m_cameraInfoStack[found].GetPtr() != cameraInfo) --found;
    if (found < 0) return;
    if (cameraInfo->GetDeleteOnPop()) delete cameraInfo;  // clears its stack entry
    // Popping B from A, B, C moves C down to entry 1 and releases entry 2. The pointer passed in
    // may already be dangling here, so from this point the code works by index alone.
    for (int32_t i = found; i < m_cameraInfoStackIdx; ++i) m_cameraInfoStack[i] = m_cameraInfoStack[i + 1];
    m_cameraInfoStack[m_cameraInfoStackIdx].Release();
    --m_cameraInfoStackIdx;
    // Even when the entry was below the top, the top is blended to afresh.
    if (m_cameraInfoStackIdx >= 0) {
        Activate(viewport, m_cameraInfoStack[m_cameraInfoStackIdx].GetPtr(), blendTime, blendType, startFlag);
    }
}

// Looks round the ring from the slot after the active one, without ever reaching the active one:
// with slot 3 active it tries 4 to 11, then 0 to 2. If none is empty or faded out, the slot next
// to the active one is taken and its camera is given up mid-fade.
uint32_t CameraBlender::ChooseSlot() const {
    uint32_t slotIdx = (m_activeCameraIdx + 1) % MAX_CAMERA_BLENDS;
    for (uint32_t k = 0; k < MAX_CAMERA_BLENDS - 1; ++k) {
        const uint32_t candidate = (m_activeCameraIdx + 1 + k) % MAX_CAMERA_BLENDS;
        const ActiveCamera& slot = m_activeCameraList[candidate];
        if (slot.camera == nullptr || slot.weight < kMinWeight) {
            slotIdx = candidate;
            break;
        }
    }
    ZU_ASSERT(slotIdx != m_activeCameraIdx);
    ZU_ASSERT(slotIdx < MAX_CAMERA_BLENDS);
    return slotIdx;
}

void CameraBlender::Activate(uint32_t viewport, CameraInfo* cameraInfo, float blendTime, uint32_t blendType,
                             uint8_t startFlag) {
    ZU_CHECK(cameraInfo, );
    m_activeCameraIdx = ChooseSlot();
    ActiveCamera& target = m_activeCameraList[m_activeCameraIdx];
    // The old camera is let go before the new one is made, so if it is kept, MakeCamera can reuse
    // it straight away for this description.
    FreeSlot(target);
    target.weight = 0.0f;
    target.camera = MakeCamera(cameraInfo);
    ZU_ASSERT(m_activeCameraList[m_activeCameraIdx].camera);
    if (target.camera != nullptr) target.camera->Start(viewport, startFlag);
    for (uint32_t i = 0; i < MAX_CAMERA_BLENDS; ++i) {
        ActiveCamera& slot = m_activeCameraList[i];
        // This is the distance each weight covers during the blend: up to 1 for the target, down
        // to 0 for the others. If A stands at 0.6 and B at 0.4 when C arrives, half way along they
        // are at 0.3, 0.2 and 0.5, so the sum stays 1. It has to be read before a cut overwrites
        // the weight on the next line.
        slot.startWeight = i == m_activeCameraIdx ? 1.0f - slot.weight : slot.weight;
        if (blendTime == 0.0f) slot.weight = i == m_activeCameraIdx ? 1.0f : 0.0f;
    }
    m_blendStartMs = GetGameTimeMs();
    m_lastCurveValue = 0.0f;
    m_blendTime = blendTime;
    m_blendType = blendType;
}

void CameraBlender::AddModifier(uint32_t viewport, CameraInfo* cameraInfo) {
    ZU_CHECK(cameraInfo, );
    if (m_updating) {
        QueueAction(kActionAddModifier, cameraInfo, 0.0f, viewport, 0, 0);
        return;
    }
    ZU_ASSERT(m_modifier.camera == nullptr);  // i < MAX_CAMERA_MODIFIERS
    // There is room for one modifier, and the one already running wins; the newcomer is ignored.
    if (m_modifier.camera != nullptr) return;
    ZU_ASSERT(0 == m_modifier.cameraInfo.GetPtr());
    m_modifier.cameraInfo = cameraInfo;
    m_modifier.camera = cameraInfo->CreateCamera();  // a modifier's camera is not started
    ZU_ASSERT(m_modifier.camera);
}

void CameraBlender::RemoveModifier(uint32_t viewport, CameraInfo* cameraInfo) {
    ZU_CHECK(cameraInfo, );
    if (m_updating) {
        QueueAction(kActionRemoveModifier, cameraInfo, 0.0f, viewport, 0, 0);
        return;
    }
    if (m_modifier.cameraInfo.GetPtr() != cameraInfo) return;
    // The modifier's camera does not pass through FreeSlot, so it is deleted here without being
    // asked whether it may be kept.
    delete m_modifier.camera;
    m_modifier.camera = nullptr;
    if (cameraInfo->GetDeleteOnPop()) delete cameraInfo;
    m_modifier.cameraInfo.Release();
}

void CameraBlender::QueueAction(uint32_t type, CameraInfo* cameraInfo, float blendTime, uint32_t viewport,
                                uint32_t blendType, uint8_t startFlag) {
    // The index of the new action is checked: a fifth one finds no entry
    // and is dropped, leaving the four queued ones as they are.
    ++m_delayedCameraIdx;
    ZU_ASSERT(m_delayedCameraIdx < MAX_DELAYED_CAMERA_ACTIONS);
    if (m_delayedCameraIdx >= MAX_DELAYED_CAMERA_ACTIONS) {
        --m_delayedCameraIdx;
        return;
    }
    DelayedAction& action = m_delayedActions[m_delayedCameraIdx];
    action.type = type;
    action.cameraInfo = cameraInfo;
    action.blendTime = blendTime;
    action.viewport = viewport;
    action.blendType = blendType;
    action.startFlag = startFlag;
}

void CameraBlender::RunDelayedActions() {
    ZU_ASSERT(!m_updating);
    // Actions queued while these run (none should be, as no update is on)
    // would land past the end index read here, so read it once.
    const int32_t last = m_delayedCameraIdx;
    for (int32_t i = 0; i <= last; ++i) {
        DelayedAction& action = m_delayedActions[i];
        // The queue holds safe pointers, so a description that has died since it was queued
        // arrives as null, and a push or pop of it is turned away by IsStackChangeDue.
        CameraInfo* cameraInfo = action.cameraInfo.GetPtr();
        switch (action.type) {
            case kActionPush:
                PushCameraInfo(action.viewport, cameraInfo, action.blendTime, action.blendType);
                break;
            case kActionPop:
                PopCameraInfo(action.viewport, cameraInfo, action.blendTime, action.blendType, action.startFlag);
                break;
            case kActionAddModifier:
                AddModifier(action.viewport, cameraInfo);
                break;
            case kActionRemoveModifier:
                RemoveModifier(action.viewport, cameraInfo);
                break;
            case kActionCutToTop:
                CutToTop(action.viewport);
                break;
            case 0:  // dropped with its description
                break;
            default:
                ZU_ASSERT(false);
                break;
        }
        // Emptying the entry as soon as it is done stops HoldsCameraInfo from still finding the
        // description through it.
        action.type = 0;
        action.cameraInfo.Release();
    }
    m_delayedCameraIdx = -1;
}

// Works in increments: each tick applies the curve's growth since the last one, scaled by the
// slot's distance. An ease of one second has the value 0.146 at 0.25 s and 0.5 at 0.5 s; if those
// are successive ticks, the second step is 0.354.
void CameraBlender::UpdateWeights() {
    const float elapsed = static_cast<float>(GetGameTimeMs() - m_blendStartMs) / 1000.0f;
    const float t = m_blendTime <= 0.0f ? 1.0f : elapsed / m_blendTime;
    // Once the time is up, or with no blend time at all, a full step together with the clamps
    // below lands the weights on exactly 1 and 0, whatever rounding has built up.
    float step = 1.0f;
    if (t < 1.0f) {
        const float value = CameraBlendCurve(m_blendType, t);
        step = value - m_lastCurveValue;
        m_lastCurveValue = value;
    }
    const float dt = GetGameDeltaSeconds();
    for (uint32_t i = 0; i < MAX_CAMERA_BLENDS; ++i) {
        ActiveCamera& slot = m_activeCameraList[i];
        if (slot.camera == nullptr) continue;
        if (i == m_activeCameraIdx) {
            slot.weight = std::min(1.0f, slot.weight + step * slot.startWeight);
        } else {
            slot.weight = std::max(0.0f, slot.weight - step * slot.startWeight);
        }
        if (slot.weight <= kMinWeight) {
            // The target starts from weight 0, so it must survive being this low; the others are
            // finished at this point and give up their slot.
            if (i != m_activeCameraIdx) FreeSlot(slot);
            continue;
        }
        slot.camera->Update(dt);
    }
    if (m_modifier.camera != nullptr) {
        ZU_ASSERT(m_modifier.cameraInfo.GetPtr());
        m_modifier.camera->Update(dt);
    }
}

void CameraBlender::Compose() {
    QvV3d position{0.0f, 0.0f, 0.0f};
    float fov = 0.0f, total = 0.0f;
    // The blend target comes first.
    for (uint32_t k = 0; k < MAX_CAMERA_BLENDS; ++k) {
        const ActiveCamera& slot = m_activeCameraList[(m_activeCameraIdx + k) % MAX_CAMERA_BLENDS];
        if (slot.camera == nullptr || slot.weight == 0.0f) continue;
        const float w = slot.weight;
        // A running weighted mean: weights 0.5, 0.3 and 0.2 give b = 1, 0.375 and 0.2, which
        // leaves each camera with its own share at the end. The first camera has b = 1, so last
        // tick's rotation in m_rotation drops out.
        const float a = total / (w + total), b = w / (w + total);
        total += w;
        const QvV3d& p = slot.camera->GetPosition();
        fov = b * slot.camera->GetFieldOfView() + a * fov;
        position = {a * position.x + b * p.x, a * position.y + b * p.y, a * position.z + b * p.z};
        m_rotation = AngleLerp(m_rotation, slot.camera->GetRotation(), b);
    }
    m_position = position;
    m_fov = fov;
    if (m_modifier.camera != nullptr) {
        const QvV3d& p = m_modifier.camera->GetPosition();
        m_fov += m_modifier.camera->GetFieldOfView();
        m_position = {m_position.x + p.x, m_position.y + p.y, m_position.z + p.z};
        const QvV3d& turn = m_modifier.camera->GetRotation();
        // Without a turn the trip through matrices is skipped and the blended angles stay exactly
        // as they are.
        if (turn.x != 0.0f || turn.y != 0.0f || turn.z != 0.0f) {
            // The modifier turns the view in the camera's own frame.
            const QvMatrix modifierMatrix = RotationOf(turn), viewMatrix = RotationOf(m_rotation);
            QvMatrix product{};
            // Multiplies modifier by view, row by row: each axis of the modifier is rebuilt from
            // the view's axes. An unturned at row of (0, 0, 1) would give back the view's own at.
            const QvV3d* rows[3] = {&modifierMatrix.right, &modifierMatrix.up, &modifierMatrix.at};
            QvV3d* outRows[3] = {&product.right, &product.up, &product.at};
            for (int r = 0; r < 3; ++r) {
                const QvV3d& row = *rows[r];
                *outRows[r] = {row.x * viewMatrix.right.x + row.y * viewMatrix.up.x + row.z * viewMatrix.at.x,
                               row.x * viewMatrix.right.y + row.y * viewMatrix.up.y + row.z * viewMatrix.at.y,
                               row.x * viewMatrix.right.z + row.y * viewMatrix.up.z + row.z * viewMatrix.at.z};
            }
            MatrixToEulerAngles(&m_rotation, &product);
        }
    }
}

void CameraBlender::Update() {
    m_updating = 1;
    UpdateWeights();
    Compose();
    // The flag must be down before the queue runs, or the queued pushes and pops would simply be
    // queued again.
    m_updating = 0;
    RunDelayedActions();
}

// Kept cameras are passed over, since they have let go of their description and have nothing to
// copy from.
void CameraBlender::RefreshSettings() {
    for (ActiveCamera& slot : m_activeCameraList) {
        if (slot.camera != nullptr) slot.camera->RefreshSettings();
    }
    if (m_modifier.camera != nullptr) m_modifier.camera->RefreshSettings();
}

// Fading cameras are restarted along with the target, and the weights are untouched, so a blend in
// progress carries on. The modifier's camera is not started here either.
void CameraBlender::RestartCameras(uint32_t viewport) {
    for (ActiveCamera& slot : m_activeCameraList) {
        if (slot.camera != nullptr) slot.camera->Start(viewport, 1);
    }
}

void CameraBlender::PrintCameraStack() const {
    DebugScreenPrintf("Camera Stack\n");
    for (uint32_t i = 0; i < MAX_CAMERAINFO_STACK_SIZE; ++i) {
        const CameraInfo* info = m_cameraInfoStack[i].GetPtr();
        DebugScreenPrintf("%i %s\n", static_cast<int>(i), info != nullptr ? info->GetName() : "<null>");
    }
    DebugScreenPrintf("Active Camera List\n");
    for (uint32_t i = 0; i < MAX_CAMERA_BLENDS; ++i) {
        const ActiveCamera& slot = m_activeCameraList[i];
        if (slot.camera == nullptr) {
            DebugScreenPrintf("%i %1.2f %1.2f %s\n", static_cast<int>(i), 0.0, 0.0, "<null>");
            continue;
        }
        // A camera can outlive its description while it fades out, hence the separate text for a
        // null one.
        const CameraInfo* info = slot.camera->GetCameraInfo();
        DebugScreenPrintf("%i %1.2f %1.2f %s\n", static_cast<int>(i), static_cast<double>(slot.weight),
                          static_cast<double>(slot.startWeight),
                          info != nullptr ? info->GetName() : "<invalid camera info>");
    }
}

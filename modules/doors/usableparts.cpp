// Frame references, names and the physics binding of hand-used objects.
#include "modules/doors/usableparts.h"

#include <cstring>

#include "framework/toolkits/animation/animated.h"
#include "modules/sentient/sentient.h"
#include "physics/physicsbinding.h"

namespace usable {

namespace {

// What the binding drives: key-framed bodies on the binding layer.
constexpr uint32_t kBindingMode = 2;
constexpr uint32_t kBindingLayer = 8;

}  // namespace

void ResolveFrame(Animated& owner, FrameQuery& ref, const char* name) {
    if (name != nullptr && name[0] != '\0' && owner.HasFrame(name)) {
        owner.QueryFrame(ref, name);
        return;
    }
    // Whatever ref held, the result is 2: for 13, 13 & 3 is 1, | 2 gives 3 and & ~1 gives 2, so no
    // index of an earlier frame survives.
    ref = Invalidated(ref);
}

void FrameWorldMatrix(Animated& owner, FrameQuery ref, QvMatrix& out) {
    QvMatrix local;
    owner.GetFrameMatrix(local, ref);
    const QvMatrix* pWorld = owner.GetMatrix();
    // An owner without a matrix counts as sitting at the origin, so the frame's own matrix serves
    // as the world matrix.
    if (pWorld == nullptr) {
        out = local;
        return;
    }
    QvMatrixMultiply(&out, &local, pWorld);
}

QvV3d FrameWorldPosition(Animated& owner, FrameQuery ref) {
    QvMatrix m;
    FrameWorldMatrix(owner, ref, m);
    return m.pos;
}

void FramePose(Animated& owner, FrameQuery ref, QvV3d& position, QvV3d& facing) {
    QvMatrix m;
    FrameWorldMatrix(owner, ref, m);
    position = m.pos;
    facing = m.at;
}

float DistanceSquared(const QvV3d& a, const QvV3d& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

bool IsClass(ClassID classId, ClassID own) {
    // Equal pointers settle it at once; the same text at another address still matches through
    // strcmp, which must not be given null.
    return classId == own || (classId != nullptr && std::strcmp(classId, own) == 0);
}

bool TakeUser(SafePtr<Sentient>& user, Sentient* pUser) {
    // The present holder may ask again and succeeds; once the SafePtr reads null the object is
    // free for the next user.
    if (pUser != nullptr && user.Get() != nullptr && user.Get() != pUser) return false;
    user = pUser;
    return true;
}

void SetUsableTarget(Entity* pEntity, bool on, bool& targetable, TargetingInfo::FilterFn pfnAccept,
                     TargetingInfo::GetPositionFn pfnPoint) {
    if (on == targetable) return;
    TargetingManager* pTargets = TargetingManager::GetSingletonPtr();
    if (pTargets == nullptr) return;
    if (on) {
        TargetingInfo info(pEntity);
        info.pfnFilter = pfnAccept;
        info.pfnGetPosition = pfnPoint;
        // Keeps the manager's answer rather than true, so a refused add is tried again at the next
        // call.
        targetable = pTargets->AddTarget(info, kTargetType);
    } else {
        pTargets->RemoveTarget(pEntity, kTargetType);
        targetable = false;
    }
}

bool CopyName(char (&out)[kNameSize], const char* text) {
    if (text == nullptr) return false;
    const size_t length = strnlen(text, kMaxNameLength);
    // The scan stops at 127, so a name of 126 characters is the longest copied; with its
    // terminator it takes 127 of the 128 bytes.
    if (length >= kMaxNameLength) return false;
    std::memcpy(out, text, length + 1);
    return true;
}

void BindPhysics(Animated& owner, const AttributePacket* pPacket) {
    if (pPacket == nullptr || owner.IsPhysical()) return;
    owner.SetPhysicsBinding(
        PhysicsBinding::Create(&owner, owner.GetAnimViewInfo(), pPacket, kBindingMode, kBindingLayer));
}

}  // namespace usable

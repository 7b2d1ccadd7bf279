#pragma once

// What the hand-used animated objects (doors, tippable blocks) share: frame
// references to bones or locators of their character that may be left
// unresolved, the world pose of such a frame, bounded animation names and
// the physics binding of their model. An unresolved reference reads as the
// object's own frame, so its world position is the object's.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/entity/entity.h"
#include "modules/targeting/targetingmanager.h"

class Animated;
class Sentient;

namespace usable {

constexpr uint32_t kNameSize = 128;
constexpr uint32_t kTargetType = 5;
// Names this long or longer are ignored.
constexpr uint32_t kMaxNameLength = kNameSize - 1;

// Marks the reference unresolved: its own-frame bit set, the bone bit and
// the index cleared.
constexpr FrameQuery Invalidated(FrameQuery ref) { return ((ref & 3u) | 2u) & ~1u; }
constexpr bool IsValid(FrameQuery ref) { return (ref & 2u) == 0; }

// The named bone or locator of the object's character, else unresolved.
void ResolveFrame(Animated& owner, FrameQuery& ref, const char* name);
// The frame's world matrix: the frame relative to the object, placed by the
// object's matrix.
void FrameWorldMatrix(Animated& owner, FrameQuery ref, QvMatrix& out);
QvV3d FrameWorldPosition(Animated& owner, FrameQuery ref);
// The frame's world position and at axis.
void FramePose(Animated& owner, FrameQuery ref, QvV3d& position, QvV3d& facing);
float DistanceSquared(const QvV3d& a, const QvV3d& b);
// Whether a class id asked for is the given one.
bool IsClass(ClassID classId, ClassID own);
// A cast that answers `self` for its own class id.
inline bool AnswerCast(ClassID classId, ClassID own, void* self, void** ppInterface) {
    if (!IsClass(classId, own)) return false;
    *ppInterface = self;
    return true;
}
// The rule of every usable object: a second user is refused while one holds
// it; null is always taken.
bool TakeUser(SafePtr<Sentient>& user, Sentient* pUser);
// Adds the object to the usable targets with the two callbacks, or removes
// it; `targetable` keeps whether it is listed, so neither happens twice.
void SetUsableTarget(Entity* pEntity, bool on, bool& targetable, TargetingInfo::FilterFn pfnAccept,
                     TargetingInfo::GetPositionFn pfnPoint);
// Copies a name shorter than kMaxNameLength; false (the old name kept) for
// a longer one or none.
bool CopyName(char (&out)[kNameSize], const char* text);
// A model not already physical gets the packet's physics binding, if any,
// as its secondary animation view.
void BindPhysics(Animated& owner, const AttributePacket* pPacket);

}  // namespace usable

// The turrets' shared helpers: frames, names, sounds, messages, targets
// and durations.
#include "modules/turret/turretutil.h"

#include <cmath>
#include <cstring>

#include "framework/core/audio/audioassets.h"
#include "framework/core/audio/audiodatamanager.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "modules/doors/iusable.h"

namespace {

// Gives the turret code a defined result where input is missing or out of range: absent names,
// null GUIDs, unknown assets and odd durations. SetUpUsableTarget fills a targeting record with
// the two file-local callbacks, which look up IUsable again on each call instead of keeping a
// pointer. The frame that ReadFrameCommand returns can go straight into FrameWorldMatrix, and
// WholeSecondsToMs relies on SecondsToMs for its clamping. No state is kept between calls.
void UsePointOf(Entity* pTarget, Entity*, uint32_t, QvV3d* pPoint) {
    if (auto* pUsable = Base::QueryInterface<IUsable>(pTarget, IUsable::s_classId)) pUsable->GetUsePoint(*pPoint);
}

bool WithinUseRadius(Entity* pTarget, Entity* pUser, const TargetingModeParameters*, bool*) {
    auto* pUsable = Base::QueryInterface<IUsable>(pTarget, IUsable::s_classId);
    if (pUsable == nullptr || pUser == nullptr) return false;
    QvV3d point;
    pUsable->GetUsePoint(point);
    const QvV3d d = QvV3dDifference(pUser->GetPosition(), point);
    const float radius = pUsable->GetUseRadius();
    // Squared lengths are compared, which spares a square root; a user exactly on the radius
    // counts as within it.
    return QvV3dDot(d, d) <= radius * radius;
}

}  // namespace

QvV3d UnitOrZero(const QvV3d& v) {
    const float length = QvV3dLengthOf(v);
    return length > 0.0f ? QvV3dScaled(v, 1.0f / length) : v;
}

FrameQuery ReadFrameCommand(Entity& entity, const AttributeCommand& command) {
    const char* name = command.GetAs_QvChar_ptr();
    FrameQuery frame = Entity::FRAMEQUERY_OWN;
    if (name != nullptr && name[0] != '\0' && entity.HasFrame(name)) entity.QueryFrame(frame, name);
    return frame;
}

void FrameWorldMatrix(Entity& entity, FrameQuery frame, QvMatrix& out) {
    QvMatrix local;
    entity.GetFrameMatrix(local, frame);
    QvMatrixMultiply(&out, &local, entity.GetMatrix());
}

const char* CopyUserAnimName(char* buffer, size_t maxLength, const char* name, const char* previous) {
    // strnlen reads at most maxLength + 1 characters, so an overlong name is turned down without
    // being scanned to its end. With maxLength 4, "abcd" copies 5 bytes and "abcde" answers
    // `previous`.
    if (name == nullptr || strnlen(name, maxLength + 1) > maxLength) return previous;
    std::memcpy(buffer, name, std::strlen(name) + 1);
    return buffer[0] != '\0' ? buffer : nullptr;
}

uint32_t PlayGuidSound(Entity& entity, const Guid& sound) {
    if (sound.IsNull()) return 0;
    const AudioScriptAsset* pAsset = FindAudioAsset<AudioScriptAsset>(sound);
    return pAsset != nullptr ? entity.PlaySound(pAsset->GetData()) : 0;
}

void SendAboutObject(CEventId& id, Base* pObject) {
    if (!id.IsRegistered()) return;
    BasePtrMsgData data(pObject);
    CEventHandler::SendMsgIfLinked(CMsg(id, data.AsMsgData()));
}

void SetUpUsableTarget(TargetingInfo& info, Entity* pEntity) {
    info.pTarget = pEntity;
    info.pfnGetPosition = &UsePointOf;
    info.pfnFilter = &WithinUseRadius;
}

uint32_t SecondsToMs(float seconds) {
    const double ms = std::trunc(double(seconds) * 1000.0);
    // The negated test also catches not-a-number, for which every ordered comparison is false.
    if (!(ms > 0.0)) return 0;
    // The cap comes before the cast because converting an out-of-range double to an integer is
    // undefined in C++.
    return ms >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(ms);
}

// 1.5 seconds gives 1000 here, while SecondsToMs gives 1500.
uint32_t WholeSecondsToMs(float seconds) { return SecondsToMs(std::trunc(seconds)); }

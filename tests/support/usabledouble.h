#pragma once

// A recording IUsable: answers what the test sets and keeps the name of
// each call in order (with its argument where one is passed), so a test
// can read a whole use as one line. SetUser obeys the interface's rule: a
// second user is refused while one holds the object. UsableEntity carries
// one and answers it for IUsable::s_classId.

#include <cstdint>
#include <cstring>
#include <string>

#include "framework/core/entity/entity.h"
#include "modules/doors/iusable.h"

namespace test {

class UsableDouble : public IUsable {
public:
    Entity* entity = nullptr;
    bool canUse = true;
    uint32_t useMode = USE_MODE_ANIM;
    bool animatesEnter = false, animatesUse = false, animatesExit = false;
    const char* enterAnim = nullptr;
    const char* useAnim = nullptr;
    const char* exitAnim = nullptr;
    bool hasApproach = true;
    QvV3d approachPosition{0, 0, 0};
    QvV3d approachFacing{0, 0, 1};
    bool usesCamera = false;
    QvV3d cameraEye{0, 2, -3};
    QvV3d cameraTarget{0, 1, 0};
    uint8_t cameraLookAt = 1;
    float cameraFov = -1.0f;  // negative: leave the caller's preset
    bool blendFlag = true;
    float blendTime = 0.5f;
    Sentient* user = nullptr;
    // Every call in order, separated by spaces.
    std::string calls;

    Entity* GetEntity() override { return entity; }
    bool CanBeUsedBy(Sentient*) override { return Note("CanBeUsedBy"), canUse; }
    uint32_t GetUseMode() override { return Note("GetUseMode"), useMode; }
    bool PlayEnterAnim() override { return Note("PlayEnterAnim"), animatesEnter; }
    bool PlayUseAnim() override { return Note("PlayUseAnim"), animatesUse; }
    bool PlayExitAnim() override { return Note("PlayExitAnim"), animatesExit; }
    void OnUseEnter(uint32_t ms) override { Note("OnUseEnter(" + std::to_string(ms) + ")"); }
    void OnUse(uint32_t ms) override { Note("OnUse(" + std::to_string(ms) + ")"); }
    void OnUseExit(uint32_t ms) override { Note("OnUseExit(" + std::to_string(ms) + ")"); }
    bool SetUser(Sentient* pUser) override {
        Note(pUser != nullptr ? "SetUser(user)" : "SetUser(null)");
        if (pUser != nullptr && user != nullptr && user != pUser) return false;
        user = pUser;
        return true;
    }
    Sentient* GetUser() override { return user; }
    const char* GetUserEnterAnim() override { return enterAnim; }
    const char* GetUserUseAnim() override { return useAnim; }
    const char* GetUserExitAnim() override { return exitAnim; }
    bool HasApproachPoint() override { return hasApproach; }
    bool GetApproachPoint(QvV3d& position, QvV3d& facing) override {
        Note("GetApproachPoint");
        if (!hasApproach) return false;
        position = approachPosition;
        facing = approachFacing;
        return true;
    }
    bool UsesUseCamera() override { return usesCamera; }
    bool GetUseCamera(QvV3d& eye, QvV3d& target, uint8_t& lookAt, float& fov) override {
        eye = cameraEye;
        target = cameraTarget;
        lookAt = cameraLookAt;
        if (cameraFov >= 0.0f) fov = cameraFov;
        return true;
    }
    bool GetCameraBlendFlag() override { return blendFlag; }
    float GetCameraBlendTime() override { return blendTime; }
    void GetUsePoint(QvV3d& position) override { position = approachPosition; }
    float GetUseRadius() override { return 1.0f; }

private:
    void Note(const std::string& call) {
        if (!calls.empty()) calls += ' ';
        calls += call;
    }
};

// An entity that offers the recording interface, made from a packet.
class UsableEntity : public Entity {
public:
    explicit UsableEntity(const AttributePacket* pPacket) : Entity(pPacket) { usable.entity = this; }
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (std::strcmp(classId, IUsable::s_classId) == 0) {
            *ppInterface = static_cast<IUsable*>(&usable);
            return true;
        }
        return Entity::QueryInterface(classId, ppInterface);
    }
    UsableDouble usable;
};

}  // namespace test

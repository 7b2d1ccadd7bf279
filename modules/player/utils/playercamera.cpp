// The player's targeting camera: made when far, released when near or done.
#include "modules/player/utils/playercamera.h"

#include "common/assert.h"
#include "framework/core/camera/camerablender.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "modules/camera/targetingcamera.h"
#include "modules/player/player.h"

namespace {

float DistanceSq(const QvV3d& a, const QvV3d& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

CameraBlender* BlenderOf(const Player& player) {
    CameraManager* pCameras = CameraManager::GetSingletonPtr();
    return pCameras != nullptr ? pCameras->GetBlender(player.GetPlayerIndex()) : nullptr;
}

// The settings' description when they name one, else a default one: the
// player's kept one made anew in its place when his camera stack no longer
// holds it (the stack then pops it without destroying it), else a new one
// the stack destroys. Whether an aim holds it is the stack's answer: a
// release whose pop waits for the stack's update still holds it.
TargetingCameraInfo* MakeTargetingCamera(Player& player) {
    Guid guid{0, 0, 0, 0};
    if (const PlayerSettings* pSettings = player.GetSettings()) pSettings->GetTargetingCamera(guid);
    if (guid.IsNull()) {
        auto* pKept = static_cast<TargetingCameraInfo*>(player.GetKeptTargetingCamera());
        const CameraBlender* pBlender = BlenderOf(player);
        // Without a stack nothing would pop it, so nothing could tell when
        // an aim lets it go.
        if (pKept == nullptr || pBlender == nullptr || pBlender->HoldsCameraInfo(pKept)) return new TargetingCameraInfo;
        // Destroying it first lets go of whatever still pointed at the last
        // aim's description, as destroying it at the pop did.
        pKept->~TargetingCameraInfo();
        return ::new (static_cast<void*>(pKept)) TargetingCameraInfo;
    }
    Base* pSpawned = PlayerCamera::SpawnCameraEntity(&player, guid);
    return pSpawned != nullptr ? Base::QueryInterface<TargetingCameraInfo>(pSpawned, TargetingCameraInfo::s_classId)
                               : nullptr;
}

bool IsKept(const Player* pPlayer, const CameraInfo* pInfo) {
    return pPlayer != nullptr && pInfo != nullptr && pPlayer->GetKeptTargetingCamera() == pInfo;
}

}  // namespace

void PlayerCamera::UpdateTargetingCamera(Player* pPlayer, Entity* pTarget, TargetingCameraInfo** ppInfo) {
    if (pPlayer == nullptr || ppInfo == nullptr) return;
    const float distanceSq = pTarget != nullptr ? DistanceSq(pTarget->GetPosition(), pPlayer->GetPosition()) : -1.0f;
    const bool far = distanceSq > kNearDistanceSq;
    if (*ppInfo != nullptr) {
        if (!far) ReleaseTargetingCamera(pPlayer, ppInfo);
        return;
    }
    if (!far) return;
    TargetingCameraInfo* pTargetingCameraInfo = MakeTargetingCamera(*pPlayer);
    ZU_CHECK_MSG(pTargetingCameraInfo != nullptr, , "pTargetingCameraInfo");
    TargetingCameraSettings* pSettings = pTargetingCameraInfo->GetSettings();
    pSettings->m_player = pPlayer;
    pSettings->m_target = pTarget;
    PushOwnedCamera(pPlayer, pTargetingCameraInfo, kBlendTime, kBlendMode);
    if (IsKept(pPlayer, pTargetingCameraInfo)) pTargetingCameraInfo->SetDeleteOnPop(false);
    *ppInfo = pTargetingCameraInfo;
}

void PlayerCamera::ReleaseTargetingCamera(Player* pPlayer, TargetingCameraInfo** ppInfo) {
    if (ppInfo == nullptr || *ppInfo == nullptr) return;
    CameraInfo* pInfo = *ppInfo;
    *ppInfo = nullptr;
    PopOwnedCamera(pPlayer, &pInfo, kBlendTime, kBlendMode, 0);
}

void PlayerCamera::PrepareTargetingCamera(Player* pPlayer) {
    if (pPlayer == nullptr) return;
    // The description the player's aims make anew.
    if (pPlayer->GetKeptTargetingCamera() == nullptr) pPlayer->SetKeptTargetingCamera(new TargetingCameraInfo);
    CameraBlender* pBlender = BlenderOf(*pPlayer);
    if (pBlender == nullptr) return;
    // Any description of the kind makes the camera the blender keeps.
    TargetingCameraInfo prototype;
    pBlender->PrepareCamera(&prototype);
}

Base* PlayerCamera::SpawnCameraEntity(Entity* pStreamOwner, const Guid& guid) {
    SimManager* pSim = SimManager::GetSingletonPtr();
    if (pStreamOwner == nullptr || pSim == nullptr || guid.IsNull()) return nullptr;
    CAttributeHandler* pSpawned = pSim->SpawnEntity(guid, pSim->GetEntityStream(pStreamOwner));
    if (pSpawned == nullptr || (pSpawned->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_BASE) == 0) return nullptr;
    return static_cast<Base*>(pSpawned);
}

void PlayerCamera::PushOwnedCamera(Player* pPlayer, CameraInfo* pInfo, float blendTime, uint32_t blendMode) {
    if (pPlayer == nullptr || pInfo == nullptr) return;
    // The blender destroys it when it leaves the stack.
    pInfo->SetDeleteOnPop(true);
    if (CameraManager* pCameras = CameraManager::GetSingletonPtr())
        pCameras->PushCameraInfo(pPlayer->GetPlayerIndex(), pInfo, blendTime, blendMode);
}

void PlayerCamera::PopOwnedCamera(Player* pPlayer, CameraInfo** ppInfo, float blendTime, uint32_t blendMode,
                                  uint8_t startFlag) {
    if (ppInfo == nullptr || *ppInfo == nullptr) return;
    CameraInfo* pInfo = *ppInfo;
    *ppInfo = nullptr;
    CameraManager* pCameras = CameraManager::GetSingletonPtr();
    const uint32_t index = pPlayer != nullptr ? pPlayer->GetPlayerIndex() : 0;
    // Without a blender the push kept nothing, so the pop would not free it.
    if (pPlayer == nullptr || pCameras == nullptr || pCameras->GetBlender(index) == nullptr) {
        if (pInfo->GetDeleteOnPop()) delete pInfo;
        return;
    }
    pCameras->PopCameraInfo(index, pInfo, blendTime, blendMode, startFlag);
}

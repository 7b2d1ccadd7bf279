#pragma once

// PlayerWhirletSM ("playerWhirletStateTable"): the hero launches the remote
// gadget he holds and flies it. One unit is split off the held item and
// launched while the player plays the launch animation; then the player's
// view follows the gadget and the debug HUD shows its range and health.
// The flight ends on recall (disengage), on the use button or too long out
// of range (detonate), or when the gadget is destroyed; destruction beats
// detonation, which beats recall.
//
// Whatever ends the machine, its destruction restores the permission flags,
// pops the camera, hides the HUD panel and recalls a gadget that still
// flies. A gadget entity that vanishes makes every camera and HUD step do
// nothing and ends the machine. Asserted misuse (no held item, a split that
// is no gadget) leaves the machine without a gadget, and it ends at once.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

class Entity;
class Item;
class Whirlet;
class CameraInfo;

namespace TOVU::StateMachineSys {

class PlayerWhirletSM : public BoundMachine<PlayerWhirletSM, 0xEBCB421B, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerWhirletStateTable";
    static constexpr const char* kMachineName = "PlayerWhirletSM";
    static constexpr int32_t kUseItemButton = 5;
    static constexpr int32_t kRecallButton = 10;
    static constexpr float kCameraBlendTime = 0.5f;
    static constexpr uint32_t kCameraBlendType = 2;
    enum : uint32_t {
        kWhirletMsg_Disengage = 17,
        kWhirletMsg_Detonate = 18,
        kWhirletMsg_PushCamera = 19,
        kWhirletMsg_Launch = 20,
        kWhirletMsg_PlayIdle = 21,
        kWhirletMsg_UpdateHUD = 22,
    };
    enum : uint32_t {
        kWhirletCond_Recall = 9,
        kWhirletCond_OutOfRange = 10,
        kWhirletCond_Detonate = 11,
        kWhirletCond_Destroyed = 12,
        kWhirletCond_Gone = 13,
    };

    PlayerWhirletSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerWhirletSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // The gadget while its entity lives, else null.
    Whirlet* GetWhirlet() const;
    CameraInfo* GetCameraInfo() const { return m_pWhirletCameraInfo; }
    // Whether the out-of-range count runs, and since when.
    bool IsOutOfRangeTimed() const { return m_outOfRangeTimed; }
    uint32_t GetOutOfRangeStartTime() const { return m_outOfRangeStartTime; }

    // The use-item button went down this frame and the item is a gadget.
    static bool CanLaunch(Player* pPlayer, Item* pItem);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void PushCamera();
    void PopCamera();
    void ShowHUD();
    void HideHUD();
    bool OutOfRangeTooLong(uint32_t nowMs);

    SafePtr<Entity> m_whirlet;
    CameraInfo* m_pWhirletCameraInfo = nullptr;
    uint32_t m_outOfRangeStartTime = 0;
    // 0 is a valid game time, so the running count has its own flag.
    bool m_outOfRangeTimed = false;
};

}  // namespace TOVU::StateMachineSys

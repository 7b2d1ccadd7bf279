#pragma once

// The player using the item in hand (firing a gun, throwing, using a
// gadget) and holding it ready afterwards.
//
// PlayerUseItemSM ("playerUseItemStateTable") and PlayerUseItemIdleSM
// ("playerUseItemIdleStateTable") run under the upper body, so the legs
// keep moving; PlayerFullBodyUseItemSM ("playerFullBodyUseItemStateTable")
// and PlayerFullBodyUseItemIdleSM ("playerFullBodyUseItemIdleStateTable")
// run under the lower body and play on the whole body. A use machine lives
// for a whole burst: with an animation it registers the player's fire
// functor and waits for the animation's use event; without one it uses the
// item at once. An automatic item repeats while button 5 is held; any other
// acts once per press, a press during the shot queued one deep. A second
// fire functor is refused by the player and then not waited for.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

class Item;

namespace TOVU::StateMachineSys {

// What the two use machines share: the use flags, the end and repeat
// tests, the queued press and the wait for the use event.
class PlayerItemUseBaseSM : public PlayerSM {
public:
    enum : uint32_t { kUseFlag_Ready = 1, kUseFlag_AwaitUse = 2, kUseFlag_PressQueued = 4 };
    enum : uint32_t { STATE_FLAG_USING = 1 };
    static constexpr int32_t kUseButton = 5;

    // Sets state flag 1.
    PlayerItemUseBaseSM(uint32_t tableID, const TypedPtrData* pSMParams);
    // Empties the fire functor and resets state flag 1.
    ~PlayerItemUseBaseSM() override;

    uint32_t GetUseFlags() const { return m_useFlags; }

protected:
    bool UseDone() const;
    bool UseAgain() const;
    void QueuePress();
    // Registers the functor and waits for the use.
    void AwaitUse();
    // Stops what layered slot 0 plays, if anything.
    void StopLayered();

    uint32_t m_useFlags = kUseFlag_Ready;

private:
    static void OnItemUsed(void* pThis);
};

class PlayerUseItemSM : public BoundMachine<PlayerUseItemSM, PLAYERSM_UseItem, PlayerItemUseBaseSM> {
public:
    static constexpr const char* kTableName = "playerUseItemStateTable";
    static constexpr const char* kMachineName = "PlayerUseItemSM";
    enum : uint32_t {
        kUseMsg_StopLayered = 17,
        kUseMsg_StartAnim = 18,
        kUseMsg_UseNow = 19,
        kUseMsg_QueuePress = 20,
    };
    enum : uint32_t {
        kUseCond_HasAnim = 9,
        kUseCond_LayerFree = 10,
        kUseCond_Done = 11,
        kUseCond_Again = 12,
        kUseCond_Withdrawn = 13,
    };

    using BoundMachine::BoundMachine;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // The upper body's use request: an item in hand and button 5 (a gun
    // also needs rounds in its clip; held for an automatic one, else a
    // fresh press).
    static bool CanUseItem(Player* pPlayer);

    static bool BuildStateTable(IAllocator* pAllocator);
};

class PlayerFullBodyUseItemSM : public BoundMachine<PlayerFullBodyUseItemSM, PLAYERSM_FullBodyUseItem, PlayerItemUseBaseSM> {
public:
    static constexpr const char* kTableName = "playerFullBodyUseItemStateTable";
    static constexpr const char* kMachineName = "PlayerFullBodyUseItemSM";
    enum : uint32_t { kFullUseMsg_StopLayered = 17, kFullUseMsg_StartAnim = 18, kFullUseMsg_QueuePress = 19 };
    enum : uint32_t { kFullUseCond_Done = 11, kFullUseCond_Again = 12 };
    enum : uint32_t { UPPER_BODY_FLAGS = 15 };

    // Also takes the upper-body permissions, given back when it goes.
    PlayerFullBodyUseItemSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerFullBodyUseItemSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // The lower body's use request: nothing in use, reloading or switching,
    // an item with a full-body use animation (not class 0), then as
    // CanUseItem.
    static bool CanFullBodyUseItem(Player* pPlayer);
    // The whole-body use for an animation class; null for class 0.
    static const char* UseAnimFor(uint32_t animClass, bool crouched);

    static bool BuildStateTable(IAllocator* pAllocator);
};

class PlayerUseItemIdleSM : public BoundMachine<PlayerUseItemIdleSM, PLAYERSM_UseItemIdle, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerUseItemIdleStateTable";
    static constexpr const char* kMachineName = "PlayerUseItemIdleSM";
    static constexpr float kIdleTime = 1.0f;
    enum : uint32_t { kUseIdleMsg_Play = 17, kUseIdleMsg_Stop = 18 };
    enum : uint32_t { kUseIdleCond_NoAnim = 17 };

    using BoundMachine::BoundMachine;
    // Stops the layered idle.
    ~PlayerUseItemIdleSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    bool noIdleAnim = false;
};

class PlayerFullBodyUseItemIdleSM : public BoundMachine<PlayerFullBodyUseItemIdleSM, PLAYERSM_FullBodyUseItemIdle, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerFullBodyUseItemIdleStateTable";
    static constexpr const char* kMachineName = "PlayerFullBodyUseItemIdleSM";
    static constexpr float kIdleTime = 1.5f;
    enum : uint32_t {
        kFullIdleMsg_Play = 17,
        kFullIdleMsg_Retract = 18,
        kFullIdleMsg_StopLayered = 19,
        kFullIdleMsg_Crouch = 20,
    };
    enum : uint32_t { kFullIdleCond_Crouched = 18, kFullIdleCond_StandingPistol = 19 };

    // Takes upper-body use; gives back all four upper-body permissions.
    PlayerFullBodyUseItemIdleSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerFullBodyUseItemIdleSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // The held idle for an animation class.
    static const char* IdleAnimFor(uint32_t animClass, bool crouched);

    static bool BuildStateTable(IAllocator* pAllocator);
};

}  // namespace TOVU::StateMachineSys

#pragma once

// PlayerWallCoverSM ("playerWallCoverStateTable"): the hero's back to a
// wall. At a press of button 13 near a wall whose surface allows cover
// (CanEnterWallCover, the lower body's test) he runs to it (straight to a
// corner when one is in reach), sidesteps along it with the left stick
// (screen-relative: with the camera turned away the stick's sides swap),
// holds at its ends, locks to an outside corner and may lean out and shoot
// from it. The "Corner Camera" follows him. State flags 10 (in cover), 11
// (at a corner), 12 and 13 (the side he faces) show his state to the
// camera and the other machines.
//
// While it lives only aiming and inventory browsing stay allowed, the upper
// body leaves shots to this machine, and the environment cache runs only
// its backward test; at the end the three permission words are reopened
// whole and every cache test the cache had is enabled again.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/camera/wallcovercamera.h"
#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"
#include "vandre/src/qvvector.h"

namespace TOVU::StateMachineSys {

struct WallCoverEntry {
    QvV3d point{0, 0, 0};   // on the wall face
    QvV3d normal{0, 0, 0};  // out of the wall, toward the player
    float distance = 0.0f;  // from the probe start to the point
    uint32_t along = 0;     // 1 when the wall tangent (-n.z, 0, n.x) points the player's way
};

// The cover camera: a wall-cover camera description for the player's side
// and the wall's normal.
class CornerCameraInfo : public WallCoverCameraInfo {
public:
    CornerCameraInfo(Player* pPlayer, uint32_t side, const QvV3d& normal);
};

class PlayerWallCoverSM : public BoundMachine<PlayerWallCoverSM, PLAYERSM_WallCover, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerWallCoverStateTable";
    static constexpr const char* kMachineName = "PlayerWallCoverSM";
    static constexpr int32_t kCoverButton = 13;
    static constexpr int32_t kFireButton = 5;
    static constexpr uint32_t kCoverProperty = 0x20;
    static constexpr uint32_t kShotHoldMs = 500;
    enum : uint32_t {
        FLAG_VALIDCORNERPOS = 1,
        FLAG_STICK_SIDEWAYS = 2,
        FLAG_ENTRY_DONE = 4,
        FLAG_ENTRY_RUN = 8,
        FLAG_ENTRY_RUN_TO_CORNER = 16,
        FLAG_SHOT_PENDING = 64,
        FLAG_WALL_LOST = 128,
        FLAG_ATBOUNDARY = 256,
    };
    enum : uint32_t { SIDE_LEFT = 1, SIDE_RIGHT = 2 };
    enum : uint32_t {
        STATE_FLAG_IN_COVER = 10,
        STATE_FLAG_AT_CORNER = 11,
        STATE_FLAG_SIDE_LEFT = 12,
        STATE_FLAG_SIDE_RIGHT = 13,
    };
    enum : uint32_t {
        kCoverMsg_Walk = 17,
        kCoverMsg_Side,
        kCoverMsg_EntryDone,
        kCoverMsg_EntryRun,
        kCoverMsg_EntryRunToCorner,
        kCoverMsg_FindCorner,
        kCoverMsg_CornerCheck,
        kCoverMsg_AtCorner,
        kCoverMsg_WallEnd,
        kCoverMsg_AtBoundary,
        kCoverMsg_Camera,
        kCoverMsg_Settle = 30,
        kCoverMsg_RunToCover,
        kCoverMsg_Idle,
        kCoverMsg_StartWalk,
        kCoverMsg_StopWalk,
        kCoverMsg_WalkAnim,
        kCoverMsg_LeanOut,
        kCoverMsg_Shot,
        kCoverMsg_BackToCover,
        kCoverMsg_LeaveFromShot,
    };
    enum : uint32_t {
        kCoverCond_Leave = 9,
        kCoverCond_Move,
        kCoverCond_Stop,
        kCoverCond_LockToCorner,
        kCoverCond_WallLost,
        kCoverCond_LeanOut,
        kCoverCond_ShootAgain,
        kCoverCond_StopShooting,
    };

    PlayerWallCoverSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerWallCoverSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // A fresh press of button 13 and a flat cover wall in front within the
    // settings' search distance and angle; fills the entry.
    static bool CanEnterWallCover(Player* pPlayer, EnvCollisionCache* pCache, WallCoverEntry* pEntry);
    void SetEntry(const WallCoverEntry& entry);

    // The animation of a message for the held item class and side; null
    // for none (the shots need a gun).
    static const char* AnimFor(uint32_t messageID, uint32_t animClass, uint32_t side);

    uint32_t GetSide() const { return m_side; }
    uint32_t GetFlags() const { return m_flags; }
    const QvV3d& GetCornerPos() const { return m_cornerPos; }
    const WallCoverEntry& GetEntry() const { return m_entry; }
    CameraInfo* GetCoverCameraInfo() const { return m_pCoverCameraInfo; }

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    bool Test(uint32_t bit) const { return (m_flags & bit) != 0; }
    void Set(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    void SideFromStick();
    bool FindCorner();
    void CornerCheck();
    bool IsWallBehind();
    void WallEndCheck();
    void PushCoverCamera();
    void PopCoverCamera();
    void Settle();
    void PlayCoverAnim(uint32_t messageID);
    bool ShouldLockToCorner() const;
    bool CanSidestep();
    bool FireButton() const;
    static void OnFire(void* pMachine);

    WallCoverEntry m_entry;
    QvV3d m_entryTarget{0, 0, 0};
    QvV3d m_entryFacing{0, 0, 0};
    QvV3d m_cornerPos{0, 0, 0};
    QvV3d m_boundaryPos{0, 0, 0};
    uint32_t m_savedEnvTests = 0;
    uint32_t m_lastShotTime = 0;
    CameraInfo* m_pCoverCameraInfo = nullptr;
    uint32_t m_side = SIDE_LEFT;
    uint32_t m_boundarySide = 0;
    uint32_t m_flags = 0;
};

}  // namespace TOVU::StateMachineSys

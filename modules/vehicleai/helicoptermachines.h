#pragma once

// The helicopter's flight and combat machines. HelicopterAISM binds a
// machine to the helicopter and its brain. The civilian machine flies the
// roads with a follow-graph child once a road-graph node is in reach (and
// keeps its last inputs until then); the combat machine flies as a
// civilian until the knowledge names a target, then chases it. The
// follow-graph machine flies at the road navigator's target point, raised
// to the road's lowest flying height, at a speed of the road or a fixed
// one. The chase flies at the target's predicted position, matching its
// speed when close, fires the weapons the brain's mask allows, flies to
// where it last saw the target while that is in view ahead, and follows it
// over the roads otherwise. The face-attack machine turns the helicopter
// at its own height toward a target and fires; it leaves the thrust to its
// parent. Sight tests are rationed: every 0.1 s in the chase, 0.15 s in
// the face attack.
//
// A machine made for a vehicle that answers no "Helicopter", or for a
// brain that is no helicopter brain, asserts "m_pHelicopter" and flies
// nothing. Main thread only, inside the brain's tick.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/vehicleai/vehicleaism.h"
#include "vandre/src/qvvector.h"

class Entity;
class Helicopter;
class HelicopterBrain;
class Road;

namespace TOVU::StateMachineSys {

constexpr uint32_t kCivilianHelicopterStateMachineID = 0x6724AFFA;
constexpr uint32_t kCombatHelicopterStateMachineID = 0xD2B3F19F;
constexpr const char* kCivilianHelicopterMainTable = "civilianHelicopterMainTable";
constexpr const char* kCombatHelicopterMainTable = "combatHelicopterMainTable";

class HelicopterAISM : public VehicleAISM {
public:
    static constexpr uint32_t kClassID = 0x91308CCE;

    HelicopterAISM(uint32_t tableID, const VehicleSMParams* pSMParams);
    ~HelicopterAISM() override = default;

    uint32_t GetClassID() const override { return kClassID; }
    Helicopter* GetHelicopter() const { return m_pHelicopter; }
    // Null when the machine cannot fly (no helicopter or helicopter brain).
    HelicopterBrain* GetHelicopterBrain() const { return m_pHelicopter != nullptr ? m_pHelicopterBrain : nullptr; }

protected:
    // The brain's requests in one step.
    void Fly(const QvV3d& thrust, float steering);
    // The thrust toward the point at the speed (vertically the helicopter's
    // most) and the yaw toward `face`, handed to the brain.
    void FlyTo(const QvV3d& aim, float speed, const QvV3d& face);
    // The speed of a speed mode: fixed in mode 2, else the road's limit
    // (times the driving attributes' fraction) in mode 0 and its maximum in
    // mode 1; without a road `noRoadLimit` in mode 0, `noRoadMax` in mode 1.
    float ModeSpeed(uint32_t mode, float fixedSpeed, const Road* pRoad, float noRoadLimit, float noRoadMax) const;
    // A follow-graph child heads for the knowledge's target, at the road's
    // maximum speed while there is one; any other child is left alone.
    void HeadFollowGraphChildForTarget(StateMachine* pChild);
    // Game milliseconds in seconds.
    static float Seconds(uint32_t gameTimeMs) { return float(gameTimeMs) / 1000.0f; }

    Helicopter* m_pHelicopter = nullptr;
    HelicopterBrain* m_pHelicopterBrain = nullptr;
};

// Which weapon bits fire next after `current` fired, from the mask: with
// `random` true, a draw below 0.3 picks both launchers first.
uint32_t NextLauncherBits(uint32_t current, uint32_t mask, bool random);

class CivilianHelicopterStateMachine : public BoundMachine<CivilianHelicopterStateMachine, kCivilianHelicopterStateMachineID, HelicopterAISM> {
public:
    enum : uint32_t { MSG_FIND_GRAPH = 11, MSG_FIND_GRAPH_TICK = 12, COND_GRAPH_FOUND = 12 };

    using BoundMachine::BoundMachine;
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
};

class CombatHelicopterStateMachine : public BoundMachine<CombatHelicopterStateMachine, kCombatHelicopterStateMachineID, HelicopterAISM> {
public:
    enum : uint32_t { COND_HAS_TARGET = 12, COND_NO_TARGET = 13 };

    using BoundMachine::BoundMachine;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
};

class HelicopterFollowGraphStateMachine : public BoundMachine<HelicopterFollowGraphStateMachine, 0xCBDD9ACF, FollowGraphMachine<HelicopterAISM>> {
public:
    static constexpr const char* kTableName = "helicopterFollowGraphTable";
    static constexpr float kNoRoadSpeed = 67.07317f;  // 150 mph
    static constexpr float kLookAhead = 3.0f;
    enum : uint32_t {
        MSG_FIND_START = 11,
        MSG_FLY = 12,
        MSG_START_FLY = 13,
        COND_NO_START = 12,
        COND_BLOCKED = 13,
    };

    using BoundMachine::BoundMachine;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

protected:
    // The navigator step and the flight at its target point; false (the
    // machine removed) when the navigator could not move.
    bool FlyTick(float delta);
};

class HelicopterChaseStateMachine : public BoundMachine<HelicopterChaseStateMachine, 0x1DDBE280, HelicopterAISM> {
public:
    static constexpr const char* kTableName = "helicopterChaseTable";
    static constexpr float kSightInterval = 0.1f;
    static constexpr float kSightRaise = 5.0f;
    static constexpr float kNoRoadRaise = 5.5f;
    static constexpr float kCloseSq = 148.72101f;  // 12.195 m (40 ft)
    static constexpr float kNearSq = 594.88403f;   // 24.39 m (80 ft)
    static constexpr float kCloseSlower = 2.2357724f;  // 5 mph
    static constexpr float kDropRangeSq = 9.0f;
    static constexpr float kDropSpeed = 1.0f;
    enum : uint32_t {
        MSG_RESET_SIGHT = 11,
        MSG_FOLLOW_ROADS = 12,
        MSG_START_SEEK = 13,
        MSG_SEEK = 14,
        MSG_START_LAST = 15,
        MSG_SEEK_LAST = 16,
        MSG_DONE = 17,
        COND_ALWAYS = 12,
        COND_LOST = 17,
        COND_LAST_VALID = 18,
        COND_LAST_INVALID = 20,
    };

    HelicopterChaseStateMachine(uint32_t tableID, const VehicleSMParams* pSMParams);
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // Whether the target is in sight at game time `t` (seconds); the clear
    // line is asked at most every 0.1 s.
    bool IsInSight(float t);
    // The speed of the seek at horizontal squared distance `h` from a
    // target moving at `targetSpeed`.
    static float SeekSpeed(float h, float targetSpeed, float maxSpeed);
    const QvV3d& GetLastValidPosition() const { return m_lastValidPosition; }
    bool IsLastPositionReachable() const { return m_lost != 0; }
    uint32_t GetWeaponBits() const { return m_weaponBits; }

private:
    void UpdateSight(float t);
    // The aim's height within the current road's band over the navigator's
    // target point, when the road step found a road; false otherwise.
    bool RoadHeight(float delta, float* pY, float wantedY);
    void Seek(Entity* pTarget, float delta);
    void SeekLastPosition(float delta);

    QvV3d m_lastValidPosition{0.0f, 0.0f, 0.0f};
    float m_lastCheckTime = -1.0f;
    uint32_t m_seen = 0;
    uint32_t m_lost = 0;
    uint32_t m_weaponBits = 0;
};

class HelicopterFaceAttackTargetStateMachine : public BoundMachine<HelicopterFaceAttackTargetStateMachine, 0x591399F6, HelicopterAISM> {
public:
    static constexpr const char* kTableName = "helicopterFaceAttackMainTable";
    static constexpr float kSightInterval = 0.15f;
    static constexpr float kDropRangeSq = 64.0f;
    enum : uint32_t { MSG_ATTACK = 11, COND_NO_TARGET = 12 };

    HelicopterFaceAttackTargetStateMachine(uint32_t tableID, const VehicleSMParams* pSMParams);
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    void SetTarget(Entity* pTarget) { m_target = pTarget; }
    Entity* GetTarget() const { return m_target.Get(); }
    uint32_t GetWeaponBits() const { return m_weaponBits; }

private:
    void Attack(float t);

    SafePtr<Entity> m_target;
    uint32_t m_weaponBits = 0;
    float m_lastCheckTime = 0.0f;
    uint32_t m_visible = 0;
};

// Each returns at once when its table is registered; true when it exists.
bool BuildCivilianHelicopterMainTable();
bool BuildCombatHelicopterMainTable();
bool BuildHelicopterFollowGraphTable();
bool BuildHelicopterChaseTable();
bool BuildHelicopterFaceAttackMainTable();

}  // namespace TOVU::StateMachineSys

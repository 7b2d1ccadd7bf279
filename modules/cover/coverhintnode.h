#pragma once

// Cover hint nodes: places a level designer marks where a character can take
// cover, with the cone it protects, the enemy distances at which it is worth
// using and how it is used (crouching, or stepping out to a side). Nodes are
// found by the cover manager and reserved by the characters that run to
// them. A node a level places is active unless its flags say it starts
// inactive, or it has a toggle message and no flags: it then waits for the
// toggle. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/entity/base.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "modules/npc/combatknowledge.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

class Entity;
class KnowledgeRecord;
class Sentient;

class CoverHintNode : public Base {
public:
    static const ClassID s_classId;  // "CoverHintNode"

    enum CoverType : uint32_t {
        COVER_TYPE_CROUCH = 1,
        COVER_TYPE_RIGHT_STANDING = 2,
        COVER_TYPE_LEFT_STANDING = 4,
        COVER_TYPE_LEFT_AND_RIGHT_STANDING = 8,
    };
    enum : uint32_t {
        CMD_TOGGLE_MSG = 0,
        CMD_YAW_ANGLE = 1,
        CMD_PITCH_ANGLE = 2,
        CMD_MIN_DISTANCE = 3,
        CMD_MAX_DISTANCE = 4,
        CMD_COVER_TYPE = 5,
        CMD_FLAGS = 6,
        CMD_EXTRA = 7,
    };
    enum : uint32_t { FLAG_START_INACTIVE = 1, STATE_IN_USE = 1, STATE_CALLBACK = 2 };
    // What an NPC may do at the node besides standing in it: vault over it
    // toward an enemy rushing it, dive-roll into it, and die of a shot taken
    // mid-vault. A hurdle death disables vaulting for the rest of the level.
    enum : uint32_t { FLAG_CAN_HURDLE = 2, FLAG_CAN_ROLL_INTO = 4, FLAG_HURDLE_DEATH = 8, STATE_HURDLE_DISABLED = 4 };

    // How far a standing node's step-out positions lie to its sides.
    static constexpr float kPeekOffset = 2.25f;
    // The space a character takes at the node, around its floor position.
    static constexpr float kHalfWidth = 0.6096f;
    static constexpr float kHeight = 1.8288f;

    using Callback = void (*)(Entity*);

    explicit CoverHintNode(const AttributePacket* pPacket);
    ~CoverHintNode() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;

    uint32_t GetCoverType() const { return m_eCoverType; }
    // From the sheltered side over the cover toward the threat.
    const QvV3d& GetFacing() const { return m_matrix.at; }
    const QvV3d& GetSideDirection() const { return m_matrix.right; }
    bool IsCrouchCover() const { return (m_eCoverType & COVER_TYPE_CROUCH) != 0; }
    bool CanHurdle() const { return (m_flags & FLAG_CAN_HURDLE) != 0 && (m_state & STATE_HURDLE_DISABLED) == 0; }
    bool CanRollInto() const { return (m_flags & FLAG_CAN_ROLL_INTO) != 0; }
    bool IsHurdleDeath() const { return (m_flags & FLAG_HURDLE_DEATH) != 0; }
    void SetHurdleEnabled(bool enabled) {
        m_state = enabled ? (m_state & ~uint32_t{STATE_HURDLE_DISABLED}) : (m_state | STATE_HURDLE_DISABLED);
    }
    const QvV3d& GetPeekPos() const;
    // Side 1 is the right-hand position, any other the left-hand one.
    const QvV3d& GetPeekPos(int32_t side) const;
    const QvV3d& GetPosition() const { return m_matrix.pos; }
    const QvMatrix& GetMatrix() const { return m_matrix; }
    const QvV3d& GetBoundsMin() const { return m_boundsMin; }
    const QvV3d& GetBoundsMax() const { return m_boundsMax; }

    bool InUse() const { return (m_state & STATE_IN_USE) != 0; }
    bool InUseBy(const Entity* pCharacter) const { return InUse() && m_pUser.GetPtr() == pCharacter; }
    void SetInUse(bool inUse, Entity* pCharacter);
    Entity* GetUser() const { return m_pUser.GetPtr(); }
    bool CanUse(const Entity* pCharacter) const;
    bool IsAtNode(const QvV3d& point) const;

    bool ProvidesCoverFrom(const QvV3d& enemy, bool allowFar) const;
    bool ProvidesCoverFromKnownEnemies(const CombatKnowledge* pKnowledge, const Entity* pOwner) const;
    // The same test over enemy positions gathered beforehand, each with its
    // allow-far flag.
    bool ProvidesCoverFromAll(const QvV3d* pEnemies, const bool* pAllowFar, uint32_t count) const;
    bool ProvidesCoverFromRecord(const KnowledgeRecord* pRecord, const Entity* pOwner) const;
    bool IsCompromised(const Sentient* pNpc, const CombatKnowledge* pKnowledge) const;
    // A record's character that is still there and, being a character, alive.
    static bool IsLiveEnemy(Entity* pEnemy);

    // Places the node as a level would and activates it; the type is stored
    // as given.
    void Setup(const QvMatrix& matrix, float yawDegrees, float pitchDegrees, uint32_t coverType);
    void SetCoverDistances(float minDistance, float maxDistance);
    void SetAssociatedEntity(Entity* pEntity) { m_pAssociatedEntity = pEntity; }
    Entity* GetAssociatedEntity() const { return m_pAssociatedEntity.GetPtr(); }
    void SetCallback(Callback callback, Entity* pCallbackEnt);
    void FireCallback();

    float GetCoverYawAngleCos() const { return m_fCoverYawAngleCos; }
    float GetCoverPitchAngleCos() const { return m_fCoverPitchAngleCos; }
    float GetMinCoverDistanceSq() const { return m_fMinCoverDistanceSq; }
    float GetMaxCoverDistanceSq() const { return m_fMaxCoverDistanceSq; }
    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetExtra() const { return m_extra; }
    uint32_t GetState() const { return m_state; }

    // Read and written by the NPC cover logic.
    uint32_t m_numKills = 0;
    float m_fLastKillTime = -1.0f;

    static void RegisterClass();

private:
    void Place(const QvMatrix& matrix);
    void UpdatePeekPositions();
    void SetActive(bool active);
    void ReleaseToggle();

    QvMatrix m_matrix;
    float m_fCoverYawAngleCos = 0.8660254f;
    float m_fCoverPitchAngleCos = 0.9848077f;
    float m_fMinCoverDistanceSq = 36.0f;
    float m_fMaxCoverDistanceSq = 576.0f;
    uint32_t m_eCoverType = COVER_TYPE_CROUCH;
    QvV3d m_boundsMin{0.0f, 0.0f, 0.0f};
    QvV3d m_boundsMax{0.0f, 0.0f, 0.0f};
    Callback m_pCallback = nullptr;
    SafePtr<Entity> m_pCallbackEnt;
    SafePtr<Entity> m_pAssociatedEntity;
    SafePtr<Entity> m_pUser;
    CEventId m_toggleMsg;
    uint32_t m_flags = 0;
    bool m_flagsGiven = false;  // a packet carried the flags command
    uint32_t m_extra = 0;
    uint32_t m_state = STATE_CALLBACK;
    QvV3d m_peekPos{0.0f, 0.0f, 0.0f};
    QvV3d m_peekPosLeft{0.0f, 0.0f, 0.0f};
};

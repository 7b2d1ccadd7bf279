#pragma once

// The targeting manager: per target type, the list of the entities that may
// be targeted now, and for any user (the player on foot, the player's
// vehicles) the choice of that user's current target.
//
// Targetable entities register a TargetingInfo under a target type while
// they are targetable and remove it when they stop being so; the manager
// keeps a copy in a list whose nodes come from one pool made at
// construction, so registration never touches the heap. A user owns one
// TargetingState per targeting purpose and a constant TargetingModeParameters
// per mode; each update it lets the manager set the viewer
// (PrepareTargeting, or sets the viewer itself) and runs UpdateTargeting,
// which keeps the held target while it stays a visible candidate, or builds,
// scores and sorts the candidates and takes the best one in line of sight.
// An update allocates nothing while the candidates fit the culled list's
// reserved capacity.
//
// Failures: a target type out of range, a state without mode parameters, a
// camera viewer for a user that is not a player and an exhausted node pool
// assert and change nothing. Main thread only (the users' logic ticks).

#include <cstdint>
#include <vector>

#include "common/safeptr.h"
#include "common/singleton.h"
#include "framework/core/entity/entity.h"
#include "vandre/src/qvvector.h"

class FastPoolIAllocator;
struct TargetingModeParameters;

// The record an entity registers. The manager keeps a copy; safe pointers
// to the copy (a state's m_targetInfo) empty when it is removed.
class TargetingInfo : public SafePtrTarget {
public:
    // False rejects the candidate; setting *pSkipLineOfSight asks for
    // selection without a line-of-sight test.
    typedef bool (*FilterFn)(Entity* pTarget, Entity* pUser, const TargetingModeParameters* pMode,
                             bool* pSkipLineOfSight);
    // Adjusts in place the point, which arrives holding the entity's position.
    typedef void (*GetPositionFn)(Entity* pTarget, Entity* pUser, uint32_t purpose, QvV3d* pPoint);

    enum : uint32_t {
        POSITION_TEST = 0,      // range, angles, score and line of sight
        POSITION_SELECTED = 1,  // the point a state keeps for its target
    };

    explicit TargetingInfo(Entity* pEntity = nullptr) : pTarget(pEntity) {}
    // The entity and the two functions; the copy has no safe pointers of its own.
    TargetingInfo(const TargetingInfo& other)
        : SafePtrTarget(), pTarget(other.pTarget), pfnFilter(other.pfnFilter), pfnGetPosition(other.pfnGetPosition) {}
    TargetingInfo& operator=(const TargetingInfo&) = delete;
    ~TargetingInfo() override = default;

    // The entity's position, adjusted by pfnGetPosition when set; false (the
    // point untouched) when the entity is gone.
    bool GetTargetPosition(Entity* pUser, uint32_t purpose, QvV3d* pPoint) const;

    SafePtr<Entity> pTarget;
    FilterFn pfnFilter = nullptr;
    GetPositionFn pfnGetPosition = nullptr;
};

struct CulledTarget {
    enum : uint32_t {
        CULLED_BEHIND = 1,             // behind the viewer's at axis
        CULLED_SKIP_LINE_OF_SIGHT = 2, // the filter asked for selection without a ray
    };
    TargetingInfo* pInfo;
    float score;
    uint32_t flags;
};

// True when the first goes before the second.
typedef bool (*CompareCulledTargetsFn)(const CulledTarget& a, const CulledTarget& b);
// In front before behind, or a lower score first. The two rules can disagree,
// so this is no strict ordering: the manager's sort stays in bounds for it.
bool CompareCulledTargets(const CulledTarget& a, const CulledTarget& b);

struct TargetingModeParameters {
    enum : uint32_t {
        SCORE_ANGLE = 0,
        SCORE_DISTANCE = 1,
    };
    enum : uint32_t {
        TARGETING_FRONT = 1,             // horizontal angle from the at axis (also with neither 1 nor 2)
        TARGETING_BEHIND = 2,            // alone: from the reversed at axis; with 1: either way
        TARGETING_NO_LINE_OF_SIGHT = 4,  // every line-of-sight test passes
        TARGETING_FROM_CAMERA = 8,       // the viewer is the player's camera
    };

    uint32_t targetType;
    float range;  // metres; negative: no limit
    float maxHorizontalAngle;  // radians
    float maxVerticalAngle;    // radians
    uint32_t loseTargetTime;   // milliseconds, unsigned compare
    uint32_t scoreType;
    uint32_t flags;
    CompareCulledTargetsFn pfnCompare;  // null: CompareCulledTargets
};

// One targeting purpose of one user; the defaults are the user's to keep.
struct TargetingState {
    enum : uint32_t { REQUEST_NEXT_TARGET = 1 };
    enum : uint32_t {
        TARGET_CHANGED = 1,
        TARGET_SEEN = 2,
    };

    // Both the target and its record still live.
    bool HasTarget() const { return m_target.Get() != nullptr && m_targetInfo.Get() != nullptr; }
    Entity* GetTarget() const { return m_target.Get(); }

    const TargetingModeParameters* m_modeParameters = nullptr;
    float m_rangeScale = -1.0f;  // 0 or more: multiplies the mode's range
    Entity* m_pUser = nullptr;
    QvV3d m_position = {0.0f, 0.0f, 0.0f};
    QvV3d m_at = {0.0f, 0.0f, 1.0f};
    QvV3d m_up = {0.0f, 1.0f, 0.0f};
    QvV3d m_right = {1.0f, 0.0f, 0.0f};
    uint32_t m_requests = 0;
    SafePtr<Entity> m_target;
    SafePtr<TargetingInfo> m_targetInfo;
    QvV3d m_targetPosition = {0.0f, 0.0f, 0.0f};
    uint32_t m_resultFlags = 0;
    uint32_t m_lastSeenTime = 0;  // game milliseconds; 0 while no target is held
};

class TargetingManager : public Singleton<TargetingManager> {
public:
    // The level services pass 6, 128 and 64: the pool holds listPoolSize + 3
    // nodes, one of which heads each type's list.
    TargetingManager(uint32_t maxTargetTypes, uint32_t listPoolSize, uint32_t maxCulledTargets);
    // Destroys every record, which empties the users' m_targetInfo.
    ~TargetingManager() override;
    TargetingManager(const TargetingManager&) = delete;
    TargetingManager& operator=(const TargetingManager&) = delete;

    // Appends a copy (duplicates allowed); false when the type is out of
    // range or the pool is exhausted.
    bool AddTarget(const TargetingInfo& info, uint32_t targetType);
    // Removes the first record of the type naming the entity; true when one went.
    bool RemoveTarget(Entity* pEntity, uint32_t targetType);

    // The viewer: the player's camera with TARGETING_FROM_CAMERA, else the
    // user's eye point and body axes.
    void PrepareTargeting(Entity* pUser, TargetingState& state);
    void UpdateTargeting(TargetingState& state);

    // What an update works with, for tests and development displays.
    bool IsCandidate(const TargetingState& state, TargetingInfo& info, uint32_t* pFlags) const;
    float ScoreTarget(const TargetingState& state, TargetingInfo& info) const;
    bool HasLineOfSight(const TargetingState& state, TargetingInfo& info) const;
    const std::vector<CulledTarget>& GetCulledTargets() const { return m_culledTargetList; }
    uint32_t GetMaxTargetTypes() const { return m_maxTargetTypes; }
    // Records registered under all types together, and how many more fit.
    uint32_t GetTargetCount() const;
    uint32_t GetFreeNodeCount() const;

private:
    struct ListNode;

    // The candidate test, with the offset from the viewer to the test point.
    bool TestCandidate(const TargetingState& state, TargetingInfo& info, uint32_t* pFlags, QvV3d* pOffset) const;
    void Acquire(TargetingState& state);
    void BuildCulledList(TargetingState& state);
    void SortCulledList(const TargetingModeParameters& mode);
    void SelectTarget(TargetingState& state);
    void Take(TargetingState& state, TargetingInfo& info);
    ListNode* NewNode(Entity* pEntity);
    void FreeNode(ListNode* pNode);

    FastPoolIAllocator* m_pTargetListAllocator = nullptr;
    uint8_t* m_pPoolRegion = nullptr;
    uint32_t m_maxTargetTypes = 0;
    ListNode** m_targetList = nullptr;  // each list's head node; its ring holds the records
    std::vector<CulledTarget> m_culledTargetList;
    uint32_t m_maxCulledTargets = 0;
};

#pragma once

// Disturbances: the shared record of something NPCs heard, where and when,
// counted by the knowledges that hold it. NPCs that hear one event in the
// same frame share one record, so the search of the place is coordinated:
// it remembers which ways out of the nearest graph node were already
// chosen and whether someone went to look.
//
// The manager is a game-wide service. Records and list cells come from two
// fixed pools of 10 shared by the whole program (made on first use, kept to
// its end), so at most 10 disturbances live at once; when all ten are taken
// the pool reports and AddDisturbance answers null, which callers accept.
// Game update thread only.

#include <cstdint>
#include <list>

#include "common/singleton.h"
#include "common/stdallocator.h"
#include "graph/navgraph.h"
#include "vandre/src/qvvector.h"

class NPC;

class Disturbance {
public:
    enum : uint32_t { DISTURBANCE_INVESTIGATED = 0x1 };
    // The connections that can carry a search bit.
    static constexpr uint32_t kSearchBits = 32;

    Disturbance(uint32_t kind, const QvV3d& position, float time)
        : m_position(position), m_kind(kind), m_time(time) {}

    // Kinds 9 to 11 alarm at once.
    bool IsAlarmingKind() const { return m_kind >= 9 && m_kind <= 11; }
    // Kinds 2, 3 and 10 turn the investigating NPC toward the place first.
    bool IsTurnTowardsKind() const { return m_kind == 2 || m_kind == 3 || m_kind == 10; }

    // The graph node nearest to the place, found on first use: the nearest
    // the NPC's proxy can use, else the plain nearest. Empty without a graph.
    const GraphNodeHandle& GetNearestNode(NPC* pNPC);
    // The far node of a connection of the nearest node not yet chosen for
    // searching, from a random start; the connection pointing most behind
    // the NPC's facing is marked chosen first, so it is never picked. When
    // every connection was chosen, the one of the random start. Writes and
    // answers `out`, empty when there is no nearest node.
    GraphNodeHandle& GetNextSearchNode(GraphNodeHandle& out, NPC* pNPC);
    void SetInvestigated() { m_flags |= DISTURBANCE_INVESTIGATED; }

    const QvV3d& GetPosition() const { return m_position; }
    uint32_t GetKind() const { return m_kind; }
    float GetTime() const { return m_time; }
    uint32_t GetRefCount() const { return m_refCount; }
    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetSearchedConnections() const { return m_searchedConnections; }

private:
    friend class DisturbanceManager;

    QvV3d m_position;
    uint32_t m_kind;
    float m_time;
    uint32_t m_refCount = 0;
    GraphNodeHandle m_nearestNode;
    uint32_t m_searchedConnections = 0;
    uint32_t m_flags = 0;
};

class DisturbanceManager : public Singleton<DisturbanceManager> {
public:
    static constexpr uint32_t kPoolSize = 10;
    // Same event: same kind, the same time exactly, positions this close.
    static constexpr float kSamePlace = 1.1920929e-7f;

    DisturbanceManager();
    // Frees every listed disturbance whatever its count.
    ~DisturbanceManager() override;

    // The listed disturbance of the same event, else a new one appended;
    // its count is not changed. Null when the pool has no record left.
    Disturbance* AddDisturbance(uint32_t kind, const QvV3d& position, float time);
    // Both assert "FindDisturbance(pDisturbance)" and change nothing for a
    // record not listed. The Release that reaches 0 frees the record.
    void AddRef(Disturbance* pDisturbance);
    void Release(Disturbance* pDisturbance);
    // The same pointer when listed, else null.
    Disturbance* FindDisturbance(const Disturbance* pDisturbance) const;

    uint32_t GetCount() const { return static_cast<uint32_t>(m_disturbances.size()); }

private:
    void Free(Disturbance* pDisturbance);

    std::list<Disturbance*, StlIAllocatorAdapter<Disturbance*>> m_disturbances;
};

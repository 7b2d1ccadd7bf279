#pragma once

// The active cover hint nodes of a level and the search for the cover a
// character should run to. The active list takes its entries from a pool
// made once with the manager, so nodes switch on and off during play
// without touching the heap; the list keeps one entry for itself, so a pool
// of n entries holds n - 1 active nodes. Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/memory/fastpool.h"
#include "physics/shapequery.h"
#include "vandre/src/qvvector.h"

class CombatKnowledge;
class CoverHintNode;
class Entity;
class Sentient;

class CoverHintNodeManager : public Singleton<CoverHintNodeManager>, public CEventHandler {
public:
    // The user, its gun and one node's associated entity.
    static constexpr uint32_t c_maxExclude = 3;
    // Another character this near a node takes it.
    static constexpr float kCrowdRadius = 2.0f;

    explicit CoverHintNodeManager(uint32_t capacity);
    ~CoverHintNodeManager() override;
    CoverHintNodeManager(const CoverHintNodeManager&) = delete;
    CoverHintNodeManager& operator=(const CoverHintNodeManager&) = delete;

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetNumActive() const { return m_numActive; }

    bool Contains(const CoverHintNode* pNode) const;
    // Appends the node (again, when it is already listed). A full pool
    // reports and adds nothing.
    void Add(CoverHintNode* pNode);
    // Removes every entry of the node.
    void Remove(const CoverHintNode* pNode);

    // The nearest usable node in the band [minDistSq, maxDistSq) whose type
    // is in the mask, that no other character crowds, that covers the user
    // from every known enemy and that nothing but the user, its gun and the
    // node's own entity fills; null when none. Equal distances keep the
    // earlier node.
    CoverHintNode* FindCoverNode(Sentient* pUser, const CombatKnowledge* pKnowledge, float maxDistSq,
                                 float minDistSq, float unused, uint32_t typeMask);
    bool IsNodeBlocked(const CoverHintNode* pNode, Entity* const* pExcluded, uint32_t numExcluded) const;
    CoverHintNode* FindNearestNode(const QvV3d& point) const;
    void ReserveNodesInBox(const QvV3d& boxMin, const QvV3d& boxMax);
    void FreeNodesInBox(const QvV3d& boxMin, const QvV3d& boxMax);

    void SetDebug(bool debug) { m_bDebug = debug; }
    bool GetDebug() const { return m_bDebug; }
    void HandleEvents(const CMsg& msg) override;
    // The two debug drawings as seen from the viewer's position.
    void DrawDebug(const QvV3d& viewer) const;

    // The active nodes in list order.
    template <typename F>
    void ForEachActive(F&& f) const {
        for (const Entry* e = m_pHead->next; e != m_pHead; e = e->next) f(e->node);
    }

private:
    struct Entry {
        Entry* prev;
        Entry* next;
        CoverHintNode* node;
    };

    ShapeQueryBase* BlockQuery() const;

    uint32_t m_capacity;
    mutable ShapeQueryBase m_blockQuery;
    void* m_pRegion = nullptr;
    FastPool m_pool;
    Entry* m_pHead = nullptr;
    uint32_t m_numActive = 0;
    bool m_bDebug = false;
};

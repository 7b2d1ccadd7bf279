#pragma once

// The abseil hint nodes of the loaded levels, in order of registration,
// and the search for the free node nearest an NPC that nothing else
// blocks. The list's cells come from a fixed pool made with the manager
// (`capacity` cells), so registering nodes does not touch the heap; a node
// past the capacity is reported and not listed. The level services make
// the manager (128 nodes) with each level and destroy it with the level.
// Main thread only.
//
// Misuse: a null node asserts "pNode" and changes nothing; a pool that
// cannot be made asserts "pPoolRegion" or "m_pAllocator" and the manager
// then lists nothing.

#include <cstdint>
#include <list>
#include <optional>

#include "common/singleton.h"
#include "common/stdallocator.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "physics/shapequery.h"
#include "vandre/src/qvvector.h"

class AbseilHintNode;
class Entity;
class FastPoolIAllocator;
class Sentient;

class AbseilHintNodeManager : public Singleton<AbseilHintNodeManager>, public CEventHandler {
public:
    // The debug drawing's reach from the camera (300 m), squared.
    static constexpr float kDebugRangeSq = 90000.0f;
    // A node nearer than this (squared) is taken without a blockage test.
    static constexpr float kUnblockedRangeSq = 1.0f;
    // The NPC and its gun.
    static constexpr uint32_t kMaxIgnored = 2;

    // Registers the singleton, makes the pool and links the running tick
    // at priority 0x8000.
    explicit AbseilHintNodeManager(uint32_t capacity);
    ~AbseilHintNodeManager() override;
    AbseilHintNodeManager(const AbseilHintNodeManager&) = delete;
    AbseilHintNodeManager& operator=(const AbseilHintNodeManager&) = delete;

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetCount() const { return m_nodes ? static_cast<uint32_t>(m_nodes->size()) : 0u; }

    // Appends the node (again, when it is listed already).
    void AddNode(AbseilHintNode* pNode);
    // Removes every cell of the node.
    void RemoveNode(AbseilHintNode* pNode);

    // The free node nearest the NPC strictly within the squared distance;
    // one within 1 m is taken without a blockage test, a farther one only
    // when nothing but the NPC and its gun fills its box. Ties keep the
    // earlier node; null when none.
    AbseilHintNode* FindNearestNode(Sentient* pNpc, float maxDistSq);
    // Whether a body of an entity outside the ignore list overlaps the
    // node's box; bodies without an entity do not block.
    bool IsNodeBlocked(const AbseilHintNode* pNode, Entity* const* pIgnore, uint32_t count);
    // Marks in use every free node whose box overlaps the box, and free
    // every used one; overlap is inclusive on every axis.
    void ReserveNodesInBox(const QvV3d& boxMin, const QvV3d& boxMax);
    void ReleaseNodesInBox(const QvV3d& boxMin, const QvV3d& boxMax);

    // The NPC debug menu's "Debug Abseil" switch.
    bool& DebugDrawFlag() { return m_debugDraw; }
    void SetDebugDraw(bool on) { m_debugDraw = on; }
    // Running tick: with the switch on and a current camera, DrawDebug.
    void HandleEvents(const CMsg& msg) override;
    // Every node within 300 m of the viewer: a sphere over its box, red in
    // use and blue free, and its axes at length 1.
    void DrawDebug(const QvV3d& viewer) const;

    // The nodes in list order.
    template <typename F>
    void ForEachNode(F&& f) const {
        if (!m_nodes) return;
        for (AbseilHintNode* pNode : *m_nodes) f(pNode);
    }

private:
    using NodeList = std::list<AbseilHintNode*, StlIAllocatorAdapter<AbseilHintNode*>>;

    uint32_t m_capacity;
    void* m_pPoolRegion = nullptr;
    FastPoolIAllocator* m_pAllocator = nullptr;
    std::optional<NodeList> m_nodes;  // none when the pool could not be made
    ShapeQueryBase m_blockQuery;
    QvV3d m_blockHalfExtents{0.0f, 0.0f, 0.0f};
    bool m_debugDraw = false;
};

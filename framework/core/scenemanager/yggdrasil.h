#pragma once

// The zone tree: up to 64 loaded zones and a kd-tree over their root boxes,
// rebuilt from scratch whenever a zone comes or goes. Its walks file atomics
// into zones, find the zone leaf holding a camera and cull a view; they use
// the tree's own stack, which holds the deepest kd-tree 64 zones can make.
// Main thread only; a walk must not start inside another (the busy byte
// asserts it).

#include <cstdint>

#include "framework/core/scenemanager/scenezone.h"

struct QpAtomic;
struct QvCamera;

struct ZoneLink {
    ImportBSPData* zone;
    ZoneLink* next;
};

struct WorldTreeNode {
    enum : uint32_t { NO_AXIS = 3 };

    ZoneLink* zones = nullptr;
    uint32_t numZones = 0;
    AABox m_extents = AABox::Empty();
    WorldTreeNode* parent = nullptr;
    WorldTreeNode* m_pBack = nullptr;
    WorldTreeNode* m_pFront = nullptr;
    uint32_t m_axis = NO_AXIS;
};

class Yggdrasil {
public:
    enum : uint32_t {
        MAX_ZONES = 64,
        // Every split separates at least one zone, so the kd-tree is at most
        // MAX_ZONES - 1 deep, and a depth-first walk holds one entry per level
        // plus the one it works on.
        STACK_ENTRIES = MAX_ZONES + 1,
    };

    Yggdrasil() = default;
    ~Yggdrasil();
    Yggdrasil(const Yggdrasil&) = delete;
    Yggdrasil& operator=(const Yggdrasil&) = delete;

    // Appends and rebuilds; false, with a warning, when 64 zones are loaded.
    bool AddZone(ImportBSPData* zone);
    // Evicts the zone's atomics, takes it out and rebuilds.
    void RemoveZone(ImportBSPData* zone);
    // True as soon as a kd leaf was reached, whatever its zones did.
    bool InsertAtomic(QpAtomic* atomic, uint8_t insertFlags);
    void Rebuild();
    void SetZoneActive(const Guid& zoneGuid, bool active);

    bool FindCameraLeaf(const float point[3], const OccluderListSet** ppListSet, int32_t* pListIndex,
                        const AABox** ppLeafBox);
    // Culls and draws the zones for one view.
    void Cull(const CullContext& ctx, uint32_t planeMask);

    uint32_t GetNumZones() const { return m_numZones; }
    ImportBSPData* GetZone(uint32_t idx) const;
    WorldTreeNode* GetRoot() const { return m_pRoot; }
    WorldTreeNode* GetCachedOccluderListNode() const { return m_pCachedOccluderListNode; }
    bool SetStackInUse(bool inUse);

private:
    void DestroyTree();
    void Build();
    bool ChooseSplit(const WorldTreeNode* node, uint32_t* pAxis, float* pDist) const;

    ImportBSPData* m_zones[MAX_ZONES] = {};
    uint32_t m_numZones = 0;
    CullStackEntry m_stack[STACK_ENTRIES];
    WorldTreeNode* m_pRoot = nullptr;
    uint8_t m_stackInUse = 0;
    WorldTreeNode* m_pCachedOccluderListNode = nullptr;
};

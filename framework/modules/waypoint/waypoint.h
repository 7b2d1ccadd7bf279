#pragma once

// A waypoint: a named, oriented point that a level places, read from a
// creation packet of class "WayPoint". The waypoint system creates one per
// packet, stores its own key in it and answers lookups by the name's id.
// Safe pointers may refer to a waypoint; they read null once it is gone.
//
// Main thread only. A packet without a placement leaves the identity at the
// origin; one without a name leaves id 0.

#include <cstdint>
#include <vector>

#include "common/guid.h"
#include "common/safeptr.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/memory/fastpool.h"
#include "vandre/src/qvvector.h"
#include "vandre/tool/quat/qzquat.h"

class AttributePacket;

class WayPoint : public SafePtrTarget {
public:
    WayPoint();
    ~WayPoint() override = default;

    // Two passes: the placement (system command 1), then the name
    // ("WayPoint" command 0); when a command repeats, the last one wins.
    void HandleAttributes(const AttributePacket* pPacket);

    QzQuat orientation;
    QvV3d position;
    uint32_t id;
    uint32_t systemKey;
};

// The waypoint system of a level: a fixed pool of points, made from the
// "WayPoint" packets of the level's streams and destroyed when their stream
// begins to unload, found by the id of their name. A debug flag draws every
// point as a set of axes each running tick.
class WaypointSystem : public CEventHandler, public Singleton<WaypointSystem> {
public:
    // Room for `capacity` points (the level services give 64).
    explicit WaypointSystem(uint32_t capacity);
    ~WaypointSystem() override;
    WaypointSystem(const WaypointSystem&) = delete;
    WaypointSystem& operator=(const WaypointSystem&) = delete;

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_arr.size()); }

    // A new point of the stream, appended; a full pool reports and answers
    // null.
    WayPoint* CreatePoint(uint32_t streamHandle);

    // The common name hash of the name; 0 for a null name (and for "").
    static uint32_t NameToID(const char* name);
    // Every point of the id in creation order, at most `maximum`; the count.
    uint32_t FindAllByID(uint32_t id, WayPoint** pOut, uint32_t maximum) const;
    // The first point of the id, or null.
    WayPoint* FindByID(uint32_t id) const;
    // The point of the id nearest the position (the earlier of equals), or null.
    WayPoint* FindNearestByID(uint32_t id, const QvV3d& position) const;

    // Destroys the points of the stream; the others keep their order.
    void UnloadStream(uint32_t streamHandle);

    void SetDebugDraw(bool on) { m_debugDraw = on ? 1 : 0; }
    bool GetDebugDraw() const { return m_debugDraw != 0; }
    // Axes of length 1 at every point, in creation order.
    void DrawPoints() const;

    // The reader of "WayPoint" packets: a point of the stream from the
    // packet. True when the point was made (or no system is there to keep
    // it); false when the pool is full, the packet then unapplied.
    static bool HandlePacket(const char* pClassName, const Guid& instanceId, uint32_t stream,
                             const AttributePacket* pPacket);

    void HandleEvents(const CMsg& msg) override;

private:
    void DestroyPoint(WayPoint* pPoint);

    uint32_t m_capacity;
    uint8_t* m_pRegion = nullptr;
    uint32_t m_regionSize = 0;
    FastPool m_pool;
    FastPool* m_pPool = nullptr;
    std::vector<WayPoint*> m_arr;  // creation order
    uint8_t m_debugDraw = 0;
};

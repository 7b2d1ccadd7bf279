#pragma once

// A waypoint: a named, oriented point that a level places, read from a
// creation packet of class "WayPoint". The waypoint system creates one per
// packet, stores its own key in it and answers lookups by the name's id.
// Safe pointers may refer to a waypoint; they read null once it is gone.
//
// Main thread only. A packet without a placement leaves the identity at the
// origin; one without a name leaves id 0.

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "common/singleton.h"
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

// The waypoint system of a level, made by the level services with room for
// its waypoints; so far it answers the id of a name.
class WaypointSystem : public Singleton<WaypointSystem> {
public:
    explicit WaypointSystem(uint32_t capacity) : m_capacity(capacity) {}
    ~WaypointSystem() override = default;
    uint32_t GetCapacity() const { return m_capacity; }

    // The common name hash of the name; 0 for a null name (and for "").
    static uint32_t NameToID(const char* name);
    // The reader of "WayPoint" packets: adds a waypoint from the packet.
    // Until the system holds its waypoints it takes the packet and keeps
    // nothing.
    static bool HandlePacket(const char* /*pClassName*/, const Guid& /*instanceId*/, uint32_t /*stream*/,
                             const AttributePacket* /*pPacket*/) {
        return true;
    }

private:
    uint32_t m_capacity;
};

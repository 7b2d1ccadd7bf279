#pragma once

// A waypoint: a named, oriented point that a level places, read from a
// creation packet of class "WayPoint". The waypoint system creates one per
// packet, stores its own key in it and answers lookups by the name's id.
// Safe pointers may refer to a waypoint; they read null once it is gone.
//
// Main thread only. A packet without a placement leaves the identity at the
// origin; one without a name leaves id 0.

#include <cstdint>

#include "common/safeptr.h"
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

// The least of the waypoint system that its records need: the id of a name.
class WaypointSystem {
public:
    // The common name hash of the name; 0 for a null name (and for "").
    static uint32_t NameToID(const char* name);
};

// Waypoint records and the name ids of the waypoint system.
#include "framework/modules/waypoint/waypoint.h"

#include "common/hash.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvmatrixinv.h"

namespace {

constexpr uint32_t kSystemPlacementCommand = 1;
constexpr uint32_t kWayPointNameCommand = 0;

}  // namespace

WayPoint::WayPoint() : orientation{{0.0f, 0.0f, 0.0f}, 1.0f}, position{0.0f, 0.0f, 0.0f}, id(0), systemKey(0) {}

void WayPoint::HandleAttributes(const AttributePacket* pPacket) {
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, "CSystemCommands"); !it.IsFinished(); ++it) {
        if (GetCommandId(&*it) != kSystemPlacementCommand) continue;
        QvMatrix placement;
        if (!(*it).GetAs_QvMatrix(&placement)) continue;
        // The packet's fourth column is no flags word.
        QvMatrixUpdate(&placement);
        QvV3dAssign(&position, QvMatrixGetPos(&placement));
        // Only the rotation is orthonormalised: scaled axes give the same orientation.
        QvMatrix rotation;
        QvMatrixOrthoNormalize(&rotation, &placement);
        QzQuatConvertFromMatrix(&orientation, &rotation);
    }
    for (AttributeCommandIterator it(pPacket, "WayPoint"); !it.IsFinished(); ++it) {
        if (GetCommandId(&*it) != kWayPointNameCommand) continue;
        id = WaypointSystem::NameToID((*it).GetAs_QvChar_ptr());
    }
}

uint32_t WaypointSystem::NameToID(const char* name) { return name == nullptr ? 0 : CommonHash(name); }

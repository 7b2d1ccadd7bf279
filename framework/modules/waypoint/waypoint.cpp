// Waypoint records and the name ids of the waypoint system.
#include "framework/modules/waypoint/waypoint.h"

#include <new>

#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/streammanager/streammanager.h"
#include "framework/mainloop/mainloop.h"
#include "modules/camera/cameradebug.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvmatrixinv.h"

namespace {

// Turns creation packets into waypoints held in one fixed block of memory, and finds them again by
// a hash of their name. HandlePacket is the way in: it takes a point from the pool, marks it with
// the stream's handle and lets the point read its own placement and name. Lookups, drawing and
// unloading walk m_arr, which lists the live points in creation order. The constructor links two
// messages: one removes a stream's points as it begins to unload, the other draws the points while
// the debug flag is on.
constexpr uint32_t kSystemPlacementCommand = 1;
constexpr uint32_t kWayPointNameCommand = 0;
constexpr uint16_t kMessagePriority = 0x8000;
constexpr uint32_t kBlockAlignment = 4;

}  // namespace

WayPoint::WayPoint() : orientation{{0.0f, 0.0f, 0.0f}, 1.0f}, position{0.0f, 0.0f, 0.0f}, id(0), systemKey(0) {}

void WayPoint::HandleAttributes(const AttributePacket* pPacket) {
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, "CSystemCommands"); !it.IsFinished(); ++it) {
        if (GetCommandId(&*it) != kSystemPlacementCommand) continue;
        QvMatrix placement;
        // A command whose data does not read as a matrix is passed over, so the placement read
        // before it, or the identity, stays.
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
        // A null name gives id 0, the same as a point that was never named, so a lookup of 0 finds
        // both kinds.
        id = WaypointSystem::NameToID((*it).GetAs_QvChar_ptr());
    }
}

uint32_t WaypointSystem::NameToID(const char* name) { return name == nullptr ? 0 : CommonHash(name); }

WaypointSystem::WaypointSystem(uint32_t capacity) : m_capacity(capacity) {
    // The size is worked out in 64 bits so that a huge capacity shows as too large instead of
    // wrapping in the cast below.
    const uint64_t regionSize = FastPool::GetRegionSize(sizeof(WayPoint), kBlockAlignment, capacity);
    ZU_ASSERT(regionSize <= UINT32_MAX);
    // Without a region m_pPool stays null, and CreatePoint then answers null on each call.
    if (capacity > 0 && regionSize <= UINT32_MAX) {
        Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, alignof(WayPoint));
        m_regionSize = static_cast<uint32_t>(regionSize);
        m_pRegion = static_cast<uint8_t*>(GetGlobalAllocator()->Alloc(m_regionSize, &alignment));
        ZU_ASSERT_MSG(m_pRegion != nullptr, "pBlock");
        if (m_pRegion != nullptr)
            m_pPool = m_pool.Create(m_pRegion, static_cast<uint32_t>(regionSize), sizeof(WayPoint), alignof(WayPoint));
        ZU_ASSERT_MSG(m_pPool != nullptr, "m_pPool");
    }
    // Room for the whole pool is taken once, so adding points up to the capacity never moves the
    // array.
    m_arr.reserve(capacity);
    LinkMsg(iMsgStreamBeginUnload, "StreamEvent*", kMessagePriority);
    LinkMsg(iMsgRunningTick, nullptr, kMessagePriority);
}

WaypointSystem::~WaypointSystem() {
    // The links go first, so that no tick or unload message finds the points half destroyed.
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgStreamBeginUnload);
    // The order matters: the points live in the pool's blocks and the pool lives in the region, so
    // they go in that order.
    for (WayPoint* pPoint : m_arr) DestroyPoint(pPoint);
    m_arr.clear();
    m_pool.Destroy();
    m_pPool = nullptr;
    if (m_pRegion != nullptr) GetGlobalAllocator()->Free(m_pRegion, m_regionSize);
}

WayPoint* WaypointSystem::CreatePoint(uint32_t streamHandle) {
    ZU_ASSERT(m_pPool);
    // A full pool makes no point: the caller learns of it and goes on.
    if (m_pPool == nullptr || m_pPool->GetNumFree() == 0) {
        ReportError("WaypointSystem: no room for another waypoint (capacity %u)\n", m_capacity);
        return nullptr;
    }
    void* pMem = m_pPool->Allocate();
    ZU_CHECK(pMem, nullptr);
    auto* pPoint = new (pMem) WayPoint();
    // UnloadStream compares this key to find the points that go with a stream.
    pPoint->systemKey = streamHandle;
    ZU_ASSERT_MSG(m_arr.size() < m_arr.capacity(), "capacity");
    m_arr.push_back(pPoint);
    return pPoint;
}

// Runs the destructor by hand, since the point was built in place, then gives the block back. It
// leaves m_arr alone: the caller must drop the pointer from there.
void WaypointSystem::DestroyPoint(WayPoint* pPoint) {
    ZU_CHECK(pPoint, );
    pPoint->~WayPoint();
    m_pool.Free(pPoint);
}

uint32_t WaypointSystem::FindAllByID(uint32_t id, WayPoint** pOut, uint32_t maximum) const {
    uint32_t count = 0;
    for (WayPoint* pPoint : m_arr) {
        // Tested before the write, so a maximum of 0 never touches pOut. With three matches and a
        // maximum of 2 the answer is 2, so a full count may mean there are more.
        if (count >= maximum) break;
        if (pPoint->id == id) pOut[count++] = pPoint;
    }
    return count;
}

WayPoint* WaypointSystem::FindByID(uint32_t id) const {
    for (WayPoint* pPoint : m_arr)
        if (pPoint->id == id) return pPoint;
    return nullptr;
}

WayPoint* WaypointSystem::FindNearestByID(uint32_t id, const QvV3d& position) const {
    WayPoint* pBest = nullptr;
    float best = 3.4028235e38f;
    for (WayPoint* pPoint : m_arr) {
        if (pPoint->id != id) continue;
        const float dx = pPoint->position.x - position.x;
        const float dy = pPoint->position.y - position.y;
        const float dz = pPoint->position.z - position.z;
        // Squared distances order the points as true distances would, without a root: an offset of
        // (3, 4, 0) gives 25 and beats (0, 0, 6) with 36.
        const float d = dx * dx + dy * dy + dz * dz;
        // Strictly nearer: the earlier of two equals stays.
        if (d < best) {
            best = d;
            pBest = pPoint;
        }
    }
    return pBest;
}

void WaypointSystem::UnloadStream(uint32_t streamHandle) {
    // The predicate runs once for each element, so a matching point is destroyed exactly once, and
    // its pointer is not read again before it leaves the array.
    std::erase_if(m_arr, [&](WayPoint* pPoint) {
        if (pPoint->systemKey != streamHandle) return false;
        DestroyPoint(pPoint);
        return true;
    });
}

void WaypointSystem::DrawPoints() const {
    for (const WayPoint* pPoint : m_arr) {
        QvMatrix matrix;
        QzQuatConvertToMatrix(&pPoint->orientation, &matrix);
        QvV3dAssign(&matrix.pos, &pPoint->position);
        DebugDrawMatrixAxes(&matrix, 1.0f);
    }
}

void WaypointSystem::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        if (m_debugDraw) DrawPoints();
    } else if (msg.Id == GetMsgId(iMsgStreamBeginUnload)) {
        const auto* pEvent = reinterpret_cast<const StreamEvent*>(msg.Data);
        ZU_ASSERT(pEvent);
        if (pEvent != nullptr) UnloadStream(pEvent->GetStreamHandle());
    }
}

// Static, so it reaches the system through the singleton. A null packet still makes a point, which
// keeps its constructed values.
bool WaypointSystem::HandlePacket(const char* /*pClassName*/, const Guid& /*instanceId*/, uint32_t stream,
                                  const AttributePacket* pPacket) {
    WaypointSystem* pSystem = GetSingletonPtr();
    if (pSystem == nullptr) return true;
    WayPoint* pPoint = pSystem->CreatePoint(stream);
    if (pPoint == nullptr) return false;
    pPoint->HandleAttributes(pPacket);
    return true;
}

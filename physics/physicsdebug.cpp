// The collision debug tool: its page, and the query and drawings of a tick.
#include "physics/physicsdebug.h"

#include <new>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "modules/npc/npcmaths.h"
#include "physics/physicsconversions.h"
#include "physics/physicsdebugdisplay.h"
#include "physics/physicsmanager.h"
#include "physics/rayquery.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"

namespace {

// Puts a page of switches in the debug menu and, on running and paused ticks, runs the chosen
// query against the physics world and draws what it finds. The menu items are given the addresses
// of the members, and the tick handler reads those same members. Within a tick the aim comes
// first, then the query that uses it, then the drawings of whole groups of objects.
constexpr const char* kPageName = "Collision Debug";
constexpr const char* kTickFormat = "QvUInt32";
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
constexpr uint32_t kAllMaterials = 0xFFFFFFFFu;

// The layer masks of the "Filter" item.
constexpr uint32_t Layer(uint32_t layer) { return 1u << layer; }
// Each mask has one bit per layer number: layer 1 gives 2, and layers 2 and 4 together give 4 + 16
// = 20.
constexpr uint32_t kWorldLayers = Layer(1);
constexpr uint32_t kCharacterPhantomLayers = Layer(2) | Layer(4);
constexpr uint32_t kCharacterBodyLayers = Layer(14);

// A standalone sphere for one query, placed at `centre` with no rotation.
class QuerySphere {
public:
    QuerySphere(float radius, const PhysicsKit::Vector4& centre, uint32_t filterInfo)
        : m_shape(new PhysicsKit::SphereShape(radius)), m_collidable(m_shape, filterInfo) {
        // The collidable holds its own reference.
        m_shape->RemoveReference();
        PhysicsKit::Transform place = PhysicsKit::Transform::Identity();
        place.translation = centre;
        m_collidable.SetTransform(place);
    }
    const PhysicsKit::Collidable& Get() const { return m_collidable; }

private:
    // Must stay declared before m_collidable: members are initialised in declaration order, and
    // the collidable is built from this pointer. Once the constructor has dropped its own
    // reference, the collidable's reference is what keeps the sphere alive.
    PhysicsKit::SphereShape* m_shape;
    PhysicsKit::Collidable m_collidable;
};

}  // namespace

CollisionDebug* CollisionDebug::Create() {
    ZU_CHECK(!s_pSingleton, nullptr);
    // A failed allocation of the object gives null, so the caller has to check the result.
    return new (std::nothrow) CollisionDebug();
}

CollisionDebug::CollisionDebug()
    : m_from{0.0f, 0.0f, 0.0f, 0.0f},
      m_to{0.0f, 0.0f, 0.0f, 0.0f},
      m_queryFilter(kAllLayers, kAllMaterials, m_ignoreIds, 0),
      m_menu(kPageName) {
    BuildMenu();
    // Both ticks are linked even when BuildMenu made no page. They share one handler, which tells
    // them apart by message id.
    LinkMsg(iMsgRunningTick, kTickFormat, kMessagePriority);
    LinkMsg(iMsgPausedTick, kTickFormat, kMessagePriority);
}

CollisionDebug::~CollisionDebug() {
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgPausedTick);
}

void CollisionDebug::BuildMenu() {
    // Without a top menu the page would belong to no one: it is not made.
    DebugMenu* pPage = m_menu.BeginPage("0 == debugMenuManager.FindSubMenu(\"Collision Debug\")", "topMenu");
    if (pPage == nullptr) return;
    auto* pQuery = new DebugMenuItemChoice<int32_t>("Query Type", &m_queryType, kMenuPriority);
    pQuery->AddChoice("OFF", QUERY_OFF);
    pQuery->AddChoice("Ray", QUERY_RAY);
    pQuery->AddChoice("Local", QUERY_LOCAL);
    pQuery->AddChoice("Small Sphere", QUERY_SMALL_SPHERE);
    pQuery->AddChoice("Linear Cast", QUERY_LINEAR_CAST);
    pPage->AddItem(pQuery);
    // The choice works on layerMask alone; the filter's other fields keep their constructor
    // values. RunQuery packs the filter anew for each query, so a change needs no further step.
    auto* pFilter = new DebugMenuItemChoice<uint32_t>("Filter", &m_queryFilter.layerMask, kMenuPriority);
    pFilter->AddChoice("ALL", kAllLayers);
    pFilter->AddChoice("World", kWorldLayers);
    pFilter->AddChoice("Not World", ~kWorldLayers);
    pFilter->AddChoice("Character phantoms", kCharacterPhantomLayers);
    pFilter->AddChoice("Character bodies", kCharacterBodyLayers);
    // Clears bits 1 and 14 and leaves the rest set: ~(0x2 | 0x4000) is 0xFFFFBFFD. The character
    // phantom layers 2 and 4 therefore stay in.
    pFilter->AddChoice("Chars and Objects", ~(kWorldLayers | kCharacterBodyLayers));
    pPage->AddItem(pFilter);
    pPage->AddItem(new DebugMenuItemBool("Move with Camera", &m_moveWithCamera, kMenuPriority));
    pPage->AddItem(new DebugMenuItemSpacer(kMenuPriority));
    pPage->AddItem(new DebugMenuItemBool("Display all phantoms", &m_displayAllPhantoms, kMenuPriority));
    pPage->AddItem(new DebugMenuItemBool("Display all simulated", &m_displayAllSimulated, kMenuPriority));
    pPage->AddItem(new DebugMenuItemBool("Display all fixed", &m_displayAllFixed, kMenuPriority));
    pPage->AddItem(new DebugMenuItemBool("Display bindings when updated", &m_displayBindings, kMenuPriority));
    m_menu.EndPage(pPage, kMenuPriority);
}

// Sets both ends of the query. The start is moved forward and sideways from the camera, so the
// line is not seen end on, and the end lies m_rayLength beyond that start, not beyond the camera.
void CollisionDebug::AimFromCamera(const QvV3d& position, const QvV3d& angles) {
    QvMatrix orientation{};
    EulerToMatrix(&orientation, &angles);
    PhysicsKit::Vector4 origin, at, right;
    QvV3dToHkVector4(position, origin);
    QvV3dToHkVector4(orientation.at, at);
    QvV3dToHkVector4(orientation.right, right);
    m_from = origin + at * kAheadOfCamera + right * kRightOfCamera;
    m_to = m_from + at * m_rayLength;
}

void CollisionDebug::HandleEvents(const CMsg& msg) {
    const bool paused = msg.Id == GetMsgId(iMsgPausedTick);
    if (!paused && msg.Id != GetMsgId(iMsgRunningTick)) return;
    // With nothing to draw, the handler leaves before the queue reset below, so a paused frame
    // keeps the drawings it already had. m_displayBindings is not tested because this handler
    // draws nothing for it.
    if (m_queryType == QUERY_OFF && !m_displayAllPhantoms && !m_displayAllSimulated && !m_displayAllFixed) return;
    // The paused frame keeps its queues: this frame's drawing replaces them.
    if (paused) {
        // Drawing is accepted only for the span up to the matching clear at the end of the
        // function. A return added in between would leave the flag set while paused.
        SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
        DebugDrawResetQueues();
    }
    // With the switch off, or with no camera to read, m_from and m_to keep their last values. The
    // query then stays where it was in the world while the camera moves around it.
    if (m_moveWithCamera) {
        const CameraManager* pCameras = CameraManager::GetSingletonPtr();
        const QvV3d* pPosition = pCameras != nullptr ? pCameras->GetCameraPosition(0) : nullptr;
        // Despite the getter's name, the value is used as Euler angles, not as a direction or a
        // target point.
        const QvV3d* pAngles = pCameras != nullptr ? pCameras->GetCameraAt(0) : nullptr;
        if (pPosition != nullptr && pAngles != nullptr) AimFromCamera(*pPosition, *pAngles);
    }
    PhysicsManager* pManager = PhysicsManager::GetSingletonPtr();
    PhysicsKit::World* pWorld = pManager != nullptr ? pManager->GetWorld() : nullptr;
    // Without a world only the query is skipped; the group drawings below are still called.
    if (pWorld != nullptr) RunQuery(*pWorld);
    if (m_displayAllPhantoms) DebugDrawAllPhantoms();
    if (m_displayAllSimulated) DebugDrawAllSimulated();
    if (m_displayAllFixed) DebugDrawAllFixed();
    if (paused) SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);
}

void CollisionDebug::RunQuery(PhysicsKit::World& world) {
    const uint32_t filterInfo = CollisionFilter::MakeDetailedFilterInfo(m_queryFilter);
    switch (m_queryType) {
        case QUERY_RAY: {
            RayQuery ray(m_from, m_to, filterInfo);
            PhysicsKit::AllRayHitCollector hits;
            world.CastRay(ray, hits);
            // A miss is drawn once with a default output, so the ray stays visible. Otherwise it
            // is drawn once per hit: three hits make three draws.
            if (hits.hits.empty()) ray.DrawDebug(PhysicsKit::WorldRayCastOutput{}, kRayDrawRadius);
            for (const PhysicsKit::WorldRayCastOutput& hit : hits.hits) ray.DrawDebug(hit, kRayDrawRadius);
            break;
        }
        case QUERY_LOCAL:
        case QUERY_SMALL_SPHERE: {
            const bool small = m_queryType == QUERY_SMALL_SPHERE;
            // The local sphere sits at the start point with its own radius. The small one sits
            // part of the way along the line: a fraction of 0.25 would put it a quarter of the way
            // from m_from to m_to.
            const QuerySphere sphere(small ? m_sphereRadius : m_localRadius,
                                     small ? m_from + (m_to - m_from) * kSmallSphereAt : m_from, filterInfo);
            // Only the small sphere is outlined, in red; the local query shows just its hits.
            if (small) DebugDrawCollidable(&sphere.Get(), 255, 0, 0);
            PhysicsKit::AllCdBodyPairCollector pairs;
            world.GetPenetrations(sphere.Get(), world.GetCollisionInput(), pairs);
            DebugDrawPairHits(pairs);
            break;
        }
        case QUERY_LINEAR_CAST: {
            const QuerySphere sphere(m_sphereRadius, m_from, filterInfo);
            PhysicsKit::LinearCastInput input;
            input.to = m_to;
            // One collector takes both the cast's hits and the start points.
            PhysicsKit::AllCdPointCollector points;
            // The input carries only the end point; the cast starts from the transform given to
            // the sphere, which is m_from.
            world.LinearCast(sphere.Get(), input, points, &points);
            DebugDrawPointHits(points);
            break;
        }
        // QUERY_OFF arrives here when only the group drawings are switched on.
        default: break;
    }
}

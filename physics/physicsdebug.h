#pragma once

// The collision debug tool of the development builds: the "Collision Debug"
// page, which casts a ray, a small sphere or a sphere sweep in front of the
// camera, or gathers everything within a radius, and draws what the query
// touches; it can also draw every phantom, simulated or fixed body of the
// world. One instance for a level, made by the level services after the
// physics manager and deleted after it; a second instance fails the
// singleton's assertion. It also holds the switch that tells the physics
// binding to draw its bound shapes when they are brought up to date.
//
// Main thread only: everything runs from the running and paused ticks and
// from the menu. The Final build has no tool: there the binding's switch is
// always off.

#include <cstdint>

#if !defined(HALDEN_FINAL)

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/modules/debugmenu/debugmenupage.h"
#include "physics/collisionfilter.h"
#include "platform/physics/kitmath.h"
#include "vandre/src/qvvector.h"

namespace PhysicsKit {
class World;
}

class CollisionDebug : public Singleton<CollisionDebug>, public CEventHandler {
public:
    static constexpr uint16_t kMessagePriority = 0x8000;
    static constexpr int32_t kMenuPriority = 2;
    enum QueryType : int32_t {
        QUERY_OFF = 0,
        QUERY_RAY = 1,
        QUERY_LOCAL = 2,
        QUERY_SMALL_SPHERE = 3,
        QUERY_LINEAR_CAST = 4,
    };
    // Where the query starts in front of the camera, along its at and right
    // axes.
    static constexpr float kAheadOfCamera = 3.0f;
    static constexpr float kRightOfCamera = 1.5f;
    // How far along the query the small sphere sits.
    static constexpr float kSmallSphereAt = 0.2f;
    static constexpr float kRayDrawRadius = 0.1f;

    // Makes the level's tool; while one exists, a second is asserted
    // ("!s_pSingleton") and not made (null).
    static CollisionDebug* Create();
    // Builds the page (see BuildMenu) and links both ticks.
    CollisionDebug();
    // Unlinks the ticks and takes the page out of the top menu.
    ~CollisionDebug() override;
    CollisionDebug(const CollisionDebug&) = delete;
    CollisionDebug& operator=(const CollisionDebug&) = delete;

    // The page's items, priority 2 in the order added. A page of that name
    // that exists already is asserted, and the page is built all the same;
    // without a top menu ("topMenu") the page is not made.
    void BuildMenu();
    // The query and drawings of one tick; nothing unless a query type or a
    // display switch is on. A paused tick switches debug drawing on and
    // empties the queues for its own drawing, and off again after.
    void HandleEvents(const CMsg& msg) override;

    // Draw bound shapes when they are updated: off until switched.
    uint8_t GetDisplayBindings() const { return m_displayBindings ? 1 : 0; }
    // The switch of the level's tool; off without one.
    static bool DisplaysBindings() {
        const CollisionDebug* pDebug = GetSingletonPtr();
        return pDebug != nullptr && pDebug->GetDisplayBindings() != 0;
    }

    // Places the query in front of a camera at `position` whose orientation
    // angles are `angles` (pitch, yaw, roll): from = position + at x 3.0 +
    // right x 1.5, to = from + at x the ray length. Each tick does this with
    // viewport 0's camera while "Move with Camera" is on.
    void AimFromCamera(const QvV3d& position, const QvV3d& angles);
    const PhysicsKit::Vector4& GetFrom() const { return m_from; }
    const PhysicsKit::Vector4& GetTo() const { return m_to; }
    const CollisionQueryFilter& GetQueryFilter() const { return m_queryFilter; }

private:
    void RunQuery(PhysicsKit::World& world);

    bool m_moveWithCamera = true;
    bool m_displayAllPhantoms = false;
    bool m_displayAllSimulated = false;
    bool m_displayAllFixed = false;
    bool m_displayBindings = false;
    PhysicsKit::Vector4 m_from;
    PhysicsKit::Vector4 m_to;
    uint32_t m_ignoreIds[4] = {};
    CollisionQueryFilter m_queryFilter;
    int32_t m_queryType = QUERY_OFF;
    float m_sphereRadius = 0.1f;
    float m_localRadius = 20.0f;
    float m_rayLength = 20.0f;
    DebugMenuPageHandler m_menu;  // the page and its line in the top menu
};

#else

class CollisionDebug {
public:
    static bool DisplaysBindings() { return false; }
};

#endif

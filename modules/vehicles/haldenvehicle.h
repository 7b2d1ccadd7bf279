#pragma once

// HaldenVehicle: what every drivable vehicle of the game adds to its physics
// vehicle. Two messages named by the packet (command 0 when an entity
// enters, command 1 when it leaves; data format "BasePtrMsgData*", sent only
// to the handlers linked to them), the health (command 2), and destruction:
// when damage brings the health to 0 or below each occupant is sent twice
// its own health as damage from the same attacker, and the vehicle is
// deleted at the end of the tick. Damage that arrives after that changes the
// health but sends no further occupant damage.
//
// Main thread only; the messages are sent from inside the tick or the
// enter and exit calls.

#include <cstdint>

#include "framework/core/entity/base.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "modules/vehicles/vehiclelocatorref.h"

class AttributePacket;
class BaseVehicle;
class DamageData;
class Entity;

class HaldenVehicle {
public:
    static const ClassID s_classId;  // "HaldenVehicle", also the attribute class
    static constexpr const char* kMsgFormat = "BasePtrMsgData*";
    enum : uint32_t { CMD_EnteredMsg = 0, CMD_ExitedMsg = 1, CMD_Health = 2 };

    HaldenVehicle() = default;
    virtual ~HaldenVehicle();
    HaldenVehicle(const HaldenVehicle&) = delete;
    HaldenVehicle& operator=(const HaldenVehicle&) = delete;

    // The cosine limit of the direction from which a player may enter.
    virtual float GetDriverAngle() = 0;
    // Plays entry point `entry`'s enter (exit) animation of table row `row`
    // on the vehicle's secondary slot of that door and answers its name for
    // the character: null without a secondary view, "none" without the
    // animation.
    virtual const char* PlayEnterAnim(int32_t row, const VehicleLocatorRef& entry) = 0;
    virtual const char* PlayExitAnim(int32_t row, const VehicleLocatorRef& entry) = 0;
    // The vehicle that contains this part.
    virtual BaseVehicle* GetVehicle() = 0;
    virtual void SendEnteredMsg(Entity* pEntity);
    virtual void SendExitedMsg(Entity* pEntity);
    virtual void ApplyDamage(const DamageData& damage);

    // Commands of class "HaldenVehicle"; the first pass (update false) also
    // sets the health to the initial health.
    void HandleAttributes(const AttributePacket* pPacket, bool update);

    float GetVehicleHealth() const { return m_health; }
    float GetInitialHealth() const { return m_initialHealth; }
    bool IsDestroyed() const { return m_destroyed; }
    const CEventId& GetEnteredMsg() const { return m_enteredMsg; }
    const CEventId& GetExitedMsg() const { return m_exitedMsg; }

private:
    static void SendIfRegistered(const CEventId& id, Entity* pEntity);

    CEventId m_enteredMsg;
    CEventId m_exitedMsg;
    float m_initialHealth = 0.0f;
    float m_health = 0.0f;
    bool m_destroyed = false;
};

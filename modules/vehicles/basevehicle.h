#pragma once

// BaseVehicle: the animated entity that every drivable vehicle derives from.
// It holds the seats (one occupant entity per seat, none owned), the driver
// (not owned) and the rules for getting in and out through entry locators;
// it turns the running tick into Update(seconds) and the damage message into
// OnDamage; it keeps placements free of scale (each axis of unit length
// within 2 %, reported and applied anyway); it joins group 5
// ("GroupVehicle"); and it offers four debug draws for the vehicle debug
// menu. Physics, speeds and the seat and entry numbering are the derived
// vehicles'.
//
// The occupants array is made, with GetNumSeats entries, by the first
// attribute packet. Before that every seat operation answers false, null or
// 0 after its check; a seat index that a vehicle maps outside the array is
// checked the same way. Enter and Exit report failure as false and change
// nothing, except that Enter as driver keeps the driver it set when the
// seat it looked up could not be taken (that is warned). Occupants and
// driver are not told when the vehicle goes; its watcher (below) is.
//
// Main thread only; nothing here re-enters.

#include <cstdint>

#include "framework/toolkits/animation/animated.h"
#include "modules/vehicles/vehiclelocatorref.h"

class BaseVehicle;
class DamageData;

// The one object that keeps a vehicle's address beyond the vehicle's own
// code (the AI's view of it): told first when the vehicle goes, while the
// vehicle is still whole as a BaseVehicle, so that nothing it put in the
// world goes on naming the vehicle until its owner's next tick.
class VehicleWatcher {
public:
    virtual void OnVehicleDestroyed(BaseVehicle* pVehicle) = 0;

protected:
    ~VehicleWatcher() = default;
};

class BaseVehicle : public Animated {
public:
    static const ClassID s_classId;  // "BaseVehicle"

    enum : uint32_t { GROUP_VEHICLE = 5 };
    static constexpr uint16_t kDamagePriority = 0x8000;
    static constexpr float kScaleLow = 0.98f;
    static constexpr float kScaleHigh = 1.02f;
    static constexpr float kPositionLineLength = 3.0f;
    static constexpr float kAnimInfoHeight = 1.5f;
    static constexpr float kAxisLength = 1.0f;

    BaseVehicle(const AttributePacket* pPacket, uint16_t tickPriority = kTickPriority);
    ~BaseVehicle() override;

    // Animated's handlers first; then each "CSystemCommands" matrix, ortho-
    // normalised, through SetMatrix and OnMatrixSet; then, once, the seats.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // Animated's handler first; then the tick calls Update with the game
    // frame time, and damage calls OnDamage with the message's record.
    void HandleEvents(const CMsg& msg) override;
    // The scale check, then the entity's operation.
    void SetOrientation(const QvMatrix& matrix) override;
    void SetMatrix(const QvMatrix& matrix) override;

    // Called after a packet's matrix was applied; derived vehicles call this body.
    virtual void OnMatrixSet() = 0;
    virtual bool IsInitialised() { return m_initialised != 0; }
    virtual bool IsInWorld() = 0;
    virtual void SetInWorld(bool inWorld) = 0;
    virtual float GetSpeedMph() = 0;
    virtual float GetSpeedKmh() = 0;
    // Metres per second.
    virtual float GetSpeed() = 0;
    virtual void GetLinearVelocity(QvV3d& out) = 0;
    virtual float GetBrakingDistance() = 0;
    virtual bool GetFirstEntryLocator(VehicleLocatorRef& out) = 0;
    // False after the last.
    virtual bool GetNextEntryLocator(const VehicleLocatorRef& current, VehicleLocatorRef& out) = 0;
    virtual bool GetFirstSeatLocator(VehicleLocatorRef& out) = 0;
    virtual bool GetNextSeatLocator(const VehicleLocatorRef& current, VehicleLocatorRef& out) = 0;
    // Whether any seat is free; the entity is not consulted.
    virtual bool HasFreeSeat(Entity* pEntity);
    virtual bool IsEntryAvailable(const VehicleLocatorRef& entry);
    virtual Entity* GetDriver() { return m_pDriver; }
    // Null for a locator that is no seat.
    virtual Entity* GetOccupant(const VehicleLocatorRef& seat);
    // The first seat, in index order, that the entity occupies.
    virtual bool FindSeatOf(Entity* pEntity, VehicleLocatorRef& seat);
    virtual uint32_t GetNumSeats() = 0;
    virtual uint32_t GetNumFreeSeats();
    // Seats the entity through the entry (as driver when asked); false when
    // it cannot enter, is inside already, or a driver is there.
    virtual bool Enter(Entity* pEntity, bool asDriver, const VehicleLocatorRef& entry, VehicleLocatorRef& seat);
    // Unseats the entity and names the entry of its seat; false when it is not inside.
    virtual bool Exit(Entity* pEntity, VehicleLocatorRef& entry);
    virtual void DebugDrawPosition();
    virtual void DebugDrawBones();
    virtual void DebugDrawLocators();
    virtual void DebugDrawAnimInfo();
    virtual void Update(float seconds) = 0;
    virtual void OnDamage(DamageData* /*pDamage*/) {}
    // Null: no driver.
    virtual bool SetDriver(Entity* pEntity);
    // Null empties the seat and always succeeds; an occupant is never overwritten.
    virtual bool SetOccupant(Entity* pEntity, const VehicleLocatorRef& seat);
    virtual bool GetSeatIndex(const VehicleLocatorRef& seat, uint32_t& index) = 0;
    virtual bool GetSeatLocator(uint32_t index, VehicleLocatorRef& seat) = 0;
    // The base maps nothing: false, the output untouched.
    virtual bool GetSeatForEntry(const VehicleLocatorRef& entry, VehicleLocatorRef& seat);
    virtual bool GetEntryForSeat(const VehicleLocatorRef& seat, VehicleLocatorRef& entry);

    // Free seat and available entry, then whether the entry's seat is free.
    bool CanEnter(Entity* pEntity, const VehicleLocatorRef& entry);
    bool IsOccupant(Entity* pEntity);
    bool IsSeatFree(const VehicleLocatorRef& seat);
    bool IsDriver(Entity* pEntity);
    // Moves an occupant to a free seat; the driver stays the driver.
    bool ChangeSeat(Entity* pEntity, const VehicleLocatorRef& seat);

    // One watcher at a time (a later one takes the place); null for none.
    void SetWatcher(VehicleWatcher* pWatcher) { m_pWatcher = pWatcher; }
    VehicleWatcher* GetWatcher() const { return m_pWatcher; }

protected:
    Entity* m_pDriver = nullptr;
    Entity** m_pOccupants = nullptr;
    uint32_t m_initialised = 0;

private:
    // The seat's slot in the occupants array, or null (after its check) when
    // the array is not made or the locator names no seat of it.
    Entity** SeatSlot(const VehicleLocatorRef& seat);
    void DrawFrameAxes(bool bones);

    uint32_t m_numOccupants = 0;
    VehicleWatcher* m_pWatcher = nullptr;
};

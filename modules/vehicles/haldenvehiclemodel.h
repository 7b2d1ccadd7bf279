#pragma once

// The pattern every drivable vehicle model follows over its physics vehicle
// (Automobile, Motorcycle or SixWheeledVehicle) and the HaldenVehicle part:
// numbered locators (seats from 6, then the entry points), a frame per
// locator and an enter and an exit animation per entry point read from the
// model's own attribute class, a player driver and an AI driver made on the
// first pass and owned, the casts, damage through HaldenVehicle and the
// entered and exited messages after seating.
//
// Attribute order: the physics vehicle's, HaldenVehicle's, the model's
// (locator frames, enter animations, exit animations), the model's
// companion (HandleCompanionAttributes); then on the first pass the two
// drivers, the model's extras (OnFirstPass), the secondary animation slots
// and "idle".
//
// Locator conversions refuse ids outside their range with the model's
// assertion texts and answer false; conversions to an index never fail.
//
// Main thread only.

#include <array>
#include <cstdint>

#include "modules/vehicles/haldenvehicle.h"
#include "modules/vehicles/playerdriver.h"
#include "modules/vehicles/wheeledkinds.h"

// The assertion texts of one model's locator conversions.
struct VehicleLocatorTexts {
    const char* entryToSeat;
    const char* entryToSeatMsg;
    const char* seatToEntry;
    const char* seatToEntryMsg;
    const char* seatLocatorToIndex;
    const char* seatLocatorToIndexMsg;
    const char* seatIndexToLocator;
    const char* seatIndexToLocatorMsg;
    const char* entryLocatorToIndex;
    const char* entryLocatorToIndexMsg;
    const char* entryIndexToLocator;
    const char* entryIndexToLocatorMsg;
};

// The texts for class `Name`: the first two messages name `entryName` and
// `seatName`, the last four `laterName`, SeatIndexToLocator's `seatIndexName`.
#define VEHICLE_LOCATOR_TEXTS(Name, seatIndexName, laterName)                                               \
    VehicleLocatorTexts {                                                                                   \
        "(entryLocator.m_LocatorID >= " #Name "_Locator_Door_First) && (entryLocator.m_LocatorID <= " #Name \
        "_Locator_Door_Last)",                                                                              \
            "Invalid entry locator for " #Name,                                                             \
            "(seatLocator.m_LocatorID >= " #Name "_Locator_Seat_First) && (seatLocator.m_LocatorID <= " #Name \
            "_Locator_Seat_Last)",                                                                          \
            "Invalid seat locator for " #Name, "seatIndexOut >= 0", "Invalid seat locator for " laterName,   \
            "locatorID <= " #Name "_Locator_Seat_Last", "Invalid seat locator for " seatIndexName,         \
            "entryIndexOut >= 0", "Invalid entry locator for " laterName,                                   \
            "locatorID <= " #Name "_Locator_Door_Last", "Invalid door locator for " laterName               \
    }

// What one model is: its class id, player-driver class id, seat and entry
// counts (a one-seat model leads every entry point to seat 6; otherwise
// entry point e leads to seat e minus the seat count), secondary animation
// slots and assertion texts.
struct VehicleModelSpec {
    const char* classId;
    const char* playerDriverClassId;
    uint32_t numSeats;
    uint32_t numEntries;
    int32_t secondarySlots;
    VehicleLocatorTexts texts;
};

template <class PhysicsBase>
class HaldenVehicleModel : public PhysicsBase, public HaldenVehicle {
public:
    enum : uint32_t { kFirstSeat = 6, kMaxLocators = 8, kMaxEntries = 4 };
    static constexpr uint32_t kCollisionMaterial = 21;
    // The models' message priority, above the vehicle base's default.
    static constexpr uint16_t kModelPriority = 0xA001;
    // A door without an animation.
    static constexpr int32_t kNoAnim = -1;
    // A frame reference not resolved yet.
    static constexpr uint32_t kUnresolvedFrame = 2;

    HaldenVehicleModel(const AttributePacket* pPacket, const VehicleModelSpec& spec);
    ~HaldenVehicleModel() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    float GetHostility(Entity* /*pOther*/) override { return 1.0f; }
    uint32_t GetCollisionMaterial() const override { return kCollisionMaterial; }
    uint32_t GetNumSeats() override { return m_spec.numSeats; }
    bool GetFirstEntryLocator(VehicleLocatorRef& out) override;
    bool GetNextEntryLocator(const VehicleLocatorRef& current, VehicleLocatorRef& out) override;
    bool GetFirstSeatLocator(VehicleLocatorRef& out) override;
    bool GetNextSeatLocator(const VehicleLocatorRef& current, VehicleLocatorRef& out) override;
    // The physics base seats or unseats; the message and OnEntered/OnExited
    // follow only when that succeeded.
    bool Enter(Entity* pEntity, bool asDriver, const VehicleLocatorRef& entry, VehicleLocatorRef& seat) override;
    bool Exit(Entity* pEntity, VehicleLocatorRef& entry) override;
    void OnDamage(DamageData* pDamage) override;
    bool GetSeatIndex(const VehicleLocatorRef& seat, uint32_t& index) override;
    bool GetSeatLocator(uint32_t index, VehicleLocatorRef& seat) override;
    bool GetSeatForEntry(const VehicleLocatorRef& entry, VehicleLocatorRef& seat) override;
    bool GetEntryForSeat(const VehicleLocatorRef& seat, VehicleLocatorRef& entry) override;

    float GetDriverAngle() override;
    const char* PlayEnterAnim(int32_t row, const VehicleLocatorRef& entry) override;
    const char* PlayExitAnim(int32_t row, const VehicleLocatorRef& entry) override;
    BaseVehicle* GetVehicle() override { return this; }

    bool EntryLocatorToIndex(const VehicleLocatorRef& entry, uint32_t& index);
    bool EntryIndexToLocator(uint32_t index, VehicleLocatorRef& entry);

    PlayerWheeledVehicleDriver* GetPlayerDriver() const { return m_pPlayerDriver; }
    AIWheeledVehicleDriver* GetAIDriver() const { return m_pAIDriver; }
    uint32_t GetLocatorFrame(uint32_t locator) const;
    // The animation id of a door, kNoAnim without one.
    int32_t GetEnterAnim(uint32_t door) const { return door < kMaxEntries ? m_enterAnims[door] : kNoAnim; }
    int32_t GetExitAnim(uint32_t door) const { return door < kMaxEntries ? m_exitAnims[door] : kNoAnim; }
    const VehicleModelSpec& GetSpec() const { return m_spec; }

protected:
    // The model's companion commands (step 5) and first-pass extras.
    virtual void HandleCompanionAttributes(const AttributePacket* /*pPacket*/) {}
    virtual void OnFirstPass() {}
    virtual void OnEntered(Entity* /*pEntity*/) {}
    virtual void OnExited(Entity* /*pEntity*/) {}
    virtual PlayerWheeledVehicleDriver* CreatePlayerDriver() { return new DefaultWheeledPlayerDriver(this); }
    // Deletes both drivers; models call it first in their destructors, so
    // the drivers go before the model's own members.
    void DestroyDrivers();

private:
    uint32_t FirstEntry() const { return kFirstSeat + m_spec.numSeats; }
    uint32_t LastEntry() const { return FirstEntry() + m_spec.numEntries - 1; }
    uint32_t LastSeat() const { return kFirstSeat + m_spec.numSeats - 1; }
    VehicleLocatorRef Locator(uint32_t id) const { return {id, GetLocatorFrame(id)}; }
    void ReadModelAttributes(const AttributePacket* pPacket);
    const char* PlayDoorAnim(const std::array<int32_t, kMaxEntries>& table, int32_t row, const VehicleLocatorRef& entry);

    const VehicleModelSpec& m_spec;
    PlayerWheeledVehicleDriver* m_pPlayerDriver = nullptr;
    AIWheeledVehicleDriver* m_pAIDriver = nullptr;
    std::array<int32_t, kMaxEntries> m_enterAnims;
    std::array<int32_t, kMaxEntries> m_exitAnims;
    std::array<uint32_t, kMaxLocators> m_frames;
};

extern template class HaldenVehicleModel<Automobile>;
extern template class HaldenVehicleModel<Motorcycle>;
extern template class HaldenVehicleModel<SixWheeledVehicle>;

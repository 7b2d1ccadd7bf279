// The vehicle model pattern: locators, attribute order, casts, seating.
#include "modules/vehicles/haldenvehiclemodel.h"

#include <cstring>

#include "framework/core/attributehandler/attributepacket.h"
#include "modules/sentient/damagedata.h"
#include "modules/vehicles/wheeledkinds.h"
#include "physics/physicsassert.h"
#include "rt_cct/highlevel/chrcntl.h"

namespace {

// The pointer comparison comes first, so two null ids count as equal and std::strcmp only ever
// reads two non-null strings. Ids with equal text match even when their addresses differ.
bool SameClass(ClassID a, ClassID b) { return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0); }

// Secondary animations of the doors play once per request.
constexpr int32_t kDoorAnimFilter = -1;

}  // namespace

// m_spec is a reference, not a copy, so the spec passed in must outlive the model. Each array
// starts at its "nothing here" value, because ReadModelAttributes writes only the slots that the
// packet names.
template <class PhysicsBase>
HaldenVehicleModel<PhysicsBase>::HaldenVehicleModel(const AttributePacket* pPacket, const VehicleModelSpec& spec)
    : PhysicsBase(pPacket, kModelPriority), m_spec(spec) {
    m_enterAnims.fill(kNoAnim);
    m_exitAnims.fill(kNoAnim);
    m_frames.fill(kUnresolvedFrame);
}

template <class PhysicsBase>
HaldenVehicleModel<PhysicsBase>::~HaldenVehicleModel() {
    DestroyDrivers();
}

template <class PhysicsBase>
void HaldenVehicleModel<PhysicsBase>::DestroyDrivers() {
    // Both pointers are cleared after the delete, so a second call does nothing. That matters
    // because a model's destructor calls this first and the base destructor then calls it again.
    delete m_pPlayerDriver;
    m_pPlayerDriver = nullptr;
    delete m_pAIDriver;
    m_pAIDriver = nullptr;
}

template <class PhysicsBase>
void HaldenVehicleModel<PhysicsBase>::HandleAttributes(const AttributePacket* pPacket) {
    // Read before the physics base sees the packet, since that call may initialise the vehicle and
    // change the answer. Everything below the early return depends on this earlier value.
    const bool firstPass = !this->IsInitialised();
    PhysicsBase::HandleAttributes(pPacket);
    HaldenVehicle::HandleAttributes(pPacket, !firstPass);
    ReadModelAttributes(pPacket);
    HandleCompanionAttributes(pPacket);
    if (!firstPass) return;
    // A physics vehicle that could not be made leaves every packet a first
    // pass; the drivers are still made once.
    if (m_pPlayerDriver == nullptr) m_pPlayerDriver = CreatePlayerDriver();
    if (m_pAIDriver == nullptr) m_pAIDriver = new AIWheeledVehicleDriver(this);
    OnFirstPass();
    this->CreateSecondaryAnimViewInfo(m_spec.secondarySlots);
    this->SetAnimation("idle", false, true);
}

template <class PhysicsBase>
void HaldenVehicleModel<PhysicsBase>::ReadModelAttributes(const AttributePacket* pPacket) {
    if (pPacket == nullptr) return;
    // Command ids run through three blocks. With 2 seats and 2 entries, ids 0 to 3 are locator
    // frames, 4 and 5 enter animations, 6 and 7 exit animations, and 8 upwards is skipped. The ids
    // index the arrays directly, so a spec must keep seats plus entries within kMaxLocators and
    // entries within kMaxEntries.
    const uint32_t locators = m_spec.numSeats + m_spec.numEntries;
    const uint32_t entries = m_spec.numEntries;
    for (AttributeCommandIterator it(pPacket, m_spec.classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        if (id >= locators + 2 * entries) continue;
        const char* name = it->GetAs_QvChar_ptr();
        PHYSICS_ASSERT(name != nullptr, "pName");
        // A command without a name leaves its slot as it was, either the constructor's value or
        // one from an earlier packet.
        if (name == nullptr) continue;
        if (id < locators) {
            this->QueryFrame(m_frames[id], name);
        } else if (id < locators + entries) {
            this->GetAnimIndex(name, m_enterAnims[id - locators]);
        } else {
            this->GetAnimIndex(name, m_exitAnims[id - locators - entries]);
        }
    }
}

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::QueryInterface(ClassID classId, void** ppInterface) {
    if (SameClass(classId, m_spec.classId)) {
        *ppInterface = this;
        return true;
    }
    // HaldenVehicle is the second base, so its address inside the object can differ from this. The
    // cast must happen before the pointer becomes void*, and callers must cast back to exactly the
    // type they asked for.
    if (SameClass(classId, HaldenVehicle::s_classId)) {
        *ppInterface = static_cast<HaldenVehicle*>(this);
        return true;
    }
    // Either class id reaches the same player driver. The answer is true even while no driver
    // exists, and the pointer written is then null.
    if (SameClass(classId, PlayerWheeledVehicleDriver::s_classId) || SameClass(classId, m_spec.playerDriverClassId)) {
        *ppInterface = m_pPlayerDriver;
        return true;
    }
    if (SameClass(classId, AIWheeledVehicleDriver::s_classId)) {
        *ppInterface = m_pAIDriver;
        return true;
    }
    return PhysicsBase::QueryInterface(classId, ppInterface);
}

template <class PhysicsBase>
uint32_t HaldenVehicleModel<PhysicsBase>::GetLocatorFrame(uint32_t locator) const {
    // The subtraction is unsigned, so an id below 6 wraps to a huge index; the range test comes
    // before the table is read. Locator 6 reads slot 0, 13 reads slot 7, and 14 gives
    // kUnresolvedFrame.
    const uint32_t index = locator - kFirstSeat;
    return locator >= kFirstSeat && index < kMaxLocators ? m_frames[index] : kUnresolvedFrame;
}

// --- Locators ---------------------------------------------------------------

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::GetFirstEntryLocator(VehicleLocatorRef& out) {
    // Entry ids follow straight after the seats: with 2 seats the first entry is 6 + 2 = 8.
    out = Locator(FirstEntry());
    return true;
}

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::GetNextEntryLocator(const VehicleLocatorRef& current, VehicleLocatorRef& out) {
    const uint32_t next = current.m_LocatorID + 1;
    // With 2 seats and 2 entries, 8 leads to 9 and 9 ends the walk. At the end, or for an id below
    // the entries, out is left untouched.
    if (current.m_LocatorID < FirstEntry() || next > LastEntry()) return false;
    out = Locator(next);
    return true;
}

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::GetFirstSeatLocator(VehicleLocatorRef& out) {
    out = Locator(kFirstSeat);
    return true;
}

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::GetNextSeatLocator(const VehicleLocatorRef& current, VehicleLocatorRef& out) {
    const uint32_t next = current.m_LocatorID + 1;
    // The walk must stop at the last seat, because the next id is already an entry point: with 2
    // seats, 7 + 1 = 8 is the first door.
    if (current.m_LocatorID < kFirstSeat || next > LastSeat()) return false;
    out = Locator(next);
    return true;
}

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::GetSeatIndex(const VehicleLocatorRef& seat, uint32_t& index) {
    // The index of an id below the seats wraps far past the seat table,
    // where the base's own check refuses it.
    index = seat.m_LocatorID - kFirstSeat;
    return true;
}

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::GetSeatLocator(uint32_t index, VehicleLocatorRef& seat) {
    // The sum is made in 64 bits so that a huge index cannot wrap into range. In 32 bits,
    // 0xFFFFFFFF + 6 would become 5 and pass the upper-bound test, which is the only one made.
    const uint64_t id = uint64_t{index} + kFirstSeat;
    const bool valid = id <= LastSeat();
    PHYSICS_ASSERT_MSG(valid, m_spec.texts.seatIndexToLocator, "%s", m_spec.texts.seatIndexToLocatorMsg);
    if (!valid) return false;
    seat = Locator(uint32_t(id));
    return true;
}

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::EntryLocatorToIndex(const VehicleLocatorRef& entry, uint32_t& index) {
    // An id below the entries wraps to a very large index instead of failing. PlayDoorAnim relies
    // on this, as its door < numEntries test then refuses the value.
    index = entry.m_LocatorID - FirstEntry();
    return true;
}

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::EntryIndexToLocator(uint32_t index, VehicleLocatorRef& entry) {
    // Widened for the same reason as in GetSeatLocator. With 2 seats, index 1 becomes locator 9.
    const uint64_t id = uint64_t{index} + FirstEntry();
    const bool valid = id <= LastEntry();
    PHYSICS_ASSERT_MSG(valid, m_spec.texts.entryIndexToLocator, "%s", m_spec.texts.entryIndexToLocatorMsg);
    if (!valid) return false;
    entry = Locator(uint32_t(id));
    return true;
}

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::GetSeatForEntry(const VehicleLocatorRef& entry, VehicleLocatorRef& seat) {
    const uint32_t id = entry.m_LocatorID;
    const bool valid = id >= FirstEntry() && id <= LastEntry();
    PHYSICS_ASSERT_MSG(valid, m_spec.texts.entryToSeat, "%s", m_spec.texts.entryToSeatMsg);
    if (!valid) return false;
    const uint32_t door = id - FirstEntry();
    // With 2 seats, entries 8 and 9 lead to seats 6 and 7. With 1 seat and 2 entries, entries 7
    // and 8 both lead to seat 6.
    seat = Locator(m_spec.numSeats == 1 ? kFirstSeat : kFirstSeat + door);
    return true;
}

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::GetEntryForSeat(const VehicleLocatorRef& seat, VehicleLocatorRef& entry) {
    const uint32_t id = seat.m_LocatorID;
    const bool valid = id >= kFirstSeat && id <= LastSeat();
    PHYSICS_ASSERT_MSG(valid, m_spec.texts.seatToEntry, "%s", m_spec.texts.seatToEntryMsg);
    if (!valid) return false;
    // Pairs seats and entries by position. In a one-seat model this is not a full inverse of
    // GetSeatForEntry: entry 8 leads to seat 6, which leads back to entry 7.
    entry = Locator(FirstEntry() + (id - kFirstSeat));
    return true;
}

// --- Seating, damage, animations -------------------------------------------

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::Enter(Entity* pEntity, bool asDriver, const VehicleLocatorRef& entry,
                                            VehicleLocatorRef& seat) {
    const bool seated = PhysicsBase::Enter(pEntity, asDriver, entry, seat);
    // A refused entry is not announced: listeners would count an occupant
    // that is not there.
    if (!seated) return false;
    // The message goes out before the model's own hook, so OnEntered runs once the entry has been
    // announced. Exit keeps the same order.
    SendEnteredMsg(pEntity);
    OnEntered(pEntity);
    return true;
}

template <class PhysicsBase>
bool HaldenVehicleModel<PhysicsBase>::Exit(Entity* pEntity, VehicleLocatorRef& entry) {
    if (!PhysicsBase::Exit(pEntity, entry)) return false;
    SendExitedMsg(pEntity);
    OnExited(pEntity);
    return true;
}

template <class PhysicsBase>
void HaldenVehicleModel<PhysicsBase>::OnDamage(DamageData* pDamage) {
    ZU_CHECK(pDamage, );
    ApplyDamage(*pDamage);
}

template <class PhysicsBase>
float HaldenVehicleModel<PhysicsBase>::GetDriverAngle() {
    // Without a driver, or with a driver that has no settings, the angle comes from the default
    // driver settings.
    const PlayerDriverSettings* settings = m_pPlayerDriver != nullptr ? m_pPlayerDriver->GetSettings() : nullptr;
    return settings != nullptr ? settings->angle : DefaultWheeledPlayerDriver::GetDefaultSettings().angle;
}

template <class PhysicsBase>
const char* HaldenVehicleModel<PhysicsBase>::PlayDoorAnim(const std::array<int32_t, kMaxEntries>& table, int32_t row,
                                                          const VehicleLocatorRef& entry) {
    uint32_t door = 0;
    EntryLocatorToIndex(entry, door);
    // The table is read by rows of numEntries cells: with 2 entries, row 1 and door 1 give cell 3,
    // while row 2 gives cell 4 and is refused. The 64-bit product keeps a large row from
    // overflowing before the check. ReadModelAttributes fills only the first numEntries cells, so
    // later rows hold kNoAnim.
    const int64_t cell = int64_t{row} * m_spec.numEntries + door;
    ZU_CHECK(row >= 0 && door < m_spec.numEntries && cell < int64_t{kMaxEntries}, nullptr);
    const int32_t anim = table[size_t(cell)];
    AnimViewInfo* view = this->GetAnimViewInfo();
    // Null means there is no view to play on, whereas "none" means the door has no animation. This
    // test comes first, so a door without an animation also gives null when the view is missing.
    if (view == nullptr || view->nextViewInfo == nullptr) return nullptr;
    // The table holds the animations' ids, which may read negative; -1 is none.
    if (anim == kNoAnim) return "none";
    this->PlaySecondaryAnimByIndex(anim, int32_t(door), kDoorAnimFilter, true, true);
    const char* name = this->GetSecondaryAnimName(anim);
    // The animation has already been started here; "none" then only means that it has no name.
    return name != nullptr ? name : "none";
}

template <class PhysicsBase>
const char* HaldenVehicleModel<PhysicsBase>::PlayEnterAnim(int32_t row, const VehicleLocatorRef& entry) {
    return PlayDoorAnim(m_enterAnims, row, entry);
}

template <class PhysicsBase>
const char* HaldenVehicleModel<PhysicsBase>::PlayExitAnim(int32_t row, const VehicleLocatorRef& entry) {
    return PlayDoorAnim(m_exitAnims, row, entry);
}

// The member definitions live in this .cpp, so only the bases instantiated here can be linked. A
// further physics base needs a line here and a matching extern template line in the header.
template class HaldenVehicleModel<Automobile>;
template class HaldenVehicleModel<Motorcycle>;
template class HaldenVehicleModel<SixWheeledVehicle>;

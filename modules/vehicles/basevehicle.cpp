// The vehicle base: construction, messages, checked placement and the seats.
#include "modules/vehicles/basevehicle.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/damagedata.h"
#include "vandre/src/qvmatrixinv.h"

namespace {

// Each axis of a placement must be of unit length within 2 %, bounds excluded.
void CheckScale(const QvMatrix& matrix) {
    // The lengths of the three axes are the scale. The check only reports: the callers go on to
    // apply the matrix.
    const QvV3d scale = {QvV3dLengthOf(matrix.right), QvV3dLengthOf(matrix.up), QvV3dLengthOf(matrix.at)};
    ZU_ASSERT((scale.x > 0.98f) && (scale.x < 1.02f) && (scale.y > 0.98f) && (scale.y < 1.02f) &&
              (scale.z > 0.98f) && (scale.z < 1.02f));
}

}  // namespace

const ClassID BaseVehicle::s_classId = "BaseVehicle";

BaseVehicle::BaseVehicle(const AttributePacket* pPacket, uint16_t tickPriority) : Animated(pPacket, tickPriority) {
    // A missing group manager asserts, and the vehicle is then built without joining the group.
    GroupManager* groups = GroupManager::GetSingletonPtr();
    ZU_ASSERT(groups);
    if (groups != nullptr) groups->AddToGroup(this, GROUP_VEHICLE);
    LinkMsg(iMsgDamage, kDamageMsgFormat, kDamagePriority);
}

BaseVehicle::~BaseVehicle() {
    if (VehicleWatcher* pWatcher = m_pWatcher) {
        // Cleared before the call, so the vehicle no longer holds the watcher while it is being
        // notified. The seats still exist at that point.
        m_pWatcher = nullptr;
        pWatcher->OnVehicleDestroyed(this);
    }
    // Frees only the array of pointers; the entities in the seats are not owned here.
    delete[] m_pOccupants;
    m_pOccupants = nullptr;
    m_numOccupants = 0;
    m_initialised = 0;
    if (IsLinkedToMsg(iMsgDamage)) UnLinkMsg(iMsgDamage);
}

bool BaseVehicle::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId || (classId != nullptr && std::strcmp(classId, s_classId) == 0)) {
        *ppInterface = this;
        return true;
    }
    return Animated::QueryInterface(classId, ppInterface);
}

void BaseVehicle::HandleAttributes(const AttributePacket* pPacket) {
    // Runs ahead of the placement below, which therefore has the last word on the matrix.
    Animated::HandleAttributes(pPacket);
    if (pPacket != nullptr) {
        for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
            if (it->GetCommandId() != CSystemCommands::CMD_LoadMatrix) continue;
            QvMatrix raw;
            // A short matrix was reported by the reader and places nothing.
            if (!it->GetAs_QvMatrix(&raw)) continue;
            QvMatrix placement;
            // Gives the axes unit length, so a scaled matrix in the packet still passes the scale
            // check in SetMatrix.
            QvMatrixOrthoNormalize(&placement, &raw);
            // Virtual, so a derived vehicle places its physics too.
            SetMatrix(placement);
            // Must follow SetMatrix: an override such as the air vehicles' motion reset starts
            // from the new placement.
            OnMatrixSet();
        }
    }
    // Done once, on the first call, and not in the constructor, where the virtual GetNumSeats
    // would not reach the derived class. Later packets keep the seats and whoever is in them.
    if (m_initialised == 0) {
        const uint32_t count = GetNumSeats();
        // The parentheses null every slot, meaning empty. A count of 0 still yields a non-null
        // array, so the m_pOccupants checks below hold for vehicles without seats.
        m_pOccupants = new Entity*[count]();
        m_numOccupants = count;
        m_initialised = 1;
    }
}

void BaseVehicle::OnMatrixSet() {}

void BaseVehicle::HandleEvents(const CMsg& msg) {
    Animated::HandleEvents(msg);
    if (msg.Id == nullptr) return;
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        // Virtual: this is where a derived vehicle gets its per-tick step, after Animated has
        // handled the same message.
        Update(GetGameDeltaSeconds());
    } else if (msg.Id == GetMsgId(iMsgDamage)) {
        OnDamage(DamageData::FromMsg(msg));
    }
}

void BaseVehicle::SetOrientation(const QvMatrix& matrix) {
    CheckScale(matrix);
    Entity::SetOrientation(matrix);
}

void BaseVehicle::SetMatrix(const QvMatrix& matrix) {
    CheckScale(matrix);
    Entity::SetMatrix(matrix);
}

// --- Seats -----------------------------------------------------------------

Entity** BaseVehicle::SeatSlot(const VehicleLocatorRef& seat) {
    // Null is the answer before the first HandleAttributes, for a locator that is no seat and for
    // an index outside the array. The slot points into the array, so callers write through it.
    ZU_CHECK(m_pOccupants, nullptr);
    uint32_t index = 0;
    if (!GetSeatIndex(seat, index)) return nullptr;
    ZU_CHECK(index < m_numOccupants, nullptr);
    return &m_pOccupants[index];
}

bool BaseVehicle::HasFreeSeat(Entity* /*pEntity*/) { return GetNumFreeSeats() != 0; }

bool BaseVehicle::IsEntryAvailable(const VehicleLocatorRef& /*entry*/) { return true; }

Entity* BaseVehicle::GetOccupant(const VehicleLocatorRef& seat) {
    // Null can mean an empty seat or no such seat; a caller that must tell them apart asks
    // SeatSlot.
    Entity** slot = SeatSlot(seat);
    return slot != nullptr ? *slot : nullptr;
}

bool BaseVehicle::SetOccupant(Entity* pEntity, const VehicleLocatorRef& seat) {
    Entity** slot = SeatSlot(seat);
    if (slot == nullptr) return false;
    // Clearing a seat is allowed at any time, but a taken seat refuses every newcomer, even the
    // entity already in it.
    if (*slot != nullptr && pEntity != nullptr) return false;
    *slot = pEntity;
    return true;
}

bool BaseVehicle::FindSeatOf(Entity* pEntity, VehicleLocatorRef& seat) {
    ZU_CHECK(m_pOccupants, false);
    // Slots are compared by pointer, so a null entity matches the first empty seat; pass a real
    // entity when asking about an occupant.
    for (uint32_t index = 0; index < m_numOccupants; ++index)
        if (m_pOccupants[index] == pEntity) return GetSeatLocator(index, seat);
    return false;
}

uint32_t BaseVehicle::GetNumFreeSeats() {
    ZU_CHECK(m_pOccupants, 0);
    uint32_t taken = 0;
    for (uint32_t index = 0; index < m_numOccupants; ++index)
        if (m_pOccupants[index] != nullptr) ++taken;
    // Counted afresh on each call: 4 slots with 1 taken give 3. A vehicle without seats gives 0,
    // which makes CanEnter refuse.
    return m_numOccupants - taken;
}

bool BaseVehicle::IsOccupant(Entity* pEntity) {
    VehicleLocatorRef scratch;
    return FindSeatOf(pEntity, scratch);
}

bool BaseVehicle::IsSeatFree(const VehicleLocatorRef& seat) { return GetOccupant(seat) == nullptr; }

// While nobody drives, this is true for a null entity.
bool BaseVehicle::IsDriver(Entity* pEntity) { return GetDriver() == pEntity; }

// Only the driver pointer changes; seats are filled and emptied separately, by Enter and Exit.
bool BaseVehicle::SetDriver(Entity* pEntity) {
    m_pDriver = pEntity;
    return true;
}

// The base maps no entries and leaves the reference as it was passed in. CanEnter and Enter do not
// look at the result, so they go on with that untouched reference.
bool BaseVehicle::GetSeatForEntry(const VehicleLocatorRef& /*entry*/, VehicleLocatorRef& /*seat*/) { return false; }

bool BaseVehicle::GetEntryForSeat(const VehicleLocatorRef& /*seat*/, VehicleLocatorRef& /*entry*/) { return false; }

bool BaseVehicle::CanEnter(Entity* pEntity, const VehicleLocatorRef& entry) {
    if (!HasFreeSeat(pEntity) || !IsEntryAvailable(entry)) return false;
    // The entry's seat is asked for whether or not the vehicle maps it: an
    // unmapped entry looks at a fresh reference.
    VehicleLocatorRef seat;
    GetSeatForEntry(entry, seat);
    return IsSeatFree(seat);
}

bool BaseVehicle::Enter(Entity* pEntity, bool asDriver, const VehicleLocatorRef& entry, VehicleLocatorRef& seat) {
    if (!CanEnter(pEntity, entry)) return false;
    // Every refusal comes before the first change, so a false return leaves driver and seats as
    // they were.
    if (IsOccupant(pEntity)) return false;
    if (asDriver) {
        if (GetDriver() != nullptr) return false;
        SetDriver(pEntity);
    }
    // Entering succeeds once the checks pass; a seat that cannot be taken
    // here leaves the entity inside without one (and a driver driving).
    GetSeatForEntry(entry, seat);
    const bool seated = SetOccupant(pEntity, seat);
    ZU_WARNING(seated, "BaseVehicle::Enter: seat locator %u could not be taken%s\n", seat.m_LocatorID,
               asDriver ? "; the entity stays the driver" : "");
    return true;
}

bool BaseVehicle::Exit(Entity* pEntity, VehicleLocatorRef& entry) {
    if (!IsOccupant(pEntity)) return false;
    VehicleLocatorRef seat;
    // Looked up while the entity still sits there; once the slot is emptied below, the seat could
    // no longer be found from the entity.
    FindSeatOf(pEntity, seat);
    // Without a mapping from seat to entry the caller's reference keeps its old value, and the
    // exit still succeeds.
    GetEntryForSeat(seat, entry);
    if (IsDriver(pEntity)) SetDriver(nullptr);
    SetOccupant(nullptr, seat);
    return true;
}

bool BaseVehicle::ChangeSeat(Entity* pEntity, const VehicleLocatorRef& seat) {
    // The entity's own seat reads as taken, so a move to the same seat is refused.
    if (!IsOccupant(pEntity) || !IsSeatFree(seat)) return false;
    // A locator that is no seat reads as free; moving there would leave the
    // entity in no seat at all.
    if (SeatSlot(seat) == nullptr) return false;
    VehicleLocatorRef current;
    FindSeatOf(pEntity, current);
    // The old seat is given up only after all checks have passed. The driver pointer is not
    // touched, so a driver who moves goes on driving.
    SetOccupant(nullptr, current);
    SetOccupant(pEntity, seat);
    return true;
}

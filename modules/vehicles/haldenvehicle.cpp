// The vehicle part shared by the game's vehicles: messages, health, damage.
#include "modules/vehicles/haldenvehicle.h"

#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "modules/sentient/damagedata.h"
#include "modules/vehicles/basevehicle.h"
#include "modules/vehicles/vehiclecommand.h"

// Packet commands name the two messages and set the initial health; until a message is named,
// sending it does nothing. Damage lowers the health, and the hit that uses it up is passed on to
// the occupants as damage messages before the vehicle is deleted. The seats are reached through
// GetVehicle, since this part holds no vehicle pointer of its own.
const ClassID HaldenVehicle::s_classId = "HaldenVehicle";

// A packet need not have named either message, so each id is unregistered only if it was
// registered.
HaldenVehicle::~HaldenVehicle() {
    if (m_enteredMsg.IsRegistered()) CEventHandler::UnRegisterMsg(m_enteredMsg);
    if (m_exitedMsg.IsRegistered()) CEventHandler::UnRegisterMsg(m_exitedMsg);
}

void HaldenVehicle::HandleAttributes(const AttributePacket* pPacket, bool update) {
    if (pPacket != nullptr) {
        for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
            switch (it->GetCommandId()) {
                case CMD_EnteredMsg:
                case CMD_ExitedMsg: {
                    const char* name = it->GetAs_QvChar_ptr();
                    PHYSICS_ASSERT(name != nullptr, "pMsgName");
                    if (name == nullptr) break;
                    CEventId& id = it->GetCommandId() == CMD_EnteredMsg ? m_enteredMsg : m_exitedMsg;
                    // A later packet renames the message; the id keeps one registration.
                    if (id.IsRegistered())
                        CEventHandler::ReRegisterMsg(id, name, kMsgFormat);
                    else
                        CEventHandler::RegisterMsg(id, name, kMsgFormat);
                    break;
                }
                case CMD_Health: {
                    COMMAND_VALUE(float, health, "pHealth");
                    m_initialHealth = health;
                    break;
                }
                default: break;
            }
        }
    }
    // Outside the packet test, so a first pass without a packet also sets the health. An update
    // pass changes only the initial health: a vehicle down to 40 stays at 40 when the packet now
    // says 200.
    if (!update) m_health = m_initialHealth;
}

void HaldenVehicle::SendIfRegistered(const CEventId& id, Entity* pEntity) {
    if (!id.IsRegistered()) return;
    BasePtrMsgData data(pEntity);
    CEventHandler::SendMsgIfLinked(CMsg(id, data.AsMsgData()));
}

void HaldenVehicle::SendEnteredMsg(Entity* pEntity) { SendIfRegistered(m_enteredMsg, pEntity); }

void HaldenVehicle::SendExitedMsg(Entity* pEntity) { SendIfRegistered(m_exitedMsg, pEntity); }

void HaldenVehicle::ApplyDamage(const DamageData& damage) {
    m_health -= damage.m_fDamage;
    // Exactly 0 counts as destroyed.
    if (m_health > 0.0f) return;
    // The occupants die once, with the vehicle: later hits on a vehicle
    // waiting for deletion send nothing again.
    if (m_destroyed) return;
    BaseVehicle* vehicle = GetVehicle();
    ZU_CHECK(vehicle, );
    // Set before any message goes out, so damage that comes back to this vehicle while the
    // occupants are being hit cannot start a second round.
    m_destroyed = true;
    VehicleLocatorRef seat;
    // The same locator is passed as current and as output, so an implementation of
    // GetNextSeatLocator must finish reading the one before writing the other.
    for (bool more = vehicle->GetFirstSeatLocator(seat); more; more = vehicle->GetNextSeatLocator(seat, seat)) {
        Entity* occupant = vehicle->GetOccupant(seat);
        if (occupant == nullptr) continue;
        // The amount follows each occupant's health at this moment: one with 80 left is sent 160.
        // Instigator, damager and damage type are those of the final hit.
        DamageData kill(damage.m_pInstigator.Get(), damage.m_pDamager.Get(), 2.0f * occupant->GetHealth(),
                        damage.m_damageType, nullptr, nullptr, nullptr, nullptr, 0);
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, kill.AsMsgData()), occupant);
    }
    // Deletion comes last because the loop still needs the vehicle's seats and occupants.
    vehicle->Delete();
}

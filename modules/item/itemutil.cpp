// Steps shared by items and weapons.
#include "modules/item/itemutil.h"

#include <cstring>

#include "common/assert.h"
#include "common/guid.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "modules/sentient/damagedata.h"
#include "pyra/src/pyranames.h"

VFXGuid EffectFromCommand(const AttributeCommand& cmd) {
    VFXGuid name{};
    ZU_ASSERT_MSG(cmd.GetDataSize() >= sizeof(Guid), "pGUID");
    if (cmd.GetDataSize() < sizeof(Guid)) return name;
    const Guid guid = cmd.GetAs_QVSGUID();
    // A failed lookup resets the name, so whatever it left there never reaches the caller.
    if (!Pyra::GetNameFromGUID(&guid, &name)) name = VFXGuid{};
    return name;
}

// Equal pointers, two nulls included, match at once; strcmp runs only when both are non-null,
// because the same id text may sit at two addresses.
bool IsSameClass(ClassID a, ClassID b) { return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0); }

bool IsMarkedForDeletion(const CEventHandler& handler) {
    return handler.IsLinkedToMsg(CEventHandler::iMsgDeleteEntity);
}

void MarkForDeletion(CEventHandler& handler) {
    if (!IsMarkedForDeletion(handler)) handler.Delete();
}

// The record must come from new, and the caller gives it up: after this call it must not be read
// or deleted.
void SendOwnedDamage(Entity* pEntity, DamageData* pDamage) {
    if (EventScheduler* scheduler = EventScheduler::GetSingletonPtr()) {
        scheduler->SendDelayedMsg(iMsgDamage, pEntity, 0.0f, pDamage->AsMsgData(), true);
        return;
    }
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, pDamage->AsMsgData()), pEntity);
    delete pDamage;
}

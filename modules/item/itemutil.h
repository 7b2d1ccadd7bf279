#pragma once

// Small steps that items, weapons and what they fire share: reading an
// effect from a GUID command, comparing class ids, marking an object for
// deletion once, and handing a heap damage record to its receiver. Main
// thread only.

#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/base.h"
#include "pyra/shared/vfxguid.h"

class CEventHandler;
class DamageData;
class Entity;

// The effect a GUID command names; none for missing data (asserted "pGUID")
// or an unknown GUID.
VFXGuid EffectFromCommand(const AttributeCommand& cmd);
bool IsSameClass(ClassID a, ClassID b);
// Deletion at the end of the logic tick, asked only while the handler is
// live, so a second request is no double deletion.
void MarkForDeletion(CEventHandler& handler);
// iMsgDamage to the entity at once, the scheduler owning (and deleting) the
// record; without a scheduler the record is deleted unsent.
void SendOwnedDamage(Entity* pEntity, DamageData* pDamage);

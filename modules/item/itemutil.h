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
// Whether the handler waits for deletion at the end of the logic tick.
bool IsMarkedForDeletion(const CEventHandler& handler);
// Deletion at the end of the logic tick, asked once: a second request is no
// double deletion.
void MarkForDeletion(CEventHandler& handler);
// iMsgDamage to the entity at once, the scheduler owning (and deleting) the
// record; without a scheduler it is delivered directly, then deleted.
void SendOwnedDamage(Entity* pEntity, DamageData* pDamage);

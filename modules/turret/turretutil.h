#pragma once

// What the turrets, the camera and the switch share: frame commands and
// frame matrices, bounded user animation names, sounds by GUID, messages
// about one object, and the usable-target callbacks of the targeting
// manager. Main thread only.

#include <cstddef>
#include <cstdint>

#include "common/guid.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/entity.h"
#include "modules/targeting/targetingmanager.h"

// A frame named by the command: the entity's frame of that name, else (an
// empty name or one the entity lacks) a frame marked invalid.
FrameQuery ReadFrameCommand(Entity& entity, const AttributeCommand& command);
inline bool IsFrameQueryValid(FrameQuery frame) { return (frame & Entity::FRAMEQUERY_OWN) == 0; }
// The frame's matrix combined with the entity's: an invalid frame gives the
// entity's own matrix.
void FrameWorldMatrix(Entity& entity, FrameQuery frame, QvMatrix& out);
// Copies a name of at most `maxLength` characters into `buffer` (which
// holds maxLength + 1) and answers it, or null for an empty name; a longer
// or null name leaves the buffer alone and answers `previous`.
const char* CopyUserAnimName(char* buffer, size_t maxLength, const char* name, const char* previous);
// Plays the audio-script asset of the GUID at the entity; 0 for a null
// GUID, a missing asset or nothing played.
uint32_t PlayGuidSound(Entity& entity, const Guid& sound);
// Sends the message about the object, only when it is registered and
// something listens.
void SendAboutObject(CEventId& id, Base* pObject);
// The targeting record of a usable object: its position is the usable's
// use point, and it is in reach of an asker within the use radius of it.
void SetUpUsableTarget(TargetingInfo& info, Entity* pEntity);

// The vector scaled to length 1; a zero vector stays as it is.
QvV3d UnitOrZero(const QvV3d& v);

// Durations that packets give in seconds, held as unsigned 32-bit game
// milliseconds: the integer part of seconds x 1000, clamped into
// 0..2^32 - 1 (negative, huge or not-a-number values would otherwise wrap).
uint32_t SecondsToMs(float seconds);
// Whole seconds (the value truncated to an integer) x 1000, clamped alike.
uint32_t WholeSecondsToMs(float seconds);

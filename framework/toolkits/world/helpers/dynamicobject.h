#pragma once

// Pushing placed objects that the physics world moves: whether an object is
// a dynamic object, and giving its rigid body a linear and an angular
// impulse. Main thread only.

#include <cstdint>

#include "vandre/src/qvvector.h"

class Base;
class DynamicObjectBehavior;

// True when the object answers the class id "DynamicObjectBehavior"; false
// (asserted) for null.
bool IsDynamicObject(Base* pBase);
// For a dynamic object with a rigid body: the linear impulse at the centre
// of mass, then the angular impulse, each waking the body first. Answers the
// behaviour, or null for any other object (nothing applied).
DynamicObjectBehavior* ApplyDynamicObjectImpulses(Base* pBase, const QvV3d& linear, const QvV3d& angular);

// Empties a pointer word.
inline void ClearPointerWord(void** ppWord) { *ppWord = nullptr; }
// True for 0.
inline bool IsValueZero(uint32_t value) { return value == 0; }

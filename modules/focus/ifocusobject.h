#pragma once

// IFocusObject: the part an entity embeds to be something the player can
// focus on. Init registers the owner as a target of type 1 (focus objects)
// aimed at its "m_chest2" frame, or its centre without one; destruction
// removes it again. The owner's callback, a plain function or one of its
// member functions, hands out its focus points. Main thread only.

#include <cstdint>

#include "common/functor.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "vandre/src/qvvector.h"

class Entity;

class IFocusObject {
public:
    static const ClassID s_classId;  // "IFocusObject"
    enum : uint32_t { TARGET_TYPE_FOCUS = 1 };

    // Fills at most `maxPoints` positions; the count written. Bound to a
    // plain function or to an object and its member function; calling it
    // calls the member function when one is bound.
    typedef BinaryFunctor<uint32_t, QvV3d*, uint32_t> FocusPointsFn;

    IFocusObject() = default;
    // Removes the owner from the focus targets (asserts "m_pOwner" when it
    // was never initialised, and removes nothing).
    virtual ~IFocusObject();
    IFocusObject(const IFocusObject&) = delete;
    IFocusObject& operator=(const IFocusObject&) = delete;

    // Stores both and registers the owner as a focus target; a null owner
    // asserts "m_pOwner" and registers nothing.
    void Init(Entity* pOwner, const FocusPointsFn& callback);
    // The callback's count; 0 (after the assertion "m_focusPointsCallbackFn")
    // while it is empty.
    uint32_t GetFocusPoints(QvV3d* pPoints, uint32_t maxPoints);
    Entity* GetOwner() const { return m_pOwner; }

    // The targeting record's point: the target's "m_chest2" frame, else its centre.
    static void FocusTargetPoint(Entity* pTarget, Entity* pUser, uint32_t purpose, QvV3d* pPoint);

private:
    Entity* m_pOwner = nullptr;
    FocusPointsFn m_focusPointsCallbackFn;
};

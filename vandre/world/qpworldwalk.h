#pragma once

// Walks of a world's sector tree without recursion: the pending subtrees wait
// on a fixed stack whose first entry is never used, which the depth limit of
// worlds (at most 63 plane sectors on any path) keeps from overflowing. A
// tree deeper than that is never built or read; should one appear anyway the
// walk reports it and stops rather than write past the stack.

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/world/qpworld.h"

namespace qpw {

class SectorStack {
public:
    bool Push(QpSector* sector) {
        QVASSERT(top < qpWORLDSECTORSTACKSIZE - 1);
        if (top >= qpWORLDSECTORSTACKSIZE - 1) return false;
        entries[++top] = sector;
        return true;
    }
    // Null when empty.
    QpSector* Pop() { return top > 0 ? entries[top--] : nullptr; }

private:
    QpSector* entries[qpWORLDSECTORSTACKSIZE];
    int32_t top = 0;
};

// Moves from a plane sector to its left subtree with the right one pending,
// or to what waits on the stack when a side is missing; false when the stack
// is full.
inline bool Descend(QpPlaneSector* plane, SectorStack* stack, QpSector** next) {
    if (plane->rightSubTree != nullptr && !stack->Push(plane->rightSubTree)) return false;
    *next = plane->leftSubTree != nullptr ? plane->leftSubTree : stack->Pop();
    return true;
}

// Calls visit(QpWorldSector*) for each world sector under root, depth first,
// left before right, while it answers true. False when the walk was stopped.
template <typename Visit>
bool ForAllWorldSectors(QpSector* root, Visit visit) {
    SectorStack stack;
    QpSector* sector = root;
    while (sector != nullptr) {
        if (sector->type < 0) {
            if (!visit(static_cast<QpWorldSector*>(sector))) return false;
            sector = stack.Pop();
        } else {
            if (!Descend(static_cast<QpPlaneSector*>(sector), &stack, &sector)) return false;
        }
    }
    return true;
}

// The same walk over plane and world sectors alike, each handed to visit
// before its subtrees.
template <typename Visit>
bool ForAllSectors(QpSector* root, Visit visit) {
    SectorStack stack;
    QpSector* sector = root;
    while (sector != nullptr) {
        if (!visit(sector)) return false;
        if (sector->type < 0) {
            sector = stack.Pop();
        } else {
            if (!Descend(static_cast<QpPlaneSector*>(sector), &stack, &sector)) return false;
        }
    }
    return true;
}

}  // namespace qpw

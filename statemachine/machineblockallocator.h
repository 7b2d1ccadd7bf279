#pragma once

// The game's machine allocator, which the state-machine manager is given:
// blocks of the heap it is made over, rounded up to a few sizes and kept as
// machines end, so that every change of machine (which ends one machine and
// starts another) hands the ended block to the new one. A level's load makes
// a few spare blocks of every size (ReserveForLevel), so that the first
// machines its running frames start find theirs too.
//
// Main thread only, as the machines. Failures are the heap's: a request it
// cannot meet answers null, and a short reserve leaves the frames to ask it.

#include <cstdint>

#include "common/blockrecycler.h"

namespace TOVU::StateMachineSys {

class MachineBlockAllocator : public RecyclingAllocator {
public:
    // The game's machines are 120 to 540 bytes.
    static constexpr uint32_t kBlockSizes[] = {160, 224, 320, 448, 640, 1024};
    // Spares of each size a level's load makes: for the machines a change
    // starts before the ones it ends are freed (a machine that ends while it
    // evaluates goes at the end of its evaluation) and the first machine of
    // a size, up to the most a soldier's fight holds beyond those alive at
    // the load (its preparing and reloading machines).
    static constexpr uint32_t kSparesPerSize = 8;
    // The spares kept at most: a level's end frees all its machines, and the
    // rest go back to the heap.
    static constexpr uint32_t kMaxSpares = 96;

    explicit MachineBlockAllocator(IAllocator* heap);
    // False when the heap could not give them all.
    bool ReserveForLevel() { return Reserve(kSparesPerSize); }
};

}  // namespace TOVU::StateMachineSys

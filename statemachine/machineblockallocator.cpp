// The game's machine allocator.
#include "statemachine/machineblockallocator.h"

namespace TOVU::StateMachineSys {

MachineBlockAllocator::MachineBlockAllocator(IAllocator* heap)
    : RecyclingAllocator(heap, kBlockSizes, sizeof(kBlockSizes) / sizeof(kBlockSizes[0]), kMaxSpares) {}

}  // namespace TOVU::StateMachineSys

#pragma once

// demoB's held poses and the clips its fighters are hurt and die by: the
// biped's clips that hold some bones turned from the bind pose, and the
// NPC's pains and deaths beside the player's death.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/cctgen/cctimagebuilder.h"
#include "tools/cctgen/cctstride.h"

namespace sampledata {

// A bone held turned from its parent by a quaternion (x, y, z, w).
struct BoneTurn {
    const char* bone;
    float turn[4];
};

// A still clip as compressed curves: the root without motion and every bone
// at its place in `pose`, the bones `turns` names held turned.
std::vector<uint8_t> HeldTurnCurves(const test::CctSkeletonDesc& skeleton, const test::CctPose& pose,
                                    const BoneTurn* turns, size_t count);

// Adds the NPC's pain clips by the names its pain machine chooses (a flinch
// held back at the chest and head, played once), makes its deaths and the
// player's death the ragdoll's custom node, so that a killed figure falls
// as its ragdoll.
void AddDeathClips(test::CctBankDesc* bank, const test::CctSkeletonDesc& skeleton, const test::CctPose& pose);

}  // namespace sampledata

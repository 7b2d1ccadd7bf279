#pragma once

// A team's combat NPCs as one array for the walks over team-mates that the
// fight makes every frame: the team's group answers its members, and this
// keeps which of them are combat NPCs (with their knowledge) until the
// group's members change, so that a walk asks no class query per member.
// What changes from frame to frame (positions, targets, flags) is read from
// the NPCs themselves on every walk.
//
// Main thread only.

#include <cstdint>
#include <span>

class CombatNPC;
class CombatKnowledge;

struct CombatTeamMember {
    CombatNPC* pNPC;
    CombatKnowledge* pKnowledge;
};

// The combat NPCs of the group `team`, newest member first as the group
// lists them; empty without a group manager or for a handle out of range.
// The span stays valid until the next call.
std::span<const CombatTeamMember> GetCombatTeam(int32_t team);

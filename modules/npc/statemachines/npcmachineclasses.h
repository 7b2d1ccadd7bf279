#pragma once

// The class ids of the NPC machines (what each machine's GetClassID
// answers), by which a parent configures the children its tables create;
// compared exactly. Each machine's kClassID is its entry here. The
// character layer's machines that NPC tables start (the path follower, the
// scripted sequence) keep their own ids.

#include <cstdint>

namespace TOVU::StateMachineSys {

enum NPCMachineClassID : uint32_t {
    NPCSM_DefendWayPoints = 0xE33DBB0D,
    NPCSM_NPCAbseil = 0x61572AF9,
    NPCSM_Abseil = 0xBB62A19A,
    NPCSM_AbseilCombat = 0x9306EF1D,
    NPCSM_AbseilPain = 0x1E068804,
    NPCSM_AbseilFallingDeath = 0x014BD338,
    NPCSM_NPCBazooka = 0xAE55BE14,
    NPCSM_NPCGuard = 0x3C310242,
    NPCSM_Cover = 0x38A54FB1,
    NPCSM_CoverDash = 0x992D4546,
    NPCSM_CoverShot = 0x851DA727,
    NPCSM_CoverIdle = 0xEDF10D72,
    NPCSM_CoverPeek = 0x83DE1511,
    NPCSM_CoverHurdle = 0x6DEA9B92,
    NPCSM_Death = 0x774D0F97,
    NPCSM_FallingDeath = 0x09B84953,
    NPCSM_Chase = 0x9B7B892D,
    NPCSM_Backup = 0xB710B22D,
    NPCSM_StrafeToPosition = 0xEBDC81DE,
    NPCSM_GunCombat = 0xBF5FBA7D,
    NPCSM_ProjectileCombat = 0x186C6788,
    NPCSM_StrafeAttack = 0x8F1A76EC,
    NPCSM_PathToPosAndAttack = 0x8D9B9555,
    NPCSM_ReloadGun = 0x77A4600C,
    NPCSM_DrawGun = 0x3B6DBFA9,
    NPCSM_HolsterGun = 0x2D48E99B,
    NPCSM_PrepCombat = 0x99B51F24,
    NPCSM_DodgeAndStayVisible = 0x7D9B5AE0,
    NPCSM_Investigate = 0xA7217638,
    NPCSM_NPCShotPain = 0xA58EDB32,
    NPCSM_NPCPatrol = 0x0A002527,
    NPCSM_Search = 0xB43109F8,
    NPCSM_StationarySearch = 0x33A11B40,
    NPCSM_Shoot = 0x44BE8AE2,
    NPCSM_BurstFire = 0x211BC9C1,
    NPCSM_ProjectileFire = 0xFBFBA55F,
    NPCSM_UnarmedCombat = 0x88A0FAF8,
};

}  // namespace TOVU::StateMachineSys

#pragma once

// The NPCs' debug switches, which every NPC reads: "NO Update" (NPCs stop
// their own tick), "NPC's take no damage" and "NPC's take no damage and
// play no pain". The NPC debug object (modules/npc/npcdebug.h), which sits
// above the NPCs, holds the one live record; the static tests answer off
// while there is none, so the Final build, which makes none, behaves as with
// every switch off. Main thread only.

// A plain record that the live debug object holds: readers reach the
// switches through it, so that they need nothing of the debug object's
// class (which Final does not build).
struct NPCDebugSwitches {
    NPCDebugSwitches() { s_pLive = this; }
    ~NPCDebugSwitches() {
        if (s_pLive == this) s_pLive = nullptr;
    }
    NPCDebugSwitches(const NPCDebugSwitches&) = delete;
    NPCDebugSwitches& operator=(const NPCDebugSwitches&) = delete;

    static bool IsNoUpdate() { return s_pLive != nullptr && s_pLive->m_noUpdate; }
    static bool IsNoDamage() { return s_pLive != nullptr && s_pLive->m_noDamage; }
    static bool IsNoDamageNoPain() { return s_pLive != nullptr && s_pLive->m_noDamageNoPain; }

    bool m_noUpdate = false;
    bool m_noDamage = false;
    bool m_noDamageNoPain = false;

    // The record of the live instance; null without one.
    inline static NPCDebugSwitches* s_pLive = nullptr;
};

#pragma once

// The NPCs' debug switches, which every NPC reads: "NO Update" (NPCs stop
// their own tick), "NPC's take no damage" and "NPC's take no damage and
// play no pain". The level services own the one instance in the
// development builds; the static tests answer off while there is none, so
// the Final build, which has none, behaves as with every switch off.
// Main thread only.

#include "common/singleton.h"

class NPCDebug : public Singleton<NPCDebug> {
public:
    NPCDebug() = default;
    ~NPCDebug() override = default;

    void SetNoUpdate(bool on) { m_noUpdate = on; }
    void SetNoDamage(bool on) { m_noDamage = on; }
    void SetNoDamageNoPain(bool on) { m_noDamageNoPain = on; }

    static bool IsNoUpdate() { return Get() != nullptr && Get()->m_noUpdate; }
    static bool IsNoDamage() { return Get() != nullptr && Get()->m_noDamage; }
    static bool IsNoDamageNoPain() { return Get() != nullptr && Get()->m_noDamageNoPain; }

private:
    static const NPCDebug* Get() { return GetSingletonPtr(); }

    bool m_noUpdate = false;
    bool m_noDamage = false;
    bool m_noDamageNoPain = false;
};

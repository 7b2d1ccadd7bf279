#pragma once

// MPSpawnObj: keeps one object of a multiplayer level in the world. After
// its spawn time it creates an object, chosen by its spawn manager when it
// names one that has a pick for the game, else from its own list of up to
// four (first object first, at random, by weight or in turn; gadgets left
// out while gadgets are switched off); waits while the item it made lies
// unowned; and after its respawn time from the pick-up creates the next.
// An attempt that creates nothing still restarts the timer.
//
// Commands of "MPSpawnObj": 0/2/4/6 the own objects' GUIDs (each reported),
// 1/3/5/7 their weights, 8 the spawn time, 9 the respawn time (seconds),
// 10 random, 11 weighted, 12 first object first (bools), 13 the spawn
// manager's instance GUID (reported); "CSystemCommands" command 1 places the
// items it makes. A command without its data is reported and skipped. Runs
// on the running tick. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/core/entity/base.h"
#include "vandre/src/qvmatrix.h"

class Item;

class MPSpawnObj : public Base {
public:
    static const ClassID s_classId;  // "MPSpawnObj"
    enum : uint32_t {
        FLAG_FIRSTSPAWN = 0x1,
        FLAG_RANDOM = 0x4,
        FLAG_WEIGHTED = 0x8,
        FLAG_FIRSTOBJECTFIRST = 0x10,
        NUM_OBJECTS = 4,
        CMD_SpawnTime = 8,
        CMD_RespawnTime = 9,
        CMD_Random = 10,
        CMD_Weighted = 11,
        CMD_FirstObjectFirst = 12,
        CMD_SpawnManager = 13,
        NUM_COMMANDS = 14,
        TICK_PRIORITY = 0x8000,
    };

    explicit MPSpawnObj(const AttributePacket* pPacket);
    ~MPSpawnObj() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    // One running tick: game time in milliseconds, frame seconds.
    void Update(uint32_t timeMs, float dt);
    void GetMatrix(QvMatrix& out) const { out = m_matrix; }
    Item* GetSpawned() const { return m_spawned.Get(); }
    uint32_t GetSpawnCount() const { return m_spawnCount; }

private:
    struct Candidates;
    void BuildCandidates(Candidates& out) const;
    Guid ChooseOwn() const;
    void Spawn(const Guid& guid);

    SafePtr<Item> m_spawned;
    uint32_t m_flags = FLAG_FIRSTSPAWN;
    float m_timer = 0.0f;
    uint32_t m_spawnCount = 0;
    QvMatrix m_matrix{};
    Guid m_object[NUM_OBJECTS];
    float m_weight[NUM_OBJECTS] = {};
    float m_spawnTime = 0.0f;
    float m_respawnTime = 0.0f;
    Guid m_spawnManager{0, 0, 0, 0};
};

#pragma once

// MPSpawnManager: the weighted lists of objects that spawn objects create in
// a multiplayer game, one list of four for each weapon class (pistols,
// sniper rifles and rockets, shotguns, rifles and submachine guns). The
// game's weapon type 1-4 selects a list; "Default" (0) and no game select
// none, so spawn objects use their own lists; "Unarmed" (5 and above) means
// nothing is spawned. Within a list only the slots before the first null
// GUID count, and a slot's chance is its weight over their total.
//
// Commands of "MPSpawnManager": class * 8 + slot * 2 + kind, kind 0 the
// GUID (each reported with its text form) and 1 the weight (float). A
// command without its data is reported and skipped. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/entity/base.h"

class MPSpawnManager : public Base {
public:
    static const ClassID s_classId;  // "MPSpawnManager"
    enum WeaponClass : uint32_t { PISTOLS, SNIPER_AND_ROCKETS, SHOTGUNS, RIFLE_AND_SUBS, NUM_CLASSES };
    enum : uint32_t { NUM_OBJECTS = 4, NUM_COMMANDS = NUM_CLASSES * NUM_OBJECTS * 2, WEAPON_TYPE_UNARMED = 5 };

    explicit MPSpawnManager(const AttributePacket* pPacket) : Base(pPacket) {}
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg&) override {}

    // The manager registered under the instance GUID; null for the null
    // GUID, an unknown one or another kind of object.
    static MPSpawnManager* FromGuid(const Guid& guid);
    // The pick for the current game: null unless weapon type 1-4 chooses a
    // list (also when the list has no weight to choose by); `noClass` is set
    // for "Unarmed".
    Guid ChooseObject(bool& noClass) const;

    // Of one weapon class: the slots before the first null GUID, their
    // total weight, and a random slot by weight (the null GUID when none).
    uint32_t CountObjects(uint32_t weaponClass) const;
    float TotalWeight(uint32_t weaponClass) const;
    Guid ChooseWeighted(uint32_t weaponClass) const;

private:
    Guid m_object[NUM_CLASSES][NUM_OBJECTS];
    float m_weight[NUM_CLASSES][NUM_OBJECTS] = {};
};

// The first of `count` weights whose running sum exceeds `r`; `count`
// when none does.
uint32_t ChooseByWeight(const float* weights, uint32_t count, float r);

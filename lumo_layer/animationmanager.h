#pragma once

// The UI layer's table of loaded UI containers, 32 entries, and its answers
// to the player's movie requests: a movie asked for by name is handed over
// at once from the loaded entry of that title, and given back when the
// player's file goes. Main thread only.
//
// Entry states: free -> reserved (ReserveEntry) -> loaded (a successful
// container load) -> free (UnloadEntry). An entry unloaded while the player
// still holds it stays allocated, no longer findable, until the last
// FreeAnimation.

#include <cstdint>

#include "common/singleton.h"
#include "lumo_layer/animationinfo.h"

class LumoFilePtr;

namespace Lumo {

class AnimationManager : public Singleton<AnimationManager> {
public:
    static constexpr int32_t NUM_ENTRIES = 32;

    // Numbers the entries and installs the four animation entries of the
    // callback table.
    AnimationManager();
    ~AnimationManager() override = default;

    // The first free entry, now reserved; null when all are in use.
    AnimationInfo* ReserveEntry();
    // The loaded entry of lowest index whose title equals the name exactly.
    AnimationInfo* FindLoaded(const char* name);
    AnimationInfo* GetEntry(int32_t index) {
        return index >= 0 && index < NUM_ENTRIES ? &m_Entries[index] : nullptr;
    }
    // Frees what the entry holds (units, id table, the container bytes
    // through the UI allocator) and frees the entry; while the player holds
    // it, its last FreeAnimation does so.
    void UnloadEntry(AnimationInfo* pEntry);

    // The player's requests. The entry's address is the player's file handle.
    static void LoadAnimation(const char* name, LumoFilePtr file);
    static void FreeAnimation(uintptr_t entry);

    // The entry a handle names, null for a handle that is not one of ours.
    AnimationInfo* EntryOfHandle(uintptr_t handle);

private:
    void FreeEntry(AnimationInfo* pEntry);

    AnimationInfo m_Entries[NUM_ENTRIES];
};

}  // namespace Lumo

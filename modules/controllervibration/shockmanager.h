#pragma once

// Vibration playback. The manager keeps the loaded profiles, starts a
// profile on one of four controller clients on request and, every running
// tick, steps the playing profiles, takes the highest level of each motor
// slot over a client's profiles and drives that pad's two motors (slots 1
// and 2; slot 0 is stepped but drives nothing). Sixteen playbacks at most,
// allocated up front. Main thread only.

#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "common/singleton.h"
#include "common/stdallocator.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/input/inputdevicemanager.h"
#include "modules/controllervibration/shockresource.h"

class ShockManager : public CEventHandler, public Singleton<ShockManager> {
public:
    enum : uint32_t { kMaxEntries = 16, kClientCount = TOVU::Framework::CTRL_ID_MAX };
    enum : uint32_t { kFlagPlaying = 1, kFlagPaused = 2, kFlagMuted = 4 };
    enum : int32_t { kEntryPlaying = 1, kEntryFinished = 2 };

    struct ShockEntry {
        ShockEntry* pNext = nullptr;
        uint8_t levels[ShockResource::kSlotCount] = {};
        uint32_t startTime = 0;
        int32_t m_lastIdx = -1;
        const ShockResource* profile = nullptr;
    };

    struct ShockClient {
        uint32_t enabled = 1;
        int32_t m_iPauseCount = 0;
        uint32_t flags = 0;
        uint8_t levels[ShockResource::kSlotCount] = {};
        ShockEntry* pHead = nullptr;
    };

    explicit ShockManager(Zu::Allocator::IAllocator* pAllocator);
    ~ShockManager() override;

    void HandleEvents(const CMsg& msg) override;
    // Steps clients 0-3, as the running tick does.
    void Update();

    void PlayProfile(int32_t client, uint32_t nameHash);
    void PlayProfile(int32_t client, const char* name);
    const ShockResource* GetShockResource(const char* name) const;
    const ShockResource* GetShockResource(uint32_t nameHash) const;

    void AddProfile(const ShockResource* pProfile);
    // Removes that very profile (not another of the same name) and ends its playbacks.
    void RemoveProfile(const ShockResource* pProfile);

    void StopClient(int32_t client);
    void StopAll();
    void PauseClient(int32_t client, bool pause);
    void PauseAll(bool pause);
    void MuteClient(int32_t client, bool mute);
    void SetClientEnabled(int32_t client, bool enabled);
    void SetAllEnabled(bool enabled);
    uint16_t GetShockPlaybackLength(const char* name) const;

    uint32_t GetProfileCount() const { return m_numProfiles; }
    const ShockClient* GetClient(int32_t client) const;
    uint32_t CountFreeEntries() const;

private:
    ShockEntry* AllocShockEntry();
    void FreeShockEntry(ShockEntry* pEntry);
    void UpdateClient(int32_t client);
    int32_t UpdateEntry(ShockEntry& entry) const;
    void SetPadMotors(int32_t client, const uint8_t* levels) const;
    ShockClient* Client(int32_t client);

    Zu::Allocator::IAllocator* m_pAllocator;
    std::vector<const ShockResource*, StlIAllocatorAdapter<const ShockResource*>> m_ShockResourceArray;
    ShockClient m_clients[kClientCount];
    const uint8_t m_silence[ShockResource::kSlotCount] = {};
    ShockEntry m_entries[kMaxEntries];
    ShockEntry* m_pFree = nullptr;
    uint32_t m_numProfiles = 0;
};

#pragma once

// Audio sessions: every loaded sound bank brings a block of session data
// that stays in memory while the bank is loaded. ASessionManager keeps at
// most 12 sessions: it owns the header memory that holds their data, hands
// each bank a budget region of sound memory, gives each session a section
// id, resolves its data (asessiondata.h) and flushes and frees sessions,
// stopping what still plays from them.
//
// Main thread only. Every refusal is reported under AUDIO_REPORT_CODE and
// answered with false or null; nothing is retried.

#include <cstdint>

#include "audio/game/cmn/asessiondata.h"
#include "audio/game/sys/asystem.h"
#include "audio/game/util/ucont.h"
#include "common/singleton.h"

inline constexpr uint32_t MAX_SESSIONS = 12;

enum : uint8_t {
    AUD_ONCE = 0,
    AUD_GLOBAL = 1,
    AUD_SMALL_PAGE = 2,
    AUD_MEDIUM_PAGE = 3,
    AUD_BIG_PAGE = 4,
};

// A budget of sound memory: the offset goes with the bank to the provider,
// which places nothing by it.
struct SoundDataRegion {
    uint8_t type;
    uint32_t offset;
    uint32_t size;
    uint32_t wasted;
    uint8_t used;
};

// A session slot. Its first word is the pool's link while it is free and
// the used list's link while it is used.
struct ASession {
    UListNode links;
    uint32_t slotIndex;
    uint8_t flushed;
    uint8_t* pSessionHeader;  // this slot's part of the header memory
    SoundDataRegion* region;
    // Bytes of session data the bank's asset declares (at most the header size).
    uint32_t dataSize;
    // The section the session was prepared for, also written into its data
    // when it is processed.
    uint32_t sectionId;
};

class ASessionManager : public Singleton<ASessionManager> {
public:
    ASessionManager();
    ~ASessionManager() override;

    bool Init(const ASessionPoolConfig& config);
    bool Shutdown();

    // `assetHeader`: the bank asset's header; its third word is the session
    // data size, its fourth the bank data size.
    ASession* AllocSession(const uint8_t* assetHeader);
    bool ProcessHeader(ASession* session);
    bool FreeSession(ASession* session);
    bool FreeAllSessions();
    bool PrepSession(uint32_t sectionId);
    bool FlushSession(uint32_t sectionId);
    bool MakeRoomForSession();

    // Lookups across the used sessions.
    ASession* LookupResource(uint32_t key, uint32_t resourceType, const uint8_t** entry);
    const AEmitterTemplate* FindAudioScript(uint32_t soundId, uint8_t* sessionType, ASession** session);
    const AEmitterTemplate* FindAudioScriptById(uint32_t soundId);
    const AInstrument* FindInstrument(uint32_t key);

    static bool GetSessionName(uint32_t type, const char** name);

    // What the metrics read.
    uint32_t GetUsedCount() const { return m_usedList.nitems; }
    const ASession* FirstUsed() const { return reinterpret_cast<const ASession*>(m_usedList.head); }
    static const ASession* NextUsed(const ASession* s) { return reinterpret_cast<const ASession*>(s->links.next); }
    uint32_t GetSampleCount(const ASession* session) const;
    uint32_t GetHeaderSize() const { return m_headerSize; }
    uint32_t GetCurrentSectionId() const { return m_currentSectionId; }
    uint32_t GetRegionCount() const { return m_regionCount; }
    const SoundDataRegion& GetRegion(uint32_t index) const { return m_regions[index < MAX_SESSIONS ? index : 0]; }
    const ASessionView& GetView(const ASession* session) const { return m_views[session->slotIndex]; }
    bool IsReady(const ASession* session) const { return m_views[session->slotIndex].ready; }

private:
    bool InitSessionPool(const ASessionPoolConfig& config);
    bool DestroySessionPool();
    uint32_t NextSectionId() { return ++m_sectionCounter; }
    SoundDataRegion* ClaimSoundDataNode(uint32_t size);
    bool ReleaseSoundDataNode(SoundDataRegion* region);
    void PrintUsedRegions() const;
    ASession* FindUsedSession(uint32_t sectionId) const;
    static void SessionSlotInit(UPool* pool, uint32_t index, void* slot, uintptr_t user);

    // Data resolution (asessiondata.cpp).
    bool FixupHeader(ASession* session);
    bool ProcessInstruments(ASession* session);
    bool ProcessEmitters(ASession* session);
    const uint8_t* LookupInSession(uint32_t key, const ASession* session, uint32_t resourceType) const;

    UPool m_sessionPool{};
    ASession m_slots[MAX_SESSIONS]{};
    uint8_t* m_pHeaderMemory = nullptr;
    uint32_t m_headerSize = 0;
    uint32_t m_currentSectionId = 0;
    UList m_usedList{};
    SoundDataRegion m_regions[MAX_SESSIONS]{};
    uint32_t m_regionCount = 0;
    uint32_t m_sectionCounter = 0;
    ASessionView m_views[MAX_SESSIONS];
    // The session whose data is being resolved: its own instruments are
    // found before it is ready.
    const ASession* m_pProcessing = nullptr;
};

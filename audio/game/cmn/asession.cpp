// Session memory: the pool of session slots, the header memory, the sound
// memory regions, and the preparing, flushing and freeing of sessions.
#include "audio/game/cmn/asession.h"

#include <cstring>

#include "audio/game/cmn/track.h"
#include "audio/game/cmn/voice.h"
#include "audio/game/sys/adebug.h"
#include "audio/game/sys/asoundmanager.h"
#include "audio/game/sys/emitter.h"
#include "common/byteorder.h"

namespace {

// Must stay a power of two, because RoundUp64 builds its bit mask from it.
constexpr uint32_t kRegionAlignment = 64;
constexpr uint32_t kHeaderAlignment = 4;

// Adds 63 and clears the low six bits, in 64 bits so that the addition cannot wrap: 100 gives 128,
// and 128 stays 128.
uint32_t RoundUp64(uint64_t value) {
    return static_cast<uint32_t>((value + kRegionAlignment - 1) & ~uint64_t{kRegionAlignment - 1});
}

// Indexed by the values AUD_ONCE to AUD_BIG_PAGE, so the order here must follow that enum.
const char* const kSessionNames[] = {"AudOnce", "AudGlobal", "AudSmallPage", "AudMediumPage", "AudBigPage"};

// A platform's own session step; this system has none.
bool PlatformSessionHook() { return true; }

}  // namespace

ASessionManager::ASessionManager() {
    // m_views is indexed by slotIndex, so the numbers are set even before a pool is built.
    for (uint32_t i = 0; i < MAX_SESSIONS; ++i) m_slots[i].slotIndex = i;
}

ASessionManager::~ASessionManager() {
    // After a completed Shutdown the pointer is null and nothing remains to be done. Otherwise the
    // pool goes without its sessions being flushed.
    if (m_pHeaderMemory != nullptr) DestroySessionPool();
}

bool ASessionManager::GetSessionName(uint32_t type, const char** name) {
    // An unknown type leaves *name untouched, so a caller that prints it regardless must preset
    // it.
    if (type >= sizeof kSessionNames / sizeof kSessionNames[0]) return false;
    *name = kSessionNames[type];
    return true;
}

// ------------------------------------------------------------------ life

bool ASessionManager::Init(const ASessionPoolConfig& config) {
    // The chain stops at the first failure. Sessions are freed before the pool because FreeSession
    // goes through FlushSession, which refuses once the header memory is gone. On a first Init the
    // used list is empty, so there is nothing to free.
    return FreeAllSessions() && DestroySessionPool() && InitSessionPool(config) && Audio_EmiInitSession() &&
           PlatformSessionHook() && Voice_InitSession();
}

bool ASessionManager::Shutdown() {
    AudioDebugPrintf(AUDIO_DBG_SESSION, "ASessionManager::Shutdown()\n");
    // A session that cannot be freed ends the shutdown here, with the pool and the other systems
    // still up.
    if (!FreeAllSessions()) return false;
    DestroySessionPool();
    Voice_ExitSession();
    Track_ExitSession();
    PlatformSessionHook();
    Audio_EmiExitSession();
    return true;
}

void ASessionManager::SessionSlotInit(UPool*, uint32_t index, void* slot, uintptr_t user) {
    // `user` carries the manager, since a pool callback has no `this`. The slot's header place is
    // computed from m_pHeaderMemory and m_headerSize, so both must be set before the pool runs
    // this: with 4096-byte headers, slot 2 starts at byte 8192.
    ASessionManager* self = reinterpret_cast<ASessionManager*>(user);
    ASession* s = static_cast<ASession*>(slot);
    s->slotIndex = index;
    s->flushed = 0;
    s->pSessionHeader = self->m_pHeaderMemory + size_t{index} * self->m_headerSize;
    s->region = nullptr;
    s->dataSize = 0;
    s->sectionId = 0;
}

bool ASessionManager::InitSessionPool(const ASessionPoolConfig& config) {
    // The extra one is the global session, which leaves room for 11 pages at most. Summing in 64
    // bits keeps huge page counts from wrapping to a small total that would pass the check.
    const uint64_t totalSessions = uint64_t{config.smallPages} + config.mediumPages + config.bigPages + 1;
    // Rounded up to a multiple of 4 so that the header of each slot stays aligned: 1021 becomes
    // 1024.
    const uint32_t headerSize = static_cast<uint32_t>((uint64_t{config.headerSize} + 3) & ~uint64_t{3});
    // The slots and regions are fixed tables of MAX_SESSIONS: a larger pool
    // is refused rather than built past them.
    AUDIO_CHECK(totalSessions <= MAX_SESSIONS, false,
                "InitSessionPool(): too many sessions (%d) in session pool (max: %d).\n", static_cast<int>(totalSessions),
                static_cast<int>(MAX_SESSIONS));
    // Catches a configured size of 0 and also sizes so near the 32-bit limit that rounding carries
    // out of it: 0xFFFFFFFD + 3 narrows to 0.
    if (headerSize == 0) return false;
    const uint64_t bytes = totalSessions * headerSize;
    ASystem* system = ASystem::GetSingletonPtr();
    // A total beyond 32 bits and an absent system both become a null pointer, so they share the
    // failure path of a refused allocation.
    m_pHeaderMemory = bytes <= UINT32_MAX && system != nullptr
                          ? static_cast<uint8_t*>(system->Alloc(static_cast<uint32_t>(bytes), kHeaderAlignment))
                          : nullptr;
    if (m_pHeaderMemory == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "could not allocate space for session header pool: %d bytes\n",
                     static_cast<int>(bytes));
        return false;
    }
    // Set before UPool_Init, because SessionSlotInit multiplies by it.
    m_headerSize = headerSize;
    const uint32_t n = static_cast<uint32_t>(totalSessions);
    UPool_Init(&m_sessionPool, n, sizeof(ASession), m_slots, SessionSlotInit, reinterpret_cast<uintptr_t>(this));
    UList_Reset(&m_usedList, static_cast<uint16_t>(n));
    AudioDebugPrintf(AUDIO_DBG_SESSION,
                     "InitSessionPool(%ld headers of %ld bytes each for sound ram sessions): OK \npool size %ld bytes "
                     "@ 0x%08x\n",
                     static_cast<long>(n), static_cast<long>(headerSize), static_cast<long>(bytes),
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pHeaderMemory)));

    // One region is made per session, so the limit checked on totalSessions also keeps m_regions
    // within bounds.
    m_regionCount = 0;
    m_regions[m_regionCount++] = SoundDataRegion{AUD_GLOBAL, 0, config.globalSize, 0, 0};
    uint64_t offset = RoundUp64(config.globalSize);
    const struct {
        uint32_t count;
        uint8_t type;
        uint32_t size;
    } pages[] = {{config.bigPages, AUD_BIG_PAGE, config.bigPageSize},
                 {config.mediumPages, AUD_MEDIUM_PAGE, config.mediumPageSize},
                 {config.smallPages, AUD_SMALL_PAGE, config.smallPageSize}};
    for (const auto& kind : pages) {
        for (uint32_t i = 0; i < kind.count; ++i) {
            // Starts are rounded to 64 while sizes stay as configured. With a global size of 100,
            // the first page starts at 128; if it holds 1000 bytes, the next starts at 1152.
            m_regions[m_regionCount++] = SoundDataRegion{kind.type, static_cast<uint32_t>(offset), kind.size, 0, 0};
            offset = RoundUp64(offset + kind.size);
        }
    }
    return true;
}

bool ASessionManager::DestroySessionPool() {
    if (m_pHeaderMemory != nullptr) {
        if (ASystem* system = ASystem::GetSingletonPtr()) system->Free(m_pHeaderMemory);
    }
    m_pHeaderMemory = nullptr;
    m_headerSize = 0;
    m_currentSectionId = 0;
    UPool_Destroy(&m_sessionPool);
    UList_Reset(&m_usedList, 0);
    // Views hold pointers into the header memory just freed, so they must not outlive it. The
    // section counter is kept, so ids go on rising after another Init.
    for (ASessionView& view : m_views) view.Reset();
    return true;
}

// --------------------------------------------------------------- regions

SoundDataRegion* ASessionManager::ClaimSoundDataNode(uint32_t size) {
    // Best fit over the free regions, whatever their type. For 200 bytes and free regions of 512,
    // 256 and 128, the 256 one is taken with 56 wasted. On a tie the earlier region wins.
    SoundDataRegion* best = nullptr;
    for (uint32_t i = 0; i < m_regionCount; ++i) {
        SoundDataRegion& r = m_regions[i];
        if (r.used || r.size < size) continue;
        // Neither subtraction can wrap: regions smaller than `size` were skipped above.
        if (best == nullptr || r.size - size < best->size - size) best = &r;
    }
    if (best == nullptr) return nullptr;
    best->used = 1;
    best->wasted = best->size - size;
    AudioDebugPrintf(AUDIO_DBG_SESSION,
                     "ASESSION: Claimed Sound Data Node: (type: %d datasize: %d kb nodesize: %d kb (wasted space: %d "
                     "kb)\n",
                     best->type, static_cast<int>(size / 1024), static_cast<int>(best->size / 1024),
                     static_cast<int>(best->wasted / 1024));
    PrintUsedRegions();
    return best;
}

void ASessionManager::PrintUsedRegions() const {
    for (uint32_t i = 0; i < m_regionCount; ++i) {
        const SoundDataRegion& r = m_regions[i];
        if (r.used)
            AudioDebugPrintf(AUDIO_DBG_SESSION, "SESSION[%d] %d kb (wasted %d kb)\n", static_cast<int>(i),
                             static_cast<int>(r.size / 1024), static_cast<int>(r.wasted / 1024));
    }
}

bool ASessionManager::ReleaseSoundDataNode(SoundDataRegion* region) {
    // A second release of the same region is refused, as is a null one.
    if (region == nullptr || !region->used) return false;
    region->used = 0;
    return true;
}

// -------------------------------------------------------------- sessions

ASession* ASessionManager::FindUsedSession(uint32_t sectionId) const {
    for (UListNode* n = m_usedList.head; n != nullptr; n = n->next) {
        // The cast relies on `links` being the first member of ASession.
        ASession* s = reinterpret_cast<ASession*>(n);
        if (s->sectionId == sectionId) return s;
    }
    return nullptr;
}

ASession* ASessionManager::AllocSession(const uint8_t* assetHeader) {
    const auto fail = [] {
        ReportPrintf(AUDIO_REPORT_CODE, "Failed to allocate space for Sound Bank!\n");
        return static_cast<ASession*>(nullptr);
    };
    if (assetHeader == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "AllocSession(): Bad args!\n");
        return fail();
    }
    // dataSize is the bank's size and serves to choose a region; headerSize is what must fit into
    // the slot's header memory.
    const uint32_t headerSize = LoadLE32(assetHeader + 8);
    const uint32_t dataSize = LoadLE32(assetHeader + 12);
    // Takes a fresh id for this bank, and the id is used up even if a later step refuses.
    if (!PrepSession(NextSectionId())) {
        ReportPrintf(AUDIO_REPORT_CODE, "AllocSession(): could not prep session pool!\n");
        return fail();
    }
    if (m_pHeaderMemory == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "AllocSession(): session pool not initialized !\n");
        return fail();
    }
    if (headerSize > m_headerSize) {
        ReportPrintf(AUDIO_REPORT_CODE, "AllocSession(): Header too big %d, must be less than %d bytes\n",
                     static_cast<int>(headerSize), static_cast<int>(m_headerSize));
        return fail();
    }
    // Zero means that no section is waiting for its data.
    if (m_currentSectionId == 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "AllocSession(): ignoring pool session coming down the stream.\n");
        return fail();
    }
    // Comes before the region claim, because freeing a flushed session also gives back its region,
    // which this bank may need.
    if (!MakeRoomForSession()) {
        ReportPrintf(AUDIO_REPORT_CODE, "AllocSession(): out of free sessions!\n");
        return fail();
    }
    SoundDataRegion* region = ClaimSoundDataNode(dataSize);
    if (region == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "AllocSession(): failed to alloc SoundDataRegion of size %d kb!\n",
                     static_cast<int>(dataSize / 1024));
        PrintUsedRegions();
        return fail();
    }
    ASession* session = static_cast<ASession*>(UPool_Alloc(&m_sessionPool));
    if (session == nullptr) {
        // Without this the claimed region would stay marked as used with no session to release it.
        ReleaseSoundDataNode(region);
        return fail();
    }
    UList_PushTail(&m_usedList, &session->links);
    ZU_ASSERT_MSG(session->pSessionHeader, "AllocSession(): bad session pointer!\n");
    session->flushed = 0;
    session->region = region;
    // Holds the session data size, not the bank size: ProcessHeader checks the data against it.
    session->dataSize = headerSize;
    session->sectionId = m_currentSectionId;
    // Clears what the slot's previous session resolved, so lookups skip this one until
    // ProcessHeader succeeds.
    m_views[session->slotIndex].Reset();
    AudioDebugPrintf(AUDIO_DBG_SESSION, "AllocSession(%ld bytes, section guid %ld): OK\n",
                     static_cast<long>(headerSize), static_cast<long>(m_currentSectionId));
    return session;
}

bool ASessionManager::MakeRoomForSession() {
    // Frees at most one flushed session, starting from the oldest, and does so even when slots are
    // free. A session that cannot be freed yet is passed over for the next.
    for (UListNode* n = m_usedList.head; n != nullptr;) {
        ASession* s = reinterpret_cast<ASession*>(n);
        // Step on first: FreeSession takes the node off the list and gives its link word back to
        // the pool.
        n = n->next;
        if (s->flushed && FreeSession(s)) break;
    }
    return m_sessionPool.slotBuff != nullptr && m_sessionPool.nfree > 0;
}

bool ASessionManager::PrepSession(uint32_t sectionId) {
    const ASession* loaded = FindUsedSession(sectionId);
    // A flushed session with the same id does not block the section; one still in use does.
    if (loaded != nullptr && !loaded->flushed) {
        ReportPrintf(AUDIO_REPORT_CODE, "PrepSession(section guid %ld): SECTION IS ALREADY LOADED!\n",
                     static_cast<long>(sectionId));
        m_currentSectionId = 0;
        return false;
    }
    if (m_pHeaderMemory == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "PrepSession(section guid %ld): session pool not initialized !\n",
                     static_cast<long>(sectionId));
        return false;
    }
    // An id still set here was not consumed by ProcessHeader. That is reported, and the new id
    // replaces it.
    if (m_currentSectionId != 0)
        ReportPrintf(AUDIO_REPORT_CODE,
                     "PrepSession(section guid %ld): FYI, previous section (guid %ld) didn't contain audio data.\n",
                     static_cast<long>(sectionId), static_cast<long>(m_currentSectionId));
    AudioDebugPrintf(AUDIO_DBG_SESSION, "PrepSession(section guid %ld): OK.\n", static_cast<long>(sectionId));
    m_currentSectionId = sectionId;
    return true;
}

bool ASessionManager::FlushSession(uint32_t sectionId) {
    if (m_pHeaderMemory == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "FlushSession(section guid %ld): session pool not initialized !\n",
                     static_cast<long>(sectionId));
        return false;
    }
    ASession* session = FindUsedSession(sectionId);
    if (session == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "FlushSession(section guid %ld): session not found in session pool!\n",
                     static_cast<long>(sectionId));
        return false;
    }
    AUDIO_CHECK(session->pSessionHeader, false, "FlushSession(section guid %ld): bad session pointer!\n",
                static_cast<long>(sectionId));
    Track_FlushSession(session);
    // The slot, region and data stay in place until FreeSession; from here LookupResource reports
    // the session and hands out no entry.
    session->flushed = 1;
    AudioDebugPrintf(AUDIO_DBG_SESSION, "FlushSession(section guid %ld, slot %ld): OK.\n",
                     static_cast<long>(sectionId), static_cast<long>(session->slotIndex));
    return true;
}

bool ASessionManager::FreeSession(ASession* session) {
    if (session == nullptr || session->pSessionHeader == nullptr) return false;
    // Flushing finds the session by its section id, so the id must not be cleared before this.
    // Flushing a second time is allowed.
    if (!FlushSession(session->sectionId)) return false;
    // On a refusal the session stays in the used list, flushed and with its region, so
    // MakeRoomForSession can try it again.
    if (!Emitter_GarbageCollect(session)) return false;
    Track_FreeSession(session);
    if (!ReleaseSoundDataNode(session->region)) return false;
    session->flushed = 0;
    session->region = nullptr;
    session->sectionId = 0;
    m_views[session->slotIndex].Reset();
    // The used list and the pool share the slot's first word, so it must be unlinked before the
    // pool takes it back.
    UList_DeleteAt(&m_usedList, &session->links);
    UPool_Free(&m_sessionPool, session);
    return true;
}

bool ASessionManager::FreeAllSessions() {
    for (UListNode* n = m_usedList.head; n != nullptr;) {
        ASession* s = reinterpret_cast<ASession*>(n);
        n = n->next;
        // Stops at the first refusal; sessions freed before it stay freed.
        if (!FreeSession(s)) return false;
    }
    return true;
}

uint32_t ASessionManager::GetSampleCount(const ASession* session) const {
    const ASessionView& view = m_views[session->slotIndex];
    // Counts one per resolved tone, so a sample shared by two tones counts twice.
    return view.ready ? static_cast<uint32_t>(view.sampleHeaders.size()) : 0;
}

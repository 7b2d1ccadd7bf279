// The sound manager: bank assets, the emitter pool and its lists, and the
// frame's emitter step.
#include "audio/game/sys/asoundmanager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/game/cmn/asession.h"
#include "audio/game/cmn/soundprovider.h"
#include "audio/game/cmn/track.h"
#include "audio/game/cmn/voice.h"
#include "audio/game/sys/adebug.h"
#include "audio/game/sys/emitter.h"
#include "common/assert.h"
#include "common/byteorder.h"
#include "common/hash.h"
#include "common/report.h"
#include "common/string.h"

namespace {

// Takes sounds from a bank asset to a running emitter and back. LoadBank checks the asset, makes
// its session and hands the bank data to the provider; Prime then looks up a sound, moves a pool
// entry from the free list to the used list and ties it to an emitter instance. Starting a track
// only leaves a mark on that instance, which Audio_EmiUpdate passes on and then clears. Stop sends
// the entry back to the free list. All of this shares one static pool: InitEmitterPool must link
// it first, and Audio_EmiInitSession must then open a session before GetEmitterPoolEntry gives out
// entries.
struct Pool {
    EmitterPoolEntry entries[EMITTER_POOL_SIZE];
    EmitterPoolEntry* freeHead;
    EmitterPoolEntry* freeTail;
    EmitterPoolEntry* usedHead;
    EmitterPoolEntry* usedTail;
    uint32_t usedCount;
    uint32_t flags;  // bit 0: a session is active
};

constexpr uint32_t kSessionActive = 0x1;
// Zeroed, so the free list is empty and PopFromFreeList answers null until InitEmitterPool links
// the entries.
Pool g_pool{};

bool SessionActive() { return (g_pool.flags & kSessionActive) != 0; }

// The name registered for a sound id, or null.
bool LookupName(uint32_t id, String& name) {
    // The debug singleton is optional; without it, messages show the id alone.
    const ADebug* debug = ADebug::GetSingletonPtr();
    return debug != nullptr && debug->LookupSoundName(id, name);
}

}  // namespace

// ---------------------------------------------------------------- manager

ASoundManager::~ASoundManager() {
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    for (SoundBank* bank : m_banks) delete bank;
}

bool ASoundManager::Init(IAllocator* pAllocator) {
    if (pAllocator == nullptr) return false;
    m_pAllocator = pAllocator;
    pAllocator->AddRef();
    return true;
}

bool ASoundManager::Shutdown() {
    if (m_pAllocator == nullptr) return false;
    m_pAllocator->Release();
    // Cleared so that neither a second Shutdown nor the destructor drops the same reference again.
    m_pAllocator = nullptr;
    return true;
}

// Makes a session from the asset, copies the session header into it and only then has it
// processed. LoadBank must have checked the header size already, because the copy trusts the
// length at offset 8. On success regionWord receives the region's offset, which LoadBank passes on
// to the provider.
ASession* ASoundManager::CreateSession(const uint8_t* asset, uint32_t* regionWord) {
    ASessionManager* sessions = ASessionManager::GetSingletonPtr();
    if (sessions == nullptr) return nullptr;
    ASession* session = sessions->AllocSession(asset);
    if (session == nullptr || session->pSessionHeader == nullptr || session->region == nullptr) return nullptr;
    std::memcpy(session->pSessionHeader, asset + SOUND_BANK_ASSET_HEADER_BYTES, LoadLE32(asset + 8));
    if (!sessions->ProcessHeader(session)) {
        sessions->FreeSession(session);
        return nullptr;
    }
    *regionWord = session->region->offset;
    return session;
}

uint32_t ASoundManager::NextBankId() {
    // Skips 0 when the counter wraps, because LoadBank answers 0 for failure.
    if (++m_bankIdCounter == 0) ++m_bankIdCounter;
    return m_bankIdCounter;
}

// Returns the new bank's id, or 0 on failure. The little-endian header holds the version at offset
// 4, the session header size at 8, the bank size at 12 and the bank offset at 16, the last counted
// from the start of the asset.
uint32_t ASoundManager::LoadBank(const void* assetPtr, uint32_t size, const SoundBankLoadDone* done) {
    ZU_ASSERT(assetPtr != nullptr);
    if (assetPtr == nullptr || size == 0) return 0;
    const uint8_t* asset = static_cast<const uint8_t*>(assetPtr);
    // The header's sizes and offset are checked against the asset before
    // anything is made: they come from the file.
    if (size < SOUND_BANK_ASSET_HEADER_BYTES) {
        ReportPrintf(AUDIO_REPORT_CODE, "ASoundManager::LoadBank(): asset of %u bytes is shorter than its header\n", size);
        return 0;
    }
    // Held in 64 bits so the sums below cannot wrap. An offset of 0x10 with a size of 0xFFFFFFF8
    // adds up to 0x100000008 and is refused; in 32 bits it would be 8 and pass.
    const uint64_t headerSize = LoadLE32(asset + 8);
    const uint64_t bankSize = LoadLE32(asset + 12);
    const uint64_t bankOffset = LoadLE32(asset + 16);
    const char* bad = nullptr;
    if (SOUND_BANK_ASSET_HEADER_BYTES + headerSize > size)
        bad = "session header size";
    else if (bankOffset > size)
        bad = "bank offset";
    else if (bankSize == 0 || bankOffset + bankSize > size)
        bad = "bank size";
    if (bad != nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "ASoundManager::LoadBank(): bad %s in a bank asset of %u bytes\n", bad, size);
        return 0;
    }
    ZU_ASSERT_MSG(LoadLE32(asset + 4) == SOUND_BANK_ASSET_VERSION, "pSoundBankAssetHdr->version == 9");
    uint32_t regionWord = 0;
    ASession* session = CreateSession(asset, &regionWord);
    if (session == nullptr) return 0;
    // The id is spent even if a later step fails, so the ids of loaded banks can have gaps.
    const uint32_t id = NextBankId();
    // A refused bank gives its session back: no bank record names it, so
    // nothing would ever free it and each refusal would cost a slot.
    SoundBank* bank = new (std::nothrow) SoundBank;
    if (bank == nullptr) {
        ASessionManager::GetSingleton().FreeSession(session);
        return 0;
    }
    bank->id = id;
    bank->pSession = session;
    SoundProvider* provider = SoundProvider::GetSingletonPtr();
    if (provider == nullptr ||
        !provider->LoadBank(asset + bankOffset, static_cast<uint32_t>(bankSize), regionWord, bank, done)) {
        delete bank;
        ASessionManager::GetSingleton().FreeSession(session);
        return 0;
    }
    // Only a bank the provider accepted joins the list, so UnloadBank and FindBankBySession never
    // meet a half-made record.
    m_banks.push_back(bank);
    return id;
}

// Takes a bank down in a fixed order: session, library bank, then the record. False means the id
// is unknown or a step was refused, and in either case no record leaves the list.
bool ASoundManager::UnloadBank(uint32_t id) {
    const auto it = std::find_if(m_banks.begin(), m_banks.end(), [id](const SoundBank* b) { return b->id == id; });
    if (it == m_banks.end()) return false;
    SoundBank* bank = *it;
    // A bank the library does not hold is refused before its session goes,
    // so the record that stays in the list keeps a live session.
    if (bank->soundBankSND.hSndBank < 0) return false;
    ASessionManager* sessions = ASessionManager::GetSingletonPtr();
    if (sessions == nullptr || !sessions->FreeSession(bank->pSession)) return false;
    // The slot may soon hold another bank's session: a record the library
    // refuses to remove must not be found through it.
    bank->pSession = nullptr;
    SoundProvider* provider = SoundProvider::GetSingletonPtr();
    if (provider == nullptr || !provider->UnloadBank(bank)) return false;
    // The record is dropped only after the provider has finished with it, since the provider works
    // on this same object.
    m_banks.erase(it);
    delete bank;
    return true;
}

SoundBank* ASoundManager::FindBankBySession(const ASession* session) const {
    for (SoundBank* bank : m_banks)
        if (bank->pSession == session) return bank;
    return nullptr;
}

uint32_t ASoundManager::Play(const char* name, const ASoundPlayParams& params) {
    // "default.emx" counts as no sound: it answers 0 like a null name, without an error report.
    if (name == nullptr || std::strcmp(name, "default.emx") == 0) return 0;
    AudioDebugPrintf(AUDIO_DBG_SOUND, "ASoundManager::Play(\"%s\")\n", name);
    const uint32_t id = CommonHash(name);
    // Registered before priming, so that Prime can print the name if no bank holds the sound.
    if (ADebug* debug = ADebug::GetSingletonPtr()) debug->RegisterSoundName(String(name), id);
    return PlayGuid(id, params);
}

// Starts a sound the caller need not stop: the end callback given to Prime returns the entry when
// a track ends. The start is only marked here and reaches the emitter at the next Audio_EmiUpdate.
// Only the low 8 bits of the start value are used, so 300 becomes 44.
uint32_t ASoundManager::PlayGuid(uint32_t id, const ASoundPlayParams& params) {
    const uint32_t handle = Prime(id, 0, 0, Audio_EmiStopOnEnd);
    if (handle != 0)
        Audio_EmiStartTrack(GetSoundIndex(handle), 0, static_cast<uint8_t>(params.startValue & 0xFF), params.playMode);
    return handle;
}

// Readies a sound without starting it and returns its handle, or 0 on failure. The resource is
// looked up before an entry is taken, so an unknown id uses no pool space.
uint32_t ASoundManager::Prime(uint32_t id, uintptr_t user, uint32_t relative, EmitterCallback callback) {
    ASessionManager* sessions = ASessionManager::GetSingletonPtr();
    const uint8_t* entryKey = nullptr;
    if (sessions == nullptr || sessions->LookupResource(id, RES_TYPE_EMITTER, &entryKey) == nullptr) {
        String name;
        if (LookupName(id, name))
            ReportPrintf(AUDIO_REPORT_CODE,
                         "ASoundManager::Prime(\"%s\" guid = 0x%08x, %d) Cannot find sound in any sound bank.\n",
                         name.c_str(), id, static_cast<int>(id));
        else
            ReportPrintf(AUDIO_REPORT_CODE, "ASoundManager::Prime(guid = 0x%08x, %d) Cannot find sound in any sound bank.\n",
                         id, static_cast<int>(id));
        return 0;
    }
    if (g_pool.usedCount >= EMITTER_POOL_SIZE) {
        ReportPrintf(AUDIO_REPORT_CODE, "ASoundManager::Prime(0x%08x): pool overflow, max %d\n", id,
                     static_cast<int>(EMITTER_POOL_SIZE));
        return 0;
    }
    EmitterPoolEntry* e = PopFromFreeList();
    if (e == nullptr) return 0;
    e->pShared = Emitter_AddInstance(e->index, id);
    ZU_ASSERT_MSG(e->pShared != nullptr, "pemit->pShared");
    e->startedMask = 0;
    e->reserved = 0;
    e->user = user;
    e->relative = relative;
    e->soundId = id;
    e->callback = callback;
    e->primed = 1;
    e->position[0] = e->position[1] = e->position[2] = 0.0f;
    // The fourth component stays 1, since SetPosition writes only the first three.
    e->position[3] = 1.0f;
    // Has to happen before the failure check below, because Stop gives back only entries that are
    // on the used list.
    AddToUsedList(e);
    AudioDebugPrintf(AUDIO_DBG_SOUND, "ASoundManager::Prime(instanceID %d, guid 0x%08x): used %d\n", e->index, id,
                     static_cast<int>(g_pool.usedCount));
    const EmitterTemplate* t = sessions->FindAudioScriptById(id);
    if (e->pShared == nullptr || t == nullptr) {
        Stop(e->index);
        return 0;
    }
    std::memset(e->pShared->relPos, 0, sizeof e->pShared->relPos);
    // An emitter without a position can have its first update at once. A positional one waits for
    // Audio_EmiUpdate, which calls Audio_EmiRelPosition before updating it.
    if (!(EmitterTemplate_Flags(t) & EMITTER_FLAG_POSITIONAL)) Emitter_UpdInstance(e->index, e->pShared);
    return MakeSoundHandle(e->index);
}

// Deletes the emitter instance and moves the entry from the used list to the free list. It needs
// an active session, since GetEmitterPoolEntry answers null without one.
bool ASoundManager::Stop(uint8_t index) {
    EmitterPoolEntry* e = GetEmitterPoolEntry(index);
    if (e == nullptr || g_pool.usedCount == 0) return false;
    // An instance already deleted (its bank's session was collected, or it
    // was never made) no longer holds the entry: the entry still goes back.
    const EmitterInstance* inst = GetEmitterInstance(index);
    const bool deleted = Emitter_DelInstance(index);
    // A failed delete keeps the entry only while the instance still has its resource. With no
    // instance, or one whose resource is gone, the entry is recovered below.
    if (!deleted && inst != nullptr && inst->pres != nullptr) return false;
    // The track's end event during the delete may have stopped the sound
    // already and given the entry back.
    if (!RemoveFromUsedList(e)) return deleted;
    AddToFreeList(e);
    AudioDebugPrintf(AUDIO_DBG_SOUND, "ASoundManager::Stop(hSound %d): used %d, free %d\n", index,
                     static_cast<int>(g_pool.usedCount), static_cast<int>(EMITTER_POOL_SIZE - g_pool.usedCount));
    return true;
}

void ASoundManager::StopAll() {
    for (EmitterPoolEntry* e = g_pool.usedHead; e != nullptr;) {
        // Read before Stop, which puts the entry on the free list and rewrites its links;
        // following pNext afterwards would lead into the free list.
        EmitterPoolEntry* next = e->pNext;
        Stop(e->index);
        e = next;
    }
}

bool ASoundManager::SetPosition(uint32_t handle, const float position[3]) {
    EmitterPoolEntry* e = GetEmitterPoolEntry(GetSoundIndex(handle));
    if (e == nullptr) return false;
    e->position[0] = position[0];
    e->position[1] = position[1];
    e->position[2] = position[2];
    return true;
}

// Acts on track 0 alone, the track PlayGuid starts.
bool ASoundManager::SetAttenuation(uint32_t handle, float value) {
    const uint8_t index = GetSoundIndex(handle);
    return GetEmitterPoolEntry(index) != nullptr && Emitter_SetTrackAttenuation(index, 0, value);
}

bool ASoundManager::SetPitchFactor(uint32_t handle, float value) {
    const uint8_t index = GetSoundIndex(handle);
    return GetEmitterPoolEntry(index) != nullptr && Emitter_SetTrackPitchFactor(index, 0, value);
}

// ------------------------------------------------------------------- pool

bool InitEmitterPool() {
    // Also clears the session flag, so Audio_EmiInitSession has to be called after this and not
    // before.
    g_pool = Pool{};
    for (uint32_t i = 0; i < EMITTER_POOL_SIZE; ++i) {
        EmitterPoolEntry& e = g_pool.entries[i];
        // Entries are passed around by this 8-bit index, so the pool cannot grow beyond 256
        // entries without widening it everywhere.
        e.index = static_cast<uint8_t>(i);
        e.pPrev = i > 0 ? &g_pool.entries[i - 1] : nullptr;
        e.pNext = i + 1 < EMITTER_POOL_SIZE ? &g_pool.entries[i + 1] : nullptr;
    }
    g_pool.freeHead = &g_pool.entries[0];
    g_pool.freeTail = &g_pool.entries[EMITTER_POOL_SIZE - 1];
    return true;
}

// Only closes the session flag. The lists stay as they are until InitEmitterPool rebuilds them.
void ExitEmitterPool() { g_pool.flags &= ~kSessionActive; }

bool Audio_EmiInitSession() {
    AudioDebugPrintf(AUDIO_DBG_SOUND, "Audio_EmiInitSession(...)\n");
    // Matters when a session is already open: its sounds are stopped before the new one begins.
    // With the flag still clear, Stop finds no entry and this does nothing.
    if (ASoundManager* sounds = ASoundManager::GetSingletonPtr()) sounds->StopAll();
    g_pool.flags |= kSessionActive;
    return true;
}

void Audio_EmiExitSession() {
    AudioDebugPrintf(AUDIO_DBG_SOUND, "Audio_EmiExitSession()\n");
    // Must run while the flag is still set, because Stop cannot reach any entry once the session
    // is closed.
    if (ASoundManager* sounds = ASoundManager::GetSingletonPtr()) sounds->StopAll();
    g_pool.flags &= ~kSessionActive;
}

bool Audio_EmiSessionActive() { return SessionActive(); }

// The single gate to the pool by index: null without a session. A missing instance is only
// asserted, so callers that use pShared test it themselves.
EmitterPoolEntry* GetEmitterPoolEntry(uint8_t index) {
    if (!SessionActive()) return nullptr;
    EmitterPoolEntry* e = &g_pool.entries[index];
    ZU_ASSERT_MSG(e->pShared != nullptr, "GetEmitterPoolEntry(%d): audio emitter instance uninitialized.\n", index);
    return e;
}

void Audio_EmiStartTrack(uint8_t index, uint32_t track, uint8_t value, uint32_t mode) {
    EmitterPoolEntry* e = GetEmitterPoolEntry(index);
    if (e == nullptr) return;
    ZU_ASSERT_MSG(track < EMITTER_MAX_TRACKS, "Audio_EmiStartTrack(%d, track %d): bad track (max %d).\n", index, track,
                  EMITTER_MAX_TRACKS);
    ZU_ASSERT_MSG(mode < TRACK_PLAYMODE_PRIME || mode == TRACK_PLAYMODE_OVERRIDE,
                  "Audio_EmiStartTrack(%d, track %d): can't start and preprime at the same time.\n", index, track);
    EmitterInstance* inst = e->pShared;
    if (inst == nullptr || track >= EMITTER_MAX_TRACKS) return;
    const uint8_t bit = static_cast<uint8_t>(1u << track);
    // In this mode a start already waiting for the next update wins, and its value and mode are
    // kept.
    if (mode == TRACK_PLAYMODE_UNLESS_PENDING && (inst->startMask & bit)) return;
    // The two masks live for different times: startMask is a request that Audio_EmiUpdate clears
    // each frame, while startedMask stays set until the track's end is handled in Audio_EmiTrkCB.
    e->startedMask |= bit;
    inst->startMask |= bit;
    // Packs two mode bits per track, so eight tracks fill the 16-bit field. Mode 2 on track 3 is 2
    // << 6, which sets 0x80.
    inst->playMode = static_cast<uint16_t>(inst->playMode | ((mode & 3) << (2 * track)));
    inst->startValue[track] = value;
}

bool Audio_EmiGetTrackStatus(uint8_t index, uint32_t track) {
    const EmitterPoolEntry* e = GetEmitterPoolEntry(index);
    if (e == nullptr) return false;
    ZU_ASSERT_MSG(track < EMITTER_MAX_TRACKS, "Audio_EmiGetTrackStatus(%d, track %d): bad track (max %d).\n", index,
                  track, EMITTER_MAX_TRACKS);
    // The range test comes first, so a track number past the mask answers false and is never used
    // as a shift count.
    return track < 8 && (e->startedMask & (1u << track)) != 0;
}

void Audio_EmiSetCallback(uint8_t index, EmitterCallback callback) {
    if (EmitterPoolEntry* e = GetEmitterPoolEntry(index)) e->callback = callback;
}

void Audio_EmiTrkCB(uint8_t index, uint32_t track, uint32_t reason) {
    EmitterPoolEntry* e = GetEmitterPoolEntry(index);
    if (e == nullptr || e->pShared == nullptr || track >= 8) return;
    const uint8_t bit = static_cast<uint8_t>(1u << track);
    if (reason == EMITTER_TRACK_CB_END && (e->pShared->startMask & ~bit) == 0) e->startedMask &= static_cast<uint8_t>(~bit);
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Audio_EmiTrkCB(intID %d, trkID %d, reason %d).\n", index, track, reason);
    // Kept last because the callback may stop the sound, as Audio_EmiStopOnEnd does, which puts
    // this entry back on the free list.
    if (e->callback != nullptr) e->callback(index, static_cast<uint8_t>(track), reason);
}

void Audio_EmiStopOnEnd(uint8_t index, uint8_t, uint32_t reason) {
    if (reason != EMITTER_TRACK_CB_END) return;
    // Cleared before stopping, because deleting the instance can raise another end event, which
    // would otherwise call back in here.
    if (EmitterPoolEntry* e = GetEmitterPoolEntry(index)) e->callback = nullptr;
    if (ASoundManager* sounds = ASoundManager::GetSingletonPtr()) sounds->StopSound(ASoundManager::MakeSoundHandle(index));
}

// One frame's step; without a session it does nothing at all. Emitters go first, then tracks,
// voices and the provider's bank memory.
void Audio_EmiUpdate(float dt) {
    if (!SessionActive()) return;
    for (EmitterPoolEntry* e = g_pool.usedHead; e != nullptr;) {
        // Taken before the update, since an end event raised during it can stop this sound and
        // relink its entry.
        EmitterPoolEntry* next = e->pNext;
        if (EmitterInstance* inst = e->pShared) {
            // The relative position is worked out first so that the update below uses this frame's
            // value.
            Audio_EmiRelPosition(e);
            Emitter_UpdInstance(e->index, inst);
            // Requests last for one update. If they stayed set, the same start or stop would be
            // passed on again every frame.
            inst->startMask = 0;
            inst->stopMask = 0;
            inst->playMode = 0;
            inst->startValue[0] = 255;
        }
        e = next;
    }
    Track_Cycle(dt);
    Voice_Update();
    // The provider receives whole units of time: a dt of 16.7 arrives as 16.
    if (SoundProvider* provider = SoundProvider::GetSingletonPtr()) provider->LoadBankMemory(static_cast<uint32_t>(dt));
}

// ------------------------------------------------------------------ lists

void CheckUsedList() {
    // Walks the whole list and asserts that the back links match the forward ones. It changes
    // nothing, and AddToUsedList and RemoveFromUsedList run it before and after their edits.
    const EmitterPoolEntry* it = g_pool.usedHead;
    if (it == nullptr) return;
    ZU_ASSERT_MSG(it->pPrev == nullptr, "pIter->pPrev == 0");
    for (; it->pNext != nullptr; it = it->pNext) ZU_ASSERT_MSG(it->pNext->pPrev == it, "pIter->pNext->pPrev == pIter");
    ZU_ASSERT_MSG(it->pNext == nullptr, "pIter->pNext == 0");
}

// Takes the head, where AddToFreeList also puts entries, so the entry freed last is reused first.
// Null means the list is empty.
EmitterPoolEntry* PopFromFreeList() {
    AudioDebugPrintf(AUDIO_DBG_SOUND, "FREE: PopFromFreeList()\n");
    EmitterPoolEntry* e = g_pool.freeHead;
    if (e == nullptr) return nullptr;
    g_pool.freeHead = e->pNext;
    if (g_pool.freeHead != nullptr)
        g_pool.freeHead->pPrev = nullptr;
    else
        g_pool.freeTail = nullptr;
    e->pPrev = e->pNext = nullptr;
    return e;
}

// The entry must already be off the used list, since both of its links are overwritten here.
void AddToFreeList(EmitterPoolEntry* e) {
    e->pPrev = nullptr;
    e->pNext = g_pool.freeHead;
    if (g_pool.freeHead != nullptr) g_pool.freeHead->pPrev = e;
    else g_pool.freeTail = e;
    g_pool.freeHead = e;
    // Dropping the instance lets the assert in GetEmitterPoolEntry catch use of an entry after it
    // was freed.
    e->pShared = nullptr;
    AudioDebugPrintf(AUDIO_DBG_SOUND, "FREE: AddToFreeList()\n");
}

// Appends at the tail, so Audio_EmiUpdate and StopAll visit the oldest sounds first.
void AddToUsedList(EmitterPoolEntry* e) {
    CheckUsedList();
    e->pPrev = g_pool.usedTail;
    e->pNext = nullptr;
    if (g_pool.usedTail != nullptr) g_pool.usedTail->pNext = e;
    else g_pool.usedHead = e;
    g_pool.usedTail = e;
    ++g_pool.usedCount;
    AudioDebugPrintf(AUDIO_DBG_SOUND, "USED: AddToUsedList() nUsed: %d\n", static_cast<int>(g_pool.usedCount));
    CheckUsedList();
}

bool IsInUsedList(const EmitterPoolEntry* e) {
    for (const EmitterPoolEntry* it = g_pool.usedHead; it != nullptr; it = it->pNext)
        if (it == e) return true;
    return false;
}

bool RemoveFromUsedList(EmitterPoolEntry* e) {
    CheckUsedList();
    // Makes a second removal harmless. Without this test, an entry already on the free list would
    // have its links cut and usedCount would be lowered twice for one sound.
    if (!IsInUsedList(e)) return false;
    if (e->pPrev != nullptr) e->pPrev->pNext = e->pNext;
    else g_pool.usedHead = e->pNext;
    if (e->pNext != nullptr) e->pNext->pPrev = e->pPrev;
    else g_pool.usedTail = e->pPrev;
    e->pPrev = e->pNext = nullptr;
    e->soundId = 0;
    --g_pool.usedCount;
    AudioDebugPrintf(AUDIO_DBG_SOUND, "USED: RemoveFromUsedList() nUsed: %d\n", static_cast<int>(g_pool.usedCount));
    CheckUsedList();
    return true;
}

uint32_t Audio_EmiUsedCount() { return g_pool.usedCount; }
const EmitterPoolEntry* Audio_EmiUsedHead() { return g_pool.usedHead; }
const EmitterPoolEntry* Audio_EmiFreeHead() { return g_pool.freeHead; }

// Hashes only what follows the last backslash, so "amb\wind\gust.emx" gives the same id as
// Play("gust.emx"). A null path or one without a backslash hashes the empty text.
uint32_t Audio_SoundIdFromPath(const char* path) {
    const char* slash = path != nullptr ? std::strrchr(path, '\\') : nullptr;
    return CommonHash(slash != nullptr ? slash + 1 : "");
}

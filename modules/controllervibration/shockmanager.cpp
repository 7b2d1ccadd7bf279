// Vibration profiles playing on the four controller clients.
#include "modules/controllervibration/shockmanager.h"

#include <algorithm>

#include "common/assert.h"
#include "common/report.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"

// Plays vibration profiles on the controllers, several at once per client. A fixed pool of entries
// is threaded into a free list; PlayProfile moves an entry from there to the front of a client's
// list, and each running tick steps the entries, merges their levels and sends the result to the
// pad. Finished, stopped or removed playbacks return their entries to the pool. Profiles are held
// as plain pointers, so RemoveProfile has to be called before one is freed.
ShockManager::ShockManager(Zu::Allocator::IAllocator* pAllocator)
    : m_pAllocator(pAllocator), m_ShockResourceArray(StlIAllocatorAdapter<const ShockResource*>(pAllocator)) {
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    for (uint32_t i = 0; i < kMaxEntries; ++i) m_entries[i].pNext = i + 1 < kMaxEntries ? &m_entries[i + 1] : nullptr;
    m_pFree = &m_entries[0];
    LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT);
}

ShockManager::~ShockManager() {
    UnLinkMsg(iMsgRunningTick);
    // Members are destroyed only after this body, so the array is emptied and asked to give back
    // its storage while the allocator reference is still held.
    m_ShockResourceArray.clear();
    m_ShockResourceArray.shrink_to_fit();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void ShockManager::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) Update();
}

// The one range check for client numbers: an index outside the array gives null, which the public
// calls take as nothing to do.
ShockManager::ShockClient* ShockManager::Client(int32_t client) {
    return client >= 0 && client < static_cast<int32_t>(kClientCount) ? &m_clients[client] : nullptr;
}

const ShockManager::ShockClient* ShockManager::GetClient(int32_t client) const {
    // The cast only reuses the range check; the result is const again for the caller.
    return const_cast<ShockManager*>(this)->Client(client);
}

uint32_t ShockManager::CountFreeEntries() const {
    uint32_t count = 0;
    for (const ShockEntry* e = m_pFree; e != nullptr; e = e->pNext) ++count;
    return count;
}

// ---------------------------------------------------------------- profiles

void ShockManager::AddProfile(const ShockResource* pProfile) {
    ZU_ASSERT_MSG(pProfile, "Error adding ShockProfile resource to the manager. Element to be added is NULL.");
    if (pProfile == nullptr) return;
    // Duplicates are not filtered: a profile added twice is listed twice, and RemoveProfile takes
    // out one listing per call.
    m_ShockResourceArray.push_back(pProfile);
    ++m_numProfiles;
}

void ShockManager::RemoveProfile(const ShockResource* pProfile) {
    ZU_ASSERT_MSG(pProfile, "Error removing ShockProfile from the shock manager. Element to be removed is NULL.");
    if (pProfile == nullptr) return;
    auto found = std::find(m_ShockResourceArray.begin(), m_ShockResourceArray.end(), pProfile);
    if (found == m_ShockResourceArray.end()) return;
    m_ShockResourceArray.erase(found);
    --m_numProfiles;
    // No playback may keep stepping a profile that is about to be freed.
    for (int32_t c = 0; c < static_cast<int32_t>(kClientCount); ++c) {
        ShockClient& client = m_clients[c];
        // link points at the pointer that leads to the current entry, so the head and later
        // entries are unlinked in the same way. After a removal it stays put, because it already
        // leads to the following entry.
        ShockEntry** link = &client.pHead;
        while (*link != nullptr) {
            ShockEntry* entry = *link;
            if (entry->profile != pProfile) {
                link = &entry->pNext;
                continue;
            }
            *link = entry->pNext;
            FreeShockEntry(entry);
        }
        // If that was the client's last playback, the motors have to be silenced here, since no
        // entry is left to do it by finishing.
        if ((client.flags & kFlagPlaying) && client.pHead == nullptr) StopClient(c);
    }
}

const ShockResource* ShockManager::GetShockResource(const char* name) const {
    ZU_ASSERT_MSG(name, "ShockResource Error: NULL pointer passed into GetShockResource.");
    if (name == nullptr) return nullptr;
    return GetShockResource(ShockProfileHash(name));
}

// Searches to the end, so of several profiles with the same hash the one added last wins; removing
// it brings the earlier one back.
const ShockResource* ShockManager::GetShockResource(uint32_t nameHash) const {
    ZU_ASSERT_MSG(nameHash != 0, "ShockResource Error: Invalid string hash passed into GetShockResource.");
    if (nameHash == 0) return nullptr;
    const ShockResource* last = nullptr;
    for (const ShockResource* profile : m_ShockResourceArray)
        if (profile->GetNameHash() == nameHash) last = profile;
    return last;
}

uint16_t ShockManager::GetShockPlaybackLength(const char* name) const {
    const ShockResource* profile = name != nullptr ? GetShockResource(name) : nullptr;
    ZU_ASSERT_MSG(profile, "GetShockPlaybackLength Error: Unable to get a shock resource from the shock name provided!");
    if (profile == nullptr) return 0;
    // Takes the largest command time rather than the last one: times of 0, 250 and 100 give 250. A
    // profile without commands gives 0.
    uint16_t longest = 0;
    for (int32_t i = 0; i < profile->GetCommandCount(); ++i) longest = std::max(longest, profile->GetCommand(i).time);
    return longest;
}

// ---------------------------------------------------------------- playback

ShockManager::ShockEntry* ShockManager::AllocShockEntry() {
    if (m_pFree == nullptr) {
        ReportError("Shock_AllocShockEntry:  NO FREE ENTRIES!!\n");
        return nullptr;
    }
    ShockEntry* entry = m_pFree;
    // The free list must move on first, because the reset on the next line wipes the entry's
    // pNext.
    m_pFree = entry->pNext;
    *entry = ShockEntry{};
    return entry;
}

// Overwrites pNext, so callers must unlink the entry and read its successor beforehand.
void ShockManager::FreeShockEntry(ShockEntry* pEntry) {
    pEntry->profile = nullptr;
    pEntry->pNext = m_pFree;
    m_pFree = pEntry;
}

void ShockManager::PlayProfile(int32_t client, const char* name) {
    if (name == nullptr) {
        ReportError("ShockManager_PlayProfile Error: Requested profile name is NULL.\n");
        return;
    }
    PlayProfile(client, ShockProfileHash(name));
}

// Starts a playback without touching the motors; the next tick applies the first commands. A
// profile that is already playing gets a further entry with its own start time, so the two
// overlap.
void ShockManager::PlayProfile(int32_t client, uint32_t nameHash) {
    if (nameHash == 0) {
        ReportError("ShockManager_PlayProfile Error: Requested profile name is NULL.\n");
        return;
    }
    ShockClient* pClient = Client(client);
    if (pClient == nullptr) return;
    const ShockResource* profile = GetShockResource(nameHash);
    ShockEntry* entry = AllocShockEntry();
    if (profile == nullptr || entry == nullptr) {
        // The entry is taken even when the profile is unknown, so it has to go back or the pool
        // would shrink with every failed request.
        if (entry != nullptr) FreeShockEntry(entry);
        ReportError("Shock_PlayProfile: Unable to allocate profile playing space or unable to find profile, skipping!!!\n");
        return;
    }
    // UpdateClient passes over clients without this flag, so the entry would never advance.
    pClient->flags |= kFlagPlaying;
    entry->pNext = pClient->pHead;
    pClient->pHead = entry;
    entry->profile = profile;
    entry->startTime = GetGameTimeMs();
}

void ShockManager::Update() {
    for (int32_t c = 0; c < static_cast<int32_t>(kClientCount); ++c) UpdateClient(c);
}

void ShockManager::UpdateClient(int32_t client) {
    ShockClient* pClient = Client(client);
    ZU_ASSERT_MSG(pClient, "ShockManager Error: Invalid client called for update.");
    if (pClient == nullptr) return;
    if (pClient->flags & kFlagPaused) SetPadMotors(client, m_silence);
    if (!(pClient->flags & kFlagPlaying)) return;

    // Levels are rebuilt from 0 on each update, otherwise the maximum below could only rise.
    std::fill(std::begin(pClient->levels), std::end(pClient->levels), 0);
    bool playing = false;
    ShockEntry* pPrevShock = nullptr;
    for (ShockEntry* pShock = pClient->pHead; pShock != nullptr;) {
        // Read before the entry can be freed, since freeing redirects pNext into the free list.
        ShockEntry* next = pShock->pNext;
        if (UpdateEntry(*pShock) == kEntryFinished) {
            (pPrevShock != nullptr ? pPrevShock->pNext : pClient->pHead) = next;
            FreeShockEntry(pShock);
        } else {
            playing = true;
            // While muted, the entries still advance and finish on time, but their levels are left
            // out and the pad gets zeros. Otherwise the strongest entry wins per slot: 80 and 200
            // give 200, not their sum.
            if (!(pClient->flags & kFlagMuted))
                for (uint32_t s = 0; s < ShockResource::kSlotCount; ++s)
                    pClient->levels[s] = std::max(pClient->levels[s], pShock->levels[s]);
            pPrevShock = pShock;
        }
        pShock = next;
    }
    if (!playing) {
        pClient->flags &= ~kFlagPlaying;
        // Once the playing flag is gone, later updates return early, so the motors must be
        // silenced now.
        StopClient(client);
    } else {
        SetPadMotors(client, pClient->levels);
    }
}

// Applies the commands that have come due since the last call, so a long frame can take several in
// one go. A level holds until a later command for the same slot changes it.
int32_t ShockManager::UpdateEntry(ShockEntry& entry) const {
    const ShockResource* profile = entry.profile;
    ZU_ASSERT(profile);
    if (profile == nullptr) return kEntryFinished;
    const int32_t count = profile->GetCommandCount();
    ZU_ASSERT(entry.m_lastIdx < count);
    const uint32_t elapsed = GetGameTimeMs() - entry.startTime;
    for (int32_t i = entry.m_lastIdx + 1; i < count; ++i) {
        const ShockCommand command = profile->GetCommand(i);
        // Stopping at the first future command relies on ascending times. With times of 0, 100 and
        // 250, an elapsed time of 150 applies the first two and leaves the third.
        if (command.time > elapsed) break;
        // A slot outside the range changes no level, but the command still counts as done.
        if (command.slot >= 0 && command.slot < static_cast<int8_t>(ShockResource::kSlotCount))
            entry.levels[command.slot] = command.level;
        entry.m_lastIdx = i;
    }
    // Reaching the last command ends the playback in the same call and clears the levels, so that
    // command marks the end and its own level is never felt.
    if (entry.m_lastIdx >= count - 1) {
        entry.profile = nullptr;
        std::fill(std::begin(entry.levels), std::end(entry.levels), 0);
        return kEntryFinished;
    }
    return kEntryPlaying;
}

// Only slots 1 and 2 are sent to the pad. Without an input manager or a connected pad the call
// does nothing, and playback goes on regardless.
void ShockManager::SetPadMotors(int32_t client, const uint8_t* levels) const {
    InputDeviceManager* input = InputDeviceManager::GetSingletonPtr();
    const uint8_t port = static_cast<uint8_t>(client);
    if (input == nullptr || !input->IsJoypadConnected(port)) return;
    input->SetVibration(port, levels[1], levels[2]);
}

// ---------------------------------------------------------------- client control

void ShockManager::StopClient(int32_t client) {
    ShockClient* pClient = Client(client);
    if (pClient == nullptr) return;
    while (ShockEntry* entry = pClient->pHead) {
        // The head moves on before the entry is freed, because freeing changes pNext.
        pClient->pHead = entry->pNext;
        FreeShockEntry(entry);
    }
    pClient->flags = 0;
    std::fill(std::begin(pClient->levels), std::end(pClient->levels), 0);
    SetPadMotors(client, m_silence);
}

void ShockManager::StopAll() {
    for (int32_t c = 0; c < static_cast<int32_t>(kClientCount); ++c) StopClient(c);
}

// Pauses are counted: after two pauses and one resume the count is 1 and the flag stays set.
// PauseAll adds to the same counts.
void ShockManager::PauseClient(int32_t client, bool pause) {
    ShockClient* pClient = Client(client);
    if (pClient == nullptr) return;
    if (pause) {
        ++pClient->m_iPauseCount;
        pClient->flags |= kFlagPaused;
        SetPadMotors(client, m_silence);
        return;
    }
    --pClient->m_iPauseCount;
    ZU_ASSERT(pClient->m_iPauseCount >= 0);
    // A resume without a matching pause is held at 0, so it cannot cancel a later pause.
    if (pClient->m_iPauseCount < 0) pClient->m_iPauseCount = 0;
    if (pClient->m_iPauseCount == 0) pClient->flags &= ~kFlagPaused;
}

void ShockManager::PauseAll(bool pause) {
    for (int32_t c = 0; c < static_cast<int32_t>(kClientCount); ++c) PauseClient(c, pause);
}

// Unlike pausing, muting is not counted: one unmute ends any number of mutes. Unmuting sends
// nothing itself; the levels come back with the next update.
void ShockManager::MuteClient(int32_t client, bool mute) {
    ShockClient* pClient = Client(client);
    if (pClient == nullptr) return;
    if (mute) {
        pClient->flags |= kFlagMuted;
        SetPadMotors(client, m_silence);
    } else {
        pClient->flags &= ~kFlagMuted;
    }
}

void ShockManager::SetClientEnabled(int32_t client, bool enabled) {
    ShockClient* pClient = Client(client);
    if (pClient == nullptr) return;
    // Silences the pad only on the change from enabled to disabled, so repeating the call sends
    // nothing more.
    if (pClient->enabled && !enabled) SetPadMotors(client, m_silence);
    pClient->enabled = enabled ? 1 : 0;
}

void ShockManager::SetAllEnabled(bool enabled) {
    for (int32_t c = 0; c < static_cast<int32_t>(kClientCount); ++c) SetClientEnabled(c, enabled);
}

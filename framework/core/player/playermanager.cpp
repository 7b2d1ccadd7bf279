// Players by index.
#include "framework/core/player/playermanager.h"

#include "common/assert.h"
#include "framework/core/memory/globalheapallocator.h"

// Maps player indices to client pointers in a fixed array of slots, where a null slot is free.
// AddPlayer fills a slot, RemovePlayer clears it, and GetId searches for the pointer; m_numPlayers
// follows the filled slots. The client objects are not owned. If the array cannot be allocated, or
// maxPlayers is 0, the capacity stays 0 and lookups find nothing.
PlayerManager::PlayerManager(uint32_t maxPlayers) : m_pPlayerArr(nullptr), m_maxPlayers(0), m_numPlayers(0) {
    const uint64_t bytes = uint64_t{maxPlayers} * sizeof(ControllerClient*);
    if (bytes != 0 && bytes <= UINT32_MAX)
        m_pPlayerArr = static_cast<ControllerClient**>(GetGlobalAllocator()->Alloc(static_cast<uint32_t>(bytes), nullptr));
    ZU_CHECK(m_pPlayerArr, );
    // Set only once the array exists, because the index checks elsewhere rely on it alone.
    m_maxPlayers = maxPlayers;
    for (uint32_t i = 0; i < m_maxPlayers; ++i) m_pPlayerArr[i] = nullptr;
}

PlayerManager::~PlayerManager() {
    if (m_pPlayerArr != nullptr) GetGlobalAllocator()->Free(m_pPlayerArr, 0);
}

uint32_t PlayerManager::AddPlayer(ControllerClient* pPlayer, uint32_t id) {
    const bool addable = pPlayer && m_pPlayerArr && (m_numPlayers < m_maxPlayers) && (GetId(pPlayer) == INVALID_ID);
    ZU_CHECK_MSG(addable, INVALID_ID, "pPlayer && m_pPlayerArr && (m_numPlayers < m_maxPlayers) && (GetId(pPlayer) == INVALID_ID)");
    uint32_t ret = INVALID_ID;
    if (id == INVALID_ID) {
        // Takes the lowest free slot: with 0 and 2 filled, the player gets 1.
        for (uint32_t i = 0; i < m_maxPlayers && ret == INVALID_ID; ++i)
            if (m_pPlayerArr[i] == nullptr) ret = i;
    } else {
        // A requested index is taken exactly or refused, with no fallback to another slot.
        const bool free = (id < m_maxPlayers) && !m_pPlayerArr[id];
        ZU_ASSERT_MSG(free, "(id < m_maxPlayers) && !m_pPlayerArr[id]");
        if (free) ret = id;
    }
    ZU_CHECK(ret != INVALID_ID, INVALID_ID);
    m_pPlayerArr[ret] = pPlayer;
    ++m_numPlayers;
    return ret;
}

bool PlayerManager::RemovePlayer(ControllerClient* pPlayer) {
    ZU_ASSERT(pPlayer);
    const uint32_t id = GetId(pPlayer);
    if (id == INVALID_ID) return false;
    // The slot is emptied in place, so the other players keep their indices.
    m_pPlayerArr[id] = nullptr;
    --m_numPlayers;
    return true;
}

ControllerClient* PlayerManager::GetPlayer(uint32_t id) const { return id < m_maxPlayers ? m_pPlayerArr[id] : nullptr; }

uint32_t PlayerManager::GetId(const ControllerClient* pPlayer) const {
    // Without this test a null pointer would match the first free slot.
    if (pPlayer == nullptr) return INVALID_ID;
    for (uint32_t i = 0; i < m_maxPlayers; ++i)
        if (m_pPlayerArr[i] == pPlayer) return i;
    return INVALID_ID;
}

// The placed music table and the level's music-event selection.
#include "modules/gamemusic/gamemusicevents.h"

#include <cstring>

#include "audio/game/sys/amusicmanager.h"
#include "common/assert.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/mainloop/mainloop.h"

const ClassID SetGameMusicEvents::s_classId = "SetGameMusicEvents";

namespace {

// The priority of -1 matters for a slot given an event but no priority: it sorts below slot 0,
// which command 2 puts at 0.0. As slot 0 always holds, such a slot does not get its turn in a
// table that has a default.
constexpr MusicEventSlot kUnconfigured = {SetGameMusicEvents::NO_SLOT, nullptr, -1.0f};

// Shared by the whole program and kept non-null by SetMusicEventPost, so the tick calls it
// untested.
GameMusicEvents::MusicEventPost g_post = Audio_MusicEvent;

// An id that was not registered matches nothing, so a table without an activate text ignores every
// message here.
bool Is(const CMsg& msg, const CEventId& id) { return id.IsRegistered() && msg.Id == GetMsgId(id); }

}  // namespace

// ---- SetGameMusicEvents ----

SetGameMusicEvents::SetGameMusicEvents(const AttributePacket* pPacket) : Base(pPacket) {
    for (uint32_t i = 0; i < NUM_SLOTS; ++i) m_Slots[i] = m_Sorted[i] = kUnconfigured;
}

SetGameMusicEvents::~SetGameMusicEvents() {
    ReleaseBasePtrActivation(*this, m_ActivateMsg);
    ReleaseBasePtrActivation(*this, m_DeactivateMsg);
    // The entries of m_Sorted are copies pointing at the same texts, so the texts are freed
    // through m_Slots alone; freeing both would free them twice.
    for (MusicEventSlot& slot : m_Slots) delete[] slot.event;
}

void SetGameMusicEvents::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        if (id == 0 || id == 1) {
            RegisterBasePtrActivation(*this, id == 0 ? m_ActivateMsg : m_DeactivateMsg, it->GetAs_QvChar_ptr());
        } else if (id == 2) {
            const char* event = it->GetAs_QvChar_ptr();
            if (event == nullptr || event[0] == '\0') continue;
            SetEventName(0, event);
            SetPriority(0, 0.0f);
        } else if (id >= 3 && id <= 12) {
            // Odd ids name a slot's event, the even id after it its priority.
            const uint32_t slot = (id - 1) / 2;
            // The integer division pairs the ids: 5 and 6 both give slot 2, 3 gives slot 1 and 12
            // gives slot 5. Slot 0 cannot be reached this way.
            if (id % 2 == 1) {
                const char* event = it->GetAs_QvChar_ptr();
                if (event != nullptr && event[0] != '\0') SetEventName(slot, event);
            } else {
                SetPriority(slot, it->GetAs_QvFloat());
            }
        }
    }
}

void SetGameMusicEvents::HandleEvents(const CMsg& msg) {
    if (Is(msg, m_ActivateMsg)) {
        // Sorting waits for activation, so a packet that sets many slots costs one sort.
        if (m_Dirty != 0) SortSlots();
        if (GameMusicEvents* music = GameMusicEvents::GetSingletonPtr()) music->SetActive(this);
    } else if (Is(msg, m_DeactivateMsg)) {
        if (GameMusicEvents* music = GameMusicEvents::GetSingletonPtr()) music->Stop();
    }
}

void SetGameMusicEvents::SetEventName(uint32_t slot, const char* event) {
    ZU_CHECK_MSG(slot < NUM_SLOTS, , "SetGameMusicEvents slot %u out of range", slot);
    ZU_CHECK(event != nullptr, );
    const size_t size = std::strlen(event) + 1;
    // The copy is made before the old text is freed, so a slot's own current text may be passed
    // in.
    char* copy = new char[size];
    std::memcpy(copy, event, size);
    delete[] m_Slots[slot].event;
    m_Slots[slot].event = copy;
    // The index is stored in the entry because sorting moves it, and the tick still needs it to
    // find the condition.
    m_Slots[slot].slot = slot;
    m_Dirty = 1;
}

void SetGameMusicEvents::SetPriority(uint32_t slot, float priority) {
    ZU_CHECK_MSG(slot < NUM_SLOTS, , "SetGameMusicEvents slot %u out of range", slot);
    // A priority alone does not configure a slot; it is kept, but the slot is sorted in only once
    // it has an event.
    m_Slots[slot].priority = priority;
    m_Dirty = 1;
}

// Gathers the slots that have an event, then sorts them. Slots 0 to 3 with priorities 0, 5, 5 and
// 9 come out as 3, 1, 2, 0.
void SetGameMusicEvents::SortSlots() {
    m_SortedCount = 0;
    for (const MusicEventSlot& slot : m_Slots)
        if (slot.event != nullptr) m_Sorted[m_SortedCount++] = slot;
    for (uint32_t i = m_SortedCount; i < NUM_SLOTS; ++i) m_Sorted[i] = kUnconfigured;
    // Insertion sort, moving an entry forward only past strictly lower
    // priorities, so that equal priorities keep slot order.
    for (uint32_t i = 1; i < m_SortedCount; ++i) {
        const MusicEventSlot entry = m_Sorted[i];
        uint32_t j = i;
        for (; j > 0 && entry.priority > m_Sorted[j - 1].priority; --j) m_Sorted[j] = m_Sorted[j - 1];
        m_Sorted[j] = entry;
    }
    m_Dirty = 0;
}

// ---- GameMusicEvents ----

GameMusicEvents::GameMusicEvents() { LinkMsg(iMsgRunningTick, nullptr, kTickPriority); }

GameMusicEvents::~GameMusicEvents() {
    // Stop may have unlinked the tick already, hence the test.
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    m_Target.Release();
}

void GameMusicEvents::SetCondition(uint32_t slot, GameMusicCondition condition) {
    ZU_CHECK_MSG(slot < NUM_SLOTS, , "GameMusicEvents::SetCondition slot %u out of range", slot);
    m_Conditions[slot] = condition;
}

void GameMusicEvents::SetActive(SetGameMusicEvents* pTable) {
    m_Target = pTable;
    m_CurrentSlot = NO_SLOT;
    if (!IsLinkedToMsg(iMsgRunningTick)) LinkMsg(iMsgRunningTick, nullptr, kTickPriority);
}

void GameMusicEvents::Stop() {
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
}

void GameMusicEvents::HandleEvents(const CMsg& msg) {
    if (!Is(msg, iMsgRunningTick)) return;
    const SetGameMusicEvents* table = m_Target.Get();
    // With no table the music is left as it is.
    if (table == nullptr) return;
    const MusicEventSlot* sorted = table->GetSorted();
    for (uint32_t i = 0; i < table->GetSortedCount(); ++i) {
        const MusicEventSlot& entry = sorted[i];
        // A sorted entry's slot is always below NUM_SLOTS: only configured
        // slots are sorted in.
        const GameMusicCondition condition = m_Conditions[entry.slot];
        // A slot whose condition nobody registered counts as not holding, so a table may name it
        // without harm to the entries below.
        if (entry.slot != 0 && (condition == nullptr || !condition())) continue;
        if (entry.slot != m_CurrentSlot) {
            // Whatever the post returns, the slot counts as fired and is not posted again while it
            // keeps winning.
            g_post(entry.event);
            m_CurrentSlot = entry.slot;
        }
        // The first holder ends the search, so lower conditions are not even called. If none
        // holds, m_CurrentSlot stays, and the same slot winning again later does not fire anew.
        return;
    }
}

void GameMusicEvents::SetMusicEventPost(MusicEventPost post) { g_post = post != nullptr ? post : Audio_MusicEvent; }

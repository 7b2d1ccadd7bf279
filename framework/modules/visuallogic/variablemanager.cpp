// Variables, their watchers, dictionary packets and the persistent block.
#include "framework/modules/visuallogic/variablemanager.h"

#include <memory>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvstream.h"

// One link in a variable's singly linked watcher list. The list refers to the watcher without
// owning it; only the node's memory belongs to the manager.
struct VariableManager::WatcherNode {
    IVariableWatcher* pWatcher;  // null once removed during a walk
    WatcherNode* pNext;
};

// One slot of the table. Slots are constructed once with the table and destroyed with it; between
// those points GetHandle reuses them by resetting their fields, so a reference to a slot stays
// valid while watchers run.
struct VariableManager::Variable {
    String name;
    uint32_t id = 0;
    uint32_t value = 0;
    // Only a dictionary entry sets these. A variable first declared through GetHandle has flags 0
    // and is therefore left out of the saved block.
    uint32_t flags = 0;
    WatcherNode* pWatchers = nullptr;
    // Walks of this list under way: removals only mark nodes until the last ends.
    uint32_t walking = 0;
};

namespace {

// Layout of the persistent block: a 4-byte count, then 8 bytes per variable, 4 for the id and 4
// for the value.
enum : uint32_t { PAIR_SIZE = 8, COUNT_SIZE = 4 };

}  // namespace

VariableManager::VariableManager(Zu::Allocator::IAllocator* pAllocator, uint32_t nVariable,
                                 uint32_t /*nWatcherNode*/)
    : m_pAllocator(pAllocator), m_nVariable(0), m_pVariables(nullptr) {
    ZU_ASSERT_MSG(m_pAllocator, "m_pAllocator");
    Register("VariableDictionary");
    if (m_pAllocator != nullptr) {
        m_pAllocator->AddRef();
        // Computed in 64 bits because Alloc takes a 32-bit size; a product too large for that is
        // refused instead of being cut short. With no block, m_nVariable stays 0, so the handle
        // checks fail and GetHandle answers -1.
        const uint64_t bytes = uint64_t{nVariable} * sizeof(Variable);
        void* block = bytes != 0 && bytes <= UINT32_MAX ? m_pAllocator->Alloc(static_cast<uint32_t>(bytes), nullptr)
                                                        : nullptr;
        if (block != nullptr) {
            m_pVariables = static_cast<Variable*>(block);
            // The allocator returns raw memory, so every slot is constructed in place, and the
            // destructor has to destroy each one by hand.
            for (uint32_t i = 0; i < nVariable; ++i) new (&m_pVariables[i]) Variable;
            m_nVariable = nVariable;
        }
    }
    if (PersistableRegistry* pRegistry = PersistableRegistry::GetSingletonPtr())
        pRegistry->Register(PERSISTENT_STORAGE_KEY, this);
}

VariableManager::~VariableManager() {
    Unregister("VariableDictionary");
    if (PersistableRegistry* pRegistry = PersistableRegistry::GetSingletonPtr())
        pRegistry->Unregister(PERSISTENT_STORAGE_KEY);
    // Runs over the whole capacity, not just m_nUsed, because every slot was constructed and
    // AddWatcher accepts slots that are not declared yet.
    for (uint32_t i = 0; i < m_nVariable; ++i) {
        // With the walk count at zero, DropWatchers frees the nodes at once instead of only
        // marking them. This must come before the table is freed and the allocator reference is
        // released.
        m_pVariables[i].walking = 0;
        DropWatchers(m_pVariables[i], nullptr);
        m_pVariables[i].~Variable();
    }
    if (m_pAllocator != nullptr) {
        if (m_pVariables != nullptr) m_pAllocator->Free(m_pVariables, 0);
        m_pAllocator->Release();
    }
}

// ---- handles ----

bool VariableManager::UsedHandle(int32_t handle) const {
    // Stricter than TableHandle: the slot must have been declared since the last Reset. Names go
    // through this check, while values and watchers need only a slot inside the table.
    ZU_ASSERT_MSG(handle >= 0, "handle >= 0");
    ZU_ASSERT_MSG(handle < static_cast<int64_t>(m_nUsed), "handle < m_nUsed");
    return handle >= 0 && static_cast<uint32_t>(handle) < m_nUsed;
}

bool VariableManager::TableHandle(int32_t handle) const {
    ZU_ASSERT_MSG(handle >= 0, "handle >= 0");
    // The capacity is widened to a signed 64-bit number so that a negative handle compares as
    // negative; against the unsigned count, -1 would turn into 4294967295.
    ZU_ASSERT_MSG(handle < static_cast<int64_t>(m_nVariable), "handle < m_nVariable");
    return handle >= 0 && static_cast<uint32_t>(handle) < m_nVariable;
}

// Linear search over the declared slots only, so ids left in slots by an earlier Reset are not
// found.
int32_t VariableManager::FindHandle(uint32_t id) const {
    if (id == 0) return -1;
    for (uint32_t i = 0; i < m_nUsed; ++i)
        if (m_pVariables[i].id == id) return static_cast<int32_t>(i);
    return -1;
}

int32_t VariableManager::GetHandle(uint32_t id) {
    if (id == 0) return -1;
    const int32_t found = FindHandle(id);
    if (found >= 0) return found;
    ZU_CHECK_MSG(m_nUsed < m_nVariable, -1, "m_nUsed < m_nVariable");
    Variable& variable = m_pVariables[m_nUsed];
    // Reset leaves the old contents in the slots, and watchers can sit on a slot beyond m_nUsed,
    // so a slot is emptied here when it is taken. Without this a new variable would inherit a
    // former one's name, value or watchers.
    DropWatchers(variable, nullptr);
    variable.name.Clear();
    variable.id = id;
    variable.value = 0;
    variable.flags = 0;
    // The old count is the handle and the count then grows: with 3 variables declared, the new one
    // gets handle 3 and m_nUsed becomes 4.
    return static_cast<int32_t>(m_nUsed++);
}

void VariableManager::SetName(int32_t handle, const char* pName) {
    if (!UsedHandle(handle) || pName == nullptr || pName[0] == '\0') return;
    Variable& variable = m_pVariables[handle];
    if (variable.name.Length() == 0) {
        variable.name = pName;
        return;
    }
    ReportWarning("Trying to set two different names for variable 0x%08X: '%s' and '%s'.\n", variable.id,
                  variable.name.c_str(), pName);
}

const char* VariableManager::GetName(int32_t handle) const {
    // -1 is tested first so that asking for the name of an unbound handle answers "<invalid>"
    // without raising the assertion in UsedHandle.
    if (handle == -1 || !UsedHandle(handle)) return "<invalid>";
    return m_pVariables[handle].name.c_str();
}

uint32_t VariableManager::GetValue(int32_t handle) const {
    return TableHandle(handle) ? m_pVariables[handle].value : 0;
}

void VariableManager::SetValue(int32_t handle, uint32_t value) {
    if (!TableHandle(handle)) return;
    // Stored before the walk, so a watcher that calls GetValue from its callback already reads the
    // new value.
    m_pVariables[handle].value = value;
    Notify(handle, value);
}

// ---- watchers ----

void VariableManager::Notify(int32_t handle, uint32_t value) {
    Variable& variable = m_pVariables[handle];
    // A count rather than a flag, because a watcher may set the same variable again. The nested
    // walk raises it to 2 and ends at 1 without freeing anything; only the outermost walk reaches
    // 0 and sweeps, so no walk loses the node it stands on.
    ++variable.walking;
    // The next node is read after each call, so a node appended meanwhile is
    // reached; a node that leaves is only marked while the walk runs.
    for (WatcherNode* pNode = variable.pWatchers; pNode != nullptr; pNode = pNode->pNext) {
        IVariableWatcher* pWatcher = pNode->pWatcher;
        if (pWatcher == nullptr) continue;
        if (pWatcher->OnVariableChanged(handle, value)) pNode->pWatcher = nullptr;
    }
    if (--variable.walking == 0) SweepWatchers(variable);
}

void VariableManager::AddWatcher(int32_t handle, IVariableWatcher* pWatcher, bool bCallNow) {
    ZU_ASSERT_MSG(pWatcher, "pWatcher");
    if (pWatcher == nullptr || !TableHandle(handle)) return;
    // The immediate call comes before the watcher is linked: if it answers true, it is already
    // done and no node is made.
    if (bCallNow && pWatcher->OnVariableChanged(handle, m_pVariables[handle].value)) return;
    WatcherNode** ppLink = &m_pVariables[handle].pWatchers;
    // Finds the tail and refuses duplicates in one pass, so a watcher is called once per change
    // and in order of adding. A node marked as removed holds null and never matches, so a watcher
    // removed and added again during a walk gets a new node at the end.
    for (; *ppLink != nullptr; ppLink = &(*ppLink)->pNext)
        if ((*ppLink)->pWatcher == pWatcher) return;
    void* block = m_pAllocator != nullptr ? m_pAllocator->Alloc(sizeof(WatcherNode), nullptr) : nullptr;
    ZU_CHECK_MSG(block, , "pWatcherNode");
    *ppLink = new (block) WatcherNode{pWatcher, nullptr};
}

void VariableManager::RemoveWatcher(int32_t handle, IVariableWatcher* pWatcher) {
    if (TableHandle(handle) && pWatcher != nullptr) DropWatchers(m_pVariables[handle], pWatcher);
}

void VariableManager::ClearWatchers(int32_t handle) {
    if (TableHandle(handle)) DropWatchers(m_pVariables[handle], nullptr);
}

void VariableManager::ClearAllWatchers() {
    for (uint32_t i = 0; i < m_nUsed; ++i) DropWatchers(m_pVariables[i], nullptr);
}

void VariableManager::Reset() {
    // Must run before m_nUsed is zeroed, since it visits only the slots below that count.
    ClearAllWatchers();
    m_nUsed = 0;
}

// Every node of the watcher (or every node, for null) leaves the list.
void VariableManager::DropWatchers(Variable& variable, const IVariableWatcher* pOnly) {
    for (WatcherNode* pNode = variable.pWatchers; pNode != nullptr; pNode = pNode->pNext)
        if (pOnly == nullptr || pNode->pWatcher == pOnly) pNode->pWatcher = nullptr;
    if (variable.walking == 0) SweepWatchers(variable);
}

void VariableManager::SweepWatchers(Variable& variable) {
    WatcherNode** ppLink = &variable.pWatchers;
    // ppLink points at the link that leads to the current node, so unlinking the head needs no
    // special case. After a removal it stays put, because that same link now leads to the next
    // node to examine.
    while (WatcherNode* pNode = *ppLink) {
        if (pNode->pWatcher != nullptr) {
            ppLink = &pNode->pNext;
            continue;
        }
        *ppLink = pNode->pNext;
        m_pAllocator->Free(pNode, sizeof(WatcherNode));
    }
}

void VariableManager::DumpVariable(int32_t handle) const {
    if (!TableHandle(handle)) return;
    const Variable& variable = m_pVariables[handle];
    // The id is printed as a signed number here, so 0xFFFFFFFE shows as -2, while the warnings
    // print ids in hexadecimal.
    ReportDefaultPrintf("Variable \"%s\": handle = %d, id = %d, value = %d\n", variable.name.c_str(), handle,
                        static_cast<int32_t>(variable.id), static_cast<int32_t>(variable.value));
}

// ---- dictionaries ----

void* VariableManager::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                            QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    // Set ahead of every early return, so the caller gets the size even for an empty or refused
    // packet. The manager is likewise answered on all paths, and refusals are only reported.
    if (pHandlerData != nullptr) *pHandlerData = size;
    ZU_ASSERT_MSG(pStream, "pStream");
    if (pStream == nullptr || size == 0) return this;
    const char* name = pName != nullptr ? pName : "";

    uint8_t raw[VariablePacketHeader::SIZE];
    if (size < VariablePacketHeader::SIZE || QvStreamRead(pStream, raw, VariablePacketHeader::SIZE) != sizeof raw) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "VariableDictionary", name,
                           "the packet ends inside its header");
        return this;
    }
    const VariablePacketHeader header = {LoadLE32(raw), LoadLE32(raw + 4), LoadLE32(raw + 8)};
    ZU_ASSERT_MSG(header.version == VariablePacketHeader::VERSION,
                  "header.version == VariablePacketHeader::VERSION");
    if (header.count == 0) return this;

    // Sizes from the packet are held to the packet and to what the stream
    // still gives before anything is allocated.
    const uint64_t bodySize = uint64_t{header.count} * VariablePacketHeader::ENTRY_SIZE + header.stringTableSize;
    // The subtraction cannot wrap, as size was checked against the header above. For 2 entries and
    // a 10-byte string table the body is 2 * 16 + 10 = 42 bytes, so the packet must have at least
    // 54. Passing this also means bodySize fits the 32-bit read below.
    if (bodySize > size - VariablePacketHeader::SIZE || bodySize > _qvStreamBytesLeft(pStream)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "VariableDictionary", name,
                           "%u entries and a %u-byte string table do not fit the %u-byte packet", header.count,
                           header.stringTableSize, size);
        return this;
    }
    std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[bodySize]);
    if (!body || QvStreamRead(pStream, body.get(), static_cast<uint32_t>(bodySize)) != bodySize) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "VariableDictionary", name,
                           "the packet could not be read");
        return this;
    }
    DeclareDictionary(name, body.get(), bodySize, header);
    return this;
}

bool VariableManager::DeclareDictionary(const char* pName, const uint8_t* pBody, uint64_t bodySize,
                                        const VariablePacketHeader& header) {
    const uint64_t entriesSize = uint64_t{header.count} * VariablePacketHeader::ENTRY_SIZE;
    const char* pStrings = reinterpret_cast<const char*>(pBody + entriesSize);
    const uint32_t tableSize = header.stringTableSize;
    // A name is whole when a zero byte follows its offset inside the table.
    uint64_t lastNul = UINT64_MAX;
    // Searches backwards for the last zero byte, so one comparison per entry proves its name
    // terminated. In a 5-byte table "ab\0cd" it is at 2: offsets 0 to 2 are accepted and 3 is
    // refused. An empty table leaves UINT64_MAX, which refuses every entry.
    for (uint32_t i = tableSize; i-- > 0;)
        if (pStrings[i] == '\0') {
            lastNul = i;
            break;
        }
    // A separate pass over all entries before the first declaration, so that a bad offset in a
    // late entry cannot leave half a dictionary declared.
    for (uint32_t i = 0; i < header.count; ++i) {
        const uint32_t offset = LoadLE32(pBody + uint64_t{i} * VariablePacketHeader::ENTRY_SIZE + 12);
        if (lastNul == UINT64_MAX || offset > lastNul) {
            return ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "VariableDictionary", pName,
                                      "entry %u names offset %u outside the %u-byte string table", i, offset,
                                      tableSize);
        }
    }
    (void)bodySize;

    for (uint32_t i = 0; i < header.count; ++i) {
        const uint8_t* pEntry = pBody + uint64_t{i} * VariablePacketHeader::ENTRY_SIZE;
        const uint32_t id = LoadLE32(pEntry);
        // An id already in the table keeps its name, flags and current value, so a repeated entry
        // or a reloaded dictionary does not reset a running variable.
        if (id == 0 || FindHandle(id) >= 0) continue;
        const int32_t handle = GetHandle(id);
        // Unlike a bad offset, a full table is noticed midway: the entries declared before this
        // one stay.
        if (handle < 0) {
            return ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "VariableDictionary", pName,
                                      "the table of %u variables is full at entry %u", m_nVariable, i);
        }
        SetName(handle, pStrings + LoadLE32(pEntry + 12));
        // Written straight into the slot without Notify; GetHandle has just dropped the slot's
        // watchers, so there is nobody to tell.
        m_pVariables[handle].flags = LoadLE32(pEntry + 4);
        m_pVariables[handle].value = LoadLE32(pEntry + 8);
    }
    return true;
}

// Unloading a dictionary leaves its variables declared; their slots are given back only by Reset.
bool VariableManager::Unload(const char* /*pTypeName*/, void* /*pObject*/) { return true; }

// ---- persistence ----

uint32_t VariableManager::CountPersistent() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_nUsed; ++i)
        if (m_pVariables[i].flags & VARIABLE_FLAG_PERSISTENT) ++n;
    return n;
}

uint32_t VariableManager::PersistableGetSize(uint32_t storageKey) {
    if (storageKey != PERSISTENT_STORAGE_KEY) return 0;
    // Three persistent variables need 4 + 3 * 8 = 28 bytes. PersistableSave must follow the same
    // layout.
    const uint64_t size = COUNT_SIZE + uint64_t{CountPersistent()} * PAIR_SIZE;
    return size <= UINT32_MAX ? static_cast<uint32_t>(size) : UINT32_MAX;
}

void VariableManager::PersistableSave(uint32_t storageKey, void* pBuffer, uint32_t bufferSize) {
    if (storageKey != PERSISTENT_STORAGE_KEY || pBuffer == nullptr || bufferSize < COUNT_SIZE) return;
    auto* out = static_cast<uint8_t*>(pBuffer);
    // Whole pairs only: 28 bytes leave room for 3 pairs, 27 for just 2.
    const uint32_t room = (bufferSize - COUNT_SIZE) / PAIR_SIZE;
    uint32_t written = 0;
    for (uint32_t i = 0; i < m_nUsed && written < room; ++i) {
        const Variable& variable = m_pVariables[i];
        if (!(variable.flags & VARIABLE_FLAG_PERSISTENT)) continue;
        uint8_t* pPair = out + COUNT_SIZE + uint64_t{written} * PAIR_SIZE;
        StoreLE32(pPair, variable.id);
        StoreLE32(pPair + 4, variable.value);
        ++written;
    }
    // The count goes in last because it is the number of pairs actually written, which a short
    // buffer can make smaller than CountPersistent.
    StoreLE32(out, written);
}

bool VariableManager::PersistableRestore(uint32_t storageKey, const void* pData, uint32_t dataSize,
                                         uint32_t /*reserved*/) {
    if (storageKey != PERSISTENT_STORAGE_KEY || dataSize == 0) return true;
    if (dataSize < COUNT_SIZE || pData == nullptr) {
        ReportError("[VariableManager::PersistableRestore] Unexpected end of data in middle of header.\n");
        return true;
    }
    const auto* in = static_cast<const uint8_t*>(pData);
    const uint32_t count = LoadLE32(in);
    // The size must match exactly. The product is taken in 64 bits, since a count of 0x20000000
    // times 8 would wrap to 0 in 32 bits and pass as an empty block.
    if (uint64_t{count} * PAIR_SIZE != dataSize - COUNT_SIZE) {
        ReportError("[VariableManager::PersistableRestore] Malformed persistent packet. Ignoring\n");
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* pPair = in + COUNT_SIZE + uint64_t{i} * PAIR_SIZE;
        const uint32_t id = LoadLE32(pPair);
        // Looks up without declaring, so dictionaries have to be loaded before the restore; a
        // saved variable not yet in the table loses its value with a warning, and the remaining
        // pairs are still applied.
        const int32_t handle = FindHandle(id);
        if (handle < 0) {
            ReportWarning("[VariableManager::PersistableRestore] Could not find variable 0x%08X... ignoring.\n", id);
            continue;
        }
        // Goes through SetValue so that watchers already attached react to the restored value as
        // to any other change.
        SetValue(handle, LoadLE32(pPair + 4));
    }
    return true;
}

// The audio containers: lists, pools, stacks, the queue and the buffer.
#include "audio/game/util/ucont.h"

#include <cstring>

#include "audio/game/sys/adebug.h"
#include "audio/game/sys/asystem.h"

namespace {

// Pool slots hold a pointer-sized link, so their buffer is aligned for one.
constexpr uint32_t kBufferAlignment = alignof(void*) > 4 ? alignof(void*) : 4;

// Without an audio system this answers null, which UPool_Init and UBuff_Create treat like a failed
// allocation.
void* AudioAlloc(uint32_t size) {
    ASystem* system = ASystem::GetSingletonPtr();
    return system != nullptr ? system->Alloc(size, kBufferAlignment) : nullptr;
}

void AudioFree(void* block) {
    if (ASystem* system = ASystem::GetSingletonPtr()) system->Free(block);
}

// Cuts the pointer to 32 bits to fit the %X of the traces, so on a 64-bit build the result serves
// for log lines only.
unsigned Addr(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// Copies bytes instead of casting the slot to a void**, so the link may sit at any address, as it
// will in a caller's buffer of 10-byte slots.
void* LinkOf(const void* slot) {
    void* link;
    std::memcpy(&link, slot, sizeof link);
    return link;
}

void SetLink(void* slot, void* link) { std::memcpy(slot, &link, sizeof link); }

}  // namespace

// ------------------------------------------------------------------ lists

void UList_Reset(UList* plist, uint16_t capacity) {
    // Nodes still linked are forgotten, not unlinked or freed, as the list never owns them.
    plist->head = plist->tail = nullptr;
    plist->nslots = capacity;
    plist->nitems = 0;
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "UList_Reset(0x%X): nslots %d\n", Addr(plist), capacity);
}

void UList_PushHead(UList* plist, UListNode* node) {
    // nslots only limits the count; there is no storage behind it, since the links live in the
    // caller's records.
    ZU_ASSERT_MSG(!((plist)->nitems >= (plist)->nslots), "UList_PushHead(0x%X): list already full: %d.\n", Addr(plist),
                  plist->nitems);
    node->prev = nullptr;
    node->next = plist->head;
    if (plist->head != nullptr) plist->head->prev = node;
    else plist->tail = node;
    plist->head = node;
    ++plist->nitems;
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "UList_PushHead(0x%X): new nitems %d.\n", Addr(plist), plist->nitems);
}

void UList_PushTail(UList* plist, UListNode* node) {
    ZU_ASSERT_MSG(!((plist)->nitems >= (plist)->nslots), "UList_PushTail(0x%X): list already full: %d.\n", Addr(plist),
                  plist->nitems);
    node->next = nullptr;
    node->prev = plist->tail;
    if (plist->tail != nullptr) plist->tail->next = node;
    else plist->head = node;
    plist->tail = node;
    ++plist->nitems;
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "UList_PushTail(0x%X): new nitems %d.\n", Addr(plist), plist->nitems);
}

UListNode* UList_PopHead(UList* plist) {
    AUDIO_CHECK(!((plist)->nitems == 0), nullptr,
                "UList_PopHead(0x%X): list already empty: %d.\n", Addr(plist), plist->nitems);
    UListNode* node = plist->head;
    // The popped node keeps its old next pointer, which the caller must not follow. Taking the
    // only node leaves head null, and tail is cleared with it.
    plist->head = node->next;
    if (plist->head != nullptr) plist->head->prev = nullptr;
    else plist->tail = nullptr;
    --plist->nitems;
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "UList_PopHead(0x%X): new nitems %d.\n", Addr(plist), plist->nitems);
    return node;
}

UListNode* UList_PopTail(UList* plist) {
    AUDIO_CHECK(!((plist)->nitems == 0), nullptr,
                "UList_PopTail(0x%X): list already empty: %d.\n", Addr(plist), plist->nitems);
    UListNode* node = plist->tail;
    plist->tail = node->prev;
    if (plist->tail != nullptr) plist->tail->next = nullptr;
    else plist->head = nullptr;
    --plist->nitems;
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "UList_PopTail(0x%X): new nitems %d.\n", Addr(plist), plist->nitems);
    return node;
}

void UList_InsertAt(UList* plist, UListNode* node, UListNode* before) {
    ZU_ASSERT_MSG(!((plist)->nitems >= (plist)->nslots), "UList_InsertAt(0x%X): list already full: %d.\n", Addr(plist),
                  plist->nitems);
    // A null `before` means the front here, not the end; UList_PushTail is the way to append.
    if (before == nullptr || before == plist->head) {
        // The head case keeps its own trace through the push.
        node->prev = nullptr;
        node->next = plist->head;
        if (plist->head != nullptr) plist->head->prev = node;
        else plist->tail = node;
        plist->head = node;
    } else {
        // `before` is not the head, so its prev is non-null and needs no test, provided it belongs
        // to this list. before->prev changes last because the other steps still read its old
        // value.
        node->prev = before->prev;
        node->next = before;
        before->prev->next = node;
        before->prev = node;
    }
    ++plist->nitems;
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "UList_InsertAt(0x%X): new nitems %d.\n", Addr(plist), plist->nitems);
}

void UList_InsertSorted(UList* plist, UListNode* node, int (*compare)(const UListNode*, const UListNode*)) {
    // With compare as listed minus new, inserting 5 into 9, 5, 2 gives 4, 0 and -3, so the node
    // lands in front of the 2. Equal nodes thus keep their order of arrival.
    for (UListNode* at = plist->head; at != nullptr; at = at->next) {
        if (compare(at, node) < 0) {
            UList_InsertAt(plist, node, at);
            return;
        }
    }
    UList_PushTail(plist, node);
}

void UList_DeleteAt(UList* plist, UListNode* node) {
    AUDIO_CHECK(!((plist)->nitems == 0), , "UList_DeleteAt(0x%X): list already empty: %d.\n", Addr(plist),
                plist->nitems);
    // A null neighbour means the node was at that end, so head or tail moves instead. The node
    // must belong to this list: membership is not tested.
    if (node->prev != nullptr) node->prev->next = node->next;
    else plist->head = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    else plist->tail = node->prev;
    --plist->nitems;
    // The log names this operation UList_DelItem, so searching a trace for UList_DeleteAt finds
    // only the empty-list message.
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "UList_DelItem(0x%X): new nitems %d.\n", Addr(plist), plist->nitems);
}

// ------------------------------------------------------------------ pools

bool UPool_Init(UPool* ppool, uint32_t count, uint32_t slotSize, void* buffer, UPoolSlotInit init, uintptr_t user) {
    // Frees a buffer the pool allocated earlier, so the record must be zeroed or hold a former
    // pool before the call.
    UPool_Destroy(ppool);
    AUDIO_CHECK(count > 0 && slotSize >= sizeof(void*), false, "UPool_Init(nslots %d, slotSize %d): bad pool shape.\n",
                static_cast<int>(count), static_cast<int>(slotSize));
    // Formed in 64 bits, because 65536 slots of 65536 bytes would come to 0 in 32. When the pool
    // allocates for itself, a size past UINT32_MAX leaves the buffer null and ends in the failure
    // below.
    const uint64_t bytes = uint64_t{count} * slotSize;
    if (buffer == nullptr) {
        if (bytes <= UINT32_MAX) buffer = AudioAlloc(static_cast<uint32_t>(bytes));
        if (buffer == nullptr) {
            ReportPrintf(AUDIO_REPORT_CODE, "UPool_Init(nslots %d, slotSize %d): *** BUFFER ALLOC FAILED *** !\n",
                         static_cast<int>(count), static_cast<int>(slotSize));
            return false;
        }
        ppool->flags |= UPOOL_OWNS_BUFFER;
    }
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    ppool->slotBuff = static_cast<uint8_t*>(buffer);
    ppool->nslots = ppool->nfree = count;
    ppool->slotSize = slotSize;
    ppool->freeHead = buffer;
    // Builds the free list in index order. With 3 slots of 16 bytes, offset 0 links to 16, 16 to
    // 32, and 32 to the pool record as the end mark, so the record must stay at its address while
    // in use. `init` runs after the link is written and must leave those first bytes alone.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* slot = ppool->slotBuff + size_t{i} * slotSize;
        SetLink(slot, i + 1 < count ? slot + slotSize : static_cast<void*>(ppool));
        if (init != nullptr) init(ppool, i, slot, user);
    }
    return true;
}

void* UPool_Alloc(UPool* ppool) {
    AUDIO_CHECK(ppool->slotBuff != 0, nullptr, "UPool_Alloc(): pool not inited !\n");
    // An exhausted pool answers null with no report, unlike an overflowing stack or queue, so
    // callers have to test the result.
    if (ppool->freeHead == ppool) return nullptr;
    void* slot = ppool->freeHead;
    // The slot is handed out as it is: its first bytes still hold the old link, and the rest is
    // not cleared.
    ppool->freeHead = LinkOf(slot);
    --ppool->nfree;
    return slot;
}

void UPool_Free(UPool* ppool, void* slot) {
    AUDIO_CHECK(ppool->slotBuff != 0, , "UPool_Free(): pool not inited !\n");
    // The freed slot is the next one handed out, and its first pointer-sized bytes are overwritten
    // at once. It must come from this pool and be in use.
    SetLink(slot, ppool->freeHead);
    ppool->freeHead = slot;
    ++ppool->nfree;
}

void* UPool_GetItemByIndex(UPool* ppool, uint32_t index) {
    AUDIO_CHECK(ppool->slotBuff != 0, nullptr, "UPool_GetItemByIndex(): pool not inited !\n");
    AUDIO_CHECK(index < ppool->nslots, nullptr, "UPool_GetItemByIndex(%ld): out of bound (max %d) !\n",
                static_cast<long>(index), static_cast<int>(ppool->nslots));
    return ppool->slotBuff + size_t{index} * ppool->slotSize;
}

void UPool_Destroy(UPool* ppool) {
    // A buffer supplied by the caller stays with the caller. Resetting the record makes a second
    // call harmless and lets the null slotBuff turn away later pool calls.
    if ((ppool->flags & UPOOL_OWNS_BUFFER) != 0 && ppool->slotBuff != nullptr) AudioFree(ppool->slotBuff);
    *ppool = UPool{};
}

// ----------------------------------------------------------------- stacks

void UStackSimple_Reset(UStackSimple* ps, uint32_t* buffer, uint16_t capacity) {
    ps->pbuff = buffer;
    // top points at the newest value, not past it, and null marks the empty stack, so the first
    // push starts at pbuff and later ones step by one.
    ps->top = nullptr;
    ps->nslots = capacity;
    ps->nitems = 0;
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "UStackSimple_Reset(nslots %d)\n", capacity);
}

void UStackSimple_Clear(UStackSimple* ps) {
    ps->top = nullptr;
    ps->nitems = 0;
}

bool UStackSimple_Push(UStackSimple* ps, uint32_t value) {
    AUDIO_CHECK(ps->pbuff != 0, false, "UStackSimple_Push(%ld) stack uninitialized!\n", static_cast<long>(value));
    if (ps->nitems >= ps->nslots) {
        ReportPrintf(AUDIO_REPORT_CODE, "UStackSimple_Push(%ld) overflow: max number of items %d!\n",
                     static_cast<long>(value), ps->nslots);
        return false;
    }
    ps->top = ps->top == nullptr ? ps->pbuff : ps->top + 1;
    *ps->top = value;
    ++ps->nitems;
    return true;
}

bool UStackSimple_Pop(UStackSimple* ps, uint32_t* value) {
    AUDIO_CHECK(ps->pbuff != 0, false, "UStackSimple_Pop() stack uninitialized!\n");
    if (ps->nitems == 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "UStackSimple_Pop() underflow!\n");
        return false;
    }
    *value = *ps->top;
    --ps->nitems;
    // Going back to null, rather than to one before pbuff, makes the next push start at slot 0
    // again.
    ps->top = ps->nitems == 0 ? nullptr : ps->top - 1;
    return true;
}

void UStack_Reset(UStack* ps, void* buffer, uint16_t capacity, uint32_t itemSize) {
    ps->buff = static_cast<uint8_t*>(buffer);
    ps->top = nullptr;
    ps->nslots = capacity;
    ps->nitems = 0;
    ps->itemSize = itemSize;
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "UStack_Reset: nslots %d, itemSize %ld\n", capacity,
                     static_cast<long>(itemSize));
}

void UStack_Clear(UStack* ps) {
    ps->top = nullptr;
    ps->nitems = 0;
}

// The top moves by the count of the current call in both directions, as the
// callers expect; blocks of different counts therefore do not line up.
void* UStack_Push(UStack* ps, uint16_t n) {
    // The sum is taken in 32 bits so that a large n cannot wrap the 16-bit count. A refused push
    // changes nothing.
    if (uint32_t{ps->nitems} + n > ps->nslots) {
        ReportPrintf(AUDIO_REPORT_CODE, "UStack_Push(%d) overflow: cur items %d, max items %d\n", n, ps->nitems,
                     ps->nslots);
        return nullptr;
    }
    // With blocks of 2 items of 8 bytes, the first push answers buff and the second buff + 16.
    ps->top = ps->top == nullptr ? ps->buff : ps->top + size_t{n} * ps->itemSize;
    ps->nitems = static_cast<uint16_t>(ps->nitems + n);
    return ps->top;
}

void* UStack_Pop(UStack* ps, uint16_t n) {
    if (ps->nitems < n) {
        ReportPrintf(AUDIO_REPORT_CODE, "UStack_Pop(%d) underflow: cur items %d\n", n, ps->nitems);
        return nullptr;
    }
    uint8_t* old = ps->top;
    ps->nitems = static_cast<uint16_t>(ps->nitems - n);
    ps->top = ps->nitems == 0 ? nullptr : ps->top - size_t{n} * ps->itemSize;
    return old;
}

// ------------------------------------------------------------------ queue

void UQueue_Reset(UQueue* queue, void* buffer, uint16_t capacity, uint32_t itemSize) {
    queue->buff = static_cast<uint8_t*>(buffer);
    queue->end = queue->buff + size_t{capacity} * itemSize;
    // read equals write both when the queue is empty and when it is full, so nitems alone tells
    // the two apart.
    queue->read = queue->write = queue->buff;
    queue->nslots = capacity;
    queue->nitems = 0;
    queue->itemSize = itemSize;
}

void* UQueue_Push(UQueue* queue) {
    if (queue->nitems >= queue->nslots) {
        ReportPrintf(AUDIO_REPORT_CODE, "UQueue_Push() overflow: max items %d\n", queue->nslots);
        return nullptr;
    }
    // The slot counts as queued before the caller has filled it. With 3 items of 8 bytes the write
    // offsets run 0, 8, 16 and then 0 again.
    uint8_t* item = queue->write;
    queue->write += queue->itemSize;
    if (queue->write >= queue->end) queue->write = queue->buff;
    ++queue->nitems;
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "after UQueue_Push: nslots %d, nitems %d, itemsize %ld.\n", queue->nslots,
                     queue->nitems, static_cast<long>(queue->itemSize));
    return item;
}

void* UQueue_Pop(UQueue* queue) {
    if (queue->nitems == 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "UQueue_Pop() underflow: cur items %d\n", queue->nitems);
        return nullptr;
    }
    // The item is not copied out, so the pointer is good only until later pushes wrap round to
    // that slot.
    uint8_t* item = queue->read;
    queue->read += queue->itemSize;
    if (queue->read >= queue->end) queue->read = queue->buff;
    --queue->nitems;
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "after UQueue_Pop: nslots %d, nitems %d, itemsize %ld.\n", queue->nslots,
                     queue->nitems, static_cast<long>(queue->itemSize));
    return item;
}

void UQueue_Flush(UQueue* queue) {
    queue->read = queue->write = queue->buff;
    queue->nitems = 0;
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "after UQueue_Flush: nitems 0.\n");
}

// ----------------------------------------------------------------- buffer

bool UBuff_Create(UBuff* buff, uint32_t size, uint16_t tableCount, uint8_t flags) {
    const uint8_t oldFlags = buff->flags;
    // The record must be zeroed or come from an earlier create. The old block goes first, so its
    // contents are lost even when the call fails.
    if (buff->buff != nullptr) AudioFree(buff->buff);
    buff->buff = buff->data = nullptr;
    const uint32_t totalsize = tableCount == 0 && (oldFlags & 1) == 0 ? size : 0;
    AUDIO_CHECK(totalsize > 0, false, "UBuff_Create(): size 0.\n");
    buff->buff = static_cast<uint8_t*>(AudioAlloc(totalsize));
    if (buff->buff == nullptr) return false;
    // The table words lie in front of the data, inside what was allocated.
    buff->data = uint64_t{tableCount} * 4 <= totalsize ? buff->buff + size_t{tableCount} * 4 : buff->buff;
    buff->size = size;
    buff->tableCount = tableCount;
    buff->flags = flags;
    return true;
}

void UBuff_Destroy(UBuff* buff) {
    if (buff->buff != nullptr) AudioFree(buff->buff);
    *buff = UBuff{};
}

bool UCont_InitModule() {
    // The containers keep no module-wide state, so there is nothing to set up and the call cannot
    // fail.
    AudioDebugPrintf(AUDIO_DBG_CONTAINER, "UCont_InitModule.\n");
    return true;
}

void UCont_ExitModule() { AudioDebugPrintf(AUDIO_DBG_CONTAINER, "UCont_ExitModule.\n"); }

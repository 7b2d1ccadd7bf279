#pragma once

// The audio layer's small containers of plain records: an intrusive double
// list with a capacity (UList), a fixed-slot pool with an intrusive free
// list (UPool), two stacks, a ring queue and a buffer. None allocates per
// operation; UPool_Init and UBuff_Create take their memory from the audio
// system's allocator.
//
// Main thread only. Overflow and underflow are reported (or asserted, where
// the capacity is guarded by assertion only) and answered with null or false.

#include <cstdint>

// The first two pointer fields of every listed record.
struct UListNode {
    UListNode* prev;
    UListNode* next;
};

struct UList {
    UListNode* head;
    UListNode* tail;
    uint16_t nslots;
    uint16_t nitems;
};

struct UPool;
typedef void (*UPoolSlotInit)(UPool* pool, uint32_t index, void* slot, uintptr_t user);

// A free slot's first word, pointer-sized, links to the next free slot; the
// last links to the pool record itself.
struct UPool {
    void* freeHead;
    uint8_t* slotBuff;
    uint32_t nslots;
    uint32_t nfree;
    uint32_t slotSize;
    uint32_t flags;  // bit 0: the pool allocated its buffer
};

struct UStack {
    uint8_t* buff;
    uint8_t* top;  // null when empty
    uint16_t nslots;
    uint16_t nitems;
    uint32_t itemSize;
};

struct UStackSimple {
    uint32_t* pbuff;
    uint32_t* top;
    uint16_t nslots;
    uint16_t nitems;
};

struct UQueue {
    uint8_t* buff;
    uint8_t* end;
    uint8_t* read;
    uint8_t* write;
    uint16_t nslots;
    uint16_t nitems;
    uint32_t itemSize;
};

struct UBuff {
    uint8_t* buff;
    uint8_t* data;  // buff + 4 x table count
    uint32_t size;
    uint16_t tableCount;
    uint8_t flags;
};

inline constexpr uint32_t UPOOL_OWNS_BUFFER = 1;

void UList_Reset(UList* list, uint16_t capacity);
void UList_PushHead(UList* list, UListNode* node);
void UList_PushTail(UList* list, UListNode* node);
UListNode* UList_PopHead(UList* list);
UListNode* UList_PopTail(UList* list);
void UList_InsertAt(UList* list, UListNode* node, UListNode* before);
// Inserts in front of the first listed node for which compare(listed, node)
// is negative; at the tail when there is none.
void UList_InsertSorted(UList* list, UListNode* node, int (*compare)(const UListNode*, const UListNode*));
void UList_DeleteAt(UList* list, UListNode* node);

// `slotSize` must hold the pointer-sized link; `count` at least 1.
bool UPool_Init(UPool* pool, uint32_t count, uint32_t slotSize, void* buffer, UPoolSlotInit init, uintptr_t user);
void* UPool_Alloc(UPool* pool);
void UPool_Free(UPool* pool, void* slot);
void* UPool_GetItemByIndex(UPool* pool, uint32_t index);
void UPool_Destroy(UPool* pool);

void UStackSimple_Reset(UStackSimple* stack, uint32_t* buffer, uint16_t capacity);
void UStackSimple_Clear(UStackSimple* stack);
bool UStackSimple_Push(UStackSimple* stack, uint32_t value);
bool UStackSimple_Pop(UStackSimple* stack, uint32_t* value);

void UStack_Reset(UStack* stack, void* buffer, uint16_t capacity, uint32_t itemSize);
void UStack_Clear(UStack* stack);
void* UStack_Push(UStack* stack, uint16_t n);
void* UStack_Pop(UStack* stack, uint16_t n);

void UQueue_Reset(UQueue* queue, void* buffer, uint16_t capacity, uint32_t itemSize);
void* UQueue_Push(UQueue* queue);
void* UQueue_Pop(UQueue* queue);
void UQueue_Flush(UQueue* queue);

bool UBuff_Create(UBuff* buff, uint32_t size, uint16_t tableCount, uint8_t flags);
void UBuff_Destroy(UBuff* buff);

bool UCont_InitModule();
void UCont_ExitModule();

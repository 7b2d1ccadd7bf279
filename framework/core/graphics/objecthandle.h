#pragma once

// Process-wide 32-bit ids for objects that 32-bit data must name (user-data
// integers, say): never an address. An id is a slot index (low 20 bits, plus
// one) and the slot's generation (high 12 bits); 0 names nothing. Releasing
// an object makes every id handed out for it stale, so data that outlives
// the object resolves to null instead of to freed memory. The table holds at
// most 2^20 - 1 objects at once. Main thread only.

#include <cstdint>

// The object's id, registering it on the first request; 0 for null or when
// the table is full.
uint32_t ObjectHandleOf(const void* object);
// The object's id when it has one, 0 otherwise: a lookup that registers
// nothing, for callers that only compare ids already handed out.
uint32_t ObjectHandleFind(const void* object);
// The object an id names; null for 0, a stale id or one never handed out.
void* ObjectHandleGet(uint32_t id);
// The object's ids go stale; nothing for an object without one.
void ObjectHandleRelease(const void* object);
// How many objects hold an id now.
uint32_t ObjectHandleCount();

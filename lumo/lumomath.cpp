// The clip stack.
#include "lumo/lumomath.h"

#include <cstdint>
#include <new>

#include "lumo/dogmaallocator.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumoplayer.h"

namespace {

// Keeps a bounded stack of transforms in one block, with the count serving as the index of the
// current top. InitTransformStack must succeed before Top, Push, PushIdentity or Pop give an
// entry. The entry at index 0 is there from the start, so Pop stops at it. Push hands out whatever
// the slot last held, while PushIdentity clears it through ResetTop.
constexpr uintptr_t kAlignment = 16;
static_assert(sizeof(LumoTransformEntry) % kAlignment == 0, "entries stay 16-byte aligned one after another");

LumoTransformEntry* g_entries = nullptr;
void* g_block = nullptr;  // the allocation, before rounding up to the alignment
uint16_t m_nStackCapacity = 0;
uint16_t m_nStackCount = 0;

// The entries plus the spare bytes that rounding the start up may use.
uint32_t Bytes(uint32_t capacity) {
    return capacity * static_cast<uint32_t>(sizeof(LumoTransformEntry)) + static_cast<uint32_t>(kAlignment);
}

}  // namespace

void LumoMath::InitTransformStack(uint32_t nMaxTransforms) {
    LUMO_CHECK_MSG(nMaxTransforms <= 0xFFFF && nMaxTransforms > 0 && !g_entries && gpNonGCPoolManager, ,
                   "nMaxTransforms <= 0xFFFF && \"Max Transforms is currently bounded by a uint 16.\"");
    g_block = gpNonGCPoolManager->Allocate(Bytes(nMaxTransforms));
    LUMO_CHECK(g_block, );
    LumoMemStats::CountAlloc(Bytes(nMaxTransforms));
    // Rounds up to a multiple of 16: a block at 0x1008 gives 0x1017 & ~0xF = 0x1010, which uses 8
    // of the 16 spare bytes.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(g_block) + kAlignment - 1) & ~(kAlignment - 1);
    g_entries = new (reinterpret_cast<void*>(start)) LumoTransformEntry[nMaxTransforms];
    m_nStackCapacity = static_cast<uint16_t>(nMaxTransforms);
    m_nStackCount = 0;
    // Needs the capacity and count set above, because ResetTop goes through Top, which tests both.
    ResetTop();
}

void LumoMath::ShutdownTransformStack() {
    if (!g_entries) return;
    // The capacity gives the size of the block, so it is read here before being zeroed below.
    LumoMemStats::CountFree(Bytes(m_nStackCapacity));
    gpNonGCPoolManager->Deallocate(g_block, Bytes(m_nStackCapacity));
    g_block = nullptr;
    g_entries = nullptr;
    m_nStackCapacity = m_nStackCount = 0;
}

void LumoMath::ResetTop() {
    LumoTransformEntry* top = Top();
    if (!top) return;
    // Indexes 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i) top->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    top->mColour = LumoColourTransform{};
}

LumoTransformEntry* LumoMath::Top() {
    LUMO_CHECK_MSG(g_entries && m_nStackCount < m_nStackCapacity, nullptr, "m_nStackCount < m_nStackCapacity");
    return &g_entries[m_nStackCount];
}

LumoTransformEntry* LumoMath::Push() {
    // With a capacity of 128 the count stops at 127, so 127 pushes fit above the base entry.
    LUMO_CHECK_MSG(g_entries && (m_nStackCount + 1) < m_nStackCapacity, nullptr, "(m_nStackCount+1) < m_nStackCapacity");
    ++m_nStackCount;
    return &g_entries[m_nStackCount];
}

LumoTransformEntry* LumoMath::PushIdentity() {
    LumoTransformEntry* top = Push();
    if (top) ResetTop();
    return top;
}

LumoTransformEntry* LumoMath::Pop() {
    LUMO_CHECK_MSG(g_entries && m_nStackCount > 0 && m_nStackCount < m_nStackCapacity, nullptr,
                   "m_nStackCount < m_nStackCapacity");
    --m_nStackCount;
    return &g_entries[m_nStackCount];
}

bool LumoMath::ClipStackIsEmpty() { return m_nStackCount == 0; }
uint32_t LumoMath::TransformStackCapacity() { return m_nStackCapacity; }

// The clip stack.
#include "lumo/lumomath.h"

#include <new>

#include "lumo/dogmaallocator.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumoplayer.h"

namespace {

LumoTransformEntry* g_entries = nullptr;
uint16_t m_nStackCapacity = 0;
uint16_t m_nStackCount = 0;

uint32_t Bytes(uint32_t capacity) { return capacity * static_cast<uint32_t>(sizeof(LumoTransformEntry)); }

}  // namespace

void LumoMath::InitTransformStack(uint32_t nMaxTransforms) {
    LUMO_CHECK_MSG(nMaxTransforms <= 0xFFFF && nMaxTransforms > 0 && !g_entries && gpNonGCPoolManager,
                   "nMaxTransforms <= 0xFFFF && \"Max Transforms is currently bounded by a uint 16.\"", );
    void* memory = gpNonGCPoolManager->Allocate(Bytes(nMaxTransforms));
    LUMO_CHECK(memory, );
    LumoMemStats::CountAlloc(Bytes(nMaxTransforms));
    g_entries = new (memory) LumoTransformEntry[nMaxTransforms];
    m_nStackCapacity = static_cast<uint16_t>(nMaxTransforms);
    m_nStackCount = 0;
    ResetTop();
}

void LumoMath::ShutdownTransformStack() {
    if (!g_entries) return;
    LumoMemStats::CountFree(Bytes(m_nStackCapacity));
    gpNonGCPoolManager->Deallocate(g_entries, Bytes(m_nStackCapacity));
    g_entries = nullptr;
    m_nStackCapacity = m_nStackCount = 0;
}

void LumoMath::ResetTop() {
    LumoTransformEntry* top = Top();
    if (!top) return;
    for (int i = 0; i < 16; ++i) top->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    top->mColour = LumoColourTransform{};
}

LumoTransformEntry* LumoMath::Top() {
    LUMO_CHECK_MSG(g_entries && m_nStackCount < m_nStackCapacity, "m_nStackCount < m_nStackCapacity", nullptr);
    return &g_entries[m_nStackCount];
}

LumoTransformEntry* LumoMath::Push() {
    LUMO_CHECK_MSG(g_entries && (m_nStackCount + 1) < m_nStackCapacity, "(m_nStackCount+1) < m_nStackCapacity",
                   nullptr);
    ++m_nStackCount;
    return &g_entries[m_nStackCount];
}

LumoTransformEntry* LumoMath::PushIdentity() {
    LumoTransformEntry* top = Push();
    if (top) ResetTop();
    return top;
}

LumoTransformEntry* LumoMath::Pop() {
    LUMO_CHECK_MSG(g_entries && m_nStackCount > 0 && m_nStackCount < m_nStackCapacity,
                   "m_nStackCount < m_nStackCapacity", nullptr);
    --m_nStackCount;
    return &g_entries[m_nStackCount];
}

bool LumoMath::ClipStackIsEmpty() { return m_nStackCount == 0; }
uint32_t LumoMath::TransformStackCapacity() { return m_nStackCapacity; }

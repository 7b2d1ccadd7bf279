// Vertex buffers over the driver's physical memory: creation, release,
// lock-discard, the dynamic list and the current vertex buffer.

#include <cstdint>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/xbmemoryimpl.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"

namespace gfx = platform::gfx;

namespace {

// Makes, frees and recycles vertex buffers whose records come from a pool and whose bytes come
// from the physical allocator. A buffer handed out by a dynamic lock, or the old memory of a
// discarded one, waits in a single list, oldest first. Later dynamic locks scan that list, reuse a
// close fit and release idle buffers that do not suit; when creation fails they release more,
// waiting for the device if need be. The current buffer and the lock generation change together,
// so a kept pointer can be tested for staleness.
constexpr uint32_t vertexBufferRounding = 32;
constexpr uint32_t vertexBufferAlignment = 1;
constexpr int64_t goodEnoughWaste = 32;
// Starting value of the best waste; a candidate must waste less than this to be taken.
constexpr int64_t noWaste = 0x7FFFFFFF;

uint32_t InternalCount(const QvXbVertexBuffer* vb) {
    return (vb->Common & gfx::D3DCOMMON_INTREFCOUNT_MASK) / gfx::D3DCOMMON_INTREFCOUNT_ONE;
}

// Two separate holds must be gone: a stream binding, seen in the internal count, and a pending
// fence. A Lock of 0 means there is no fence to ask about.
bool Idle(const QvXbVertexBuffer* vb) {
    return InternalCount(vb) == 0 && (vb->Lock == 0 || !gfx::D3DDevice_IsFencePending(vb->Lock));
}

// Streams 0 and 1 are the only places the device binds a vertex buffer.
void UnbindStreams() {
    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
    gfx::D3DDevice_SetStreamSource(1, nullptr, 0);
}

void ForgetCurrent() {
    g_xbMemory.current = nullptr;
    ++g_xbMemory.lockGeneration;
}

// Unlinks the record only; the vertex buffer is untouched. The record may go back to its pool
// here, so a loop over the list reads `next` beforehand.
void RemoveEntry(XbDynamicEntry* entry) {
    if (entry->previous != nullptr)
        entry->previous->next = entry->next;
    else
        g_xbMemory.dynamicHead = entry->next;
    if (entry->next != nullptr)
        entry->next->previous = entry->previous;
    else
        g_xbMemory.dynamicTail = entry->previous;
    if (g_xbMemory.spareEntry == nullptr)
        g_xbMemory.spareEntry = entry;
    else
        QVSRCGLOBAL(objectFree)(g_xbMemory.dynamicEntries, entry);
}

// Releases an entry's buffer and the entry; answers the entry's size.
uint32_t ReleaseEntry(XbDynamicEntry* entry) {
    const uint32_t size = entry->size;
    QvXbReleaseVertexBuffer(entry->vertexBuffer);
    RemoveEntry(entry);
    return size;
}

uint8_t* LockWhole(QvXbVertexBuffer* vb, uint32_t size) {
    uint8_t* data = nullptr;
    return gfx::D3DVertexBuffer_Lock(vb, 0, size, &data, 0) == gfx::D3D_OK ? data : nullptr;
}

}  // namespace

QvXbVertexBuffer* QvXbCreateVertexBuffer(uint32_t size) {
    QVCHECK(g_xbMemory.open, nullptr);
    // Rounded in 64 bits: 100 becomes 128, while 0xFFFFFFF0 becomes 0x100000000, which is refused
    // below instead of wrapping to 0.
    const uint64_t rounded =
        (uint64_t{size} + vertexBufferRounding - 1) & ~uint64_t{vertexBufferRounding - 1};
    auto* vb = static_cast<QvXbVertexBuffer*>(
        QVSRCGLOBAL(objectAlloc)(g_xbMemory.vertexBuffers, xbMemoryEntryHint));
    const uint32_t data =
        vb != nullptr && rounded <= UINT32_MAX
            ? _qvXbMemoryPhysicalAlloc(static_cast<uint32_t>(rounded), vertexBufferAlignment)
            : 0;
    if (data == 0) {
        if (vb != nullptr) QVSRCGLOBAL(objectFree)(g_xbMemory.vertexBuffers, vb);
        QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, "Failed to create a vertex buffer.");
        return nullptr;
    }
    // One reference, with no internal count and no D3DCREATED bit, so a release returns the memory
    // and the record to our own pools.
    vb->Common = 1 | gfx::D3DCOMMON_TYPE_VERTEXBUFFER;
    vb->Data = data;
    vb->Lock = 0;
    return vb;
}

void QvXbReleaseVertexBuffer(QvXbVertexBuffer* vb) {
    QVCHECK(vb != nullptr);
    if (vb->Common & gfx::D3DCOMMON_D3DCREATED) {
        gfx::D3DResource_Release(vb);
        return;
    }
    // Clears both streams, even when one holds a different buffer, so the caller must bind again
    // before drawing.
    if (InternalCount(vb) != 0) UnbindStreams();
    // Still bound somewhere: freeing it would leave the device reading
    // memory that another allocation may own.
    QVCHECK(InternalCount(vb) == 0);
    if (vb == g_xbMemory.current) ForgetCurrent();
    // The wait has to precede the free: the allocator may hand the range out again at once.
    gfx::D3DResource_BlockUntilNotBusy(vb);
    _qvXbMemoryPhysicalFree(vb->Data);
    QVSRCGLOBAL(objectFree)(g_xbMemory.vertexBuffers, vb);
}

uint8_t* QvXbVertexBufferLockDiscard(QvXbVertexBuffer* vb, uint32_t size) {
    QVCHECK(vb != nullptr, nullptr);
    QvXbVertexBuffer* fresh = QvXbCreateVertexBuffer(size);
    // Without fresh memory the old buffer is locked in place, which waits
    // for the device.
    if (fresh == nullptr) return LockWhole(vb, size);
    uint8_t* data = LockWhole(fresh, size);
    if (InternalCount(vb) != 0) UnbindStreams();
    QVASSERT(InternalCount(vb) == 0);
    // Swapping contents keeps the caller's pointer valid and gives it the new memory. The old
    // memory takes its fence along into the listed record, so the idle test there still asks about
    // the right one.
    const QvXbVertexBuffer swapped = *vb;
    *vb = *fresh;
    *fresh = swapped;
    XbDynamicVertexBufferAdd(fresh, size);
    return data;
}

// ------------------------------------------------------------- dynamic list

void XbDynamicVertexBufferAdd(QvXbVertexBuffer* vb, uint32_t size) {
    QVCHECK(vb != nullptr);
    XbDynamicEntry* entry = g_xbMemory.spareEntry;
    g_xbMemory.spareEntry = nullptr;
    if (entry == nullptr)
        entry = static_cast<XbDynamicEntry*>(
            QVSRCGLOBAL(objectAlloc)(g_xbMemory.dynamicEntries, xbMemoryEntryHint));
    if (entry == nullptr) {
        // Nowhere to wait for idleness: release it now, which waits.
        QvXbReleaseVertexBuffer(vb);
        return;
    }
    *entry = XbDynamicEntry{vb, size, nullptr, g_xbMemory.dynamicTail};
    if (g_xbMemory.dynamicTail != nullptr)
        g_xbMemory.dynamicTail->next = entry;
    else
        g_xbMemory.dynamicHead = entry;
    g_xbMemory.dynamicTail = entry;
}

// The first pass takes idle buffers only; `force` then releases from the oldest on, waiting for
// each. With 1000 asked and idle entries of 600 and 500, it stops at 1100. The sum counts
// requested sizes and promises no contiguous range, so a caller has to retry its allocation.
uint32_t XbDynamicVertexBufferDiscardMemory(uint32_t size, bool force) {
    uint64_t total = 0;
    for (XbDynamicEntry* entry = g_xbMemory.dynamicHead; entry != nullptr;) {
        XbDynamicEntry* next = entry->next;
        if (Idle(entry->vertexBuffer)) {
            total += ReleaseEntry(entry);
            if (total >= size) return static_cast<uint32_t>(total);
        }
        entry = next;
    }
    if (force) {
        while (g_xbMemory.dynamicHead != nullptr && total < size)
            total += ReleaseEntry(g_xbMemory.dynamicHead);
    }
    return static_cast<uint32_t>(total < UINT32_MAX ? total : UINT32_MAX);
}

void XbDynamicVertexBufferClose() {
    while (g_xbMemory.dynamicHead != nullptr) ReleaseEntry(g_xbMemory.dynamicHead);
    // Releasing the entries above can itself fill the spare, so it is returned after them and
    // before its pool is destroyed.
    if (g_xbMemory.spareEntry != nullptr)
        QVSRCGLOBAL(objectFree)(g_xbMemory.dynamicEntries, g_xbMemory.spareEntry);
    g_xbMemory.spareEntry = nullptr;
    if (g_xbMemory.dynamicEntries != nullptr) QvFreeListDestroy(g_xbMemory.dynamicEntries);
    g_xbMemory.dynamicEntries = nullptr;
    if (g_xbMemory.current != nullptr) ForgetCurrent();
}

uint8_t* QvXboxLockDynamicVertexBuffer(uint32_t size) {
    QVCHECK(g_xbMemory.open, nullptr);
    // Done before the scan, since the previous buffer may be reused or released by it, and so that
    // a failed lock leaves no current buffer.
    ForgetCurrent();
    XbDynamicEntry* best = nullptr;
    int64_t bestWaste = noWaste;
    for (XbDynamicEntry* entry = g_xbMemory.dynamicHead; entry != nullptr;) {
        XbDynamicEntry* next = entry->next;
        if (Idle(entry->vertexBuffer)) {
            // Signed 64-bit, so an entry that is too small gives a negative waste.
            const int64_t waste = int64_t{entry->size} - size;
            // A fit wastes less than the request itself. For 1000 bytes, an entry of 1500 is kept,
            // one of 2000 is released, and one of 1020 then replaces the 1500 and ends the scan,
            // as its waste of 20 is good enough.
            if (waste >= 0 && waste < size && waste < bestWaste) {
                if (best != nullptr) ReleaseEntry(best);
                best = entry;
                bestWaste = waste;
                if (waste <= goodEnoughWaste) break;
            } else {
                ReleaseEntry(entry);
            }
        }
        entry = next;
    }

    QvXbVertexBuffer* vb = best != nullptr ? best->vertexBuffer : nullptr;
    while (vb == nullptr) {
        vb = QvXbCreateVertexBuffer(size);
        // Each round shortens the list, so the retries end at the latest when nothing is left to
        // release.
        if (vb == nullptr && XbDynamicVertexBufferDiscardMemory(size, true) == 0) break;
    }
    if (vb == nullptr) {
        QVMESSAGE("Out of memory!!!!.");
        return nullptr;
    }
    // A reused buffer still has its entry; a second one would release it twice.
    if (best == nullptr) {
        XbDynamicVertexBufferAdd(vb, size);
        // The list could not take it, and so released it.
        if (g_xbMemory.dynamicTail == nullptr || g_xbMemory.dynamicTail->vertexBuffer != vb)
            return nullptr;
    }
    uint8_t* data = LockWhole(vb, size);
    if (data == nullptr) return nullptr;
    g_xbMemory.current = vb;
    ++g_xbMemory.lockGeneration;
    return data;
}

QvXbVertexBuffer* QvXboxGetCurrentVertexBuffer() { return g_xbMemory.current; }

uint32_t QvXboxDynamicLockGeneration() { return g_xbMemory.lockGeneration; }

gfx::HRESULT QvXboxSetCurrentStream(uint32_t stride) {
    // With no current buffer this passes null, which unbinds stream 0.
    return gfx::D3DDevice_SetStreamSource(0, g_xbMemory.current, stride);
}

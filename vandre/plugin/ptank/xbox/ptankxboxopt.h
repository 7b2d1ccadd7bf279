#pragma once

// The point-sprite path of particle tanks (platform flags
// qpPTANKXBOXOPTIMISED): the application locks the dynamic vertex buffer
// through the tank, writes one point per active particle (a position, and a
// device colour behind it when the tank has per-particle colour), unlocks,
// and the tank's render draws hardware point sprites of the constant width.
// Rendering thread only. One lock record serves every point-sprite tank:
// between a tank's lock and its render nobody else may lock the dynamic
// buffer, and a render that finds the record another tank's, or the buffer
// locked again since, draws nothing.

#include <cstdint>

#include "vandre/plugin/ptank/qpptank.h"

// The module's lock record; every point-sprite tank's userData points to it
// after its lock.
struct QpPTankXboxLockData {
    int32_t stride;             // 12, or 16 with per-particle colour
    uint8_t* vbLock;            // the locked points, null while unlocked
    uint32_t useConstantColor;  // 1 when the tank has no per-particle colour
    const QpAtomic* tank;       // whose points the buffer holds (null after a failed lock)
    uint32_t generation;        // the dynamic buffer's lock generation then
    int32_t count;              // points locked
};

// Locks stride x activePCount bytes for the tank; a failed lock (asserted)
// leaves vbLock null and nothing to draw.
void QpPTankAtomicXboxLock(QpAtomic* ptank);
void QpPTankAtomicXboxUnlock(QpAtomic* ptank);
// Write point `index` (0 to the locked count - 1; others are asserted and
// ignored) of a held lock. The colour needs a tank with per-particle colour.
void QpPTankAtomicXboxUpdatePosition(QpAtomic* ptank, const QvV3d* pos, int32_t index);
void QpPTankAtomicXboxUpdateColor(QpAtomic* ptank, const QvRGBA* color, int32_t index);

// The path's callbacks: create sets userData null; instance only keeps
// instFlags in the tank; render draws the points. True.
bool qpPTankXboxOptCreate(QpAtomic* atomic, QpPTankPublicData* publicData);
bool qpPTankXboxOptInstance(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t activePCount,
                            uint32_t instFlags);
bool qpPTankXboxOptRenderCallBack(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t activePCount);
// The record itself, for tests and tools.
const QpPTankXboxLockData* _qpPTankXboxGetLockData();

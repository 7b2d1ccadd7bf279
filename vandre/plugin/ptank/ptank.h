#pragma once

// Generic particle-tank instancing: one quad (four consecutive vertices) per
// active particle, written through strided destination records so that one
// set of callbacks fills an interleaved vertex buffer or separate arrays.
// Rendering thread only.

#include <cstdint>

#include "vandre/plugin/ptank/qpptank.h"

// Zeroes the instance data, runs the setup, then the position, texture
// coordinate, colour and normal callbacks whose destination is set, then
// the ending. True.
bool _qpPTankGENInstance(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t activePCount,
                         uint32_t instFlags);
// Chooses the tank's six instancing callbacks from its data flags (no setup
// or ending: the platform path gives its own).
void _qpPTankGENInstanceSelectCB(QpAtomic* atomic);
// The constant texture coordinates as floats: two corners, or four pairs.
void qpPTankGENInsUV2C(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub);
void qpPTankGENInsUV4C(QpPTankLockRecord* dst, int32_t count, const QpPTankPublicData* pub);

// Device colour: alpha << 24 | red << 16 | green << 8 | blue.
inline uint32_t _qpPTankDeviceColor(const QvRGBA& c) {
    return uint32_t{c.alpha} << 24 | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | uint32_t{c.blue};
}

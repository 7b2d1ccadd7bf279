#pragma once

// What the UV keyframe schemes use of the UV animation module: the custom
// data of an animation as its keyframe stream carries it.

#include <cstdint>

#include "vandre/plugin/uvanim/qpuvanim.h"

struct QvStream;

// The name and the node map as streamed: 32 + 8 x 4 bytes.
constexpr uint32_t qpUVANIMCUSTOMSTREAMSIZE = qpUVANIMNAMESIZE + 4 * QP_UVANIM_MAXSLOTS;

// A new record with one reference from the streamed bytes, given to the
// animation; false when the free list is exhausted.
bool _qpUVAnimCustomDataFromBytes(QzAnimAnimation* animation, const uint8_t* bytes);
QvStream* _qpUVAnimCustomDataStreamWrite(QvStream* stream, const QzAnimAnimation* animation);
inline uint32_t _qpUVAnimCustomDataStreamGetSize() { return qpUVANIMCUSTOMSTREAMSIZE; }

// Empties the material's slot: the interpolator is destroyed and its
// animation's reference given back. False for a bad material or slot; an
// empty slot stays empty (true).
bool _qpMaterialUVAnimReleaseSlot(QpMaterial* material, int32_t slot);

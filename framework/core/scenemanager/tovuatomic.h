#pragma once

// The framework's extension of every atomic: the atomic's links into the
// scene manager's nodes and what the scene manager remembers of its last
// insertion. The record lives inside the atomic (engine extension 0xC440,
// not streamed); the scene manager makes and frees the links.
//
// Main thread only.

#include <cstdint>

#include "vandre/world/qpclump.h"

struct KdNodeLink;

struct TOVUAtomicPluginData {
    KdNodeLink* links;           // the atomic's node list, or null
    float lastWorldSphere[4];    // centre and radius at the last insertion
    uint8_t insertFlags;         // the flag given when last linked
    uint8_t inScene;             // 1 while linked into a node
    uint8_t moved;               // set when the atomic's clump moved
};

enum : uint32_t { TOVU_ATOMIC_PLUGIN_ID = 0xC440 };

// The atomic's record; null for a null atomic or before the extension is
// registered.
inline TOVUAtomicPluginData* QpTOVUAtomicGetData(const QpAtomic* atomic) {
    const int32_t offset = QpAtomicGetPluginOffset(TOVU_ATOMIC_PLUGIN_ID);
    if (atomic == nullptr || offset < 0) return nullptr;
    return reinterpret_cast<TOVUAtomicPluginData*>(
        reinterpret_cast<uint8_t*>(const_cast<QpAtomic*>(atomic)) + offset);
}

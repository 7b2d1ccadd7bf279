#pragma once

// Atomics' plug-in registry. Plug-ins register an extension of every atomic
// before the engine opens; the atomics themselves, which run the registry's
// constructors, destructors and copy functions on each object, build on it.

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"

extern QvPluginRegistry atomicTKList;

// Offset of the extension in every atomic; negative on failure (a negative
// size, or an engine instance already open).
int32_t QpAtomicRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                               QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
// The registered offset for the id, or negative.
int32_t QpAtomicGetPluginOffset(uint32_t pluginID);

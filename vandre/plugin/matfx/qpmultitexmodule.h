#pragma once

// Plug-in-internal: the multitexture module's state, shared by its effect
// and material halves.

#include <cstdint>

#include "vandre/plugin/matfx/qpmultitex.h"

struct MTEffectPlatform {
    uint32_t platformID;
    QpMTEffectDestroyCB destroy;
    QpMTEffectStreamReadCB streamRead;
    QpMTEffectStreamWriteCB streamWrite;
    QpMTEffectStreamGetSizeCB streamGetSize;
};

struct MultiTextureModule {
    int32_t numInstances = 0;
    QpMTEffectLink dictList = {nullptr, nullptr};  // ring of dictionaries, newest first
    QpMTEffectDict* current = nullptr;
    uint32_t pathCapacity = 0;
    char* path = nullptr;     // the search path at the start of the buffer
    char* scratch = nullptr;  // file names are built here, in the same buffer
    QpMTEffectDict* defaultDict = nullptr;
    MTEffectPlatform platforms[MAXPLATFORMID + 1] = {};
    QpMultiTextureRegEntry RegEntries[MAXPLATFORMID + 1] = {};
};

extern MultiTextureModule _qpMultiTextureModule;

// Zeroes both registration tables.
void _qpMTEffectSystemInit();
bool _qpMTEffectOpen();
bool _qpMTEffectClose();

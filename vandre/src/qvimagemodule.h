#pragma once

// Engine-internal: the image module's state, shared by the image sources and
// the image file code, and the path walk that the file code is built on.

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvimage.h"

struct QvImageModule {
    int32_t globalsOffset;
    int32_t numInstances;
    QvImageGlobals* globals;  // the open instance's slice; null while closed
};

extern QvImageModule imageModule;

// The image plug-in registry: the bare image, then every plug-in's data.
extern QvPluginRegistry imageTKList;

#define QVIMAGEGLOBAL(variable) (imageModule.globals->variable)

// Memory hints.
constexpr uint32_t qvIMAGEHINT = 0x30018;             // image records and pixel blocks
constexpr uint32_t qvIMAGEFREELISTHINT = 0x40018;
constexpr uint32_t qvIMAGEFORMATHINT = 0x30406;       // one registered format
constexpr uint32_t qvIMAGEFORMATFREELISTHINT = 0x40406;
constexpr uint32_t qvIMAGEPATHHINT = 0x1040406;       // the search path, resized as it grows
constexpr uint32_t qvIMAGESCRATCHHINT = 0x1040018;    // the full-name buffer

// Called for each full name with room for the extra bytes after it; returns
// the name to go on, or null to stop the walk.
typedef char* (*QvImagePathCallBack)(char* pathname, void* data);

// The module's scratch buffer, grown to at least size bytes (never shrunk);
// null (E_QV_NOMEM) keeps the old buffer.
char* ImageGetScratchMem(uint32_t size);

// Calls back with each search path entry followed directly by filename, in
// path order (an empty entry gives the bare name); an absolute name, or an
// empty path, gives just the name. The result is filename, or null when no
// buffer could be had.
const char* ImagePathForAllFullNames(const char* filename, uint32_t extraBytes,
                                     QvImagePathCallBack callback, void* data);

// Every format entry goes back to its free list; run by the module's close.
void _qvImageFormatsRelease();

#pragma once

// Lights: framed engine objects (type 3) that light atomics and world
// sectors. Directional and ambient lights (types below 0x80) light a whole
// world; point and spot lights (0x80 and up) light what their radius reaches.
// A light is placed by its frame; plug-ins extend every light with data
// behind the record.
//
// Every light comes from the module's pool, which exists while the engine is
// started; closing the module destroys the lights still alive. One thread
// uses the module. Functions given a null or non-light report and return
// their failure value.

#include <cstdint>

#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvstream.h"

constexpr uint8_t qpLIGHTOBJECTTYPE = 3;

enum QpLightType : int32_t {
    qpNALIGHTTYPE = 0,
    qpLIGHTDIRECTIONAL = 1,
    qpLIGHTAMBIENT = 2,
    qpLIGHTPOINT = 0x80,
    qpLIGHTSPOT = 0x81,
    qpLIGHTSPOTSOFT = 0x82,
};

// Types from here up are local: they light what their radius reaches.
constexpr int32_t qpLIGHTPOSITIONINGSTART = 0x80;

enum QpLightFlag : int32_t {
    qpLIGHTLIGHTATOMICS = 0x01,
    qpLIGHTLIGHTWORLD = 0x02,
};

struct QpLight {
    // type 3, subType the light type, flags, privateFlags 1 for a grey
    // colour; parent is the placing frame.
    QvObjectHasFrame object;
    float radius;
    QvRGBAReal color;
    float minusCosAngle;  // minus the cosine of the cone angle
    QvLink worldSectorsInLight;  // ties to world sectors; empty head when created
    QvLink inWorldLink;          // in one of the world's light lists
    uint16_t lightFrame;         // the last lighting pass that used the light
    // The plug-ins' data follows.
};

// The STRUCT record of a LIGHT chunk, as read.
struct QpLightChunkInfo {
    float radius;
    float red;
    float green;
    float blue;
    float minusCosAngle;
    uint32_t typeAndFlags;  // type in bits 16-23, flags in bits 0-7
};

constexpr uint32_t qpLIGHTCHUNKINFOSIZE = 24;

// The module's slice of the engine globals.
struct QpLightGlobals {
    QvFreeList* lightFreeList;
};

extern QvPluginRegistry lightTKList;

// The pool's entries per block and the blocks it reserves when it is
// created (32 and 1); only before the module opens.
bool QpLightSetFreeListParams(int32_t blockSize, int32_t numInitialBlocks);

// Null when the pool cannot give an entry (no error is raised) or a plug-in
// constructor fails.
QpLight* QpLightCreate(int32_t type);
bool QpLightDestroy(QpLight* light);

QpLight* QpLightSetFrame(QpLight* light, QvFrame* frame);
QvFrame* QpLightGetFrame(const QpLight* light);
int32_t QpLightGetType(const QpLight* light);
QpLight* QpLightSetFlags(QpLight* light, int32_t flags);  // the low 8 bits
int32_t QpLightGetFlags(const QpLight* light);
// Radius 0 or more; marks the light's frame so that its ties are rebuilt.
QpLight* QpLightSetRadius(QpLight* light, float radius);
float QpLightGetRadius(const QpLight* light);
QpLight* QpLightSetColor(QpLight* light, const QvRGBAReal* color);
const QvRGBAReal* QpLightGetColor(const QpLight* light);
// Radians from 0 to pi/2 (compared as f32); null and nothing stored otherwise.
QpLight* QpLightSetConeAngle(QpLight* light, float angle);
float QpLightGetConeAngle(const QpLight* light);

// Plug-ins: registration only while the module is not open.
int32_t QpLightRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                              QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QpLightRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                    QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB);
int32_t QpLightSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB);
int32_t QpLightGetPluginOffset(uint32_t pluginID);
bool QpLightValidatePlugins(const QpLight* light);

// The LIGHT chunk. Write gives the whole chunk, header included; Read starts
// just behind the chunk's header and gives a light the caller owns, or null
// with nothing of it left behind. The colour's alpha is not stored.
const QpLight* QpLightStreamWrite(const QpLight* light, QvStream* stream);
QpLight* QpLightStreamRead(QvStream* stream);
uint32_t QpLightStreamGetSize(const QpLight* light);
// Reads only the STRUCT chunk; bytesRead (may be null) receives the bytes it
// took, its header included.
QpLightChunkInfo* _qpLightChunkInfoRead(QvStream* stream, QpLightChunkInfo* info,
                                        int32_t* bytesRead);

// The module as an engine plug-in (its slice is a QpLightGlobals).
void* _qpLightOpen(void* instance, int32_t offset, int32_t size);
void* _qpLightClose(void* instance, int32_t offset, int32_t size);

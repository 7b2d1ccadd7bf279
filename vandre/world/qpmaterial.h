#pragma once

// Materials: how the triangles that name one are drawn (an optional texture,
// an 8-bit colour, the surface reflectance factors and an optional pipeline
// of its own). Materials are shared by reference: every material-list entry
// holds one, and the last QpMaterialDestroy frees the material. Plug-ins
// extend every material with data behind the record.
//
// Every material comes from the module's pool, which exists while the engine
// is started. One thread uses the module. Functions given a null or dead
// material report and return their failure value.

#include <cstdint>

#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qpsurfaceproperties.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"

struct QpMaterial {
    QvTexture* texture;  // one reference held, or null
    QvRGBA color;
    QxPipeline* pipeline;  // null: the default pipeline of materials
    QpSurfaceProperties surfaceProps;
    int16_t refCount;
    // The plug-ins' data follows.
};

// The STRUCT record of a MATERIAL chunk, as read.
struct QpMaterialChunkInfo {
    int32_t flags;  // ignored on reading
    QvRGBA color;   // bytes as stored
    int32_t unused;
    int32_t textured;
    QpSurfaceProperties surfaceProps;
};

constexpr uint32_t qpMATERIALCHUNKINFOSIZE = 28;

// The module's slice of the engine globals.
struct QpMaterialGlobals {
    QvFreeList* materialFreeList;
};

extern QvPluginRegistry materialTKList;

// The pool's entries per block and the blocks it reserves when it is
// created (256 and 1); only before the module opens.
bool QpMaterialSetFreeListParams(int32_t blockSize, int32_t numInitialBlocks);
// The surface properties of new materials; null restores 1, 1, 1.
void _qpMaterialSetDefaultSurfaceProperties(const QpSurfaceProperties* surfaceProperties);

// Null when the pool cannot give an entry (no error is raised) or a plug-in
// constructor fails. The caller holds the one reference.
QpMaterial* QpMaterialCreate();
// Releases one reference; the last one frees the material. True.
bool QpMaterialDestroy(QpMaterial* material);
QpMaterial* QpMaterialAddRef(QpMaterial* material);
// A new material with its own single reference, sharing the source's texture
// (one reference more) and pipeline; the plug-ins copy their data.
QpMaterial* QpMaterialClone(QpMaterial* material);

QpMaterial* QpMaterialSetColor(QpMaterial* material, const QvRGBA* color);
const QvRGBA* QpMaterialGetColor(const QpMaterial* material);
QpMaterial* QpMaterialSetSurfaceProperties(QpMaterial* material,
                                           const QpSurfaceProperties* surfaceProperties);
const QpSurfaceProperties* QpMaterialGetSurfaceProperties(const QpMaterial* material);
// The new texture gains its reference before the old one loses its own, so
// setting the texture the material already has is safe. Null clears it.
QpMaterial* QpMaterialSetTexture(QpMaterial* material, QvTexture* texture);
QvTexture* QpMaterialGetTexture(const QpMaterial* material);

// Plug-ins: registration only while the module is not open.
int32_t QpMaterialRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                                 QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QpMaterialRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                       QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB);
int32_t QpMaterialSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB);
int32_t QpMaterialSetStreamRightsCallBack(uint32_t pluginID, QvPluginRightsCB rightsCB);
int32_t QpMaterialGetPluginOffset(uint32_t pluginID);
bool QpMaterialValidatePlugins(const QpMaterial* material);
const QvPluginRegistry* QpMaterialGetRegistry();

// The MATERIAL chunk. Write gives the whole chunk, header included; Read
// starts just behind the chunk's header and gives a material the caller owns,
// or null with nothing of it left behind.
const QpMaterial* QpMaterialStreamWrite(const QpMaterial* material, QvStream* stream);
QpMaterial* QpMaterialStreamRead(QvStream* stream);
uint32_t QpMaterialStreamGetSize(const QpMaterial* material);
// Reads only the STRUCT chunk; bytesRead (may be null) receives the bytes it
// took, its header included. A record of 16 bytes or less has surface
// properties 1, 1, 1.
QpMaterialChunkInfo* _qpMaterialChunkInfoRead(QvStream* stream, QpMaterialChunkInfo* info,
                                              int32_t* bytesRead);

// The right-to-render extension of materials (0x1F): the pipeline's
// {pluginId, pluginData}, written only for a pipeline with a plug-in id. The
// world objects register these as the extension's stream callbacks; a read
// plug-in id is handed to that plug-in's rights callback once the whole
// EXTENSION chunk has been read.
QvStream* _qpWriteMaterialRights(QvStream* stream, int32_t binaryLength, const void* material,
                                 int32_t offset, int32_t size);
QvStream* _qpReadMaterialRights(QvStream* stream, int32_t binaryLength, void* material,
                                int32_t offset, int32_t size);
int32_t _qpSizeMaterialRights(const void* material, int32_t offset, int32_t size);

// The module as an engine plug-in (its slice is a QpMaterialGlobals).
void* _qpMaterialOpen(void* instance, int32_t offset, int32_t size);
void* _qpMaterialClose(void* instance, int32_t offset, int32_t size);
// Internal to the material files: true while the module is open.
bool _qpMaterialModuleOpen();

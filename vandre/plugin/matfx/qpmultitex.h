#pragma once

// Multitexture effects: per platform, how up to four texture stages combine.
// Effects are named and reference-counted and live in effect dictionaries,
// one of which may be current (every effect made while it is current joins
// it). A material may carry, per registered platform, a multitexture: up to
// eight textures with their coordinate sets and one effect, found by name
// (in the dictionaries, else as a file on the search path) when the material
// is read.
//
// Main thread only, while the module is open. Failures return null (FALSE)
// and raise E_QV_NOMEM for memory; bad stream data (platform ids over 9,
// stage counts over 4, texture counts over 8, coordinate sets from 8,
// unterminated names, a newer engine version) is refused with a report.

#include <cstdint>

#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

constexpr uint32_t qpMULTITEXTUREPLUGINID = 0x12C;
constexpr uint32_t qpXBOXMULTITEXTUREPLUGINID = 0x12B;
constexpr uint32_t qpMTEFFECTNAMELENGTH = 32;
constexpr uint32_t qpMAXMULTITEXTURES = 8;
constexpr uint32_t MAXPLATFORMID = 9;
constexpr uint32_t qvID_XBOX = 5;
constexpr uint32_t MAXXBOXSTAGES = 4;
constexpr uint32_t qpID_MTEFFECT = 0x20;
constexpr uint32_t qpID_MTEFFECTDICT = 0x21;

struct QpMTEffectLink {
    QpMTEffectLink* next;
    QpMTEffectLink* prev;
};

struct QpMTEffect {
    uint32_t platformID;  // 0 for a dummy effect without platform data
    int32_t refCount;
    char name[qpMTEFFECTNAMELENGTH];
    QpMTEffectLink dictLink;  // both null while in no dictionary
    // The platform's data follows in the same allocation.
};

struct QpMTEffectDict {
    QpMTEffectLink effectList;  // ring of effects, newest first
    QpMTEffectLink dictLink;    // in the module's ring of dictionaries
};

// One platform's material extension.
struct QpMultiTextureRegEntry {
    uint32_t platformID;
    uint32_t pluginID;  // 0: not registered
    int32_t offset;
    uint32_t dataSize;
};

struct QpMultiTexture {
    const QpMultiTextureRegEntry* regEntry;
    uint32_t numTextures;
    QvTexture* textures[qpMAXMULTITEXTURES];
    uint8_t coords[qpMAXMULTITEXTURES];
    QpMTEffect* effect;
    void* platformData;  // behind the record when the platform has data
};

// A platform's effect data: read it after the extension chunk's header (the
// effect created joins the current dictionary), write it, size it, and free
// an effect at its last reference.
typedef QpMTEffect* (*QpMTEffectStreamReadCB)(QvStream* stream, uint32_t platformID, uint32_t length,
                                             uint32_t version);
typedef const QpMTEffect* (*QpMTEffectStreamWriteCB)(const QpMTEffect* effect, QvStream* stream);
typedef uint32_t (*QpMTEffectStreamGetSizeCB)(const QpMTEffect* effect);
typedef void (*QpMTEffectDestroyCB)(QpMTEffect* effect);

typedef QpMTEffect* (*QpMTEffectCallBack)(QpMTEffect* effect, void* data);
typedef QpMTEffectDict* (*QpMTEffectDictCallBack)(QpMTEffectDict* dict, void* data);

// Called last by the material-effects attach: the module, then this
// console's effects and material extension (0x12B). TRUE.
bool _qpMultiTexturePlatformPluginsAttach();
bool _qpMultiTexturePluginAttach();
bool _qpMTEffectRegisterPlatform(uint32_t platformID, QpMTEffectStreamReadCB streamRead,
                                 QpMTEffectStreamWriteCB streamWrite, QpMTEffectStreamGetSizeCB streamGetSize,
                                 QpMTEffectDestroyCB destroy);
bool _qpMaterialRegisterMultiTexturePlugin(uint32_t platformID, uint32_t pluginID, uint32_t dataSize);

// Common set-up of a new effect: one reference, in the current dictionary
// unless it is a dummy.
QpMTEffect* _qpMTEffectInit(QpMTEffect* effect, uint32_t platformID);
QpMTEffect* QpMTEffectCreateDummy();
bool QpMTEffectDestroy(QpMTEffect* effect);
QpMTEffect* QpMTEffectAddRef(QpMTEffect* effect);
QpMTEffect* QpMTEffectSetName(QpMTEffect* effect, const char* name);
const char* QpMTEffectGetName(const QpMTEffect* effect);
// A reference for the caller: from the current dictionary (every dictionary
// when none is current), else read from the file path + name.
QpMTEffect* QpMTEffectFind(const char* name);
QpMTEffect* QpMTEffectWrite(QpMTEffect* effect);
const char* QpMTEffectSetPath(const char* path);
const char* QpMTEffectGetPath();

uint32_t QpMTEffectStreamGetSize(const QpMTEffect* effect);
const QpMTEffect* QpMTEffectStreamWrite(const QpMTEffect* effect, QvStream* stream);
// After the effect chunk's header.
QpMTEffect* QpMTEffectStreamRead(QvStream* stream);

QpMTEffectDict* QpMTEffectDictCreate();
bool QpMTEffectDictDestroy(QpMTEffectDict* dict);
QpMTEffectDict* QpMTEffectDictAddEffect(QpMTEffectDict* dict, QpMTEffect* effect);
QpMTEffect* QpMTEffectDictRemoveEffect(QpMTEffect* effect);
QpMTEffect* QpMTEffectDictFindNamedEffect(const QpMTEffectDict* dict, const char* name);
const QpMTEffectDict* QpMTEffectDictForAllEffects(const QpMTEffectDict* dict, QpMTEffectCallBack callback,
                                                  void* data);
bool QpMTEffectDictForAllDictionaries(QpMTEffectDictCallBack callback, void* data);
QpMTEffectDict* QpMTEffectDictSetCurrent(QpMTEffectDict* dict);
QpMTEffectDict* QpMTEffectDictGetCurrent();
uint32_t QpMTEffectDictStreamGetSize(const QpMTEffectDict* dict);
const QpMTEffectDict* QpMTEffectDictStreamWrite(const QpMTEffectDict* dict, QvStream* stream);
// After the dictionary chunk's header; a new dictionary, not made current.
// A failed read destroys all it made.
QpMTEffectDict* QpMTEffectDictStreamRead(QvStream* stream);

QpMaterial* QpMaterialCreateMultiTexture(QpMaterial* material, uint32_t platformID, uint32_t numTextures);
QpMaterial* QpMaterialDestroyMultiTexture(QpMaterial* material, uint32_t platformID);
QpMultiTexture* QpMaterialGetMultiTexture(const QpMaterial* material, uint32_t platformID);
bool QpMaterialQueryMultiTexturePlatform(uint32_t platformID);
uint32_t QpMultiTextureGetNumTextures(const QpMultiTexture* multiTexture);
QpMultiTexture* QpMultiTextureSetTexture(QpMultiTexture* multiTexture, uint32_t index, QvTexture* texture);
QvTexture* QpMultiTextureGetTexture(const QpMultiTexture* multiTexture, uint32_t index);
QpMultiTexture* QpMultiTextureSetCoords(QpMultiTexture* multiTexture, uint32_t index, uint32_t coords);
uint32_t QpMultiTextureGetCoords(const QpMultiTexture* multiTexture, uint32_t index);
QpMultiTexture* QpMultiTextureSetEffect(QpMultiTexture* multiTexture, QpMTEffect* effect);
QpMTEffect* QpMultiTextureGetEffect(const QpMultiTexture* multiTexture);

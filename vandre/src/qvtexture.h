#pragma once

// Textures and texture dictionaries. A texture is a named, reference-counted
// wrapper around a device raster that carries the sampling state applied
// when it is bound: a filter mode and U and V addressing. Textures live in
// dictionaries, named collections that the engine keeps in one ring and
// searches by name; one dictionary is the current one, and textures loaded
// by name go into it.
//
// Loading by name goes through two replaceable callbacks: a find callback
// that looks for a texture already loaded, and a read callback that builds a
// new one from image files. Both textures and dictionaries are extensible
// engine objects.
//
// A dictionary does not hold a reference of its own when a texture is added;
// destroying it drops one reference of each texture it lists. A texture that
// outlives its dictionary is detached from it.

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvengine.h"

struct QvRaster;
struct QvImage;
struct QvTexDictionary;

constexpr int32_t qvTEXTUREBASENAMELENGTH = 32;

struct QvTexture {
    QvRaster* raster;  // owned: destroyed with the texture
    QvTexDictionary* dictionary;
    QvLink dictionaryLink;  // in the dictionary's ring of textures
    char name[qvTEXTUREBASENAMELENGTH];
    char maskName[qvTEXTUREBASENAMELENGTH];  // empty for none
    // Bits 0-7 filter mode, 8-11 U addressing, 12-15 V addressing; the rest
    // is zero at creation and left alone by every setter.
    uint32_t filterAndAddressing;
    int32_t refCount;
    // The plug-in extensions follow.
};

// The object type of a dictionary's header.
constexpr uint8_t qvTEXDICTIONARY = 6;

struct QvTexDictionary {
    QvObject object;
    QvLink textureList;  // ring of QvTexture::dictionaryLink; empty points to itself
    QvLink engineLink;   // in the engine's ring of dictionaries
    // The plug-in extensions follow.
};

// Filter modes (bits 0-7): 0 none, 1 nearest, 2 linear, then the mipmapped
// modes 3 nearest/nearest level, 4 linear/nearest level, 5 nearest/linear
// between levels, 6 linear/linear between levels. Addressing (4 bits each for
// U and V): 0 not set, 1 wrap, 2 mirror, 3 clamp, 4 border.

typedef QvTexture* (*QvTextureCallBackFind)(const char* name);
// maskName may be null.
typedef QvTexture* (*QvTextureCallBackRead)(const char* name, const char* maskName);
// image may be null: the raster's top level is then the source.
typedef QvRaster* (*QvTextureCallBackMipmapGeneration)(QvRaster* raster, QvImage* image);
// Edits both buffers in place.
typedef bool (*QvTextureCallBackMipmapName)(char* name, char* maskName, uint8_t mipLevel,
                                           int32_t format);
// Null stops the walk.
typedef QvTexture* (*QvTextureCallBack)(QvTexture* texture, void* data);
typedef QvTexDictionary* (*QvTexDictionaryCallBack)(QvTexDictionary* dictionary, void* data);

// The texture module's slice of the engine globals.
struct QvTextureGlobals {
    QvLink dictionaryList;  // ring of QvTexDictionary::engineLink, newest first
    QvFreeList* textureFreeList;
    QvFreeList* texDictFreeList;
    QvTexDictionary* currentDictionary;
    QvTextureCallBackRead textureReadFunc;
    QvTextureCallBackFind textureFindFunc;
    int32_t mipmapping;      // 32-bit boolean
    int32_t autoMipmapping;  // 32-bit boolean
    void* scratchBuffer;     // only ever released
    uint16_t scratchBufferSize;
    QvTextureCallBackMipmapGeneration mipmapGenerationFunc;
    QvTextureCallBackMipmapName mipmapNameFunc;
};

// Textures.
// raster may be null; it becomes the texture's. refCount 1, wrap, nearest.
QvTexture* QvTextureCreate(QvRaster* raster);
QvTexture* QvTextureAddRef(QvTexture* texture);
// Drops one reference; at zero the texture and its raster go.
bool QvTextureDestroy(QvTexture* texture);
// Through the device; the previous raster is neither destroyed nor released.
QvTexture* QvTextureSetRaster(QvTexture* texture, QvRaster* raster);
QvRaster* QvTextureGetRaster(const QvTexture* texture);
// Names keep at most 31 characters; a longer one raises E_QV_STRING_TRUNCATION.
QvTexture* QvTextureSetName(QvTexture* texture, const char* name);
QvTexture* QvTextureSetMaskName(QvTexture* texture, const char* maskName);
char* QvTextureGetName(QvTexture* texture);
char* QvTextureGetMaskName(QvTexture* texture);
QvTexDictionary* QvTextureGetDictionary(const QvTexture* texture);
QvTexture* QvTextureSetFilterMode(QvTexture* texture, int32_t filtering);
int32_t QvTextureGetFilterMode(const QvTexture* texture);
QvTexture* QvTextureSetAddressing(QvTexture* texture, int32_t addressing);
QvTexture* QvTextureSetAddressingU(QvTexture* texture, int32_t addressing);
QvTexture* QvTextureSetAddressingV(QvTexture* texture, int32_t addressing);
// The common mode, or 0 when U and V differ.
int32_t QvTextureGetAddressing(const QvTexture* texture);
int32_t QvTextureGetAddressingU(const QvTexture* texture);
int32_t QvTextureGetAddressingV(const QvTexture* texture);

// Finds a loaded texture (one more reference) or reads a new one into the
// current dictionary; null raises E_QV_READTEXMASK.
QvTexture* QvTextureRead(const char* name, const char* maskName);
bool QvTextureSetFindCallBack(QvTextureCallBackFind callback);
QvTextureCallBackFind QvTextureGetFindCallBack();
bool QvTextureSetReadCallBack(QvTextureCallBackRead callback);
QvTextureCallBackRead QvTextureGetReadCallBack();

bool QvTextureSetMipmapping(bool enable);
bool QvTextureGetMipmapping();
bool QvTextureSetAutoMipmapping(bool enable);
bool QvTextureGetAutoMipmapping();
// Sets both switches.
bool _qvTextureSetAutoMipMapState(bool enable);
bool _qvTextureGetAutoMipMapState();

bool QvTextureSetMipmapGenerationCallBack(QvTextureCallBackMipmapGeneration callback);
QvTextureCallBackMipmapGeneration QvTextureGetMipmapGenerationCallBack();
bool QvTextureSetMipmapNameCallBack(QvTextureCallBackMipmapName callback);
QvTextureCallBackMipmapName QvTextureGetMipmapNameCallBack();
// True when the generation callback gave a raster back.
bool QvTextureRasterGenerateMipmaps(QvRaster* raster, QvImage* image);
// False when no name callback is set.
bool QvTextureGenerateMipmapName(char* name, char* maskName, uint8_t mipLevel, int32_t format);

// Plug-ins register while no texture module instance is open.
int32_t QvTextureRegisterPlugin(int32_t size, uint32_t pluginId, QvPluginConstructCB constructCB,
                                QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QvTextureGetPluginOffset(uint32_t pluginId);
bool QvTextureValidatePlugins(const QvTexture* texture);
// Taken when the module next opens.
void QvTextureSetFreeListSizes(int32_t entriesPerBlock, int32_t blocksToReserve);

// Dictionaries.
QvTexDictionary* QvTexDictionaryCreate();
bool QvTexDictionaryDestroy(QvTexDictionary* dictionary);
// Moves the texture into the dictionary (out of any other); its count stays.
QvTexture* QvTexDictionaryAddTexture(QvTexDictionary* dictionary, QvTexture* texture);
QvTexture* QvTexDictionaryRemoveTexture(QvTexture* texture);
// ASCII letters compare without case; the most recently added match wins.
QvTexture* QvTexDictionaryFindNamedTexture(QvTexDictionary* dictionary, const char* name);
// The callback may remove or destroy the texture it is given.
QvTexDictionary* QvTexDictionaryForAllTextures(QvTexDictionary* dictionary,
                                               QvTextureCallBack callback, void* data);
bool QvTexDictionaryForAllTexDictionaries(QvTexDictionaryCallBack callback, void* data);
QvTexDictionary* QvTexDictionarySetCurrent(QvTexDictionary* dictionary);
QvTexDictionary* QvTexDictionaryGetCurrent();
// Puts a dictionary (built in memory of the caller's own) at the head of the
// engine's ring, and takes it out again before that memory goes.
bool QvTexDictionaryLink(QvTexDictionary* dictionary);
bool QvTexDictionaryAddLink(QvTexDictionary* dictionary);

int32_t QvTexDictionaryRegisterPlugin(int32_t size, uint32_t pluginId,
                                      QvPluginConstructCB constructCB,
                                      QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QvTexDictionaryGetPluginOffset(uint32_t pluginId);
bool QvTexDictionaryValidatePlugins(const QvTexDictionary* dictionary);
void QvTexDictionarySetFreeListSizes(int32_t entriesPerBlock, int32_t blocksToReserve);

// The name comparison of dictionary searches: ASCII letters fold to upper
// case, nothing else does, and only whole names match.
bool _qvTextureStringCompare(const char* a, const char* b);

// The module as an engine plug-in (its slice is a QvTextureGlobals).
void* _qvTextureOpen(void* instance, int32_t offset, int32_t size);
void* _qvTextureClose(void* instance, int32_t offset, int32_t size);

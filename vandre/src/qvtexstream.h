#pragma once

// Textures and texture dictionaries in binary chunk streams. A TEXTURE chunk
// is a reference: the filter and addressing word, the name and the mask
// name, so that reading it loads the texture by name. A TEXDICTIONARY chunk
// holds a whole dictionary with each texture in the device's native form,
// one TEXTURENATIVE chunk per texture, written and read by the device.

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"

// What the STRUCT chunk of a TEXTURE chunk says.
struct QvTextureChunkInfo {
    int32_t filtering;    // bits 0-7 of the word
    int32_t addressingU;  // bits 8-11
    int32_t addressingV;  // bits 12-15
};

// The payload size of the texture's TEXTURE chunk.
uint32_t QvTextureStreamGetSize(const QvTexture* texture);
// The whole chunk, header included.
const QvTexture* QvTextureStreamWrite(const QvTexture* texture, QvStream* stream);
// After the caller has read the TEXTURE chunk header: loads the texture by
// name (a texture already loaded gets one more reference). Null when it
// cannot; the chunk's plug-in data is then passed over.
QvTexture* QvTextureStreamRead(QvStream* stream);
// Reads only the STRUCT chunk of a TEXTURE chunk; bytesRead (may be null)
// receives the bytes it took, its header included.
QvTextureChunkInfo* _qvTextureChunkInfoRead(QvStream* stream, QvTextureChunkInfo* textureChunkInfo,
                                            int32_t* bytesRead);

// The payload size of the dictionary's TEXDICTIONARY chunk; 0 when the device
// cannot size one of its textures.
uint32_t QvTexDictionaryStreamGetSize(const QvTexDictionary* texDict);
// The whole chunk, header included.
const QvTexDictionary* QvTexDictionaryStreamWrite(const QvTexDictionary* texDict,
                                                  QvStream* stream);
// After the caller has read the TEXDICTIONARY chunk header: a new dictionary
// (not made current), or null with nothing of it left behind.
QvTexDictionary* QvTexDictionaryStreamRead(QvStream* stream);

// The stream callbacks of a registered texture or dictionary plug-in; the
// offset of its data, or -1.
int32_t QvTextureRegisterPluginStream(uint32_t pluginId, QvPluginReadCB readCB,
                                      QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB);
int32_t QvTextureSetStreamAlwaysCallBack(uint32_t pluginId, QvPluginAlwaysCB alwaysCB);
int32_t QvTexDictionaryRegisterPluginStream(uint32_t pluginId, QvPluginReadCB readCB,
                                            QvPluginWriteCB writeCB,
                                            QvPluginGetSizeCB getSizeCB);
int32_t QvTexDictionarySetStreamAlwaysCallBack(uint32_t pluginId, QvPluginAlwaysCB alwaysCB);

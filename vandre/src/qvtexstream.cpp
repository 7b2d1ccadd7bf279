/*
 * Turns textures and texture dictionaries into chunk records and back. Sizes are computed first,
 * because a chunk's length is written ahead of its payload, so each size function has to add up
 * exactly what its writer emits. Readers take the parts in the order the writers emit them: one
 * STRUCT word, then names or native textures, then plug-in data. Loading a single texture borrows
 * the module-wide mipmapping switches for the length of the load and puts them back. Dictionary
 * textures go through the device's functions instead, and a failure part way destroys what was
 * built.
 */
#include "vandre/src/qvtexstream.h"

#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvdevice.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexturemodule.h"
#include "vandre/src/plcore/qvbytes.h"


namespace {

// A chunk's length field leaves out its own header but counts the headers of the chunks nested in
// it, so this constant is added once for each nested chunk in the sums below.
constexpr uint32_t chunkHeaderSize = 12;
// The STRUCT header and its one word.
constexpr uint32_t structChunkSize = chunkHeaderSize + 4;
// Names are read into buffers of this size; a longer string chunk is refused.
constexpr uint32_t streamNameBufferSize = 128;
// Bit 16 of the word: the texture's raster keeps lower levels that are not
// made from level 0, so a reader takes them from their own files.
constexpr uint32_t mipsFromFilesFlag = 0x10000;



// Stamps the library's current version, the upper end of the range that VersionAccepted lets
// through.
bool WriteHeader(QvStream* stream, uint32_t type, uint32_t length) {
    return _qvStreamWriteVersionedChunkHeader(stream, type, length, qvLIBRARYCURRENTVERSION,
                                              qvLIBRARYBUILDNUMBER) != nullptr;
}

// Stores the word in little-endian order whatever the host's byte order, to match LoadLE32 in
// ReadStructWord.
bool WriteWord(QvStream* stream, uint32_t word) {
    uint8_t bytes[4];
    StoreLE32(bytes, word);
    return QvStreamWrite(stream, bytes, 4) != nullptr;
}

// Both ends of the range are accepted.
bool VersionAccepted(uint32_t version) {
    return version >= qvLIBRARYBASEVERSION && version <= qvLIBRARYCURRENTVERSION;
}

// Finds the STRUCT chunk that opens a record; a version this library does
// not read is reported and refused.
bool FindStructChunk(QvStream* stream, uint32_t* size) {
    uint32_t version = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, size, &version)) return false;
    if (!VersionAccepted(version)) {
        QVERROR(qvTEXTUREPLUGINID, E_QV_BADVERSION);
        return false;
    }
    return true;
}

// Reads a STRUCT payload of `size` bytes into a word: a shorter payload
// leaves the high bytes zero, a longer one is read up to the word and the
// rest passed over, so the stream ends up behind the chunk either way.
bool ReadStructWord(QvStream* stream, uint32_t size, uint32_t* word) {
    // Zeroed so that a short payload reads as a small number: bytes 34 12 with size 2 give 0x1234.
    // With size 6, four bytes are read and two skipped. An empty payload reads nothing and gives
    // 0.
    uint8_t bytes[4] = {};
    const uint32_t wanted = size < 4 ? size : 4;
    if (wanted > 0 && QvStreamRead(stream, bytes, wanted) != wanted) return false;
    if (size > wanted && QvStreamSkip(stream, size - wanted) == nullptr) return false;
    *word = LoadLE32(bytes);
    return true;
}

QvStandardFunc Standard(int32_t slot) { return QVSRCGLOBAL(standardFunctions)[slot]; }

// A failed request gives 0, the value the dictionary reader treats as "no device id", so the
// platform check is then skipped rather than failed.
uint32_t DeviceId() {
    uint16_t id = 0;
    if (!_qvDeviceSystemRequest(&QVSRCGLOBAL(dOpenDevice), qvDEVICEREQUESTDEVICEID, &id, nullptr,
                                0))
        return 0;
    return id & 0xFFu;
}

bool NativeSize(const QvTexture* texture, uint32_t* size) {
    *size = 0;
    return Standard(qvSTANDARDNATIVETEXTUREGETSIZE)(size, const_cast<QvTexture*>(texture), 0);
}

// The word of a TEXTURE chunk: the filter and addressing bits and the flags.
uint32_t TextureWord(const QvTexture* texture) {
    // Only the low 16 bits hold sampling state; bit 16 and up are left free for flags.
    uint32_t word = texture->filterAndAddressing & 0xFFFF;
    const QvRaster* raster = texture->raster;
    // cFormat holds the format bits shifted down by 8, so they are shifted back before the test.
    // The flag is set for any raster without automatic mipmapping, even one with a single level;
    // this does no harm, as the reader looks at it only for filter values 3 to 6. Without a raster
    // the flag stays clear.
    if (raster != nullptr && !((raster->cFormat << 8) & qvRASTERFORMATAUTOMIPMAP))
        word |= mipsFromFilesFlag;
    return word;
}

// Carried through the walk over the dictionary. The total is 64 bits wide so that the sum cannot
// wrap before it is compared with the 32-bit limit.
struct DictionarySize {
    uint64_t total;
    bool failed;
};

// The failed flag, not the returned pointer, tells the caller that the total is unusable.
QvTexture* addNativeTextureSize(QvTexture* texture, void* data) {
    auto* size = static_cast<DictionarySize*>(data);
    uint32_t nativeSize = 0;
    if (!NativeSize(texture, &nativeSize)) {
        size->failed = true;
        return nullptr;
    }
    // Two headers per texture: one for the TEXTURENATIVE chunk and one for the plug-in chunk
    // nested in it. A native size of 1000 with 20 bytes of plug-in data adds 12 + 1000 + 12 + 20 =
    // 1044.
    size->total += uint64_t{chunkHeaderSize} + nativeSize + chunkHeaderSize +
                   static_cast<uint32_t>(_qvPluginRegistryGetSize(&textureTKList, texture));
    return texture;
}

QvTexture* countTexturesInDictionary(QvTexture* texture, void* data) {
    ++*static_cast<uint32_t*>(data);
    return texture;
}

struct NativeWrite {
    QvStream* stream;
    bool failed;
};

// Writes one TEXTURENATIVE record, stopping at the first step that fails. The length in its header
// is what addNativeTextureSize adds for the texture less the record's own 12 bytes, 1032 in the
// example there; change the two together.
QvTexture* writeNativeTexture(QvTexture* texture, void* data) {
    auto* write = static_cast<NativeWrite*>(data);
    uint32_t nativeSize = 0;
    const uint32_t pluginSize =
        static_cast<uint32_t>(_qvPluginRegistryGetSize(&textureTKList, texture));
    if (!NativeSize(texture, &nativeSize) ||
        !WriteHeader(write->stream, qvID_TEXTURENATIVE,
                     nativeSize + chunkHeaderSize + pluginSize) ||
        !Standard(qvSTANDARDNATIVETEXTUREWRITE)(write->stream, texture,
                                                static_cast<int32_t>(nativeSize)) ||
        _qvPluginRegistryWriteDataChunks(&textureTKList, write->stream, texture) == nullptr) {
        write->failed = true;
        return nullptr;
    }
    return texture;
}

// Releases what a failed dictionary read built. Destroying the dictionary
// drops the one reference of each texture added so far, which frees them;
// a texture that a plug-in kept a reference to is not dropped twice.
QvTexDictionary* FailDictionaryRead(QvTexDictionary* texDict) {
    QvTexDictionaryDestroy(texDict);
    return nullptr;
}

}  // namespace

// The sum follows the write order: STRUCT, name, mask name, plug-in data. String sizes of 8 and 4
// and no plug-in data give 16 + 12 + 8 + 12 + 4 + 12 = 64. The TEXTURE chunk's own header is not
// counted.
uint32_t QvTextureStreamGetSize(const QvTexture* texture) {
    QVASSERT(texture);
    if (texture == nullptr) return 0;
    return structChunkSize + chunkHeaderSize + _qvStringStreamGetSize(texture->name) +
           chunkHeaderSize + _qvStringStreamGetSize(texture->maskName) + chunkHeaderSize +
           static_cast<uint32_t>(_qvPluginRegistryGetSize(&textureTKList, texture));
}

// The order of the calls is the record's layout, which QvTextureStreamRead relies on. On a failure
// the bytes already written stay in the stream.
const QvTexture* QvTextureStreamWrite(const QvTexture* texture, QvStream* stream) {
    QVASSERT(texture);
    QVASSERT(stream);
    if (texture == nullptr || stream == nullptr) return nullptr;
    if (!WriteHeader(stream, qvID_TEXTURE, QvTextureStreamGetSize(texture)) ||
        !WriteHeader(stream, qvID_STRUCT, 4) || !WriteWord(stream, TextureWord(texture)) ||
        _qvStringStreamWrite(texture->name, stream) == nullptr ||
        _qvStringStreamWrite(texture->maskName, stream) == nullptr ||
        _qvPluginRegistryWriteDataChunks(&textureTKList, stream, texture) == nullptr)
        return nullptr;
    return texture;
}

QvTexture* QvTextureStreamRead(QvStream* stream) {
    QVASSERT(stream);
    if (stream == nullptr) return nullptr;

    uint32_t size = 0;
    if (!FindStructChunk(stream, &size)) return nullptr;
    uint32_t texFiltAddr = 0;
    QVASSERT(size <= sizeof(texFiltAddr));
    if (!ReadStructWord(stream, size, &texFiltAddr)) return nullptr;

    const uint32_t filtering = texFiltAddr & 0xFF;
    const uint32_t addressingU = (texFiltAddr >> 8) & 0xF;
    // For a word of 0x0102 the filter is 2, U is 1 and V is 0, so the next step turns the word
    // into 0x1102.
    const uint32_t addressingV = (texFiltAddr >> 12) & 0xF;
    // Streams that stored one addressing mode use it for both.
    if (addressingV == 0) texFiltAddr |= addressingU << 12;

    // QvTextureRead takes no mipmapping arguments, so the record's needs are passed through the
    // module-wide switches. The caller's values are saved here, and every return from this point
    // on must come after restoreSwitches.
    const bool mipmapping = QvTextureGetMipmapping();
    const bool autoMipmapping = QvTextureGetAutoMipmapping();
    // Filter values 3 to 6 are the ones that load with mipmaps. 0x1106 has bit 16 clear, so the
    // lower levels are generated; 0x11106 has it set, so automatic mipmapping is off and each
    // level is read by name.
    if (filtering >= 3 && filtering <= 6) {
        QvTextureSetMipmapping(true);
        QvTextureSetAutoMipmapping((texFiltAddr & mipsFromFilesFlag) == 0);
    } else {
        QvTextureSetMipmapping(false);
        QvTextureSetAutoMipmapping(false);
    }
    auto restoreSwitches = [&]() {
        QvTextureSetMipmapping(mipmapping);
        QvTextureSetAutoMipmapping(autoMipmapping);
    };

    char name[streamNameBufferSize];
    char maskName[streamNameBufferSize];
    if (_qvStringStreamFindAndRead(name, stream, streamNameBufferSize) == nullptr ||
        _qvStringStreamFindAndRead(maskName, stream, streamNameBufferSize) == nullptr) {
        restoreSwitches();
        return nullptr;
    }

    QvTexture* texture = QvTextureRead(name, maskName);
    if (texture == nullptr) {
        // Keep the stream positioned behind the chunk.
        _qvPluginRegistrySkipDataChunks(&textureTKList, stream);
        restoreSwitches();
        return nullptr;
    }
    // Restored before the plug-in callbacks run, so that they see the caller's switches and not
    // the ones set for this load.
    restoreSwitches();

    // A higher count means the texture is also held elsewhere. Its sampling state and plug-in data
    // then stay as they are, and the chunk's copy is passed over.
    if (texture->refCount == 1) {
        // Created by this read: the chunk's sampling state applies. A texture
        // whose plug-in data cannot be read is not handed out half made.
        texture->filterAndAddressing = texFiltAddr & 0xFFFF;
        if (_qvPluginRegistryReadDataChunks(&textureTKList, stream, texture) == nullptr) {
            QvTextureDestroy(texture);
            return nullptr;
        }
    } else if (_qvPluginRegistrySkipDataChunks(&textureTKList, stream) == nullptr) {
        // Give back the reference this read added.
        QvTextureDestroy(texture);
        return nullptr;
    }
    return texture;
}

// Unlike QvTextureStreamRead, this does not check the version and does not copy U into a zero V:
// 0x0102 is reported as U 1, V 0. The output arguments are written only once the word has been
// read.
QvTextureChunkInfo* _qvTextureChunkInfoRead(QvStream* stream, QvTextureChunkInfo* textureChunkInfo,
                                            int32_t* bytesRead) {
    QVASSERT(stream);
    QVASSERT(textureChunkInfo);
    if (stream == nullptr || textureChunkInfo == nullptr) return nullptr;

    uint32_t size = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &size, nullptr)) return nullptr;
    uint32_t texFiltAddr = 0;
    QVASSERT(size <= sizeof(texFiltAddr));
    // Only the chunk's own bytes are read, however short or long it is.
    if (!ReadStructWord(stream, size, &texFiltAddr)) return nullptr;
    // For the usual 4-byte payload this is 16.
    if (bytesRead != nullptr) *bytesRead = static_cast<int32_t>(size + chunkHeaderSize);

    textureChunkInfo->filtering = static_cast<int32_t>(texFiltAddr & 0xFF);
    textureChunkInfo->addressingU = static_cast<int32_t>((texFiltAddr >> 8) & 0xF);
    textureChunkInfo->addressingV = static_cast<int32_t>((texFiltAddr >> 12) & 0xF);
    return textureChunkInfo;
}

uint32_t QvTexDictionaryStreamGetSize(const QvTexDictionary* texDict) {
    QVASSERT(texDict);
    if (texDict == nullptr) return 0;
    DictionarySize size = {structChunkSize, false};
    QvTexDictionaryForAllTextures(const_cast<QvTexDictionary*>(texDict), addNativeTextureSize,
                                  &size);
    // Zero is free to mean failure, since even an empty dictionary takes 16 + 12 = 28 bytes.
    if (size.failed) return 0;
    size.total += chunkHeaderSize +
                  static_cast<uint32_t>(_qvPluginRegistryGetSize(&texDictTKList, texDict));
    // A chunk header cannot hold more.
    return size.total <= UINT32_MAX ? static_cast<uint32_t>(size.total) : 0;
}

const QvTexDictionary* QvTexDictionaryStreamWrite(const QvTexDictionary* texDict,
                                                  QvStream* stream) {
    QVASSERT(texDict);
    QVASSERT(stream);
    if (texDict == nullptr || stream == nullptr) return nullptr;
    auto* dictionary = const_cast<QvTexDictionary*>(texDict);

    // Sized before anything is written, so a dictionary that cannot be sized leaves the stream
    // untouched.
    const uint32_t size = QvTexDictionaryStreamGetSize(texDict);
    if (size == 0) return nullptr;
    if (!WriteHeader(stream, qvID_TEXDICTIONARY, size) || !WriteHeader(stream, qvID_STRUCT, 4))
        return nullptr;

    uint32_t numTextures = 0;
    QvTexDictionaryForAllTextures(dictionary, countTexturesInDictionary, &numTextures);
    QVASSERT(numTextures < 65536);
    // The count shares a word with the device id and has only the low 16 bits; 65536 would spill
    // into the id.
    if (numTextures >= 65536) return nullptr;

    // Three textures on a device with id 8 give 0x00080003.
    if (!WriteWord(stream, numTextures | (DeviceId() << 16))) return nullptr;

    NativeWrite write = {stream, false};
    QvTexDictionaryForAllTextures(dictionary, writeNativeTexture, &write);
    if (write.failed) return nullptr;
    if (_qvPluginRegistryWriteDataChunks(&texDictTKList, stream, texDict) == nullptr)
        return nullptr;
    return texDict;
}

QvTexDictionary* QvTexDictionaryStreamRead(QvStream* stream) {
    QVASSERT(stream);
    if (stream == nullptr) return nullptr;

    uint32_t size = 0;
    if (!FindStructChunk(stream, &size)) return nullptr;
    struct BinTexDict {
        uint16_t numTextures;
        uint16_t deviceId;
    } binTexDict;
    uint32_t word = 0;
    QVASSERT(size <= sizeof(binTexDict));
    if (!ReadStructWord(stream, size, &word)) return nullptr;
    // The low half is the count and the high half the id: 0x00080003 gives 3 and 8.
    binTexDict.numTextures = static_cast<uint16_t>(word);
    binTexDict.deviceId = static_cast<uint16_t>(word >> 16);

    // A dictionary written without a device id loads anywhere.
    const uint32_t myId = DeviceId();
    if (myId != 0 && binTexDict.deviceId != 0 && myId != binTexDict.deviceId) {
        QVASSERT((myId == binTexDict.deviceId));
        QVMESSAGE("Texture dictionary for wrong platform");
        return nullptr;
    }

    // Created only after the platform check, so the earlier returns have nothing to release. From
    // here on a failure must go through FailDictionaryRead.
    QvTexDictionary* texDict = QvTexDictionaryCreate();
    if (texDict == nullptr) return nullptr;

    // A count of 0 skips the loop and still reads the dictionary's plug-in data.
    for (uint32_t i = 0; i < binTexDict.numTextures; ++i) {
        uint32_t length = 0;
        uint32_t version = 0;
        if (!QvStreamFindChunk(stream, qvID_TEXTURENATIVE, &length, &version))
            return FailDictionaryRead(texDict);
        if (!VersionAccepted(version)) {
            FailDictionaryRead(texDict);
            QVERROR(qvTEXTUREPLUGINID, E_QV_BADVERSION);
            return nullptr;
        }
        // Starts null so that a device read which reports success without giving a texture is
        // caught below. The length handed to the device is the record's whole payload, so it also
        // counts the plug-in chunk behind the native data, whereas the native write gets the
        // native size alone.
        QvTexture* texture = nullptr;
        // Lengths beyond what a signed count holds cannot be a valid record.
        if (length > INT32_MAX ||
            !Standard(qvSTANDARDNATIVETEXTUREREAD)(stream, &texture,
                                                   static_cast<int32_t>(length)) ||
            texture == nullptr)
            return FailDictionaryRead(texDict);
        if (_qvPluginRegistryReadDataChunks(&textureTKList, stream, texture) == nullptr) {
            // Not yet in the dictionary: it goes by itself.
            QvTextureDestroy(texture);
            return FailDictionaryRead(texDict);
        }
        // From here the dictionary answers for the texture, so later failures release it by
        // destroying the dictionary.
        QvTexDictionaryAddTexture(texDict, texture);
    }

    if (_qvPluginRegistryReadDataChunks(&texDictTKList, stream, texDict) == nullptr)
        return FailDictionaryRead(texDict);
    return texDict;
}

// TEXTURE and TEXTURENATIVE records both use this one list, so the callbacks serve textures stored
// by name as well as those stored in native form, and the size callback must agree with the write
// callback in both.
int32_t QvTextureRegisterPluginStream(uint32_t pluginId, QvPluginReadCB readCB,
                                      QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB) {
    QVASSERT(readCB);
    QVASSERT(writeCB);
    QVASSERT(getSizeCB);
    return _qvPluginRegistryAddPluginStream(&textureTKList, pluginId, readCB, writeCB, getSizeCB);
}

int32_t QvTextureSetStreamAlwaysCallBack(uint32_t pluginId, QvPluginAlwaysCB alwaysCB) {
    QVASSERT(alwaysCB);
    return _qvPluginRegistryAddPlgnStrmlwysCB(&textureTKList, pluginId, alwaysCB);
}

// These callbacks handle data of the dictionary as a whole, which is stored once, behind the last
// texture.
int32_t QvTexDictionaryRegisterPluginStream(uint32_t pluginId, QvPluginReadCB readCB,
                                            QvPluginWriteCB writeCB,
                                            QvPluginGetSizeCB getSizeCB) {
    QVASSERT(readCB);
    QVASSERT(writeCB);
    QVASSERT(getSizeCB);
    return _qvPluginRegistryAddPluginStream(&texDictTKList, pluginId, readCB, writeCB, getSizeCB);
}

int32_t QvTexDictionarySetStreamAlwaysCallBack(uint32_t pluginId, QvPluginAlwaysCB alwaysCB) {
    QVASSERT(alwaysCB);
    return _qvPluginRegistryAddPlgnStrmlwysCB(&texDictTKList, pluginId, alwaysCB);
}

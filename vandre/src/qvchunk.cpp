#include "vandre/src/qvchunk.h"

#include <cstdio>
#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/plcore/qvbytes.h"

namespace {

constexpr uint32_t headerSize = 12;
constexpr uint32_t stringHint = 0x30002;
// Stamps below this hold the version alone.
constexpr uint32_t oldStampLimit = 0x10000;
// Data older than this loads, but may need converting on the way.
constexpr uint32_t suboptimalVersionLimit = 0x36000;
// Local buffers of the array writer and the string readers.
constexpr uint32_t realPieceSize = 256;
constexpr uint32_t stringPieceSize = 64;
constexpr uint32_t wideStringPieceSize = 128;





uint32_t StampEncode(uint32_t version, uint32_t buildNum) {
    return (((version - 0x30000) & 0x3FF00) << 14) | ((version & 0x3F) << 16) |
           (buildNum & 0xFFFF);
}

void StampDecode(uint32_t stamp, uint32_t* version, uint32_t* buildNum) {
    if (stamp < oldStampLimit) {
        *version = stamp << 8;
        *buildNum = 0;
    } else {
        *version = ((stamp >> 14) & 0x3FF00) + 0x30000 + ((stamp >> 16) & 0x3F);
        *buildNum = stamp & 0xFFFF;
    }
}

bool VersionAccepted(uint32_t version) {
    return version >= qvLIBRARYBASEVERSION && version <= qvLIBRARYCURRENTVERSION;
}

// Native words to little-endian bytes and back, word by word.
void ToLittleEndian32(uint8_t* bytes, uint32_t numWords) {
    for (uint32_t i = 0; i < numWords; ++i) {
        uint32_t word;
        std::memcpy(&word, bytes + 4 * i, 4);
        StoreLE32(bytes + 4 * i, word);
    }
}

void FromLittleEndian32(uint8_t* bytes, uint32_t numWords) {
    for (uint32_t i = 0; i < numWords; ++i) {
        const uint32_t word = LoadLE32(bytes + 4 * i);
        std::memcpy(bytes + 4 * i, &word, 4);
    }
}

void ToLittleEndian16(uint8_t* bytes, uint32_t numWords) {
    for (uint32_t i = 0; i < numWords; ++i) {
        uint16_t word;
        std::memcpy(&word, bytes + 2 * i, 2);
        StoreLE16(bytes + 2 * i, word);
    }
}

void FromLittleEndian16(uint8_t* bytes, uint32_t numWords) {
    for (uint32_t i = 0; i < numWords; ++i) {
        const uint16_t word = LoadLE16(bytes + 2 * i);
        std::memcpy(bytes + 2 * i, &word, 2);
    }
}

// Writes an array of words through a local buffer, a piece at a time, each
// piece turned little-endian on the way.
QvStream* WriteWords(QvStream* stream, const void* data, uint32_t numBytes, uint32_t wordSize) {
    if (numBytes == 0) return stream;
    const auto* source = static_cast<const uint8_t*>(data);
    uint8_t piece[realPieceSize];
    while (numBytes > 0) {
        const uint32_t count = numBytes < realPieceSize ? numBytes : realPieceSize;
        std::memcpy(piece, source, count);
        if (wordSize == 4)
            ToLittleEndian32(piece, count / 4);
        else
            ToLittleEndian16(piece, count / 2);
        if (QvStreamWrite(stream, piece, count) == nullptr) return nullptr;
        source += count;
        numBytes -= count;
    }
    return stream;
}

// Reads an array in one stream read. Fewer bytes than asked is a failure:
// the caller would otherwise go on with words that were never read.
bool ReadWords(QvStream* stream, void* data, uint32_t numBytes) {
    if (numBytes == 0) return true;
    if (QvStreamRead(stream, data, numBytes) != numBytes) {
        QVERROR(qvCOREPLUGINID, E_QV_READ);
        return false;
    }
    return true;
}

// The text of a string chunk's payload into `out` (`length` bytes of 8-bit
// text, or of 16-bit text of which each character's low byte is kept).
bool ReadStringPayload(QvStream* stream, char* out, uint32_t length, bool wide) {
    uint8_t piece[wideStringPieceSize];
    const uint32_t pieceSize = wide ? wideStringPieceSize : stringPieceSize;
    uint32_t written = 0;
    while (length > 0) {
        const uint32_t count = length < pieceSize ? length : pieceSize;
        if (QvStreamRead(stream, piece, count) != count) {
            QVERROR(qvCOREPLUGINID, E_QV_READ);
            return false;
        }
        if (wide) {
            for (uint32_t i = 0; i + 1 < count; i += 2)
                out[written++] = static_cast<char>(LoadLE16(piece + i) & 0xFF);
        } else {
            std::memcpy(out + written, piece, count);
            written += count;
        }
        length -= count;
    }
    return true;
}

}  // namespace

QvStream* _qvStreamWriteVersionedChunkHeader(QvStream* stream, uint32_t type, uint32_t length,
                                             uint32_t version, uint32_t buildNum) {
    QVASSERT(stream);
    QVASSERT((version >= 0x30001) && (((version - 0x30000) & ~0x3FF3Fu) == 0));
    QVASSERT(buildNum <= 0xFFFF);
    if (stream == nullptr) return nullptr;

    uint8_t header[headerSize];
    StoreLE32(header, type);
    StoreLE32(header + 4, length);
    StoreLE32(header + 8, StampEncode(version, buildNum));
    return QvStreamWrite(stream, header, headerSize);
}

bool _qvStreamReadChunkHeader(QvStream* stream, uint32_t* type, uint32_t* length,
                              uint32_t* version, uint32_t* buildNum) {
    QVASSERT(stream);
    if (stream == nullptr) return false;

    uint8_t header[headerSize];
    if (QvStreamRead(stream, header, headerSize) != headerSize) {
        QVERROR(qvCOREPLUGINID, E_QV_READ);
        return false;
    }
    uint32_t chunkVersion;
    uint32_t chunkBuild;
    StampDecode(LoadLE32(header + 8), &chunkVersion, &chunkBuild);
    if (type != nullptr) *type = LoadLE32(header);
    if (length != nullptr) *length = LoadLE32(header + 4);
    if (version != nullptr) *version = chunkVersion;
    if (buildNum != nullptr) *buildNum = chunkBuild;
    return true;
}

QvStream* QvStreamReadChunkHeaderInfo(QvStream* stream, _QvChunkHeaderInfo* chunkHeaderInfo) {
    QVASSERT(stream);
    QVASSERT(chunkHeaderInfo);
    if (stream == nullptr || chunkHeaderInfo == nullptr) return nullptr;

    _QvChunkHeaderInfo info;
    if (!_qvStreamReadChunkHeader(stream, &info.type, &info.length, &info.version,
                                  &info.buildNum))
        return nullptr;
    switch (info.type) {
    case qvID_CAMERA:
    case qvID_TEXTURE:
    case qvID_MATERIAL:
    case qvID_MATLIST:
    case qvID_ATOMICSECT:
    case qvID_PLANESECT:
    case qvID_WORLD:
    case qvID_FRAMELIST:
    case qvID_GEOMETRY:
    case qvID_CLUMP:
    case qvID_LIGHT:
    case qvID_ATOMIC:
    case qvID_GEOMETRYLIST: info.isComplex = true; break;
    default: info.isComplex = false; break;
    }
    *chunkHeaderInfo = info;
    return stream;
}

bool QvStreamFindChunk(QvStream* stream, uint32_t type, uint32_t* lengthOut,
                       uint32_t* versionOut) {
    QVASSERT(stream);
    if (stream == nullptr) return false;

    uint32_t readType;
    uint32_t length;
    uint32_t version;
    while (_qvStreamReadChunkHeader(stream, &readType, &length, &version, nullptr)) {
        if (readType != type) {
            if (QvStreamSkip(stream, length) == nullptr) return false;
            continue;
        }

        if (version < qvLIBRARYBASEVERSION) {
            QVERROR(qvCOREPLUGINID, E_QV_BADVERSION);
            QVMESSAGE("Old version 0x%x < qvLIBRARYBASEVERSION 0x%x, and should be converted "
                      "with an older library",
                      version, qvLIBRARYBASEVERSION);
            return false;
        }
        if (version > qvLIBRARYCURRENTVERSION) {
            QVERROR(qvCOREPLUGINID, E_QV_BADVERSION);
            QVMESSAGE("Version 0x%x is newer than qvLIBRARYCURRENTVERSION 0x%x", version,
                      qvLIBRARYCURRENTVERSION);
            return false;
        }
        if (version < suboptimalVersionLimit)
            QVMESSAGE("Old version data (0x%0x) encountered, content may be sub-optimal and may "
                      "require conversion during streaming. Please see the "
                      "UpdatingYourQVGAssets whitepaper for details",
                      version);

        if (lengthOut != nullptr) *lengthOut = length;
        if (versionOut != nullptr) *versionOut = version;
        return true;
    }
    return false;
}

bool _qvStreamReadChunkRecord(QvStream* stream, uint32_t size, uint8_t* record,
                              uint32_t recordSize) {
    const uint32_t wanted = size < recordSize ? size : recordSize;
    if (wanted > 0 && QvStreamRead(stream, record, wanted) != wanted) return false;
    if (size > wanted && QvStreamSkip(stream, size - wanted) == nullptr) return false;
    return true;
}

void* QvMemLittleEndian32(void* memory, uint32_t size) {
    QVASSERT((size & 3) == 0);
    if (memory != nullptr) ToLittleEndian32(static_cast<uint8_t*>(memory), size / 4);
    return memory;
}

void* QvMemLittleEndian16(void* memory, uint32_t size) {
    QVASSERT((size & 1) == 0);
    if (memory != nullptr) ToLittleEndian16(static_cast<uint8_t*>(memory), size / 2);
    return memory;
}

void* QvMemNative32(void* memory, uint32_t size) {
    QVASSERT((size & 3) == 0);
    if (memory != nullptr) FromLittleEndian32(static_cast<uint8_t*>(memory), size / 4);
    return memory;
}

void* QvMemNative16(void* memory, uint32_t size) {
    QVASSERT((size & 1) == 0);
    if (memory != nullptr) FromLittleEndian16(static_cast<uint8_t*>(memory), size / 2);
    return memory;
}

QvStream* QvStreamWriteReal(QvStream* stream, const float* reals, uint32_t numBytes) {
    QVASSERT(stream);
    QVASSERT(reals);
    if (stream == nullptr || (reals == nullptr && numBytes != 0)) return nullptr;
    return WriteWords(stream, reals, numBytes, 4);
}

QvStream* QvStreamWriteInt32(QvStream* stream, const int32_t* ints, uint32_t numBytes) {
    QVASSERT(stream);
    QVASSERT(ints);
    QVASSERT((numBytes & 3) == 0);
    if (stream == nullptr || (ints == nullptr && numBytes != 0)) return nullptr;
    return WriteWords(stream, ints, numBytes, 4);
}

QvStream* QvStreamWriteInt16(QvStream* stream, const int16_t* ints, uint32_t numBytes) {
    QVASSERT(stream);
    QVASSERT(ints);
    QVASSERT((numBytes & 1) == 0);
    if (stream == nullptr || (ints == nullptr && numBytes != 0)) return nullptr;
    return WriteWords(stream, ints, numBytes, 2);
}

QvStream* QvStreamReadReal(QvStream* stream, float* reals, uint32_t numBytes) {
    QVASSERT(stream);
    QVASSERT(reals);
    if (stream == nullptr || (reals == nullptr && numBytes != 0)) return nullptr;
    if (!ReadWords(stream, reals, numBytes)) return nullptr;
    FromLittleEndian32(reinterpret_cast<uint8_t*>(reals), numBytes / 4);
    return stream;
}

QvStream* QvStreamReadInt32(QvStream* stream, int32_t* ints, uint32_t numBytes) {
    QVASSERT(stream);
    QVASSERT(ints);
    QVASSERT((numBytes & 3) == 0);
    if (stream == nullptr || (ints == nullptr && numBytes != 0)) return nullptr;
    if (!ReadWords(stream, ints, numBytes)) return nullptr;
    FromLittleEndian32(reinterpret_cast<uint8_t*>(ints), numBytes / 4);
    return stream;
}

QvStream* QvStreamReadInt16(QvStream* stream, int16_t* ints, uint32_t numBytes) {
    QVASSERT(stream);
    QVASSERT(ints);
    QVASSERT((numBytes & 1) == 0);
    if (stream == nullptr || (ints == nullptr && numBytes != 0)) return nullptr;
    if (!ReadWords(stream, ints, numBytes)) return nullptr;
    FromLittleEndian16(reinterpret_cast<uint8_t*>(ints), numBytes / 2);
    return stream;
}

uint32_t _qvStringStreamGetSize(const char* string) {
    const size_t length = qvstrlen(string != nullptr ? string : "");
    // The text, its terminator and padding to a multiple of four; a text
    // whose chunk would not fit 32 bits has no size.
    if (length > UINT32_MAX - 4) return 0;
    return static_cast<uint32_t>((length + 4) & ~static_cast<size_t>(3));
}

const char* _qvStringStreamWrite(const char* string, QvStream* stream) {
    QVASSERT(stream);
    if (stream == nullptr) return nullptr;
    const char* text = string != nullptr ? string : "";

    const uint32_t size = _qvStringStreamGetSize(text);
    QVASSERT(size > 0);
    if (size == 0) return nullptr;
    const uint32_t length = static_cast<uint32_t>(qvstrlen(text));

    static const uint8_t zeros[4] = {0, 0, 0, 0};
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_STRING, size, qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr ||
        QvStreamWrite(stream, text, length) == nullptr ||
        QvStreamWrite(stream, zeros, size - length) == nullptr)
        return nullptr;
    return text;
}

char* _qvStringStreamFindAndRead(char* buffer, QvStream* stream, uint32_t bufferSize) {
    QVASSERT(stream);
    if (stream == nullptr) return nullptr;

    uint32_t type;
    uint32_t length;
    uint32_t version;
    for (;;) {
        if (!_qvStreamReadChunkHeader(stream, &type, &length, &version, nullptr)) return nullptr;
        if (!VersionAccepted(version)) {
            QVERROR(qvCOREPLUGINID, E_QV_BADVERSION);
            return nullptr;
        }
        if (type == qvID_STRING || type == qvID_WIDESTRING) break;
        if (QvStreamSkip(stream, length) == nullptr) return nullptr;
    }

    const bool wide = type == qvID_WIDESTRING;
    const uint32_t numChars = wide ? length / 2 : length;

    // Not even room for the terminator: no text.
    if (numChars == 0) {
        QVERROR(qvCOREPLUGINID, E_QV_READ);
        QvStreamSkip(stream, length);
        return nullptr;
    }

    char* text = buffer;
    if (buffer != nullptr) {
        // The chunk's length is not taken on trust: a text longer than the
        // buffer is refused and passed over.
        if (numChars > bufferSize) {
            char reason[96];
            std::snprintf(reason, sizeof reason,
                          "A string of %u bytes does not fit a buffer of %u bytes", numChars,
                          bufferSize);
            QVERROR(qvCOREPLUGINID, E_QV_BADPARAM, reason);
            QvStreamSkip(stream, length);
            return nullptr;
        }
    } else {
        if (!_qvStreamCanGive(stream, length, "STRING chunk")) return nullptr;
        text = static_cast<char*>(QvMalloc(length, stringHint));
        if (text == nullptr) {
            QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int>(length));
            return nullptr;
        }
    }

    // The text must end within its chunk.
    bool ok = ReadStringPayload(stream, text, length, wide);
    if (ok && std::memchr(text, 0, numChars) == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_READ);
        ok = false;
    }
    if (!ok) {
        if (buffer == nullptr) QvFree(text);
        return nullptr;
    }
    return text;
}

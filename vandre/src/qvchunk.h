#pragma once

// The binary chunk format. Everything the engine stores is a tree of chunks:
// a 12-byte header {type, payload length, library stamp}, each field a 32-bit
// little-endian word, then the payload, which for a complex object is a
// sequence of further chunks.
//
// The library stamp packs the format version and the build number; stamps
// below 0x10000 are an older form that holds the version alone. Readers
// accept versions 0x35000 to 0x37002; this library writes 0x37002, build 0x2D.

#include <cstdint>

#include "vandre/src/qvstream.h"

enum QvCorePluginID : uint32_t {
    qvID_STRUCT = 0x01,
    qvID_STRING = 0x02,
    qvID_EXTENSION = 0x03,
    qvID_CAMERA = 0x05,
    qvID_TEXTURE = 0x06,
    qvID_MATERIAL = 0x07,
    qvID_MATLIST = 0x08,
    qvID_ATOMICSECT = 0x09,
    qvID_PLANESECT = 0x0A,
    qvID_WORLD = 0x0B,
    qvID_MATRIX = 0x0D,
    qvID_FRAMELIST = 0x0E,
    qvID_GEOMETRY = 0x0F,
    qvID_CLUMP = 0x10,
    qvID_LIGHT = 0x12,
    qvID_WIDESTRING = 0x13,
    qvID_ATOMIC = 0x14,
    qvID_TEXTURENATIVE = 0x15,
    qvID_TEXDICTIONARY = 0x16,
    qvID_IMAGE = 0x18,
    qvID_GEOMETRYLIST = 0x1A,
    qvID_GROUPSTART = 0x29,
    qvID_GROUPEND = 0x2A,
};

constexpr uint32_t qvLIBRARYBASEVERSION = 0x35000;
constexpr uint32_t qvLIBRARYCURRENTVERSION = 0x37002;
// The build number this library stamps on what it writes.
constexpr uint32_t qvLIBRARYBUILDNUMBER = 0x2D;

struct _QvChunkHeaderInfo {
    uint32_t type;
    uint32_t length;
    uint32_t version;
    uint32_t buildNum;
    bool isComplex;  // the payload is a sequence of chunks
};

// Writes a header in one stream write. The version must be at least 0x30001
// with no bits of (version - 0x30000) outside 0x3FF3F; the build fits 16 bits.
QvStream* _qvStreamWriteVersionedChunkHeader(QvStream* stream, uint32_t type, uint32_t length,
                                             uint32_t version, uint32_t buildNum);
// Reads a header; any output may be null. A short read fails with E_QV_READ
// and leaves the stream where the read stopped.
bool _qvStreamReadChunkHeader(QvStream* stream, uint32_t* type, uint32_t* length,
                              uint32_t* version, uint32_t* buildNum);
QvStream* QvStreamReadChunkHeaderInfo(QvStream* stream, _QvChunkHeaderInfo* chunkHeaderInfo);

// Skips chunks of other types up to the first chunk of `type` and checks its
// version; on success the stream stands at its payload. Outputs may be null.
bool QvStreamFindChunk(QvStream* stream, uint32_t type, uint32_t* lengthOut,
                       uint32_t* versionOut);

// Reads a STRUCT payload of `size` bytes into a record of `recordSize`
// bytes: a shorter payload leaves the later bytes as they were, a longer one
// is read up to the record and passed over after it, so that the stream ends
// up behind the chunk either way. False on a short read or skip.
bool _qvStreamReadChunkRecord(QvStream* stream, uint32_t size, uint8_t* record,
                              uint32_t recordSize);

// In-place conversion of arrays of 32- and 16-bit words between native order
// and little-endian; `size` is in bytes and a multiple of the word size.
void* QvMemLittleEndian32(void* memory, uint32_t size);
void* QvMemLittleEndian16(void* memory, uint32_t size);
void* QvMemNative32(void* memory, uint32_t size);
void* QvMemNative16(void* memory, uint32_t size);

// Arrays in little-endian order; sizes in bytes, reals are 32-bit floats.
// Each gives the stream, or null when the data could not all be transferred.
QvStream* QvStreamWriteReal(QvStream* stream, const float* reals, uint32_t numBytes);
QvStream* QvStreamWriteInt32(QvStream* stream, const int32_t* ints, uint32_t numBytes);
QvStream* QvStreamWriteInt16(QvStream* stream, const int16_t* ints, uint32_t numBytes);
QvStream* QvStreamReadReal(QvStream* stream, float* reals, uint32_t numBytes);
QvStream* QvStreamReadInt32(QvStream* stream, int32_t* ints, uint32_t numBytes);
QvStream* QvStreamReadInt16(QvStream* stream, int16_t* ints, uint32_t numBytes);

// String chunks: the text, its terminator and zero bytes up to a multiple of
// four. A null text is written as the empty text.
uint32_t _qvStringStreamGetSize(const char* string);
const char* _qvStringStreamWrite(const char* string, QvStream* stream);
// Reads the next string chunk (8-bit, or 16-bit keeping each character's low
// byte), skipping other chunks. With a buffer, the chunk's characters (the
// terminator and padding included) must fit its `bufferSize` bytes, or the
// chunk is passed over and refused; without one (null) a buffer is allocated,
// which the caller frees with the engine's memory functions. A text that does
// not end within its chunk is refused.
char* _qvStringStreamFindAndRead(char* buffer, QvStream* stream, uint32_t bufferSize);

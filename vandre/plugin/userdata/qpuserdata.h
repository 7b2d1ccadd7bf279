#pragma once

// User data: named arrays of integers, reals or texts that content tools hang
// on seven kinds of engine object (geometry, world sectors, frames, cameras,
// lights, materials and textures). Each object carries a list of slots; a
// slot is in use exactly when its data is not null, and used slots come
// first. The arrays travel in the object's EXTENSION chunk as one sub-chunk
// 0x11F, deep-copied with the object and destroyed with it.
//
// Bad stream input (a count, element count or text length beyond the
// sub-chunk, a text without its terminating zero, an unknown format) fails
// the object's read with a report and leaves the object's list as it was.
// Main thread only.

#include <cstdint>

struct QvFrame;
struct QvCamera;
struct QvTexture;
struct QpGeometry;
struct QpWorldSector;
struct QpLight;
struct QpMaterial;

constexpr uint32_t qpUSERDATAPLUGINID = 0x11F;

enum QpUserDataFormat : int32_t {
    qpNAUSERDATAFORMAT = 0,
    qpINTUSERDATA = 1,
    qpREALUSERDATA = 2,
    qpSTRINGUSERDATA = 3,
};

struct QpUserDataArray {
    char* name;  // owned, or null
    QpUserDataFormat format;
    int32_t numElements;
    void* data;  // numElements 4-byte values, or owned text pointers for strings
};

// The extension every object of the seven types carries.
struct QpUserDataList {
    int32_t numElements;        // slots, used or free
    QpUserDataArray* userData;  // owned, or null when no slot was ever made
};

// Registers the engine plug-in and the fifteen extensions and stream
// callbacks; between the engine's init and its open. False at the first
// registration that is refused.
bool QpUserDataPluginAttach();

// The element size of a format in streams and element blocks: 4 for the three
// formats (a text element is the 4-byte length of its stream record), else 0.
int32_t QpUserDataGetFormatSize(QpUserDataFormat format);

// Per type: Add answers the new array's index, or -1 when memory runs out or
// the arguments are bad (numElements not above 0, an unknown format); Remove
// answers the object; Count the slots in use; Get the slot at index, or null
// when index is not below the slot count.
#define QPUSERDATA_DECLARE(Prefix, Type)                                                                      \
    int32_t Prefix##AddUserDataArray(Type* object, const char* name, QpUserDataFormat format,                 \
                                     int32_t numElements);                                                    \
    Type* Prefix##RemoveUserDataArray(Type* object, int32_t index);                                           \
    int32_t Prefix##GetUserDataArrayCount(const Type* object);                                                \
    QpUserDataArray* Prefix##GetUserDataArray(const Type* object, int32_t index);

QPUSERDATA_DECLARE(QpGeometry, QpGeometry)
QPUSERDATA_DECLARE(QpWorldSector, QpWorldSector)
QPUSERDATA_DECLARE(QvFrame, QvFrame)
QPUSERDATA_DECLARE(QvCamera, QvCamera)
QPUSERDATA_DECLARE(QpLight, QpLight)
QPUSERDATA_DECLARE(QpMaterial, QpMaterial)
QPUSERDATA_DECLARE(QvTexture, QvTexture)
#undef QPUSERDATA_DECLARE

const char* QpUserDataArrayGetName(const QpUserDataArray* userData);
QpUserDataFormat QpUserDataArrayGetFormat(const QpUserDataArray* userData);
int32_t QpUserDataArrayGetNumElements(const QpUserDataArray* userData);
// Element accessors: a null array, an index outside the array or a format
// other than the accessor's is reported and answers 0, null or nothing.
int32_t QpUserDataArrayGetInt(const QpUserDataArray* userData, int32_t index);
float QpUserDataArrayGetReal(const QpUserDataArray* userData, int32_t index);
const char* QpUserDataArrayGetString(const QpUserDataArray* userData, int32_t index);
void QpUserDataArraySetInt(QpUserDataArray* userData, int32_t index, int32_t value);
void QpUserDataArraySetReal(QpUserDataArray* userData, int32_t index, float value);
// Frees the old text and stores a private copy (null when text is null or
// memory runs out).
void QpUserDataArraySetString(QpUserDataArray* userData, int32_t index, const char* text);

#pragma once

// User data arrays on frames: named arrays of integers, reals or texts that
// tools hang on a model's frames (the character toolkit reads bone names from
// them). Each frame keeps a list of slots; a slot whose data is null is free.
// Main thread only.

#include <cstdint>

struct QvFrame;

constexpr uint32_t qpUSERDATAPLUGINID = 0x11F;

enum QpUserDataFormat : int32_t {
    qpNAUSERDATAFORMAT = 0,
    qpINTUSERDATA = 1,
    qpREALUSERDATA = 2,
    qpSTRINGUSERDATA = 3,
};

struct QpUserDataArray {
    char* name;
    QpUserDataFormat format;
    int32_t numElements;
    void* data;  // numElements 4-byte values, or text pointers for strings
};

// Registers the engine plug-in and the frame extension; between the
// engine's init and its open.
bool QpUserDataPluginAttach();

// The index of the new array, or -1 when memory runs out.
int32_t QvFrameAddUserDataArray(QvFrame* frame, const char* name, QpUserDataFormat format,
                                int32_t numElements);
QvFrame* QvFrameRemoveUserDataArray(QvFrame* frame, int32_t index);
int32_t QvFrameGetUserDataArrayCount(const QvFrame* frame);
// The slot at `index`, or null when index is not below the count.
QpUserDataArray* QvFrameGetUserDataArray(const QvFrame* frame, int32_t index);

const char* QpUserDataArrayGetName(const QpUserDataArray* userData);
QpUserDataFormat QpUserDataArrayGetFormat(const QpUserDataArray* userData);
int32_t QpUserDataArrayGetNumElements(const QpUserDataArray* userData);
const char* QpUserDataArrayGetString(const QpUserDataArray* userData, int32_t index);
// Stores a private copy of text (null when text is null or memory runs out).
void QpUserDataArraySetString(QpUserDataArray* userData, int32_t index, const char* text);

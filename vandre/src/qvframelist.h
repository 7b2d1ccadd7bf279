#pragma once

// Frame lists: a frame hierarchy flattened so that every frame's parent comes
// before the frame, each parent named by its index in the list. Lists carry
// hierarchies through binary streams in a FRAMELIST chunk: a STRUCT chunk
// with the frame count and one 56-byte record per frame, then one EXTENSION
// chunk per frame with its plug-ins' data.
//
// The order is breadth-first by sibling lists: the root, then B(root's first
// child), where B(f) is f, B(f's next sibling), B(f's first child). Siblings
// stand together, and the descendants of later siblings come before those of
// earlier ones.

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvvector.h"

struct QvFrameList {
    QvFrame** frameArray;  // owned by the list; engine memory
    int32_t numFrames;
};

// One frame in a stream: its modelling matrix, its parent's index in the list
// (-1 for none) and the matrix flags as they were written, which a reader
// ignores. In a stream it is 14 little-endian words, read and written field
// by field.
struct qvStreamFrame {
    QvV3d right;
    QvV3d up;
    QvV3d at;
    QvV3d pos;
    int32_t parentIndex;
    uint32_t matrixFlags;
};

static_assert(sizeof(qvStreamFrame) == 56, "a frame record is 56 bytes in a stream");

// Null when the root is not a frame or the array cannot be allocated.
QvFrameList* _qvFrameListInitialize(QvFrameList* frameList, QvFrame* root);
// Frees the array; the frames are not touched.
QvFrameList* _qvFrameListDeinitialize(QvFrameList* frameList);
// Stores the frame's index through npIndex when it is in the list.
bool _qvFrameListFindFrame(const QvFrameList* frameList, const QvFrame* frame, int32_t* npIndex);

// The FRAMELIST chunk's payload length, and that of its STRUCT chunk; -1
// when it would not fit a chunk's 32-bit length.
int32_t _qvFrameListStreamGetSize(const QvFrameList* frameList);
int32_t FrameListStreamGetSizeActual(const QvFrameList* frameList);
// Writes the whole FRAMELIST chunk, its header included. On failure what was
// written stays in the stream.
const QvFrameList* _qvFrameListStreamWrite(const QvFrameList* frameList, QvStream* stream);
// The stream stands inside a FRAMELIST chunk, its header already read. On
// success the list holds the new frames and its array belongs to the caller;
// on failure every frame read is destroyed and the list is left as it was.
QvFrameList* _qvFrameListStreamRead(QvStream* stream, QvFrameList* frameList);

// Whether read hierarchies are marked for synchronisation (true at start).
void QvFrameListSetAutoUpdate(bool flag);

// Stream callbacks of a registered frame plug-in; the registry's result.
int32_t QvFrameRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                    QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB);
int32_t QvFrameSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB);

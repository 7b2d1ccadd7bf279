/*
 * Flattens a frame hierarchy into an array in which parents precede their children, and carries
 * such an array to and from a binary stream. The writer works out both chunk lengths, then emits
 * the headers, the count, the matrix records and last the plug-in data; the reader consumes them
 * in the same order, so the two must change together. Having parents first lets the reader link a
 * frame as soon as it is made, and lets a failed read destroy its frames from the end backwards.
 * Plug-in sizes and data go through the shared frameTKList registry, and autoUpdate is the one
 * setting kept here between calls.
 */
#include "vandre/src/qvframelist.h"

#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframemodule.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/plcore/qvbytes.h"

namespace {

constexpr uint32_t listHint = 0x4000E;      // a list made from a hierarchy
constexpr uint32_t readListHint = 0x3000E;  // a list handed to the reader's caller
// This and recordSize are 64-bit so that multiplying by a 32-bit frame count cannot wrap before
// the result is compared with INT32_MAX.
constexpr int64_t chunkHeaderSize = 12;
constexpr int64_t recordSize = 56;
// A matrix read back is trusted as orthonormal only within this tolerance,
// whatever flags it was written with.
constexpr float orthonormalTolerance = 0.01f;
// Rules out mirrored matrices: a reflection can have perpendicular axes of unit length, but its
// determinant is near -1.
constexpr float minimumDeterminant = 0.99f;

// Shared by every later read, whichever stream it comes from; it decides both how children are
// linked and whether the roots are marked at the end.
int32_t autoUpdate = 1;





void StoreV3d(uint8_t* bytes, const QvV3d& vector) {
    StoreReal(bytes, vector.x);
    StoreReal(bytes + 4, vector.y);
    StoreReal(bytes + 8, vector.z);
}

QvV3d LoadV3d(const uint8_t* bytes) {
    return {LoadReal(bytes), LoadReal(bytes + 4), LoadReal(bytes + 8)};
}

// Offsets are spelled out so that the stream layout does not depend on the struct's padding or the
// machine's byte order. DecodeFrame must mirror any change here. A parent index of -1 travels as
// 0xFFFFFFFF and is cast back on reading.
void EncodeFrame(const qvStreamFrame& frame, uint8_t* bytes) {
    StoreV3d(bytes + 0, frame.right);
    StoreV3d(bytes + 12, frame.up);
    StoreV3d(bytes + 24, frame.at);
    StoreV3d(bytes + 36, frame.pos);
    StoreLE32(bytes + 48, static_cast<uint32_t>(frame.parentIndex));
    StoreLE32(bytes + 52, frame.matrixFlags);
}

qvStreamFrame DecodeFrame(const uint8_t* bytes) {
    qvStreamFrame frame;
    frame.right = LoadV3d(bytes + 0);
    frame.up = LoadV3d(bytes + 12);
    frame.at = LoadV3d(bytes + 24);
    frame.pos = LoadV3d(bytes + 36);
    frame.parentIndex = static_cast<int32_t>(LoadLE32(bytes + 48));
    frame.matrixFlags = LoadLE32(bytes + 52);
    return frame;
}

// A list whose count and array can be walked.
bool Walkable(const QvFrameList* frameList) {
    // An empty list may have a null array, which is how deinitialising and reading zero frames
    // leave it.
    return frameList->numFrames >= 0 &&
           (frameList->numFrames == 0 || frameList->frameArray != nullptr);
}

// The FRAMELIST payload; -1 when it does not fit a chunk length.
int64_t PayloadSize(const QvFrameList* frameList) {
    // The header counted here is the STRUCT chunk's; the FRAMELIST header itself is left out. Two
    // frames without plug-in data give 12 + 4 + 112 = 128, plus 12 for each EXTENSION header, so
    // 152.
    int64_t size = chunkHeaderSize + 4 + recordSize * frameList->numFrames;
    for (int32_t i = 0; i < frameList->numFrames; ++i) {
        const int32_t pluginSize =
            _qvPluginRegistryGetSize(&frameTKList, frameList->frameArray[i]);
        // A frame with no plug-in data, or with a negative size reported, still counts an empty
        // EXTENSION chunk, because there is one per frame.
        size += chunkHeaderSize + (pluginSize > 0 ? pluginSize : 0);
        if (size > INT32_MAX) return -1;
    }
    return size <= INT32_MAX ? size : -1;
}

// A chunk that cannot be what it claims: reported and refused.
void Corrupt() { QVERROR(qvFRAMEPLUGINID, E_QV_READ); }

// Frames of a list being read, last first: a frame's children all stand
// after it, so each goes as a leaf and no hierarchy is left half released.
void DestroyFrames(QvFrame** frames, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) QvFrameDestroy(frames[i]);
}

// Flags the modelling matrix earns from its values alone.
uint32_t FlagsFromValues(const QvMatrix* matrix) {
    // Both flags are earned together or not at all. A NaN in any of the three results fails its
    // comparison, so such a matrix gets no flags.
    const bool orthonormal = _qvMatrixNormalError(matrix) <= orthonormalTolerance &&
                             _qvMatrixOrthogonalError(matrix) <= orthonormalTolerance &&
                             _qvMatrixDeterminant(matrix) >= minimumDeterminant;
    return orthonormal ? static_cast<uint32_t>(qvMATRIXFLAGNORMAL | qvMATRIXFLAGORTHOGONAL) : 0;
}

}  // namespace

// Counts the frames first so that one exact allocation can serve as both the result and the work
// stack. On failure the caller's list is left unchanged. On success its old array pointer is
// overwritten without being freed, so pass a list that owns nothing.
QvFrameList* _qvFrameListInitialize(QvFrameList* frameList, QvFrame* root) {
    QVASSERT(frameList);
    if (frameList == nullptr) return nullptr;
    const int32_t numFrames = QvFrameCount(root);
    if (numFrames <= 0) return nullptr;

    const uint64_t bytes = static_cast<uint64_t>(numFrames) * sizeof(QvFrame*);
    QvFrame** frames = nullptr;
    // The byte count is computed in 64 bits because the allocator is given a 32-bit size; a larger
    // request stays null and is reported as out of memory.
    if (bytes <= UINT32_MAX)
        frames = static_cast<QvFrame**>(QvMalloc(static_cast<uint32_t>(bytes), listHint));
    if (frames == nullptr) {
        QVERROR(qvFRAMEPLUGINID, E_QV_NOMEM, static_cast<int>(bytes));
        return nullptr;
    }

    // The frames whose child lists are still to be listed wait on a stack
    // kept at the array's end, the most recently listed on top. Each waiting
    // frame has a first child not yet listed, so the stack and the list
    // never meet while the hierarchy holds numFrames frames.
    int32_t listed = 0;
    // The stack grows down from here while the list grows up. For a root R with children A and B,
    // where A has child a and B has child b, R lists A and B and stacks both; B is popped first
    // and lists b, then A lists a. The result is R, A, B, b, a.
    int32_t top = numFrames;
    bool consistent = true;
    frames[listed++] = root;
    if (root->child != nullptr) frames[--top] = root;
    while (consistent && top < numFrames) {
        // The frame is taken out of its slot before its children are listed, because popping frees
        // that slot and a child may overwrite it. In the five-frame example, b lands where B was
        // waiting.
        const QvFrame* parent = frames[top++];
        for (QvFrame* frame = parent->child; frame != nullptr; frame = frame->next) {
            // Reached when the walk finds more frames than were counted; stopping here keeps the
            // list from overwriting waiting frames or running past the array.
            if (listed >= top) {
                consistent = false;
                break;
            }
            frames[listed++] = frame;
            if (frame->child != nullptr) {
                if (top <= listed) {
                    consistent = false;
                    break;
                }
                frames[--top] = frame;
            }
        }
    }
    QVASSERT(consistent && listed == numFrames);
    // The count is compared as well, since a walk that ends early would leave unset slots at the
    // end of the array.
    if (!consistent || listed != numFrames) {
        QvFree(frames);
        return nullptr;
    }

    frameList->frameArray = frames;
    frameList->numFrames = numFrames;
    return frameList;
}

// Can be called again on the same list, as the second call finds a null array and frees nothing.
// The QvFrameList structure itself stays with the caller.
QvFrameList* _qvFrameListDeinitialize(QvFrameList* frameList) {
    QVASSERT(frameList);
    if (frameList == nullptr) return nullptr;
    if (frameList->numFrames != 0 && frameList->frameArray != nullptr)
        QvFree(frameList->frameArray);
    frameList->frameArray = nullptr;
    frameList->numFrames = 0;
    return frameList;
}

// Scans from the front, so a frame listed twice yields its first index. When the result is false,
// the value behind npIndex is untouched.
bool _qvFrameListFindFrame(const QvFrameList* frameList, const QvFrame* frame, int32_t* npIndex) {
    QVASSERT(frameList);
    QVASSERT(frame);
    QVASSERT(npIndex);
    if (frameList == nullptr || frame == nullptr || npIndex == nullptr || !Walkable(frameList))
        return false;
    for (int32_t i = 0; i < frameList->numFrames; ++i) {
        if (frameList->frameArray[i] == frame) {
            *npIndex = i;
            return true;
        }
    }
    return false;
}

// An unusable list gives 0, which differs from an empty one: that still needs 16 bytes, for the
// STRUCT header and the count.
int32_t _qvFrameListStreamGetSize(const QvFrameList* frameList) {
    QVASSERT(frameList);
    if (frameList == nullptr || !Walkable(frameList)) return 0;
    return static_cast<int32_t>(PayloadSize(frameList));
}

// Counts the STRUCT contents without any header: three frames give 4 + 168 = 172.
int32_t FrameListStreamGetSizeActual(const QvFrameList* frameList) {
    QVASSERT(frameList);
    if (frameList == nullptr || !Walkable(frameList)) return 0;
    const int64_t size = 4 + recordSize * frameList->numFrames;
    return size <= INT32_MAX ? static_cast<int32_t>(size) : -1;
}

// Both lengths are fixed before the first byte goes out, so an oversized list is refused with
// nothing written. Parents are looked up by a linear scan for every frame, so the time can grow
// with the square of the frame count.
const QvFrameList* _qvFrameListStreamWrite(const QvFrameList* frameList, QvStream* stream) {
    QVASSERT(frameList);
    QVASSERT(stream);
    if (frameList == nullptr || stream == nullptr || !Walkable(frameList)) return nullptr;

    // Lengths that do not fit their 32-bit words would make the chunk unreadable.
    const int32_t size = _qvFrameListStreamGetSize(frameList);
    const int32_t structSize = FrameListStreamGetSizeActual(frameList);
    if (size < 0 || structSize < 0) return nullptr;

    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_FRAMELIST, static_cast<uint32_t>(size),
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, static_cast<uint32_t>(structSize),
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    uint8_t count[4];
    StoreLE32(count, static_cast<uint32_t>(frameList->numFrames));
    if (QvStreamWrite(stream, count, sizeof count) == nullptr) return nullptr;

    for (int32_t i = 0; i < frameList->numFrames; ++i) {
        QvFrame* frame = frameList->frameArray[i];
        const QvMatrix* modelling = QvFrameGetMatrix(frame);
        if (modelling == nullptr) return nullptr;

        qvStreamFrame record;
        record.right = modelling->right;
        record.up = modelling->up;
        record.at = modelling->at;
        record.pos = modelling->pos;
        // Stays -1 for a frame without a parent and for one whose parent is outside the list. A
        // list made from part of a larger hierarchy therefore reads back as a hierarchy of its
        // own.
        record.parentIndex = -1;
        const QvFrame* parent = QvFrameGetParent(frame);
        if (parent != nullptr && !_qvFrameListFindFrame(frameList, parent, &record.parentIndex))
            record.parentIndex = -1;
        record.matrixFlags = modelling->flags;

        uint8_t bytes[recordSize];
        EncodeFrame(record, bytes);
        if (QvStreamWrite(stream, bytes, sizeof bytes) == nullptr) return nullptr;
    }

    // Runs as a second pass because all records belong to the STRUCT chunk, and the EXTENSION
    // chunks follow it in list order.
    for (int32_t i = 0; i < frameList->numFrames; ++i)
        if (_qvPluginRegistryWriteDataChunks(&frameTKList, stream, frameList->frameArray[i]) ==
            nullptr)
            return nullptr;
    return frameList;
}

// Builds everything in a local array and hands it over at the end, which is why every failure can
// return without touching the caller's list. The frames exist and are linked before any plug-in
// data is read into them.
QvFrameList* _qvFrameListStreamRead(QvStream* stream, QvFrameList* frameList) {
    QVASSERT(stream);
    QVASSERT(frameList);
    if (stream == nullptr || frameList == nullptr) return nullptr;

    uint32_t size = 0;
    uint32_t version = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &size, &version)) return nullptr;
    if (version < qvLIBRARYBASEVERSION || version > qvLIBRARYCURRENTVERSION) {
        QVERROR(qvFRAMEPLUGINID, E_QV_BADVERSION);
        return nullptr;
    }

    // The count as the stream holds it; its layout names the assertion.
    struct {
        int32_t numFrames;
    } fl;
    static_assert(sizeof(fl) == 4, "the frame count is one word");
    uint8_t count[4];
    if (size < sizeof count || QvStreamRead(stream, count, sizeof count) != sizeof count) {
        QVMESSAGE("Frame list STRUCT chunk of %u bytes ends before its frame count", size);
        Corrupt();
        return nullptr;
    }
    // A count with its top bit set becomes negative and is refused below. For two frames, the
    // chunk must be exactly 4 + 112 = 116 bytes long.
    fl.numFrames = static_cast<int32_t>(LoadLE32(count));
    QVASSERT(size == (sizeof(fl) + fl.numFrames * sizeof(qvStreamFrame)));
    // Nothing is allocated for a count that its own chunk contradicts.
    if (fl.numFrames < 0 || static_cast<uint64_t>(size) !=
                                sizeof(fl) + static_cast<uint64_t>(fl.numFrames) * recordSize) {
        QVMESSAGE("Frame list of %d frames does not fit its %u-byte STRUCT chunk", fl.numFrames,
                  size);
        Corrupt();
        return nullptr;
    }

    const int32_t numFrames = fl.numFrames;
    QvFrame** frames = nullptr;
    // Asked before the array is allocated, for the bytes that remain after the count, so that a
    // length the stream cannot back does not lead to a large allocation.
    if (!_qvStreamCanGive(stream, size - sizeof count, "Frame list STRUCT chunk")) return nullptr;
    // With zero frames nothing is allocated, both loops are skipped, and the read succeeds with a
    // null array.
    if (numFrames > 0) {
        const uint64_t bytes = static_cast<uint64_t>(numFrames) * sizeof(QvFrame*);
        if (bytes <= UINT32_MAX)
            frames = static_cast<QvFrame**>(QvMalloc(static_cast<uint32_t>(bytes), readListHint));
        if (frames == nullptr) {
            QVERROR(qvFRAMEPLUGINID, E_QV_NOMEM, static_cast<int>(bytes));
            return nullptr;
        }
    }

    for (int32_t i = 0; i < numFrames; ++i) {
        uint8_t bytes[recordSize];
        if (QvStreamRead(stream, bytes, sizeof bytes) != sizeof bytes) {
            QVMESSAGE("Frame list ends in frame %d of %d", i, numFrames);
            Corrupt();
            // Passes i, not numFrames: the slots from i onwards have not been set yet.
            DestroyFrames(frames, i);
            QvFree(frames);
            return nullptr;
        }
        const qvStreamFrame record = DecodeFrame(bytes);

        // Only an earlier frame of the list can be a parent: anything else
        // would read outside the list or close a loop.
        if (record.parentIndex >= i) {
            // For the first frame every index from 0 up is refused, so it is bound to be a root.
            // Any negative index, not just -1, makes a root, and a list may hold several.
            QVMESSAGE("Frame %d names frame %d as its parent", i, record.parentIndex);
            Corrupt();
            DestroyFrames(frames, i);
            QvFree(frames);
            return nullptr;
        }

        QvFrame* frame = QvFrameCreate();
        if (frame == nullptr) {
            DestroyFrames(frames, i);
            QvFree(frames);
            return nullptr;
        }
        // Writing through this pointer marks nothing by itself; with autoUpdate on, the marking is
        // done by the last loop.
        QvMatrix* modelling = QvFrameGetMatrix(frame);
        modelling->right = record.right;
        modelling->up = record.up;
        modelling->at = record.at;
        modelling->pos = record.pos;
        // The written flags are not trusted: the values decide.
        modelling->flags = FlagsFromValues(modelling);
        frames[i] = frame;

        // Either call puts the child first in its parent's list, so records A then B under one
        // parent leave its children as B, A. The array keeps the stream's order.
        if (record.parentIndex >= 0) {
            QvFrame* parent = frames[record.parentIndex];
            if (autoUpdate)
                QvFrameAddChild(parent, frame);
            else
                QvFrameAddChildNoUpdate(parent, frame);
        }
    }

    for (int32_t i = 0; i < numFrames; ++i) {
        if (_qvPluginRegistryReadDataChunks(&frameTKList, stream, frames[i]) == nullptr) {
            QVMESSAGE("Plugin data of frame %d of %d could not be read", i, numFrames);
            DestroyFrames(frames, numFrames);
            QvFree(frames);
            return nullptr;
        }
        // Marking a root covers its whole subtree, so frames with a parent are skipped. By this
        // point the root's own plug-in data has been read.
        if (autoUpdate && QvFrameGetParent(frames[i]) == nullptr) QvFrameUpdateObjects(frames[i]);
    }

    // Ownership passes here; an array the list held before is not freed.
    frameList->frameArray = frames;
    frameList->numFrames = numFrames;
    return frameList;
}

void QvFrameListSetAutoUpdate(bool flag) { autoUpdate = flag ? 1 : 0; }

// All three callbacks are required; if one is missing, -1 is returned and the registry is not
// touched.
int32_t QvFrameRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                    QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB) {
    QVASSERT(readCB);
    QVASSERT(writeCB);
    QVASSERT(getSizeCB);
    if (readCB == nullptr || writeCB == nullptr || getSizeCB == nullptr) return -1;
    return _qvPluginRegistryAddPluginStream(&frameTKList, pluginID, readCB, writeCB, getSizeCB);
}

int32_t QvFrameSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB) {
    QVASSERT(alwaysCB);
    if (alwaysCB == nullptr) return -1;
    return _qvPluginRegistryAddPlgnStrmlwysCB(&frameTKList, pluginID, alwaysCB);
}

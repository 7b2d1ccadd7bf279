// The CLUMP and ATOMIC chunks, and the atomics' right-to-render data.
#include <cstddef>
#include <cstring>

#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvcamerastream.h"
#include "vandre/src/qvchunk.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"

namespace {

// Writes clumps and standalone atomics as chunks and rebuilds them. In a clump, frames and
// distinct geometries are gathered into two lists that go out first, and the entries behind them
// name frames and geometries by index, so the reader must rebuild both lists before it can place
// anything. The order on the stream is STRUCT, frame list, geometry list, atomics, lights,
// cameras, plug-in data. A chunk's size goes out ahead of its contents, so the size functions must
// change in step with the writers. Right-to-render data passes from the plug-in reader to the
// atomic reader through one file-level record.
constexpr uint32_t chunkHeaderSize = 12;
constexpr uint32_t geometryListHint = 0x3000F;
// The payload alone: with its STRUCT header such an entry takes 12 + 4 = 16 bytes.
constexpr uint32_t indexEntryBytes = 4;

// Holds one reference per entry, given back by GeometryListDeinitialize. An entry's position is
// the index that atomics store. An empty list has a null array and a count of 0.
struct GeometryList {
    QpGeometry** geometries = nullptr;
    int32_t numGeoms = 0;
};

// Carries the writer's state through callbacks that get a single data pointer. Once success is
// false, the later atomics, lights and cameras write nothing.
struct WriteStatus {
    QvStream* stream;
    const QvFrameList* frameList;  // null or empty: a standalone atomic
    const GeometryList* geomList;
    bool success;
};

// The rights read from the last atomic's EXTENSION chunk.
QpRightsRecord atomicRights = {};

void RefuseRead([[maybe_unused]] const char* what) {
    QVMESSAGE("Clump chunk: %s", what);
    QVERROR(qpWORLDERRORID, E_QV_READ);
}

// The link is embedded in the atomic, so stepping back by its offset gives the atomic. The list
// head sits in the clump, not in an atomic; a walk must compare against it before calling this.
QpAtomic* AtomicFromLink(QvLink* link) {
    return reinterpret_cast<QpAtomic*>(reinterpret_cast<uint8_t*>(link) -
                                       offsetof(QpAtomic, inClumpLink));
}

// numGeoms counts filled slots, not allocated ones, so this also works on a list abandoned
// halfway. It leaves the list empty, and a second call then does nothing.
void GeometryListDeinitialize(GeometryList* list) {
    for (int32_t i = 0; i < list->numGeoms; ++i) QpGeometryDestroy(list->geometries[i]);
    if (list->geometries != nullptr) QvFree(list->geometries);
    *list = {};
}

// Compares pointers, so two geometries with equal contents are separate entries. The index may be
// null for a plain membership test and is left untouched when nothing is found.
bool GeometryListFindGeometry(const GeometryList* list, const QpGeometry* geometry,
                              int32_t* index) {
    for (int32_t i = 0; i < list->numGeoms; ++i) {
        if (list->geometries[i] == geometry) {
            if (index != nullptr) *index = i;
            return true;
        }
    }
    return false;
}

// Allocates a slot per atomic, the most that can be needed, and fills one per distinct geometry:
// atomics using A, A and B get 3 slots and numGeoms = 2. Null means the allocation failed; a clump
// without atomics gives a valid empty list.
GeometryList* GeometryListInitialize(GeometryList* list, QpClump* clump) {
    *list = {};
    const int32_t n = QpClumpGetNumAtomics(clump);
    if (n == 0) return list;
    const uint32_t bytes = static_cast<uint32_t>(n) * sizeof(QpGeometry*);
    list->geometries = static_cast<QpGeometry**>(QvMalloc(bytes, geometryListHint));
    if (list->geometries == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
        return nullptr;
    }
    for (QvLink* link = clump->atomicList.next; link != &clump->atomicList; link = link->next) {
        QpGeometry* geometry = AtomicFromLink(link)->geometry;
        QVASSERT(geometry);
        if (geometry == nullptr || GeometryListFindGeometry(list, geometry, nullptr)) continue;
        // The reference pairs with the QpGeometryDestroy in GeometryListDeinitialize, so building
        // and dropping a list leaves the counts as they were.
        list->geometries[list->numGeoms++] = QpGeometryAddRef(geometry);
    }
    return list;
}

// Leaves out the list's own chunk header, which callers add. The first 16 bytes are the count's
// STRUCT chunk; geometries of 100 and 200 bytes then give 16 + 112 + 212 = 340.
uint32_t GeometryListStreamGetSize(const GeometryList* list) {
    uint32_t size = chunkHeaderSize + 4;
    for (int32_t i = 0; i < list->numGeoms; ++i)
        size += chunkHeaderSize + QpGeometryStreamGetSize(list->geometries[i]);
    return size;
}

// Serves for the geometry count as well as for the frame index in front of a light or camera;
// ReadIndexStruct is its counterpart.
bool WriteIndexStruct(QvStream* stream, int32_t value) {
    uint8_t bytes[indexEntryBytes];
    StoreLE32(bytes, static_cast<uint32_t>(value));
    return _qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, sizeof bytes,
                                              qvLIBRARYCURRENTVERSION,
                                              qvLIBRARYBUILDNUMBER) != nullptr &&
           QvStreamWrite(stream, bytes, sizeof bytes) != nullptr;
}

bool GeometryListStreamWrite(const GeometryList* list, QvStream* stream) {
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_GEOMETRYLIST,
                                           GeometryListStreamGetSize(list),
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr ||
        !WriteIndexStruct(stream, list->numGeoms))
        return false;
    // Must run in list order, because the reader numbers geometries as they arrive and the
    // atomics' indices rely on that.
    for (int32_t i = 0; i < list->numGeoms; ++i)
        if (QpGeometryStreamWrite(list->geometries[i], stream) == nullptr) return false;
    return true;
}

// Reads a STRUCT chunk of exactly one 32-bit word.
bool ReadIndexStruct(QvStream* stream, int32_t* value) {
    uint32_t size = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &size, nullptr)) return false;
    uint8_t bytes[indexEntryBytes] = {};
    // A chunk under 4 bytes is refused before the read; a longer one passes this test and gives
    // its first word as the value.
    if (size < sizeof bytes || !_qvStreamReadChunkRecord(stream, size, bytes, sizeof bytes))
        return false;
    *value = static_cast<int32_t>(LoadLE32(bytes));
    return true;
}

// Null without an error of its own on a missing chunk or a failed geometry.
GeometryList* GeometryListStreamRead(QvStream* stream, GeometryList* list) {
    *list = {};
    int32_t numGeoms = 0;
    if (!ReadIndexStruct(stream, &numGeoms)) return nullptr;
    // Tested before the casts to unsigned below, which would turn a negative count into a huge
    // one.
    if (numGeoms < 0) {
        RefuseRead("a negative geometry count");
        return nullptr;
    }
    // Zero is a valid answer, not a failure: the atomic reader then expects a geometry inside the
    // atomic's own chunk.
    if (numGeoms == 0) return list;
    // Each geometry needs at least its chunk header and STRUCT record.
    if (!_qvStreamCanGive(stream, static_cast<uint64_t>(numGeoms) * (2 * chunkHeaderSize + 16),
                          "Clump geometry list"))
        return nullptr;
    // The test above asks the stream for 2 * 12 + 16 = 40 bytes per geometry, so a count of 1000
    // must be backed by 40000 bytes before its pointer array is allocated.
    const uint32_t bytes = static_cast<uint32_t>(numGeoms) * sizeof(QpGeometry*);
    list->geometries = static_cast<QpGeometry**>(QvMalloc(bytes, geometryListHint));
    if (list->geometries == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
        return nullptr;
    }
    for (int32_t i = 0; i < numGeoms; ++i) {
        QpGeometry* geometry = nullptr;
        if (QvStreamFindChunk(stream, qvID_GEOMETRY, nullptr, nullptr))
            geometry = QpGeometryStreamRead(stream);
        if (geometry == nullptr) {
            // Releases the geometries read so far and resets the list, so the caller has nothing
            // to clean up after a null.
            GeometryListDeinitialize(list);
            return nullptr;
        }
        // The list takes over the reference that the reader returned, hence no QpGeometryAddRef
        // here. Counting up after a successful read keeps numGeoms equal to the filled slots.
        list->geometries[list->numGeoms++] = geometry;
    }
    return list;
}

// The form used when the geometry is in the list: 12 + 16 + 12 = 40 bytes plus the plug-in data,
// without the ATOMIC header.
uint32_t ClumpAtomicStreamGetSize(QpAtomic* atomic) {
    return chunkHeaderSize + qpATOMICCHUNKINFOSIZE + chunkHeaderSize +
           static_cast<uint32_t>(_qvPluginRegistryGetSize(&atomicTKList, atomic));
}

QpAtomic* ClumpAtomicStreamWrite(QpAtomic* atomic, WriteStatus* status) {
    // Chooses between naming the geometry by index and embedding it. ClumpAtomicStreamRead decides
    // by the same count, which the geometry list chunk carries, so the atomic needs no marker for
    // its form.
    const bool inClump = status->geomList != nullptr && status->geomList->numGeoms > 0;
    const uint32_t size = inClump ? ClumpAtomicStreamGetSize(atomic) : QpAtomicStreamGetSize(atomic);
    QvStream* stream = status->stream;
    int32_t frameIndex = 0;
    int32_t geomIndex = 0;
    bool found = true;
    // A standalone atomic skips the lookup and stores frame index 0, which its reader ignores. In
    // a clump, a frame outside the clump's hierarchy clears found.
    if (status->frameList != nullptr && status->frameList->numFrames > 0)
        found &= _qvFrameListFindFrame(status->frameList, QpAtomicGetFrame(atomic), &frameIndex);
    if (inClump) found &= GeometryListFindGeometry(status->geomList, atomic->geometry, &geomIndex);
    QVASSERT(found);
    uint8_t record[qpATOMICCHUNKINFOSIZE];
    StoreLE32(record + 0, static_cast<uint32_t>(frameIndex));
    StoreLE32(record + 4, static_cast<uint32_t>(geomIndex));
    StoreLE32(record + 8, atomic->object.object.flags);
    // The fourth word is filler: the reader takes in 16 bytes but decodes the first three words.
    StoreLE32(record + 12, 0);
    // found comes first in the chain, so a failed lookup writes nothing for this atomic. The order
    // of the calls is the chunk layout: an embedded geometry goes between the STRUCT record and
    // the plug-in data, where the reader looks for it.
    if (found &&
        _qvStreamWriteVersionedChunkHeader(stream, qvID_ATOMIC, size, qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) != nullptr &&
        _qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, sizeof record,
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) != nullptr &&
        QvStreamWrite(stream, record, sizeof record) != nullptr &&
        (inClump || (atomic->geometry != nullptr &&
                     QpGeometryStreamWrite(atomic->geometry, stream) != nullptr)) &&
        _qvPluginRegistryWriteDataChunks(&atomicTKList, stream, atomic) != nullptr)
        return atomic;
    // The clump writer's loop ignores the return value and stops on this flag instead.
    status->success = false;
    return nullptr;
}

// Starts behind the ATOMIC header. With null or empty lists the matching index is ignored: no
// frame is set, and the geometry is read from the chunk itself.
QpAtomic* ClumpAtomicStreamRead(QvStream* stream, const QvFrameList* frameList,
                                const GeometryList* geomList) {
    uint32_t size = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &size, nullptr)) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    // A longer record is read up to its known fields; the rest is passed over.
    uint8_t record[qpATOMICCHUNKINFOSIZE] = {};
    if (!_qvStreamReadChunkRecord(stream, size, record, sizeof record)) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    const int32_t frameIndex = static_cast<int32_t>(LoadLE32(record));
    const int32_t geomIndex = static_cast<int32_t>(LoadLE32(record + 4));
    const bool withFrames = frameList != nullptr && frameList->numFrames > 0;
    const bool withGeoms = geomList != nullptr && geomList->numGeoms > 0;
    // Both indices come from the stream and are used directly as array subscripts, so they must
    // lie in 0 to count - 1: with 3 frames, 3 is refused. Checking before the atomic is created
    // leaves nothing to undo.
    if (withFrames && (frameIndex < 0 || frameIndex >= frameList->numFrames)) {
        RefuseRead("an atomic's frame index lies outside the frame list");
        return nullptr;
    }
    if (withGeoms && (geomIndex < 0 || geomIndex >= geomList->numGeoms)) {
        RefuseRead("an atomic's geometry index lies outside the geometry list");
        return nullptr;
    }

    QpAtomic* atomic = QpAtomicCreate();
    if (atomic == nullptr) return nullptr;
    QpAtomicSetFlags(atomic, static_cast<int32_t>(LoadLE32(record + 8)));
    if (withFrames) QpAtomicSetFrame(atomic, frameList->frameArray[frameIndex]);
    if (withGeoms) {
        // The atomic holds a reference of its own, so the list can be released once the whole
        // clump is read.
        QpAtomicSetGeometry(atomic, geomList->geometries[geomIndex], 0);
    } else {
        QpGeometry* geometry = nullptr;
        if (QvStreamFindChunk(stream, qvID_GEOMETRY, nullptr, nullptr))
            geometry = QpGeometryStreamRead(stream);
        if (geometry == nullptr) {
            QVERROR(qpWORLDERRORID, E_QV_READ);
            QpAtomicDestroy(atomic);
            return nullptr;
        }
        QpAtomicSetGeometry(atomic, geometry, 0);
        // Drops the reader's reference now that the atomic holds one. Doing this before
        // QpAtomicSetGeometry could free the geometry too early.
        QpGeometryDestroy(geometry);
    }
    // Cleared for each atomic, or one without rights data would take over the record of the atomic
    // read before it. _qpReadAtomicRights fills it during the next call.
    atomicRights = {};
    if (_qvPluginRegistryReadDataChunks(&atomicTKList, stream, atomic) == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        QpAtomicDestroy(atomic);
        return nullptr;
    }
    // Id 0 means that no rights were read. The callback waits until here so that it sees the
    // atomic with its frame, geometry and plug-in data in place.
    if (atomicRights.pluginId != 0)
        _qvPluginRegistryInvokeRights(&atomicTKList, atomicRights.pluginId, atomic,
                                      atomicRights.extraData);
    return atomic;
}

// Lights and cameras have their frame index in a STRUCT chunk ahead of their own chunk, unlike
// atomics, which keep it in their record. A missing frame, or one outside the list, fails the
// write.
bool WriteFramedEntry(QvStream* stream, const QvFrameList* frameList, QvFrame* frame) {
    int32_t index = 0;
    QVASSERT(frame);
    if (frame == nullptr || !_qvFrameListFindFrame(frameList, frame, &index)) return false;
    return WriteIndexStruct(stream, index);
}

// Destroys every hierarchy a failed read left: each frame without a parent.
// The roots are gathered first: destroying one frees frames later in the list.
void DestroyFrameRoots(QvFrameList* frameList) {
    // Gathers the roots in the front of the same array. numRoots is at most i, so no unread entry
    // is overwritten: A, A1, B, B1 with roots A and B becomes A, B, B, B1, and the first two are
    // destroyed.
    int32_t numRoots = 0;
    for (int32_t i = 0; i < frameList->numFrames; ++i)
        if (QvFrameGetParent(frameList->frameArray[i]) == nullptr)
            frameList->frameArray[numRoots++] = frameList->frameArray[i];
    for (int32_t i = 0; i < numRoots; ++i) QvFrameDestroyHierarchy(frameList->frameArray[i]);
    _qvFrameListDeinitialize(frameList);
}

}  // namespace

// The standalone form, without the ATOMIC header: 52 bytes plus geometry and plug-in data, so 300
// and 20 give 372. Returns 0 for a null atomic or one without a geometry.
uint32_t QpAtomicStreamGetSize(QpAtomic* atomic) {
    QVCHECK(atomic != nullptr && atomic->geometry != nullptr, 0);
    return chunkHeaderSize + qpATOMICCHUNKINFOSIZE + chunkHeaderSize +
           QpGeometryStreamGetSize(atomic->geometry) + chunkHeaderSize +
           static_cast<uint32_t>(_qvPluginRegistryGetSize(&atomicTKList, atomic));
}

// The two null lists select the standalone form, with the geometry embedded and no link to a
// frame.
const QpAtomic* QpAtomicStreamWrite(QpAtomic* atomic, QvStream* stream) {
    QVCHECK(atomic != nullptr && stream != nullptr, nullptr);
    WriteStatus status = {stream, nullptr, nullptr, true};
    return ClumpAtomicStreamWrite(atomic, &status);
}

// Sets no frame on the atomic; the caller must place it before asking for its world bounding
// sphere.
QpAtomic* QpAtomicStreamRead(QvStream* stream) {
    QVCHECK(stream != nullptr, nullptr);
    return ClumpAtomicStreamRead(stream, nullptr, nullptr);
}

// Builds the same two lists as the writer, since shared geometries count once, and releases them
// before returning. The CLUMP header is left out. A clump without atomics, lights or cameras comes
// to 76 bytes plus its frame list and plug-in data.
uint32_t QpClumpStreamGetSize(QpClump* clump) {
    QVCHECK(clump != nullptr, 0);
    QvFrameList frameList;
    if (_qvFrameListInitialize(&frameList, QpClumpGetFrame(clump)) == nullptr) return 0;
    GeometryList geomList;
    if (GeometryListInitialize(&geomList, clump) == nullptr) {
        _qvFrameListDeinitialize(&frameList);
        return 0;
    }
    uint64_t size = chunkHeaderSize + qpCLUMPCHUNKINFOSIZE + chunkHeaderSize +
                    static_cast<uint32_t>(_qvFrameListStreamGetSize(&frameList)) +
                    chunkHeaderSize + GeometryListStreamGetSize(&geomList);
    const bool inClump = geomList.numGeoms > 0;
    for (QvLink* link = clump->atomicList.next; link != &clump->atomicList; link = link->next) {
        QpAtomic* atomic = AtomicFromLink(link);
        size += chunkHeaderSize +
                (inClump ? ClumpAtomicStreamGetSize(atomic) : QpAtomicStreamGetSize(atomic));
    }
    // A light costs 12 + 4 for its frame index and 12 plus its own size for the LIGHT chunk.
    // Cameras below follow the same pattern.
    QpClumpForAllLights(
        clump,
        [](QpLight* light, void* data) -> QpLight* {
            *static_cast<uint64_t*>(data) += chunkHeaderSize + indexEntryBytes + chunkHeaderSize +
                                             QpLightStreamGetSize(light);
            return light;
        },
        &size);
    QpClumpForAllCameras(
        clump,
        [](QvCamera* camera, void* data) -> QvCamera* {
            *static_cast<uint64_t*>(data) +=
                chunkHeaderSize + indexEntryBytes + chunkHeaderSize +
                static_cast<uint32_t>(QvCameraStreamGetSize(camera));
            return camera;
        },
        &size);
    size += chunkHeaderSize + static_cast<uint32_t>(_qvPluginRegistryGetSize(&clumpTKList, clump));
    GeometryListDeinitialize(&geomList);
    _qvFrameListDeinitialize(&frameList);
    return static_cast<uint32_t>(size);
}

// Measures first, because the size stands in the header. Null after the header has gone out means
// that the stream holds part of a chunk, which this function does not take back.
const QpClump* QpClumpStreamWrite(QpClump* clump, QvStream* stream) {
    QVCHECK(clump != nullptr && stream != nullptr, nullptr);
    const uint32_t size = QpClumpStreamGetSize(clump);
    // A measured clump has a size above 0, so 0 here stands for a failure while measuring, and
    // nothing has been written yet.
    if (size == 0) return nullptr;
    uint8_t record[qpCLUMPCHUNKINFOSIZE];
    // These counts tell the reader how many entries of each kind to look for, so the loops below
    // must write just as many.
    StoreLE32(record + 0, static_cast<uint32_t>(QpClumpGetNumAtomics(clump)));
    StoreLE32(record + 4, static_cast<uint32_t>(QpClumpGetNumLights(clump)));
    StoreLE32(record + 8, static_cast<uint32_t>(QpClumpGetNumCameras(clump)));
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_CLUMP, size, qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr ||
        _qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, sizeof record,
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr ||
        QvStreamWrite(stream, record, sizeof record) == nullptr)
        return nullptr;

    QvFrameList frameList;
    if (_qvFrameListInitialize(&frameList, QpClumpGetFrame(clump)) == nullptr) return nullptr;
    GeometryList geomList;
    if (GeometryListInitialize(&geomList, clump) == nullptr) {
        _qvFrameListDeinitialize(&frameList);
        return nullptr;
    }
    WriteStatus status = {stream, &frameList, &geomList, true};
    status.success = _qvFrameListStreamWrite(&frameList, stream) != nullptr &&
                     GeometryListStreamWrite(&geomList, stream);
    // Writes from the newest atomic on, while reading adds them in stream order. A list C, B, A
    // therefore comes back as A, B, C; nothing should rely on the order surviving a round trip.
    for (QvLink* link = clump->atomicList.next;
         status.success && link != &clump->atomicList; link = link->next)
        ClumpAtomicStreamWrite(AtomicFromLink(link), &status);
    QpClumpForAllLights(
        clump,
        [](QpLight* light, void* data) -> QpLight* {
            auto* status = static_cast<WriteStatus*>(data);
            // Covers a failure in an earlier stage as well as in an earlier light: the callback
            // may still be entered, but must not add to a broken stream.
            if (!status->success) return nullptr;
            status->success = WriteFramedEntry(status->stream, status->frameList,
                                               QpLightGetFrame(light)) &&
                              QpLightStreamWrite(light, status->stream) != nullptr;
            return status->success ? light : nullptr;
        },
        &status);
    QpClumpForAllCameras(
        clump,
        [](QvCamera* camera, void* data) -> QvCamera* {
            auto* status = static_cast<WriteStatus*>(data);
            if (!status->success) return nullptr;
            status->success = WriteFramedEntry(status->stream, status->frameList,
                                               QvCameraGetFrame(camera)) &&
                              QvCameraStreamWrite(camera, status->stream) != nullptr;
            return status->success ? camera : nullptr;
        },
        &status);
    // Reached on success and failure alike, so both lists are released before either return below.
    GeometryListDeinitialize(&geomList);
    _qvFrameListDeinitialize(&frameList);
    if (!status.success) return nullptr;
    if (_qvPluginRegistryWriteDataChunks(&clumpTKList, stream, clump) == nullptr) return nullptr;
    return clump;
}

// Can be used alone to learn a clump's counts without building it. It does not judge the values;
// QpClumpStreamRead refuses negative ones.
QpClumpChunkInfo* _qpClumpChunkInfoRead(QvStream* stream, QpClumpChunkInfo* clumpChunkInfo,
                                        int32_t* bytesRead) {
    QVCHECK(stream != nullptr && clumpChunkInfo != nullptr, nullptr);
    uint32_t size = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &size, nullptr)) return nullptr;
    QVASSERT(size == qpCLUMPCHUNKINFOSIZE);
    uint8_t record[qpCLUMPCHUNKINFOSIZE];
    // The record has no initial contents, so a short chunk must be turned away before its fields
    // are decoded.
    if (size < sizeof record) {
        RefuseRead("the STRUCT chunk is shorter than its 12-byte record");
        return nullptr;
    }
    if (!_qvStreamReadChunkRecord(stream, size, record, sizeof record)) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    *clumpChunkInfo = {static_cast<int32_t>(LoadLE32(record)),
                       static_cast<int32_t>(LoadLE32(record + 4)),
                       static_cast<int32_t>(LoadLE32(record + 8))};
    // Counts the chunk header and the full stated size, not just the known fields: 24 for the
    // usual record, 32 for one of 20 bytes.
    if (bytesRead != nullptr) *bytesRead = static_cast<int32_t>(chunkHeaderSize + size);
    return clumpChunkInfo;
}

// Hands objects to the clump as soon as they are read, so that from the moment the frames are
// attached, destroying the clump undoes everything it has been given.
QpClump* QpClumpStreamRead(QvStream* stream) {
    QVCHECK(stream != nullptr, nullptr);
    QpClumpChunkInfo info;
    if (_qpClumpChunkInfoRead(stream, &info, nullptr) == nullptr) return nullptr;
    // A negative count would make its loop below run zero times and pass for a clump without such
    // objects.
    if (info.numAtomics < 0 || info.numLights < 0 || info.numCameras < 0) {
        RefuseRead("a negative count");
        return nullptr;
    }
    QpClump* clump = QpClumpCreate();
    if (clump == nullptr) return nullptr;

    QvFrameList frameList = {nullptr, 0};
    if (!QvStreamFindChunk(stream, qvID_FRAMELIST, nullptr, nullptr) ||
        _qvFrameListStreamRead(stream, &frameList) == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        QpClumpDestroy(clump);
        return nullptr;
    }
    // Every frame must hang under frame 0, which the clump then owns.
    bool oneHierarchy = frameList.numFrames > 0 &&
                        QvFrameGetParent(frameList.frameArray[0]) == nullptr;
    // A second root is caught here: if frame 2 has no parent, its root is itself rather than frame
    // 0, and the loop stops with oneHierarchy false.
    for (int32_t i = 1; oneHierarchy && i < frameList.numFrames; ++i)
        oneHierarchy = QvFrameGetRoot(frameList.frameArray[i]) == frameList.frameArray[0];
    if (!oneHierarchy) {
        RefuseRead("the frame list is empty or holds more than one hierarchy");
        // The clump has no frame yet, so destroying it would not reach these frames; they must go
        // separately.
        DestroyFrameRoots(&frameList);
        QpClumpDestroy(clump);
        return nullptr;
    }
    // From here the clump owns the hierarchy, and frameList serves only to turn indices into
    // frames.
    QpClumpSetFrame(clump, frameList.frameArray[0]);

    GeometryList geomList;
    bool ok = QvStreamFindChunk(stream, qvID_GEOMETRYLIST, nullptr, nullptr) &&
              GeometryListStreamRead(stream, &geomList) != nullptr;
    if (!ok) {
        // Gives the shared cleanup below an empty list to work on, whichever step failed.
        geomList = {};
        QVERROR(qpWORLDERRORID, E_QV_READ);
    }
    for (int32_t i = 0; ok && i < info.numAtomics; ++i) {
        QpAtomic* atomic = nullptr;
        if (QvStreamFindChunk(stream, qvID_ATOMIC, nullptr, nullptr))
            atomic = ClumpAtomicStreamRead(stream, &frameList, &geomList);
        if (atomic == nullptr) {
            QVERROR(qpWORLDERRORID, E_QV_READ);
            ok = false;
            break;
        }
        // Added before the next atomic is read, so a later failure destroys this one along with
        // the clump.
        QpClumpAddAtomic(clump, atomic);
    }
    for (int32_t i = 0; ok && i < info.numLights; ++i) {
        int32_t frameIndex = -1;
        QpLight* light = nullptr;
        // The frame index is tested before the light is read, so a bad index leaves no light to
        // dispose of.
        if (ReadIndexStruct(stream, &frameIndex) && frameIndex >= 0 &&
            frameIndex < frameList.numFrames &&
            QvStreamFindChunk(stream, qvID_LIGHT, nullptr, nullptr))
            light = QpLightStreamRead(stream);
        if (light == nullptr) {
            RefuseRead("a light entry is missing, short or names a frame outside the list");
            ok = false;
            break;
        }
        QpLightSetFrame(light, frameList.frameArray[frameIndex]);
        QpClumpAddLight(clump, light);
    }
    for (int32_t i = 0; ok && i < info.numCameras; ++i) {
        int32_t frameIndex = -1;
        QvCamera* camera = nullptr;
        // Same order as for lights: the index first, then the camera, which is created only if its
        // frame exists.
        if (ReadIndexStruct(stream, &frameIndex) && frameIndex >= 0 &&
            frameIndex < frameList.numFrames &&
            QvStreamFindChunk(stream, qvID_CAMERA, nullptr, nullptr))
            camera = QvCameraStreamRead(stream);
        if (camera == nullptr) {
            RefuseRead("a camera entry is missing, short or names a frame outside the list");
            ok = false;
            break;
        }
        QvCameraSetFrame(camera, frameList.frameArray[frameIndex]);
        QpClumpAddCamera(clump, camera);
    }
    // Drops the list's references. The atomics keep theirs, while a geometry that nothing else
    // refers to is freed here.
    GeometryListDeinitialize(&geomList);
    _qvFrameListDeinitialize(&frameList);
    // Comes last to match the writer, so clump plug-ins read their data with the atomics, lights
    // and cameras already attached.
    if (ok && _qvPluginRegistryReadDataChunks(&clumpTKList, stream, clump) == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        ok = false;
    }
    if (!ok) {
        // The common exit for failures since the frames were attached; it takes the frames and the
        // objects added so far with it.
        QpClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

// Must agree with _qpWriteAtomicRights, so both work from the same pipeline pointer, which is null
// for an atomic on the default pipeline.
int32_t _qpSizeAtomicRights(const void* atomic, int32_t /*offset*/, int32_t /*size*/) {
    return _qpRightsSize(static_cast<const QpAtomic*>(atomic)->pipeline);
}

QvStream* _qpWriteAtomicRights(QvStream* stream, int32_t /*length*/, const void* atomic,
                               int32_t /*offset*/, int32_t /*size*/) {
    return _qpRightsWrite(stream, static_cast<const QpAtomic*>(atomic)->pipeline);
}

// Stores into the file-level record rather than the atomic, because the rights callback has to
// wait for the rest of the plug-in data. ClumpAtomicStreamRead clears the record beforehand and
// acts on it afterwards.
QvStream* _qpReadAtomicRights(QvStream* stream, int32_t length, void* /*atomic*/,
                              int32_t /*offset*/, int32_t /*size*/) {
    return _qpRightsRead(stream, length, &atomicRights);
}

// 2D objects: the shared record, its accessors, the dispatch of the generic
// operations to the four kinds, copies and the base part of every stream.
#include "vandre/tool/2d/qz2dobject.h"

#include <cstring>

#include "common/byteorder.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvmatrixstream.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dpriv.h"
#include "vandre/tool/2d/qz2dscene.h"
#include "vandre/tool/2d/qz2dshape.h"
#include "vandre/tool/2d/qz2dstr.h"

namespace {

// Keeps what the four kinds of 2D object have in common and routes the generic operations, by the
// record's type, to the functions of its kind. Records come from a free list in the toolkit state,
// so _qz2dObjectOpen has to succeed before the first is created. Setters that change the MTM or
// the colours just mark the record dirty; _qz2dObjectPushTransform later works out the LTM and
// clears its mark. Reading from a stream takes two calls in a fixed order, because the base part
// supplies the type by which the second call finds the kind's reader.
constexpr uint32_t kObjectsPerBlock = 32;
constexpr uint32_t kObjectBlocksInAdvance = 1;
constexpr uint32_t kObjectAlignment = 16;
constexpr float kOffsetScale = 255.0f;

// The record's matrices are aligned to 16; so is every record the list gives.
static_assert(alignof(Qz2dObject) == 16);

void ReportType(int32_t type) {
    QVMESSAGE(type == qz2DOBJECTTYPENONE ? "Object lacks type" : "Unrecognized 2D object type");
    (void)type;
}

// Relies on the kinds having consecutive values, 1 to 4; a kind added after the last must move the
// upper bound, or its streams are refused.
bool KnownType(int32_t type) {
    return type >= qz2DOBJECTTYPESCENE && type <= qz2DOBJECTTYPEOBJECTSTRING;
}

// Writes src into a memory stream and reads it back into dst: the copy of
// the kinds that hold only what their stream holds. Both streams are closed
// and the memory freed on every path.
Qz2dObject* CopyThroughStream(Qz2dObject* dst, const Qz2dObject* src) {
    QvMemoryBlock block = {nullptr, 0};
    QvStream* out = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &block);
    QVASSERT(out != nullptr);
    if (out == nullptr) return nullptr;
    // This one call writes the base part and the kind's data, while reading them back takes two
    // calls.
    const bool written = _qz2dObjectStreamWrite(src, out, nullptr) != nullptr;
    // The close hands the written buffer over in block, so it has to come before the read stream
    // is opened on that block.
    QvStreamClose(out, &block);
    Qz2dObject* result = nullptr;
    if (written) {
        if (QvStream* in = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block)) {
            // The base read must come first: it sets dst->type, on which the second read
            // dispatches.
            if (_qz2dObjectBaseStreamReadTo(dst, in) != nullptr &&
                _qz2dObjectStreamReadTo(dst, in, nullptr) != nullptr)
                result = dst;
            QvStreamClose(in, nullptr);
        }
    }
    if (block.base != nullptr) QvFree(block.base);
    return result;
}

}  // namespace

bool _qz2dObjectOpen() {
    qz2dToolkitState.objectFreeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(Qz2dObject), kObjectsPerBlock, kObjectAlignment, kObjectBlocksInAdvance, nullptr,
        qz2dHINTOBJECTFREELIST);
    return qz2dToolkitState.objectFreeList != nullptr;
}

// Works after a failed open and when called twice, since the pointer is tested and then cleared.
// Records from the list must not be used afterwards.
bool _qz2dObjectClose() {
    if (qz2dToolkitState.objectFreeList != nullptr)
        QvFreeListDestroy(qz2dToolkitState.objectFreeList);
    qz2dToolkitState.objectFreeList = nullptr;
    return true;
}

int32_t Qz2dObjectGetObjectType(const Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object", qz2DOBJECTTYPENONE);
    return object->type;
}

// The four kind tests take null as an ordinary "no", where the accessors below report it as a
// failed requirement.
bool Qz2dObjectIsScene(const Qz2dObject* object) {
    return object != nullptr && object->type == qz2DOBJECTTYPESCENE;
}
bool Qz2dObjectIsShape(const Qz2dObject* object) {
    return object != nullptr && object->type == qz2DOBJECTTYPESHAPE;
}
bool Qz2dObjectIsPickRegion(const Qz2dObject* object) {
    return object != nullptr && object->type == qz2DOBJECTTYPEPICKREGION;
}
bool Qz2dObjectIsObjectString(const Qz2dObject* object) {
    return object != nullptr && object->type == qz2DOBJECTTYPEOBJECTSTRING;
}

int32_t Qz2dObjectGetDepth(const Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object", 0);
    return object->depth;
}

// Stores the number only; a scene that keeps its children in depth order is not told from here.
Qz2dObject* Qz2dObjectSetDepth(Qz2dObject* object, int32_t depth) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    object->depth = depth;
    return object;
}

Qz2dObject* Qz2dObjectSetVisible(Qz2dObject* object, int32_t visible) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    if (visible == 1)
        object->flag |= Qz2dObjectVisible;
    else
        object->flag &= ~Qz2dObjectVisible;
    return object;
}

uint32_t Qz2dObjectIsVisible(const Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object", 0);
    return object->flag & Qz2dObjectVisible;
}

// Gives the live matrix, not a copy. Code that edits it through this pointer has to call
// Qz2dObjectMTMChanged afterwards, or a clean LTM goes on being used with the old transform.
QvMatrix* Qz2dObjectGetMTM(Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    return &object->MTM;
}

// Holds the result of the last rebuild: identity after _qz2dObjectInit, and out of date while
// Qz2dObjectDirtyLTM is set.
QvMatrix* Qz2dObjectGetLTM(Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    return &object->LTM;
}

Qz2dObject* Qz2dObjectSetMTM(Qz2dObject* object, const QvMatrix* matrix) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    QZ2DCHECK(matrix != nullptr, "matrix", nullptr);
    QvMatrixCopy(&object->MTM, matrix);
    object->flag |= Qz2dObjectDirtyLTM;
    return object;
}

Qz2dObject* Qz2dObjectApplyCTM(Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    // Without a current matrix the object keeps its MTM and its flags.
    const QvMatrix* top = _qz2dCTMGetDirect();
    if (top == nullptr) return nullptr;
    return Qz2dObjectSetMTM(object, top);
}

void Qz2dObjectMTMChanged(Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object");
    object->flag |= Qz2dObjectDirtyLTM;
}

Qz2dObject* Qz2dObjectMTMSetIdentity(Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    QvMatrixSetIdentity(&object->MTM);
    object->flag |= Qz2dObjectDirtyLTM;
    return object;
}

Qz2dObject* Qz2dObjectMTMScale(Qz2dObject* object, float sx, float sy) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    const QvV3d scale = {sx, sy, 1.0f};
    // Combined in front of what the MTM already does: with a translation by 10 in place, a scale
    // by 2 takes x = 1 to 2 and then to 12, not to 22. The z factor of 1 leaves depth alone.
    QvMatrixScale(&object->MTM, &scale, qvCOMBINE_PRE);
    object->flag |= Qz2dObjectDirtyLTM;
    return object;
}

Qz2dObject* Qz2dObjectMTMTranslate(Qz2dObject* object, float tx, float ty) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    const QvV3d translation = {tx, ty, 0.0f};
    QvMatrixTranslate(&object->MTM, &translation, qvCOMBINE_PRE);
    object->flag |= Qz2dObjectDirtyLTM;
    return object;
}

Qz2dObject* Qz2dObjectMTMRotate(Qz2dObject* object, float angle) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    // Turning about z keeps the object in its 2D plane.
    const QvV3d axis = {0.0f, 0.0f, 1.0f};
    QvMatrixRotate(&object->MTM, &axis, angle, qvCOMBINE_PRE);
    object->flag |= Qz2dObjectDirtyLTM;
    return object;
}

// Writing through this pointer does not set Qz2dObjectDirtyColor; Qz2dObjectSetColorMultiplier
// does.
QvRGBAReal* Qz2dObjectGetColorMultiplier(Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    return &object->colorMult;
}

Qz2dObject* Qz2dObjectSetColorMultiplier(Qz2dObject* object, const QvRGBAReal* multCol) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    QZ2DCHECK(multCol != nullptr, "multCol", nullptr);
    object->colorMult = *multCol;
    object->flag |= Qz2dObjectDirtyColor;
    return object;
}

const QvRGBAReal* Qz2dObjectGetColorOffset(const Qz2dObject* object) {
    static QvRGBAReal offset;
    QZ2DCHECK(object != nullptr, "object", nullptr);
    // Undoes the scaling of Qz2dObjectSetColorOffset: a stored 127.5 comes back as about 0.5.
    constexpr float kInverse = 1.0f / kOffsetScale;
    offset = QvRGBAReal{object->colorOffs.red * kInverse, object->colorOffs.green * kInverse,
                        object->colorOffs.blue * kInverse, object->colorOffs.alpha * kInverse};
    return &offset;
}

Qz2dObject* Qz2dObjectSetColorOffset(Qz2dObject* object, const QvRGBAReal* oofsCol) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    QZ2DCHECK(oofsCol != nullptr, "oofsCol", nullptr);
    // An offset of 0.5 is stored as 127.5. Nothing is clamped, so negative offsets and those above
    // 1 keep their value.
    object->colorOffs = QvRGBAReal{oofsCol->red * kOffsetScale, oofsCol->green * kOffsetScale,
                                   oofsCol->blue * kOffsetScale, oofsCol->alpha * kOffsetScale};
    object->flag |= Qz2dObjectDirtyColor;
    return object;
}

Qz2dObject* Qz2dObjectCopy(Qz2dObject* dst, const Qz2dObject* src) {
    QZ2DCHECK(src != nullptr, "src", nullptr);
    if (dst == src) return dst;
    const bool fresh = dst == nullptr;
    if (fresh) {
        dst = _qz2dObjectCreate();
        if (dst == nullptr) return nullptr;
        // A record from the free list has no defined contents yet. Type none is enough here,
        // because _qz2dObjectCopy dispatches on the type of src.
        _qz2dObjectInit(dst, qz2DOBJECTTYPENONE);
    } else {
        // Releases the old kind data before the copy overwrites its pointers; the record itself
        // stays at its address, so pointers to dst remain good.
        _qz2dObjectDestruct(dst);
    }
    if (_qz2dObjectCopy(dst, src) != nullptr) return dst;
    if (fresh) {
        // Gives back the record alone, with no kind destructor run, so a failed _qz2dObjectCopy
        // must leave nothing owned in a fresh dst.
        _qz2dObjectDestroyAfterRealloc(dst);
    } else {
        _qz2dObjectDestruct(dst);
    }
    return nullptr;
}

// The fields are not set here; _qz2dObjectInit has to follow before the record is used.
Qz2dObject* _qz2dObjectCreate() {
    auto* object = Qz2dAlloc<Qz2dObject>(qz2dToolkitState.objectFreeList, qz2dHINTOBJECT);
    QVASSERT(object != nullptr);
    return object;
}

// Overwrites the kind data without releasing it, so this is for new records or ones already
// destructed. The zeroed data gives the kind null pointers and zero counts to start from.
Qz2dObject* _qz2dObjectInit(Qz2dObject* object, int32_t type) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    object->type = type;
    object->depth = qz2dOBJECTINITIALDEPTH;
    object->flag = qz2dOBJECTINITIALFLAGS;
    QvMatrixSetIdentity(&object->MTM);
    QvMatrixSetIdentity(&object->LTM);
    object->colorMult = QvRGBAReal{1.0f, 1.0f, 1.0f, 1.0f};
    object->colorOffs = QvRGBAReal{0.0f, 0.0f, 0.0f, 0.0f};
    std::memset(&object->data, 0, sizeof object->data);
    return object;
}

bool _qz2dObjectDestruct(Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object", false);
    bool result = false;
    switch (object->type) {
        case qz2DOBJECTTYPESCENE: result = _qz2dSceneDestruct(object); break;
        case qz2DOBJECTTYPESHAPE: result = _qz2dShapeDestruct(object); break;
        case qz2DOBJECTTYPEPICKREGION: result = _qz2dPickRegionDestruct(object); break;
        case qz2DOBJECTTYPEOBJECTSTRING: result = _qz2dObjectStringDestruct(object); break;
        default: ReportType(object->type); break;
    }
    // Runs for unknown types too, although the result is then false. The type is kept, so a second
    // destruct reaches the same kind's destructor, now with zeroed data; Qz2dObjectCopy does this
    // when copying into a given dst fails.
    std::memset(&object->data, 0, sizeof object->data);
    return result;
}

bool _qz2dObjectDestroy(Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object", false);
    const bool result = _qz2dObjectDestruct(object);
    // The record goes back to the list even if the kind's destructor failed, so the object is gone
    // whatever the result says.
    Qz2dFree(qz2dToolkitState.objectFreeList, object);
    return result;
}

// Moves a record by its bytes. Both records then hold the same owned pointers, so src must not be
// destructed; it is given up through _qz2dObjectDestroyAfterRealloc.
void _qz2dObjectRealloc(Qz2dObject* dst, const Qz2dObject* src) {
    QZ2DCHECK(dst != nullptr && src != nullptr, "dst && src");
    std::memcpy(static_cast<void*>(dst), src, sizeof(Qz2dObject));
}

// Frees the record without releasing its kind data, which after a move belongs to the new record.
void _qz2dObjectDestroyAfterRealloc(Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object");
    Qz2dFree(qz2dToolkitState.objectFreeList, object);
}

// Does not release what dst holds; callers such as Qz2dObjectCopy do that first.
Qz2dObject* _qz2dObjectCopy(Qz2dObject* dst, const Qz2dObject* src) {
    QZ2DCHECK(src != nullptr && dst != nullptr, "src && dst", nullptr);
    QZ2DCHECK(dst != src, "dst!=src", nullptr);
    // A locked source is refused before dst is touched.
    QZ2DCHECK(!(src->flag & Qz2dObjectIsLocked), "!(src->flag & Qz2dObjectIsLocked)", nullptr);
    switch (src->type) {
        case qz2DOBJECTTYPESCENE: return _qz2dSceneCopy(dst, src);
        case qz2DOBJECTTYPESHAPE: return _qz2dShapeCopy(dst, src);
        // These two kinds are copied by way of their streams, so their copies get what a read
        // gives, initial flags included.
        case qz2DOBJECTTYPEPICKREGION:
        case qz2DOBJECTTYPEOBJECTSTRING: return CopyThroughStream(dst, src);
        default: ReportType(src->type); return nullptr;
    }
}

uint32_t _qz2dObjectStreamGetSize(const Qz2dObject* object, const qz2dSceneResourcePool* pool) {
    QZ2DCHECK(object != nullptr, "object", 0);
    switch (object->type) {
        case qz2DOBJECTTYPESCENE: return _qz2dSceneStreamGetSize(object, pool);
        case qz2DOBJECTTYPESHAPE: return _qz2dShapeStreamGetSize(object, pool);
        case qz2DOBJECTTYPEPICKREGION: return _qz2dPickRegionStreamGetSize(object);
        case qz2DOBJECTTYPEOBJECTSTRING: return _qz2dObjectStringStreamGetSize(object);
        default: ReportType(object->type); return 0;
    }
}

const Qz2dObject* _qz2dObjectStreamWrite(const Qz2dObject* object, QvStream* stream,
                                         const qz2dSceneResourcePool* pool) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    switch (object->type) {
        case qz2DOBJECTTYPESCENE: return _qz2dSceneStreamWrite(object, stream, pool);
        case qz2DOBJECTTYPESHAPE: return _qz2dShapeStreamWrite(object, stream, pool);
        case qz2DOBJECTTYPEPICKREGION: return _qz2dPickRegionStreamWrite(object, stream);
        case qz2DOBJECTTYPEOBJECTSTRING: return _qz2dObjectStringStreamWrite(object, stream);
        default: ReportType(object->type); return nullptr;
    }
}

Qz2dObject* _qz2dObjectStreamReadTo(Qz2dObject* object, QvStream* stream,
                                    qz2dSceneResourcePool* pool) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    switch (object->type) {
        case qz2DOBJECTTYPESCENE: return _qz2dSceneStreamReadTo(object, stream, pool);
        case qz2DOBJECTTYPESHAPE: return _qz2dShapeStreamReadTo(object, stream, pool);
        case qz2DOBJECTTYPEPICKREGION: return _qz2dPickRegionStreamReadTo(object, stream);
        case qz2DOBJECTTYPEOBJECTSTRING: return _qz2dObjectStringStreamReadTo(object, stream);
        default:
            // A type read from a stream: 0 is as unknown as any other value.
            QVMESSAGE("Unrecognized 2D object type");
            return nullptr;
    }
}

// The multiplier and offset go to scenes and shapes; pick regions and object strings are called
// without them.
Qz2dObject* _qz2dObjectRender(Qz2dObject* object, const QvRGBAReal* multiplier,
                              const QvRGBAReal* offset) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    switch (object->type) {
        case qz2DOBJECTTYPESCENE: return _qz2dSceneRenderChild(object, multiplier, offset);
        case qz2DOBJECTTYPESHAPE: return _qz2dShapeRenderChild(object, multiplier, offset);
        case qz2DOBJECTTYPEPICKREGION: return _qz2dPickRegionRender(object);
        case qz2DOBJECTTYPEOBJECTSTRING: return Qz2dObjectStringRender(object);
        // Answers the object, so a record without a type does not look like a failed draw to the
        // caller; an unknown type does.
        case qz2DOBJECTTYPENONE: ReportType(object->type); return object;
        default: ReportType(object->type); return nullptr;
    }
}

uint32_t _qz2dObjectBaseStreamGetSize(const Qz2dObject* object) {
    QZ2DCHECK(object != nullptr, "object", 0);
    // The 12 is the header of the matrix chunk, which QvMatrixStreamGetSize is added to. This sum
    // has to match what _qz2dObjectBaseStreamWrite puts out.
    return qz2dOBJECTBASEBYTES + 12 + QvMatrixStreamGetSize(&object->MTM);
}

const Qz2dObject* _qz2dObjectBaseStreamWrite(const Qz2dObject* object, QvStream* stream) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    // Little-endian layout: version at 0, type at 4, depth at 8, then eight floats from 12. The
    // last starts at 12 + 4 * 7 = 40 and ends the record at 44. The colour offset goes out on its
    // stored 0..255 scale.
    uint8_t bytes[qz2dOBJECTBASEBYTES];
    StoreLE32(bytes, FILE_CURRENT_VERSION);
    StoreLE32(bytes + 4, static_cast<uint32_t>(object->type));
    StoreLE32(bytes + 8, static_cast<uint32_t>(object->depth));
    const float colours[8] = {object->colorMult.red, object->colorMult.green,
                              object->colorMult.blue, object->colorMult.alpha,
                              object->colorOffs.red, object->colorOffs.green,
                              object->colorOffs.blue, object->colorOffs.alpha};
    for (int i = 0; i < 8; ++i) StoreReal(bytes + 12 + 4 * i, colours[i]);
    if (QvStreamWrite(stream, bytes, sizeof bytes) == nullptr) return nullptr;
    if (QvMatrixStreamWrite(&object->MTM, stream) == nullptr) return nullptr;
    return object;
}

Qz2dObject* _qz2dObjectBaseStreamReadTo(Qz2dObject* object, QvStream* stream) {
    QZ2DCHECK(object != nullptr, "object", nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    uint8_t bytes[qz2dOBJECTBASEBYTES];
    if (QvStreamRead(stream, bytes, sizeof bytes) != sizeof bytes) {
        QVMESSAGE("Qz2dObject chunk ends inside its %u-byte record\n", qz2dOBJECTBASEBYTES);
        return nullptr;
    }
    const uint32_t version = LoadLE32(bytes);
    // Accepted versions run from FILE_CURRENT_VERSION, the one the write stores, up to
    // FILE_LAST_SUPPORTED_VERSION, both included.
    if (version > FILE_LAST_SUPPORTED_VERSION || version < FILE_CURRENT_VERSION) {
        QVCHECKREPORT_(
            "sObject.version <= FILE_LAST_SUPPORTED_VERSION && sObject.version >= FILE_CURRENT_VERSION");
        QVMESSAGE("Qz2dObject Unsupported Version %d\n", static_cast<int>(version));
        return nullptr;
    }
    // Read into a local, and before the first assignment to the object, so that a short record, a
    // refused version or a missing matrix leaves the object as it was.
    QvMatrix mtm;
    if (!QvStreamFindChunk(stream, qvID_MATRIX, nullptr, nullptr) ||
        QvMatrixStreamRead(stream, &mtm) == nullptr)
        return nullptr;
    float colours[8];
    for (int i = 0; i < 8; ++i) colours[i] = LoadReal(bytes + 12 + 4 * i);
    object->type = static_cast<int32_t>(LoadLE32(bytes + 4));
    object->depth = static_cast<int32_t>(LoadLE32(bytes + 8));
    object->colorMult = QvRGBAReal{colours[0], colours[1], colours[2], colours[3]};
    object->colorOffs = QvRGBAReal{colours[4], colours[5], colours[6], colours[7]};
    QvMatrixCopy(&object->MTM, &mtm);
    // Flags are not in the stream: whatever the written object had, the one read is visible and
    // unlocked, with its LTM to be rebuilt. The kind data is not touched here.
    object->flag = qz2dOBJECTINITIALFLAGS;
    // By now the other fields are already replaced. Type none keeps the foreign number out of
    // later dispatches.
    if (!KnownType(object->type)) {
        QVMESSAGE("Unrecognized 2D object type");
        object->type = qz2DOBJECTTYPENONE;
        return nullptr;
    }
    return object;
}

// On success the object's matrix is on top of the CTM stack by either path, and the caller has one
// entry to pop.
bool _qz2dObjectPushTransform(Qz2dObject* object, bool* rebuilt) {
    *rebuilt = false;
    if (object->flag & Qz2dObjectDirtyLTM) {
        // On failure the dirty mark stays, so a later call tries the rebuild again.
        if (!_qz2dCTMPush(&object->MTM)) return false;
        // After the push the top combines the parent's matrix with this MTM, and that product is
        // what gets cached.
        QvMatrixCopy(&object->LTM, _qz2dCTMGetDirect());
        object->flag &= ~Qz2dObjectDirtyLTM;
        *rebuilt = true;
        return true;
    }
    // The cached LTM contains the parent's transform as it was at the last rebuild, so it holds
    // only while that is unchanged. When a parent reports *rebuilt, its children's LTMs are out of
    // date and need their dirty marks set.
    return _qz2dCTMSet(&object->LTM);
}

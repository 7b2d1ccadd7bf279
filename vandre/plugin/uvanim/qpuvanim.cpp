// The UV animation plug-in: animations and their custom data, the "UVAnim"
// dictionary schema, material slots with their matrices, the per-frame
// update and the material sub-chunk.
#include "vandre/plugin/uvanim/qpuvanim.h"

#include <cstring>
#include <vector>

#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/uvanim/qpuvanimkey.h"
#include "vandre/plugin/uvanim/qpuvanimmodule.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/tool/anim/qzanimkeyframes.h"
#include "vandre/tool/dict/qzdict.h"
#include "vandre/world/qpmaterial.h"

namespace {

// The same plug-in ID is tagged onto both memory hints, but records are hinted as object memory
// and the pool itself as engine memory, since the pool lives from open to close and records come
// and go with animations.
constexpr uint32_t kCustomDataHint = qvMEMHINTOBJECT | qpUVANIMPLUGINID;
constexpr uint32_t kFreeListHint = qvMEMHINTENGINE | qpUVANIMPLUGINID;
// One bit per slot, bit i for slot i; eight slots give 0xFF. The shift needs the slot count to
// stay below 32, and the stream format needs it too, because the whole mask travels in one 32-bit
// word.
constexpr uint32_t kUsedSlotsMask = (1u << QP_UVANIM_MAXSLOTS) - 1;
// A STRUCT chunk header and the slot mask.
constexpr int32_t kMaterialChunkHead = 12 + 4;

// The dictionary handles entries as untyped pointers, so these adapters restore the type. Adding
// and destroying go through the reference count, which lets a dictionary and several materials
// share one animation.
void* EntryAddRef(void* entry) { return QpUVAnimAddRef(static_cast<QpUVAnim*>(entry)); }
void* EntryDestroy(void* entry) {
    QpUVAnimDestroy(static_cast<QpUVAnim*>(entry));
    return nullptr;
}
const char* EntryName(void* entry) { return QpUVAnimGetName(static_cast<QpUVAnim*>(entry)); }
int32_t EntrySize(void* entry) { return QzAnimAnimationStreamGetSize(static_cast<QzAnimAnimation*>(entry)); }
// Declared ahead of its body because the schema initialiser in UVAnimModule needs its address.
void* ReadEntry(QvStream* stream);
void* WriteEntry(void* entry, QvStream* stream) {
    return QzAnimAnimationStreamWrite(static_cast<QzAnimAnimation*>(entry), stream) ? entry : nullptr;
}

// State shared by all callbacks. numInstances above 0 means open has succeeded, and the public
// functions that create or attach animations test it. materialOffset stays -1 until the plug-in is
// attached. The two pool sizes are read only when open creates the pool.
struct UVAnimModule {
    int32_t numInstances = 0;
    int32_t materialOffset = -1;
    int32_t entriesPerBlock = 128;
    int32_t blocksToPreallocate = 1;
    QvFreeList* customData = nullptr;
    // The record the keyframe reader made during the animation read under
    // way: an animation refused after it still has to give it back.
    QpUVAnimCustomData* pendingRecord = nullptr;
    // The initialiser is positional: the callbacks must stay in the order of the schema's fields,
    // with null for those not supplied.
    QzDictSchema schema = {"UVAnim", qpID_UVANIMDICT, qzID_ANIMANIMATION, qpUVANIMDICTMINVERSION,
                           nullptr, nullptr, EntryAddRef, EntryDestroy, EntryName, EntrySize, ReadEntry,
                           nullptr, WriteEntry};
};
UVAnimModule qpUVAnimModule;

// The cast holds only for animations whose custom data was made here. An animation of another
// scheme may carry anything in that field, so check its scheme first.
QpUVAnimCustomData* CustomOf(const QpUVAnim* anim) { return static_cast<QpUVAnimCustomData*>(anim->customData); }

// Answers null while the pool does not exist, that is before open and after close. The record is
// zeroed, so the name is terminated and unmapped nodes point to set 0, but refCount is 0 as well
// and the caller must set it to 1.
QpUVAnimCustomData* NewRecord() {
    if (qpUVAnimModule.customData == nullptr) return nullptr;
    auto* record = static_cast<QpUVAnimCustomData*>(QVSRCGLOBAL(objectAlloc)(qpUVAnimModule.customData, kCustomDataHint));
    if (record != nullptr) std::memset(record, 0, sizeof *record);
    return record;
}

void FreeRecord(QpUVAnimCustomData* record) { QVSRCGLOBAL(objectFree)(qpUVAnimModule.customData, record); }

// The node count the toolkit finds; the map has room for eight.
bool NodesFit(const QpUVAnim* anim) {
    // Reporting a misfit reads the animation's name, so the animation must already have its custom
    // record when it gets here.
    const int32_t numNodes = QzAnimAnimationGetNumNodes(anim);
    if (numNodes >= 1 && numNodes <= QP_UVANIM_MAXSLOTS) return true;
    QVMESSAGE("UV animation '%s' has %d nodes; 1 to %d can be mapped", QpUVAnimGetName(anim), numNodes,
              QP_UVANIM_MAXSLOTS);
    return false;
}

void* ReadEntry(QvStream* stream) {
    // Cleared before the read so that a record left by an earlier read is not taken for this one's
    // and freed a second time.
    qpUVAnimModule.pendingRecord = nullptr;
    QzAnimAnimation* anim = QzAnimAnimationStreamRead(stream);
    QpUVAnimCustomData* record = qpUVAnimModule.pendingRecord;
    // From here on a successful animation owns the record through customData, so the module
    // forgets it. Only when the read gave no animation is the record freed directly.
    qpUVAnimModule.pendingRecord = nullptr;
    if (anim == nullptr) {
        if (record != nullptr) FreeRecord(record);
        return nullptr;
    }
    // This test must come before NodesFit and QpUVAnimDestroy, since both reach through customData
    // as a UV record. A foreign animation is therefore destroyed with the toolkit's own call,
    // which bypasses the reference count.
    if (anim->interpInfo->typeID != qpUVANIMLINEARKEYFRAMEID && anim->interpInfo->typeID != qpUVANIMPARAMKEYFRAMEID) {
        QVMESSAGE("Animation of scheme 0x%X in a UV animation dictionary", anim->interpInfo->typeID);
        QzAnimAnimationDestroy(anim);
        return nullptr;
    }
    // The keyframe reader set the count to 1, so this single destroy frees both the record and the
    // animation.
    if (!NodesFit(anim)) {
        QpUVAnimDestroy(anim);
        return nullptr;
    }
    return anim;
}

// Finds the plug-in's block inside the material by adding the offset that registration returned,
// so it is valid only after a successful attach. It also drops const; readers of a const material
// have to keep their own pointers const.
QpUVAnimMaterialData* DataOf(const QpMaterial* material) {
    return reinterpret_cast<QpUVAnimMaterialData*>(reinterpret_cast<uintptr_t>(material) +
                                                   uintptr_t(qpUVAnimModule.materialOffset));
}

// Builds the pool first and the schema second, and undoes the pool if the schema fails. The
// instance count rises last, so after a failed open the functions that test it still refuse to
// work.
void* UVAnimOpen(void* instance, int32_t, int32_t) {
    qpUVAnimModule.customData = QvFreeListCreateAndPreallocateSpace(
        sizeof(QpUVAnimCustomData), uint32_t(qpUVAnimModule.entriesPerBlock), 4,
        uint32_t(qpUVAnimModule.blocksToPreallocate), nullptr, kFreeListHint);
    if (qpUVAnimModule.customData == nullptr) return nullptr;
    const QzAnimInterpInfo linear = QpUVAnimLinearKeyFrameInterpInfo();
    const QzAnimInterpInfo param = QpUVAnimParamKeyFrameInterpInfo();
    if (QzDictSchemaInit(&qpUVAnimModule.schema) == nullptr) {
        QvFreeListDestroy(qpUVAnimModule.customData);
        qpUVAnimModule.customData = nullptr;
        return nullptr;
    }
    QzAnimRegisterInterpolationScheme(&linear);
    QzAnimRegisterInterpolationScheme(&param);
    ++qpUVAnimModule.numInstances;
    return instance;
}

QzDict* CollectDict(QzDict* dict, void* data) {
    static_cast<std::vector<QzDict*>*>(data)->push_back(dict);
    return dict;
}

// With no successful open there is nothing to take down, and the call just passes the instance
// through.
void* UVAnimClose(void* instance, int32_t, int32_t) {
    if (qpUVAnimModule.numInstances == 0) return instance;
    --qpUVAnimModule.numInstances;
    // The dictionaries are gathered first and destroyed afterwards, because destroying one during
    // the walk would change the list being walked. They must go before the schema that holds their
    // entry callbacks, and before the pool, because destroying an entry gives its record back to
    // that pool.
    std::vector<QzDict*> dictionaries;
    QzDictSchemaForAllDictionaries(&qpUVAnimModule.schema, CollectDict, &dictionaries);
    for (QzDict* dict : dictionaries) QzDictDestroy(dict);
    QzDictSchemaDestruct(&qpUVAnimModule.schema);
    QvFreeListDestroy(qpUVAnimModule.customData);
    qpUVAnimModule.customData = nullptr;
    return instance;
}

// Makes an interpolator sized for the animation's nodes but takes no reference on the animation.
// Each caller settles that itself: QpMaterialSetUVAnim and UVAnimCopy add one once nothing more
// can fail for the slot, while UVAnimRead hands over the one it already holds.
QzAnimInterpolator* NewSlotInterpolator(QpUVAnim* anim) {
    if (!NodesFit(anim)) return nullptr;
    QzAnimInterpolator* interp = QzAnimInterpolatorCreate(QzAnimAnimationGetNumNodes(anim), qpUVANIMKEYFRAMESIZE);
    if (interp == nullptr) return nullptr;
    if (!QzAnimInterpolatorSetCurrentAnim(interp, anim)) {
        QzAnimInterpolatorDestroy(interp);
        return nullptr;
    }
    return interp;
}

// A filled slot owns its interpolator and one reference on the animation it plays. The animation
// is fetched before the interpolator that points to it goes. Taking the slot by reference lets it
// be cleared here, so a second call does nothing.
void ReleaseSlot(QzAnimInterpolator*& slot) {
    if (slot == nullptr) return;
    if (QzAnimAnimation* anim = QzAnimInterpolatorGetCurrentAnim(slot)) QpUVAnimDestroy(anim);
    QzAnimInterpolatorDestroy(slot);
    slot = nullptr;
}

// uvMatrix[c] exists exactly when some slot's animation sends a node to set c.
QpUVAnimMaterialData* _qpUVAnimCreateConsistantMatrices(QpUVAnimMaterialData* matExt) {
    // Call this after slots change. Existing matrices that are still needed are kept, so pointers
    // to them stay good; new ones start as identity. An animation with two nodes mapped {0, 1}
    // gives both matrices, and one mapped {1, 1} only uvMatrix[1]. Null means a matrix could not
    // be made, and the changes up to then remain.
    QVCHECK(matExt, nullptr);
    for (uint32_t c = 0; c < 2; ++c) {
        bool used = false;
        for (QzAnimInterpolator* interp : matExt->slot) {
            if (interp == nullptr || interp->pCurrentAnim == nullptr) continue;
            const QpUVAnimCustomData* custom = CustomOf(interp->pCurrentAnim);
            // Only the first numNodes map entries count. The others are 0 by default and would
            // otherwise make set 0 look used.
            for (int32_t node = 0; node < interp->numNodes && node < QP_UVANIM_MAXSLOTS; ++node)
                used = used || custom->nodeToUVChannelMap[node] == c;
        }
        if (used && matExt->uvMatrix[c] == nullptr) {
            if ((matExt->uvMatrix[c] = QvMatrixCreate()) == nullptr) return nullptr;
            QvMatrixSetIdentity(matExt->uvMatrix[c]);
        } else if (!used && matExt->uvMatrix[c] != nullptr) {
            QvMatrixDestroy(matExt->uvMatrix[c]);
            matExt->uvMatrix[c] = nullptr;
        }
    }
    return matExt;
}

// Null in every slot and matrix is the empty state that the destructor, the copy and the reader
// test for.
void* UVAnimConstructor(void* object, int32_t offset, int32_t) {
    auto* data = reinterpret_cast<QpUVAnimMaterialData*>(static_cast<uint8_t*>(object) + offset);
    *data = QpUVAnimMaterialData{};
    return object;
}

// Pointers are nulled as they are released, which leaves the block in the same empty state the
// constructor makes.
void* UVAnimDestructor(void* object, int32_t offset, int32_t) {
    auto* data = reinterpret_cast<QpUVAnimMaterialData*>(static_cast<uint8_t*>(object) + offset);
    for (QvMatrix*& matrix : data->uvMatrix) {
        if (matrix != nullptr) QvMatrixDestroy(matrix);
        matrix = nullptr;
    }
    for (QzAnimInterpolator*& slot : data->slot) ReleaseSlot(slot);
    return object;
}

// Each used slot gets an interpolator of its own playing the same animation
// at the same state, and the matrices are brought in line, so that a copied
// material animates as its source does.
void* UVAnimCopy(void* destination, const void* source, int32_t offset, int32_t) {
    // Slots that are empty in the source are skipped, so whatever the destination holds there
    // stays.
    auto* to = reinterpret_cast<QpUVAnimMaterialData*>(static_cast<uint8_t*>(destination) + offset);
    const auto* from = reinterpret_cast<const QpUVAnimMaterialData*>(static_cast<const uint8_t*>(source) + offset);
    for (int32_t i = 0; i < QP_UVANIM_MAXSLOTS; ++i) {
        const QzAnimInterpolator* in = from->slot[i];
        if (in == nullptr || in->pCurrentAnim == nullptr) continue;
        QzAnimInterpolator* out = NewSlotInterpolator(in->pCurrentAnim);
        // The new interpolator is given the source's time before its state is copied. Until both
        // steps succeed it has no reference on the animation, so on failure it is destroyed
        // directly, while slots filled earlier go through ReleaseSlot, which also drops their
        // references.
        if (out == nullptr || !QzAnimInterpolatorSetCurrentTime(out, in->currentTime) ||
            !QzAnimInterpolatorCopy(out, in)) {
            if (out != nullptr) QzAnimInterpolatorDestroy(out);
            for (QzAnimInterpolator*& slot : to->slot) ReleaseSlot(slot);
            return nullptr;
        }
        // The reference is added only once the slot holds the new interpolator, which pairs it
        // with the one ReleaseSlot will drop. The source's own reference keeps the animation alive
        // in between.
        ReleaseSlot(to->slot[i]);
        to->slot[i] = out;
        QpUVAnimAddRef(in->pCurrentAnim);
    }
    return _qpUVAnimCreateConsistantMatrices(to) != nullptr ? destination : nullptr;
}

// Size and write both count through here, so the announced length and the bytes written agree.
// Slots 0 and 2 in use give mask 0x5 and the answer 2.
int32_t UsedSlots(const QpUVAnimMaterialData* data, uint32_t* mask) {
    int32_t used = 0;
    *mask = 0;
    for (int32_t i = 0; i < QP_UVANIM_MAXSLOTS; ++i) {
        if (data->slot[i] == nullptr) continue;
        *mask |= 1u << i;
        ++used;
    }
    return used;
}

// A material without animations answers 0. Otherwise the size is 16 bytes plus one fixed-length
// name per used slot, so two slots give 16 plus two names.
int32_t UVAnimSize(const void* object, int32_t offset, int32_t) {
    uint32_t mask = 0;
    const int32_t used = UsedSlots(reinterpret_cast<const QpUVAnimMaterialData*>(static_cast<const uint8_t*>(object) + offset), &mask);
    return used == 0 ? 0 : kMaterialChunkHead + int32_t(qpUVANIMNAMESIZE) * used;
}

QvStream* UVAnimWrite(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    const auto* data = reinterpret_cast<const QpUVAnimMaterialData*>(static_cast<const uint8_t*>(object) + offset);
    uint32_t mask = 0;
    const int32_t used = UsedSlots(data, &mask);
    // The header's length leaves out its own 12 bytes: it covers the 4-byte mask and the names,
    // where UVAnimSize counts the header too.
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, 4 + qpUVANIMNAMESIZE * uint32_t(used),
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    const int32_t word = int32_t(mask);
    if (QvStreamWriteInt32(stream, &word, sizeof word) == nullptr) return nullptr;
    // Names follow in rising slot order with no slot number of their own; the reader matches them
    // to the set bits of the mask in the same order. Only the name is stored, so the animation has
    // to be found again in a dictionary on reading.
    for (const QzAnimInterpolator* interp : data->slot) {
        if (interp == nullptr) continue;
        if (QvStreamWrite(stream, CustomOf(interp->pCurrentAnim)->name, qpUVANIMNAMESIZE) == nullptr) return nullptr;
    }
    return stream;
}

// The stand-by animation of a name the dictionary does not hold: one node on
// set 0 holding the identity, so the material loads and nothing moves.
QpUVAnim* CreateDummyAnim(const char* name) {
    const uint32_t map[QP_UVANIM_MAXSLOTS] = {0};
    // Two keyframes, at times 0 and 1, span the duration of 1.0 for the single node. The second is
    // initialised with the first as its predecessor, so the first must be set up before it.
    QpUVAnim* anim = QpUVAnimCreate(name, 1, 2, 1.0f, map, qpUVANIMLINEARKEYFRAMES);
    if (anim == nullptr) return nullptr;
    QvMatrix identity;
    QvMatrixSetIdentity(&identity);
    auto* first = reinterpret_cast<QpUVAnimKeyFrame*>(qzanim::KeyFrame(anim, 0));
    auto* second = reinterpret_cast<QpUVAnimKeyFrame*>(qzanim::KeyFrame(anim, 1));
    QpUVAnimKeyFrameInit(anim, first, nullptr, 0.0f, &identity);
    QpUVAnimKeyFrameInit(anim, second, first, 1.0f, &identity);
    return anim;
}

// Whichever way it succeeds, the caller gets one reference to release: an entry found in the
// dictionary has its count raised, and a stand-by animation is born with a count of 1. Null means
// the name could not be read or memory ran out.
QpUVAnim* _qvStreamReadSingleUVAnim(QvStream* stream) {
    char name[qpUVANIMNAMESIZE];
    if (QvStreamRead(stream, name, qpUVANIMNAMESIZE) != qpUVANIMNAMESIZE) {
        QVERROR(qpUVANIMPLUGINID, E_QV_READ);
        return nullptr;
    }
    // The name comes from the stream, so its last byte is forced to zero before it is used as
    // text.
    name[qpUVANIMNAMESIZE - 1] = '\0';
    if (QzDict* dict = QzDictSchemaGetCurrentDict(&qpUVAnimModule.schema)) {
        if (auto* anim = static_cast<QpUVAnim*>(QzDictFindNamedEntry(dict, name))) return QpUVAnimAddRef(anim);
        QVMESSAGE("UV anim '%s' not found in current UV anim dictionary", name);
    } else {
        QVMESSAGE("No current UV animation dictionary; could not locate anim '%s' to link to material", name);
    }
    return CreateDummyAnim(name);
}

QvStream* UVAnimRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    // The records and the schema exist only between open and close, so nothing can be read outside
    // that time.
    QVCHECK(qpUVAnimModule.numInstances > 0, nullptr);
    auto* data = reinterpret_cast<QpUVAnimMaterialData*>(static_cast<uint8_t*>(object) + offset);
    uint32_t size = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &size, nullptr)) return nullptr;
    int32_t word = 0;
    if (size < 4 || QvStreamReadInt32(stream, &word, sizeof word) == nullptr) {
        QVMESSAGE("UV animation sub-chunk of %u bytes holds no slot mask", size);
        return nullptr;
    }
    const uint32_t mask = uint32_t(word);
    const uint32_t used = uint32_t(__builtin_popcount(mask));
    // Three things must hold: no bit beyond the slots, room for the mask and a name per set bit,
    // and a STRUCT chunk that fits with its 12-byte header in the length given. Mask 0x5 needs 4
    // bytes plus two names. The sums are made in 64 bits so that a huge size cannot wrap round,
    // and a negative length counts as 0.
    if ((mask & ~kUsedSlotsMask) != 0 || 4 + uint64_t(used) * qpUVANIMNAMESIZE > size ||
        uint64_t(size) + 12 > uint64_t(length > 0 ? length : 0)) {
        QVMESSAGE("UV animation sub-chunk: slot mask 0x%X does not fit its %u bytes or the %d slots", mask, size,
                  QP_UVANIM_MAXSLOTS);
        QVERROR(qpUVANIMPLUGINID, E_QV_READ);
        return nullptr;
    }
    for (int32_t i = 0; i < QP_UVANIM_MAXSLOTS; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        QpUVAnim* anim = _qvStreamReadSingleUVAnim(stream);
        if (anim == nullptr) return nullptr;
        // A slot that is already filled makes the read fail instead of being replaced. On any
        // failure here the reference just obtained is dropped; slots filled earlier in the loop
        // keep theirs for the destructor to release.
        QzAnimInterpolator* interp = data->slot[i] == nullptr ? NewSlotInterpolator(anim) : nullptr;
        if (interp == nullptr) {
            QpUVAnimDestroy(anim);
            return nullptr;
        }
        // The slot takes over the reference from _qvStreamReadSingleUVAnim, so no further one is
        // added.
        data->slot[i] = interp;
    }
    // Bytes the mask did not call for are passed over.
    const uint32_t rest = size - 4 - used * qpUVANIMNAMESIZE;
    if (rest > 0 && QvStreamSkip(stream, rest) == nullptr) return nullptr;
    return _qpUVAnimCreateConsistantMatrices(data) != nullptr ? stream : nullptr;
}

}  // namespace

// The bytes must hold the full name field followed by one 4-byte map entry per slot. Map values
// are taken as they come, without a range check; code that indexes matrices with them has to test
// them.
bool _qpUVAnimCustomDataFromBytes(QzAnimAnimation* animation, const uint8_t* bytes) {
    QpUVAnimCustomData* record = NewRecord();
    if (record == nullptr) return false;
    std::memcpy(record->name, bytes, qpUVANIMNAMESIZE);
    record->name[qpUVANIMNAMESIZE - 1] = '\0';
    for (int32_t i = 0; i < QP_UVANIM_MAXSLOTS; ++i) {
        const uint8_t* at = bytes + qpUVANIMNAMESIZE + 4 * i;
        // Built byte by byte, low byte first, so the result does not depend on the machine's byte
        // order: 2C 01 00 00 gives 300.
        record->nodeToUVChannelMap[i] = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    }
    record->refCount = 1;
    animation->customData = record;
    // Noted for ReadEntry, which must free the record if the rest of the animation fails to read.
    qpUVAnimModule.pendingRecord = record;
    return true;
}

// Writes the layout that _qpUVAnimCustomDataFromBytes takes apart: the full fixed-length name,
// then the whole map, including entries of nodes the animation does not have.
QvStream* _qpUVAnimCustomDataStreamWrite(QvStream* stream, const QzAnimAnimation* animation) {
    const QpUVAnimCustomData* custom = CustomOf(animation);
    if (QvStreamWrite(stream, custom->name, qpUVANIMNAMESIZE) == nullptr) return nullptr;
    int32_t map[QP_UVANIM_MAXSLOTS];
    for (int32_t i = 0; i < QP_UVANIM_MAXSLOTS; ++i) map[i] = int32_t(custom->nodeToUVChannelMap[i]);
    return QvStreamWriteInt32(stream, map, sizeof map);
}

// Must run before open. A refused engine plug-in ends it at once; the two material registrations
// are both tried and judged together, a negative offset meaning refusal.
bool QpUVAnimPluginAttach() {
    QVASSERT(qpUVAnimModule.numInstances == 0);
    if (QvEngineRegisterPlugin(0, qpUVANIMPLUGINID, UVAnimOpen, UVAnimClose) < 0) return false;
    qpUVAnimModule.materialOffset = QpMaterialRegisterPlugin(sizeof(QpUVAnimMaterialData), qpUVANIMPLUGINID,
                                                             UVAnimConstructor, UVAnimDestructor, UVAnimCopy);
    const int32_t streamOffset = QpMaterialRegisterPluginStream(qpUVANIMPLUGINID, UVAnimRead, UVAnimWrite, UVAnimSize);
    return qpUVAnimModule.materialOffset >= 0 && streamOffset >= 0;
}

// Takes effect at the next open, because the pool is sized there. A value out of range leaves the
// current setting alone; 0 is allowed for preallocation but not for the block size.
void QpUVAnimSetCustomDataPoolParams(int32_t entriesPerBlock, int32_t blocksToPreallocate) {
    if (entriesPerBlock > 0) qpUVAnimModule.entriesPerBlock = entriesPerBlock;
    if (blocksToPreallocate >= 0) qpUVAnimModule.blocksToPreallocate = blocksToPreallocate;
}

QzDictSchema* QpUVAnimGetDictSchema() { return qpUVAnimModule.numInstances > 0 ? &qpUVAnimModule.schema : nullptr; }

QpUVAnim* QpUVAnimCreate(const char* name, int32_t numNodes, int32_t numFrames, float duration,
                         const uint32_t* nodeIndexToUVChannelMap, QpUVAnimKeyFrameType keyframeType) {
    // Without an open module there is no pool for the record. The map needs at least numNodes
    // entries; later entries of the record stay 0.
    QVCHECK(qpUVAnimModule.numInstances > 0, nullptr);
    QVCHECK(numNodes >= 1, nullptr);
    QVCHECK(numNodes <= QP_UVANIM_MAXSLOTS, nullptr);
    QVCHECK(nodeIndexToUVChannelMap, nullptr);
    int32_t typeID = 0;
    switch (keyframeType) {
    case qpUVANIMLINEARKEYFRAMES: typeID = qpUVANIMLINEARKEYFRAMEID; break;
    case qpUVANIMPARAMKEYFRAMES: typeID = qpUVANIMPARAMKEYFRAMEID; break;
    default: return nullptr;
    }
    QzAnimAnimation* anim = QzAnimAnimationCreate(typeID, numFrames, 0, duration);
    if (anim == nullptr) return nullptr;
    QpUVAnimCustomData* record = NewRecord();
    if (record == nullptr) {
        QzAnimAnimationDestroy(anim);
        return nullptr;
    }
    // Copies at most one character less than the field, and the zeroed record supplies the
    // terminator, so longer names are cut. A null name leaves the name empty.
    if (name != nullptr) std::strncpy(record->name, name, qpUVANIMNAMESIZE - 1);
    for (int32_t i = 0; i < numNodes; ++i) record->nodeToUVChannelMap[i] = nodeIndexToUVChannelMap[i];
    // The caller owns this first reference. Attaching the animation to a material adds another, so
    // the caller still releases its own with QpUVAnimDestroy.
    record->refCount = 1;
    anim->customData = record;
    return anim;
}

// Drops one reference and answers true whether or not it was the last. With a count of 2 the first
// call leaves 1 and the animation lives on; the second frees the record, then the animation. After
// giving up its reference a caller must not use the pointer.
bool QpUVAnimDestroy(QpUVAnim* anim) {
    QVCHECK(anim, false);
    QpUVAnimCustomData* custom = CustomOf(anim);
    if (--custom->refCount > 0) return true;
    FreeRecord(custom);
    QzAnimAnimationDestroy(anim);
    return true;
}

QpUVAnim* QpUVAnimAddRef(QpUVAnim* anim) {
    QVCHECK(anim, nullptr);
    ++CustomOf(anim)->refCount;
    return anim;
}

const char* QpUVAnimGetName(const QpUVAnim* anim) {
    QVCHECK(anim, nullptr);
    return CustomOf(anim)->name;
}

QpMaterial* QpMaterialSetUVAnim(QpMaterial* material, QpUVAnim* anim, int32_t slot) {
    QVCHECK(qpUVAnimModule.numInstances > 0, nullptr);
    QVCHECK(material && anim, nullptr);
    QVCHECK(slot >= 0 && slot < QP_UVANIM_MAXSLOTS, nullptr);
    QpUVAnimMaterialData* data = DataOf(material);
    // A reference to the slot itself, so the new interpolator is already in place when the
    // matrices are brought in line with the slots.
    QzAnimInterpolator*& interp = data->slot[slot];
    if (interp != nullptr) {
        QVMESSAGE("Animation already exists");
        return nullptr;
    }
    if ((interp = NewSlotInterpolator(anim)) == nullptr) return nullptr;
    // On failure the slot is emptied and the matrices are worked out again, which removes one made
    // only for this animation. No reference has been taken yet, so the caller's count is
    // unchanged.
    if (_qpUVAnimCreateConsistantMatrices(data) == nullptr) {
        QzAnimInterpolatorDestroy(interp);
        interp = nullptr;
        _qpUVAnimCreateConsistantMatrices(data);
        return nullptr;
    }
    QpUVAnimAddRef(anim);
    return material;
}

QzAnimInterpolator* QpMaterialUVAnimGetInterpolator(QpMaterial* material, int32_t slot) {
    QVCHECK(material, nullptr);
    QVCHECK(slot >= 0 && slot < QP_UVANIM_MAXSLOTS, nullptr);
    return DataOf(material)->slot[slot];
}

// A plain store: reference counts and matrices stay as they were. The material later destroys
// whatever the slot holds and drops one reference on its animation, so a stored interpolator must
// bring one with it.
QpMaterial* QpMaterialUVAnimSetInterpolator(QpMaterial* material, QzAnimInterpolator* interpolator, int32_t slot) {
    QVCHECK(material, nullptr);
    QVCHECK(slot >= 0 && slot < QP_UVANIM_MAXSLOTS, nullptr);
    DataOf(material)->slot[slot] = interpolator;
    return material;
}

// The matrices are left in place here. At the next update a matrix that no remaining slot drives
// is set to identity.
bool _qpMaterialUVAnimReleaseSlot(QpMaterial* material, int32_t slot) {
    QVCHECK(material, false);
    QVCHECK(slot >= 0 && slot < QP_UVANIM_MAXSLOTS, false);
    ReleaseSlot(DataOf(material)->slot[slot]);
    return true;
}

// Expands to a whole function body, its return included, so nothing may follow it. The call
// argument must use the loop's name interp, and its result is ignored.
#define QPUVANIM_FOR_EACH_SLOT(material, call)                                                               \
    QVCHECK(material, nullptr);                                                                              \
    for (QzAnimInterpolator* interp : DataOf(material)->slot)                                                \
        if (interp != nullptr) call;                                                                         \
    return material

QpMaterial* QpMaterialUVAnimSetCurrentTime(QpMaterial* material, float time) {
    QPUVANIM_FOR_EACH_SLOT(material, QzAnimInterpolatorSetCurrentTime(interp, time));
}

QpMaterial* QpMaterialUVAnimAddAnimTime(QpMaterial* material, float deltaTime) {
    QPUVANIM_FOR_EACH_SLOT(material, QzAnimInterpolatorAddAnimTime(interp, deltaTime));
}

QpMaterial* QpMaterialUVAnimSubAnimTime(QpMaterial* material, float deltaTime) {
    QPUVANIM_FOR_EACH_SLOT(material, QzAnimInterpolatorSubAnimTime(interp, deltaTime));
}
#undef QPUVANIM_FOR_EACH_SLOT

// A slot whose scheme is neither UV scheme gives its transforms through the
// scheme's apply callback as whole matrices.
bool OnlyUVSchemes(const QpUVAnimMaterialData* data) {
    // Empty slots do not count, so a material without animations answers true and takes the affine
    // path.
    for (const QzAnimInterpolator* interp : data->slot) {
        if (interp == nullptr || interp->pCurrentAnim == nullptr) continue;
        const int32_t typeID = interp->pCurrentAnim->interpInfo->typeID;
        if (typeID != qpUVANIMLINEARKEYFRAMEID && typeID != qpUVANIMPARAMKEYFRAMEID) return false;
    }
    return true;
}

// Starts each matrix from identity and puts every node's transform in front of what is there, so
// the later one acts first, the same order ApplyAffine uses.
void ApplyMatrices(QpUVAnimMaterialData* data) {
    for (QvMatrix* matrix : data->uvMatrix)
        if (matrix != nullptr) QvMatrixSetIdentity(matrix);
    QvMatrix transform;
    for (QzAnimInterpolator* interp : data->slot) {
        if (interp == nullptr || interp->pCurrentAnim == nullptr) continue;
        const QzAnimAnimation* anim = interp->pCurrentAnim;
        const uint32_t* map = CustomOf(anim)->nodeToUVChannelMap;
        for (int32_t node = 0; node < interp->numNodes; ++node) {
            const uint32_t c = map[node];
            // Map values may be anything a caller or stream supplied, so a set other than 0 and 1
            // is skipped before it can index uvMatrix.
            if (c >= 2 || data->uvMatrix[c] == nullptr) continue;
            anim->interpInfo->keyFrameApplyCB(&transform, QzAnimInterpolatorGetInterpFrame(interp, node));
            QvMatrixTransform(data->uvMatrix[c], &transform, qvCOMBINE_PRE);
        }
    }
}

// Both UV schemes give 2 x 3 transforms: their products are made in that
// form on the stack and each material matrix is written once, so the update
// neither multiplies whole matrices nor reads back a matrix it just wrote.
void ApplyAffine(QpUVAnimMaterialData* data) {
    _QpUVAnimAffine product[2];
    // Tells whether product[c] holds anything yet. The first transform is stored as it is, which
    // saves a multiplication by identity and keeps the unset product from being read.
    bool touched[2] = {false, false};
    for (const QzAnimInterpolator* interp : data->slot) {
        if (interp == nullptr || interp->pCurrentAnim == nullptr) continue;
        const QzAnimAnimation* anim = interp->pCurrentAnim;
        const uint32_t* map = CustomOf(anim)->nodeToUVChannelMap;
        // All frames of an animation share its scheme, so one test per slot decides which member
        // of the frame's data is read for each node.
        const bool linear = anim->interpInfo->typeID == qpUVANIMLINEARKEYFRAMEID;
        for (int32_t node = 0; node < interp->numNodes; ++node) {
            const uint32_t c = map[node];
            if (c >= 2 || data->uvMatrix[c] == nullptr) continue;
            const auto* frame = static_cast<const QpUVAnimKeyFrame*>(QzAnimInterpolatorGetInterpFrame(interp, node));
            const _QpUVAnimAffine t =
                linear ? _qpUVAnimLinearAffine(frame->data.linear) : _qpUVAnimParamAffine(frame->data.param);
            // Slots go in rising order and nodes within them. If slot 0 gives A and slot 1 gives B
            // for the same set, the product is A first and then B combined with A, so a coordinate
            // passes through B before A.
            product[c] = touched[c] ? _qpUVAnimAffineProduct(t, product[c]) : t;  // the later acts first
            touched[c] = true;
        }
    }
    // A matrix no node reached is reset to identity, otherwise it would keep the transform of an
    // earlier update.
    for (uint32_t c = 0; c < 2; ++c) {
        if (data->uvMatrix[c] == nullptr) continue;
        if (touched[c])
            _qpUVAnimAffineStore(data->uvMatrix[c], product[c]);
        else
            QvMatrixSetIdentity(data->uvMatrix[c]);
    }
}

// Changing the time only moves the interpolators; the matrices follow when this is called. One
// scheme outside the two UV ones sends the whole material down the general path, since all slots
// feed the same two products.
QpMaterial* QpMaterialUVAnimApplyUpdate(QpMaterial* material) {
    QVCHECK(material, nullptr);
    QpUVAnimMaterialData* data = DataOf(material);
    if (OnlyUVSchemes(data))
        ApplyAffine(data);
    else
        ApplyMatrices(data);
    // Passes the matrix pointers themselves, null for a set without a matrix.
    QpMatFXMaterialSetUVTransformMatrices(material, data->uvMatrix[0], data->uvMatrix[1]);
    return material;
}

bool QpMaterialUVAnimExists(const QpMaterial* material) {
    QVCHECK(material, false);
    for (const QzAnimInterpolator* interp : DataOf(material)->slot)
        if (interp != nullptr) return true;
    return false;
}

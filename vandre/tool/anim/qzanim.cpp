// The scheme registry, animations and the animation chunk.
#include "vandre/tool/anim/qzanim.h"

#include <cstddef>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvstream.h"
#include "vandre/tool/anim/qzanimkeyframes.h"

using qzanim::KeyFrame;
using qzanim::KeyFrameIndex;

namespace {

static_assert(sizeof(QzAnimKeyFrameHeader) == sizeof(QzAnimInterpFrameHeader),
              "one size rule serves stored and interpolated keyframes");
// The header of a keyframe on a 32-bit target: one pointer and one float, or
// two pointers.
constexpr int32_t targetKeyFrameHeaderSize = 8;
// Larger than the 32-bit figure wherever pointers are wider; QzAnimKeyFrameNativeSize swaps one
// for the other, because schemes state their sizes with the 32-bit header included.
constexpr int32_t nativeKeyFrameHeaderSize = static_cast<int32_t>(sizeof(QzAnimKeyFrameHeader));
constexpr int32_t keyFrameAlignment = 8;
static_assert(alignof(QzAnimKeyFrameHeader) <= keyFrameAlignment);
// Keyframes begin at animation + 1, so the header's size alone decides their alignment; a field
// added to QzAnimAnimation may call for padding here.
static_assert(sizeof(QzAnimAnimation) % keyFrameAlignment == 0,
              "keyframes start aligned after the animation header");

constexpr uint32_t animHint = qvMEMHINTOBJECT | qzID_ANIMANIMATION;
// The version, type id, keyframe count, flags and duration before the keyframes.
constexpr uint32_t chunkFieldsSize = 20;
// Whatever a scheme writes per keyframe, it carries at least the keyframe's link.
constexpr uint64_t leastStreamBytesPerKeyFrame = 4;

// The registry: slots in registration order. Emptied at every engine stop.
struct AnimModule {
    // Slots below numSchemes are in use. Animations and callers hold pointers to these slots, so
    // entries must not be moved or compacted while the engine runs.
    QzAnimInterpInfo schemes[qzANIMMAXINTERPSCHEMES];
    int32_t numSchemes;
};
AnimModule g_anim = AnimModule{};

struct ErrorText {
    const char* name;
    const char* message;
};

// Indexed directly by error code, so the entries must stay in the numeric order of the E_QZ_ANIM
// codes.
const ErrorText animErrors[] = {
    {"E_QZ_ANIM_INTERP_IDINUSE", "Interpolation scheme ID already in use."},
    {"E_QZ_ANIM_INTERP_BLOCKFULL", "Maximum number of interpolation schemes in use."},
    {"E_QZ_ANIM_INTERP_IDUNKNOWN", "Unregistered interpolation scheme ID."},
    {"E_QV_LAST", "Last Error"},
};

void AnimError(int32_t code, const char* funcName) {
    const QvError error = {qzANIMPLUGINID, code};
    QvErrorSet(&error);
#if QVDEBUG
    _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, funcName, _qzAnimErrorFormat(code));
#else
    (void)funcName;
#endif
}

// The plugin is registered with size 0, so there is no instance data to set up and the instance is
// passed through.
void* AnimOpen(void* instance, int32_t /*offset*/, int32_t /*size*/) { return instance; }

// Schemes are registered again by their modules at the next start.
void* AnimClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    // An animation that outlives this still points at its slot, which now reads as zeros, so its
    // type id and callbacks can no longer be relied on. Destroying it still works, as that only
    // frees its block.
    g_anim = AnimModule{};
    return instance;
}

// Bytes of the whole animation block, or 0 when it does not fit 32 bits.
uint32_t AnimationBytes(const QzAnimInterpInfo* info, int32_t numFrames) {
    // The sum is done in 64 bits because a count and a size near INT32_MAX multiply to about 2^62,
    // which still fits. Neither cast sees a negative value: registration refuses negative sizes
    // and callers check the count first.
    const uint64_t bytes =
        sizeof(QzAnimAnimation) +
        static_cast<uint64_t>(numFrames) * static_cast<uint64_t>(QzAnimKeyFrameNativeSize(info->animKeyFrameSize)) +
        static_cast<uint64_t>(info->customDataSize > 0 ? info->customDataSize : 0);
    return bytes <= UINT32_MAX ? static_cast<uint32_t>(bytes) : 0;
}

// The index of the first keyframe linked to keyframe 0, or -1.
int32_t FirstLinkedToFirst(const QzAnimAnimation* animation) {
    // Links are only compared with the start of the array, not followed, so this can run on links
    // that have not been checked yet.
    for (int32_t i = 0; i < animation->numFrames; ++i)
        if (KeyFrame(animation, i)->prevFrame == animation->pFrames) return i;
    return -1;
}

// The order of the keyframe links that playback relies on: keyframe N (the
// first linked to keyframe 0) exists with N >= 1, there are at least 2N
// keyframes, and every keyframe from N on links to an earlier keyframe of
// the array. After this no link from a file leads outside the array.
const char* LinkFault(const QzAnimAnimation* animation) {
    // A result of 0 means keyframe 0 links to itself, which is refused just like -1, where nothing
    // links to it.
    const int32_t numNodes = FirstLinkedToFirst(animation);
    if (numNodes <= 0) return "no keyframe after the first links to keyframe 0";
    // Halving the count avoids overflow in 2 * numNodes. With 5 keyframes, 2 nodes pass (5 / 2 =
    // 2) and 3 nodes fail.
    if (animation->numFrames / 2 < numNodes) return "fewer than two keyframes per node";
    for (int32_t i = numNodes; i < animation->numFrames; ++i) {
        const int64_t prev = KeyFrameIndex(animation, KeyFrame(animation, i)->prevFrame);
        // Refusing prev == i as well as later keyframes makes the index fall with every step back,
        // so following links from any keyframe at or past numNodes cannot loop.
        if (prev < 0 || prev >= i) return "a keyframe links to no earlier keyframe";
    }
    return nullptr;
}

// The payload of an animation chunk; `limit` is what the chunk can still
// give (UINT64_MAX when unknown), `source` names the input in reports.
QzAnimAnimation* ReadAnimation(QvStream* stream, uint64_t limit, [[maybe_unused]] const char* source) {
    // Slot 0 holds first the version and then the type id; slots 1 and 2 take the keyframe count
    // and the flags in one read.
    int32_t fields[3];
    if (QvStreamReadInt32(stream, fields, sizeof(int32_t)) == nullptr) return nullptr;
    if (fields[0] != qzANIMSTREAMCURRENTVERSION) {
        QVMESSAGE("Animation in %s: format version 0x%X, not 0x%X", source,
                  static_cast<unsigned>(fields[0]), qzANIMSTREAMCURRENTVERSION);
        return nullptr;
    }
    if (QvStreamReadInt32(stream, fields, sizeof(int32_t)) == nullptr) return nullptr;
    // The scheme must be registered before its animations are read; an unknown id sets
    // E_QZ_ANIM_INTERP_IDUNKNOWN inside the lookup.
    QzAnimInterpInfo* info = QzAnimGetInterpolatorInfo(fields[0]);
    if (info == nullptr) return nullptr;
    float duration;
    if (QvStreamReadInt32(stream, fields + 1, 2 * sizeof(int32_t)) == nullptr ||
        QvStreamReadReal(stream, &duration, sizeof duration) == nullptr)
        return nullptr;
    const int32_t numFrames = fields[1];
    const uint32_t flags = static_cast<uint32_t>(fields[2]);

    // Nothing is allocated for a count that the input cannot hold.
    const uint64_t keyFrameBytes = limit >= chunkFieldsSize ? limit - chunkFieldsSize : 0;
    // A chunk of 420 bytes leaves 400 after the fields, so at most 100 keyframes are believed.
    // With no known limit, a fixed maximum takes over.
    const uint64_t mostFrames = limit == UINT64_MAX
                                    ? static_cast<uint64_t>(qzANIMMAXSTREAMKEYFRAMES)
                                    : keyFrameBytes / leastStreamBytesPerKeyFrame;
    // The sign test has to come first: a negative count cast to 64 bits would turn into a huge
    // number.
    if (numFrames <= 0 || static_cast<uint64_t>(numFrames) > mostFrames ||
        AnimationBytes(info, numFrames) == 0) {
        QVMESSAGE("Animation in %s: %d keyframes do not fit the %llu bytes it can hold", source,
                  numFrames, static_cast<unsigned long long>(keyFrameBytes));
        return nullptr;
    }
    QVASSERT(info->keyFrameStreamReadCB);
    if (info->keyFrameStreamReadCB == nullptr) return nullptr;

    QzAnimAnimation* animation = QzAnimAnimationCreate(info->typeID, numFrames, flags, duration);
    if (animation == nullptr) return nullptr;
    void* const frames = animation->pFrames;
    // Creation leaves the keyframes unfilled, so the callback has to set every prevFrame;
    // LinkFault reads them next.
    if (info->keyFrameStreamReadCB(stream, animation) == nullptr) {
        QzAnimAnimationDestroy(animation);
        return nullptr;
    }
    // The keyframes live inside the animation's own block, so a reader must fill them in place and
    // leave pFrames alone.
    if (animation->pFrames != frames) {
        QVMESSAGE("Keyframe reader of scheme %d allocated the keyframes a second time",
                  info->typeID);
        animation->pFrames = frames;
        QzAnimAnimationDestroy(animation);
        return nullptr;
    }
    const char* fault = LinkFault(animation);
    if (fault != nullptr) {
        QVMESSAGE("Animation in %s: %s", source, fault);
        QzAnimAnimationDestroy(animation);
        return nullptr;
    }
    return animation;
}

}  // namespace

const char* _qzAnimErrorFormat(int32_t code) {
    constexpr int32_t count = static_cast<int32_t>(sizeof animErrors / sizeof animErrors[0]);
    if (code < 0 || code >= count) return "";
    return _qvDebugFormat("%s : %s", animErrors[code].name, animErrors[code].message);
}

// Converts a size stated for a 32-bit target: the 8 header bytes come off, the native header goes
// on, and the sum is rounded up to a multiple of 8. With a 16-byte native header, 36 gives 28 + 16
// = 44, then 48. Sizes of 8 or less yield just the header, negative ones come back unchanged, and
// results too large for 32 bits are held at INT32_MAX.
int32_t QzAnimKeyFrameNativeSize(int32_t size) {
    if (size < 0) return size;
    const int64_t data = size > targetKeyFrameHeaderSize ? size - targetKeyFrameHeaderSize : 0;
    const int64_t native = (data + nativeKeyFrameHeaderSize + keyFrameAlignment - 1) /
                           keyFrameAlignment * keyFrameAlignment;
    return native <= INT32_MAX ? static_cast<int32_t>(native) : INT32_MAX;
}

bool QzAnimInitialize() {
    return QvEngineRegisterPlugin(0, qzANIMPLUGINID, AnimOpen, AnimClose) > 0;
}

// Copies the description into the next free slot, so the caller's struct need not outlive the
// call. The full table is tested before duplicates, so a repeated id reports BLOCKFULL once no
// slot is left.
bool QzAnimRegisterInterpolationScheme(const QzAnimInterpInfo* interpInfo) {
    QVCHECK(interpInfo, false);
    QVCHECK(interpInfo->interpKeyFrameSize >= 0 && interpInfo->animKeyFrameSize >= 0, false);
    if (g_anim.numSchemes >= qzANIMMAXINTERPSCHEMES) {
        AnimError(E_QZ_ANIM_INTERP_BLOCKFULL, __func__);
        return false;
    }
    for (int32_t i = 0; i < g_anim.numSchemes; ++i) {
        if (g_anim.schemes[i].typeID == interpInfo->typeID) {
            AnimError(E_QZ_ANIM_INTERP_IDINUSE, __func__);
            return false;
        }
    }
    g_anim.schemes[g_anim.numSchemes++] = *interpInfo;
    return true;
}

// Answers a pointer into the registry itself, not a copy; its contents last until AnimClose
// empties the table.
QzAnimInterpInfo* QzAnimGetInterpolatorInfo(int32_t typeID) {
    for (int32_t i = 0; i < g_anim.numSchemes; ++i)
        if (g_anim.schemes[i].typeID == typeID) return &g_anim.schemes[i];
    AnimError(E_QZ_ANIM_INTERP_IDUNKNOWN, __func__);
    return nullptr;
}

// Makes one block holding the header, then numFrames keyframes, then the scheme's custom data if
// it has any. Only the header is filled in here; keyframes and custom data are left to the caller.
QzAnimAnimation* QzAnimAnimationCreate(int32_t typeID, int32_t numFrames, uint32_t flags,
                                       float duration) {
    QzAnimInterpInfo* info = QzAnimGetInterpolatorInfo(typeID);
    if (info == nullptr) return nullptr;
    QVCHECK(numFrames > 0, nullptr);
    const uint32_t bytes = AnimationBytes(info, numFrames);
    QzAnimAnimation* animation =
        bytes != 0 ? static_cast<QzAnimAnimation*>(QvMalloc(bytes, animHint)) : nullptr;
    if (animation == nullptr) {
        // Reports 0 bytes when the size did not fit 32 bits, as opposed to a failed allocation.
        QVERROR(qzANIMPLUGINID, E_QV_NOMEM, static_cast<int>(bytes));
        return nullptr;
    }
    animation->interpInfo = info;
    animation->numFrames = numFrames;
    animation->animFlags = flags;
    animation->duration = duration;
    animation->pFrames = animation + 1;
    // Custom data starts where keyframe numFrames would be, just past the last one. KeyFrame is
    // handed only the animation, so the fields above are set first.
    animation->customData =
        info->customDataSize > 0 ? static_cast<void*>(KeyFrame(animation, numFrames)) : nullptr;
    return animation;
}

bool QzAnimAnimationDestroy(QzAnimAnimation* animation) {
    QVCHECK(animation, false);
    // One call releases keyframes and custom data too, since they share the block; the scheme's
    // slot is left alone.
    QvFree(animation);
    return true;
}

int32_t QzAnimAnimationGetTypeID(const QzAnimAnimation* animation) {
    QVCHECK(animation, -1);
    return animation->interpInfo->typeID;
}

// Relies on the first keyframes of the nodes coming first in the array, one per node, followed by
// keyframe 0's successor. With 3 nodes, keyframe 3 is the first to link to keyframe 0, and its
// index is the node count.
int32_t QzAnimAnimationGetNumNodes(const QzAnimAnimation* animation) {
    QVCHECK(animation, 0);
    const int32_t numNodes = FirstLinkedToFirst(animation);
    if (numNodes < 0) QVMESSAGE("Invalid prevFrame pointers in animation.");
    return numNodes > 0 ? numNodes : 0;
}

// Counts the payload only, without the chunk header, which matches the size that
// QzAnimAnimationStreamWrite puts in that header.
int32_t QzAnimAnimationStreamGetSize(QzAnimAnimation* animation) {
    QVCHECK(animation && animation->interpInfo->keyFrameStreamGetSizeCB, 0);
    return static_cast<int32_t>(chunkFieldsSize) +
           animation->interpInfo->keyFrameStreamGetSizeCB(animation);
}

bool QzAnimAnimationStreamWrite(QzAnimAnimation* animation, QvStream* stream) {
    QVCHECK(animation && stream, false);
    const QzAnimInterpInfo* info = animation->interpInfo;
    // Both callbacks are checked before any output, so a scheme lacking one leaves the stream
    // untouched.
    QVCHECK(info->keyFrameStreamGetSizeCB && info->keyFrameStreamWriteCB, false);
    const int32_t keyFrameBytes = info->keyFrameStreamGetSizeCB(animation);
    QVCHECK(keyFrameBytes >= 0, false);
    // The header goes out ahead of the keyframes, so the write callback must produce exactly the
    // bytes the size callback announced: 100 announced makes a chunk of 120.
    const uint32_t size = chunkFieldsSize + static_cast<uint32_t>(keyFrameBytes);
    // The order must match ReadAnimation. Four integers and the duration, at 4 bytes apiece, make
    // up the 20 of chunkFieldsSize.
    const int32_t fields[4] = {qzANIMSTREAMCURRENTVERSION, info->typeID, animation->numFrames,
                               static_cast<int32_t>(animation->animFlags)};
    if (_qvStreamWriteVersionedChunkHeader(stream, qzID_ANIMANIMATION, size,
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr ||
        QvStreamWriteInt32(stream, fields, sizeof fields) == nullptr ||
        QvStreamWriteReal(stream, &animation->duration, sizeof animation->duration) == nullptr)
        return false;
    // A chunk whose keyframes failed to go out is not a written chunk.
    return info->keyFrameStreamWriteCB(animation, stream) != nullptr;
}

// The stream must already stand past the chunk header, because reading begins at the format
// version.
QzAnimAnimation* QzAnimAnimationStreamRead(QvStream* stream) {
    QVCHECK(stream, nullptr);
    return ReadAnimation(stream, _qvStreamBytesLeft(stream), "a stream");
}

QzAnimAnimation* QzAnimAnimationRead(const char* filename) {
    QVCHECK(filename, nullptr);
    QvStream* stream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMREAD, filename);
    if (stream == nullptr) return nullptr;
    QzAnimAnimation* animation = nullptr;
    uint32_t length = 0;
    // Finding the chunk also supplies its length, which becomes the limit on the keyframe count.
    if (QvStreamFindChunk(stream, qzID_ANIMANIMATION, &length, nullptr))
        animation = ReadAnimation(stream, length, filename);
    else
        QVMESSAGE("%s holds no animation chunk", filename);
    QvStreamClose(stream, nullptr);
    return animation;
}

// The file is opened before the scheme's callbacks are checked, so a false result can still leave
// a file without a complete chunk.
bool QzAnimAnimationWrite(QzAnimAnimation* animation, const char* filename) {
    QVCHECK(animation && filename, false);
    QvStream* stream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMWRITE, filename);
    if (stream == nullptr) return false;
    const bool written = QzAnimAnimationStreamWrite(animation, stream);
    QvStreamClose(stream, nullptr);
    return written;
}

#pragma once

// The keyframe animation toolkit. It plays animations of any kind over a
// fixed number of nodes without knowing what a keyframe holds: each kind is
// an interpolation scheme (QzAnimInterpInfo), a record of sizes and callbacks
// that the owning module registers under a type id at every engine start.
//
// An animation is one block: its header, numFrames stored keyframes and the
// scheme's custom data. Over N nodes, keyframes 0..N-1 are the nodes' first
// keyframes, N..2N-1 their second, and the rest are sorted by the time of
// the keyframe each follows (its prevFrame); N is the index of the first
// keyframe linked to keyframe 0. Every node's last keyframe is at the
// duration.
//
// An interpolator plays one animation: per node it keeps the two stored
// keyframes around the current time and the interpolated keyframe between
// them, wraps at the duration and fires a timed and a loop callback. Slots
// can be copied, blended and added; a sub-interpolator covers a run of
// another's nodes.
//
// Keyframe sizes: schemes and callers give the sizes a 32-bit target would
// have (a stored keyframe of the standard scheme is 36 bytes, and stream
// offsets stay index x that size); in memory each keyframe starts with a
// pointer-sized header, so QzAnimKeyFrameNativeSize turns a given size into
// the native one, the stride of every array here.
//
// Main thread only. Failures return null or false and record an engine error
// under the toolkit's id, or under the core's for null pointers and memory.
// Bad stream input is refused with a debug message saying what is wrong.

#include <cstdint>

struct QvStream;
struct QzAnimAnimation;
struct QzAnimInterpolator;

constexpr uint32_t qzANIMPLUGINID = 0x1B7;
constexpr uint32_t qzID_ANIMANIMATION = 0x1B;  // the animation chunk

constexpr int32_t qzANIMSTREAMCURRENTVERSION = 0x100;
constexpr int32_t qzANIMMAXINTERPSCHEMES = 16;
// A chunk read from a stream whose remaining length is unknown (a file or a
// custom stream) may declare at most this many keyframes.
constexpr int32_t qzANIMMAXSTREAMKEYFRAMES = 1 << 20;

// The toolkit's own error codes; the table ends with E_QV_LAST "Last Error".
enum QzAnimErrorCode : int32_t {
    E_QZ_ANIM_INTERP_IDINUSE = 0,
    E_QZ_ANIM_INTERP_BLOCKFULL = 1,
    E_QZ_ANIM_INTERP_IDUNKNOWN = 2,
};

// Every stored keyframe begins with this.
struct QzAnimKeyFrameHeader {
    void* prevFrame;  // the node's previous stored keyframe; unused for its first
    float time;       // seconds from the start
};

// Every interpolated keyframe begins with this.
struct QzAnimInterpFrameHeader {
    QzAnimKeyFrameHeader* keyFrame1;
    QzAnimKeyFrameHeader* keyFrame2;
};

typedef void (*QzAnimKeyFrameApplyCallBack)(void* result, void* voidIFrame);
typedef void (*QzAnimKeyFrameBlendCallBack)(void* voidOut, void* voidIn1, void* voidIn2,
                                            float alpha);
typedef void (*QzAnimKeyFrameInterpolateCallBack)(void* voidOut, void* voidIn1, void* voidIn2,
                                                  float time, void* customData);
typedef void (*QzAnimKeyFrameAddCallBack)(void* voidOut, void* voidIn1, void* voidIn2);
typedef void (*QzAnimKeyFrameMulRecipCallBack)(void* voidFrame, void* voidStart);
// Fills the keyframes (and custom data) of an animation already allocated
// with its numFrames, in place.
typedef QzAnimAnimation* (*QzAnimKeyFrameStreamReadCallBack)(QvStream* stream,
                                                             QzAnimAnimation* animation);
typedef QzAnimAnimation* (*QzAnimKeyFrameStreamWriteCallBack)(QzAnimAnimation* animation,
                                                              QvStream* stream);
typedef int32_t (*QzAnimKeyFrameStreamGetSizeCallBack)(QzAnimAnimation* animation);

struct QzAnimInterpInfo {
    int32_t typeID;
    int32_t interpKeyFrameSize;  // as a 32-bit target has it, header included
    int32_t animKeyFrameSize;    // likewise
    QzAnimKeyFrameApplyCallBack keyFrameApplyCB;
    QzAnimKeyFrameBlendCallBack keyFrameBlendCB;
    QzAnimKeyFrameInterpolateCallBack keyFrameInterpolateCB;
    QzAnimKeyFrameAddCallBack keyFrameAddCB;
    QzAnimKeyFrameMulRecipCallBack keyFrameMulRecipCB;
    QzAnimKeyFrameStreamReadCallBack keyFrameStreamReadCB;
    QzAnimKeyFrameStreamWriteCallBack keyFrameStreamWriteCB;
    QzAnimKeyFrameStreamGetSizeCallBack keyFrameStreamGetSizeCB;
    int32_t customDataSize;  // bytes after the keyframes; 0 for none
};

struct QzAnimAnimation {
    QzAnimInterpInfo* interpInfo;  // a registry slot
    int32_t numFrames;
    uint32_t animFlags;  // kept and streamed, not interpreted
    float duration;      // seconds
    void* pFrames;       // the first stored keyframe, right after this header
    void* customData;    // after the last keyframe, or null
};

// A timed or loop callback: the interpolator keeps it, null removes it.
typedef QzAnimInterpolator* (*QzAnimCallBack)(QzAnimInterpolator* animInstance, void* data);

// The header of an interpolator; numNodes slots of maxInterpKeyFrameSize
// bytes follow it, slot i at i x currentInterpKeyFrameSize. All sizes here
// are native.
struct QzAnimInterpolator {
    QzAnimAnimation* pCurrentAnim;
    float currentTime;  // 0..duration after every time change
    void* pNextFrame;   // the next stored keyframe to bring in; null after a rewind
    QzAnimCallBack animCallBack;
    void* animCallBackData;
    float animCallBackTime;  // -1: never
    QzAnimCallBack loopCallBack;
    void* loopCallBackData;
    int32_t maxInterpKeyFrameSize;
    int32_t currentInterpKeyFrameSize;
    int32_t currentAnimKeyFrameSize;  // -1 until an animation is set
    int32_t numNodes;
    int32_t subInterpolatorFlag;
    int32_t parentOffset;  // the parent's first node that a sub-interpolator covers
    QzAnimInterpolator* parentInterpolator;
    QzAnimKeyFrameApplyCallBack keyFrameApplyCB;
    QzAnimKeyFrameBlendCallBack keyFrameBlendCB;
    QzAnimKeyFrameInterpolateCallBack keyFrameInterpolateCB;
    QzAnimKeyFrameAddCallBack keyFrameAddCB;
};

// The native size of a keyframe given as a 32-bit target has it (its
// 8-byte header first): size - 8 + the native header, rounded up to 8; a
// size below the header gives the header alone, and -1 stays -1.
int32_t QzAnimKeyFrameNativeSize(int32_t size);

// Slot node of an interpolator.
inline void* QzAnimInterpolatorGetInterpFrame(const QzAnimInterpolator* interpolator,
                                              int32_t node) {
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(interpolator + 1)) +
           static_cast<int64_t>(node) * interpolator->currentInterpKeyFrameSize;
}

// Registers the toolkit with the engine (between init and open); the
// registry of schemes is emptied at every engine stop.
bool QzAnimInitialize();

// Copies the record into the next of 16 slots. False with
// E_QZ_ANIM_INTERP_BLOCKFULL when all are used (checked first) or
// E_QZ_ANIM_INTERP_IDINUSE for a type id already there; the registry is then
// unchanged.
bool QzAnimRegisterInterpolationScheme(const QzAnimInterpInfo* interpInfo);
// The registered scheme, or null with E_QZ_ANIM_INTERP_IDUNKNOWN.
QzAnimInterpInfo* QzAnimGetInterpolatorInfo(int32_t typeID);

// An animation with uninitialised keyframes and custom data, or null.
QzAnimAnimation* QzAnimAnimationCreate(int32_t typeID, int32_t numFrames, uint32_t flags,
                                       float duration);
bool QzAnimAnimationDestroy(QzAnimAnimation* animation);
int32_t QzAnimAnimationGetTypeID(const QzAnimAnimation* animation);
// N, the index of the first keyframe linked to keyframe 0; 0 when none is.
int32_t QzAnimAnimationGetNumNodes(const QzAnimAnimation* animation);

// The chunk payload: 20 + the scheme's keyframe bytes.
int32_t QzAnimAnimationStreamGetSize(QzAnimAnimation* animation);
// The whole chunk, header included; false when any part of it fails.
bool QzAnimAnimationStreamWrite(QzAnimAnimation* animation, QvStream* stream);
// The payload of a chunk whose header was read. The animation, or null when
// the chunk is refused: another format version, an unregistered scheme, a
// keyframe count that is not positive or more than the stream can hold, or
// keyframe links that break the order above.
QzAnimAnimation* QzAnimAnimationStreamRead(QvStream* stream);
// The first animation chunk of a file, or null.
QzAnimAnimation* QzAnimAnimationRead(const char* filename);
// Writes the file; true when it was opened and written whole.
bool QzAnimAnimationWrite(QzAnimAnimation* animation, const char* filename);

// maxInterpKeyFrameSize as a 32-bit target has it. Null when memory is short.
QzAnimInterpolator* QzAnimInterpolatorCreate(int32_t numNodes, int32_t maxInterpKeyFrameSize);
bool QzAnimInterpolatorDestroy(QzAnimInterpolator* interpolator);

// Starts the animation at time 0, keeping the timed and loop callbacks.
// False, nothing changed, when it has fewer than 2 x numNodes keyframes or
// its interpolated keyframes do not fit the slots.
bool QzAnimInterpolatorSetCurrentAnim(QzAnimInterpolator* interpolator,
                                      QzAnimAnimation* animation);
QzAnimAnimation* QzAnimInterpolatorGetCurrentAnim(const QzAnimInterpolator* interpolator);
// The four keyframe callbacks of a registered scheme; false, unchanged, for
// an unregistered one or one whose keyframes do not fit the slots.
bool QzAnimInterpolatorSetKeyFrameCallBacks(QzAnimInterpolator* interpolator, int32_t typeID);
void QzAnimInterpolatorSetAnimCallBack(QzAnimInterpolator* interpolator, QzAnimCallBack callBack,
                                       float time, void* data);
void QzAnimInterpolatorSetAnimLoopCallBack(QzAnimInterpolator* interpolator,
                                           QzAnimCallBack callBack, void* data);

// Time changes. Each needs an animation set and a finite time >= 0 (false
// otherwise). A step past the duration wraps, however large; an animation
// whose duration is not positive never wraps. The timed callback fires when
// its time is crossed, the loop callback once when the time wrapped.
bool QzAnimInterpolatorAddAnimTime(QzAnimInterpolator* interpolator, float time);
bool QzAnimInterpolatorSubAnimTime(QzAnimInterpolator* interpolator, float time);
bool QzAnimInterpolatorSetCurrentTime(QzAnimInterpolator* interpolator, float time);

// Node by node over interpolators of equal node counts and slot sizes (false
// otherwise, nothing written), with outAnim's callbacks.
bool QzAnimInterpolatorCopy(QzAnimInterpolator* outAnim, const QzAnimInterpolator* inAnim);
bool QzAnimInterpolatorBlend(QzAnimInterpolator* outAnim, QzAnimInterpolator* inAnim1,
                             QzAnimInterpolator* inAnim2, float alpha);
bool QzAnimInterpolatorAddTogether(QzAnimInterpolator* outAnim, QzAnimInterpolator* inAnim1,
                                   QzAnimInterpolator* inAnim2);

// Rewrites the stored keyframes relative to the pose at time, through the
// scheme's keyFrameMulRecipCB. False when the scheme has none or the work
// interpolator cannot be made or started.
bool QzAnimAnimationMakeDelta(QzAnimAnimation* animation, int32_t numNodes, float time);

// Nodes startNode..startNode + numNodes - 1 of the parent (all of them at
// most); maxInterpKeyFrameSize -1 takes the parent's. Null when the range
// does not fit or memory is short. It must not outlive its parent.
QzAnimInterpolator* QzAnimInterpolatorCreateSubInterpolator(QzAnimInterpolator* parentAnim,
                                                            int32_t startNode, int32_t numNodes,
                                                            int32_t maxInterpKeyFrameSize);
// A blend where one operand is a sub-interpolator: the output covers the
// same nodes as one input; nodes outside the sub-range are copied from the
// full input. False, nothing written, when the ranges or slot sizes do not
// match.
bool QzAnimInterpolatorBlendSubInterpolator(QzAnimInterpolator* outAnim,
                                            QzAnimInterpolator* inAnim1,
                                            QzAnimInterpolator* inAnim2, float alpha);
// Adds a sub-interpolator onto the same nodes of a full one; slots of a full
// outAnim outside the sub-range are not written.
bool QzAnimInterpolatorAddSubInterpolator(QzAnimInterpolator* outAnim,
                                          QzAnimInterpolator* mainAnim,
                                          QzAnimInterpolator* subAnim);

// Keyframe dispatchers: the interpolator's own callback (nothing when unset).
void QzAnimKeyFrameInterpolate(QzAnimInterpolator* interpolator, void* out, void* in1, void* in2,
                               float time);
void QzAnimKeyFrameBlend(QzAnimInterpolator* interpolator, void* out, void* in1, void* in2,
                         float alpha);
void QzAnimKeyFrameApply(QzAnimInterpolator* interpolator, void* result, void* iFrame);
void QzAnimKeyFrameAddTogether(QzAnimInterpolator* interpolator, void* out, void* in1, void* in2);

// The toolkit's error text for one of its codes: "NAME : message".
const char* _qzAnimErrorFormat(int32_t code);

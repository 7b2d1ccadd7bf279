#pragma once

// UV animation of materials. A UV animation is an animation of the
// animation toolkit in one of the two UV keyframe schemes (qpuvanimkey.h)
// whose nodes each give a 2D texture-coordinate transform; its custom data
// names it and maps each node to texture-coordinate set 0 or 1 (2 or more:
// nowhere). Animations are shared by reference count between the "UVAnim"
// dictionaries (chunk 0x2B of animation chunks 0x1B) and material slots.
//
// A material holds up to eight animations in slots, each played by an
// interpolator, and one transform matrix per set that some slot animates.
// Every frame the apply update combines the slots' current transforms into
// the two matrices and hands them to the material-effects plug-in.
//
// A material's sub-chunk names its animations; they are linked by name in
// the schema's current dictionary, and a name that is not there gets a
// stand-by animation that changes nothing, so the material still loads.
// Bad input (mask bits above slot 7, node counts over 8, a dictionary older
// than 0x36000) fails the read with a report.
//
// Main thread only; everything needs an engine opened with the plug-in.

#include <cstdint>

#include "vandre/tool/anim/qzanim.h"

struct QpMaterial;
struct QvMatrix;
struct QzDictSchema;

constexpr uint32_t qpUVANIMPLUGINID = 0x135;
constexpr uint32_t qpID_UVANIMDICT = 0x2B;
constexpr uint32_t qpUVANIMDICTMINVERSION = 0x36000;
constexpr int32_t QP_UVANIM_MAXSLOTS = 8;
constexpr uint32_t qpUVANIMNAMESIZE = 32;  // with its terminating zero

typedef QzAnimAnimation QpUVAnim;

struct QpUVAnimCustomData {
    char name[qpUVANIMNAMESIZE];
    uint32_t nodeToUVChannelMap[QP_UVANIM_MAXSLOTS];
    uint32_t refCount;
};
static_assert(sizeof(QpUVAnimCustomData) == 68);

// The extension of every material.
struct QpUVAnimMaterialData {
    QvMatrix* uvMatrix[2];
    QzAnimInterpolator* slot[QP_UVANIM_MAXSLOTS];
};

enum QpUVAnimKeyFrameType : int32_t {
    qpUVANIMLINEARKEYFRAMES = 0,
    qpUVANIMPARAMKEYFRAMES = 1,
};

// Registers the engine plug-in, the material extension and its stream;
// before the engine opens. True when all three were registered.
bool QpUVAnimPluginAttach();
// Entries per block and blocks made in advance of the custom-data free list
// (128 and 1); used by the next engine open.
void QpUVAnimSetCustomDataPoolParams(int32_t entriesPerBlock, int32_t blocksToPreallocate);
// The schema while an engine is open, else null.
QzDictSchema* QpUVAnimGetDictSchema();

// An animation of numNodes nodes (1 to 8) with numFrames keyframes for the
// caller to fill (QpUVAnimKeyFrameInit), one reference held; null for
// another keyframe type, bad counts or when memory runs out. The name keeps
// its first 31 characters.
QpUVAnim* QpUVAnimCreate(const char* name, int32_t numNodes, int32_t numFrames, float duration,
                         const uint32_t* nodeIndexToUVChannelMap, QpUVAnimKeyFrameType keyframeType);
// Releases one reference; the last destroys the animation. True.
bool QpUVAnimDestroy(QpUVAnim* anim);
QpUVAnim* QpUVAnimAddRef(QpUVAnim* anim);
const char* QpUVAnimGetName(const QpUVAnim* anim);

// Plays anim in an empty slot (taking a reference) and brings the matrices
// in line. Null, nothing changed, when the slot is taken or out of range, or
// memory runs out.
QpMaterial* QpMaterialSetUVAnim(QpMaterial* material, QpUVAnim* anim, int32_t slot);
QzAnimInterpolator* QpMaterialUVAnimGetInterpolator(QpMaterial* material, int32_t slot);
// Stores the interpolator as it is: no reference and no matrix changes.
QpMaterial* QpMaterialUVAnimSetInterpolator(QpMaterial* material, QzAnimInterpolator* interpolator, int32_t slot);
// Time changes of every used slot, in the animations' time units; the step
// of AddAnimTime is 0 or more.
QpMaterial* QpMaterialUVAnimSetCurrentTime(QpMaterial* material, float time);
QpMaterial* QpMaterialUVAnimAddAnimTime(QpMaterial* material, float deltaTime);
QpMaterial* QpMaterialUVAnimSubAnimTime(QpMaterial* material, float deltaTime);
// Combines the slots' current transforms into the matrices (slots and nodes
// in ascending order, each later transform acting first) and hands both to
// the material-effects plug-in.
QpMaterial* QpMaterialUVAnimApplyUpdate(QpMaterial* material);
bool QpMaterialUVAnimExists(const QpMaterial* material);

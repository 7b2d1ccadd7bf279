#pragma once

// 2D objects: the common record of the four kinds of the 2D scene graph
// (scenes, shapes, pick regions and object strings). It holds the type, a
// sort depth, flags, the modelling matrix relative to the parent (MTM), the
// accumulated matrix a scene computes (LTM), a colour multiplier and a
// colour offset (kept on the 0..255 scale of brush colours), then the
// kind's own data. Records come from one free list shared by all kinds; the
// generic operations (destroy, copy, stream size, write, read, render)
// dispatch on the type.
//
// Single-threaded, like the rest of the toolkit. A record of type 0 or of an
// unknown type is reported ("Object lacks type", "Unrecognized 2D object
// type") and the operation answers 0 or null.

#include <cstdint>

#include "vandre/src/qvcolor.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvstream.h"

struct QpAtomic;
struct QvSList;
struct Qz2dBrush;
struct Qz2dFontDictionaryNode;
struct Qz2dPath;
struct qz2dShapeRep;
struct qz2dSceneResourcePool;

enum Qz2dObjectType : int32_t {
    qz2DOBJECTTYPENONE = 0,
    qz2DOBJECTTYPESCENE = 1,
    qz2DOBJECTTYPESHAPE = 2,
    qz2DOBJECTTYPEPICKREGION = 3,
    qz2DOBJECTTYPEOBJECTSTRING = 4,
};

enum : uint32_t {
    Qz2dObjectIsLocked = 0x01,
    Qz2dObjectDirtyLTM = 0x02,
    Qz2dObjectVisible = 0x04,
    Qz2dObjectDirtyColor = 0x08,
    // An object string whose font the dictionary could not give: never drawn.
    qz2dOBJECTSTRINGNOFONT = 0x01000000,
};

constexpr int32_t qz2dOBJECTINITIALDEPTH = 666;
constexpr uint32_t qz2dOBJECTINITIALFLAGS = Qz2dObjectDirtyLTM | Qz2dObjectVisible;

// The kinds' own data.
struct qz2dSceneData {
    QvSList* objects;   // locked: Qz2dObject pointers; unlocked: the records themselves
    int32_t objectCount;
    QvSList* depthMap;  // qz2dDepthPair entries in drawing order, while unlocked
    bool isDirtyDepth;
};

struct qz2dShapeData {
    qz2dShapeRep* rep;   // one reference
    QvRGBA* colorCache;  // material colours as built, while unlocked
    QpAtomic* atomic;    // while unlocked; its frame belongs to the shape
};

struct qz2dPickRegionData {
    Qz2dPath* path;            // owned
    QvMatrix transformation;   // inverse of the region's local transform
};

struct qz2dObjectStringData {
    char* textString;              // 8-bit, or 16-bit units for a Unicode font
    Qz2dBrush* brush;              // the string's own
    int32_t textCapacity;          // bytes, terminator not counted
    float height;
    Qz2dFontDictionaryNode* font;  // or none
};

// Sized by its largest kind.
union qz2dObjectData {
    qz2dSceneData scene;
    qz2dShapeData shape;
    qz2dPickRegionData pickRegion;
    qz2dObjectStringData objectString;
};

struct Qz2dObject {
    int32_t type;
    int32_t depth;
    uint32_t flag;
    QvMatrix MTM;
    QvMatrix LTM;
    QvRGBAReal colorMult;
    QvRGBAReal colorOffs;  // x 255
    qz2dObjectData data;
};

// The base part of every kind's stream: 44 bytes, then the MTM's matrix
// chunk.
constexpr uint32_t qz2dOBJECTBASEBYTES = 44;

int32_t Qz2dObjectGetObjectType(const Qz2dObject* object);
bool Qz2dObjectIsScene(const Qz2dObject* object);
bool Qz2dObjectIsShape(const Qz2dObject* object);
bool Qz2dObjectIsPickRegion(const Qz2dObject* object);
bool Qz2dObjectIsObjectString(const Qz2dObject* object);
int32_t Qz2dObjectGetDepth(const Qz2dObject* object);
Qz2dObject* Qz2dObjectSetDepth(Qz2dObject* object, int32_t depth);
// Visible only for exactly TRUE (1).
Qz2dObject* Qz2dObjectSetVisible(Qz2dObject* object, int32_t visible);
// The visible bit itself: 4 or 0.
uint32_t Qz2dObjectIsVisible(const Qz2dObject* object);
QvMatrix* Qz2dObjectGetMTM(Qz2dObject* object);
QvMatrix* Qz2dObjectGetLTM(Qz2dObject* object);
Qz2dObject* Qz2dObjectSetMTM(Qz2dObject* object, const QvMatrix* matrix);
// The MTM becomes the top CTM.
Qz2dObject* Qz2dObjectApplyCTM(Qz2dObject* object);
void Qz2dObjectMTMChanged(Qz2dObject* object);
Qz2dObject* Qz2dObjectMTMSetIdentity(Qz2dObject* object);
// Each transform acts first (in the object's own coordinates).
Qz2dObject* Qz2dObjectMTMScale(Qz2dObject* object, float sx, float sy);
Qz2dObject* Qz2dObjectMTMTranslate(Qz2dObject* object, float tx, float ty);
Qz2dObject* Qz2dObjectMTMRotate(Qz2dObject* object, float angle);
QvRGBAReal* Qz2dObjectGetColorMultiplier(Qz2dObject* object);
Qz2dObject* Qz2dObjectSetColorMultiplier(Qz2dObject* object, const QvRGBAReal* multCol);
// The offset on the 0..1 scale, in one static record that the next call
// overwrites.
const QvRGBAReal* Qz2dObjectGetColorOffset(const Qz2dObject* object);
Qz2dObject* Qz2dObjectSetColorOffset(Qz2dObject* object, const QvRGBAReal* oofsCol);
// dst == src: src. dst none: a new record; else dst's kind data is released
// first. Null on failure: a new record is freed again, a given dst is left
// an empty object of its type.
Qz2dObject* Qz2dObjectCopy(Qz2dObject* dst, const Qz2dObject* src);

// For the kinds.
Qz2dObject* _qz2dObjectCreate();
Qz2dObject* _qz2dObjectInit(Qz2dObject* object, int32_t type);
// Releases the kind data and zeroes it; the kind's destructor's answer.
bool _qz2dObjectDestruct(Qz2dObject* object);
bool _qz2dObjectDestroy(Qz2dObject* object);
void _qz2dObjectRealloc(Qz2dObject* dst, const Qz2dObject* src);
void _qz2dObjectDestroyAfterRealloc(Qz2dObject* object);
Qz2dObject* _qz2dObjectCopy(Qz2dObject* dst, const Qz2dObject* src);

// Dispatch on the type. Sizes and writes cover the base and the kind's data
// (what a kind's chunk holds after its header); pool is a scene's resource
// pool or none.
uint32_t _qz2dObjectStreamGetSize(const Qz2dObject* object, const qz2dSceneResourcePool* pool);
const Qz2dObject* _qz2dObjectStreamWrite(const Qz2dObject* object, QvStream* stream,
                                         const qz2dSceneResourcePool* pool);
// After _qz2dObjectBaseStreamReadTo: the kind's data. Null on failure, the
// kind data then released.
Qz2dObject* _qz2dObjectStreamReadTo(Qz2dObject* object, QvStream* stream,
                                    qz2dSceneResourcePool* pool);
// Type 0 answers the object (nothing to draw).
Qz2dObject* _qz2dObjectRender(Qz2dObject* object, const QvRGBAReal* multiplier,
                              const QvRGBAReal* offset);

// The base part: bytes written (44, the matrix chunk's header and payload).
uint32_t _qz2dObjectBaseStreamGetSize(const Qz2dObject* object);
const Qz2dObject* _qz2dObjectBaseStreamWrite(const Qz2dObject* object, QvStream* stream);
Qz2dObject* _qz2dObjectBaseStreamReadTo(Qz2dObject* object, QvStream* stream);

// Shared by every kind: when the LTM is dirty, MTM is pushed onto the CTM
// stack, the new top copied into LTM and the mark reset (*rebuilt TRUE);
// otherwise LTM is set as the top. FALSE when the stack is full: nothing
// pushed, nothing to pop.
bool _qz2dObjectPushTransform(Qz2dObject* object, bool* rebuilt);

bool _qz2dObjectOpen();
bool _qz2dObjectClose();

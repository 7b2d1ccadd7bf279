#pragma once

// The 2D toolkit: resolution-independent vector drawing (paths, brushes,
// stroke and fill) on a plane in front of a camera, drawn through the
// engine's immediate-mode 3D. This header holds the toolkit as a whole: its
// one state record, opening and closing its modules, the stack of current
// transformation matrices (CTM), the device metric that decides which 2D
// rectangle fills the view, and the binding to a camera.
//
// Spaces: CTM space (what callers pass) -> the top CTM -> metric space -> the
// device matrix -> base 2D space (the shorter view side spans 1) -> the
// camera's view space -> world space through the camera frame.
//
// Single-threaded: every 2D call runs on the rendering thread, one at a
// time; even the queries rebuild caches. Between Qz2dOpen and Qz2dClose a
// camera must be bound before anything that transforms; without one such
// calls assert and answer their failure value.

#include <cstdint>

#include "vandre/src/qvcamera.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

struct QvFreeList;
struct QvIm3DVertex;
struct Qz2dPath;
struct Qz2dBrush;

// The toolkit's plug-in id: its memory hints and error records.
constexpr uint32_t qz2dPLUGINID = 0x190;

constexpr int32_t qz2dCTMSTACKDEPTH = 32;
constexpr int32_t qz2dSTRIPINDICES = 256;
constexpr int32_t qz2dGLYPHINDICES = 6 * 64;
constexpr int32_t qz2dVERTEXBUFFERSIZE = 256;
constexpr int32_t qz2dFLATTENDEPTH = 7;

// Where triangulation writes: the number of indices so far and the caller's
// buffer (three 32-bit indices a triangle).
struct qz2dTriOutput {
    int32_t count;
    uint32_t* indices;
};

struct QvTexDictionary;
struct Qz2dFont;
struct Qz2dFontDictionaryNode;

// The toolkit's one state record.
struct Qz2dToolkitState {
    uint16_t stripIndices[qz2dSTRIPINDICES];  // 0..255: strips drawn through them
    uint16_t glyphIndices[qz2dGLYPHINDICES];

    // Brushes: their free list and the shared vertex buffer of stroke and fill.
    QvFreeList* brushFreeList;
    QvIm3DVertex* vertexBuffer;

    // Paths: their free list and the scratch path that flattening goes through.
    QvFreeList* pathFreeList;
    Qz2dPath* scratchPath;

    // Triangulation.
    QvFreeList* triVertFreeList;
    QvFreeList* triPolyFreeList;
    qz2dTriOutput triOutput;

    QvMatrix deviceMatrix;                    // metric space to base 2D space
    QvMatrix* ctmStack[qz2dCTMSTACKDEPTH];    // slots made on the first push that reaches them
    int32_t ctmTop;
    float viewWidth, viewHeight;              // twice the camera's view window
    float rasterWidth, rasterHeight;          // the camera's frame buffer in pixels
    QvMatrix ctmToCamera;                     // cached with its inverse while ctmValid
    QvMatrix cameraToCtm;
    QvMatrix ctmToWorld;                      // rebuilt on every request: the camera may move
    bool ctmValid;
    uint32_t pipelineFlags;                   // ORed into the immediate-mode transform flags
    float layerDepth;                         // camera-space depth of the 2D plane
    float flatness;                           // flattening tolerance in pixels
    float tolerance;                          // its square in CTM units, while toleranceValid
    bool toleranceValid;
    int32_t flattenDepth;
    float metricX, metricY, metricW, metricH;
    QvCamera* camera;
    // The end-update callback that the 2D hook replaced, and the one camera
    // that carries the hook: it is put back when that camera is unbound, so
    // a camera never calls another's callback and no hook outlives the
    // toolkit.
    QvCameraEndUpdateFunc savedEndUpdate;
    QvCamera* hookedCamera;

    uint32_t* fillScratch;                    // triangle indices of shape fills; only grows
    int32_t fillScratchCapacity;              // in indices

    // Fonts: records, the search path, the dictionary and the scratch state
    // of metrics reads.
    QvFreeList* fontFreeList;
    char* fontPath;
    uint32_t fontPathSize;
    QvFreeList* dictNodeFreeList;
    Qz2dFontDictionaryNode* fontDictionary;
    QvTexDictionary* ownTexDictionary;        // made at open
    QvTexDictionary* fontTexDictionary;       // where font textures are found
    Qz2dFont* (*readCallBack)(const char* name);
    char maskName[80];
    int32_t* codeTable;                       // code of each glyph index during a read
    int32_t codeTableSize;
    uint8_t* flowLine;                        // the line a flow shows; only grows, freed at close
    uint32_t flowLineCapacity;                // in bytes

    // Objects: one free list for the records of every kind.
    QvFreeList* objectFreeList;

    void (*closeHook)();                      // Qz2dSetCloseHook's, until the close
};

extern Qz2dToolkitState qz2dToolkitState;

// Opens every 2D module and binds the camera; the answer is the binding's.
bool Qz2dOpen(QvCamera* camera);
// Closes every module and unbinds the camera; answers FALSE (the unbinding's).
bool Qz2dClose();
// The one function that a higher layer installs to give back what it keeps
// made from the toolkit (paths, brushes) across frames: Qz2dClose calls it
// first, with every module still open, and removes it. TRUE when installed
// (or already the hook); FALSE, nothing changed, while another is.
bool Qz2dSetCloseHook(void (*hook)());

// The CTM stack (32 levels). A push copies the top into the next slot,
// making the slot's matrix on first use: FALSE, nothing changed, on a full
// stack or when that matrix cannot be made. A pop at level 0 answers FALSE.
bool Qz2dCTMPush();
bool Qz2dCTMPop();
// On the top CTM; each new transform acts first (in local coordinates).
bool Qz2dCTMSetIdentity();
bool Qz2dCTMScale(float sx, float sy);
bool Qz2dCTMTranslate(float tx, float ty);
bool Qz2dCTMRotate(float degrees);
// The 2D-to-world matrix copied into result; null without a camera.
QvMatrix* Qz2dCTMRead(QvMatrix* result);

// A new level matrix x previous top (the matrix acts first), or a copy of
// the matrix; both reset the caches even when the stack is full (FALSE).
bool _qz2dCTMPush(const QvMatrix* matrix);
bool _qz2dCTMSet(const QvMatrix* matrix);
// The 2D-to-world matrix (null without a camera), the top CTM itself, the
// cached 2D-from-camera matrix, and whether the 2D-to-world mapping mirrors.
QvMatrix* _qz2dCTMGet();
QvMatrix* _qz2dCTMGetDirect();
QvMatrix* _qz2dCTMGetInverse();
bool _qz2dCTMGetWinding();

// Makes the metric rectangle (w, h > 0) fill the view.
bool Qz2dDeviceSetMetric(float x, float y, float w, float h);
bool Qz2dDeviceGetMetric(float* x, float* y, float* w, float* h);
// One pixel right, one pixel up and the view's corner, in CTM space.
bool Qz2dDeviceGetStep(QvV2d* xStep, QvV2d* yStep, QvV2d* origin);
// Both refuse values not above 0 (NaN too) with FALSE and keep the old one.
bool Qz2dDeviceSetFlat(float flat);
bool Qz2dDeviceSetLayerDepth(float depth);
float Qz2dDeviceGetLayerDepth();
// Replaces a locked path's contents with the view rectangle in CTM space.
bool Qz2dDeviceGetClippath(Qz2dPath* path);
// FALSE only when the rectangle lies wholly beyond one edge of the view.
bool Qz2dVisible(float x, float y, float w, float h);
// Binds a camera that has a frame-buffer raster (TRUE). Null unbinds and
// answers FALSE; a camera without a raster answers FALSE, nothing changed.
bool Qz2dDeviceSetCamera(QvCamera* camera);
QvCamera* Qz2dDeviceGetCamera();
bool Qz2dSetPipelineFlags(uint32_t flags);
// The squared flattening tolerance in CTM units (0 without a camera).
float _qz2dGetTolerance();

// The end-update callback on the bound camera: calls the one it replaced.
QvCamera* PS2CameraEndUpdate2d(QvCamera* camera);

// The graphics state's own open and close (run by Qz2dOpen and Qz2dClose).
bool _qz2dGstateOpen();
bool _qz2dGstateClose();

// The font module's open and close (qz2dfont.cpp).
bool _qz2dFontOpen();
bool _qz2dFontClose();

// The toolkit's own error codes (plug-in id 0x190); the table ends with
// E_QV_LAST "Last Error".
enum Qz2dErrorCode : int32_t {
    E_QV_FONTNOTFOUND = 0,
};
// Name, " : ", then the message formatted with the remaining arguments, in
// one static buffer; an unknown code gives an empty text.
const char* _qz2dErrorCodeFormat(int32_t code, ...);
// Sets the engine error {0x190, code} and reports it.
void _qz2dErrorSet(int32_t code, const char* funcName);

/*
 * Keeps the engine's record of each raster and hands the work on pixels, palettes and drawing to
 * the device through the engine's table of standard functions. Records come from a free list whose
 * entry size the plug-in registry decides, so plug-ins and free list sizes are set before
 * _qvRasterOpen, and rasters are made after it. A stack of contexts, with a dummy raster at its
 * bottom, says where drawing goes; pushing and popping keep the device's context in step with its
 * top. Misuse is mostly asserted, while the tests that follow decide what a call returns.
 */
#include "vandre/src/qvraster.h"

#include <cstddef>
#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvresource.h"

namespace {

constexpr uint32_t rasterHint = 0x30407;
constexpr uint32_t rasterFreeListHint = 0x40407;

// Closed means numInstances 0 and globals null. _qvRasterOpen sets both as its last steps.
// QVRASTERGLOBAL follows globals without a test, so a function that uses it has to look at
// numInstances first.
struct RasterModule {
    int32_t numInstances;
    QvRasterGlobals* globals;  // the open instance's slice
};
RasterModule rasterModule = {0, nullptr};

#define QVRASTERGLOBAL(variable) (rasterModule.globals->variable)

// Starts at the size of the bare record. The registry's current size becomes the entry size of the
// free list in _qvRasterOpen, so each raster has room for the plug-ins' data.
QvPluginRegistry rasterTKList = QVPLUGINREGISTRY(static_cast<int32_t>(sizeof(QvRaster)));

QvFreeList rasterFreeListRecord;
// Both settings are read when the free list is created, so a change counts from the next open. The
// defaults ask for one block of 128 entries in advance.
int32_t rasterEntriesPerBlock = 128;
int32_t rasterBlocksInAdvance = 1;

// The table is read afresh at each call. An entry may be null, and the callers test for that
// before they use it.
QvStandardFunc Standard(int32_t slot) { return QVSRCGLOBAL(standardFunctions)[slot]; }

// Calls a standard function the callers do not assert on; a missing one fails.
bool CallStandard(int32_t slot, void* out, void* inOut, int32_t number) {
    // What the arguments carry depends on the slot: a lock passes the address of its result in out
    // and the request in number, while a clear passes two null pointers and the pixel value in
    // number.
    QvStandardFunc function = Standard(slot);
    return function != nullptr && function(out, inOut, number);
}

// Contexts are pushed and popped outside a camera's begin and end update;
// the call still goes on.
void CheckNoCameraUpdate() {
    QVASSERT((QVSRCGLOBAL(curCamera) == NULL));
    if (QVSRCGLOBAL(curCamera) != NULL)
        QVMESSAGE("QvRasterPushContext has been used between QvCameraBeginUpdate and "
                  "QvCameraEndUpdate.");
}

// The render calls: a context to draw into and no camera update going on.
bool CheckRenderState() {
    // Only a closed module gives false. An empty stack or a camera update in progress is asserted,
    // and the drawing call then goes on.
    QVASSERT(rasterModule.numInstances);
    if (!rasterModule.numInstances) return false;
    QVASSERT(QVRASTERGLOBAL(rasterSP) > 0);
    QVASSERT(QVSRCGLOBAL(curCamera) == NULL);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- lifetime

QvRaster* QvRasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(0 <= width);
    QVASSERT(0 <= height);
    QVASSERT(0 <= depth);
    if (!rasterModule.numInstances) return nullptr;

    // The entry may be longer than the record. Only the record is zeroed below; the plug-ins' part
    // is left to _qvPluginRegistryInitObject.
    auto* raster = static_cast<QvRaster*>(
        QVSRCGLOBAL(objectAlloc)(QVRASTERGLOBAL(rasterFreeList), rasterHint));
    if (raster == nullptr) return nullptr;

    // No flags, no offsets, no pixels or palette; the device fills in the rest.
    std::memset(raster, 0, sizeof(QvRaster));
    // Filled in before the device is called, so that it can read them from the record. The flags
    // are not stored here but go to the device as the number.
    raster->width = width;
    raster->height = height;
    raster->depth = depth;
    // A raster that is not a window is its own parent. QvRasterSubRaster copies this pointer, so a
    // window of a window names the outermost raster and no chain has to be followed.
    raster->parent = raster;

    QvStandardFunc RasterCreateFunc = Standard(qvSTANDARDRASTERCREATE);
    QVASSERT(NULL != RasterCreateFunc);
    // The device comes before the plug-ins. On failure here only the record exists and is given
    // back; a failure of the plug-ins below has to undo the device's part as well.
    if (RasterCreateFunc == nullptr || !RasterCreateFunc(nullptr, raster, flags)) {
        QVSRCGLOBAL(objectFree)(QVRASTERGLOBAL(rasterFreeList), raster);
        return nullptr;
    }
    if (_qvPluginRegistryInitObject(&rasterTKList, raster) == nullptr) {
        // The device's side of the raster goes too.
        CallStandard(qvSTANDARDRASTERDESTROY, nullptr, raster, 0);
        QVSRCGLOBAL(objectFree)(QVRASTERGLOBAL(rasterFreeList), raster);
        return nullptr;
    }
    return raster;
}

// Entry 0 of the context stack is the dummy already, so the search starts at 1. The depth stays as
// it is, and later pops still match their pushes.
bool QvRasterDestroy(QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    if (!rasterModule.numInstances || raster == nullptr) return false;
    // A context left on the stack must not hand the record to the device
    // again once it is gone: it becomes the dummy.
    for (int32_t i = 1; i <= QVRASTERGLOBAL(rasterSP); ++i)
        if (QVRASTERGLOBAL(rasterStack)[i] == raster)
            QVRASTERGLOBAL(rasterStack)[i] = &QVRASTERGLOBAL(dummyRaster);
    // The reverse of QvRasterCreate: plug-ins, device, record. The plug-ins' destructors thus run
    // before the device gives up its side, and a device call that fails does not keep the record
    // from being freed.
    _qvPluginRegistryDeInitObject(&rasterTKList, raster);
    CallStandard(qvSTANDARDRASTERDESTROY, nullptr, raster, 0);
    QVSRCGLOBAL(objectFree)(QVRASTERGLOBAL(rasterFreeList), raster);
    return true;
}

// Makes subRaster a window onto rect within raster. The bounds are asserted only; a rectangle that
// breaks them is not turned away by the tests here.
QvRaster* QvRasterSubRaster(QvRaster* subRaster, QvRaster* raster, QvRect* rect) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    QVASSERT(subRaster);
    QVASSERT(rect);
    if (raster == nullptr || subRaster == nullptr || rect == nullptr) return nullptr;
    // The start must lie inside, while the end may touch the edge: with a width of 640, x = 639
    // and w = 1 pass, but x = 640 fails even with w = 0. The sums below are taken in 64 bits so
    // that they cannot overflow.
    QVASSERT((rect->x >= 0) && (rect->x < raster->width));
    QVASSERT((rect->y >= 0) && (rect->y < raster->height));
    QVASSERTTEXT(static_cast<int64_t>(rect->x) + rect->w <= raster->width,
                 "(rect->x + rect->w) <= raster->width");
    QVASSERTTEXT(static_cast<int64_t>(rect->y) + rect->h <= raster->height,
                 "(rect->y + rect->h) <= raster->height");

    // Without this bit the call fails before anything in subRaster is changed.
    if (!(subRaster->cFlags & qvRASTERDONTALLOCATE)) return nullptr;

    subRaster->width = rect->w;
    subRaster->height = rect->h;
    // Offsets add up, so they count from the outermost raster: a window at x = 16 in a raster
    // whose own offset is 100 gets 116. The sum is stored in 16 bits.
    subRaster->offsetX = static_cast<int16_t>(raster->offsetX + rect->x);
    subRaster->offsetY = static_cast<int16_t>(raster->offsetY + rect->y);
    if (!CallStandard(qvSTANDARDRASTERSUBRASTER, subRaster, raster, 0)) return nullptr;
    subRaster->parent = raster->parent;
    return subRaster;
}

// A bad value in either argument leaves both settings as they were.
void QvRasterSetFreeListSizes(int32_t entriesPerBlock, int32_t blocksInAdvance) {
    QVASSERT(entriesPerBlock > 0);
    QVASSERT(blocksInAdvance >= 0);
    if (entriesPerBlock <= 0 || blocksInAdvance < 0) return;
    rasterEntriesPerBlock = entriesPerBlock;
    rasterBlocksInAdvance = blocksInAdvance;
}

// ---------------------------------------------------------------- queries

int32_t QvRasterGetWidth(const QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    // Null gives 0, the same answer as a raster of no width.
    return raster != nullptr ? raster->width : 0;
}

int32_t QvRasterGetHeight(const QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    return raster != nullptr ? raster->height : 0;
}

int32_t QvRasterGetDepth(const QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    return raster != nullptr ? raster->depth : 0;
}

int32_t QvRasterGetStride(const QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    if (raster == nullptr) return 0;
    // The stride is asked for between lock and unlock; outside a lock the stored value is still
    // returned after the assert.
    QVASSERT(raster->privateFlags & qvRASTERPIXELLOCKED);
    return raster->stride;
}

int32_t QvRasterGetFormat(const QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    // The record holds the format shifted down by 8 bits. Shifting back makes it comparable with
    // the qvRASTERFORMAT constants: a stored 0x06 comes back as 0x0600.
    return raster != nullptr ? static_cast<int32_t>(raster->cFormat) << 8 : 0;
}

int32_t QvRasterGetType(const QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    // Bits of cType outside the mask do not reach the caller.
    return raster != nullptr ? raster->cType & qvRASTERTYPEMASK : 0;
}

QvRaster* QvRasterGetParent(const QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    return raster != nullptr ? raster->parent : nullptr;
}

QvRaster* QvRasterGetOffset(QvRaster* raster, int16_t* xOffset, int16_t* yOffset) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    QVASSERT(xOffset);
    QVASSERT(yOffset);
    if (raster == nullptr) return nullptr;
    // Either pointer is skipped when null, so the other offset still arrives.
    if (xOffset != nullptr) *xOffset = raster->offsetX;
    if (yOffset != nullptr) *yOffset = raster->offsetY;
    return raster;
}

// ---------------------------------------------------------------- pixels and palettes

uint8_t* QvRasterLock(QvRaster* raster, int32_t level, int32_t lockMode) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    if (raster == nullptr) return nullptr;
    QVASSERT(!(raster->privateFlags & qvRASTERPIXELLOCKED));

    // Brought back to the scale of the format constants, as in QvRasterGetFormat. Without mipmaps
    // only level 0 exists; with automatic ones the other levels may be locked, but not for
    // writing.
    const uint32_t format = static_cast<uint32_t>(raster->cFormat) << 8;
    if (!(format & qvRASTERFORMATMIPMAP)) {
        if (level != 0) {
            QVERROR(qvCOREPLUGINID, E_QV_INVRASTERMIPLEVEL);
            return nullptr;
        }
    } else if ((format & qvRASTERFORMATAUTOMIPMAP) && level != 0 &&
               (lockMode & qvRASTERLOCKWRITE)) {
        // Only level 0 of an automatically mipmapped raster is written.
        QVERROR(qvCOREPLUGINID, E_QV_INVRASTERLOCKREQ);
        return nullptr;
    }

    uint8_t* pixels = nullptr;
    // The device sees the level modulo 256.
    const uint32_t request =
        ((static_cast<uint32_t>(level) & 0xFF) << 8) + static_cast<uint32_t>(lockMode);
    // Level 2 with lock mode 1 is sent as 0x201, and level 256 would be sent as level 0. The
    // locked bit is read above but not set here.
    if (!CallStandard(qvSTANDARDRASTERLOCK, &pixels, raster, static_cast<int32_t>(request)))
        return nullptr;
    return pixels;
}

QvRaster* QvRasterUnlock(QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    if (raster == nullptr) return nullptr;
    QVASSERT(raster->privateFlags & qvRASTERPIXELLOCKED);
    // The device's answer is not passed on: the raster is returned even if the unlock failed.
    CallStandard(qvSTANDARDRASTERUNLOCK, nullptr, raster, 0);
    return raster;
}

int32_t QvRasterGetNumLevels(QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    if (raster == nullptr) return -1;
    // A raster without mipmaps has one level, and the device is not asked. Failure is -1, which no
    // valid count can be mistaken for.
    if (!((static_cast<uint32_t>(raster->cFormat) << 8) & qvRASTERFORMATMIPMAP)) return 1;

    QvStandardFunc GetMipLevelsFunc = Standard(qvSTANDARDRASTERGETMIPLEVELS);
    QVASSERT(NULL != GetMipLevelsFunc);
    int32_t count = 0;
    if (GetMipLevelsFunc == nullptr || !GetMipLevelsFunc(&count, raster, 0)) return -1;
    return count;
}

uint8_t* QvRasterLockPalette(QvRaster* raster, int32_t lockMode) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    if (raster == nullptr) return nullptr;
    QVASSERT(!(raster->privateFlags & qvRASTERPALETTELOCKED));
    uint8_t* palette = nullptr;
    // Here the lock mode goes to the device as it is, since a palette has no level to pack in with
    // it.
    if (!CallStandard(qvSTANDARDRASTERLOCKPALETTE, &palette, raster, lockMode)) return nullptr;
    return palette;
}

QvRaster* QvRasterUnlockPalette(QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    if (raster == nullptr) return nullptr;
    QVASSERT(raster->privateFlags & qvRASTERPALETTELOCKED);
    QvStandardFunc RasterUnlockPaletteFunc = Standard(qvSTANDARDRASTERUNLOCKPALETTE);
    QVASSERT(NULL != RasterUnlockPaletteFunc);
    if (RasterUnlockPaletteFunc != nullptr) RasterUnlockPaletteFunc(nullptr, raster, 0);
    // Cleared whatever the device answered, and even if the function is missing. QvRasterUnlock
    // does not touch the pixel bit in this way.
    raster->privateFlags &= static_cast<uint8_t>(~qvRASTERPALETTELOCKED);
    return raster;
}

// ---------------------------------------------------------------- contexts and drawing

QvRaster* QvRasterPushContext(QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    if (!rasterModule.numInstances) return nullptr;
    QVASSERT(QVRASTERGLOBAL(rasterSP) < (qvRASTERCONTEXTSTACKSIZE - 1));
    if (QVRASTERGLOBAL(rasterSP) >= qvRASTERCONTEXTSTACKSIZE - 1) {
        // Nine contexts above the dummy are all the stack holds.
        QVERROR(qvCOREPLUGINID, E_QV_RASTERSTACK);
        return nullptr;
    }
    CheckNoCameraUpdate();

    QvStandardFunc SetRasterContextFunc = Standard(qvSTANDARDSETRASTERCONTEXT);
    QVASSERT(NULL != SetRasterContextFunc);
    // The device switches first and the stack follows, so a refusal leaves depth and entries as
    // they were, still matching the context before the call.
    if (SetRasterContextFunc == nullptr || !SetRasterContextFunc(nullptr, raster, 0))
        return nullptr;
    QVRASTERGLOBAL(rasterSP) += 1;
    QVRASTERGLOBAL(rasterStack)[QVRASTERGLOBAL(rasterSP)] = raster;
    return raster;
}

QvRaster* QvRasterPopContext() {
    QVASSERT(rasterModule.numInstances);
    if (!rasterModule.numInstances) return nullptr;
    QVASSERT(QVRASTERGLOBAL(rasterSP) > 0);
    // The dummy at entry 0 cannot be popped.
    if (QVRASTERGLOBAL(rasterSP) <= 0) return nullptr;
    CheckNoCameraUpdate();

    // Read before the depth goes down, since the device is then given the entry below. From depth
    // 1 that is entry 0, so the last pop puts the dummy back. If the device refuses, the depth
    // stays lowered and the result is null.
    QvRaster* popped = QVRASTERGLOBAL(rasterStack)[QVRASTERGLOBAL(rasterSP)];
    QVRASTERGLOBAL(rasterSP) -= 1;
    QvStandardFunc SetRasterContextFunc = Standard(qvSTANDARDSETRASTERCONTEXT);
    QVASSERT(NULL != SetRasterContextFunc);
    if (SetRasterContextFunc == nullptr ||
        !SetRasterContextFunc(nullptr, QVRASTERGLOBAL(rasterStack)[QVRASTERGLOBAL(rasterSP)], 0))
        return nullptr;
    return popped;
}

QvRaster* QvRasterGetCurrentContext() {
    QVASSERT(rasterModule.numInstances);
    if (!rasterModule.numInstances) return nullptr;
    QVASSERT(QVRASTERGLOBAL(rasterSP) > 0);
    // At depth 0, if the assert lets the call go on, this is the dummy and not null.
    return QVRASTERGLOBAL(rasterStack)[QVRASTERGLOBAL(rasterSP)];
}

bool QvRasterClear(int32_t pixelValue) {
    QVASSERT(rasterModule.numInstances);
    if (!rasterModule.numInstances) return false;
    // An empty stack is an error for the caller here, not just an assert.
    if (QVRASTERGLOBAL(rasterSP) == 0) {
        QVERROR(qvCOREPLUGINID, E_QV_RASTERSTACKEMPTY);
        return false;
    }
    // The raster is not named: the device clears the context it was last given. Its answer is
    // dropped, so true means only that there was a context.
    CallStandard(qvSTANDARDRASTERCLEAR, nullptr, nullptr, pixelValue);
    return true;
}

bool QvRasterClearRect(QvRect* rect, int32_t pixelValue) {
    QVASSERT(rasterModule.numInstances);
    if (!rasterModule.numInstances) return false;
    QVASSERT(QVRASTERGLOBAL(rasterSP) > 0);
    // Needed only for the checks on the rectangle; the device gets the rectangle and the pixel
    // value, and clears within its current context.
    QvRaster* curRaster = QVRASTERGLOBAL(rasterStack)[QVRASTERGLOBAL(rasterSP)];
    QVASSERT(NULL != curRaster);
    QVASSERT(rect);
    if (rect == nullptr || curRaster == nullptr) return false;
    QVASSERT(rect->x >= 0);
    QVASSERT(rect->y >= 0);
    QVASSERT(rect->w >= 0);
    QVASSERT(rect->h >= 0);
    // In 64 bits x = 2147483647 with w = 1 gives 2147483648 and fails the check; in 32 bits the
    // sum would overflow.
    QVASSERTTEXT(static_cast<int64_t>(rect->x) + rect->w <= QvRasterGetWidth(curRaster),
                 "(rect->x + rect->w) <= QvRasterGetWidth(curRaster)");
    QVASSERTTEXT(static_cast<int64_t>(rect->y) + rect->h <= QvRasterGetHeight(curRaster),
                 "(rect->y + rect->h) <= QvRasterGetHeight(curRaster)");

    QvStandardFunc RasterClearRectFunc = Standard(qvSTANDARDRASTERCLEARRECT);
    QVASSERT(NULL != RasterClearRectFunc);
    if (RasterClearRectFunc != nullptr) RasterClearRectFunc(nullptr, rect, pixelValue);
    return true;
}

QvRaster* QvRasterRender(QvRaster* raster, int32_t x, int32_t y) {
    QVASSERT(raster);
    if (!CheckRenderState() || raster == nullptr) return nullptr;
    // The pair lives on this stack frame, so the device has to be done with it when the call
    // returns.
    int32_t point[2] = {x, y};
    CallStandard(qvSTANDARDRASTERRENDER, raster, point, 0);
    return raster;
}

// Same rules as QvRasterRender; only the slot differs.
QvRaster* QvRasterRenderFast(QvRaster* raster, int32_t x, int32_t y) {
    QVASSERT(raster);
    if (!CheckRenderState() || raster == nullptr) return nullptr;
    int32_t point[2] = {x, y};
    CallStandard(qvSTANDARDRASTERRENDERFAST, raster, point, 0);
    return raster;
}

QvRaster* QvRasterRenderScaled(QvRaster* raster, QvRect* rect) {
    QVASSERT(raster);
    QVASSERT(rect);
    if (!CheckRenderState() || raster == nullptr || rect == nullptr) return nullptr;
    // The target rectangle goes in place of the point, and its bounds are not checked here. As in
    // the other render calls, the device's answer is dropped.
    CallStandard(qvSTANDARDRASTERRENDERSCALED, raster, rect, 0);
    return raster;
}

QvRaster* QvRasterShowRaster(QvRaster* raster, void* dev, uint32_t flags) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    if (raster == nullptr) return nullptr;
    // The whole field is compared, without the mask that QvRasterGetType applies.
    QVASSERT(raster->cType == qvRASTERTYPECAMERA);

    // Runs before the device is asked to show anything, and so also when the show then fails.
    _qvResourcesPurge();
    QvStandardFunc RasterShowRasterFunc = Standard(qvSTANDARDRASTERSHOWRASTER);
    QVASSERT(NULL != RasterShowRasterFunc);
    if (RasterShowRasterFunc == nullptr ||
        !RasterShowRasterFunc(raster, dev, static_cast<int32_t>(flags)))
        return nullptr;
    return raster;
}

// ---------------------------------------------------------------- plug-ins

int32_t QvRasterRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                               QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    // The free list's entry size is fixed at open, so a plug-in has to be added while the module
    // is closed for its data to fit.
    QVASSERT(!rasterModule.numInstances);
    QVASSERT(size >= 0);
    return _qvPluginRegistryAddPlugin(&rasterTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

int32_t QvRasterGetPluginOffset(uint32_t pluginID) {
    // Needs no open module, since the registry is static.
    return _qvPluginRegistryGetPluginOffset(&rasterTKList, pluginID);
}

bool QvRasterValidatePlugins(const QvRaster* raster) {
    QVASSERT(rasterModule.numInstances);
    QVASSERT(raster);
    if (raster == nullptr) return false;
    // Checks this one raster against the plug-ins registered at present.
    return _qvPluginRegistryValidateObject(&rasterTKList, raster);
}

// ---------------------------------------------------------------- module

void* _qvRasterOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QvRasterGlobals)));
    QVASSERT(rasterModule.numInstances == 0);
    // The same conditions as the asserts, so a bad call fails before the instance is written to. A
    // second open without a close between them is refused.
    if (instance == nullptr || offset < 0 || size < static_cast<int32_t>(sizeof(QvRasterGlobals)) ||
        rasterModule.numInstances != 0)
        return nullptr;

    // The module's state lies inside the caller's instance at this offset and is not allocated
    // separately.
    auto* globals =
        reinterpret_cast<QvRasterGlobals*>(static_cast<unsigned char*>(instance) + offset);
    std::memset(&globals->dummyRaster, 0, sizeof(QvRaster));
    globals->dummyRaster.cFlags = qvRASTERDONTALLOCATE;
    for (QvRaster*& entry : globals->rasterStack) entry = nullptr;
    // Depth 0 points at the dummy, so reading the top of an empty stack gives a record rather than
    // null.
    globals->rasterSP = 0;
    globals->rasterStack[0] = &globals->dummyRaster;

    // The entry size is taken now, with all plug-ins registered so far. The list's own record is
    // static, so one list exists at a time.
    globals->rasterFreeList = QvFreeListCreateAndPreallocateSpace(
        static_cast<uint32_t>(rasterTKList.currentSize),
        static_cast<uint32_t>(rasterEntriesPerBlock), alignof(QvRaster),
        static_cast<uint32_t>(rasterBlocksInAdvance), &rasterFreeListRecord, rasterFreeListHint);
    // The module has not been marked open yet, so there is nothing to take back.
    if (globals->rasterFreeList == nullptr) return nullptr;

    // The stack starts empty, so the device's context is the dummy.
    CallStandard(qvSTANDARDSETRASTERCONTEXT, nullptr, &globals->dummyRaster, 0);
    // Last, once everything that globals points at is ready; until here the code uses the local
    // pointer, as QVRASTERGLOBAL would follow a null one.
    rasterModule.globals = globals;
    ++rasterModule.numInstances;
    return instance;
}

void* _qvRasterClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    QVASSERT(rasterModule.numInstances > 0);
    // The slice is found through the module's pointer, so offset and size are not needed. Rasters
    // still in use have to be destroyed before this, as their records belong to the list.
    if (rasterModule.globals != nullptr) {
        if (rasterModule.globals->rasterFreeList != nullptr)
            QvFreeListDestroy(rasterModule.globals->rasterFreeList);
        rasterModule.globals->rasterFreeList = nullptr;
        rasterModule.globals = nullptr;
    }
    // Guarded so that a close without an open cannot take the count below 0, which the other
    // functions would read as open.
    if (rasterModule.numInstances > 0) --rasterModule.numInstances;
    return instance;
}

// The player's host interface: callbacks, assertions, allocator start-up and
// shutdown, debug print and the kind tables.
#include "lumo/lumoplayer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "lumo/cih.h"
#include "lumo/dogmaallocator.h"
#include "lumo/lumoarray.h"
#include "lumo/lumoclassforms.h"
#include "lumo/lumodate.h"
#include "lumo/lumoextobject.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumostring.h"
#include "lumo/lumovalue.h"
#include "lumo/lumovaluepools.h"
#include "platform/debugmon/debugmon.h"

// Everything the player asks of its host goes through one table of function pointers, which the
// host fills before the allocators are started. LumoAllocatorInit then builds two pools, one for
// garbage-collected values and one for other blocks, and it must run before the core is marked
// initialized; shutdown comes after that mark is cleared. The kind tables give a value's name and
// size from the index in its raw bitfield. The movie version and the garbage collection request
// are plain shared state that other code sets and polls.
LumoFuncs gLumoFuncs = {};
DogmaAllocator* gpNonGCPoolManager = nullptr;
LumoValueGCAllocator* gpGCPoolManager = nullptr;

// Records where the pointer lies in LumoFuncs, the text to report when it is missing, and whether
// the player can do without it.
#define LUMO_SLOT(name, required) {offsetof(LumoFuncs, name), "gLumoFuncs." #name, required}
const LumoFuncSlot gLumoFuncSlots[LUMO_NUM_FUNC_SLOTS] = {
    LUMO_SLOT(pfnMemAlloc, true),
    LUMO_SLOT(pfnMemFree, true),
    LUMO_SLOT(pfnMemFreeSize, false),
    LUMO_SLOT(pfnAssertFail, true),
    LUMO_SLOT(pfnSetBackgroundColour, true),
    LUMO_SLOT(pfnDebugPrint, true),
    LUMO_SLOT(pfnDebugAddSavedInput, true),
    LUMO_SLOT(pfnDebugSetScreenGrabPending, true),
    LUMO_SLOT(pfnLoadAnimation, true),
    LUMO_SLOT(pfnFreeAnimation, true),
    LUMO_SLOT(pfnFreeConstantTable, true),
    LUMO_SLOT(pfnMovieLoaded, false),
    LUMO_SLOT(pfnCommand, true),
    LUMO_SLOT(pfnLoadVariables, true),
    LUMO_SLOT(pfnLoadVariablesNULL, false),
    LUMO_SLOT(pfnSetExternVariable, true),
    LUMO_SLOT(pfnGetExternVariable, true),
    LUMO_SLOT(pfnSendVariables, false),
    LUMO_SLOT(pfnAllocateString, true),
    LUMO_SLOT(pfnDeallocateString, true),
    LUMO_SLOT(pfnDrawString, true),
    LUMO_SLOT(pfnLoadSound, true),
    LUMO_SLOT(pfnFreeSound, true),
    LUMO_SLOT(pfnStartSound, true),
    LUMO_SLOT(pfnStartSoundStream, true),
    LUMO_SLOT(pfnLoadTexture, true),
    LUMO_SLOT(pfnFreeTexture, true),
    LUMO_SLOT(pfnBindTexture, true),
    LUMO_SLOT(pfnLoadRenderingUnit, true),
    LUMO_SLOT(pfnFreeRenderingUnit, true),
    LUMO_SLOT(pfnSetVertexMatrix, true),
    LUMO_SLOT(pfnSetColourTransform, true),
    LUMO_SLOT(pfnDrawRenderingUnit, true),
    LUMO_SLOT(pfnCustomControlRender, true),
    LUMO_SLOT(pfnCustomControlQuery, false),
    LUMO_SLOT(pfnPointHitTest, false),
    LUMO_SLOT(pfnGetDateTime, false),
    LUMO_SLOT(pfnGetBytesTotal, false),
    LUMO_SLOT(pfnGetBytesLoaded, false),
    LUMO_SLOT(pfnUndefinedVariable, false),
    LUMO_SLOT(pfnGetStageHeight, true),
    LUMO_SLOT(pfnGetStageWidth, true),
    LUMO_SLOT(pfnCustomSavedInputHandler, false),
};
#undef LUMO_SLOT
// A pointer added to LumoFuncs without raising the slot count stops the build here. The order of
// the entries does not matter, since each one carries its own offset.
static_assert(sizeof(LumoFuncs) == LUMO_NUM_FUNC_SLOTS * sizeof(void*), "one pointer per slot");

namespace {

// Assertions break into the debugger unless that is switched off. The core flag guards the order
// of allocator start-up and shutdown.
struct PlayerState {
    bool breakOnAssert = true;
    bool coreInitialized = false;
};
PlayerState g_player;

// Stands in for a host that offers no sized free: it drops the size and calls the plain one.
void FreeIgnoringSize(void* block, uint32_t) { gLumoFuncs.pfnMemFree(block); }

bool SlotIsSet(const LumoFuncSlot& slot) {
    void* entry;
    // The slots have different function types, so the pointer's bytes are copied out and tested
    // for null without calling through a wrong type.
    std::memcpy(&entry, reinterpret_cast<const char*>(&gLumoFuncs) + slot.offset, sizeof entry);
    return entry != nullptr;
}

// Reads the pool's counters, so it has to run before the pool is deleted. Lines about allocated
// items and bytes appear just when something is still held.
void PrintPoolReport(const char* title, const DogmaAllocator& pool) {
    LumoDebugPrintf(0, "%s", title);
    LumoDebugPrintf(0, "  +- Items In Free Lists:0x%X\n", pool.GetItemsInFreeLists());
    if (pool.GetItemsAllocated() != 0)
        LumoDebugPrintf(0, "  +- Items Allocated    :0x%X   <-- !Warning! Shutting down with items allocated!!!\n",
                        pool.GetItemsAllocated());
    if (pool.GetBytesAllocated() != 0)
        LumoDebugPrintf(0, "  +- Bytes Allocated    :0x%X\n", pool.GetBytesAllocated());
    LumoDebugPrintf(0, "  +- Bytes In Free Lists:0x%X\n", pool.GetBytesInFreeLists());
    // Bytes handed out and bytes waiting in the free lists must add up to the total, or the pool's
    // bookkeeping is off.
    LUMO_ASSERT(pool.GetBytesAllocated() + pool.GetBytesInFreeLists() == pool.GetTotalBytesUsed());
    LumoDebugPrintf(0, "  +- Total Bytes Used   :0x%X\n", pool.GetTotalBytesUsed());
}

}  // namespace

// Goes through the whole table instead of stopping at the first gap, so one call reports each
// required slot that is empty.
bool LumoCheckFuncs() {
    bool all = true;
    for (const LumoFuncSlot& slot : gLumoFuncSlots) {
        if (!slot.required || SlotIsSet(slot)) continue;
        LUMO_REPORT(slot.expression);
        all = false;
    }
    // Fills the optional sized free even when other slots are missing. Without a plain free there
    // is nothing to forward to, and the slot stays empty.
    if (!gLumoFuncs.pfnMemFreeSize && gLumoFuncs.pfnMemFree) gLumoFuncs.pfnMemFreeSize = FreeIgnoringSize;
    return all;
}

void LumoAssertFail(const char* expression, const char* file, int32_t line) {
    // An assertion can fail before the host has set its handler; the message then goes to the
    // debug monitor. Text beyond 511 characters is cut off.
    if (gLumoFuncs.pfnAssertFail) {
        gLumoFuncs.pfnAssertFail(expression, file, line);
    } else {
        char text[512];
        std::snprintf(text, sizeof text, "%s(%d): LUMO ASSERT: %s\n", file, line, expression);
        platform::debugmon::OutputString(text);
    }
    // Comes after the report, so the message is out before execution stops.
    if (g_player.breakOnAssert) platform::debugmon::Break();
}

void LumoSetBreakOnAssert(int32_t on) { g_player.breakOnAssert = on != 0; }
void LumoSetCoreInitialized(bool initialized) { g_player.coreInitialized = initialized; }
bool LumoIsCoreInitialized() { return g_player.coreInitialized; }

// Needs the host's allocate and free functions in place and both pools absent, so a second call
// without a shutdown between is turned down.
void LumoAllocatorInit(uint32_t gcSize, uint32_t gcSize2, uint32_t size, uint32_t size2) {
    LUMO_CHECK_MSG(!g_player.coreInitialized, , "Lumo Allocator must be initialized before Lumo Core!");
    LUMO_CHECK(gpNonGCPoolManager == nullptr && gpGCPoolManager == nullptr, );
    LUMO_CHECK(gLumoFuncs.pfnMemAlloc && gLumoFuncs.pfnMemFree, );
    // Repeated from LumoCheckFuncs, so the pools have a sized free even if that check was not run.
    if (!gLumoFuncs.pfnMemFreeSize) gLumoFuncs.pfnMemFreeSize = FreeIgnoringSize;
    LumoValueGCAllocator::StaticInit();
    gpGCPoolManager = new LumoValueGCAllocator(gcSize, gcSize2);
    gpNonGCPoolManager = new DogmaAllocator(size, size2, 4, 256, 0, false, 0, false, 0);
}

// Each pool is reported, deleted and set to null. A second call then finds nothing to do, and
// LumoAllocatorInit can be used again.
void LumoAllocatorShutdown() {
    LUMO_CHECK_MSG(!g_player.coreInitialized, , "Lumo Allocator must be shutdown after Lumo Core!");
    if (gpNonGCPoolManager) {
        PrintPoolReport("--+-Lumo NonGC Items Pool Shutdown\n", *gpNonGCPoolManager);
        delete gpNonGCPoolManager;
        gpNonGCPoolManager = nullptr;
    }
    if (gpGCPoolManager) {
        PrintPoolReport("--+-Lumo Garbage Collected Items Pool Shutdown\n", *gpGCPoolManager);
        delete gpGCPoolManager;
        gpGCPoolManager = nullptr;
    }
}

// The first argument is ignored. Without a host print function, or without a format, the call does
// nothing.
void LumoDebugPrintf(int32_t, const char* format, ...) {
    if (!gLumoFuncs.pfnDebugPrint || !format) return;
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text is passed as an argument, not as the format, so a percent sign in it is
    // not interpreted a second time.
    gLumoFuncs.pfnDebugPrint("%s", text);
}

void* LumoAllocSized(uint32_t bytes) {
    LUMO_CHECK(gpNonGCPoolManager, nullptr);
    void* block = gpNonGCPoolManager->Allocate(bytes);
    // Failed requests are left out, so the statistics count blocks that were really handed out.
    if (block) LumoMemStats::CountAlloc(bytes);
    return block;
}

void LumoFreeSized(void* block) {
    LUMO_CHECK(gpNonGCPoolManager, );
    LUMO_CHECK_MSG(block != nullptr, , "Attempting to Deallocate NULL pointer!");
    // The caller passes no size, so it is read from the block's tag. This must happen before the
    // block goes back to the pool.
    const int64_t size = gpNonGCPoolManager->TaggedSize(block);
    // A negative size means there is none to work with, so neither the statistics nor the pool is
    // touched.
    if (size < 0) return;
    LumoMemStats::CountFree(static_cast<uint32_t>(size));
    gpNonGCPoolManager->Deallocate(block, static_cast<uint32_t>(size));
}

// Decimal only: the host library's reader would also take hexadecimal,
// "inf" and "nan", which the player's texts never mean.
double LumoAtof(const char* text) {
    LUMO_CHECK(text != nullptr, 0.0);
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    // Looks past one sign to find where the digits should begin; p stays on the sign for strtod.
    const char* digits = p + (*p == '+' || *p == '-' ? 1 : 0);
    // A number starts with a digit, or with a dot followed by a digit: ".5" is accepted, while "."
    // and "inf" give 0.
    const bool startsNumber = std::isdigit(static_cast<unsigned char>(digits[0])) ||
                              (digits[0] == '.' && std::isdigit(static_cast<unsigned char>(digits[1])));
    if (!startsNumber) return 0.0;
    // In decimal, "0x1F" ends after its leading zero, so the result is 0, with the sign kept for
    // "-0x1F".
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return *p == '-' ? -0.0 : 0.0;
    // strtod stops at the first character that does not fit, so "12abc" gives 12.
    return std::strtod(p, nullptr);
}

namespace {

// Indexed by kind, so the order must follow the LumoVFT values; a name inserted in the wrong place
// shifts those after it.
const char* const kTypeNames[LumoVFT_NumVFTs] = {
    "xxx", "String", "Property", "None", "Register", "Boolean", "Float", "Integer", "Lookup",
    "NativeFunction", "UNUSED", "Extern", "CharShapeInst", "CharSpriteInst", "CharButtonInst",
    "CharTextInst", "CharStaticTextInst", "CharMorphInst", "CharAnimationInst", "CharLevelInst",
    "FrameStack", "Sound", "Array", "Math", "Key", "Global", "ScriptColour", "Object", "Prototype",
    "Date", "MovieClip", "Mouse", "XmlNode", "Xml", "XmlAttributes", "LoadVars", "TextFormat",
    "Extension", "GlobalExtension", "Stage", "Message", "Error", "StringObject", "ScriptFunction1",
    "ScriptFunction2", "ScriptFunctionByteCode", "DisplayListHead"};

// Read from the raw word: the allocator asks for the size of values whose
// destructor has already run.
uint32_t KindOf(const LumoValue* value) {
    LumoValueBitfield bits;
    std::memcpy(&bits, reinterpret_cast<const char*>(value) + kLumoValueBitfieldOffset, sizeof bits);
    return bits.mnVtblIndex;
}

}  // namespace

// Kinds whose classes have not landed read 0 until they do.
uint32_t gLumoValueSizes[LumoVFT_NumVFTs] = {
    0, sizeof(LumoString), 0, sizeof(LumoNone), 0, sizeof(LumoBoolean), sizeof(LumoFloat),
    sizeof(LumoInteger), 0, sizeof(LumoNativeFunction), 0, sizeof(LumoExtern),
    // the character instance handles
    sizeof(LumoCIH), sizeof(LumoCIH), sizeof(LumoCIH), sizeof(LumoCIH), sizeof(LumoCIH), sizeof(LumoCIH),
    sizeof(LumoCIH), sizeof(LumoCIH),
    sizeof(LumoFrameStack), sizeof(LumoSound), sizeof(LumoArray), sizeof(LumoObject), sizeof(LumoObject),
    sizeof(LumoGlobalObject), sizeof(LumoScriptColour), sizeof(LumoObject), sizeof(LumoPrototype), sizeof(LumoDate),
    sizeof(LumoMovieClip), 0, sizeof(XmlNode), sizeof(LumoXml), sizeof(XmlAttributes), sizeof(LumoLoadVars),
    sizeof(LumoTextFormat), 0,
    sizeof(LumoObject), sizeof(LumoObject), 0,
    sizeof(LumoError), sizeof(LumoStringObject), sizeof(LumoScriptFunction), sizeof(LumoScriptFunction),
    sizeof(LumoScriptFunctionByteCode),
    // a display list's head is a handle that is never defined
    sizeof(LumoCIH)};
static_assert(std::size(gLumoValueSizes) == LumoVFT_NumVFTs);

// Returns a constant string that the caller must not free; a null value or an index out of range
// gives "INVALID".
const char* LumoGetTypeName(const LumoValue* value) {
    LUMO_CHECK(value != nullptr, "INVALID");
    const uint32_t eType = KindOf(value);
    LUMO_CHECK(eType < LumoVFT_NumVFTs, "INVALID");
    return kTypeNames[eType];
}

// Works from the kind index, except for extension objects, which are asked for their own size. A
// result of 0 means no value, a bad index or a kind without a size in the table.
uint32_t LumoGetSizeOfLumoValue(const LumoValue* value) {
    LUMO_CHECK(value != nullptr, 0);
    const uint32_t eType = KindOf(value);
    LUMO_CHECK(eType < LumoVFT_NumVFTs, 0);
    // Each game class of extension object has its own size, kept in the object.
    if (eType == LumoVFT_Extension) return LumoExtObject::AllocationSizeOf(value);
    return gLumoValueSizes[eType];
}

// Copies the totals as they stand; the caller's copy does not follow later changes.
void LumoGetMemStats(LumoMemStats* out) {
    LUMO_CHECK(out != nullptr, );
    *out = gLumoMemStats;
}

void LumoGetFrameMemStats(LumoMemStats* out) {
    LUMO_CHECK(out != nullptr, );
    *out = gLumoFrameMemStats;
}

namespace {
constexpr int32_t kDefaultMovieVersion = 6;
// Holds 6 until a movie sets another, so the version 7 rules are off at the start.
int32_t sMovieVersion = kDefaultMovieVersion;
bool sGCRequested = false;
}  // namespace

int32_t LumoGetMovieVersion() { return sMovieVersion; }
// Takes effect with the next action that asks, since the operators read the version on each call.
void LumoSetMovieVersion(int32_t version) { sMovieVersion = version; }

// Sets a flag and collects nothing itself. Several requests before the flag is cleared count as
// one.
void LumoRequestGC() { sGCRequested = true; }
bool LumoIsGCRequested() { return sGCRequested; }
void LumoClearGCRequest() { sGCRequested = false; }

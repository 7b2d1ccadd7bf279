#pragma once

// The UI player's host interface as far as the script engine's base uses it:
// the host callback table, the init parameters, the allocator start-up and
// shutdown, the player's assertion path, debug print and the kind tables.
// Everything here runs on the thread that updates the player; nothing locks.
//
// Failures are development assertions reported through the host's
// `pfnAssertFail`; the call then goes on with its stated fallback. A check
// whose breach would go through null or past an end is a LUMO_CHECK: it
// reports and returns the failure value in every build.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

class LumoValue;
class LumoFilePtr;
class DogmaAllocator;
class LumoValueGCAllocator;
class LumoValueVector;

// The host callback table, 43 slots in this order; all null at program start.
struct LumoFuncs {
    void* (*pfnMemAlloc)(uint32_t size);
    void (*pfnMemFree)(void* block);
    void (*pfnMemFreeSize)(void* block, uint32_t size);
    void (*pfnAssertFail)(const char* expression, const char* file, int32_t line);
    void (*pfnSetBackgroundColour)(uint32_t colour);
    void (*pfnDebugPrint)(const char* format, ...);
    void (*pfnDebugAddSavedInput)(const void* bytes, uint32_t count);
    void (*pfnDebugSetScreenGrabPending)(const char* name);
    void (*pfnLoadAnimation)(const char* fileName, LumoFilePtr file);
    void (*pfnFreeAnimation)(uintptr_t fileHandle);
    void (*pfnFreeConstantTable)(void* constantFile);
    void (*pfnMovieLoaded)(const char* fileName, const char* targetName);
    void (*pfnCommand)(const char* command, const char* argument);
    LumoValue* (*pfnLoadVariables)(const char* url);
    LumoValue* (*pfnLoadVariablesNULL)();
    void (*pfnSetExternVariable)(const char* name, const char* value);
    LumoValue* (*pfnGetExternVariable)(const char* name);
    void (*pfnSendVariables)(const char* url, const char* target, const char* method,
                             const char* variables, int32_t load);
    // The record is a LumoTextStringRequest (lumo/lumorender.h); the game fills its out fields.
    uintptr_t (*pfnAllocateString)(void* description);
    void (*pfnDeallocateString)(uintptr_t string, int32_t reason);
    void (*pfnDrawString)(uintptr_t string, uintptr_t argument);
    uintptr_t (*pfnLoadSound)(uintptr_t fileHandle, int32_t character, const char* exportName);
    void (*pfnFreeSound)(uintptr_t sound);
    // The second word is the sound object's own setting (0 from frame controls
    // and buttons); pointer-sized, as a host may pass an address through it.
    void (*pfnStartSound)(uintptr_t sound, uintptr_t argument);
    void (*pfnStartSoundStream)();
    uintptr_t (*pfnLoadTexture)(uintptr_t fileHandle, int32_t character);
    void (*pfnFreeTexture)(uintptr_t texture);
    void (*pfnBindTexture)(uintptr_t fileHandle, int32_t character, uintptr_t texture);
    uintptr_t (*pfnLoadRenderingUnit)(uintptr_t fileHandle, int32_t character);
    void (*pfnFreeRenderingUnit)(uintptr_t unit);
    void (*pfnSetVertexMatrix)(const float* matrix);
    void (*pfnSetColourTransform)(const float* transform);
    void (*pfnDrawRenderingUnit)(uintptr_t unit, uintptr_t argument);
    void (*pfnCustomControlRender)(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
    bool (*pfnCustomControlQuery)(uintptr_t unit);
    int32_t (*pfnPointHitTest)(uintptr_t a, uintptr_t b, uintptr_t c);
    void (*pfnGetDateTime)(uint32_t* record, int32_t local);
    int32_t (*pfnGetBytesTotal)(const char* name, int32_t kind);
    int32_t (*pfnGetBytesLoaded)(const char* name, int32_t kind);
    void (*pfnUndefinedVariable)(const char* name);
    float (*pfnGetStageHeight)();
    float (*pfnGetStageWidth)();
    void (*pfnCustomSavedInputHandler)(const void* bytes, uint32_t count);
};

extern LumoFuncs gLumoFuncs;

// One slot of the table as data: where it is, its expression text and
// whether the player's start-up requires it.
struct LumoFuncSlot {
    size_t offset;
    const char* expression;
    bool required;
};
constexpr uint32_t LUMO_NUM_FUNC_SLOTS = 43;
extern const LumoFuncSlot gLumoFuncSlots[LUMO_NUM_FUNC_SLOTS];

// Reports every required slot left empty (its expression text, where the
// player keeps its reports) and fills an empty `pfnMemFreeSize` with one that
// calls `pfnMemFree`. Returns whether every required slot was set.
bool LumoCheckFuncs();

// The player's initialisation parameters: fourteen counts and two flags.
struct LumoInitParms {
    int32_t iButtonSetSize = 512;
    int32_t iInputSetSize = 512;
    int32_t iListenerSetSize = 64;
    int32_t iActionPoolSize = 256;
    int32_t iMaxIntervalTimers = 64;
    int32_t iMaxButtonInstances = 256;
    int32_t iMaxNewMovieClips = 384;
    int32_t iMaxQueuedInputs = 64;
    int32_t iValueStackSize = 384;
    int32_t iFrameStackSize = 32;
    int32_t iNewValueListSize = 256;
    int32_t iStringPoolSize = 1024;
    int32_t iRegArraySize = 128;
    // Movies kept while scripts hold their functions. Past the list (or with
    // 0) such a movie is removed all the same, and its functions, once its
    // file goes, read as undefined: a call of one runs nothing.
    int32_t iMaxZombies = 8;
    uint8_t bReserved = 0;
    uint8_t bDumpZombieReferences = 0;
};

// Starts the core after LumoAllocatorInit: the callback check (each empty
// required slot reported by its expression text, pfnMemFreeSize defaulted),
// the string pool, the new-value list, the zombie vector (none for 0), the
// global values, the interpreter and the player object, in that order; null
// parms take the defaults. Stops with a report when already started.
void LumoInit(const LumoInitParms* pParms);
// Stops what LumoInit started, in reverse, emptying every pool; afterwards
// LumoAllocatorShutdown may run.
void LumoShutdown();
// Set from the start of LumoShutdown until the core is down.
bool LumoIsShuttingDown();
// The init parms' bDumpZombieReferences.
bool LumoDumpZombieReferences();
// The zombie vector; null when the parms asked for none or outside the core's life.
extern LumoValueVector* gpZombieVector;

// Controller input from the host. Before LumoInit each warns through
// pfnDebugPrint and queues nothing; while saved inputs play back, or without
// the player object, the input is dropped.
// key, 0 pressed or 1 released, controller 2 to 5 for pads 1 to 4.
void LumoAddInput(uint32_t nKey, uint32_t nState, uint32_t nController);
// Stick values for key 501 (left) or 502 (right), then an analog input word.
void LumoAddAnalogInput(float value1, float value2, uint32_t nController, uint32_t nStickKey);
// Empties the queued inputs unless saved inputs play back.
void LumoClearInputQueue();
// Null clears the input mask (true); otherwise the character instance that
// the path names from _level0 becomes it (true); false when the path names
// nothing or no instance.
bool LumoSetInputMask(const char* szPath);

// Script access from the host. The context is _level0, or the instance
// that szTarget names from it. The function found under szFunction in the
// context is called with nNumParams arguments (texts, or values pushed
// unchanged), at most 31; more, or a target that names nothing, is
// reported and calls nothing. With pResult the result's text is copied
// there: the unsized forms need room for the whole text, the sized (N) ones
// cut it to fit.
void LumoCallFunction(const char* szFunction, char* pResult, const char* szTarget, int32_t nNumParams, ...);
void LumoCallFunctionWithValues(const char* szFunction, char* pResult, const char* szTarget, int32_t nNumParams,
                                ...);
void LumoCallFunctionN(const char* szFunction, char* pResult, uint32_t nResultSize, const char* szTarget,
                       int32_t nNumParams, ...);
// Assigns a new string value with the text to the variable the path names from _level0.
void LumoSetVariable(const char* szPath, const char* szText);
// The text form of that variable; "" when there is no _level0.
void LumoGetVariable(const char* szPath, char* pOut);
void LumoGetVariableN(const char* szPath, char* pOut, uint32_t nOutSize);

// Loads the movie into the instance the target path names (an empty url
// unloads it) and clears the background-colour-set flag. The target
// "#import" is refused: preloads go through the loader's own entry.
void LumoLoadMovie(const char* szUrl, const char* szTarget);
// A counted reference to the named file, created (and so requested from
// the host at the next poll) when it does not exist.
LumoFilePtr LumoPreloadFile(const char* szName);
// Drops the loader's hold on the named file.
void LumoUnloadFile(const char* szName);
// True when the pointer is set and its file is loaded (state 4).
bool LumoIsFileLoaded(const LumoFilePtr& file);
// The host's answer to pfnLoadAnimation: the movie image and the constant
// file with their sizes, and the host's handle for the file. Both blocks
// stay the host's: the constant file comes back through
// pfnFreeConstantTable at once, the image through pfnFreeAnimation when the
// file goes (at once when the blocks are refused, with a report naming the
// file and the field). The blocks are only read.
void LumoFileDataReady(LumoFilePtr file, const uint8_t* pImage, uint32_t nImageSize, const uint8_t* pConstFile,
                       uint32_t nConstFileSize, uintptr_t hFile);
// Stage size of _level0's movie, 0 without one; nothing before the player exists.
void LumoGetMovieSize(int32_t* pWidth, int32_t* pHeight);
// Level n's current frame (-1 without a movie), frame count (0), and
// whether it plays (1), is stopped (0) or shows no movie (-1).
int32_t LumoGetCurrentFrame(int32_t nLevel);
int32_t LumoGetFrameCount(int32_t nLevel);
int32_t LumoIsPlaying(int32_t nLevel);

// The frame cycle. The update runs whole frames of _level0's movie for the
// elapsed milliseconds (one at most while recording; one millisecond of
// recording while saved inputs play back), polls the loader while _level0
// shows no movie, empties the new-value list and sweeps when asked.
void LumoUpdate(uint32_t nElapsedMs);
// Draws the stage through the render callbacks.
void LumoRenderFrame();

// Zombie sprites: the report of the vector, and the removal of those whose
// external references are gone (every one at shutdown).
void LumoReportZombies();
void LumoRemoveZombies(bool bShutdown);

// Stage diagnostics: instances counted by kind into seven counters (loaded
// movies, movie clips, buttons, static texts, editable texts, morphs,
// shapes), whether anything on the stage has content, the rendered strings
// of the stage freed, and a focused button ensured.
void LumoCountInstances(uint32_t* pMCInfo);
bool LumoHasContent();
void LumoReleaseTextCaches();
void LumoEnsureFocus();

// The collector's root pass over the player: its stage references, the
// player object's timers and the registered classes.
void LumoMarkRoots();

// Mouse input is not supported: each reports and does nothing.
void LumoAddMouseInput(int32_t x, int32_t y, uint32_t buttons);
bool LumoGetMouseState(int32_t* x, int32_t* y, uint32_t* buttons);
const char* LumoGetMouseCursor();

// Whether a background-colour frame control has run since the last load.
bool LumoIsBackgroundColourSet();
void LumoSetBackgroundColourSet(bool bSet);

// Assertion path. The report goes to the host; afterwards the player breaks
// into the debugger only while its break-on-assert switch is on (on from
// start-up until the host turns it off).
void LumoAssertFail(const char* expression, const char* file, int32_t line);
void LumoSetBreakOnAssert(int32_t on);

#if defined(HALDEN_FINAL)
#define LUMO_ASSERT(condition) do { (void)sizeof(!(condition)); } while (0)
#define LUMO_ASSERT_MSG(condition, message) do { (void)sizeof(!(condition)); (void)(message); } while (0)
#else
#define LUMO_ASSERT(condition)                                                          \
    do {                                                                                \
        if (!(condition)) LumoAssertFail(#condition, __FILE__, __LINE__);               \
    } while (0)
// A check whose report is a message rather than the condition's text.
#define LUMO_ASSERT_MSG(condition, message)                                             \
    do {                                                                                \
        if (!(condition)) LumoAssertFail(message, __FILE__, __LINE__);                  \
    } while (0)
#endif

// Reports and returns failValue (empty for a function without result); the
// guard stays in every build, its report only where assertions are kept.
// The shape of ZU_CHECK / ZU_CHECK_MSG, reported through LumoAssertFail.
#if defined(HALDEN_FINAL)
#define LUMO_REPORT(message) do { (void)(message); } while (0)
#else
#define LUMO_REPORT(message) LumoAssertFail(message, __FILE__, __LINE__)
#endif
#define LUMO_CHECK_MSG(condition, failValue, message)                                   \
    do {                                                                                \
        if (!(condition)) {                                                             \
            LUMO_REPORT(message);                                                       \
            return failValue;                                                           \
        }                                                                               \
    } while (0)
#define LUMO_CHECK(condition, failValue) LUMO_CHECK_MSG(condition, failValue, #condition)

// The two pool managers, created by LumoAllocatorInit.
extern DogmaAllocator* gpNonGCPoolManager;
extern LumoValueGCAllocator* gpGCPoolManager;

// Creates the value allocator (gcSize, gcSize2) and the general allocator
// (size, size2); must run before the core starts. The game passes 16384 four times.
void LumoAllocatorInit(uint32_t gcSize, uint32_t gcSize2, uint32_t size, uint32_t size2);
// Prints both managers' counters through pfnDebugPrint and destroys them;
// must run after the core has stopped.
void LumoAllocatorShutdown();

// Set by the player's start-up for its lifetime; the allocator calls check it.
void LumoSetCoreInitialized(bool initialized);
bool LumoIsCoreInitialized();

// Formats into 4096 bytes (a longer text is cut at 4095 characters) and hands
// the text to pfnDebugPrint with the format "%s". The level is not used.
void LumoDebugPrintf(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A counted block from the general allocator with its size kept in front;
// the free reads the size back. Null is refused by the free with a report.
void* LumoAllocSized(uint32_t bytes);
void LumoFreeSized(void* block);

// The data version of the first movie the player attached (0 from start-up
// until then, when the version-6 rules apply); the version-7 rules apply
// exactly when it is 7.
int32_t LumoGetMovieVersion();
void LumoSetMovieVersion(int32_t version);

// Sets the collection request flag; the player's update collects and clears it.
void LumoRequestGC();
bool LumoIsGCRequested();
void LumoClearGCRequest();

// The decimal value of a text after leading white space as atof reads it; 0.0 without a number.
double LumoAtof(const char* text);

// The kind's name; "INVALID" (after an assertion) for a kind at or above 47.
const char* LumoGetTypeName(const LumoValue* value);
// The storage size of a value of that kind; 0 (after an assertion) for a
// kind at or above 47.
uint32_t LumoGetSizeOfLumoValue(const LumoValue* value);

struct LumoMemStats;
void LumoGetMemStats(LumoMemStats* out);
void LumoGetFrameMemStats(LumoMemStats* out);

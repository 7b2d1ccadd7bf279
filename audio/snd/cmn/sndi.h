#pragma once

// The sound library's internal frame, shared by its common, mixer and
// platform parts: the one module record, the fatal-error routine and the
// debug print, the state and lock checks, the heap, the random source and
// the two intrusive list kinds.
//
// Everything here except SNDI_abort and SNDI_printf runs inside the library
// lock or on the thread that initializes and restores the library.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "audio/snd/cmn/snd.h"

// ------------------------------------------------------------ fatal errors

// Records the source position of the failing check, then reports. SNDI_abort
// leaves the lock the caller holds, hands "<message> FILE <file> LINE <line>"
// to the abort function (or prints it), then halts: it never returns. Tests
// install an abort function that throws.
[[noreturn]] void SNDI_abort(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SNDI_setabortsite(const char* file, int32_t line);
#define SNDI_ABORT(...) (SNDI_setabortsite(__FILE__, __LINE__), SNDI_abort(__VA_ARGS__))

// The library's debug print (up to 392 characters); answers 0.
int32_t SNDI_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline constexpr int SNDI_ABORTMESSAGE_CHARS = 256;
inline constexpr int SNDI_PRINT_CHARS = 392;

// --------------------------------------------------------- library checks

bool SNDI_isheldbycaller();
// Aborts "<name> - SND LIBRARY NOT INITIALIZED." while restored.
#define SNDI_CHECKINIT(name) \
    do { if (!Snd::System::IsInitialized()) SNDI_ABORT("%s - SND LIBRARY NOT INITIALIZED.\n", (name)); } while (0)
#define SNDI_CHECKINSIDE(name)                                                                          \
    do {                                                                                                \
        if (Snd::System::IsInitialized() && !SNDI_isheldbycaller())                                     \
            SNDI_ABORT("%s - PLEASE CALL INSIDE SNDSYS_entercritical() SECTION, SEE DOCUMENTATION FOR " \
                       "MORE DETAILS.\n", (name));                                                      \
    } while (0)
#define SNDI_CHECKOUTSIDE(name)                                                                         \
    do {                                                                                                \
        if (Snd::System::IsInitialized() && SNDI_isheldbycaller())                                      \
            SNDI_ABORT("%s - PLEASE CALL OUTSIDE OF SNDSYS_entercritical() SECTION, SEE DOCUMENTATION " \
                       "FOR MORE DETAILS.\n", (name));                                                  \
    } while (0)

// ------------------------------------------------------------ module state

inline constexpr int SNDI_MAXCLIENTS = 6;
inline constexpr int SNDI_MAXNESTING = 100;
inline constexpr uint32_t SNDI_CYCLES_PER_MS = 733'000;
// A hold of the library lock this long warns. Under AddressSanitizer the code
// the lock holds runs about four times slower than the program the limit is
// set for, so the limit grows with it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr uint32_t SNDI_HOLDWARNING_MS = 12;
#else
inline constexpr uint32_t SNDI_HOLDWARNING_MS = 3;
#endif

struct SNDVOICE;

// A variable-rate client node (streams and module banks keep their own).
struct SNDVARCLIENT {
    SNDVARCLIENT* next;
    SNDVARCLIENT* prev;
    void (*callback)(uintptr_t context);
    uintptr_t context;
};

// Double list: head, tail, count; a node starts with next and previous.
struct SNDLINKNODE {
    SNDLINKNODE* next;
    SNDLINKNODE* prev;
};
struct SNDLINKLIST {
    SNDLINKNODE* head;
    SNDLINKNODE* tail;
    int32_t count;
};

// The lock: three replaceable operations.
struct SNDLOCKOPS {
    void (*lock)();
    void (*unlock)();
    bool (*isheld)();
};

struct SndModule {
    uint8_t state = 0;  // 0 restored, 1 initialized
    uint8_t aborted = 0;

    // API-mix guard.
    bool objectUsed = false;
    bool obsoleteUsed = false;
    bool insideObject = false;

    SNDSYSOPTS opts{};
    SNDSYSOPTS snapshot{};
    bool defaultsFilled = false;
    int32_t totalVoices = 0;
    float workingPeriod = 20.0f;  // ms
    float varIncrement = 0.5f;

    // Pending changes of the object layer, applied by ReInit.
    bool pendingMode = false;
    int32_t pendingModeValue = 0;
    bool pendingSoftVoices = false;
    uint8_t pendingSoftVoicesValue = 0;
    bool pendingHwVoices = false;
    uint8_t pendingHwVoicesValue = 0;
    bool pendingRate = false;
    int32_t pendingRateValue = 0;
    int32_t outputMode = 3;

    // The heap given by Snd::Memory::SetHeap.
    uint8_t* heapBase = nullptr;
    int32_t heapSize = 0;
    uint8_t* heap = nullptr;  // laid out by SNDMEMI_init

    // Random source.
    uint32_t random[6] = {};

    // Lock.
    int8_t nesting = 0;
    uint32_t holdStart = 0;
    SNDLOCKOPS lockOps{};
    bool koriVectored = false;
    // Run by restore before anything else goes: the module banks' removal,
    // registered when the first module bank is added.
    void (*moduleshutdown)() = nullptr;

    // Clients.
    SNDCLIENTFUNC clients100hz[SNDI_MAXCLIENTS] = {};
    int32_t count100hz = 0;
    SNDCLIENTFUNC serverClients[SNDI_MAXCLIENTS] = {};
    int32_t countServer = 0;
    SNDLINKLIST varClients{};

    // Fatal-error site.
    const char* abortFile = "";
    int32_t abortLine = 0;

    // Voices (sndvoice.h) and their clock.
    SNDVOICE* voices = nullptr;
    float* effectLevels = nullptr;
    int32_t voiceCount = 0;
    uint32_t serverTick = 0;
    int32_t serial = 0;
    float masterVolume = 1.0f;
    int32_t bankRemovalCount = 0;
    uint8_t* bankList = nullptr;

    // Channel layout (sndmap.cpp): speakers rows of 256 gains.
    int32_t channelCount = 6;
    uint8_t* speakerTable = nullptr;
};

extern SndModule g_snd;

// The options the library runs with while initialized.
inline const SNDSYSOPTS& SNDI_opts() { return g_snd.state ? g_snd.snapshot : g_snd.opts; }

// The API-mix guard of an object-layer operation.
void SNDI_objectguard();

namespace Snd {
// The object layer's reading of a flat entry point's result code.
int32_t TranslateResult(int32_t code);
}  // namespace Snd

// Resets the whole library to its state at program start (tests, in every
// configuration; the program never calls it): after an abort nothing else
// brings it back.
void SNDI_resetfortests();
// The once-per-program registration of Snd::System::VectorToBasalt.
void SNDI_resetbasaltlinkfortests();
void SNDI_resetlockfortests();

// ------------------------------------------------------------------- heap

inline constexpr uint32_t SNDMEM_HEADERBYTES = 56;
inline constexpr uint32_t SNDMEM_ENTRYBYTES = 40;
inline constexpr uint32_t SNDMEM_IDCHARS = 32;
inline constexpr uint32_t SNDMEM_LIMITSLACK = 111;
inline constexpr uint32_t SNDMEM_FREESLACK = 15;
inline constexpr uint32_t SNDMEM_SENTINEL = 0xDEADDEADu;
inline constexpr uint32_t SNDMEM_USEROFFSET = 16;

void SNDMEMI_init(void* heap, int32_t size);
void* SNDMEMI_allocid(const char* id, int32_t n);
void* SNDMEMI_alloc(int32_t n);
// As SNDMEMI_allocid, but null where the heap cannot give the block.
void* SNDMEMI_tryallocid(const char* id, int32_t n);
void SNDMEMI_free(void* p);
// Whether `bytes` bytes at p lie inside the library heap.
bool SNDMEMI_inheap(const void* p, size_t bytes);
void SNDMEMI_valid();
void SNDI_memclear(void* p, int32_t n);

// ------------------------------------------------------------------ random

void SNDI_seedrandom(uint32_t seed);
uint32_t SNDI_random();

// ------------------------------------------------------------------- lists

void SNDLINKI_init(SNDLINKLIST* list);
void SNDLINKI_push(SNDLINKLIST* list, SNDLINKNODE* node);
void SNDLINKI_pushtail(SNDLINKLIST* list, SNDLINKNODE* node);
SNDLINKNODE* SNDLINKI_pop(SNDLINKLIST* list);
void SNDLINKI_remove(SNDLINKLIST* list, SNDLINKNODE* node);

struct CListStackNode {
    CListStackNode* next;
};
class CListStack {
public:
    void Push(CListStackNode* node);
    CListStackNode* Pop();
    CListStackNode* Top() const { return m_top; }

private:
    CListStackNode* m_top = nullptr;
};

// ------------------------------------------------ lock, thread and clients

void SNDI_mutexcreate();
void SNDI_mutexdestroy();
// Registers a variable-rate client node (the node stays the caller's).
void SNDI_addvarclient(SNDVARCLIENT* node);
void SNDI_removevarclient(SNDVARCLIENT* node);
void iSNDserveraddclient(SNDCLIENTFUNC function);
void iSNDserverremoveclient(SNDCLIENTFUNC function);
// One server tick (driver thread, inside the lock).
void iSNDserve();

// ------------------------------------------------ hooks of later services

// Restore hooks of streams and banks; the bank hook is called with -1 to
// remove every bank.
void SNDI_restorestreams();
// Forgets every stream channel without touching its memory (tests).
void SNDSTRMI_resetfortests();
void SNDI_removebanks(int32_t bank);
// The packet players' pending callbacks, dispatched after the first mixed
// piece that follows a server tick.
void SNDPKTPLAYI_dispatch();
// Forgets every packet player (restore).
void SNDPKTPLAYI_restore();

#pragma once

// Event-module banks: module classes that implement published classes of
// the interface registry, and the module instances that run their component
// programs once per variable-rate period.
//
// The module data (the bank file's first bytes, or the copy the memory
// callback asked for) keeps its 32-bit layout and is only read: offsets in
// it stay offsets, resolved and bounds-checked on each read. What addition
// writes (the handles, the bound interfaces, the constructor nodes, the
// instance counts and lists) lives in a side record per bank. An instance is
// a sound-heap copy of its class's template with a native header in front:
// its handle slots hold {index into the bank's handles, key}, its nodes live
// in the header.
//
// Threads: addition and removal run on the game thread outside the sound
// lock and take it; the update client runs on the driver thread inside it.
// The sound lock must be the registry's lock. Format errors abort through
// SNDI_abort; an offset, count or size that does not lie inside the module
// data is refused with a report naming the field and SNDERR_INVALID, with
// nothing kept.

#include <cstddef>
#include <cstdint>

#include "kori/koriinterface.h"

// The memory callback: (file, bytes needed, the header's callback word). It
// returns the file itself to keep everything in place, or other memory for
// the module data and the bank header copies.
typedef void* (*SNDVELMMALLOCCB)(void* file, uint32_t bytes, uint32_t user);

inline constexpr uint8_t SNDVELM_VERSION = 2;
inline constexpr uint8_t SNDVELM_PLATFORM = 3;
inline constexpr uint32_t SNDVELM_HEADERBYTES = 88;
inline constexpr uint32_t SNDVELM_CLASSRECORDBYTES = 60;
inline constexpr int32_t SNDVELM_COMPONENTS = 40;
inline constexpr uint8_t SNDVELM_ENDPROGRAM = 255;
inline constexpr uint32_t SNDVELM_MAXNAME = 255;  // characters of a bound interface's name

// Header fields (offsets from the file's start).
enum : uint32_t {
    SNDVELMHDR_VERSION = 4,
    SNDVELMHDR_PLATFORM = 8,
    SNDVELMHDR_CLASSCOUNT = 10,
    SNDVELMHDR_CALLBACKWORD = 20,
    SNDVELMHDR_DATASIZE = 24,
    SNDVELMHDR_FIRSTCLASS = 28,
    SNDVELMHDR_MAINBANK = 32,
    SNDVELMHDR_MAINRESERVE = 36,
    SNDVELMHDR_MIDIBANK = 40,
    SNDVELMHDR_MIDIRESERVE = 44,
    SNDVELMHDR_LINKTABLE = 48,
    SNDVELMHDR_RELOCTABLE = 52,
    SNDVELMHDR_BINDTABLE = 56,
};

// Class record fields (offsets from the record).
enum : uint32_t {
    SNDVELMCLS_HANDLE = 4,
    SNDVELMCLS_LIMIT = 30,
    SNDVELMCLS_GLOBALS = 32,
    SNDVELMCLS_FUNCTIONS = 34,
    SNDVELMCLS_PLAYERS = 36,
    SNDVELMCLS_DESTRUCTOR = 37,
    SNDVELMCLS_MEMBERDATA = 38,
    SNDVELMCLS_CONTROLLERS = 39,
    SNDVELMCLS_PROGRAM = 40,
    SNDVELMCLS_TEMPLATE = 44,
    SNDVELMCLS_SIZE = 48,
    SNDVELMCLS_OWNER = 52,
};

// Data-area records in their 32-bit layout.
inline constexpr uint32_t SNDVELM_NODEBYTES = 16;      // next, previous, callback, user
inline constexpr uint32_t SNDVELM_HANDLEBYTES = 8;     // {handle index, key}
inline constexpr uint32_t SNDVELM_DESTRUCTORBYTES = 20;
inline constexpr uint32_t SNDVELM_GLOBALBYTES = 28;
inline constexpr uint32_t SNDVELM_MEMBERHEADBYTES = 20;
inline constexpr uint32_t SNDVELM_FUNCTIONHEADBYTES = 28;
inline constexpr uint32_t SNDVELM_OWNERBYTES = 16;
inline constexpr uint32_t SNDVELM_OWNERDESTROY = 12;

enum : uint8_t { SNDVELMKIND_GLOBAL = 0, SNDVELMKIND_CLASS = 1, SNDVELMKIND_FUNCTION = 2 };

struct SNDVELMBANK;
struct SNDVELMINSTANCE;

// One bound interface of a bank (one per binding-table entry).
struct SNDVELMHANDLE {
    uint8_t kind;
    uint32_t offset;  // of the handle in the module data
    Kori::GlobalVariableHandle global;
    Kori::ClassHandle cls;
    Kori::FunctionHandle function;
};

// What addition keeps of one module class record.
struct SNDVELMCLASS {
    SNDVELMBANK* bank;
    uint32_t record;  // offset in the module data
    int32_t handle;   // index into the bank's handles, -1 unbound
    Kori::Subscriber constructor;
    int16_t count;
    int16_t limit;
    uint16_t globals;
    uint16_t functions;
    uint8_t players;
    uint8_t destructor;
    uint8_t memberdata;
    uint8_t controllers;
    uint32_t program;
    uint32_t templ;
    uint32_t size;
    uint32_t owner;
    SNDVELMINSTANCE* instances;
};

// The side record of an added module bank.
struct SNDVELMBANK {
    SNDVELMBANK* next;
    SNDVELMBANK* prev;
    int32_t handle;
    int32_t mainbank;  // -1 none
    int32_t midibank;  // -1 none
    const uint8_t* data;
    uint32_t datasize;
    char* streampath;
    int32_t streamoffset;
    SNDVELMHANDLE* handles;
    uint32_t handlecount;
    SNDVELMCLASS* classes;
    uint16_t classcount;
};

// A subscription of an instance; its user word is the node itself.
struct SNDVELMNODE {
    Kori::Subscriber sub;
    SNDVELMINSTANCE* instance;
    uint32_t offset;  // of the record in the data area
    uint8_t kind;     // 0 destructor, 1 global, 2 member data, 3 function
    // The interface it was subscribed through, kept: routes may rewrite the
    // handle slot, and the node must leave the list it is in.
    SNDVELMHANDLE* handle;
    bool linked;
};

struct SNDVELMINSTANCE {
    SNDVELMINSTANCE* classnext;
    SNDVELMINSTANCE* classprev;
    SNDVELMINSTANCE* next;
    SNDVELMINSTANCE* prev;
    SNDVELMCLASS* cls;
    Kori::Class* game;
    SNDVELMNODE* nodes;
    uint32_t nodecount;
    Kori::Class** controllers;  // one per class-controller slot
    uint8_t* data;              // the template copy
    uint32_t size;
};

int32_t SNDVELM_addmodulebank(void* file, uint32_t size, const char* streampath, int32_t streamoffset,
                              SNDVELMMALLOCCB malloccb);
int32_t SNDVELM_removemodulebank(int32_t handle);
void SNDVELM_removeall();

// What in the first nine bytes of a module bank the library cannot run (an
// identifier, version or platform), or null; a text naming a value is
// written to `text`.
const char* SNDVELMI_headerfault(const uint8_t* file, char* text, size_t bytes);
// Runs component 4: destroys the instance when its destroy flag is set;
// true when it did.
bool SNDVELMI_updatedestroy(SNDVELMINSTANCE* instance);
// The variable-rate client: every instance's program once, latest first.
void SNDVELMI_update(uintptr_t context);
// Runs an instance's program once.
void SNDVELMI_runprogram(SNDVELMINSTANCE* instance);
// Stops a player slot's sound (destruction).
void SNDVELMI_stopplayer(SNDVELMINSTANCE* instance, uint32_t offset);

// The module data word at `offset` (0 outside), and whether [offset, offset +
// bytes) lies inside.
bool SNDVELMI_inside(const SNDVELMBANK* bank, uint64_t offset, uint64_t bytes);
// A bound interface of a slot's index, or null (reported) for an index or
// kind that names none.
SNDVELMHANDLE* SNDVELMI_handle(SNDVELMINSTANCE* instance, uint32_t offset, uint8_t kind);

// The live banks and instances, latest first.
SNDVELMBANK* SNDVELMI_firstbank();
SNDVELMINSTANCE* SNDVELMI_firstinstance();

// Numeric helpers: nearest (halves to even), and the checked positive forms.
int32_t SNDI_ftoround(float f);
int32_t SNDI_ftoitruncpositive(float f);
int32_t SNDI_ftoiroundpositive(float f);
inline int32_t SNDI_clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value < high ? value : high);
}
// The quarter-wave sine: S(i) for i in 0..1023 (16.16 of full scale).
int32_t SNDVELMI_sine(int32_t i);

void SNDVELMI_resetfortests();

#pragma once

// The music library's internal records and functions, shared by its units.
// Every PATHI_ function that touches projects or tracks assumes its caller
// holds the entry guard (PATHI_enter) and has selected the current project.

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "audio/orvane/ipathtobasalt.h"
#include "audio/orvane/ipathtrack.h"
#include "audio/orvane/path.h"
#include "audio/orvane/pathmap.h"
#include "audio/orvane/pathtosnd.h"
#include "common/byteorder.h"

inline constexpr int PATH_QUEUESIZE = 16;
inline constexpr uint32_t PATH_EVENTSPACE = 2048;
inline constexpr uint32_t PATH_TRACKCHECK = 0xBEDFACEDu;
inline constexpr int PATH_NAMESIZE = 11;
inline constexpr int PATH_FILENAMESIZE = 128;
inline constexpr int PATH_MAXMAPNAMES = 255;

enum PathFadeKind { PATH_FADE_VOLUME, PATH_FADE_FXSEND, PATH_FADE_DRYLEVEL, PATH_FADE_PITCH, PATH_FADE_STRETCH, PATH_NUMFADES };

enum PathEventReason { PATH_REASON_PENDING, PATH_REASON_EXPIRED, PATH_REASON_PURGED, PATH_REASON_COMPLETED };

enum PathTrackState : uint32_t {
    PATH_STATE_IDLE = 1,
    PATH_STATE_PAUSED = 3,
    PATH_STATE_ENDING = 4,
    PATH_STATE_PLAYING = 5,
    PATH_STATE_FADING = 6,
};

enum PathActionKind {
    PATHACTION_IF = 1,
    PATHACTION_WAITTIME,
    PATHACTION_WAITBEAT,
    PATHACTION_BRANCHTO,
    PATHACTION_FADE,
    PATHACTION_DRYLEVELFADE,
    PATHACTION_SFXFADE,
    PATHACTION_SETVALUE,
    PATHACTION_EVENT,
    PATHACTION_EVENTFILTER,  // also 11 and 12
    PATHACTION_CALLBACK = 13,
    PATHACTION_ARITHMETIC,
    PATHACTION_PAUSE,
    PATHACTION_LOADBANK,
    PATHACTION_PITCHFADE,
    PATHACTION_STRETCHFADE,
};

enum PathSpecialValue {
    PATH_SPECIALVALUE_BAD,
    PATH_SPECIALVALUE_CONTROL,
    PATH_SPECIALVALUE_NODE,
    PATH_SPECIALVALUE_SECTION,
    PATH_SPECIALVALUE_GROUP,
    PATH_SPECIALVALUE_EVENTLIFETIME,
    PATH_SPECIALVALUE_EVENTPRIORITY,
    PATH_SPECIALVALUE_FXBUS,
    PATH_SPECIALVALUE_DRYLEVEL,
    PATH_SPECIALVALUE_FXLEVEL,
    PATH_SPECIALVALUE_ACTIVEVOICE,
    PATH_SPECIALVALUE_NEXTNODE,
    PATH_SPECIALVALUE_BRANCHLOCK,
    PATH_SPECIALVALUE_NODELENGTH,
    PATH_SPECIALVALUE_PAUSED,
    PATH_SPECIALVALUE_PITCHMULT,
    PATH_SPECIALVALUE_PLAYINGNODE,
    PATH_SPECIALVALUE_STATE,
    PATH_SPECIALVALUE_RANDOM,
    PATH_SPECIALVALUE_TIME,
    PATH_SPECIALVALUE_TIMETONEXTBEAT,
    PATH_SPECIALVALUE_TIMETONEXTBAR,
    PATH_SPECIALVALUE_TIMELEFT,
    PATH_SPECIALVALUE_VOLSCALE,
    PATH_SPECIALVALUE_STRETCHMULT,
    PATH_SPECIALVALUE_BARLENGTH,
    PATH_SPECIALVALUE_BEATLENGTH,
    PATH_SPECIALVALUE_MAX,
};

// A track's beat timing as the master of its project hands it on.
struct PathMasterInfo {
    uint32_t beatinfo;  // bits 0-3 beats per bar, 4-7 beat unit, 8-15 beat number
    int32_t beatlength;
    int32_t barlength;
    int32_t nodelength;
    int32_t timetonextbeat;
    int32_t timetonextbar;
    int32_t timeleft;
};

struct PathFade {
    uint32_t start;
    uint32_t duration;  // low 16 bits used
    int16_t from;
    int16_t to;
    int16_t fadenum;  // -1 none; low 7 bits choose the curve
};

struct PathTrack {
    uint8_t trackid;
    uint8_t control;
    uint8_t volume;
    int8_t volscale;
    int16_t node;
    int16_t loopnode;
    uint16_t latency;
    int8_t loopcount;  // signed 4 bits
    int8_t nodebeat;   // signed 5 bits
    uint8_t paused;
    uint8_t advanceflag;
    uint8_t bank;
    uint8_t fxbus;  // 3 bits
    uint8_t activevoice;
    uint8_t branchlock;
    PathFade fades[PATH_NUMFADES];
    const uint8_t* sectionnode;  // map record of the control node passed last
    uint32_t beatlength;
    uint32_t barlength;
    uint32_t pauseat;
    uint32_t resumeat;
    uint32_t nextbeattime;
    int32_t lastqueue;
    char filename[PATH_FILENAMESIZE];
    char name[32];
    int32_t pendingsubbank;
    uint8_t loadpending;
    uintptr_t request;
    uint32_t loadsize;  // bytes of the sub-bank being read
    int32_t addresult;
    uint32_t aram;
    uint32_t mram;
    uint32_t check;
    Path::IPathTrack* imp;
    uint16_t numsubbanks;
    uint32_t state;
};

// Mutable state of one map image, shared by every project loaded from it:
// the image itself is never written.
struct PathMapState {
    const uint8_t* image;
    uint32_t users;
    int32_t namedvars[PATH_MAXMAPNAMES];
    uint8_t filtered[PATH_MAXMAPNAMES];  // by event index
};

struct PathProject {
    int32_t masterindex;
    uint32_t masterlatency;
    uint32_t masterbeat;
    uint32_t streaminterval;
    uint32_t bankinterval;
    uint32_t mask;
    const uint8_t* pmap;
    PathMapView map;
    PathMapState* mapstate;
    PathTrack* tracks[PATH_MAXTRACKS];
    const char* namemap;
    uint32_t namemapsize;
    uint32_t numnames[3];      // events, parts, defines
    uint32_t nameoffsets[4];  // the three sections and their end
    uint8_t* queue[PATH_QUEUESIZE];
    alignas(8) uint8_t eventspace[PATH_EVENTSPACE];
    uint32_t queuelength;
};

struct PathLibrary {
    std::atomic<uint8_t> initialised{0};
    std::atomic<uint8_t> aborted{0};  // an abort without a binding locks the library
    std::atomic<uint32_t> busy{0};
    std::atomic<uint32_t> passes{0};  // service passes entering or inside the guard
    PathProject* projects[PATH_MAXPROJECTS] = {};
    PathProject* current = nullptr;
    std::atomic<PathNodeCallback> nodecallback{nullptr};
    std::atomic<PathEventCallback> eventcallback{nullptr};
    std::atomic<PathUserEventCallback> usercallback{nullptr};
    std::atomic<uint8_t> globalpause{0};
    uint32_t clock = 0;
    uint8_t defaultfxbus = 0;
    void* (*allochook)(uint32_t) = nullptr;
    void (*freehook)(void*) = nullptr;
    const char* abortfile = nullptr;
    uint32_t abortline = 0;
    Path::IPathToBasalt* filebinding = nullptr;
    Path::IPathToSnd* sndbinding = nullptr;
    std::atomic<uint32_t> debugflags{0x100};
    std::atomic<uint8_t> defaultvolume{100};
    std::atomic<uint32_t> verify{1};
};

extern PathLibrary g_path;

// Event copies are our own bytes: written field by field like the map is read.
inline void PathStoreLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
extern const char* const g_pathReasonNames[4];

// Guard and life. PATHI_enter guards a PATH_ call: it takes the guard, or,
// when a service pass on another thread holds it, waits for that pass to end
// (at most kMostPassWaitMs) and takes it then; held by anything else (this
// thread's own call, or a callback inside a pass) it answers false at once.
// PATHI_enterpass guards a service pass and never waits: a pass that finds
// the guard taken is skipped. Each true answer is ended by its own leave.
inline constexpr int kMostPassWaitMs = 50;
bool PATHI_enter();
void PATHI_leave();
bool PATHI_enterpass();
void PATHI_leavepass();
int PATHI_init();

// Memory.
void* PATHI_memalloc(uint32_t size);
void PATHI_memfree(void* block);
void* PATHI_allocatoralloc(uint32_t size);
void PATHI_allocatorfree(void* block);

// Reports: printed when any of `flags` is set in the debug flags.
void PATHI_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PATHI_message(uint32_t flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PATHI_assertfail(const char* file, int line, const char* expression);
void PATHI_abort(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PATHI_setabortsource(const char* file, uint32_t line);
#define PATHI_ASSERTFAIL(expr) PATHI_assertfail(__FILE__, __LINE__, expr)
// Checks `cond`; when false reports it as an assertion and returns `fail`.
// The shape of ZU_CHECK, but the report goes to the library's message hook,
// where its host reads every failure of the library.
#define PATHI_CHECK(cond, fail)             \
    do {                                    \
        if (!(cond)) {                      \
            PATHI_ASSERTFAIL(#cond);        \
            return fail;                    \
        }                                   \
    } while (0)

// Projects and selection.
uint32_t PATHI_selectproject(int slot, uint32_t mask);
int PATHI_selectprojectbyhandle(uint32_t handle);
void PATHI_sortprojects();
uint32_t PATHI_now();
int PATHI_lookupname(char* name, int kind, int32_t value);
int PATHI_streambyterate(int trackId);
int PATHI_verifymusfile(PathTrack* track, int subBank, const char* fileName);

// Tracks.
// The single track of a handle; PATHI_findtrack also makes its project
// current, PATHI_findtrackin leaves the current project alone (for the
// functions that run without the guard).
PathTrack* PATHI_findtrack(uint32_t handle);
PathTrack* PATHI_findtrackin(uint32_t handle, PathProject** project);
const uint8_t* PATHI_gettrackinfo(int trackId);
void PATHI_stop(PathTrack* track);
void PATHI_fade(PathTrack* track, int target, uint32_t duration, int fadeNumber);
void PATHI_customsfxfade(PathTrack* track, int target, uint32_t duration, int fadeNumber);
void PATHI_customdrylevelfade(PathTrack* track, int target, uint32_t duration, int fadeNumber);
void PATHI_custompitchfade(PathTrack* track, int target, uint32_t duration, int fadeNumber);
void PATHI_customstretchfade(PathTrack* track, int target, uint32_t duration, int fadeNumber);
void PATHI_setfadevolume(PathTrack* track);
void PATHI_setsfxfadevolume(PathTrack* track);
void PATHI_setdrylevelfadevolume(PathTrack* track);
void PATHI_setpitchfadevolume(PathTrack* track);
void PATHI_setstretchfadevolume(PathTrack* track);
void PATHI_setvolscale(PathTrack* track, int scale);
void PATHI_setfxfadetarget(PathTrack* track, int target, int fadeNumber);
void PATHI_setactivevoice(PathTrack* track, int on);
void PATHI_selectmaster();
void PATHI_refreshtracks(int after);
int PATHI_status(PathTrack* track, Path::PathTrackStatus* status);
uint32_t PATHI_trackstate(PathTrack* track);
int PATHI_canqueue(PathTrack* track);
int PATHI_queuedtime(PathTrack* track);

// Events (records are byte-exact copies: 20 + 12 x actions bytes).
const uint8_t* PATHI_findevent(uint32_t eventId);
int PATHI_findeventindex(uint32_t eventId);
uint8_t* PATHI_copyevent(const uint8_t* event);
int PATHI_queueevent(uint32_t mask, uint8_t* event);
int PATHI_processevents();
void PATHI_removeevent(int index, int reason);
void PATHI_seteventfilter(const uint8_t* event, int on);
void PATHI_clearalleventfilters();
void PATHI_appendaction(uint8_t* event, const uint8_t* action);
int PATHI_doaction(uint8_t* event, uint8_t* action);
uint32_t PATHI_eventsize(const uint8_t* event);
// Before a project is freed: takes its queued events out and every entry of
// another queue that points into its event space.
void PATHI_forgetevents(PathProject* project);

// Actions and values.
int PATHI_getvalue(int operand, int kind, PathTrack* track, uint8_t* event);
void PATHI_setvalue(int operand, int kind, int value, PathTrack* track, uint8_t* event);
void PATHI_skipblock(uint8_t* action, int mode, uint8_t* last);
int PATHI_loopblock(uint8_t* end, uint8_t* event);

// Service passes and beats.
void PATHI_streamtick();
void PATHI_streamtask();
void PATHI_banktick();
void PATHI_servicepass(char kind);
void PATHI_advancetrack(int trackId);
int PATHI_queuenode(PathTrack* track);
int PATHI_masterinfo(PathTrack* track, PathMasterInfo* info);
int PATHI_beatinfo(PathTrack* track, int* beatLength);
int PATHI_nextbeat(int node, const uint8_t* section, const PathMasterInfo* info, uint32_t* time);
int PATHI_beatsync(int every, int note, int offset, const PathMasterInfo* info);

// Sub-banks.
int PATHI_loadbank(PathTrack* track, int subBank);
int PATHI_loadbankdata(PathTrack* track, int subBank, uint32_t size);
int PATHI_subbankready(PathTrack* track, int subBank);
int PATHI_unloadbank(PathTrack* track, int subBank);
int PATHI_unloadoldestbank(PathTrack* track);
// Waits for the track's sub-bank read in flight, before its block may go.
void PATHI_finishbankread(PathTrack* track);

// Nodes.
const uint8_t* PATHI_nodeinfo(int node);
uint32_t PATHI_sampleoffset(int node);
int PATHI_choosebranch(int node, int control, int commit);
int PATHI_redirectnode(int fromnode, int node);
int PATHI_resolvenode(int fromnode, int node, int control, int commit);
uint32_t PATHI_random();
void PATHI_seedrandom(uint32_t seed);

// Test-only hooks: install bindings without the host runtime, and keep
// actions of one kind pending (the least executor finishes every action).
void PATHI_setbindingsfortest(Path::IPathToBasalt* file, Path::IPathToSnd* snd);
void PATHI_holdactionkindfortest(int kind);
// Back to the state of a fresh program (bindings are deleted).
void PATHI_resetfortest();
void PATHI_freeprojectfortest(PathProject* project);
void PATHI_resetrandomfortest();

#pragma once

// The interactive music library: plays authored music projects (a map image
// plus ".mus" audio) track by track, steered by events and controller values.
//
// Threads: the game's main thread calls these functions; the two service
// passes run on the sound driver's and the timer's threads. One non-blocking
// entry guard excludes them: a guarded call that finds it taken returns
// PATH_ERR_BUSY (or 0/null where the result is a count or a pointer) and
// changes nothing. The functions documented "unguarded" read or write single
// words that the passes also read.
//
// Results: 0, a count or a handle on success, a PATH_ERR_ code otherwise.

#include <cstddef>
#include <cstdint>

#include "common/allocator.h"

namespace Path {
class IPathToBasalt;
class IPathTrack;
class IPathToSnd;
struct PathTrackStatus;
}  // namespace Path

enum : int {
    PATH_ERR_BAD = -8,           // bad handle, argument or not found
    PATH_ERR_NOROOM = -13,       // queue or slot full
    PATH_ERR_NOTINIT = -14,      // shut down / never initialised
    PATH_ERR_BUSY = -18,         // entry guard taken (or not initialised)
    PATH_ERR_NOIMP = -39,        // track has no implementation
    PATH_ERR_VERIFY = -43,       // ".mus" file does not match its map
    PATH_ERR_NOMEM = -108,       // allocation failed
    PATH_ERR_NOTFINISHED = -9999,
};

// Track handle bits: one per track ID, project ID and voice; -1 names all.
inline constexpr uint32_t PATH_TRACKBITS = 0x00FFFFFFu;
inline constexpr uint32_t PATH_PROJECTBITS = 0x0F000000u;
inline constexpr uint32_t PATH_VOICEBITS = 0xF0000000u;
inline constexpr int PATH_PROJECTSHIFT = 24;
inline constexpr int PATH_VOICESHIFT = 28;
inline constexpr int PATH_MAXPROJECTS = 4;
inline constexpr int PATH_MAXTRACKS = 24;

// Debug flag bits (a report passes when any of its bits is set).
enum : uint32_t {
    PATH_DEBUG_BANKPLAY = 0x1,
    PATH_DEBUG_STREAMPLAY = 0x2,
    PATH_DEBUG_CONTROL = 0x4,
    PATH_DEBUG_SETVALUE = 0x8,
    PATH_DEBUG_FADE = 0x10,
    PATH_DEBUG_EVENT = 0x20,
    PATH_DEBUG_STATUS = 0x40,
    PATH_DEBUG_ERROR = 0x100,
    PATH_DEBUG_FILE = 0x200,
    PATH_DEBUG_FXSEND = 0x400,
    PATH_DEBUG_BEATSYNC = 0x800,
};

using PathNodeCallback = void (*)(uint32_t projectMask, int node);
using PathEventCallback = void (*)(const uint8_t* event, int reason);
using PathUserEventCallback = void (*)(uint32_t handle, int first, int second);

// Library life.
int PATH_initialised();
int PATH_shutdown();
void PATH_setdebugflags(int mode, uint32_t bits);  // mode 0 clear, 1 set, 2 assign
uint32_t PATH_getdebugflags();                     // unguarded
const char* PATH_getversion();
void PATH_setcallbacks(PathNodeCallback node, PathEventCallback eventFinished,
                       PathUserEventCallback userEvent);
void PATH_setallocator(Zu::Allocator::IAllocator* allocator, const Zu::Allocator::AllocParam* params);
Zu::Allocator::IAllocator* PATH_getallocator();
int PATH_createsndbinding();
// Replace the installed file binding with a synchronous or an asynchronous
// one over the core runtime; -108 when it cannot be allocated.
int PATH_createfilebinding();
int PATH_createfilebindingasync();

// Projects. The image and the text stay the caller's and must outlive their
// projects; they are never written. `size` is the byte count of each.
int PATH_addmapfile(const void* image, uint32_t size);
int PATH_addnamemap(const void* image, const char* text, uint32_t size);
int PATH_destroy(uint32_t handle);
int PATH_numprojects();
int PATH_setserviceintervals(uint32_t handle, uint32_t streamMs, uint32_t bankMs);
int PATH_setdefaultfxbus(int bus);
int PATH_setnamedvar(uint32_t handle, const char* name, int32_t value);   // unguarded
int PATH_getnamedvar(uint32_t handle, const char* name, int32_t* value);  // unguarded
int PATH_streambytes(uint32_t handle, uint32_t ms);
void PATH_setverify(int on);
int PATH_verifymusfile(uint32_t handle, int subBank, const char* fileName);
// Sub-banks of a bank track: 0 when loading started; status 0 loaded, -9999
// loading, -43 not loaded, -13 no such number.
int PATH_loadbank(uint32_t handle, int subBank);
int PATH_unloadbank(uint32_t handle, int subBank);
int PATH_bankstatus(uint32_t handle, int subBank);

// Tracks.
int PATH_createtrack(uint32_t handle, const char* fileName);
int PATH_createstream(uint32_t handle, const char* fileName, uint32_t latencyMs);
int PATH_createbank(uint32_t handle, const char* fileName, uint16_t subBanks);
Path::IPathTrack* PATH_createstreamimp(uint32_t handle, int32_t streamParam, float bufferSeconds);
Path::IPathTrack* PATH_createbankimp(uint32_t handle);
int PATH_settrackimp(uint32_t handle, Path::IPathTrack* imp);
Path::IPathTrack* PATH_removetrackimp(uint32_t handle);
Path::IPathTrack* PATH_gettrackimp(uint32_t handle);  // unguarded
int PATH_cachestreamdata(uint32_t handle, const void* data, uint32_t bytes);
int PATH_control(uint32_t handle, uint32_t value);
int PATH_latency(uint32_t handle, uint32_t ms);  // unguarded
int PATH_pause(uint32_t handle, int on);
int PATH_stop(uint32_t handle);
int PATH_setvolume(uint32_t handle, int volume);
int PATH_fade(uint32_t handle, int target, uint32_t durationMs, int fadeNumber);
int PATH_fxfade(uint32_t handle, int target, int unused, int fadeNumber);
int PATH_status(uint32_t handle, Path::PathTrackStatus* status);
int PATH_trackstate(uint32_t handle);  // unguarded
uint32_t PATH_findplayingvoice(int projectId, int trackId);

// Events.
int PATH_event(uint32_t handle, uint32_t value);
int PATH_branchto(uint32_t handle, int node);
int PATH_clearevents(uint32_t handle);
int PATH_numevents(uint32_t handle);

#pragma once

// The chunk streamer: reads a sequence of sources (files, or blocks already
// in memory) made of chunks into one ring buffer that the caller provides,
// and sorts each chunk by its id onto one of several taps. Consumers take
// chunks from their tap with STREAM_get and give them back with
// STREAM_release. Reading runs in the background through the file system's
// queue, stalls when the ring is full and resumes when chunks are released.
//
// A chunk is an 8-byte header (id, then the size of the whole chunk
// including the header, both little-endian 32-bit words; the size's top 8
// bits must be 0) and its payload. Each source ends with a chunk whose id the
// caller names (the end chunk); in the ring the end chunk is padded to end on
// a 128-byte boundary, so that the next source starts aligned. Ids -1 and -2
// are reserved inside the ring (wrap marker, released chunk): a source chunk
// that carries one, whose size is below 8 or has its top bits set, or that
// could never fit the ring, is reported as invalid and ends its source.
//
// Everything lives in the caller's buffer (no allocation): a control part of
// STREAM_controlsize bytes, then the ring. A stream handle is the address of
// one of its taps; STREAM_create answers tap 1. Functions given a handle
// that is null or whose stream is not live report "<function> - invalid
// stream handle" and answer 0 or nothing. Reports go through the runtime's
// abort path and return when its handler returns.
//
// Threads: sources are queued and chunks taken and released on the callers'
// threads; file reads complete and are parsed on the file device's worker,
// memory sources on the thread that queued or released.

#include <cstdint>

// A stream handle: the address of a tap record in the stream's buffer.
struct STREAMTAP;
typedef STREAMTAP* STREAM_HANDLE;

enum : int32_t {
    STREAM_MAX_REQUESTS = 256,
    STREAM_MIN_REQUESTS = 2,
    STREAM_MAX_FILTERS = 16,
    // The ring must hold at least this many bytes beyond the control part.
    STREAM_MIN_RING = 6144,
    // Alignment of the ring, of file reads and of the end of each source.
    STREAM_ALIGN = 128,
    STREAM_HEADER_SIZE = 8,
    STREAM_FILENAME_SIZE = 256,

    // Filter taps besides 1 to the tap count.
    STREAM_TAP_DISCARD = -1,
    STREAM_TAP_ABORT = -2,

    // Ids reserved inside the ring.
    STREAM_ID_WRAP = -1,
    STREAM_ID_RELEASED = -2,

    // Stream states.
    STREAM_STATE_IDLE = 0,
    STREAM_STATE_RUNNING = 1,
    STREAM_STATE_STALLED = 2,

    // Request states.
    STREAM_REQUEST_FREE = 0,
    STREAM_REQUEST_QUEUED = 1,
    STREAM_REQUEST_READING = 2,
    STREAM_REQUEST_ENDED = 3,
    STREAM_REQUEST_CANCELLED = 4,

    STREAM_DEFAULT_PRIORITY_LOW = 150,
    STREAM_DEFAULT_PRIORITY_HIGH = 50,
};

// What ended a source before its end chunk, for the stream's owner to tell
// (the streamer itself drops such a source silently or with its own report).
enum : int32_t {
    STREAM_FAULT_NONE = 0,
    STREAM_FAULT_OPEN = 1,     // the file could not be opened
    STREAM_FAULT_EMPTY = 2,    // the source held no byte
    STREAM_FAULT_SHORT = 3,    // the source ended inside a chunk, at `offset`
    STREAM_FAULT_INVALID = 4,  // an invalid chunk header at `offset` ended it
};

struct STREAM_FAULT {
    int32_t kind;
    uint32_t offset;   // in the source's file (or block), for SHORT and INVALID
    uint32_t request;  // the request whose source it was
};

// "STRM" read as a little-endian word; cleared by STREAM_destroy.
inline constexpr uint32_t STREAM_MAGIC = 0x4D525453;

// Bytes of the control part (control block, request records, filters, taps
// and the alignment slack before the ring). Negative counts count as 0.
uint32_t STREAM_controlsize(int32_t requests, int32_t filters, int32_t taps);
// Builds a stream in `buffer`, which must hold STREAM_controlsize plus
// STREAM_MIN_RING bytes. Every filter starts as (mask 0, value 0, tap 1).
STREAM_HANDLE STREAM_create(int32_t requests, int32_t filters, int32_t taps, void* buffer, uint32_t size);
// Filter `number` (1-based): a chunk whose id AND mask equals value goes to
// `tap`; filters are tried in order. The last filter must match everything.
// Only while the stream is idle.
void STREAM_setfilter(STREAM_HANDLE handle, int32_t number, uint32_t mask, uint32_t value, int32_t tap);
// Kills the stream, waits until it is idle and closes its file.
void STREAM_destroy(STREAM_HANDLE handle);
// File priorities when not greedy (low) and when greedy or following up (high).
void STREAM_setpriority(STREAM_HANDLE handle, int32_t low, int32_t high);
// Usage in bytes below which the stream reads greedily.
void STREAM_setgreedylevel(STREAM_HANDLE handle, uint32_t level);
void STREAM_setgreedystate(STREAM_HANDLE handle, bool on);
STREAM_HANDLE STREAM_taphandle(STREAM_HANDLE handle, int32_t tap);
int32_t STREAM_tapnum(STREAM_HANDLE handle);

// Queue a source; each answers the request handle, 0 when no request record
// is free. A memory size of 0 walks the chunks up to and including the end
// chunk. A memory source must stay unchanged until the stream has read it.
uint32_t STREAM_queuefile(STREAM_HANDLE handle, const char* path, uint32_t offset, uint32_t endId);
uint32_t STREAM_queuemem(STREAM_HANDLE handle, const void* address, uint32_t size, uint32_t endId);
void STREAM_cancelrequest(STREAM_HANDLE handle, uint32_t request);
// Cancels every request and releases every chunk, held ones included.
void STREAM_kill(STREAM_HANDLE handle);

// The tap's next chunk (header first), or null.
void* STREAM_get(STREAM_HANDLE tap);
void STREAM_release(STREAM_HANDLE handle, void* chunk);
// Bytes pending on the tap.
uint32_t STREAM_gettable(STREAM_HANDLE tap);
int32_t STREAM_state(STREAM_HANDLE handle);
// True when the stream is idle and the tap holds nothing.
bool STREAM_isendofstream(STREAM_HANDLE tap);
uint32_t STREAM_buffersize(STREAM_HANDLE handle);
uint32_t STREAM_bufferusage(STREAM_HANDLE handle);
// The request whose data holds the tap's next chunk, 0 when nothing is pending.
uint32_t STREAM_taprequestid(STREAM_HANDLE tap);
int32_t STREAM_requeststate(STREAM_HANDLE handle, uint32_t request);
// The first fault of any of the stream's sources since it was made; kind
// STREAM_FAULT_NONE while there was none. A cancelled source has none.
STREAM_FAULT STREAM_getfault(STREAM_HANDLE handle);

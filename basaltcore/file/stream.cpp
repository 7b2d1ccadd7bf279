#include "basaltcore/file/stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "basaltcore/debug/abort.h"
#include "basaltcore/debug/print.h"
#include "basaltcore/file/filesys.h"
#include "basaltcore/system/thread.h"
#include "basaltcore/system/timer.h"

namespace {

constexpr uint32_t kSizeMask = 0x00FFFFFFu;
constexpr uint32_t kTapShift = 24;
constexpr uint32_t kIdWrap = 0xFFFFFFFFu;
constexpr uint32_t kIdReleased = 0xFFFFFFFEu;
constexpr uint32_t kIndexMask = 0xFFu;
constexpr uint32_t kSerialStep = 0x100u;
constexpr uintptr_t kAlign = STREAM_ALIGN;
constexpr uintptr_t kHeader = STREAM_HEADER_SIZE;
// Room kept free behind the write pointer: an end chunk padded to the next
// 128-byte boundary must never reach the release pointer or the ring's end.
constexpr intptr_t kSlack = 128;
constexpr int32_t kCloseSyncPriority = 100;

enum Kind : int32_t { kFileSource = 0, kMemorySource = 1 };
enum class OpKind : uint8_t { None, Open, Close, Read };

}  // namespace

struct StreamControl;

struct StreamRequest {
    uint32_t handle;  // serial + index; the index alone while free
    int32_t state;
    StreamRequest* prev;
    StreamRequest* next;  // also links free records
    int32_t kind;
    char name[STREAM_FILENAME_SIZE];
    const unsigned char* source;  // memory: advanced as it is copied
    uint32_t startOrLeft;         // file: start offset; memory: bytes not yet copied
    uint32_t endId;
    unsigned char* dataPos;  // where its first chunk landed in the ring
    // The same place as a count of ring bytes walked since the stream was
    // made, so that "before" and "after" hold across wraps.
    uint64_t dataLogical;
};

struct StreamFilter {
    uint32_t mask;
    uint32_t value;
    int32_t tap;
};

struct STREAMTAP {
    StreamControl* control;
    int32_t number;  // 1-based
    uint32_t pending;
    unsigned char* next;
};

struct StreamControl {
    uint32_t magic;
    MUTEX mutex;
    StreamRequest* requests;
    int32_t requestCount;
    StreamFilter* filters;
    int32_t filterCount;
    STREAMTAP* taps;
    int32_t tapCount;
    unsigned char* dataStart;
    unsigned char* wrapBase;
    unsigned char* dataEnd;
    int32_t state;
    int32_t low;
    int32_t high;
    uint32_t greedyLevel;
    bool greedy;
    uint32_t usage;
    unsigned char* release;
    unsigned char* parse;
    unsigned char* write;
    uint64_t releaseLogical;
    uint64_t parseLogical;
    StreamRequest* head;
    StreamRequest* current;
    StreamRequest* tail;
    StreamRequest* freeList;
    char fileName[STREAM_FILENAME_SIZE];
    FILESYS_HANDLE file;
    uint32_t fileOffset;  // next offset to read in the current source
    uint32_t operation;
    OpKind opKind;
    uint32_t piece;
    uint32_t readSize;
    STREAM_FAULT fault;  // the first source fault, under the mutex
};

namespace {

std::atomic<uint32_t> g_serial{0};

// See the installer in iInstall.
thread_local uint32_t t_installing = 0;
thread_local bool t_completedInline = false;

uint32_t iLoad32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void iStore32(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

uint32_t iId(const unsigned char* chunk) { return iLoad32(chunk); }
uint32_t iSizeWord(const unsigned char* chunk) { return iLoad32(chunk + 4); }
uint32_t iSize(const unsigned char* chunk) { return iSizeWord(chunk) & kSizeMask; }

uintptr_t iRoundUp(uintptr_t value, uintptr_t to) { return (value + to - 1) / to * to; }

size_t iSection(size_t bytes) { return iRoundUp(bytes, 16); }

uint64_t iControlBytes(int32_t requests, int32_t filters, int32_t taps) {
    auto count = [](int32_t n) { return static_cast<uint64_t>(std::max(n, 0)); };
    // 16 to align the control block in any buffer, 128 to align the ring.
    return 16 + iSection(sizeof(StreamControl)) + iSection(sizeof(StreamRequest)) * count(requests) +
           iSection(sizeof(StreamFilter)) * count(filters) + iSection(sizeof(STREAMTAP)) * count(taps) + kAlign;
}

void iReport(const char* text) { BASALT_abortmessage("%s", text); }

StreamControl* iCheck(STREAM_HANDLE handle, const char* function) {
    if (handle != nullptr) {
        StreamControl* control = handle->control;
        if (control != nullptr && control->magic == STREAM_MAGIC && handle >= control->taps &&
            handle < control->taps + control->tapCount)
            return control;
    }
    BASALT_abortmessage("%s - invalid stream handle\n", function);
    return nullptr;
}

int32_t iFollowUp(const StreamControl* c) { return std::max(c->high - 1, 0); }
int32_t iResumePriority(const StreamControl* c) { return c->greedy ? c->high : c->low; }

// ---- walking the ring (under the mutex) ----

// Calls visit(chunk, logical position) for every chunk from `from` up to the
// parse pointer, following the wrap marker. Stops early when visit answers
// false. Bounded however damaged the ring is. True when the walk came to the
// parse pointer, false when it stopped short (visit's answer or a damaged
// chunk).
template <typename Visit>
bool iWalk(const StreamControl* c, unsigned char* from, uint64_t logical, Visit visit) {
    unsigned char* at = from;
    size_t steps = static_cast<size_t>(c->dataEnd - c->dataStart) / kHeader + 2;
    bool wrapped = false;
    while (at != c->parse && steps-- > 0) {
        if (at < c->dataStart || at + kHeader > c->dataEnd) return false;
        if (iId(at) == kIdWrap) {
            if (wrapped) return false;
            wrapped = true;
            at = c->wrapBase;
            logical += kHeader;
            continue;
        }
        uint32_t size = iSize(at);
        if (size < kHeader || at + size > c->dataEnd) return false;
        if (!visit(at, logical)) return false;
        at += size;
        logical += size;
    }
    return at == c->parse;
}

// Moves the release pointer over released chunks and the wrap marker.
void iSkipReleased(StreamControl* c) {
    size_t steps = static_cast<size_t>(c->dataEnd - c->dataStart) / kHeader + 2;
    while (c->release != c->parse && steps-- > 0) {
        unsigned char* at = c->release;
        uint32_t id = iId(at);
        if (id == kIdWrap) {
            c->release = c->wrapBase;
            c->releaseLogical += kHeader;
            continue;
        }
        uint32_t size = iSize(at);
        if (id != kIdReleased || size < kHeader || at + size > c->dataEnd) return;
        c->release = at + size;
        c->releaseLogical += size;
    }
}

// The first chunk at or after `from` still waiting on tap `number`.
unsigned char* iFindTapChunk(const StreamControl* c, unsigned char* from, int32_t number) {
    unsigned char* found = nullptr;
    iWalk(c, from, 0, [&](unsigned char* chunk, uint64_t) {
        if (iId(chunk) != kIdReleased && (iSizeWord(chunk) >> kTapShift) == static_cast<uint32_t>(number)) {
            found = chunk;
            return false;
        }
        return true;
    });
    return found;
}

// Points the tap at its oldest pending chunk again after chunks of it were
// released in place.
void iRefreshTap(StreamControl* c, STREAMTAP* tap) {
    tap->next = tap->pending != 0 ? iFindTapChunk(c, c->release, tap->number) : nullptr;
    if (tap->next == nullptr) tap->pending = 0;
}

void iUsageDropped(StreamControl* c, uint32_t before, uint32_t* moveOp) {
    if (before >= c->greedyLevel && c->usage < c->greedyLevel) {
        c->greedy = true;
        if (c->state == STREAM_STATE_RUNNING && moveOp != nullptr) *moveOp = c->operation;
    }
}

// Releases a chunk that still waits on its tap, in place.
void iReleasePending(StreamControl* c, unsigned char* chunk, bool* touched) {
    uint32_t word = iSizeWord(chunk);
    uint32_t number = word >> kTapShift;
    uint32_t size = word & kSizeMask;
    if (number >= 1 && number <= static_cast<uint32_t>(c->tapCount)) {
        STREAMTAP* tap = &c->taps[number - 1];
        tap->pending -= std::min(tap->pending, size);
        touched[number - 1] = true;
    }
    c->usage -= std::min(c->usage, size);
    iStore32(chunk, kIdReleased);
    iStore32(chunk + 4, size);
}

// ---- requests (under the mutex) ----

void iUnlink(StreamControl* c, StreamRequest* r) {
    if (r->prev != nullptr)
        r->prev->next = r->next;
    else
        c->head = r->next;
    if (r->next != nullptr)
        r->next->prev = r->prev;
    else
        c->tail = r->prev;
    r->prev = r->next = nullptr;
}

void iFreeRequest(StreamControl* c, StreamRequest* r) {
    if (c->current == r) c->current = r->prev;
    iUnlink(c, r);
    r->state = STREAM_REQUEST_FREE;
    r->handle = static_cast<uint32_t>(r - c->requests);
    r->next = c->freeList;
    c->freeList = r;
}

StreamRequest* iFindRequest(StreamControl* c, uint32_t handle) {
    if (handle < kSerialStep) return nullptr;
    uint32_t index = handle & kIndexMask;
    if (index >= static_cast<uint32_t>(c->requestCount)) return nullptr;
    StreamRequest* r = &c->requests[index];
    return r->handle == handle && r->state != STREAM_REQUEST_FREE ? r : nullptr;
}

uint32_t iNewHandle(uint32_t index) {
    uint32_t serial;
    do {
        serial = g_serial.fetch_add(kSerialStep) + kSerialStep;
    } while (serial == 0);
    return serial + index;
}

// Keeps the first fault of a source for the stream's owner (under the mutex).
void iNoteFault(StreamControl* c, const StreamRequest* r, int32_t kind, uint32_t offset) {
    if (c->fault.kind == STREAM_FAULT_NONE) c->fault = {kind, offset, r != nullptr ? r->handle : 0};
}

// A failed source: drops the current request; the request before it (if
// any) becomes current again, so that the next queued one starts after it.
void iDropCurrent(StreamControl* c) {
    if (c->current != nullptr) iFreeRequest(c, c->current);
}

// ---- the reading side ----
//
// At most one thread drives a stream's reading side at a time: the one that
// moved it out of idle or stalled under the mutex, then whoever runs the
// completion of the operation it queued. It ends by leaving an operation to
// a worker, by stalling or by going idle, each decided under the mutex, so a
// release cannot miss a stall. The mutex is never held across a file-system
// call: the file system may run our completion inside its own locks.

enum class Act { Stop, StartNext, IssueRead, ReadDone, Launched, Completed };

struct Next {
    Act act;
    int32_t priority = 0;
    uint32_t op = 0;
    OpKind kind = OpKind::None;
    uint32_t bytes = 0;
    bool endOfSource = false;
};

void iCallback(uint32_t op, int32_t status, uintptr_t user);

// Makes `op` the operation in flight and installs the completion. When the
// operation has finished already the file system calls the completion at
// once: it is then run by the caller's loop (answer true) instead of one
// frame deeper, so fast devices cannot grow the stack.
bool iInstall(StreamControl* c, uint32_t op, OpKind kind) {
    {
        MutexScope lock(&c->mutex);
        c->operation = op;
        c->opKind = kind;
    }
    const uint32_t outerOp = t_installing;
    const bool outerInline = t_completedInline;
    t_installing = op;
    t_completedInline = false;
    FILESYS_callbackop(op, &iCallback);
    const bool inlineDone = t_completedInline;
    t_installing = outerOp;
    t_completedInline = outerInline;
    return inlineDone;
}

Next iStartNext(StreamControl* c, int32_t priority) {
    int32_t high = 0;
    char name[STREAM_FILENAME_SIZE];
    FILESYS_HANDLE open = nullptr;
    {
        MutexScope lock(&c->mutex);
        StreamRequest* current = c->current;
        StreamRequest* r = current != nullptr && current->state == STREAM_REQUEST_QUEUED
                               ? current
                               : (current != nullptr ? current->next : c->head);
        if (r == nullptr) {
            c->state = STREAM_STATE_IDLE;
            return {Act::Stop};
        }
        r->state = STREAM_REQUEST_READING;
        r->dataPos = c->parse;
        r->dataLogical = c->parseLogical;
        c->current = r;
        c->write = c->parse;
        if (r->kind == kMemorySource) {
            c->fileOffset = 0;
            return {Act::IssueRead, priority};
        }
        c->fileOffset = r->startOrLeft;
        high = c->high;
        if (c->file != nullptr && std::strcmp(c->fileName, r->name) == 0) return {Act::IssueRead, high};
        std::memcpy(name, r->name, sizeof name);
        open = c->file;
    }

    if (open != nullptr) {
        uint32_t op = FILESYS_close(open, priority, reinterpret_cast<uintptr_t>(c));
        if (op != 0) return {Act::Launched, 0, op, OpKind::Close};
        iReport("STREAM - unable to initiate file close\n");
    } else {
        uint32_t op = FILESYS_open(name, FILESYS_MODE_READONLY, priority, reinterpret_cast<uintptr_t>(c));
        if (op != 0) return {Act::Launched, 0, op, OpKind::Open};
        iReport("STREAM - unable to initiate file open\n");
    }
    MutexScope lock(&c->mutex);
    iNoteFault(c, c->current, STREAM_FAULT_OPEN, 0);
    iDropCurrent(c);
    return {Act::StartNext, high};
}

Next iIssueRead(StreamControl* c, int32_t priority) {
    intptr_t readSize = 0;
    FILESYS_HANDLE handle = nullptr;
    uint32_t offset = 0;
    unsigned char* into = nullptr;
    {
        MutexScope lock(&c->mutex);
        StreamRequest* r = c->current;
        const int32_t high = c->high;
        if (r == nullptr || r->state != STREAM_REQUEST_READING) {
            // Cancelled while stalled or between steps: nothing more to read for it.
            return {Act::StartNext, high};
        }
        iSkipReleased(c);
        while (c->head != nullptr && c->head != c->current && c->head->state != STREAM_REQUEST_QUEUED &&
               c->head->next != nullptr && c->head->next->state != STREAM_REQUEST_QUEUED &&
               c->releaseLogical >= c->head->next->dataLogical)
            iFreeRequest(c, c->head);

        if (c->parse > c->write) c->write = c->parse;
        const bool file = r->kind == kFileSource;
        readSize = c->readSize;
        auto room = [c]() -> intptr_t {
            if (c->write < c->release) return c->release - c->write - (kSlack + 1);
            return c->dataEnd - c->write - kSlack;
        };
        intptr_t free = room();
        if (c->write >= c->release && free < readSize) {
            // Wrap: the incomplete chunk moves to the start of the ring, placed
            // so that file reads stay 128-aligned.
            size_t length = static_cast<size_t>(c->write - c->parse);
            unsigned char* base = c->dataStart;
            if (file && length % kAlign != 0) base = c->dataStart + kAlign - length % kAlign;
            const bool fits = file ? base + length + kSlack <= c->release : base + length < c->release;
            if (fits) {
                std::memmove(base, c->parse, length);
                iStore32(c->parse, kIdWrap);
                iStore32(c->parse + 4, static_cast<uint32_t>(kHeader));
                c->parseLogical += kHeader;
                c->wrapBase = base;
                c->parse = base;
                c->write = base + length;
                iSkipReleased(c);
                free = room();
            }
        }
        if (free < readSize) {
            c->state = STREAM_STATE_STALLED;
            // Nothing held means no release will ever make room. Reported under
            // the lock, so whoever sees the stall sees the report too.
            if (c->usage == 0)
                iReport(
                    "THE STREAMER IS IN A DEADLOCK CONDITION, CAUSED BY YOUR STREAM BUFFER BEING TOO SMALL.  "
                    "PLEASE SEE STREAM_create FOR DOCUMENTAION DESCRIBING AN APPROPRIATE STREAM BUFFER SIZE.\n");
            return {Act::Stop};
        }
        if (!file) {
            uint32_t count = static_cast<uint32_t>(std::min<uintptr_t>(static_cast<uintptr_t>(free), r->startOrLeft));
            if (count != 0) std::memcpy(c->write, r->source, count);
            r->source += count;
            r->startOrLeft -= count;
            const bool end = r->startOrLeft == 0;
            return {Act::ReadDone, 0, 0, OpKind::None, count, end};
        }
        if (reinterpret_cast<uintptr_t>(c->write) % kAlign != 0)
            PRINT_printf(PRINT_CH_FILE,
                         "Streamer performance warning: the streamer is reading to an unaligned address.  Ensure that "
                         "the last stream had an endchunk.\n");
        c->piece = static_cast<uint32_t>(readSize);
        handle = c->file;
        offset = c->fileOffset;
        into = c->write;
    }
    uint32_t op = handle != nullptr ? FILESYS_read(handle, offset, into, static_cast<uint32_t>(readSize), priority,
                                                   reinterpret_cast<uintptr_t>(c))
                                    : 0;
    if (op != 0) return {Act::Launched, 0, op, OpKind::Read};
    iReport("STREAM - unable to initiate file read\n");
    // Nothing more can come from this source.
    return {Act::ReadDone, 0, 0, OpKind::None, 0, true};
}

int32_t iFilter(const StreamControl* c, uint32_t id) {
    for (int32_t i = 0; i < c->filterCount; ++i) {
        const StreamFilter& f = c->filters[i];
        if ((id & f.mask) == f.value) return f.tap;
    }
    return STREAM_TAP_ABORT;
}

// Classifies the complete chunks from the parse pointer on. True once the
// end chunk has been passed.
bool iParse(StreamControl* c) {
    StreamRequest* r = c->current;
    const bool cancelled = r->state == STREAM_REQUEST_CANCELLED;
    // No chunk larger than this can ever be complete in the ring.
    const uintptr_t largest = static_cast<uintptr_t>(c->dataEnd - c->dataStart) - kSlack;
    // How far an end chunk may be padded: short of the release pointer when
    // the ring has wrapped, else short of the ring's end (room for a marker).
    unsigned char* padLimit = c->write < c->release ? c->release - 1 : c->dataEnd - kHeader;
    while (c->parse < c->write && static_cast<uintptr_t>(c->write - c->parse) >= kHeader) {
        unsigned char* chunk = c->parse;
        uint32_t id = iId(chunk);
        uint32_t word = iSizeWord(chunk);
        if ((word & ~kSizeMask) != 0 || word < kHeader || word > largest || id == kIdWrap || id == kIdReleased) {
            const uint32_t offset = c->fileOffset - static_cast<uint32_t>(c->write - chunk);
            PRINT_printf(PRINT_CH_ALERT,
                         "STREAM - invalid chunk (%02x %02x %02x %02x %02x %02x %02x %02x).  Name: %s.  Offset: %d\n",
                         chunk[0], chunk[1], chunk[2], chunk[3], chunk[4], chunk[5], chunk[6], chunk[7], r->name,
                         static_cast<int32_t>(offset));
            if (!cancelled) iNoteFault(c, r, STREAM_FAULT_INVALID, offset);
            id = r->endId;
            word = static_cast<uint32_t>(kHeader);
            iStore32(chunk, id);
            iStore32(chunk + 4, word);
        }
        uint32_t size = word;
        if (size > static_cast<uintptr_t>(c->write - chunk)) break;  // not all read yet
        const bool end = id == r->endId;
        if (end || cancelled) {
            uintptr_t padded =
                iRoundUp(reinterpret_cast<uintptr_t>(chunk) + size, kAlign) - reinterpret_cast<uintptr_t>(chunk);
            if (chunk + padded <= padLimit) size = static_cast<uint32_t>(padded);
        }
        int32_t tap = cancelled ? STREAM_TAP_DISCARD : iFilter(c, id);
        if (tap == STREAM_TAP_ABORT) iReport("STREAM - chunk received at abort tap\n");
        if (tap >= 1 && tap <= c->tapCount) {
            STREAMTAP* t = &c->taps[tap - 1];
            iStore32(chunk + 4, size | static_cast<uint32_t>(tap) << kTapShift);
            if (t->pending == 0) t->next = chunk;
            t->pending += size;
            const uint32_t before = c->usage;
            c->usage += size;
            if (before < c->greedyLevel && c->usage >= c->greedyLevel) c->greedy = false;
        } else {
            iStore32(chunk, kIdReleased);
            iStore32(chunk + 4, size);
        }
        c->parse = chunk + size;
        c->parseLogical += size;
        if (end) return true;
    }
    return false;
}

Next iReadDone(StreamControl* c, uint32_t bytes, bool endOfSource) {
    MutexScope lock(&c->mutex);
    c->write += bytes;
    c->fileOffset += bytes;
    StreamRequest* r = c->current;
    const int32_t high = c->high;
    const bool ended = r != nullptr && iParse(c);
    if (r == nullptr || r->state != STREAM_REQUEST_READING) {
        return {Act::StartNext, high};
    }
    if (endOfSource || ended) {
        // A source without its end chunk is whole when it ended between
        // chunks; bytes of a chunk left over mean it was cut short.
        const uint32_t start = r->kind == kFileSource ? r->startOrLeft : 0;
        if (!ended && c->write != c->parse) iNoteFault(c, r, STREAM_FAULT_SHORT, c->fileOffset);
        if (!ended && c->fileOffset == start) iNoteFault(c, r, STREAM_FAULT_EMPTY, 0);
        r->state = STREAM_REQUEST_ENDED;
        return {Act::StartNext, high};
    }
    const int32_t priority = iFollowUp(c);
    return {Act::IssueRead, priority};
}

Next iCompleted(StreamControl* c, uint32_t op) {
    const uint64_t result = FILESYS_completeop(op);
    char name[STREAM_FILENAME_SIZE];
    int32_t high = 0;
    {
        MutexScope lock(&c->mutex);
        const OpKind kind = c->opKind;
        c->operation = 0;
        c->opKind = OpKind::None;
        StreamRequest* r = c->current;
        const bool live = r != nullptr && r->state == STREAM_REQUEST_READING;
        high = c->high;
        switch (kind) {
        case OpKind::Read: {
            const uint32_t asked = c->piece;
            const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(result, asked));
            return {Act::ReadDone, 0, 0, OpKind::None, got, got < asked};
        }
        case OpKind::Close:
            c->file = nullptr;
            c->fileName[0] = '\0';
            if (!live) return {Act::StartNext, high};
            std::memcpy(name, r->name, sizeof name);
            break;  // the next file opens below, unlocked
        case OpKind::Open: {
            FILESYS_HANDLE handle = reinterpret_cast<FILESYS_HANDLE>(static_cast<uintptr_t>(result));
            if (handle == nullptr) {
                // A file that cannot be opened drops its request silently;
                // its owner may ask why (STREAM_getfault).
                if (r != nullptr && live) iNoteFault(c, r, STREAM_FAULT_OPEN, 0);
                if (r != nullptr) iDropCurrent(c);
                return {Act::StartNext, high};
            }
            c->file = handle;
            if (r != nullptr) std::memcpy(c->fileName, r->name, sizeof c->fileName);
            return live ? Next{Act::IssueRead, high} : Next{Act::StartNext, high};
        }
        case OpKind::None:
            break;
        }
        if (kind != OpKind::Close) return {Act::Stop};
    }
    uint32_t next = FILESYS_open(name, FILESYS_MODE_READONLY, high, reinterpret_cast<uintptr_t>(c));
    if (next != 0) return {Act::Launched, 0, next, OpKind::Open};
    iReport("STREAM - unable to initiate file open\n");
    MutexScope lock(&c->mutex);
    iDropCurrent(c);
    return {Act::StartNext, high};
}

void iPump(StreamControl* c, Next next) {
    for (;;) {
        switch (next.act) {
        case Act::Stop:
            return;
        case Act::StartNext:
            next = iStartNext(c, next.priority);
            break;
        case Act::IssueRead:
            next = iIssueRead(c, next.priority);
            break;
        case Act::ReadDone:
            next = iReadDone(c, next.bytes, next.endOfSource);
            break;
        case Act::Launched: {
            const uint32_t op = next.op;
            if (!iInstall(c, op, next.kind)) return;  // the worker carries on
            next = {Act::Completed, 0, op};
            break;
        }
        case Act::Completed:
            next = iCompleted(c, next.op);
            break;
        }
    }
}

void iCallback(uint32_t op, int32_t, uintptr_t user) {
    if (op == t_installing) {
        t_completedInline = true;
        return;
    }
    iPump(reinterpret_cast<StreamControl*>(user), {Act::Completed, 0, op});
}

// Adds a request record for a new source; 0 when none is free.
uint32_t iQueue(StreamControl* c, int32_t kind, const char* name, const void* source, uint32_t startOrLeft,
                uint32_t endId) {
    uint32_t handle = 0;
    bool start = false;
    int32_t priority = 0;
    {
        MutexScope lock(&c->mutex);
        StreamRequest* r = c->freeList;
        if (r == nullptr) return 0;
        c->freeList = r->next;
        r->handle = iNewHandle(static_cast<uint32_t>(r - c->requests));
        r->kind = kind;
        std::memset(r->name, 0, sizeof r->name);
        if (name != nullptr) std::memcpy(r->name, name, std::strlen(name));
        r->source = static_cast<const unsigned char*>(source);
        r->startOrLeft = startOrLeft;
        r->endId = endId;
        r->dataPos = nullptr;
        r->dataLogical = 0;
        r->state = STREAM_REQUEST_QUEUED;
        r->next = nullptr;
        r->prev = c->tail;
        if (c->tail != nullptr)
            c->tail->next = r;
        else
            c->head = r;
        c->tail = r;
        handle = r->handle;
        start = c->state == STREAM_STATE_IDLE;
        if (start) {
            c->state = STREAM_STATE_RUNNING;
            priority = iResumePriority(c);
        }
    }
    if (start) iPump(c, {Act::StartNext, priority});
    return handle;
}

bool iReservedId(uint32_t id) { return id == kIdWrap || id == kIdReleased; }

}  // namespace

uint32_t STREAM_controlsize(int32_t requests, int32_t filters, int32_t taps) {
    return static_cast<uint32_t>(std::min<uint64_t>(iControlBytes(requests, filters, taps), UINT32_MAX));
}

STREAM_HANDLE STREAM_create(int32_t requests, int32_t filters, int32_t taps, void* buffer, uint32_t size) {
    if (requests < STREAM_MIN_REQUESTS) {
        iReport("STREAM_create - a minimum of two requests is required\n");
        return nullptr;
    }
    if (requests > STREAM_MAX_REQUESTS) {
        BASALT_abortmessage("STREAM_create - too many requests (%d)\n", requests);
        return nullptr;
    }
    if (filters < 1 || filters > STREAM_MAX_FILTERS) {
        BASALT_abortmessage("STREAM_create - invalid number of filters (%d)\n", filters);
        return nullptr;
    }
    if (taps < 1 || taps > filters) {
        BASALT_abortmessage("STREAM_create - invalid number of taps (%d)\n", taps);
        return nullptr;
    }
    const uint64_t control = iControlBytes(requests, filters, taps);
    const uint64_t minimum = control + STREAM_MIN_RING;
    if (buffer == nullptr || size < minimum) {
        BASALT_abortmessage("STREAM_create - stream buffer too small (size = %d, minsize = %d bytes)\n",
                            static_cast<int32_t>(buffer != nullptr ? size : 0), static_cast<int32_t>(minimum));
        return nullptr;
    }

    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    unsigned char* at = bytes + (iRoundUp(reinterpret_cast<uintptr_t>(bytes), 16) - reinterpret_cast<uintptr_t>(bytes));
    StreamControl* c = reinterpret_cast<StreamControl*>(at);
    at += iSection(sizeof(StreamControl));
    StreamRequest* records = reinterpret_cast<StreamRequest*>(at);
    at += iSection(sizeof(StreamRequest)) * static_cast<size_t>(requests);
    StreamFilter* filterRecords = reinterpret_cast<StreamFilter*>(at);
    at += iSection(sizeof(StreamFilter)) * static_cast<size_t>(filters);
    STREAMTAP* tapRecords = reinterpret_cast<STREAMTAP*>(at);
    at += iSection(sizeof(STREAMTAP)) * static_cast<size_t>(taps);
    // Always at least one byte further, up to the next multiple of 128.
    unsigned char* dataStart = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(at) & ~(kAlign - 1)) + kAlign);
    // The end kept on an 8-byte boundary, so that a wrap marker always fits
    // at a 128-aligned parse pointer.
    unsigned char* dataEnd =
        reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(bytes) + size) & ~(kHeader - 1));
    std::memset(bytes, 0x55, static_cast<size_t>(dataStart - bytes));

    // The section sizes are rounded up to 16 bytes, so every record is
    // aligned; the filler above stands in the gaps.
    c->magic = 0;
    MUTEX_create(MUTEX_clear(&c->mutex));
    c->requests = records;
    c->requestCount = requests;
    c->filters = filterRecords;
    c->filterCount = filters;
    c->taps = tapRecords;
    c->tapCount = taps;
    c->dataStart = dataStart;
    c->wrapBase = dataStart;
    c->dataEnd = dataEnd;
    c->state = STREAM_STATE_IDLE;
    c->low = STREAM_DEFAULT_PRIORITY_LOW;
    c->high = STREAM_DEFAULT_PRIORITY_HIGH;
    c->greedyLevel = 0;
    c->greedy = false;
    c->usage = 0;
    c->release = c->parse = c->write = dataStart;
    c->releaseLogical = c->parseLogical = 0;
    c->head = c->current = c->tail = nullptr;
    c->freeList = nullptr;
    std::memset(c->fileName, 0, sizeof c->fileName);
    c->file = nullptr;
    c->fileOffset = 0;
    c->operation = 0;
    c->opKind = OpKind::None;
    c->piece = 0;
    c->fault = {STREAM_FAULT_NONE, 0, 0};
    const uint64_t ring = size - control;
    c->readSize = ring < 16384 ? 2048 : ring < 32768 ? 4096 : 8192;
    for (int32_t i = requests - 1; i >= 0; --i) {
        StreamRequest* r = &records[i];
        std::memset(static_cast<void*>(r), 0, sizeof *r);
        r->handle = static_cast<uint32_t>(i);
        r->state = STREAM_REQUEST_FREE;
        r->next = c->freeList;
        c->freeList = r;
    }
    for (int32_t i = 0; i < filters; ++i) filterRecords[i] = {0, 0, 1};
    for (int32_t i = 0; i < taps; ++i) tapRecords[i] = {c, i + 1, 0, nullptr};
    c->magic = STREAM_MAGIC;
    return &tapRecords[0];
}

void STREAM_setfilter(STREAM_HANDLE handle, int32_t number, uint32_t mask, uint32_t value, int32_t tap) {
    StreamControl* c = iCheck(handle, "STREAM_setfilter");
    if (c == nullptr) return;
    if (number < 1 || number > c->filterCount) {
        iReport("STREAM_setfilter - invalid filter number\n");
        return;
    }
    if (number == c->filterCount && (mask != 0 || value != 0)) {
        iReport("STREAM_setfilter - last filter must be null\n");
        return;
    }
    if (tap != STREAM_TAP_DISCARD && tap != STREAM_TAP_ABORT && (tap < 1 || tap > c->tapCount)) {
        iReport("STREAM_setfilter - invalid tap number\n");
        return;
    }
    bool idle = false;
    {
        MutexScope lock(&c->mutex);
        idle = c->state == STREAM_STATE_IDLE;
        if (idle) c->filters[number - 1] = {mask, value, tap};
    }
    if (!idle) iReport("STREAM_setfilter - stream must be idle to set filter\n");
}

void STREAM_destroy(STREAM_HANDLE handle) {
    StreamControl* c = iCheck(handle, "STREAM_destroy");
    if (c == nullptr) return;
    STREAM_kill(handle);
    for (;;) {
        bool running = false;
        {
            MutexScope lock(&c->mutex);
            running = c->state == STREAM_STATE_RUNNING;
        }
        if (!running) break;
        SYSTASK_run();
        THREAD_sleep(0);
    }
    // Taking the lock once more makes sure the last step has left it.
    FILESYS_HANDLE file = nullptr;
    {
        MutexScope lock(&c->mutex);
        c->magic = 0;
        file = c->file;
        c->file = nullptr;
    }
    MUTEX_destroy(&c->mutex);
    if (file != nullptr) iSyncHandleOp(file, kCloseSyncPriority);
}

void STREAM_setpriority(STREAM_HANDLE handle, int32_t low, int32_t high) {
    StreamControl* c = iCheck(handle, "STREAM_setpriority");
    if (c == nullptr) return;
    if (low <= high) {
        iReport("STREAM_setpriority - prioritylow is a higher priority than priorityhigh.\n");
        return;
    }
    if (high < 0 || low > 255) {
        iReport("STREAM_setpriority - priorities must be 0-255.\n");
        return;
    }
    MutexScope lock(&c->mutex);
    c->low = low;
    c->high = high;
}

void STREAM_setgreedylevel(STREAM_HANDLE handle, uint32_t level) {
    StreamControl* c = iCheck(handle, "STREAM_setgreedylevel");
    if (c == nullptr) return;
    bool before = false;
    bool after = false;
    {
        MutexScope lock(&c->mutex);
        before = c->usage < c->greedyLevel;
        c->greedyLevel = level;
        after = c->usage < level;
    }
    if (before != after) STREAM_setgreedystate(handle, after);
}

void STREAM_setgreedystate(STREAM_HANDLE handle, bool on) {
    StreamControl* c = iCheck(handle, "STREAM_setgreedystate");
    if (c == nullptr) return;
    uint32_t op = 0;
    int32_t high = 0;
    {
        MutexScope lock(&c->mutex);
        c->greedy = on;
        op = on && c->state == STREAM_STATE_RUNNING ? c->operation : 0;
        high = c->high;
    }
    if (op != 0) FILESYS_setpriority(op, high);
}

STREAM_HANDLE STREAM_taphandle(STREAM_HANDLE handle, int32_t tap) {
    StreamControl* c = iCheck(handle, "STREAM_taphandle");
    if (c == nullptr) return nullptr;
    if (tap < 1 || tap > c->tapCount) {
        iReport("STREAM_taphandle - invalid tap number\n");
        return nullptr;
    }
    return &c->taps[tap - 1];
}

int32_t STREAM_tapnum(STREAM_HANDLE handle) {
    if (iCheck(handle, "STREAM_tapnum") == nullptr) return 0;
    return handle->number;
}

uint32_t STREAM_queuefile(STREAM_HANDLE handle, const char* path, uint32_t offset, uint32_t endId) {
    StreamControl* c = iCheck(handle, "STREAM_queuefile");
    if (c == nullptr) return 0;
    if (offset % kAlign != 0)
        PRINT_printf(PRINT_CH_ALERT,
                     "STREAM_queuefile - WARNING.  UNALIGNED OFFSET MAY DECREASE STREAMER PERFORMANCE.  PLEASE ALIGN "
                     "START CHUNKS TO %d BYTES (PLATFORM-DEPENDENT).\n",
                     static_cast<int32_t>(kAlign));
    if (path == nullptr || std::strlen(path) >= STREAM_FILENAME_SIZE) {
        iReport("STREAM_queuefile - invalid file name\n");
        return 0;
    }
    if (iReservedId(endId)) {
        iReport("STREAM_queuefile - invalid end chunk id\n");
        return 0;
    }
    return iQueue(c, kFileSource, path, nullptr, offset, endId);
}

uint32_t STREAM_queuemem(STREAM_HANDLE handle, const void* address, uint32_t size, uint32_t endId) {
    StreamControl* c = iCheck(handle, "STREAM_queuemem");
    if (c == nullptr) return 0;
    if (address == nullptr) {
        iReport("STREAM_queuemem - invalid address\n");
        return 0;
    }
    if (iReservedId(endId)) {
        iReport("STREAM_queuemem - invalid end chunk id\n");
        return 0;
    }
    if (size == 0) {
        // Up to and including the end chunk. A header that cannot be walked
        // over ends the walk; the parser reports it.
        const unsigned char* at = static_cast<const unsigned char*>(address);
        uint64_t total = 0;
        for (;;) {
            uint32_t id = iLoad32(at);
            uint32_t word = iLoad32(at + 4);
            if ((word & ~kSizeMask) != 0 || word < kHeader || iReservedId(id)) {
                total += kHeader;
                break;
            }
            total += word;
            if (id == endId || total >= UINT32_MAX) break;
            at += word;
        }
        size = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
    }
    return iQueue(c, kMemorySource, "", address, size, endId);
}

namespace {

// The end of every release, entered with the stream's lock held: usage fell,
// so the reader may turn greedy again; a stalled stream may have room now, or
// nothing left to wait for, so it tries again rather than wait for a release
// that may never come. Leaves the lock released.
void iAfterRelease(StreamControl* c, uint32_t before) {
    uint32_t moveOp = 0;
    iUsageDropped(c, before, &moveOp);
    const bool resume = c->state == STREAM_STATE_STALLED;
    if (resume) c->state = STREAM_STATE_RUNNING;
    const int32_t priority = iResumePriority(c);
    const int32_t high = c->high;
    MUTEX_unlock(&c->mutex);
    if (moveOp != 0) FILESYS_setpriority(moveOp, high);
    if (resume) iPump(c, {Act::IssueRead, priority});
}

}  // namespace

void STREAM_cancelrequest(STREAM_HANDLE handle, uint32_t request) {
    StreamControl* c = iCheck(handle, "STREAM_cancelrequest");
    if (c == nullptr) return;
    MUTEX_lock(&c->mutex);
    StreamRequest* r = iFindRequest(c, request);
    if (r == nullptr || r->state == STREAM_REQUEST_CANCELLED) {
        MUTEX_unlock(&c->mutex);
        return;
    }
    if (r->state == STREAM_REQUEST_QUEUED) {
        iFreeRequest(c, r);
        MUTEX_unlock(&c->mutex);
        return;
    }
    r->state = STREAM_REQUEST_CANCELLED;
    // Its stretch of the ring: from its first chunk (or the release pointer)
    // to the next started request's first chunk (or the parse pointer).
    const uint64_t from = r == c->head ? c->releaseLogical : r->dataLogical;
    uint64_t to = c->parseLogical;
    if (r->next != nullptr && r->next->state != STREAM_REQUEST_QUEUED) to = r->next->dataLogical;
    bool touched[STREAM_MAX_FILTERS] = {};
    const uint32_t before = c->usage;
    iWalk(c, c->release, c->releaseLogical, [&](unsigned char* chunk, uint64_t logical) {
        if (logical >= to) return false;
        if (logical >= from && iId(chunk) != kIdReleased && (iSizeWord(chunk) >> kTapShift) != 0)
            iReleasePending(c, chunk, touched);
        return true;
    });
    for (int32_t i = 0; i < c->tapCount; ++i) {
        if (touched[i]) iRefreshTap(c, &c->taps[i]);
    }
    iAfterRelease(c, before);
}

void STREAM_kill(STREAM_HANDLE handle) {
    StreamControl* c = iCheck(handle, "STREAM_kill");
    if (c == nullptr) return;
    bool broken = false;
    {
        MutexScope lock(&c->mutex);
        while (c->tail != nullptr &&
               (c->tail->state == STREAM_REQUEST_QUEUED || c->tail->state == STREAM_REQUEST_READING)) {
            if (c->tail->state == STREAM_REQUEST_READING) {
                c->tail->state = STREAM_REQUEST_CANCELLED;
                break;
            }
            iFreeRequest(c, c->tail);
        }
        while (c->head != nullptr && c->head != c->current) iFreeRequest(c, c->head);
        if (c->current != nullptr) c->current->state = STREAM_REQUEST_CANCELLED;
        for (int32_t i = 0; i < c->tapCount; ++i) {
            c->taps[i].pending = 0;
            c->taps[i].next = nullptr;
        }
        const uint32_t before = c->usage;
        c->usage = 0;
        // A walk that ends on the wrap marker's far side (the parse pointer
        // at the ring's start) came through whole: only one that stops short
        // met a broken chunk.
        broken = !iWalk(c, c->release, c->releaseLogical, [&](unsigned char* chunk, uint64_t) {
            iStore32(chunk, kIdReleased);
            iStore32(chunk + 4, iSize(chunk));
            return true;
        });
        iUsageDropped(c, before, nullptr);
        if (c->state != STREAM_STATE_RUNNING) {
            // Nothing is reading: the ring is empty and starts again from the top.
            c->state = STREAM_STATE_IDLE;
            c->release = c->parse = c->write = c->wrapBase = c->dataStart;
            c->releaseLogical = c->parseLogical;
        }
    }
    if (broken) iReport("chunk size is 0\n");
}

void* STREAM_get(STREAM_HANDLE tap) {
    StreamControl* c = iCheck(tap, "STREAM_get");
    if (c == nullptr) return nullptr;
    MutexScope lock(&c->mutex);
    unsigned char* chunk = tap->pending != 0 ? tap->next : nullptr;
    if (chunk != nullptr) {
        const uint32_t size = iSize(chunk);
        iStore32(chunk + 4, size);
        tap->pending -= std::min(tap->pending, size);
        tap->next = tap->pending != 0 ? iFindTapChunk(c, chunk, tap->number) : nullptr;
        if (tap->next == nullptr) tap->pending = 0;
    }
    return chunk;
}

void STREAM_release(STREAM_HANDLE handle, void* chunkAddress) {
    StreamControl* c = iCheck(handle, "STREAM_release");
    if (c == nullptr) return;
    unsigned char* chunk = static_cast<unsigned char*>(chunkAddress);
    MUTEX_lock(&c->mutex);
    if (chunk == nullptr || chunk < c->wrapBase || chunk > c->dataEnd - kHeader) {
        MUTEX_unlock(&c->mutex);
        iReport("STREAM_release - chunk does not belong to specified stream\n");
        return;
    }
    if (iId(chunk) == kIdReleased) {
        MUTEX_unlock(&c->mutex);
        iReport("STREAM_release - chunk has already been released\n");
        return;
    }
    // Only a chunk the stream holds may be marked: anything else would be
    // bytes inside some chunk's payload.
    bool held = false;
    iWalk(c, c->release, c->releaseLogical, [&](unsigned char* at, uint64_t) {
        held = at == chunk;
        return !held;
    });
    if (!held) {
        MUTEX_unlock(&c->mutex);
        iReport("STREAM_release - chunk does not belong to specified stream\n");
        return;
    }
    const uint32_t before = c->usage;
    if ((iSizeWord(chunk) >> kTapShift) != 0) {
        // Still waiting on its tap: take it off the tap as well.
        bool touched[STREAM_MAX_FILTERS] = {};
        iReleasePending(c, chunk, touched);
        for (int32_t i = 0; i < c->tapCount; ++i) {
            if (touched[i]) iRefreshTap(c, &c->taps[i]);
        }
    } else {
        const uint32_t size = iSize(chunk);
        iStore32(chunk, kIdReleased);
        c->usage -= std::min(c->usage, size);
    }
    iAfterRelease(c, before);
}

uint32_t STREAM_gettable(STREAM_HANDLE tap) {
    StreamControl* c = iCheck(tap, "STREAM_gettable");
    if (c == nullptr) return 0;
    MutexScope lock(&c->mutex);
    const uint32_t pending = tap->pending;
    return pending;
}

int32_t STREAM_state(STREAM_HANDLE handle) {
    StreamControl* c = iCheck(handle, "STREAM_state");
    if (c == nullptr) return 0;
    MutexScope lock(&c->mutex);
    const int32_t state = c->state;
    return state;
}

bool STREAM_isendofstream(STREAM_HANDLE tap) {
    StreamControl* c = iCheck(tap, "STREAM_isendofstream");
    if (c == nullptr) return false;
    MutexScope lock(&c->mutex);
    const bool end = c->state == STREAM_STATE_IDLE && tap->pending == 0;
    return end;
}

uint32_t STREAM_buffersize(STREAM_HANDLE handle) {
    StreamControl* c = iCheck(handle, "STREAM_buffersize");
    if (c == nullptr) return 0;
    return static_cast<uint32_t>(c->dataEnd - c->dataStart);
}

uint32_t STREAM_bufferusage(STREAM_HANDLE handle) {
    StreamControl* c = iCheck(handle, "STREAM_bufferusage");
    if (c == nullptr) return 0;
    MutexScope lock(&c->mutex);
    const uint32_t usage = c->usage;
    return usage;
}

uint32_t STREAM_taprequestid(STREAM_HANDLE tap) {
    StreamControl* c = iCheck(tap, "STREAM_taprequestid");
    if (c == nullptr) return 0;
    MutexScope lock(&c->mutex);
    uint32_t result = 0;
    if (tap->pending != 0 && tap->next != nullptr) {
        uint64_t position = 0;
        bool found = false;
        iWalk(c, c->release, c->releaseLogical, [&](unsigned char* chunk, uint64_t logical) {
            found = chunk == tap->next;
            position = logical;
            return !found;
        });
        // The last started request whose data begins at or before the chunk.
        for (StreamRequest* r = c->head; found && r != nullptr && r->state != STREAM_REQUEST_QUEUED; r = r->next) {
            if (r->dataLogical > position) break;
            result = r->handle;
        }
    }
    return result;
}

int32_t STREAM_requeststate(STREAM_HANDLE handle, uint32_t request) {
    StreamControl* c = iCheck(handle, "STREAM_requeststate");
    if (c == nullptr) return 0;
    MutexScope lock(&c->mutex);
    const StreamRequest* r = iFindRequest(c, request);
    const int32_t state = r != nullptr ? r->state : 0;
    return state;
}

STREAM_FAULT STREAM_getfault(STREAM_HANDLE handle) {
    StreamControl* c = iCheck(handle, "STREAM_getfault");
    if (c == nullptr) return {STREAM_FAULT_NONE, 0, 0};
    MutexScope lock(&c->mutex);
    return c->fault;
}

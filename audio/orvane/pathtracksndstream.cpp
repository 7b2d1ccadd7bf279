// The stream track: one stream of the sound library fed with a request per
// node, from the track's file or from a cached copy of the file's start.
#include <cstring>

#include "audio/orvane/pathi.h"
#include "audio/orvane/pathsnd.h"
#include "audio/orvane/pathtosnd.h"

namespace {

// Map offsets of stream nodes count in 128-byte units.
constexpr uint64_t kOffsetUnit = 128;
constexpr uint32_t kChunkHeader = 8;
constexpr uint32_t kChunkSizeMask = 0x00FFFFFFu;
constexpr int32_t kUnity = 0x1000;
constexpr int32_t kUnknownTime = 0x7FFFFFFF;

// Whether the chunks from `offset` up to and including the end chunk lie
// inside the cached bytes: the stream walks them without a bound.
bool RunInside(const uint8_t* cache, uint32_t size, uint64_t offset) {
    // A chunk's size word includes its 8-byte header, so each step moves forward by at least 8 and
    // the walk ends. With a 40-byte chunk and then an 8-byte end chunk, 48 cached bytes pass, but
    // 44 fail because the end chunk is cut off.
    uint64_t at = offset;
    while (at + kChunkHeader <= size) {
        const uint32_t id = LoadLE32(cache + at);
        const uint32_t word = LoadLE32(cache + at + 4);
        if ((word & ~kChunkSizeMask) != 0 || word < kChunkHeader) return false;
        at += word;
        if (at > size) return false;
        if (id == SNDSTRM_ENDID) return true;
    }
    return false;
}

}  // namespace

Path::PathTrackSndStream::PathTrackSndStream(int maxRequests) {
    // One entry is the minimum, because Refresh and ModifyHold read entry 0 without checking the
    // count.
    if (maxRequests < 1) maxRequests = 1;
    m_requests = static_cast<Request*>(PATHI_memalloc(static_cast<uint32_t>(sizeof(Request) * maxRequests)));
    if (m_requests == nullptr) {
        PATHI_ASSERTFAIL("mRequests");
        return;
    }
    m_maxRequests = maxRequests;
    for (int i = 0; i < m_maxRequests; ++i) m_requests[i] = Request{0, -1, 0, -1, -1};
}

Path::PathTrackSndStream::~PathTrackSndStream() {
    // The stream is destroyed before the memory attached with it is freed, so the library never
    // runs on a released block.
    if (m_soundHandle >= 0) PATHI_snd().SNDSTRM_destroy(m_soundHandle);
    if (m_memory != nullptr) PATHI_memfree(m_memory);
    if (m_requests != nullptr) PATHI_memfree(m_requests);
}

// The track takes over both stream and memory, and its destructor releases them unless
// DetachStream hands them back first. The memory must suit PATHI_memfree.
int Path::PathTrackSndStream::AttachStream(int32_t stream, void* memory) {
    if (m_soundHandle >= 0) return PATH_ERR_BUSY;
    m_soundHandle = stream;
    m_memory = memory;
    m_stale = 1;
    return 0;
}

int Path::PathTrackSndStream::DetachStream(void** memory) {
    if (m_soundHandle < 0) return PATH_ERR_BUSY;
    const int32_t stream = m_soundHandle;
    if (memory != nullptr) *memory = m_memory;
    m_soundHandle = -1;
    m_memory = nullptr;
    return stream;
}

void Path::PathTrackSndStream::SetFileName(const char* name) {
    std::strncpy(m_fileName, name != nullptr ? name : "", kFileNameSize);
    m_fileName[kFileNameSize] = '\0';
}

// Only the pointer is kept, so the data must outlive its use by queued requests. Null data turns
// the cache off, whatever size is passed.
int Path::PathTrackSndStream::CacheStreamData(const void* data, uint32_t bytes) {
    m_cache = static_cast<const uint8_t*>(data);
    m_cacheSize = data != nullptr ? bytes : 0;
    return 0;
}

int Path::PathTrackSndStream::Refresh() {
    int32_t* w = m_status.word;
    std::memset(w, 0, sizeof m_status.word);
    w[0] = w[3] = w[4] = -1;
    if (m_soundHandle < 0) return m_refreshResult = PATH_ERR_BAD;
    m_stale = 1;
    w[5] = 1;
    const PathSndCalls& snd = PATHI_snd();
    PathSndLock lock;
    SNDSTRMSTATUS stream{};
    // Word 5 starts at 1 and is cleared when the stream holds as many requests as the table, or
    // when a live request is not yet fully buffered.
    if (snd.SNDSTRM_status(m_soundHandle, &stream) == 0 && stream.requests >= static_cast<uint32_t>(m_maxRequests))
        w[5] = 0;
    w[13] = w[12] = 0;
    for (int i = 0; i < m_maxRequests; ++i) {
        Request& r = m_requests[i];
        if (r.handle < 0) continue;
        // State 3 is preset and set again on failure, so a request the library cannot report on is
        // dropped from the table like a finished one.
        SNDSTRMREQUESTSTATUS status{3, 0, 0, 0};
        if (snd.SNDSTRM_requeststatus(r.handle, &status) != 0) status.state = 3;
        const int32_t buffered = static_cast<int32_t>(status.submitted);
        if (status.state == 0 || status.state == 2) {
            // With nothing played and nothing left reported, the library has no figure yet, so the
            // full duration stands in.
            r.remaining = status.played == 0 && status.left == 0 ? static_cast<int32_t>(r.duration)
                                                                  : static_cast<int32_t>(status.left);
            w[9] = r.remaining;
            w[13] += r.remaining;
            w[12] += buffered;
            if (buffered < r.remaining) w[5] = 0;
        } else if (status.state == 1) {
            r.remaining = static_cast<int32_t>(r.duration);
            w[13] += r.remaining;
            w[12] += buffered;
            w[5] = 0;
        } else {
            r.handle = -1;
            r.node = -1;
        }
        if (r.node >= 0) {
            // Entry 0 is the newest request, so the last write in this loop comes from the oldest
            // live one. Words 0, 2 and 9 therefore describe that request, while words 3, 4 and 6
            // below describe the newest.
            w[0] = r.node;
            w[2] = r.beat;
        }
    }
    w[3] = m_requests[0].node;
    w[4] = m_requests[0].handle;
    w[6] = static_cast<int32_t>(m_requests[0].duration);
    m_volume = snd.SNDSTRM_getprogvol(m_soundHandle);
    m_stale = 0;
    return m_refreshResult = 0;
}

// Scales a copy, so that a second query before the next refresh answers the
// same wall-clock times.
int Path::PathTrackSndStream::GetStatus(PathTrackStatus* status) {
    PathTrackSnd::GetStatus(status);
    const int32_t pitch = GetPitchMult(), stretch = GetStretchMult();
    if (pitch == kUnity && stretch == kUnity) return 1;
    // Higher pitch shortens the times and higher stretch lengthens them. Pitch 0x2000 with stretch
    // 0x1000 gives 0.5, so 4000 becomes 2000. A pitch or stretch of 0 gives a factor of 0,
    // answered as unknown time.
    const double factor = pitch != 0 ? static_cast<double>(kUnity) / pitch * (static_cast<double>(stretch) / kUnity) : 0.0;
    for (int i = 6; i <= 13; ++i) {
        if (factor == 0.0) {
            status->word[i] = kUnknownTime;
            continue;
        }
        const double scaled = status->word[i] * factor;
        status->word[i] = scaled >= 2147483647.0 ? kUnknownTime : scaled <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(scaled);
    }
    return 1;
}

int Path::PathTrackSndStream::GetQueuedTime(int buffer) {
    // A negative index asks for the total over all live requests. Both answers date from the last
    // Refresh and are not scaled by pitch or stretch.
    if (buffer < 0) return m_status.word[13];
    if (buffer < m_maxRequests && m_requests[buffer].handle >= 0) return m_requests[buffer].remaining;
    return PATH_ERR_BAD;
}

int Path::PathTrackSndStream::PlayNode(int node, uint32_t offset, int beat, int hold, uint32_t duration) {
    (void)beat;
    // The product is 64 bits wide, so it cannot wrap before the range test. Offset 16777215 still
    // fits, while 16777216 gives 2147483648 and is refused. The same byte offset serves cache and
    // file, since the cache holds the file's start.
    const uint64_t byteOffset = offset * kOffsetUnit;
    const PathSndCalls& snd = PATHI_snd();
    int32_t r;
    if (byteOffset > INT32_MAX)
        r = PATH_ERR_BAD;  // beyond what a stream request can address
    else if (m_cache != nullptr && byteOffset < m_cacheSize && RunInside(m_cache, m_cacheSize, byteOffset))
        r = snd.SNDSTRM_queuemem(m_soundHandle, hold, m_cache, static_cast<int32_t>(byteOffset));
    else
        r = snd.SNDSTRM_queuefile(m_soundHandle, hold, m_fileName, static_cast<int32_t>(byteOffset));
    m_stale = 1;
    if (r < 0) {
        PATHI_message(PATH_DEBUG_FILE | PATH_DEBUG_ERROR,
                      "( %.8s )  Play stream err %d\n : node %d handle %d\n offset 0x%X\n", m_name, r, node,
                      m_soundHandle, static_cast<unsigned>(byteOffset));
        return r;
    }
    PATHI_message(PATH_DEBUG_STREAMPLAY, "( %.8s )  Play stream node %d requesthandle %d offset 0x%X\n", m_name, node,
                  r, static_cast<unsigned>(byteOffset));
    // Entries move back one place to free entry 0, and the one in the last place is lost.
    // GetQueuedTime indexes this same order, newest first.
    std::memmove(m_requests + 1, m_requests, sizeof(Request) * static_cast<size_t>(m_maxRequests - 1));
    m_requests[0] = Request{duration, r, 0, node, -1};
    // Cleared at once, so the status shows the track as occupied even before the next Refresh.
    m_status.word[5] = 0;
    return r;
}

int Path::PathTrackSndStream::Stop() {
    int32_t result;
    {
        PathSndLock lock;
        result = PATHI_snd().SNDSTRM_purge(m_soundHandle);
    }
    // The request table is left alone here; Refresh drops entries once the library no longer
    // reports them as live.
    m_status.word[5] = 1;
    Invalidate();
    return result;
}

int Path::PathTrackSndStream::ModifyHold(int value) {
    PathSndLock lock;
    // Acts on the newest request only; older ones keep their hold.
    return PATHI_snd().SNDSTRM_modifyhold(m_requests[0].handle, value);
}

int Path::PathTrackSndStream::ApplyLocked(Setting setting, int bus, int value) {
    const PathSndCalls& snd = PATHI_snd();
    switch (setting) {
    // The stream takes volume as a fraction, so 127 becomes 1.0 and 64 about 0.504. The other
    // settings pass through unchanged.
    case Setting::kVolume: return snd.SNDSTRM_setvol(m_soundHandle, -1, static_cast<float>(value / 127.0));
    case Setting::kDryLevel: return snd.SNDSTRM_drylevel(m_soundHandle, value);
    case Setting::kFxSendLevel: return snd.SNDSTRM_fxlevel(m_soundHandle, bus, value);
    case Setting::kPitch: return snd.SNDSTRM_pitchmult(m_soundHandle, value);
    case Setting::kStretch: return snd.SNDSTRM_timemult(m_soundHandle, value);
    }
    return PATH_ERR_BAD;
}

// The time-stretch filter: segment decisions, splices with cross-fades, the
// staging of produced frames and the pull of source frames.
#include "audio/snd/mix/timestretch.h"

#include <cmath>
#include <cstring>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndpktplay.h"
#include "audio/snd/xbox/sndplat.h"

namespace {

constexpr int32_t kWorkBytes = 8380;  // the mixer's ping-pong buffer
constexpr int32_t kUsedUpPull = 200;

// The splice length of a segment, never more than the segment itself.
int32_t SpliceLength(int32_t N, uint8_t m) {
    // p lies between N / 2 and N. With N = 200, a byte of 30 gives 130, while a byte of 120 gives
    // 220 and is cut to 200. The cut also keeps N + p within the two segments that staging can
    // hold.
    const int32_t p = m + N / 2;
    return p < N ? p : N;
}

void Copy(float* dst, const float* src, int32_t n) { std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(float)); }

void Destroy(SNDFILTER* filter) {
    SFILTERTIMESTRETCH* s = reinterpret_cast<SFILTERTIMESTRETCH*>(filter);
    if (s->srcbuf != nullptr) SNDMEMI_free(s->srcbuf);
    s->srcbuf = nullptr;
    s->srccap = 0;
}

}  // namespace

void SNDI_growbuffer(const char* identifier, void** buffer, int32_t* capacity, int32_t needed, int32_t elementsize) {
    if (*capacity >= needed) return;
    // Counted in 64 bits because doubling can pass the int32 range. A capacity of 640 asked for
    // 1500 goes to 2560. If the doubled size in bytes would exceed INT32_MAX, exactly the needed
    // count is taken.
    int64_t grown = *capacity > 0 ? *capacity : needed;
    while (grown < needed) grown *= 2;
    if (grown * elementsize > INT32_MAX) grown = needed;
    void* block = SNDMEMI_allocid(identifier, static_cast<int32_t>(grown * elementsize));
    if (*buffer != nullptr) {
        std::memcpy(block, *buffer, static_cast<size_t>(*capacity) * static_cast<size_t>(elementsize));
        SNDMEMI_free(*buffer);
    }
    *buffer = block;
    *capacity = static_cast<int32_t>(grown);
}

const char* SFILTER_timestretchdatafault(const void* data, uint32_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (length < 6) return "time stretch data shorter than its 6-byte head";
    if (bytes[0] != 1) return "time stretch data of a version other than 1";
    if (bytes[1] == 0) return "time stretch segment length of 0";
    // A decision reads the splice byte at its position while at least two
    // segments remain, and every byte it steps over covers a segment: the
    // last byte read lies at (covered / N) - 2.
    const uint32_t covered = (uint32_t{bytes[2]} << 24) | (uint32_t{bytes[3]} << 16) | (uint32_t{bytes[4]} << 8) | bytes[5];
    const uint32_t segments = covered / (2u * bytes[1]);
    // With N = 200 and 1000 frames covered there are 5 segments, the last byte read has index 3,
    // and the data needs 6 + 4 = 10 bytes. The test for two segments comes first because the
    // unsigned subtraction would wrap below that.
    if (segments >= 2 && segments - 2 >= length - 6) return "time stretch data covers more segments than it has splice bytes for";
    return nullptr;
}

int32_t SFILTER_timestretchinit(SNDFILTER* state, const void* data, int32_t voice) {
    SFILTERTIMESTRETCH* s = reinterpret_cast<SFILTERTIMESTRETCH*>(state);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (bytes[0] != 1) SNDI_ABORT("SFILTER_timestretchinit - TIME STRETCH DATA VERSION %i UNSUPPORTED.\n", bytes[0]);
    // A segment of no frames would never move the source on.
    if (bytes[1] == 0) SNDI_ABORT("SFILTER_timestretchinit - TIME STRETCH SEGMENT LENGTH 0 UNSUPPORTED.\n");
    state->process = SFILTER_timestretch;
    state->destroy = Destroy;
    s->handle = voice >= 0 ? SNDPKTPLAYI_voicetopackethandle(SNDDRV_primaryvoice(voice)) : -1;
    // Points into the caller's data without copying it, so the data has to outlive the filter.
    s->splice = bytes + 6;
    s->ratio = 1.0f;
    s->error = 0.0f;
    // At most 2 x 255 = 510, the segment size heldbuf and staging are built for.
    s->N = 2 * bytes[1];
    const uint32_t covered = (uint32_t{bytes[2]} << 24) | (uint32_t{bytes[3]} << 16) | (uint32_t{bytes[4]} << 8) | bytes[5];
    s->remaining = covered > INT32_MAX ? INT32_MAX : static_cast<int32_t>(covered);
    s->held = 0;
    s->staged = 0;
    s->stagedpos = 0;
    s->srcbuf = nullptr;
    s->srccap = 0;
    s->workbytes = kWorkBytes;
    return 0;
}

void SFILTER_timestretchratio(SNDFILTER* state, uint16_t multiplier) {
    SFILTERTIMESTRETCH* s = reinterpret_cast<SFILTERTIMESTRETCH*>(state);
    s->ratio = static_cast<float>(multiplier) / 4096.0f;
    if (s->ratio < 0.5f || s->ratio > 2.0f)
        SNDI_ABORT("SFILTER_timestretchratio - ILLEGAL STRETCH RATIO %f\n", static_cast<double>(s->ratio));
}

// Compares the error a plain segment would leave (e1) with the one the splice would leave (e2) and
// takes the smaller; a tie goes to the splice. With N = 200, p = 130, ratio 1.5 and no earlier
// error, e1 = 200 - 300 = -100 and e2 = 330 - 300 = 30, so the segment is lengthened and 30
// carries on.
int32_t SFILTER_timestretchdecide(int32_t N, float ratio, const uint8_t** splice, float* error) {
    const int32_t p = SpliceLength(N, **splice);
    const float ideal = static_cast<float>(N) * ratio;
    const float e1 = static_cast<float>(N) + *error - ideal;
    if (ratio < 1.0f) {
        // A cut consumes a pair, so it is measured against the ideal for 2N frames and steps over
        // two splice bytes. At ratio 0.75 with N = 200 and p = 130, e2 = 270 - 300 = -30 beats e1
        // = 50.
        const float e2 = static_cast<float>(2 * N - p) + *error - 2.0f * ratio * static_cast<float>(N);
        if (std::fabs(e2) > std::fabs(e1)) {
            *splice += 1;
            *error = e1;
            return 0;
        }
        *splice += 2;
        *error = e2;
        return -p;
    }
    const float e2 = static_cast<float>(N + p) + *error - ideal;
    *splice += 1;
    if (std::fabs(e2) > std::fabs(e1)) {
        *error = e1;
        return 0;
    }
    *error = e2;
    return p;
}

// Treats a and b as one run and blends it with the same run k frames later; w weighs the later
// copy. A cut moves from weight 0 towards the later copy and so skips k frames; a repeat moves
// from 1 back to the earlier copy and so plays k frames again. Either way N frames are written.
void SFILTER_timestretchfade(const float* a, const float* b, float* out, int32_t N, int32_t amount) {
    const int32_t k = amount < 0 ? -amount : amount;
    const float step = (amount < 1 ? 1.0f : -1.0f) / static_cast<float>(N);
    float w = amount < 1 ? 0.0f : 1.0f;
    for (int32_t i = k; i < N; ++i) {
        out[i - k] = w * a[i] + (1.0f - w) * a[i - k];
        w += step;
    }
    // From here the later copy lies in b. It has its own loop because a may be the held segment,
    // and then b does not follow it in memory.
    for (int32_t j = 0; j < k; ++j) {
        out[N - k + j] = w * b[j] + (1.0f - w) * a[N - k + j];
        w += step;
    }
}

// Overwrites staging from its start, so staging must be empty. A plain segment needs N source
// frames and a splice 2N, the held segment included.
void SFILTER_timestretchsplice(SFILTERTIMESTRETCH* s, const float** cursor, int32_t amount) {
    const int32_t N = s->N;
    const float* a = s->held > 0 ? s->heldbuf : *cursor;
    const float* b = s->held > 0 ? *cursor : *cursor + N;
    if (amount == 0) {
        Copy(s->staging, a, N);
        s->remaining -= N;
        s->staged = N;
        *cursor = b;
    } else if (amount > 0) {
        Copy(s->staging, a, amount);
        SFILTER_timestretchfade(a, b, s->staging + amount, N, amount);
        s->remaining -= N;
        s->staged = N + amount;
        *cursor = b;
    } else {
        const int32_t p = -amount;
        SFILTER_timestretchfade(a, b, s->staging, N, amount);
        // The fade ended on the later copy, which has now reached b + p; the rest of b follows
        // from there.
        Copy(s->staging + N, b + p, N - p);
        s->remaining -= 2 * N;
        s->staged = 2 * N - p;
        *cursor = b + N;
    }
    s->held = 0;
    s->stagedpos = 0;
}

int32_t SFILTER_timestretchdeliver(SFILTERTIMESTRETCH* s, int32_t* framesleft, float** out) {
    const int32_t n = *framesleft < s->staged ? *framesleft : s->staged;
    Copy(*out, s->staging + s->stagedpos, n);
    s->stagedpos += n;
    *out += n;
    s->staged -= n;
    *framesleft -= n;
    return n;
}

int32_t SFILTER_timestretchrun(SFILTERTIMESTRETCH* s, int32_t frames, const float* source, float* out) {
    int32_t left = frames;
    int32_t produced = SFILTER_timestretchdeliver(s, &left, &out);
    if (left == 0) return produced;
    const int32_t N = s->N;
    int32_t amount = 0;
    // Deliver leaves frames wanting only once staging is empty, so each splice may refill it. With
    // less than a pair left no splice byte is read and the segment passes plain.
    while (left > 0 && s->remaining >= N) {
        amount = s->remaining >= 2 * N ? SFILTER_timestretchdecide(N, s->ratio, &s->splice, &s->error) : 0;
        SFILTER_timestretchsplice(s, &source, amount);
        produced += SFILTER_timestretchdeliver(s, &left, &out);
    }
    // Lengthening happens only with two segments left, so one still remains and the loop can have
    // ended only with left at 0. The tail copy below therefore does not run after a hold, and a
    // held segment is consumed by the next splice.
    if (amount > 0) {
        // The lengthened segment's successor was pulled but not consumed.
        Copy(s->heldbuf, source, N);
        s->held = N;
        source += N;
    }
    if (left > 0) {
        const int32_t k = left < s->remaining ? left : s->remaining;
        Copy(out, source, k);
        s->remaining -= k;
        produced += k;
    }
    return produced;
}

// Rehearses SFILTER_timestretchrun on copies of the splice position and error. Both must decide
// alike, or the run would read past the frames pulled. With N = 200, p = 130, ratio 1.5 and
// nothing staged, 300 frames take 200 consumed plus 200 for the successor, a pull of 400; the next
// call subtracts the 200 held.
int32_t SFILTER_timestretchneed(SFILTERTIMESTRETCH* s, int32_t frames) {
    if (frames <= s->staged) return 0;
    const int32_t N = s->N;
    const uint8_t* splice = s->splice;
    float error = s->error;
    int64_t wanted = frames - s->staged;
    int64_t total = 0;
    int64_t available = s->remaining;
    int32_t amount = 0;
    while (wanted > 0 && available >= N) {
        amount = available >= 2 * N ? SFILTER_timestretchdecide(N, s->ratio, &splice, &error) : 0;
        const int32_t consumed = amount < 0 ? 2 * N : N;
        const int32_t produced = amount < 0 ? 2 * N + amount : N + amount;
        total += consumed;
        available -= consumed;
        wanted = wanted > produced ? wanted - produced : 0;
    }
    if (amount > 0) total += N;
    total += wanted < available ? wanted : available;
    const int64_t need = total - s->held;
    return need > 0 ? static_cast<int32_t>(need) : 0;
}

int32_t SFILTER_timestretch(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    SFILTERTIMESTRETCH* s = reinterpret_cast<SFILTERTIMESTRETCH*>(filter);
    SNDFILTER* input = filter->input1;
    if (s->remaining <= 0) {
        // The data is used up: what is still staged plays, then silence.
        if (s->staged == 0) {
            // The samples of this pull are dropped. Only its result counts: below 1 it is passed
            // on instead of silence.
            const int32_t result = input->process(input, kUsedUpPull, out, work, filter->selector);
            if (result < 1) return result;
        }
        int32_t left = frames;
        float* cursor = out;
        SFILTER_timestretchdeliver(s, &left, &cursor);
        std::memset(cursor, 0, static_cast<size_t>(left) * sizeof(float));
        return frames;
    }
    const int32_t need = SFILTER_timestretchneed(s, frames);
    // Returning here or after a failed pull leaves the splice position, error and counts as they
    // were, so the next call can decide afresh.
    if (s->handle >= 0 && SNDPKTPLAY_framesoutstanding(s->handle) < need) return 0;
    float* source = work;
    if (need > 0) {
        if (int64_t{need} * 4 > s->workbytes) {
            void* buffer = s->srcbuf;
            // The work buffer holds 2095 floats. A need of 2100 asks for 2112, the next multiple
            // of 64; an exact multiple goes one step higher.
            SNDI_growbuffer("Stretch SrcBuf", &buffer, &s->srccap, (need & ~63) + 64, sizeof(float));
            s->srcbuf = static_cast<float*>(buffer);
            source = s->srcbuf;
        }
        const int32_t result = input->process(input, need, out, source, filter->selector);
        if (result < 1) return result;
    }
    const int32_t n = SFILTER_timestretchrun(s, frames, source, out);
    std::memset(out + n, 0, static_cast<size_t>(frames - n) * sizeof(float));
    return frames;
}

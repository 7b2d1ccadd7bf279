// The ZuLayer3 unpack filters: one decoder per sound, shared by its channel
// filters through a context that channel 1 finds by the sound's primary voice.
#include "audio/snd/mix/unpackzulayer3.h"

#include <cstring>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/mix/timestretch.h"
#include "audio/snd/mix/unpack.h"
#include "audio/snd/xbox/sndplat.h"

namespace {

// Streamed packets come without their size: their inputs are bounded by
// their frames alone.
constexpr int32_t kUnlimitedBytes = 0x7FFFFFFF;

// The bytes the decoder may read from `from`: to the end of the sample data
// when the mixer knows it (none when `from` lies outside), else open.
int32_t BytesFrom(const MIXUNPACKINFO* info, const void* from) {
    if (info->databytes <= 0) return kUnlimitedBytes;
    const auto* data = static_cast<const uint8_t*>(info->data);
    const auto* at = static_cast<const uint8_t*>(from);
    if (at < data || at >= data + info->databytes) return 0;
    return static_cast<int32_t>(data + info->databytes - at);
}

struct KindNames {
    const char* mono;
    const char* stereo;
    const char* rightbuf;
};
constexpr KindNames kNames[MIX_PLAYKINDS] = {
    {"MonoZuLayer3Decode", "StereoZuLayer3Decode", "ZuLayer3 RightBuf"},
    {"LoopZuLayer3Decode", "StereoLoopedZuLayer3Decode", "ZuLayer3L RightBuf"},
    {"zulayer3pdecode", "zulayer3pdecode", "ZuLayer3P RightBuf"},
};

// The side record: a stereo sound's context waiting for its channel-1
// filter, keyed by the sound's primary voice and the play kind.
struct PendingLink {
    int32_t sound;
    int32_t kind;
    ZUL3CONTEXT* context;
    PendingLink* next;
};

struct ZuLayer3Module {
    PendingLink* pending = nullptr;
};
ZuLayer3Module g_zul3;

void Unlink(ZUL3CONTEXT* context) {
    for (PendingLink** p = &g_zul3.pending; *p != nullptr; p = &(*p)->next) {
        if ((*p)->context != context) continue;
        PendingLink* gone = *p;
        *p = gone->next;
        SNDMEMI_free(gone);
        return;
    }
}

// Channel 0 (or a mono sound) makes the context; channel 1 takes the one its
// sound's channel 0 made.
ZUL3CONTEXT* Attach(const MIXUNPACKINFO* info, int32_t selector, int32_t kind) {
    const int32_t sound = SNDDRV_primaryvoice(info->voice);
    if (info->channels >= 2 && selector == 1) {
        for (PendingLink** p = &g_zul3.pending; *p != nullptr; p = &(*p)->next) {
            PendingLink* link = *p;
            if (link->sound != sound || link->kind != kind) continue;
            ZUL3CONTEXT* context = link->context;
            *p = link->next;
            SNDMEMI_free(link);
            context->users = 2;
            return context;
        }
        SNDI_ABORT("SFILTER_unpackzulayer3 - NO CHANNEL 0 DECODER FOR CHANNEL 1.\n");
    }
    const KindNames& names = kNames[kind];
    ZUL3CONTEXT* context = static_cast<ZUL3CONTEXT*>(
        SNDMEMI_allocid(info->channels >= 2 ? names.stereo : names.mono, static_cast<int32_t>(sizeof(ZUL3CONTEXT))));
    *context = ZUL3CONTEXT{};
    context->decoder = Snd::CZuLayer3::Create();
    if (context->decoder == nullptr) SNDI_ABORT("SFILTER_unpackzulayer3 - COULDN'T CREATE THE ZULAYER3 DECODER.\n");
    context->decoder->Reset();
    context->channels = static_cast<uint8_t>(info->channels >= 2 ? 2 : 1);
    context->users = 1;
    if (context->channels == 2) {
        // A sound started again on the same voice replaces a stale link.
        for (PendingLink* link = g_zul3.pending; link != nullptr; link = link->next)
            if (link->sound == sound && link->kind == kind) link->sound = -1;
        PendingLink* link = static_cast<PendingLink*>(
            SNDMEMI_allocid("ZuLayer3 Channel Link", static_cast<int32_t>(sizeof(PendingLink))));
        *link = PendingLink{sound, kind, context, g_zul3.pending};
        g_zul3.pending = link;
    }
    return context;
}

void Release(ZUL3CONTEXT* context) {
    if (context == nullptr) return;
    if (--context->users > 0) return;
    Unlink(context);
    if (context->decoder != nullptr) context->decoder->Delete();
    if (context->rightbuf != nullptr) SNDMEMI_free(context->rightbuf);
    SNDMEMI_free(context);
}

bool Decodes(const ZUL3CONTEXT* c, int32_t selector) { return c->channels < 2 || selector == 0; }

void Taken(ZUL3CONTEXT* c, int32_t channel, int32_t frames) {
    c->taken[channel] = static_cast<uint16_t>(c->taken[channel] + frames);
    if (c->taken[0] == c->taken[1]) c->taken[0] = c->taken[1] = 0;
}

// Where channel 0 writes the right channel of `frames` frames: behind the
// frames channel 1 has still to take, or at the start when channel 1 is gone
// (nobody will take them) or the lag would pass the counts' range.
float* RightOut(ZUL3CONTEXT* c, int32_t frames, const char* name) {
    if (c->users < 2 || int32_t{c->taken[0]} + frames > UINT16_MAX) c->taken[0] = c->taken[1] = 0;
    void* buffer = c->rightbuf;
    SNDI_growbuffer(name, &buffer, &c->rightcap, c->taken[0] + frames, static_cast<int32_t>(sizeof(float)));
    c->rightbuf = static_cast<float*>(buffer);
    return c->rightbuf + c->taken[0];
}

// One piece of up to `frames` frames for the filter's channel: decoded by
// channel 0 or a mono sound (answers the decoder's frames), copied from the
// right buffer by channel 1 (answers `frames`; frames channel 0 has not
// decoded yet are silent).
int32_t Piece(ZUL3CONTEXT* c, int32_t selector, float* out, int32_t frames, const char* rightname, const char* fatal) {
    if (frames <= 0) return 0;
    if (!Decodes(c, selector)) {
        const int32_t ready = c->taken[0] - c->taken[1];
        const int32_t k = ready < frames ? (ready > 0 ? ready : 0) : frames;
        if (k > 0) std::memcpy(out, c->rightbuf + c->taken[1], static_cast<size_t>(k) * sizeof(float));
        SFILTERI_zero(out + k, frames - k);
        Taken(c, 1, k);
        return frames;
    }
    // A mono sound's data may still hold two-channel records: the decoder
    // then writes a right channel, which nobody takes.
    float* outputs[2] = {out, RightOut(c, frames, rightname)};
    const int32_t n = c->decoder->Decode(outputs, frames);
    if (n < 0) SNDI_ABORT("%s", fatal);
    if (c->channels == 2 && c->users == 2) Taken(c, 0, n);
    return n;
}

// A channel-0 piece that came back short still stands for all its frames:
// the rest is silent in both channels.
void PadShort(ZUL3CONTEXT* c, int32_t selector, float* out, int32_t got, int32_t frames, const char* rightname) {
    if (got >= frames) return;
    SFILTERI_zero(out + got, frames - got);
    if (c->channels == 2 && selector == 0) {
        SFILTERI_zero(RightOut(c, frames - got, rightname), frames - got);
        if (c->users == 2) Taken(c, 0, frames - got);
    }
}

template <typename State>
void Free(SNDFILTER* f) {
    State* s = reinterpret_cast<State*>(f);
    Release(s->context);
    s->context = nullptr;
}

int32_t ContextPosition(SNDFILTER* f) { return reinterpret_cast<SFILTERZUL3*>(f)->context->position; }

}  // namespace

// ------------------------------------------------------------- one-shot

void SFILTER_unpackzulayer3finit(SNDFILTER* f, MIXUNPACKINFO* info) {
    SFILTERZUL3* s = reinterpret_cast<SFILTERZUL3*>(f);
    f->process = SFILTER_unpackzulayer3f;
    f->destroy = SFILTER_unpackzulayer3ffree;
    s->context = Attach(info, f->selector, MIX_ONESHOT);
    ZUL3CONTEXT* c = s->context;
    if (Decodes(c, f->selector)) {
        c->decoder->SetInput(static_cast<const uint8_t*>(info->data), BytesFrom(info, info->data), info->length);
        c->position = 0;
        c->length = info->length;
    }
    info->getframe = ContextPosition;
}

int32_t SFILTER_unpackzulayer3f(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    constexpr const char* kRight = "ZuLayer3 RightBuf";
    ZUL3CONTEXT* c = reinterpret_cast<SFILTERZUL3*>(f)->context;
    if (c->position >= c->length) return -1;
    const int32_t left = c->length - c->position;
    const int32_t n = frames < left ? frames : left;
    const int32_t got =
        Piece(c, f->selector, out, n, kRight, "SFILTER_unpackzulayer3f - return value is less than zero.\n");
    // A decoder short of frames (data that ran out) leaves silence, never
    // the block's old contents.
    PadShort(c, f->selector, out, got, n, kRight);
    SFILTERI_zero(out + n, frames - n);
    // Channel 0 of a stereo sound leaves the position to channel 1, which
    // delivers the same frames after it.
    if (c->channels < 2 || f->selector == 1) c->position += n;
    MIXI_checkfloats(frames, 4, out);
    return frames;
}

void SFILTER_unpackzulayer3ffree(SNDFILTER* f) { Free<SFILTERZUL3>(f); }

// --------------------------------------------------------------- looped

void SFILTER_unpackzulayer3linit(SNDFILTER* f, MIXUNPACKINFO* info) {
    SFILTERZUL3L* s = reinterpret_cast<SFILTERZUL3L*>(f);
    f->process = SFILTER_unpackzulayer3l;
    f->destroy = SFILTER_unpackzulayer3lfree;
    s->context = Attach(info, f->selector, MIX_LOOPED);
    s->position = 0;
    s->channels = info->channels;
    if (Decodes(s->context, f->selector)) {
        s->context->decoder->SetInput(static_cast<const uint8_t*>(info->data), BytesFrom(info, info->data),
                                      info->loopstart);
        s->loopbytes = BytesFrom(info, info->loopdata);
        s->loopstart = info->loopstart;
        s->loopend = info->loopend;
        s->loopdata = static_cast<const uint8_t*>(info->loopdata);
    }
    info->getframe = SFILTERI_position<SFILTERZUL3L>;
}

int32_t SFILTER_unpackzulayer3l(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    constexpr const char* kRight = "ZuLayer3L RightBuf";
    SFILTERZUL3L* s = reinterpret_cast<SFILTERZUL3L*>(f);
    ZUL3CONTEXT* c = s->context;
    const int32_t selector = f->selector;
    if (!Decodes(c, selector)) {
        Piece(c, selector, out, frames, kRight, "");
        s->position += frames;
    } else {
        int32_t decoded = 0;
        SFILTERI_loop(
            out, frames,
            [s, c, selector, &decoded](float* cursor, int32_t wanted) {
                const int32_t n = Piece(c, selector, cursor, wanted, kRight,
                                        "SFILTER_unpackzulayer3l - return value is less than zero.\n");
                s->position += n;
                decoded += n;
                return n;
            },
            [s, c] {
                // The reset makes the decoder skip its start delay again, so
                // the loop data carries that lead-in.
                s->position = s->loopstart;
                c->decoder->Reset();
                c->decoder->SetInput(s->loopdata, s->loopbytes, s->loopend - s->loopstart + 1);
            });
        // A loop that gave nothing right after its restart is silent in both
        // channels for the rest of the request.
        PadShort(c, selector, out, decoded, frames, kRight);
    }
    MIXI_checkfloats(frames, 4, out);
    return frames;
}

void SFILTER_unpackzulayer3lfree(SNDFILTER* f) { Free<SFILTERZUL3L>(f); }

// ------------------------------------------------------------- streamed

void SFILTER_unpackzulayer3pinit(SNDFILTER* f, MIXUNPACKINFO* info) {
    SFILTERZUL3P* s = reinterpret_cast<SFILTERZUL3P*>(f);
    f->process = SFILTER_unpackzulayer3p;
    f->destroy = SFILTER_unpackzulayer3pfree;
    SFILTERI_streamopen(info->voice, &s->handle, &s->channel);
    s->context = Attach(info, f->selector, MIX_STREAMED);
    s->channels = static_cast<uint8_t>(info->channels);
    s->packet = nullptr;
    s->packetframes = 0;
    s->packetpos = 0;
    s->release = 0;
    s->fade = SFILTERSTREAMFADE{};
}

int32_t SFILTER_unpackzulayer3p(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    constexpr const char* kRight = "ZuLayer3P RightBuf";
    SFILTERZUL3P* s = reinterpret_cast<SFILTERZUL3P*>(f);
    ZUL3CONTEXT* c = s->context;
    SFILTERI_streamrelease(s->handle, s->channel, &s->release);
    int32_t produced = 0;
    bool fetched = false;
    int32_t continued = 0;
    while (produced < frames && SFILTERI_packet(s, &fetched, &continued)) {
        if (fetched && Decodes(c, f->selector)) {
            if (!continued) c->decoder->Reset();
            if (c->decoder->SetInput(s->packet, kUnlimitedBytes, s->packetframes) < 0)
                SNDI_ABORT("SNDSTRM_queue... - INTERNAL ERROR, INVALID ZULAYER3 DATA.\n");
        }
        const int32_t n = s->packetframes - s->packetpos < frames - produced ? s->packetframes - s->packetpos
                                                                             : frames - produced;
        if (n < 0) SNDI_ABORT("SFILTER_unpackzulayer3p - INTERNAL ERROR, maxframes = %i.\n", n);
        const int32_t got = Piece(c, f->selector, out + produced, n, kRight,
                                  "SFILTER_unpackzulayer3p - return value is less than zero.\n");
        PadShort(c, f->selector, out + produced, got, n, kRight);
        if (got < n && Decodes(c, f->selector)) {
            // Data that ran short: the packet's remaining frames would keep
            // the next input refused, so the decoder starts over with it.
            c->decoder->Reset();
        }
        s->packetpos += n;
        produced += n;
    }
    const int32_t result = SFILTERI_streamend(out, frames, produced, &s->release, &s->fade);
    MIXI_checkfloats(produced, 4, out);
    return result;
}

void SFILTER_unpackzulayer3pfree(SNDFILTER* f) { Free<SFILTERZUL3P>(f); }

// ---------------------------------------------------------- registration

void SFILTER_registerzulayer3() {
    constexpr int32_t kZuLayer3 = 5;
    MIXI_registerunpack(kZuLayer3, MIX_ONESHOT, SFILTER_unpackzulayer3finit, static_cast<int32_t>(sizeof(SFILTERZUL3)));
    MIXI_registerunpack(kZuLayer3, MIX_LOOPED, SFILTER_unpackzulayer3linit, static_cast<int32_t>(sizeof(SFILTERZUL3L)));
    MIXI_registerunpack(kZuLayer3, MIX_STREAMED, SFILTER_unpackzulayer3pinit,
                        static_cast<int32_t>(sizeof(SFILTERZUL3P)));
}

int32_t SFILTERI_zulayer3pending() {
    int32_t n = 0;
    for (const PendingLink* link = g_zul3.pending; link != nullptr; link = link->next) ++n;
    return n;
}

void SFILTERI_zulayer3resetfortests() { g_zul3 = ZuLayer3Module{}; }

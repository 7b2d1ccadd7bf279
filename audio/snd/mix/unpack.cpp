// The unpack table's registrations and what the unpack filters share: the
// streamed filters' packet bookkeeping.
#include "audio/snd/mix/unpack.h"

#include <cstring>
#include <initializer_list>

#include "audio/snd/cmn/sndpktplay.h"
#include "audio/snd/xbox/sndplat.h"

namespace {

template <typename T>
int32_t Size() {
    return static_cast<int32_t>(sizeof(T));
}

}  // namespace

void SFILTER_registerunpack() {
    constexpr int32_t kPcm = 0;
    constexpr int32_t kXa = 1;
    constexpr int32_t kMt = 2;
    constexpr int32_t kMt22 = 3;
    MIXI_registerunpack(kPcm, MIX_ONESHOT, SFILTER_unpackpcmfinit, Size<SFILTERPCM>());
    MIXI_registerunpack(kPcm, MIX_LOOPED, SFILTER_unpackpcmlfinit, Size<SFILTERPCML>());
    MIXI_registerunpack(kPcm, MIX_STREAMED, SFILTER_unpackpcmpfinit, Size<SFILTERPCMP>());
    MIXI_registerunpack(kXa, MIX_ONESHOT, SFILTER_unpackxafinit, Size<SFILTERXA>());
    MIXI_registerunpack(kXa, MIX_LOOPED, SFILTER_unpackxalfinit, Size<SFILTERXAL>());
    MIXI_registerunpack(kXa, MIX_STREAMED, SFILTER_unpackxapfinit, Size<SFILTERXAP>());
    // Both slots share the same three init functions and state sizes.
    for (int32_t slot : {kMt, kMt22}) {
        MIXI_registerunpack(slot, MIX_ONESHOT, SFILTER_unpackmtfinit, Size<SFILTERMT>());
        MIXI_registerunpack(slot, MIX_LOOPED, SFILTER_unpackmtlfinit, Size<SFILTERMTL>());
        MIXI_registerunpack(slot, MIX_STREAMED, SFILTER_unpackmtpfinit, Size<SFILTERMTP>());
    }
}

// Multiplies in 64 bits so the product cannot wrap: 600000000 frames would be 2400000000 bytes and
// are held at INT32_MAX. A negative count gives 0.
int32_t SFILTERI_inputbytes(int32_t frames) {
    const int64_t bytes = int64_t{frames} * 4;
    return bytes > INT32_MAX ? INT32_MAX : bytes < 0 ? 0 : static_cast<int32_t>(bytes);
}

// The packet player is looked up through the primary voice but the channel through the voice
// itself, so voices with one primary share a handle and differ by channel.
void SFILTERI_streamopen(int32_t voice, int32_t* handle, uint8_t* channel) {
    *channel = static_cast<uint8_t>(SNDDRV_getsamplechan(voice));
    *handle = SNDPKTPLAYI_voicetopackethandle(SNDDRV_primaryvoice(voice));
}

void SFILTERI_streamrelease(int32_t handle, uint8_t channel, int32_t* release) {
    if (*release != 0) SNDPKTPLAYI_freeframes(handle, channel, *release);
    *release = 0;
}

const void* SFILTERI_streamget(int32_t handle, uint8_t channel, int32_t* frames, int32_t* continued, int32_t* release) {
    for (;;) {
        const void* p = SNDPKTPLAYI_get(handle, channel, frames, continued);
        // Null goes to the caller too. Frames of skipped packets stay in *release until
        // SFILTERI_streamrelease hands them back.
        if (p != reinterpret_cast<const void*>(intptr_t{-1})) return p;
        // A packet without data for this channel: its frames count as played.
        *release += *frames;
    }
}

int32_t SFILTERI_streamend(float* out, int32_t frames, int32_t produced, int32_t* release, SFILTERSTREAMFADE* fade) {
    constexpr float kSteps = static_cast<float>(SFILTERI_STREAMFADEFRAMES + 1);
    *release += produced;
    // The counters live in the state, so a fade cut short by a small block goes on in the next.
    // Dividing by the count plus one keeps the gains between 0 and 1: a count of 4 would give 1/5
    // to 4/5.
    for (int32_t k = 0; k < produced && fade->in < SFILTERI_STREAMFADEFRAMES; ++k, ++fade->in)
        out[k] *= static_cast<float>(fade->in + 1) / kSteps;
    // A glide still playing goes on under the data that came back.
    for (int32_t k = 0; k < produced && fade->tail > 0; ++k, --fade->tail)
        out[k] += fade->from * static_cast<float>(fade->tail) / kSteps;
    if (produced > 0) {
        // Taken after both fades, so a later glide starts from the level really put out.
        fade->last = out[produced - 1];
        fade->played = 1;
        fade->dry = 0;
    }
    // Dry from here: the glide starts from the last sample heard.
    if (produced < frames && fade->played != 0 && fade->dry == 0) {
        // Marks the dry spell until data returns; without it each empty block would start the
        // glide again.
        fade->dry = 1;
        fade->from = fade->last;
        fade->tail = SFILTERI_STREAMFADEFRAMES;
        fade->in = 0;
    }
    const bool gliding = fade->tail > 0 && fade->from != 0.0f;
    // With nothing produced and no glide, out stays untouched and the result is 0.
    if ((produced > 0 || gliding) && produced < frames) SFILTERI_zero(out + produced, frames - produced);
    if (!gliding) {
        fade->tail = 0;
        return produced;
    }
    for (int32_t k = produced; k < frames && fade->tail > 0; ++k, --fade->tail)
        out[k] += fade->from * static_cast<float>(fade->tail) / kSteps;
    // A glide makes the block count as full, with zeros after its end. Its frames are not added to
    // *release, as no packet supplied them.
    return frames;
}

void SFILTERI_zero(float* out, int32_t frames) {
    // A negative count would turn into a huge size_t, so it is skipped like 0.
    if (frames > 0) std::memset(out, 0, static_cast<size_t>(frames) * sizeof(float));
}

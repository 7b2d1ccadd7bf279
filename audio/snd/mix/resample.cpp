// The resample filter and the voice filter setters: pitch, high-pass,
// low-pass and time multiplier.
#include "audio/snd/mix/resample.h"

#include <cmath>
#include <cstring>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/mix/mixi.h"
#include "audio/snd/mix/sfilterkinds.h"
#include "audio/snd/mix/timestretch.h"

// Resamples a voice's source at a 16.16 step and manages the filters the setters put into a
// voice's chain. SFILTER_resample carries four unread samples and a fractional position from one
// pull to the next, so that blocks join. The pitch, high-pass and low-pass setters look up the
// voice, create a missing filter on first use, link it by priority and then pass it its
// parameters. Each init must run before the link, because the chain sorts on a priority that some
// inits clear.
void SFILTER_resampleinit(SNDFILTER* filter) {
    SFILTERRESAMPLE* r = reinterpret_cast<SFILTERRESAMPLE*>(filter);
    filter->process = SFILTER_resample;
    r->phase = 0;
    r->primed = 0;
    r->historyoffset = 0;
    r->kernel = SFILTER_resamplelinear;
    std::memset(r->history, 0, sizeof r->history);
}

// Phase and history are left alone, so the step can change between pulls. Init does not set a
// step; one must be given before the first pull.
void SFILTER_resamplestep(SNDFILTER* filter, uint32_t step) { reinterpret_cast<SFILTERRESAMPLE*>(filter)->step = step; }

void SFILTER_resamplelinear(int32_t frames, const float* s, float* out, int32_t* index, uint32_t* fraction,
                            int32_t istep, uint32_t fstep) {
    int32_t i = *index;
    uint32_t f = *fraction;
    constexpr float kScale = 1.0f / 2147483648.0f;  // 2^-31
    for (int32_t k = 0; k < frames; ++k) {
        const float t = static_cast<float>(f >> 1) * kScale;
        out[k] = s[i] + t * (s[i + 1] - s[i]);
        const uint32_t next = f + fstep;
        // An unsigned wrap is the carry into the whole position: 0xC0000000 plus 0x80000000 gives
        // 0x40000000, so i moves one further.
        i += istep + (next < f ? 1 : 0);
        f = next;
    }
    *index = i;
    *fraction = f;
}

int32_t SFILTER_resample(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    SFILTERRESAMPLE* r = reinterpret_cast<SFILTERRESAMPLE*>(filter);
    SNDFILTER* input = filter->input1;
    // After a pull without data the next one starts from four zeros, not stale samples, and asks
    // for no extra look-ahead.
    auto ended = [r](int32_t result) {
        r->primed = 1;
        std::memset(r->history, 0, sizeof r->history);
        return result;
    };
    if (r->step == SFILTER_UNITYSTEP) {
        // The source writes straight into the output, behind the look-ahead.
        float* at = out;
        int32_t request = frames + SFILTER_LOOKAHEAD;
        if (r->primed) {
            std::memcpy(out, r->history, sizeof r->history);
            at = out + SFILTER_LOOKAHEAD;
            request = frames;
        }
        const int32_t n = input != nullptr ? input->process(input, request, work, at, filter->selector) : 0;
        if (n <= 0) return ended(n);
        // This is why out needs room for frames + 4 floats at unity step.
        std::memcpy(r->history, out + frames, sizeof r->history);
        r->primed = 1;
        return frames;
    }
    // Step 0x18000, phase 0 and 256 frames give 384, plus 4 on the first pull. The kernel then
    // stops at index 384, and work[384] to work[387] become the history.
    int32_t need = static_cast<int32_t>((r->step * static_cast<uint32_t>(frames) + r->phase) >> 16);
    float* at = work;
    if (r->primed) {
        std::memcpy(work, r->history, sizeof r->history);
        at = work + SFILTER_LOOKAHEAD;
    } else {
        need += SFILTER_LOOKAHEAD;
    }
    if (need > 0 && input != nullptr) {
        const int32_t n = input->process(input, need, out, at, filter->selector);
        // A positive answer is not compared with need, since an unpack filter says 1 for a full
        // block.
        if (n <= 0) return ended(n);
    }
    r->primed = 1;
    int32_t index = 0;
    uint32_t fraction = r->phase << 16;
    r->kernel(frames, work, out, &index, &fraction, static_cast<int32_t>(r->step >> 16), r->step << 16);
    std::memcpy(r->history, work + index, sizeof r->history);
    r->phase = fraction >> 16;
    MIXI_checkfloats(frames, 4, out);
    return frames;
}

// ------------------------------------------------------------ voice setters

namespace {

template <typename T>
SNDFILTER* NewFilter(const char* id, uint16_t priority) {
    const int32_t bytes = static_cast<int32_t>(sizeof(T));
    SNDFILTER* f = static_cast<SNDFILTER*>(SNDMEMI_allocid(id, bytes));
    SNDI_memclear(f, bytes);
    f->priority = priority;
    return f;
}

// Unlinking reads the filter's links, so it comes before the free. The reference clears the
// voice's own slot, which lets a later setter create the filter again.
void DropFilter(MIXVOICE* v, SNDFILTER*& own) {
    SFILTER_chainunlink(&v->chain, own);
    SNDMEMI_free(own);
    own = nullptr;
}

}  // namespace

void MIXI_setpitch(int32_t voice, uint32_t step) {
    MIXVOICE* v = MIXI_activevoice(voice, "MIXI_setpitch");
    if (step > SFILTER_MAXSTEP) {
        step = SFILTER_MAXSTEP;
        SNDI_printf("[SND pitch] Warning - PITCH SET ABOVE SOFTWARE MIXER CAPABILITY, CLAMPING...\n");
    }
    if (v->resample == nullptr) {
        v->resample = NewFilter<SFILTERRESAMPLE>("Resample Filter State", SFILTER_PRI_RESAMPLE);
        SFILTER_resampleinit(v->resample);
        SFILTER_chaininsert(&v->chain, v->resample);
    }
    SFILTER_resamplestep(v->resample, step);
}

void MIX_sethighpass(int32_t voice, int32_t cutoff) {
    MIXVOICE* v = MIXI_activevoice(voice, "MIX_sethighpass");
    if (cutoff >= 1) {
        if (v->highpass == nullptr) {
            v->highpass = NewFilter<SFILTERFIR>("Highpass Filter State", SFILTER_PRI_HIGHPASS);
            SFILTER_firhighinit(v->highpass);
            // The init zeroed the whole record, including the priority from NewFilter, and the
            // insert below sorts on it.
            v->highpass->priority = SFILTER_PRI_HIGHPASS;
            SFILTER_chaininsert(&v->chain, v->highpass);
        }
        SFILTER_firhighset(v->highpass, cutoff * 256, static_cast<int32_t>(g_mix.config.rate) * 256);
    } else if (v->highpass != nullptr) {
        DropFilter(v, v->highpass);
    }
}

void MIX_setlowpass(int32_t voice, float ratio) {
    MIXVOICE* v = MIXI_activevoice(voice, "MIX_setlowpass");
    if (ratio < 1.0f) {
        if (v->lowpass == nullptr) {
            v->lowpass = NewFilter<SFILTERLOWPASS1>("Mixer Lowpass Filter State", SFILTER_PRI_LOWPASS);
            SFILTER_lowpass1init(v->lowpass);
            v->lowpass->priority = SFILTER_PRI_LOWPASS;
            SFILTER_chaininsert(&v->chain, v->lowpass);
        }
        const int32_t rate = static_cast<int32_t>(g_mix.config.rate);
        // The scales cancel: rate 48000 and ratio 0.25 give 1536000 and 12288000, so the kernel
        // gets a = 0.75 and b = 0.25.
        const int32_t params[3] = {static_cast<int32_t>(std::nearbyint(static_cast<float>(rate) * ratio)) * 128,
                                   rate * 256, 256};
        SFILTER_lowpass1set(v->lowpass, params);
    } else if (v->lowpass != nullptr) {
        DropFilter(v, v->lowpass);
    }
}

void MIX_settimemult(int32_t voice, uint16_t multiplier) {
    MIXVOICE* v = MIXI_activevoice(voice, "MIX_settimemult");
    // Unlike the other setters this creates nothing; a voice without a stretch filter ignores the
    // call.
    if (v->stretch != nullptr) SFILTER_timestretchratio(v->stretch, multiplier);
}

// The filter kinds of the effect networks, with the FIR tap design and the
// series the designs use.
#include "audio/snd/mix/sfilterkinds.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/mix/mix.h"

namespace {

// Implements the network filter kinds as pull functions, together with the tap design and small
// maths routines they rely on. A filter is initialised, given parameters, connected and then
// pulled; most kinds fetch their input into work and write the result to out. Running state such
// as FIR history, resonator outputs and the echo ring position stays in the record, so consecutive
// blocks join. Echo, mixer and splitter also own heap buffers, which their destroy functions
// release while leaving the record to its owner.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

}  // namespace

void SFILTER_lowpass1init(SNDFILTER* filter) {
    // Links and priority are wiped too, so init belongs before any insert or connect.
    std::memset(filter, 0, sizeof(SFILTERLOWPASS1));
    filter->process = SFILTER_passthrough;
}

void SFILTER_lowpass1set(SNDFILTER* filter, const int32_t params[3]) {
    SFILTERLOWPASS1* s = reinterpret_cast<SFILTERLOWPASS1*>(filter);
    // Params are a cutoff, a rate in the same scale and a gain where 256 is 1. With that gain a +
    // b = 1, so a constant input passes at its own level.
    const float c = 2.0f * static_cast<float>(params[0]) / static_cast<float>(params[1]);
    const float k = static_cast<float>(params[2]) / 256.0f;
    s->a = (1.0f - c) * k;
    s->b = c * k;
}

void SFILTER_lowpass1kernel(SFILTERLOWPASS1* state, int32_t frames, const float* in, float* out) {
    // The running output keeps its precision through the block.
    double y = state->y;
    const double a = state->a;
    const double b = state->b;
    for (int32_t i = 0; i < frames; ++i) {
        // With a = 0.75 and b = 0.25, an input of 1, 1 from rest gives 0.25 and then 0.4375.
        y = y * a + b * in[i];
        out[i] = static_cast<float>(y);
    }
    state->y = static_cast<float>(y);
}

namespace {

// Pulls the filter's first input into work: its result, or frames when it has
// none.
int32_t Pull(SNDFILTER* filter, int32_t frames, float* work, float* out) {
    if (filter->input1 == nullptr) return frames;
    return filter->input1->process(filter->input1, frames, out, work, filter->selector);
}

void FirInit(SNDFILTER* filter, SNDFILTERPROCESS process) {
    // Zero taps make the filter silent until its set function has designed them.
    std::memset(filter, 0, sizeof(SFILTERFIR));
    filter->process = process;
}

// A fraction of half the rate: 6000 Hz at 48000 gives 0.25. Both arguments may carry the same
// scale factor, as it cancels.
float Normalised(int32_t hz, int32_t rate) { return 2.0f * static_cast<float>(hz) / static_cast<float>(rate); }

// The FIR kinds differ only in their taps and in what they answer: the
// low-pass always answers frames, the others their input's count.
int32_t FirProcess(SNDFILTER* filter, int32_t frames, float* work, float* out, bool answerFrames) {
    const int32_t n = Pull(filter, frames, work, out);
    if (n < 1) return n;
    // The kernel runs over frames, not n, because an input may answer 1 for a full block.
    SFILTER_fir(&reinterpret_cast<SFILTERFIR*>(filter)->fir, frames, work, out);
    return answerFrames ? frames : n;
}

}  // namespace

void SFILTER_firhighinit(SNDFILTER* filter) { FirInit(filter, SFILTER_firhigh); }

void SFILTER_firhighset(SNDFILTER* filter, int32_t cutoff, int32_t rate) {
    SFILTERFIR* s = reinterpret_cast<SFILTERFIR*>(filter);
    // Only the cutoff and taps change, so a running filter keeps its sample history.
    s->fir.wlow = Normalised(cutoff, rate);
    SFILTER_firdesign(&s->fir, SFILTER_FIRHIGH);
}

int32_t SFILTER_firhigh(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    return FirProcess(filter, frames, work, out, false);
}

void SFILTER_firlowinit(SNDFILTER* filter) { FirInit(filter, SFILTER_firlow); }

void SFILTER_firlowset(SNDFILTER* filter, int32_t cutoff, int32_t rate) {
    SFILTERFIR* s = reinterpret_cast<SFILTERFIR*>(filter);
    s->fir.whigh = Normalised(cutoff, rate);
    SFILTER_firdesign(&s->fir, SFILTER_FIRLOW);
}

int32_t SFILTER_firlow(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    return FirProcess(filter, frames, work, out, true);
}

void SFILTER_firbandinit(SNDFILTER* filter) { FirInit(filter, SFILTER_firband); }

void SFILTER_firbandset(SNDFILTER* filter, int32_t low, int32_t high, int32_t rate) {
    SFILTERFIR* s = reinterpret_cast<SFILTERFIR*>(filter);
    s->fir.wlow = Normalised(low, rate);
    s->fir.whigh = Normalised(high, rate);
    SFILTER_firdesign(&s->fir, SFILTER_FIRBAND);
}

int32_t SFILTER_firband(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    return FirProcess(filter, frames, work, out, false);
}

// ------------------------------------------------------------ source

void SFILTER_srcinit(SNDFILTER* filter) { std::memset(filter, 0, sizeof(SFILTERSRC)); }

// The samples are not copied: data must stay valid while the filter can be pulled. Calling this
// again restarts the source on new data.
void SFILTER_srcarm(SNDFILTER* filter, const float* data, int32_t count) {
    SFILTERSRC* s = reinterpret_cast<SFILTERSRC*>(filter);
    filter->process = SFILTER_src;
    filter->destroy = nullptr;
    s->data = data;
    s->end = data + count;
}

// Never reports an end. With 100 samples and pulls of 64, the second pull gives 36 samples and 28
// zeros, and later ones give only zeros, which lets filters downstream ring out.
int32_t SFILTER_src(SNDFILTER* filter, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
    SFILTERSRC* s = reinterpret_cast<SFILTERSRC*>(filter);
    if (s->data == nullptr) SNDI_ABORT("SFILTER_src - INTERNAL ERROR, PDATA WAS NULL.\n");
    const int32_t left = static_cast<int32_t>(s->end - s->data);
    const int32_t n = frames < left ? frames : left;
    std::memcpy(out, s->data, static_cast<size_t>(n) * sizeof(float));
    std::memset(out + n, 0, static_cast<size_t>(frames - n) * sizeof(float));
    s->data += n;
    return frames;
}

// ------------------------------------------------------------ resonator

void SFILTER_resoninit(SNDFILTER* filter) {
    std::memset(filter, 0, sizeof(SFILTERRESON));
    filter->process = SFILTER_reson;
}

void SFILTER_resonset(SNDFILTER* filter, int32_t f, int32_t bw, int32_t gain, int32_t rate) {
    SFILTERRESON* s = reinterpret_cast<SFILTERRESON*>(filter);
    const float r = static_cast<float>(rate);
    s->rate = rate;
    s->f = static_cast<float>(f);
    s->bw = static_cast<float>(bw);
    // R is the pole radius: a wider band moves it away from 1 and the ringing dies sooner.
    s->R = 1.0f - s->bw * kPi / r;
    // C is the cosine of the pole angle, adjusted so that the response peaks at f and not slightly
    // beside it.
    s->C = SNDI_cos(2.0f * kPi * s->f / r) * 2.0f * s->R / (1.0f + s->R * s->R);
    // The square root turns the cosine C into a sine; the product scales the peak to gain / 256.
    s->A = SNDI_sqrt1p(-(s->C * s->C)) * (1.0f - s->R * s->R) * (static_cast<float>(gain) / 256.0f);
}

int32_t SFILTER_reson(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    SFILTERRESON* s = reinterpret_cast<SFILTERRESON*>(filter);
    const int32_t n = Pull(filter, frames, work, out);
    if (n < 1) return n;
    const float r = static_cast<float>(s->rate);
    // The bandwidth limit keeps R above -1. At 48000 Hz it is about 30558, and f must lie between
    // 0 and 24000, both excluded; other settings copy the input through.
    if (r * 2.0f / kPi > s->bw && s->f > 0.0f && std::floor(r / 2.0f) > s->f) {
        const float a = s->A;
        const float b1 = 2.0f * s->R * s->C;
        const float b2 = s->R * s->R;
        float y1 = s->y1;
        float y2 = s->y2;
        // The tiny constant keeps a decaying tail from sinking into denormal numbers, which are
        // slow to compute.
        for (int32_t i = 0; i < frames; ++i) {
            // The older output first: the chain from one output to the
            // next is then one multiply and one add.
            const float y = ((work[i] + 1e-20f) * a - b2 * y2) + b1 * y1;
            y2 = y1;
            y1 = y;
            out[i] = y;
        }
        s->y1 = y1;
        s->y2 = y2;
    } else {
        std::memcpy(out, work, static_cast<size_t>(frames) * sizeof(float));
    }
    MIXI_checkfloats(frames, 4, out);
    return n;
}

// ------------------------------------------------------------ gain

void SFILTER_gaininit(SNDFILTER* filter) {
    std::memset(filter, 0, sizeof(SFILTERGAIN));
    filter->process = SFILTER_gain;
}

void SFILTER_gainset(SNDFILTER* filter, int32_t p) {
    // 256 is unity, 128 halves the signal and a negative value inverts it.
    reinterpret_cast<SFILTERGAIN*>(filter)->g = static_cast<float>(p) / 256.0f;
}

int32_t SFILTER_gain(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    const int32_t n = Pull(filter, frames, work, out);
    if (n < 1) return n;
    const float g = reinterpret_cast<SFILTERGAIN*>(filter)->g;
    // Four at a time, then the rest: each element is one multiply either way.
    const __m128 vg = _mm_set1_ps(g);
    int32_t i = 0;
    // Unaligned loads and stores put no alignment demand on the buffers, unlike the echo.
    for (; i + 4 <= frames; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(vg, _mm_loadu_ps(work + i)));
    for (; i < frames; ++i) out[i] = g * work[i];
    MIXI_checkfloats(frames, 4, out);
    return frames;
}

// ------------------------------------------------------------ all-pass echo

namespace {

// Frees raw, since delay is only an aligned address inside it. Clearing both allows repeated
// calls: each SFILTER_echoset starts with one.
void EchoDestroy(SNDFILTER* filter) {
    SFILTERECHO* s = reinterpret_cast<SFILTERECHO*>(filter);
    if (s->raw != nullptr) SNDMEMI_free(s->raw);
    s->raw = nullptr;
    s->delay = nullptr;
}

bool Aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

}  // namespace

void SFILTER_echoinit(SNDFILTER* filter) {
    std::memset(filter, 0, sizeof(SFILTERECHO));
    filter->process = SFILTER_echo;
    filter->destroy = EchoDestroy;
}

// A multiple of 16 keeps the ring in step with the kernel's blocks. At 48000 Hz, 100 ms becomes 6
// units, 288 and then the prime 293, so the length is 4688 samples; anything under 16 ms gives 48.
int32_t SFILTER_echolength(int32_t rate, int32_t milliseconds) { return 16 * SNDI_nextprime(rate, milliseconds / 16); }

bool SFILTER_echoset(SNDFILTER* filter, int32_t feedback, int32_t milliseconds, int32_t rate) {
    SFILTERECHO* s = reinterpret_cast<SFILTERECHO*>(filter);
    // The record must have been through SFILTER_echoinit, or raw would be garbage here. The old
    // ring is gone even when the new one cannot be allocated; after false the filter has no delay
    // line and must not be pulled.
    EchoDestroy(filter);
    // Feedback is taken in steps of two: 128 and 129 both give 64 / 127, about 0.504.
    s->g = std::floor(static_cast<float>(feedback) / 2.0f) / 127.0f;
    s->ng = -s->g;
    s->length = SFILTER_echolength(rate, milliseconds);
    s->position = 0;
    // Sixteen spare bytes cover the alignment below, which moves the start by at most 15: 0x1008
    // becomes 0x1010. The 64-bit sum lets the size check see an overflow.
    const int64_t bytes = static_cast<int64_t>(s->length) * 4 + 16;
    if (bytes > INT32_MAX) return false;
    s->raw = SNDMEMI_tryallocid("Echo Filter Delay Buffer", static_cast<int32_t>(bytes));
    if (s->raw == nullptr) return false;
    const uintptr_t p = (reinterpret_cast<uintptr_t>(s->raw) + 15) & ~uintptr_t{15};
    s->delay = reinterpret_cast<float*>(p);
    std::memset(s->delay, 0, static_cast<size_t>(s->length) * sizeof(float));
    return true;
}

// Runs one stretch of the ring without wrapping, so count must not exceed what is left after
// position; SFILTER_echo cuts the block accordingly. Position itself is advanced by the caller.
void SNDI_echo(SFILTERECHO* s, int32_t count, const float* in, float* out) {
    float* delay = s->delay + s->position;
    // The aligned loads below fault on other addresses, and a count that is no multiple of 16
    // would misalign the next stretch.
    if (count % 16 != 0) SNDI_ABORT("SNDI_echo - FRAMES NOT A MULTIPLE OF 16.\n");
    if (!Aligned16(in)) SNDI_ABORT("SNDI_echo - SOURCE NOT A MULTIPLE OF 16 BYTES.\n");
    if (!Aligned16(out)) SNDI_ABORT("SNDI_echo - DESTINATION NOT A MULTIPLE OF 16 BYTES.\n");
    if (!Aligned16(delay)) SNDI_ABORT("SNDI_echo - DELAY BUFFER POINTER NOT A MULTIPLE OF 16 BYTES.\n");
    const __m128 g = _mm_set1_ps(s->g);
    const __m128 ng = _mm_set1_ps(s->ng);
    const __m128 guard = _mm_set1_ps(1e-20f);
    for (int32_t i = 0; i < count; i += 4) {
        const __m128 d = _mm_load_ps(delay + i);
        // With g = 0.5 and an empty ring, an input of 1 stores 1 and outputs -0.5. One ring length
        // later, with input 0, d is 1, 0.5 is stored and the output is 0.75.
        const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(d, g), _mm_load_ps(in + i)), guard);
        _mm_store_ps(out + i, _mm_add_ps(_mm_mul_ps(y, ng), d));
        _mm_store_ps(delay + i, y);
    }
    MIXI_checkfloats(count, 4, out);
}

int32_t SFILTER_echo(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    SFILTERECHO* s = reinterpret_cast<SFILTERECHO*>(filter);
    const int32_t n = Pull(filter, frames, work, out);
    if (n < 1) return n;
    int32_t done = 0;
    while (done < frames) {
        if (s->position >= s->length) s->position = 0;
        const int32_t room = s->length - s->position;
        // With length 4688 and position 4608, a pull of 512 is split into 80 samples up to the end
        // and 432 from the start.
        const int32_t piece = frames - done < room ? frames - done : room;
        SNDI_echo(s, piece, work + done, out + done);
        s->position += piece;
        done += piece;
    }
    return frames;
}

// ------------------------------------------------------------ mixer, splitter

namespace {

// The buffer of a mixer or splitter, at least frames floats; false when the
// heap cannot give it (the old buffer is kept then).
bool Reserve(float*& buffer, int32_t& capacity, int32_t frames, const char* name) {
    if (frames <= capacity && buffer != nullptr) return true;
    // The old contents are not carried over, and the buffer never shrinks.
    void* fresh = SNDMEMI_tryallocid(name, frames * static_cast<int32_t>(sizeof(float)));
    if (fresh == nullptr) return false;
    if (buffer != nullptr) SNDMEMI_free(buffer);
    buffer = static_cast<float*>(fresh);
    capacity = frames;
    return true;
}

void MixerDestroy(SNDFILTER* filter) {
    SFILTERMIXER* s = reinterpret_cast<SFILTERMIXER*>(filter);
    if (s->buffer != nullptr) SNDMEMI_free(s->buffer);
    s->buffer = nullptr;
    // Zero capacity matches the missing buffer, so a later pull would allocate afresh.
    s->capacity = 0;
}

void SplitterDestroy(SNDFILTER* filter) {
    SFILTERSPLITTER* s = reinterpret_cast<SFILTERSPLITTER*>(filter);
    if (s->buffer != nullptr) SNDMEMI_free(s->buffer);
    s->buffer = nullptr;
    s->capacity = 0;
}

}  // namespace

bool SFILTER_mixerinit(SNDFILTER* filter, int32_t capacity) {
    SFILTERMIXER* s = reinterpret_cast<SFILTERMIXER*>(filter);
    std::memset(filter, 0, sizeof(SFILTERMIXER));
    filter->process = SFILTER_mixer;
    filter->destroy = MixerDestroy;
    // After false the record is still set up, and the first pull tries the allocation again.
    return Reserve(s->buffer, s->capacity, capacity, "Mixer Filter Buffer");
}

int32_t SFILTER_mixer(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    SFILTERMIXER* s = reinterpret_cast<SFILTERMIXER*>(filter);
    if (!Reserve(s->buffer, s->capacity, frames, "Mixer Filter Buffer"))
        SNDI_ABORT("SFILTER_mixer - OUT OF MEMORY FOR %i FRAMES.\n", frames);
    if (filter->input1 == nullptr || filter->input2 == nullptr)
        SNDI_ABORT("SFILTER_mixer - INTERNAL ERROR, FILTER NETWORK INCOMPLETE.\n");
    // The first input goes straight into out with work as its scratch space. The second needs the
    // private buffer, because out is then occupied. Each is asked for its own selector, 1 or 2.
    const int32_t a = filter->input1->process(filter->input1, frames, work, out, 1);
    if (a < 1) return a;
    const int32_t b = filter->input2->process(filter->input2, frames, work, s->buffer, 2);
    if (b < 1) return b;
    // Inputs that count differently, such as one answering 1 and the other frames, cannot be
    // mixed.
    if (a != b) SNDI_ABORT("SFILTER_mixer - INTERNAL ERROR, DIFFERENT FRAMES RETURNED.\n");
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_loadu_ps(s->buffer + i)));
    for (; i < frames; ++i) out[i] += s->buffer[i];
    return frames;
}

bool SFILTER_splitterinit(SNDFILTER* filter, int32_t capacity) {
    SFILTERSPLITTER* s = reinterpret_cast<SFILTERSPLITTER*>(filter);
    std::memset(filter, 0, sizeof(SFILTERSPLITTER));
    filter->process = SFILTER_splitter;
    filter->destroy = SplitterDestroy;
    // Nothing is stored yet, so the first read has to go upstream.
    s->fresh = 1;
    return Reserve(s->buffer, s->capacity, capacity, "Splitter Filter Buffer");
}

int32_t SFILTER_splitter(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    SFILTERSPLITTER* s = reinterpret_cast<SFILTERSPLITTER*>(filter);
    // Reads go in pairs: the first pulls and stores a block, the second gets the copy and sets
    // served, and the third lands here and begins a new pair. The filter therefore needs exactly
    // two readers per block.
    if (s->served) {
        s->served = 0;
        s->fresh = 1;
    }
    // Both reads of a pair must ask for the same number of frames, since growing the buffer
    // discards the stored block.
    if (!Reserve(s->buffer, s->capacity, frames, "Splitter Filter Buffer"))
        SNDI_ABORT("SFILTER_splitter - OUT OF MEMORY FOR %i FRAMES.\n", frames);
    if (filter->input1 == nullptr) SNDI_ABORT("SFILTER_splitter - INTERNAL ERROR, FILTER NETWORK INCOMPLETE.\n");
    const size_t bytes = static_cast<size_t>(frames) * sizeof(float);
    if (s->fresh) {
        const int32_t n = filter->input1->process(filter->input1, frames, out, work, 1);
        // Fresh stays set on failure, so the next read tries the input again.
        if (n < 1) return n;
        std::memcpy(out, work, bytes);
        std::memcpy(s->buffer, work, bytes);
        s->fresh = 0;
    } else {
        std::memcpy(out, s->buffer, bytes);
        s->served = 1;
    }
    return frames;
}

int32_t SFILTER_statesize(int32_t kind) {
    // Indexed by kind, so the order has to follow the kind numbers; a number out of range answers
    // 0.
    static constexpr int32_t kSizes[SFILTER_KINDS] = {
        sizeof(SFILTERSRC),   sizeof(SFILTERLOWPASS1), sizeof(SFILTERFIR),   sizeof(SFILTERFIR),
        sizeof(SFILTERFIR),   sizeof(SFILTERRESON),    sizeof(SFILTERGAIN),  sizeof(SFILTERECHO),
        sizeof(SFILTERMIXER), sizeof(SFILTERSPLITTER)};
    return kind >= 0 && kind < SFILTER_KINDS ? kSizes[kind] : 0;
}

// Designs nine symmetric taps as a windowed sinc. Only five are stored: c[4] is the centre and
// c[0] the outermost pair.
void SFILTER_firdesign(SFILTERFIRSTATE* s, int32_t kind) {
    // The limit is written back to the state; at 48000 Hz it holds the lower edge to 19200 Hz.
    if ((kind == SFILTER_FIRHIGH || kind == SFILTER_FIRBAND) && s->wlow > 0.8f) s->wlow = 0.8f;
    float* c = s->c;
    switch (kind) {
    case SFILTER_FIRLOW:
    case SFILTER_FIRHIGH: {
        const float w = kind == SFILTER_FIRLOW ? s->whigh : s->wlow;
        // The sinc formula would divide by zero at the centre, where its limit is w. For w = 0.25,
        // c[4] is 0.25 and c[3] about 0.225.
        c[4] = w;
        for (int32_t k = 1; k <= 4; ++k) {
            const float kp = static_cast<float>(k) * kPi;
            c[4 - k] = SNDI_sin(w * kp) / kp;
        }
        break;
    }
    default: {
        const float width = s->whigh - s->wlow;
        const float centre = (s->whigh + s->wlow) / 2.0f;
        c[4] = width;
        for (int32_t k = 1; k <= 4; ++k) {
            const float kp = static_cast<float>(k) * kPi;
            // Equals sin(whigh * kp) - sin(wlow * kp), over kp: one low-pass subtracted from
            // another.
            c[4 - k] = 2.0f * SNDI_sin(width / 2.0f * kp) * SNDI_cos(centre * kp) / kp;
        }
        break;
    }
    }
    float sum = 0.0f;
    for (int32_t i = 0; i <= 4; ++i) {
        // A Hamming window, from 0.08 at the outer tap to 1 at the centre, softens the cut-off of
        // the sinc.
        const float win = 0.54f - 0.46f * SNDI_cos(static_cast<float>(i) * 0.7853982f);
        if (kind == SFILTER_FIRHIGH) {
            c[i] = -win * c[i];
            // Alternating signs add up the response at half the rate, where each sample flips
            // sign.
            sum = (i % 2 == 0) ? sum + c[i] : sum - c[i];
        } else {
            c[i] = win * c[i];
            sum += c[i];
        }
    }
    if (kind == SFILTER_FIRHIGH) {
        // Negated low-pass taps plus 1 at the centre leave the input minus its low part, which is
        // the high-pass.
        c[4] += 1.0f;
        sum += 1.0f;
    }
    // The gain where the filter passes (0 Hz, or half the rate for the
    // high-pass) is brought to 1.
    float g = 2.0f * sum - c[4];
    if (g < 0.0f) g = -g;
    for (int32_t i = 0; i <= 4; ++i) c[i] /= g;
}

void SFILTER_fir(SFILTERFIRSTATE* s, int32_t frames, const float* in, float* out) {
    // History and taps in locals: through the state they would be reloaded
    // after every store to out, which may alias them as far as the compiler
    // knows.
    float h0 = s->h[0], h1 = s->h[1], h2 = s->h[2], h3 = s->h[3];
    float h4 = s->h[4], h5 = s->h[5], h6 = s->h[6], h7 = s->h[7];
    const float c0 = s->c[0], c1 = s->c[1], c2 = s->c[2], c3 = s->c[3], c4 = s->c[4];
    for (int32_t i = 0; i < frames; ++i) {
        const float x = in[i];
        // x is the newest sample and h7 the one eight back. Equal taps share a multiplication,
        // five in place of nine, and the output lags by four samples around h3.
        out[i] = c0 * (x + h7) + c1 * (h0 + h6) + c2 * (h1 + h5) + c3 * (h2 + h4) + c4 * h3;
        h7 = h6;
        h6 = h5;
        h5 = h4;
        h4 = h3;
        h3 = h2;
        h2 = h1;
        h1 = h0;
        h0 = x;
    }
    const float h[8] = {h0, h1, h2, h3, h4, h5, h6, h7};
    std::memcpy(s->h, h, sizeof h);
    MIXI_checkfloats(frames, 4, out);
}

namespace {

// Negative angles pass through unchanged. The tap design reaches 4 * pi at w = 1, so a few
// subtractions are enough.
float Reduce(float x) {
    while (x > kTwoPi) x -= kTwoPi;
    return x;
}

}  // namespace

float SNDI_cos(float x) {
    x = Reduce(x);
    const double x2 = static_cast<double>(x) * x;
    // 1/2!, 1/4!, ... 1/12! in single precision, alternating signs.
    static constexpr float kInverse[6] = {1.0f / 2.0f,        1.0f / 24.0f,        1.0f / 720.0f,
                                          1.0f / 40320.0f,    1.0f / 3628800.0f,   1.0f / 479001600.0f};
    double sum = 1.0;
    double power = 1.0;
    // Adds the terms up to x^12. At pi the first one left out is about 0.0001, and it grows
    // steeply with the angle.
    for (int32_t i = 0; i < 6; ++i) {
        power *= x2;
        sum += (i % 2 == 0 ? -1.0 : 1.0) * static_cast<double>(kInverse[i]) * power;
    }
    return static_cast<float>(sum);
}

float SNDI_sin(float x) {
    x = Reduce(x);
    const double x2 = static_cast<double>(x) * x;
    static constexpr float kInverse[6] = {1.0f / 6.0f,         1.0f / 120.0f,         1.0f / 5040.0f,
                                          1.0f / 362880.0f,    1.0f / 39916800.0f,    1.0f / 6227020800.0f};
    double sum = x;
    // Starting at x rather than 1 yields the odd powers, up to x^13.
    double power = x;
    for (int32_t i = 0; i < 6; ++i) {
        power *= x2;
        sum += (i % 2 == 0 ? -1.0 : 1.0) * static_cast<double>(kInverse[i]) * power;
    }
    return static_cast<float>(sum);
}

// Power series of sqrt(1 + x) to the seventh order, each term made from the one before. It suits x
// between -1 and 1 and is best near 0: for -0.5 it gives about 0.7072 against 0.7071.
float SNDI_sqrt1p(float x) {
    const float t1 = 0.5f * x;
    const float t2 = -0.25f * t1 * x;
    const float t3 = -0.5f * t2 * x;
    const float t4 = -0.625f * t3 * x;
    const float t5 = -0.7f * t4 * x;
    const float t6 = -0.75f * t5 * x;
    const float t7 = -0.7857f * t6 * x;
    return 1.0f + t1 + t2 + t3 + t4 + t5 + t6 + t7;
}

// Counts up from 0, so 10 gives 3 and a negative n gives 0. The 64-bit product keeps the
// comparison valid near the top of the range.
int32_t SNDI_isqrt(int32_t n) {
    int32_t r = 0;
    while (static_cast<int64_t>(r + 1) * (r + 1) <= n) ++r;
    return r;
}

int32_t SNDI_nextprime(int32_t rate, int32_t n) {
    int32_t v = static_cast<int32_t>(static_cast<int64_t>(n) * rate / 1000);
    // Zero would pass the test below as a prime and lead to an echo of length 0.
    if (v < 3) v = 3;
    for (;; ++v) {
        // The extra 1 does no harm: from 3 upward the limit stays below v, so v is never divided
        // by itself.
        const int32_t limit = SNDI_isqrt(v) + 1;
        bool prime = true;
        for (int32_t d = 2; d <= limit && prime; ++d)
            if (v % d == 0) prime = false;
        if (prime) return v;
    }
}

// The one-pole low-pass and the FIR filters with their tap design.
#include "audio/snd/mix/sfilterkinds.h"

#include <cstring>

#include "audio/snd/mix/mix.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

}  // namespace

void SFILTER_lowpass1init(SNDFILTER* filter) {
    std::memset(filter, 0, sizeof(SFILTERLOWPASS1));
    filter->process = SFILTER_passthrough;
}

void SFILTER_lowpass1set(SNDFILTER* filter, const int32_t params[3]) {
    SFILTERLOWPASS1* s = reinterpret_cast<SFILTERLOWPASS1*>(filter);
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
        y = y * a + b * in[i];
        out[i] = static_cast<float>(y);
    }
    state->y = static_cast<float>(y);
}

void SFILTER_firhighinit(SNDFILTER* filter) {
    std::memset(filter, 0, sizeof(SFILTERFIR));
    filter->process = SFILTER_firhigh;
}

void SFILTER_firhighset(SNDFILTER* filter, int32_t cutoff, int32_t rate) {
    SFILTERFIR* s = reinterpret_cast<SFILTERFIR*>(filter);
    s->fir.wlow = 2.0f * static_cast<float>(cutoff) / static_cast<float>(rate);
    SFILTER_firdesign(&s->fir, SFILTER_FIRHIGH);
}

int32_t SFILTER_firhigh(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    int32_t n = frames;
    if (filter->input1 != nullptr) {
        n = filter->input1->process(filter->input1, frames, out, work, filter->selector);
        if (n < 1) return n;
    }
    SFILTER_fir(&reinterpret_cast<SFILTERFIR*>(filter)->fir, frames, work, out);
    return n;
}

void SFILTER_firdesign(SFILTERFIRSTATE* s, int32_t kind) {
    if ((kind == SFILTER_FIRHIGH || kind == SFILTER_FIRBAND) && s->wlow > 0.8f) s->wlow = 0.8f;
    float* c = s->c;
    switch (kind) {
    case SFILTER_FIRLOW:
    case SFILTER_FIRHIGH: {
        const float w = kind == SFILTER_FIRLOW ? s->whigh : s->wlow;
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
            c[4 - k] = 2.0f * SNDI_sin(width / 2.0f * kp) * SNDI_cos(centre * kp) / kp;
        }
        break;
    }
    }
    float sum = 0.0f;
    for (int32_t i = 0; i <= 4; ++i) {
        const float win = 0.54f - 0.46f * SNDI_cos(static_cast<float>(i) * 0.7853982f);
        if (kind == SFILTER_FIRHIGH) {
            c[i] = -win * c[i];
            sum = (i % 2 == 0) ? sum + c[i] : sum - c[i];
        } else {
            c[i] = win * c[i];
            sum += c[i];
        }
    }
    if (kind == SFILTER_FIRHIGH) {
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
    float* h = s->h;
    const float* c = s->c;
    for (int32_t i = 0; i < frames; ++i) {
        const float x = in[i];
        out[i] = c[0] * (x + h[7]) + c[1] * (h[0] + h[6]) + c[2] * (h[1] + h[5]) + c[3] * (h[2] + h[4]) + c[4] * h[3];
        for (int32_t k = 7; k > 0; --k) h[k] = h[k - 1];
        h[0] = x;
    }
    MIXI_checkfloats(frames, 4, out);
}

namespace {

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
    double power = x;
    for (int32_t i = 0; i < 6; ++i) {
        power *= x2;
        sum += (i % 2 == 0 ? -1.0 : 1.0) * static_cast<double>(kInverse[i]) * power;
    }
    return static_cast<float>(sum);
}

// The time-stretch filter: a pass-through that keeps its ratio.
#include "audio/snd/mix/timestretch.h"

namespace {

int32_t StretchProcess(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    if (filter->input1 == nullptr) return 0;
    return filter->input1->process(filter->input1, frames, work, out, filter->selector);
}

}  // namespace

int32_t SFILTER_timestretchinit(SNDFILTER* state, const void* data, int32_t voice) {
    SFILTERTIMESTRETCH* s = reinterpret_cast<SFILTERTIMESTRETCH*>(state);
    state->process = StretchProcess;
    s->data = data;
    s->voice = voice;
    s->multiplier = 4096;
    return 0;
}

void SFILTER_timestretchratio(SNDFILTER* state, uint16_t multiplier) {
    reinterpret_cast<SFILTERTIMESTRETCH*>(state)->multiplier = multiplier;
}

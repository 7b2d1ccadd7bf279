// The filter interface: chains ordered by priority and the two-input,
// two-output connections of effect networks.
#include "audio/snd/mix/sfilter.h"

#include <vector>

#include "audio/snd/mix/sfilterkinds.h"

// Links filters into priority-ordered voice chains or two-input networks, and takes them apart
// again. A chain runs from the consumer toward the source through input1, with output1 as the back
// link, and both directions are kept in step on insert and unlink. Networks use numbered links
// instead, and their destroy walk follows inputs upstream. Data moves by pulling: a filter asks
// its input for a block before making its own.
void SFILTER_chaininsert(SNDFILTER** chain, SNDFILTER* filter) {
    SNDFILTER* prev = nullptr;
    SNDFILTER* at = *chain;
    while (at != nullptr && at->priority < filter->priority) {
        prev = at;
        at = at->input1;
    }
    filter->input1 = at;
    filter->output1 = prev;
    if (at != nullptr) at->output1 = filter;
    if (prev == nullptr)
        *chain = filter;
    else
        prev->input1 = filter;
}

// The removed filter keeps its old input1 and output1, so they must not be followed afterwards; an
// insert sets both anew.
void SFILTER_chainunlink(SNDFILTER** chain, SNDFILTER* filter) {
    if (*chain == filter) {
        *chain = filter->input1;
        if (filter->input1 != nullptr) filter->input1->output1 = nullptr;
        return;
    }
    for (SNDFILTER* at = *chain; at != nullptr; at = at->input1) {
        if (at->input1 != filter) continue;
        at->input1 = filter->input1;
        if (filter->input1 != nullptr) filter->input1->output1 = at;
        return;
    }
}

namespace {

SNDFILTER** OutputLink(SNDFILTER* f, int32_t n) { return n == 1 ? &f->output1 : n == 2 ? &f->output2 : nullptr; }
SNDFILTER** InputLink(SNDFILTER* f, int32_t n) { return n == 1 ? &f->input1 : n == 2 ? &f->input2 : nullptr; }

}  // namespace

int32_t SFILTER_connect(SNDFILTER* src, SNDFILTER* dst, int32_t out, int32_t in) {
    if (src == nullptr || dst == nullptr) return -1;
    SNDFILTER** output = OutputLink(src, out);
    SNDFILTER** input = InputLink(dst, in);
    if (output == nullptr || input == nullptr || *input != nullptr) return -1;
    *output = dst;
    *input = src;
    dst->selector = static_cast<uint8_t>(out);
    return 0;
}

int32_t SFILTER_disconnect(SNDFILTER* src, SNDFILTER* dst, int32_t out, int32_t in) {
    if (src == nullptr || dst == nullptr) return -1;
    SNDFILTER** output = OutputLink(src, out);
    SNDFILTER** input = InputLink(dst, in);
    // Both ends must agree before either is cleared, so a failed call changes nothing.
    if (output == nullptr || input == nullptr || *output != dst || *input != src) return -1;
    *output = nullptr;
    *input = nullptr;
    return 0;
}

void SFILTER_destroynetwork(SNDFILTER* filter) {
    // Networks come from data, so the walk keeps its own stack: each filter is
    // destroyed after both of its inputs, and once.
    struct Visit {
        SNDFILTER* filter;
        int32_t next;  // input number to look at next; 3 when both are done
    };
    if (filter == nullptr || filter->destroyed) return;
    std::vector<Visit> stack{{filter, 1}};
    filter->destroyed = 1;  // entered: a cycle back to it stops here
    while (!stack.empty()) {
        Visit& top = stack.back();
        if (top.next <= 2) {
            SNDFILTER* input = top.next == 1 ? top.filter->input1 : top.filter->input2;
            // The number advances before the push, because push_back may move the stack and leave
            // top dangling. A splitter that feeds both inputs of a mixer is pushed for the first
            // and skipped for the second.
            ++top.next;
            if (input != nullptr && !input->destroyed) {
                input->destroyed = 1;
                stack.push_back({input, 1});
            }
            continue;
        }
        SFILTER_destroy(top.filter);
        stack.pop_back();
    }
}

int32_t SFILTER_destroy(SNDFILTER* filter) {
    if (filter != nullptr && filter->destroy != nullptr) filter->destroy(filter);
    return 0;
}

int32_t SFILTER_passthrough(SNDFILTER* filter, int32_t frames, float* work, float* out, int32_t /*selector*/) {
    // Without an input the kernel filters whatever the caller already placed in work.
    if (filter->input1 != nullptr) {
        const int32_t n = filter->input1->process(filter->input1, frames, out, work, filter->selector);
        if (n < 1) return n;
    }
    SFILTER_lowpass1kernel(reinterpret_cast<SFILTERLOWPASS1*>(filter), frames, work, out);
    return frames;
}

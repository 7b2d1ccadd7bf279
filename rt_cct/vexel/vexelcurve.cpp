// The channel decoder and skipper of compressed curves.
#include "rt_cct/vexel/vexelcurve.h"

#include <cstring>

#include "common/assert.h"

namespace {

// Bytes of a record of the flat types after its header (the body); -1 for
// the piecewise type, whose body is its segments, and for unknown types.
constexpr int64_t BodyBytes(uint32_t type, uint32_t count) {
    switch (type) {
    case VEXEL_TYPE_CONSTANT: return 3;
    case VEXEL_TYPE_LINEAR: return 6;
    case VEXEL_TYPE_QUADRATIC: return 9;
    case VEXEL_TYPE_CUBIC: return 12;
    case VEXEL_TYPE_SAMPLED: return 4 * int64_t(count);
    case VEXEL_TYPE_QUANTISED8: return 6 + int64_t(count);
    case VEXEL_TYPE_QUANTISED16: return 6 + 2 * int64_t(count);
    case VEXEL_TYPE_SHARED16: return 2;
    case VEXEL_TYPE_SHARED8: return 1;
    case VEXEL_TYPE_SHARED0:
    case VEXEL_TYPE_SHARED1:
    case VEXEL_TYPE_ZERO:
    case VEXEL_TYPE_ONE: return 0;
    default: return -1;
    }
}

// The largest count a header can hold.
constexpr uint32_t kMaxCount = 15 + 255 * 16;

// Sample i of a sampled or quantised body, blended toward sample `next` by
// `slop` (a slop below 0.01 reads sample i alone).
float InterpolateSamples(uint32_t type, const uint8_t* body, uint32_t i, uint32_t next, float slop) {
    if (type == VEXEL_TYPE_SAMPLED) {
        const float v0 = VexelFullFloat(body + 4 * i);
        if (slop < 0.01f) return v0;
        const float v1 = VexelFullFloat(body + 4 * next);
        return v0 + (v1 - v0) * slop;
    }
    const float offset = VexelShortFloat(body), scale = VexelShortFloat(body + 3);
    auto at = [&](uint32_t k) {
        return offset + float(type == VEXEL_TYPE_QUANTISED8 ? body[6 + k] : VexelU16(body + 6 + 2 * k)) * scale;
    };
    const float v0 = at(i);
    if (slop < 0.01f) return v0;
    return at(next) * slop + (1.0f - slop) * v0;
}

// The frame split once for a run of channels: its whole sample and fraction,
// usable while the frame lies in [0, kMaxCount].
struct Frame {
    float t;
    bool inRange;
    uint32_t whole;
    float slop;

    explicit Frame(float frame) : t(frame), inRange(frame >= 0.0f && frame < float(kMaxCount + 1)) {
        whole = inRange ? uint32_t(frame) : 0;
        slop = inRange ? frame - float(whole) : 0.0f;
    }
};

// The usual records (flat, inside the bank, read at a frame inside the curve)
// decoded without reports: false leaves the cursor for the full decoder.
// Each case sizes its record for its own type, so the walk from one record
// to the next waits on nothing but the header.
bool DecodeUsual(const uint8_t*& cursor, const uint8_t* end, const Frame& f, float* value) {
    const uint8_t* at = cursor;
    if (end - at < int64_t(VEXEL_HEADER_BYTES)) return false;
    const uint32_t count = VexelCount(at);
    const uint8_t* body = at + VEXEL_HEADER_BYTES;
    const int64_t room = end - body;
    auto take = [&](uint32_t type) {
        const int64_t bytes = BodyBytes(type, count);
        if (bytes > room) return false;
        cursor = body + bytes;
        return true;
    };
    auto samples = [&](uint32_t type) {
        if (!f.inRange || f.whole >= count || !take(type)) return false;
        *value = InterpolateSamples(type, body, f.whole, f.whole + 1 < count ? f.whole + 1 : f.whole, f.slop);
        return true;
    };
    // The two commonest types are tested first: a predicted test lets the
    // next record's read start before this one's type is known.
    const uint32_t type = VexelCurveType(at);
    if (type == VEXEL_TYPE_SAMPLED) {
        if (!f.inRange || f.whole >= count || !take(VEXEL_TYPE_SAMPLED)) return false;
        const float v0 = VexelFullFloat(body + 4 * f.whole);
        if (f.slop < 0.01f) {
            *value = v0;
            return true;
        }
        const float v1 = VexelFullFloat(body + 4 * (f.whole + 1 < count ? f.whole + 1 : f.whole));
        *value = v0 + (v1 - v0) * f.slop;
        return true;
    }
    if (type == VEXEL_TYPE_ONE) {
        *value = 1.0f;
        return take(VEXEL_TYPE_ONE);
    }
    switch (type) {
    case VEXEL_TYPE_ZERO: *value = 0.0f; return take(VEXEL_TYPE_ZERO);
    case VEXEL_TYPE_CONSTANT:
        if (!take(VEXEL_TYPE_CONSTANT)) return false;
        *value = VexelShortFloat(body);
        return true;
    case VEXEL_TYPE_QUANTISED8: return samples(VEXEL_TYPE_QUANTISED8);
    case VEXEL_TYPE_QUANTISED16: return samples(VEXEL_TYPE_QUANTISED16);
    default: return false;
    }
}

bool Fits(const uint8_t* at, int64_t bytes, const uint8_t* end) {
    return at <= end && bytes <= end - at;
}

float DecodeSampled(uint32_t type, uint32_t count, const uint8_t* body, float t) {
    ZU_ASSERT_MSG(t >= 0 && t < float(count), "frameNum >= 0 && frameNum < pHeader->GetNum()");
    // Nothing to read: the frame check has reported it.
    if (count == 0) return 0.0f;
    // Frames outside the curve (and not-a-number) are read at its nearest
    // sample rather than outside the record.
    int64_t i = 0;
    float slop = 0.0f;
    if (t >= float(count)) {
        i = int64_t(count) - 1;
    } else if (t > 0.0f) {
        i = int64_t(t);
        slop = t - float(i);
    }
    ZU_ASSERT(slop >= 0);
    const uint32_t next = uint32_t(i) + 1 < count ? uint32_t(i) + 1 : uint32_t(i);
    return InterpolateSamples(type, body, uint32_t(i), next, slop);
}

void ReportPastEnd() { ZU_WARNING(false, "VexelDecodeChannel: channel record past the end of its bank\n"); }

void ReportShared() {
    static bool reported = false;
    if (reported) return;
    reported = true;
    ZU_WARNING(false, "VexelDecodeChannel: shared channels are not provided; they decode as 0\n");
}

float Decode(VexelState* state, float t, int depth) {
    const uint8_t* at = state->cursor;
    if (!Fits(at, VEXEL_HEADER_BYTES, state->end)) {
        ReportPastEnd();
        state->cursor = state->end;
        return 0.0f;
    }
    const uint32_t type = VexelCurveType(at);
    const uint32_t count = VexelCount(at);
    const uint8_t* body = at + VEXEL_HEADER_BYTES;
    if (type == VEXEL_TYPE_PIECEWISE) {
        if (depth >= int(VEXEL_MAX_NESTING)) {
            const uint8_t* after = VexelSkipChannel(at, state->end);
            state->cursor = after ? after : state->end;
            return 0.0f;
        }
        state->cursor = body;
        float r = t;
        float value = 0.0f;
        bool found = false;
        for (uint32_t s = 0; s < count; ++s) {
            const uint8_t* segment = state->cursor;
            if (found || !Fits(segment, VEXEL_HEADER_BYTES, state->end)) {
                const uint8_t* after = VexelSkipChannel(segment, state->end);
                if (after == nullptr) {
                    if (!found) ReportPastEnd();
                    state->cursor = state->end;
                    return found ? value : 0.0f;
                }
                state->cursor = after;
                continue;
            }
            const float last = float(VexelCount(segment)) - 1.0f;
            if (r <= last) {
                value = Decode(state, r, depth + 1);
                found = true;
                continue;
            }
            r -= last;
            const uint8_t* after = VexelSkipChannel(segment, state->end);
            if (after == nullptr) {
                ReportPastEnd();
                state->cursor = state->end;
                return 0.0f;
            }
            state->cursor = after;
        }
        return found ? value : 0.0f;
    }
    const int64_t bytes = BodyBytes(type, count);
    if (bytes < 0) {
        state->cursor = body;
        return 0.0f;
    }
    if (!Fits(body, bytes, state->end)) {
        ReportPastEnd();
        state->cursor = state->end;
        return 0.0f;
    }
    state->cursor = body + bytes;
    switch (type) {
    case VEXEL_TYPE_CONSTANT: return VexelShortFloat(body);
    case VEXEL_TYPE_LINEAR:
    case VEXEL_TYPE_QUADRATIC:
    case VEXEL_TYPE_CUBIC: {
        ZU_ASSERT_MSG(t >= 0 && t < float(count), "frameNum >= 0 && frameNum < pHeader->GetNum()");
        // Horner's rule at the raw frame.
        float value = VexelShortFloat(body);
        for (uint32_t k = 1; k <= type; ++k) value = value * t + VexelShortFloat(body + 3 * k);
        return value;
    }
    case VEXEL_TYPE_SAMPLED:
    case VEXEL_TYPE_QUANTISED8:
    case VEXEL_TYPE_QUANTISED16: return DecodeSampled(type, count, body, t);
    case VEXEL_TYPE_SHARED16:
    case VEXEL_TYPE_SHARED8:
    case VEXEL_TYPE_SHARED0:
    case VEXEL_TYPE_SHARED1: ReportShared(); return 0.0f;
    case VEXEL_TYPE_ZERO: return 0.0f;
    default: return 1.0f;  // VEXEL_TYPE_ONE
    }
}

}  // namespace

float VexelDecodeChannel(VexelState* state, float t) { return Decode(state, t, 0); }

void VexelDecodeChannels(VexelState* state, float t, float* out, int32_t count) {
    const Frame f(t);
    // The cursor is kept here between records, so it can stay in a register.
    const uint8_t* cursor = state->cursor;
    for (int32_t c = 0; c < count; ++c) {
        if (DecodeUsual(cursor, state->end, f, &out[c])) continue;
        state->cursor = cursor;
        out[c] = Decode(state, t, 0);
        cursor = state->cursor;
    }
    state->cursor = cursor;
}

const uint8_t* VexelSkipChannel(const uint8_t* record, const uint8_t* end) {
    // Nested piecewise records are walked with a stack of the segments still
    // to skip at each level, so depth from data costs no recursion.
    uint32_t pending[VEXEL_MAX_NESTING + 1];
    int depth = 0;
    pending[0] = 1;
    const uint8_t* at = record;
    while (true) {
        while (depth >= 0 && pending[depth] == 0) --depth;
        if (depth < 0) return at;
        --pending[depth];
        if (!Fits(at, VEXEL_HEADER_BYTES, end)) return nullptr;
        const uint32_t type = VexelCurveType(at);
        const uint32_t count = VexelCount(at);
        if (type > VEXEL_LAST_TYPE) {
            ZU_ASSERT(!"Unknown curve type in VexelSkipChannel()");
            return nullptr;
        }
        at += VEXEL_HEADER_BYTES;
        if (type == VEXEL_TYPE_PIECEWISE) {
            if (depth + 1 > int(VEXEL_MAX_NESTING)) return nullptr;
            pending[++depth] = count;
            continue;
        }
        const int64_t bytes = BodyBytes(type, count);
        if (!Fits(at, bytes, end)) return nullptr;
        at += bytes;
    }
}

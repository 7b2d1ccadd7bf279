// Keyframed skeletal data: header preparation and its checks, the frame
// decoder, the frame caches and the two samplers.
#include "rt_cct/ska/skakeyframe.h"

#include <cmath>
#include <cstring>

#include "common/allocator.h"
#include "common/assert.h"
#include "common/byteorder.h"
#include "rt_cct/highlevel/cctimage.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "rt_math/umatflt.h"

namespace {

// This is both the size of a fallback slot and the limit ReadHeader puts on a decoded frame, so an
// accepted header fits the fallback cache.
constexpr uint32_t kSlotBytesFallback = SKA_FALLBACK_BONES * SKA_CACHE_BYTES_PER_BONE;
constexpr uint32_t kQuatBytes = 16;
// A full turn is 65536 steps, so a stored 16384 is a quarter turn, about 1.5708 radians.
constexpr float kAngleToRadians = 2.0f * 3.14159265358979f / 65536.0f;

int16_t I16(const uint8_t* at) { return static_cast<int16_t>(LoadLE16(at)); }
// Copied byte by byte because a float inside the bank need not lie on a four-byte boundary.
float F32(const uint8_t* at) {
    float v;
    std::memcpy(&v, at, 4);
    return v;
}

// Which component a one-value code replaces: rotations (a0, a1, a2) and
// vectors (x, y, z) name them differently for codes 2 and 3.
constexpr int kRotationComponent[4] = {-1, 0, 2, 1};
constexpr int kVectorComponent[4] = {-1, 0, 1, 2};

// Two bits per channel, 32 channels to an eight-byte word. Channel 37 is entry 5 of the second
// word: bit 10, so byte 1 of that word shifted right by 2. Code 0 means the frame block holds
// three values for the channel, codes 1 to 3 a single one.
uint32_t Code(const uint8_t* mask, int32_t channel) {
    const uint8_t* word = mask + 8 * (channel / 32);
    const uint32_t bit = 2 * uint32_t(channel % 32);
    return (word[bit / 8] >> (bit % 8)) & 3u;
}

// Rounds up to whole words: 32 channels take one word, 33 take two, and zero or a negative count
// takes none.
int32_t MaskWords(int32_t count) { return count > 0 ? (count - 1) / 32 + 1 : 0; }

// Values a class's frame block holds for one frame (1 or 3 per channel).
uint64_t ValuesPerFrame(const SkaChannelClass& c) {
    // Reads the masks, so it may run only after the mask sections have been found inside the bank.
    uint64_t values = 0;
    for (int32_t i = 0; i < c.count; ++i) values += Code(c.mask, i) == 0 ? 3 : 1;
    return values;
}

// The sine and cosine of half of every 16-bit angle (negated, as the data
// stores them), computed as EulerToQuat computes them: decoding a rotation
// then costs three look-ups instead of three sine-cosine pairs.
struct HalfAngleTable {
    // Half a megabyte in all: two tables of 65536 four-byte floats, indexed directly by the stored
    // angle, so no index needs a range check.
    float sine[65536], cosine[65536];
    HalfAngleTable() {
        for (uint32_t a = 0; a < 65536; ++a) {
            // Angle 16384 gives half = -pi/4, hence a sine of about -0.7071 and a cosine of about
            // 0.7071.
            const float half = (-float(a) * kAngleToRadians) * 0.5f;
            sine[a] = std::sin(half);
            cosine[a] = std::cos(half);
        }
    }
};

// The table is built on the first call, so the first decode of a rotation also pays for filling
// it.
const HalfAngleTable& HalfAngles() {
    static const HalfAngleTable table;
    return table;
}

// The quaternion goes out as one 16-byte copy of the one it was built in: a
// copy of four separately written floats would wait for all four stores.
inline void AnglesToQuat(const HalfAngleTable& h, uint16_t a0, uint16_t a1, uint16_t a2, uint8_t* out) {
    vec4flt q;
    // The pairs go in as a1, a2, a0, not in stored order; swapping them would turn the bones about
    // the wrong axes.
    EulerHalfAnglesToQuat(h.sine[a1], h.cosine[a1], h.sine[a2], h.cosine[a2], h.sine[a0], h.cosine[a0], &q);
    static_assert(sizeof q == kQuatBytes);
    std::memcpy(out, &q, kQuatBytes);
}

void ReadAngles(const uint8_t* at, uint16_t angles[3]) {
    for (int k = 0; k < 3; ++k) angles[k] = LoadLE16(at + 2 * k);
}

// Sections in file order, each checked inside the bank before it is kept.
class SectionWalk {
public:
    // `start` is an offset from the start of the bank, as is the position kept here. After the
    // first fault the walk stands still and Take answers null, so a caller can take a whole run of
    // sections and ask once at the end.
    SectionWalk(const CctImage* image, uint32_t start) : m_image(image), m_at(start) {}
    bool Failed() const { return m_fault != nullptr; }
    const char* Fault() const { return m_fault; }

    const uint8_t* Take(uint64_t bytes, const char* what, bool keepEmpty = false) {
        if (Failed()) return nullptr;
        // The sum is made in 64 bits, so a huge section size read from the data cannot wrap round
        // and pass.
        if (uint64_t(m_at) + bytes > m_image->size) {
            m_fault = what;
            return nullptr;
        }
        const uint8_t* p = m_image->base + m_at;
        m_at += uint32_t(bytes);
        // Null stands for an absent section, which DecodeVectors relies on for scales without a
        // base; `keepEmpty` asks for the position even when there are no bytes.
        return bytes == 0 && !keepEmpty ? nullptr : p;
    }
    void Align16() { m_at = (m_at + 15) & ~15u; }
    bool Check(bool ok, const char* what) {
        // The first fault is kept, since later ones may merely follow from it.
        if (!ok && !Failed()) m_fault = what;
        return ok;
    }

private:
    const CctImage* m_image;
    uint32_t m_at;
    const char* m_fault = nullptr;
};

// A masked class: its frame section must hold (last frame + 1) strides, each
// stride the values its codes name, and its base table one value per channel.
void CheckClass(SectionWalk& w, const SkaChannelClass& c, uint32_t valueBytes, uint32_t baseBytes,
                uint64_t frameSection, uint64_t baseSection, int32_t frames, const char* what) {
    // An empty class may have null sections; the decoders leave early on the same condition.
    if (c.count == 0) return;
    // Two channels with codes 0 and 2 hold 3 + 1 values; at two bytes each the stride must be at
    // least 8. A larger stride is padding that the decoders step over.
    w.Check(uint64_t(c.stride) >= ValuesPerFrame(c) * valueBytes, what);
    w.Check(uint64_t(c.stride) * uint64_t(frames) <= frameSection, what);
    w.Check(frameSection == 0 || c.frames != nullptr, what);
    w.Check(uint64_t(c.count) * baseBytes <= baseSection, what);
}

// Answers null when the header is usable, otherwise the text of the first fault, with `h` possibly
// half filled. The caller must have made sure that the fixed header lies inside the bank. Counts
// are bounded first, then the sections are located, then their sizes are compared with what the
// decoders will read, so that sampling needs no bounds checks on the data.
const char* ReadHeader(const CctImage* image, uint32_t at, int32_t maxEntries, SkaHeader* h) {
    const uint8_t* p = image->base + at;
    *h = SkaHeader{};
    h->at = p;
    h->valid = LoadLE16(p + 12);
    h->lastFrame = I16(p + 14);
    h->numEntries = int32_t(LoadLE32(p + 28));
    h->word40 = LoadLE32(p + 40);
    h->numConstantRotations = I16(p + 44);
    h->delta8Rotations.count = int32_t(LoadLE32(p + 76));
    h->rotations16.count = int32_t(LoadLE32(p + 80));
    h->numRawTranslations = I16(p + 114);
    h->delta16Translations.count = I16(p + 116);
    h->delta8Translations.count = I16(p + 118);
    h->scales.count = I16(p + 138);
    // Strides of the 16-bit classes are stored in values and doubled to bytes; the 8-bit classes
    // store bytes already. The cast back to unsigned keeps large strides positive: 0xFFFF becomes
    // 65535, not -1.
    h->rotations16.stride = uint32_t(uint16_t(I16(p + 88))) * 2;
    h->delta8Rotations.stride = uint16_t(I16(p + 90));
    h->delta16Translations.stride = uint32_t(uint16_t(I16(p + 120))) * 2;
    h->delta8Translations.stride = uint16_t(I16(p + 122));
    h->scales.stride = uint32_t(p[137]) * 2;

    // Negative counts must go before the unsigned size sums below, where they would turn into huge
    // numbers.
    const int32_t counts[] = {h->numEntries, h->numConstantRotations, h->delta8Rotations.count,
                              h->rotations16.count, h->numRawTranslations,
                              h->delta16Translations.count, h->delta8Translations.count,
                              h->scales.count};
    for (int32_t n : counts)
        if (n < 0 || n > maxEntries) return "a channel count beyond the skeleton";
    if (h->lastFrame < 0) return "a negative last frame";
    // The mask arrays are laid out by the declared channel counts; the
    // decoders' loop counts must not read past them.
    if (h->delta8Rotations.count > I16(p + 46) || h->rotations16.count > I16(p + 10))
        return "a rotation loop count beyond its channel masks";
    // The last frame is an index, so a last frame of 0 still means one stored frame.
    const int32_t frames = h->lastFrame + 1;

    SectionWalk w(image, at + SKA_HEADER_BYTES);
    const uint32_t boneInfoBytes = LoadLE32(p + 36);
    h->boneInfo = w.Take(boneInfoBytes, "bone-info table past the end");
    // The table may be longer than the entries need but not shorter, because the tally below and
    // both samplers read it by entry number.
    w.Check(uint64_t(h->numEntries) * SKA_BONE_INFO_BYTES <= boneInfoBytes, "bone-info table too small");
    // The masks start at the next multiple of 16, counted from the start of the bank; the sections
    // after them follow without padding.
    w.Align16();
    // Masks lie in the file with the 16-bit rotations first, unlike the class order used for the
    // slots. `maskCounts` must list its counts in this same order.
    SkaChannelClass* masked[] = {&h->rotations16, &h->delta8Rotations, &h->delta16Translations,
                                 &h->delta8Translations, &h->scales};
    // The two rotation classes size their masks by the declared channel counts, which may exceed
    // the loop counts; using the loop counts would misplace the sections that follow.
    const int32_t maskCounts[] = {I16(p + 10), I16(p + 46), h->delta16Translations.count,
                                  h->delta8Translations.count, h->scales.count};
    for (int i = 0; i < 5; ++i) masked[i]->mask = w.Take(uint64_t(MaskWords(maskCounts[i])) * 8, "channel masks past the end");
    // Nothing here uses these bytes; taking them moves the walk on to the constant rotations.
    w.Take(LoadLE32(p + 124), "extra bytes past the end");
    const uint32_t constRotBytes = LoadLE32(p + 56), rot8BaseBytes = LoadLE32(p + 52),
                   rot16BaseBytes = LoadLE32(p + 92), rot16FrameBytes = LoadLE32(p + 48),
                   rot8FrameBytes = LoadLE32(p + 4), rawBytes = LoadLE32(p + 64),
                   t16FrameBytes = LoadLE32(p + 104), t8FrameBytes = LoadLE32(p + 108),
                   constTransBytes = LoadLE32(p + 68), t16BaseBytes = LoadLE32(p + 96),
                   t8BaseBytes = LoadLE32(p + 100);
    // The scale section's size is stored in units of 16 bytes: a stored 3 means 48.
    const uint64_t scaleFrameBytes = uint64_t(uint16_t(I16(p + 142))) * 16;
    const bool scaleBase = I16(p + 140) != 0;
    // These calls must stay in file order, since each section starts where the previous one ended.
    // Note that the delta base comes before the 16-bit base, but the 16-bit frames before the
    // delta frames.
    h->constantRotations = w.Take(constRotBytes, "constant rotations past the end");
    h->delta8Rotations.base = w.Take(rot8BaseBytes, "rotation delta base past the end");
    h->rotations16.base = w.Take(rot16BaseBytes, "rotation base past the end");
    h->rotations16.frames = w.Take(rot16FrameBytes, "rotation frames past the end", true);
    h->delta8Rotations.frames = w.Take(rot8FrameBytes, "rotation delta frames past the end");
    h->rawTranslations = w.Take(rawBytes, "raw translations past the end");
    h->delta16Translations.frames = w.Take(t16FrameBytes, "translation frames past the end");
    h->delta8Translations.frames = w.Take(t8FrameBytes, "translation delta frames past the end");
    h->constantTranslations = w.Take(constTransBytes, "constant translations past the end");
    h->delta16Translations.base = w.Take(t16BaseBytes, "translation base past the end");
    h->delta8Translations.base = w.Take(t8BaseBytes, "translation delta base past the end");
    h->scales.frames = w.Take(scaleFrameBytes, "scale frames past the end");
    const uint64_t scaleBaseBytes = scaleBase ? uint64_t(h->scales.count) * SKA_VECTOR_BYTES : 0;
    h->scales.base = w.Take(scaleBaseBytes, "scale base past the end");
    // The class checks below read the masks, which are null after a failed walk, so this return
    // has to come first.
    if (w.Failed()) return w.Fault();

    // The constant translations have no count of their own; it comes from the section size, and a
    // remainder is dropped: 30 bytes hold two vectors of 12.
    h->numConstantTranslations = int32_t(constTransBytes / SKA_VECTOR_BYTES);
    w.Check(uint64_t(h->numConstantRotations) * SKA_ROTATION_BYTES <= constRotBytes, "constant rotations too small");
    CheckClass(w, h->delta8Rotations, 1, SKA_ROTATION_BYTES, rot8FrameBytes, rot8BaseBytes, frames, "rotation delta frames too small");
    CheckClass(w, h->rotations16, 2, SKA_ROTATION_BYTES, rot16FrameBytes, rot16BaseBytes, frames, "rotation frames too small");
    CheckClass(w, h->delta16Translations, 2, SKA_VECTOR_BYTES, t16FrameBytes, t16BaseBytes, frames, "translation frames too small");
    CheckClass(w, h->delta8Translations, 1, SKA_VECTOR_BYTES, t8FrameBytes, t8BaseBytes, frames, "translation delta frames too small");
    // Without a base table the scale channels start from 0.
    CheckClass(w, h->scales, 2, scaleBase ? uint32_t(SKA_VECTOR_BYTES) : 0u, scaleFrameBytes, scaleBaseBytes, frames, "scale frames too small");
    // Raw translations have neither masks nor base: a full vector per channel and frame. Two
    // channels over ten frames need 240 bytes.
    w.Check(uint64_t(h->numRawTranslations) * SKA_VECTOR_BYTES * uint64_t(frames) <= rawBytes, "raw translations too small");
    if (w.Failed()) return w.Fault();

    // The entries may not take more values of a class than it has.
    int32_t used[SKA_CACHE_CLASSES] = {};
    // SkaSample moves a cursor on by one value for each entry that names a class, with no check of
    // its own. This tally bounds those cursors, so the choice of class here and there must stay
    // the same: a constant rotation wins over an animated one, raw over 16-bit over 8-bit
    // translations, and an entry with none of these translations uses the constant table.
    int32_t usedConstTrans = 0;
    for (int32_t e = 0; e < h->numEntries; ++e) {
        const uint32_t flags = LoadLE32(h->boneInfo + e * SKA_BONE_INFO_BYTES);
        const int16_t keys = I16(h->boneInfo + e * SKA_BONE_INFO_BYTES + 4);
        if (flags & SKA_CONSTANT_ROTATION) ++used[SKA_CLASS_CONSTANT_ROTATION];
        else if ((flags & SKA_ANIMATED_ROTATION) && keys >= 1)
            ++used[flags & SKA_DELTA8_ROTATION ? SKA_CLASS_DELTA8_ROTATION : SKA_CLASS_ROTATION16];
        if (flags & SKA_RAW_TRANSLATION) ++used[SKA_CLASS_RAW_TRANSLATION];
        else if (flags & SKA_DELTA16_TRANSLATION) ++used[SKA_CLASS_DELTA16_TRANSLATION];
        else if (flags & SKA_DELTA8_TRANSLATION) ++used[SKA_CLASS_DELTA8_TRANSLATION];
        else ++usedConstTrans;
        if (flags & SKA_SCALE) ++used[SKA_CLASS_SCALE];
    }
    // In the order of the class indices, as in LayOut.
    const int32_t have[SKA_CACHE_CLASSES] = {h->numConstantRotations, h->delta8Rotations.count,
                                              h->rotations16.count, h->numRawTranslations,
                                              h->delta16Translations.count,
                                              h->delta8Translations.count, h->scales.count};
    for (uint32_t c = 0; c < SKA_CACHE_CLASSES; ++c)
        if (used[c] > have[c]) return "entries naming more channels than a class holds";
    if (usedConstTrans > h->numConstantTranslations) return "entries naming more constant translations than stored";

    // Two rotations and three vectors make 2 * 16 + 3 * 12 = 68 bytes, the space LayOut hands out
    // for them.
    h->decodedBytes = uint32_t(h->numConstantRotations + h->delta8Rotations.count + h->rotations16.count) * kQuatBytes +
                      uint32_t(h->numRawTranslations + h->delta16Translations.count +
                               h->delta8Translations.count + h->scales.count) * SKA_VECTOR_BYTES;
    if (h->decodedBytes > kSlotBytesFallback) return "a decoded frame larger than a cache slot";
    return nullptr;
}

// Decoding of one class's frame block into `out` (16 bytes per rotation,
// 12 per vector); `limit` channels at most (the root sampler takes one).
void DecodeRotations(const SkaChannelClass& c, int32_t frame, bool delta8, int32_t limit, uint8_t* out) {
    if (c.count == 0) return;
    // `frame` must already be clamped to 0 .. last frame, which both samplers do.
    const uint8_t* block = c.frames + size_t(frame) * c.stride;
    const int32_t n = c.count < limit ? c.count : limit;
    const HalfAngleTable& h = HalfAngles();
    // The next angle of the block: a delta from the base or a whole angle.
    auto next = [&](uint16_t base) {
        // A delta byte counts steps of 16 downwards from the base and wraps within 16 bits: base
        // 16 with byte 2 gives 65520. The largest delta, 255, is 4080 steps, about 22 degrees.
        if (delta8) return uint16_t(base - (*block++) * 16u);
        const uint16_t angle = LoadLE16(block);
        block += 2;
        return angle;
    };
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* at = c.base + i * SKA_ROTATION_BYTES;
        uint16_t a0 = LoadLE16(at), a1 = LoadLE16(at + 2), a2 = LoadLE16(at + 4);
        // Code 0 replaces all three angles, the others one; in component order.
        const uint32_t code = Code(c.mask, i);
        // Code 0 maps to -1 and so matches no single component; code 2 picks a2 and code 3 picks
        // a1.
        const int component = kRotationComponent[code];
        // Each call to `next` moves the block pointer on, so the three lines must keep this order
        // for code 0, and channels must be decoded from the first without gaps.
        if (code == 0 || component == 0) a0 = next(a0);
        if (code == 0 || component == 1) a1 = next(a1);
        if (code == 0 || component == 2) a2 = next(a2);
        AnglesToQuat(h, a0, a1, a2, out + i * kQuatBytes);
    }
}

void DecodeVectors(const SkaChannelClass& c, int32_t frame, bool delta8, int32_t limit, uint8_t* out) {
    if (c.count == 0) return;
    const uint8_t* block = c.frames + size_t(frame) * c.stride;
    const int32_t n = c.count < limit ? c.count : limit;
    for (int32_t i = 0; i < n; ++i) {
        // Zeros are the starting point when the class has no base table.
        float v[3] = {0.0f, 0.0f, 0.0f};
        if (c.base != nullptr)
            for (int k = 0; k < 3; ++k) v[k] = F32(c.base + i * SKA_VECTOR_BYTES + 4 * k);
        const uint32_t code = Code(c.mask, i);
        for (int k = 0; k < 3; ++k) {
            if (code != 0 && k != kVectorComponent[code]) continue;
            // The stored values are unsigned 1/1024ths and are added, so a channel can only lie at
            // or above its base. A 16-bit 512 on a base of 1.5 gives 2.0; a byte adds at most
            // about 0.249.
            if (delta8) v[k] += float(*block++) / 1024.0f;
            else v[k] += float(LoadLE16(block)) / 1024.0f, block += 2;
        }
        std::memcpy(out + i * SKA_VECTOR_BYTES, v, SKA_VECTOR_BYTES);
    }
}

void DecodeRaw(const SkaHeader* h, int32_t frame, int32_t limit, uint8_t* out) {
    const int32_t n = h->numRawTranslations < limit ? h->numRawTranslations : limit;
    // Leaves before the copy, as the source pointer is null when there are no raw translations.
    if (n == 0) return;
    // The stride covers all channels even when `limit` copies fewer, otherwise later frames would
    // be read from the wrong place.
    const size_t stride = size_t(h->numRawTranslations) * SKA_VECTOR_BYTES;
    std::memcpy(out, h->rawTranslations + size_t(frame) * stride, size_t(n) * SKA_VECTOR_BYTES);
}

// These do not change with the frame, yet they are decoded into the slot with the rest, so the
// samplers can read any rotation as a finished quaternion.
void DecodeConstantRotations(const SkaHeader* h, int32_t limit, uint8_t* out) {
    const int32_t n = h->numConstantRotations < limit ? h->numConstantRotations : limit;
    const HalfAngleTable& table = HalfAngles();
    for (int32_t i = 0; i < n; ++i) {
        uint16_t a[3];
        ReadAngles(h->constantRotations + i * SKA_ROTATION_BYTES, a);
        AnglesToQuat(table, a[0], a[1], a[2], out + i * kQuatBytes);
    }
}

// Lays the classes out one after another in a slot's buffer.
void LayOut(const SkaHeader* h, uint8_t* buffer, uint8_t* classes[SKA_CACHE_CLASSES]) {
    const int32_t counts[SKA_CACHE_CLASSES] = {h->numConstantRotations, h->delta8Rotations.count,
                                                h->rotations16.count, h->numRawTranslations,
                                                h->delta16Translations.count,
                                                h->delta8Translations.count, h->scales.count};
    // With two constant rotations and three 8-bit ones, the 8-bit class starts at byte 32 and the
    // 16-bit class at byte 80. An empty class shares its address with the next one, which is
    // harmless since no entry takes a value from it.
    uint8_t* at = buffer;
    for (uint32_t c = 0; c < SKA_CACHE_CLASSES; ++c) {
        classes[c] = at;
        at += size_t(counts[c]) * (c < SKA_CLASS_RAW_TRANSLATION ? kQuatBytes : SKA_VECTOR_BYTES);
    }
}

// `limit` is INT32_MAX for a whole pose and 1 for the root; `classes` must have room for that many
// values per class.
void DecodeFrame(const SkaHeader* h, int32_t f, uint8_t* const classes[SKA_CACHE_CLASSES], int32_t limit) {
    DecodeConstantRotations(h, limit, classes[SKA_CLASS_CONSTANT_ROTATION]);
    DecodeRotations(h->delta8Rotations, f, true, limit, classes[SKA_CLASS_DELTA8_ROTATION]);
    DecodeRotations(h->rotations16, f, false, limit, classes[SKA_CLASS_ROTATION16]);
    DecodeRaw(h, f, limit, classes[SKA_CLASS_RAW_TRANSLATION]);
    DecodeVectors(h->delta16Translations, f, false, limit, classes[SKA_CLASS_DELTA16_TRANSLATION]);
    DecodeVectors(h->delta8Translations, f, true, limit, classes[SKA_CLASS_DELTA8_TRANSLATION]);
    DecodeVectors(h->scales, f, false, limit, classes[SKA_CLASS_SCALE]);
}

void SetQuat(vec4flt* q, const uint8_t* from) {
    float v[4];
    std::memcpy(v, from, kQuatBytes);
    q->x = v[0], q->y = v[1], q->z = v[2], q->w = v[3];
}

// Leaves w alone; the caller sets it.
void SetVector(vec4flt* out, const uint8_t* from) {
    float v[3];
    std::memcpy(v, from, SKA_VECTOR_BYTES);
    out->x = v[0], out->y = v[1], out->z = v[2];
}

// Drops the fraction, so poses step from frame to frame without blending. With a last frame of 20,
// 7.9 gives 7, 25 gives 20 and -3 gives 0. NaN fails the first comparison and gives 0, and the cap
// at 32767 comes before the conversion because converting a float too large for the integer is
// undefined.
int32_t WholeFrame(const SkaHeader* h, float t) {
    int32_t f = t > 0.0f ? (t < 32767.0f ? int32_t(t) : 32767) : 0;
    return f > h->lastFrame ? h->lastFrame : f;
}

// A non-null allocator is the sign that the cache is set up and all its slots have buffers.
struct FallbackCache {
    IAllocator* allocator = nullptr;
    SkaFrameCache cache{};
};
FallbackCache g_fallback;

}  // namespace

// One block holds the cache structure and, right behind it, the slot buffers. SkaInitFrameCache
// splits the block by the same sum, so both must be given the same bone count.
uint32_t SkaFrameCacheBytes(int32_t maxBones) {
    return uint32_t(sizeof(SkaFrameCache)) +
           SKA_CACHE_SLOTS * uint32_t(maxBones < 0 ? 0 : maxBones) * SKA_CACHE_BYTES_PER_BONE;
}

bool SkaPrepareHeader(ChrCntl_Anim* anim, int32_t maxEntries) {
    // The outcome of the first call is kept, refusals included; a later call with another
    // `maxEntries` does not check again.
    if (anim->keyHeaderPrepared) return !anim->keyHeaderRefused;
    anim->keyHeaderPrepared = true;
    // The header starts at the first multiple of 16 at least 36 bytes past the animation: offset
    // 100 gives 136, rounded up to 144.
    anim->keyHeader = (anim->offset + 36 + 15) & ~15u;
    const CctImage* image = anim->image;
    // This text stands when there is no image or the fixed header does not fit, in which case
    // ReadHeader is not called.
    const char* fault = "keyframe header past the end";
    if (image != nullptr && uint64_t(anim->keyHeader) + SKA_HEADER_BYTES <= image->size)
        fault = ReadHeader(image, anim->keyHeader, maxEntries, &anim->ska);
    anim->keyHeaderRefused = fault != nullptr;
    if (fault != nullptr) {
        // ReadHeader may have stopped halfway; clearing the header leaves no pointers or counts
        // from refused data.
        anim->ska = SkaHeader{};
        ZU_WARNING(false, "Keyframe animation 0x%08x of bank %s refused: %s\n", anim->nameHash,
                   image ? image->name.c_str() : "UNKNOWN", fault);
    }
    return fault == nullptr;
}

// The answer points into `anim`, and the frame caches use that address as their key.
const SkaHeader* SkaGetHeader(const ChrCntl_Anim* anim) {
    if (anim == nullptr || !anim->keyHeaderPrepared || anim->keyHeaderRefused) return nullptr;
    return &anim->ska;
}

// `cache` must be the start of a block of SkaFrameCacheBytes(maxBones) bytes.
void SkaInitFrameCache(SkaFrameCache* cache, int32_t maxBones) {
    uint8_t* buffers = reinterpret_cast<uint8_t*>(cache + 1);
    const uint32_t slotBytes = uint32_t(maxBones < 0 ? 0 : maxBones) * SKA_CACHE_BYTES_PER_BONE;
    cache->counter = 0;
    for (uint32_t s = 0; s < SKA_CACHE_SLOTS; ++s) {
        cache->slots[s] = SkaFrameCacheSlot{};
        // No request matches -1, because WholeFrame does not go below 0.
        cache->slots[s].frame = -1;
        cache->slots[s].buffer = buffers + s * slotBytes;
    }
}

// Finds or decodes the whole frame in a slot, then hands its values out to the entries in order.
// On false the pose and the cache are untouched. Bones beyond the animation's entries keep what
// the pose held before.
bool SkaSample(SkaFrameCache* cache, int32_t slotBones, const SkaHeader* h, AnimFrame* pose, float t) {
    if (cache == nullptr) {
        cache = &g_fallback.cache;
        slotBones = SKA_FALLBACK_BONES;
        if (g_fallback.allocator == nullptr) return false;
    }
    // A character's own cache is sized by its bone count and may be smaller than the fallback, so
    // the limit checked in ReadHeader is not enough here.
    if (h->decodedBytes > uint32_t(slotBones) * SKA_CACHE_BYTES_PER_BONE) {
        ZU_WARNING(false, "Keyframe frame of %u bytes does not fit a cache slot of %d bones\n",
                   h->decodedBytes, slotBones);
        return false;
    }
    const int32_t f = WholeFrame(h, t);
    ++cache->counter;
    SkaFrameCacheSlot* slot = nullptr;
    // A hit needs the same header address and the same whole frame, so a header must keep its
    // address and contents while a cache refers to it.
    for (SkaFrameCacheSlot& s : cache->slots)
        if (s.header == h && s.frame == f) slot = &s;
    if (slot == nullptr) {
        // Without a hit the slot used longest ago is given up: of stamps 5, 3 and 9, the one with
        // 3. On a tie the earlier slot goes.
        slot = &cache->slots[0];
        for (SkaFrameCacheSlot& s : cache->slots)
            if (s.stamp < slot->stamp) slot = &s;
        slot->frame = f;
        slot->header = h;
        // The class addresses depend on the header's counts, so they are set again at each refill,
        // before the decoder writes through them.
        LayOut(h, slot->buffer, slot->classes);
        DecodeFrame(h, f, slot->classes, INT32_MAX);
    }
    // Hits are stamped too, which keeps a frame in steady use from being given up.
    slot->stamp = cache->counter;

    // Entry 0 is the root and entry 1 is bone 0, so a pose takes one entry more than it has bones;
    // further entries are dropped.
    const int32_t entries = h->numEntries < CHRCNTL_POSE_BONES + 1 ? h->numEntries : CHRCNTL_POSE_BONES + 1;
    if (entries < h->numEntries) {
        static bool reported = false;
        ZU_WARNING(reported, "Keyframe animation of %d entries: a pose holds %d bones\n", h->numEntries,
                   int(CHRCNTL_POSE_BONES));
        reported = true;
    }
    // One read position per class, moved on only when an entry takes a value. If entries 0 and 2
    // use 8-bit rotations and entry 1 a constant one, entry 2 gets the second 8-bit value.
    const uint8_t* cursor[SKA_CACHE_CLASSES];
    for (uint32_t c = 0; c < SKA_CACHE_CLASSES; ++c) cursor[c] = slot->classes[c];
    const uint8_t* constTrans = h->constantTranslations;
    for (int32_t e = 0; e < entries; ++e) {
        AnimTransform& out = e == 0 ? pose->root : pose->bones[e - 1];
        const uint32_t flags = LoadLE32(h->boneInfo + e * SKA_BONE_INFO_BYTES);
        const int16_t keys = I16(h->boneInfo + e * SKA_BONE_INFO_BYTES + 4);
        SkaClass rotation = SKA_CLASS_SCALE;  // none
        if (flags & SKA_CONSTANT_ROTATION) rotation = SKA_CLASS_CONSTANT_ROTATION;
        else if ((flags & SKA_ANIMATED_ROTATION) && keys >= 1)
            rotation = flags & SKA_DELTA8_ROTATION ? SKA_CLASS_DELTA8_ROTATION : SKA_CLASS_ROTATION16;
        if (rotation != SKA_CLASS_SCALE) {
            SetQuat(&out.quat, cursor[rotation]);
            cursor[rotation] += kQuatBytes;
        } else {
            // Nothing names this entry's rotation: it rests, rather than
            // keeping whatever the pose buffer last held.
            QuatSetIdentity(&out.quat);
        }
        SkaClass translation = SKA_CLASS_CONSTANT_ROTATION;  // the data's constant table
        if (flags & SKA_RAW_TRANSLATION) translation = SKA_CLASS_RAW_TRANSLATION;
        else if (flags & SKA_DELTA16_TRANSLATION) translation = SKA_CLASS_DELTA16_TRANSLATION;
        else if (flags & SKA_DELTA8_TRANSLATION) translation = SKA_CLASS_DELTA8_TRANSLATION;
        // No translation lives in the constant rotation class, so that index can mark the constant
        // table. Its vectors are read straight from the bank, not from the slot.
        if (translation == SKA_CLASS_CONSTANT_ROTATION) {
            SetVector(&out.translation, constTrans);
            constTrans += SKA_VECTOR_BYTES;
        } else {
            SetVector(&out.translation, cursor[translation]);
            cursor[translation] += SKA_VECTOR_BYTES;
        }
        out.translation.w = 1.0f;
        if (flags & SKA_SCALE) {
            SetVector(&out.scale, cursor[SKA_CLASS_SCALE]);
            cursor[SKA_CLASS_SCALE] += SKA_VECTOR_BYTES;
        } else {
            out.scale.x = out.scale.y = out.scale.z = 1.0f;
        }
        out.scale.w = 0.0f;
    }
    return true;
}

// Works without a cache: entry 0 takes the first value of whichever class it names, so one channel
// per class is enough. The scratch buffer is shared by all calls, so two calls must not overlap.
void SkaSampleRoot(const SkaHeader* h, int32_t frame, AnimTransform* out) {
    // One value of each class, decoded into a scratch buffer.
    alignas(16) static uint8_t scratch[4 * 16 + 4 * 12];
    uint8_t* classes[SKA_CACHE_CLASSES];
    // Rotations go to bytes 0, 16 and 32, the four vector classes to 48, 60, 72 and 84, which ends
    // at byte 96 of the 112.
    for (uint32_t c = 0; c < SKA_CACHE_CLASSES; ++c)
        classes[c] = scratch + (c < SKA_CLASS_RAW_TRANSLATION ? c * 16 : 48 + (c - 3) * 12);
    // Rest values first: they stand for whatever the entry does not name, and are the whole result
    // for an animation without entries.
    QuatSetIdentity(&out->quat);
    out->translation = vec4flt{};
    out->translation.w = 1.0f;
    out->scale = vec4flt{};
    out->scale.x = out->scale.y = out->scale.z = 1.0f;
    if (h->numEntries < 1) return;
    const int32_t f = frame < 0 ? 0 : (frame > h->lastFrame ? h->lastFrame : frame);
    DecodeFrame(h, f, classes, 1);
    const uint32_t flags = LoadLE32(h->boneInfo);
    const int16_t keys = I16(h->boneInfo + 4);
    if ((flags & SKA_CONSTANT_ROTATION) && h->numConstantRotations > 0)
        SetQuat(&out->quat, classes[SKA_CLASS_CONSTANT_ROTATION]);
    else if (!(flags & SKA_CONSTANT_ROTATION) && (flags & SKA_ANIMATED_ROTATION) && keys >= 1) {
        const SkaClass c = flags & SKA_DELTA8_ROTATION ? SKA_CLASS_DELTA8_ROTATION : SKA_CLASS_ROTATION16;
        SetQuat(&out->quat, classes[c]);
    }
    if (flags & SKA_RAW_TRANSLATION) SetVector(&out->translation, classes[SKA_CLASS_RAW_TRANSLATION]);
    else if (flags & SKA_DELTA16_TRANSLATION) SetVector(&out->translation, classes[SKA_CLASS_DELTA16_TRANSLATION]);
    else if (flags & SKA_DELTA8_TRANSLATION) SetVector(&out->translation, classes[SKA_CLASS_DELTA8_TRANSLATION]);
    else if (h->numConstantTranslations > 0) SetVector(&out->translation, h->constantTranslations);
}

void SkaSetupFallbackCache(IAllocator* allocator) {
    // Frees the buffers of an earlier set-up, which would otherwise be lost when the slots are
    // overwritten.
    SkaShutdownFallbackCache();
    ZU_CHECK(allocator, );
    allocator->AddRef();
    g_fallback.allocator = allocator;
    for (SkaFrameCacheSlot& s : g_fallback.cache.slots) {
        s = SkaFrameCacheSlot{};
        s.frame = -1;
        AllocParam empty;
        s.buffer = static_cast<uint8_t*>(allocator->Alloc(kSlotBytesFallback, &empty));
    }
    g_fallback.cache.counter = 0;
    // Checked after the loop, when each slot holds either a new buffer or null, so the shutdown
    // can free exactly those obtained. The cache ends up complete or absent, which is why
    // SkaSample tests just the allocator.
    for (const SkaFrameCacheSlot& s : g_fallback.cache.slots)
        if (s.buffer == nullptr) return SkaShutdownFallbackCache();
}

// Does nothing when the cache is not set up, so it may be called repeatedly.
void SkaShutdownFallbackCache() {
    if (g_fallback.allocator == nullptr) return;
    for (SkaFrameCacheSlot& s : g_fallback.cache.slots)
        if (s.buffer != nullptr) g_fallback.allocator->Free(s.buffer, kSlotBytesFallback);
    // Comes after the buffers are freed, since this may be the allocator's last reference.
    g_fallback.allocator->Release();
    // Also forgets the cached frames and the null-allocator state makes SkaSample answer false for
    // callers without a cache.
    g_fallback = FallbackCache{};
}

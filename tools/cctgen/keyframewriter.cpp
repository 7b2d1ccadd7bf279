// Keyframed skeletal animation writer.
#include "tools/cctgen/keyframewriter.h"

#include <cstring>

namespace cctgen {

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutF32(Bytes& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(bits >> (8 * k)));
}
void Set16(Bytes& h, uint32_t at, uint32_t v) {
    h[at] = uint8_t(v);
    h[at + 1] = uint8_t(v >> 8);
}
void Set32(Bytes& h, uint32_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) h[at + uint32_t(k)] = uint8_t(v >> (8 * k));
}

uint32_t ValuesOf(uint32_t code) { return code == 0 ? 3 : 1; }
// Indexed by a channel's code, from 1 to 3; entry 0 is a filler, since code 0 writes all three
// values. Rotation codes 2 and 3 name components 2 and 1, while vector codes run in order.
constexpr int kRotationComponent[4] = {0, 0, 2, 1};
constexpr int kVectorComponent[4] = {0, 0, 1, 2};

template <typename Channel>
Bytes Mask(const std::vector<Channel>& channels) {
    // Without this return, size() - 1 would wrap on an empty list and ask for an enormous mask.
    if (channels.empty()) return {};
    // Room comes in blocks of 8 bytes for each 32 channels begun, two bits a channel: 33 channels
    // take 16 bytes. Channel 5 lands in byte 1, shifted by 2.
    Bytes mask(((channels.size() - 1) / 32 + 1) * 8, 0);
    for (size_t i = 0; i < channels.size(); ++i)
        mask[(i / 32) * 8 + (2 * (i % 32)) / 8] |= uint8_t((channels[i].code & 3) << ((2 * (i % 32)) % 8));
    return mask;
}

// One class's frame blocks: per frame the values each code names; `bytes` 1 or 2.
template <typename Channel>
Bytes Frames(const std::vector<Channel>& channels, int32_t frames, uint32_t bytes, const int* component,
             uint32_t* strideBytes) {
    uint32_t stride = 0;
    for (const Channel& c : channels) stride += ValuesOf(c.code) * bytes;
    *strideBytes = stride;
    Bytes out;
    for (int32_t f = 0; f < frames; ++f)
        for (const Channel& c : channels) {
            // A channel with fewer frames than the clip holds its last one, so each needs at least
            // one frame.
            const auto& v = c.frames[size_t(f) < c.frames.size() ? size_t(f) : c.frames.size() - 1];
            for (int k = 0; k < 3; ++k) {
                // A one-value channel is read at its component's own index, not at index 0: a
                // rotation of code 2 writes v[2].
                if (c.code != 0 && k != component[c.code]) continue;
                if (bytes == 1) out.push_back(uint8_t(v[size_t(k)]));
                else Put16(out, v[size_t(k)]);
            }
        }
    return out;
}

}  // namespace

std::vector<uint8_t> WriteSkaAnim(const SkaAnimDesc& d) {
    // lastFrame is an index, so 3 means four frames.
    const int32_t frames = d.lastFrame + 1;
    Bytes h(240, 0);
    Set16(h, 12, d.valid);
    Set16(h, 14, uint16_t(d.lastFrame));
    Set32(h, 28, uint32_t(d.entries.size()));
    Set32(h, 36, uint32_t(d.entries.size() * 8));
    // These three counts are each stored twice, as 16 bits here and as 32 bits at 80, 84 and 76; a
    // change to one copy must reach the other.
    Set16(h, 10, uint16_t(d.rotations16.size()));
    Set16(h, 44, uint16_t(d.constantRotations.size()));
    Set16(h, 46, uint16_t(d.delta8Rotations.size()));
    Set32(h, 76, uint32_t(d.delta8Rotations.size()));
    Set32(h, 80, uint32_t(d.rotations16.size()));
    Set32(h, 84, uint32_t(d.constantRotations.size()));
    Set16(h, 114, uint16_t(d.rawTranslations.size()));
    Set16(h, 116, uint16_t(d.delta16Translations.size()));
    Set16(h, 118, uint16_t(d.delta8Translations.size()));
    Set16(h, 138, uint16_t(d.scales.size()));
    Set16(h, 140, d.scales.empty() ? 0 : 1);
    Set32(h, 124, d.extraBytes);

    // The header is copied here, so sizes and strides found later must be set in `out`; a write to
    // `h` from now on would be lost.
    Bytes out = h;
    for (const SkaEntryDesc& e : d.entries) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(e.flags >> (8 * k)));
        Put16(out, uint16_t(e.rotationKeys));
        Put16(out, 0);
    }
    // Pads the table to a 16-byte boundary counted from the header's start: one entry ends at 248,
    // so the masks begin at 256.
    out.resize((out.size() + 15) / 16 * 16, 0);
    for (const Bytes& m : {Mask(d.rotations16), Mask(d.delta8Rotations), Mask(d.delta16Translations),
                           Mask(d.delta8Translations), Mask(d.scales)})
        out.insert(out.end(), m.begin(), m.end());
    out.resize(out.size() + d.extraBytes, 0);

    // Sections are laid down in the order of these calls, so moving a call moves its data in the
    // file. An offset of 0 means that no byte size is recorded.
    auto section = [&](const Bytes& bytes, uint32_t sizeAt) {
        if (sizeAt != 0) Set32(out, sizeAt, uint32_t(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    auto rotationBase = [](const std::vector<SkaRotationChannel>& cs) {
        Bytes b;
        for (const auto& c : cs)
            for (uint16_t a : c.base) Put16(b, a);
        return b;
    };
    auto vectorBase = [](const std::vector<SkaVectorChannel>& cs) {
        Bytes b;
        for (const auto& c : cs)
            for (float v : c.base) PutF32(b, v);
        return b;
    };
    Bytes constRot;
    for (const auto& r : d.constantRotations)
        for (uint16_t a : r) Put16(constRot, a);
    uint32_t stride;
    section(constRot, 56);
    section(rotationBase(d.delta8Rotations), 52);
    section(rotationBase(d.rotations16), 92);
    section(Frames(d.rotations16, frames, 2, kRotationComponent, &stride), 48);
    // Strides of 16-bit classes are kept in values, not bytes: channels of codes 0 and 1 take 8
    // bytes a frame, stored as 4. `stride` is reused by each Frames call, so it must be stored
    // before the next one.
    Set16(out, 88, stride / 2);
    section(Frames(d.delta8Rotations, frames, 1, kRotationComponent, &stride), 4);
    Set16(out, 90, stride);
    Bytes raw;
    // Raw translations are interleaved by frame, then channel, at 12 bytes each, and a short
    // channel repeats its last frame. One channel over four frames fills 48 bytes.
    for (int32_t f = 0; f < frames; ++f)
        for (const auto& channel : d.rawTranslations)
            for (float v : channel[size_t(f) < channel.size() ? size_t(f) : channel.size() - 1]) PutF32(raw, v);
    section(raw, 64);
    section(Frames(d.delta16Translations, frames, 2, kVectorComponent, &stride), 104);
    Set16(out, 120, stride / 2);
    section(Frames(d.delta8Translations, frames, 1, kVectorComponent, &stride), 108);
    Set16(out, 122, stride);
    Bytes constTrans;
    for (const auto& t : d.constantTranslations)
        for (float v : t) PutF32(constTrans, v);
    section(constTrans, 68);
    section(vectorBase(d.delta16Translations), 96);
    section(vectorBase(d.delta8Translations), 100);
    Bytes scaleFrames = Frames(d.scales, frames, 2, kVectorComponent, &stride);
    out[137] = uint8_t(stride / 2);
    // The padding must come before the size is stored, because that is counted in 16-byte units:
    // one code 0 scale over four frames takes 24 bytes, padded to 32 and stored as 2.
    scaleFrames.resize((scaleFrames.size() + 15) / 16 * 16, 0);
    Set16(out, 142, uint16_t(scaleFrames.size() / 16));
    section(scaleFrames, 0);
    section(vectorBase(d.scales), 0);
    return out;
}

}  // namespace cctgen

#pragma once

// Writes sequence masters for the sample data, tests, fuzz seeds and
// benchmarks: bins of typed operations with their key arrays and sampled
// blocks, every offset computed. Switches on the writer and on each bin break one thing at a
// time (magic, version, table, offsets, names, the closing `end`), so that
// loaders are tested against exactly the fault they name.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "sequa/sequencebin.h"

namespace test::sequa {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutF32(Bytes& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(out, bits);
}
// The words, or the floats, as their little-endian bytes.
inline Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words) PutU32(out, w);
    return out;
}
inline Bytes Floats(std::initializer_list<float> values) {
    Bytes out;
    for (float f : values) PutF32(out, f);
    return out;
}
// `a` followed by `b`.
inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline void SetU32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// A zero-filled text field of `width` bytes; `terminate` false fills it
// without a terminator.
inline void PutName(Bytes& out, const std::string& name, size_t width, bool terminate = true) {
    for (size_t i = 0; i < width; ++i)
        out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : static_cast<uint8_t>(terminate ? 0 : 'x'));
    if (terminate) out[out.size() - 1] = 0;
}

struct Key1 {
    float time, value;
};
struct Key3 {
    float time, x, y, z;
};
struct Key4 {
    float time, a, b, c, d;
};

inline void PutKeys(Bytes& out, const std::vector<Key1>& keys) {
    for (const Key1& k : keys) { PutF32(out, k.time); PutF32(out, k.value); }
}
inline void PutKeys(Bytes& out, const std::vector<Key3>& keys) {
    for (const Key3& k : keys) { PutF32(out, k.time); PutF32(out, k.x); PutF32(out, k.y); PutF32(out, k.z); }
}
inline void PutKeys(Bytes& out, const std::vector<Key4>& keys) {
    for (const Key4& k : keys) {
        PutF32(out, k.time); PutF32(out, k.a); PutF32(out, k.b); PutF32(out, k.c); PutF32(out, k.d);
    }
}

// A key array alone, for key-track tests.
template <typename Key>
Bytes KeyArray(const std::vector<Key>& keys) {
    Bytes out;
    PutKeys(out, keys);
    return out;
}

// A 16-byte GUID of four words.
struct GuidWords {
    uint32_t w[4];
};

class BinWriter {
public:
    uint32_t id = 1;
    std::string name = "bin";
    float duration = 1.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t stopEffectsOnEnd = 0;
    // Corruptions.
    uint32_t version = SequenceBin::kVersion;
    bool badMagic = false;
    bool nameUnterminated = false;
    bool omitEnd = false;
    // Replaces the first operation's offset (from the bin's first byte).
    int64_t firstOperationOffset = -1;

    // Any operation: the header with the stored size (the payload's length
    // plus 4 unless given), then the payload as it is.
    BinWriter& Op(uint16_t type, const Bytes& payload, int32_t storedSize = -1) {
        PutU16(mOps, type);
        PutU16(mOps, static_cast<uint16_t>(storedSize >= 0 ? storedSize : payload.size() + 4));
        mOps.insert(mOps.end(), payload.begin(), payload.end());
        return *this;
    }
    BinWriter& End() { return Op(SequenceBin::OP_END, {}); }
    BinWriter& Wait(float seconds) {
        Bytes p;
        PutF32(p, seconds);
        return Op(SequenceBin::OP_WAIT, p);
    }
    BinWriter& CameraCreate(int32_t id) {
        Bytes p;
        PutU32(p, static_cast<uint32_t>(id));
        PutU32(p, 0);
        return Op(SequenceBin::OP_CAMERA_CREATE, p);
    }
    // An operation of a type that carries a count: `head` (identifier or
    // GUID ...) before the count, then the key arrays in order. `count`
    // replaces the written count when given.
    BinWriter& KeyOp(uint16_t type, const Bytes& head, uint32_t keyCount, const Bytes& keys,
                     int64_t count = -1) {
        Bytes p = head;
        PutU32(p, count >= 0 ? static_cast<uint32_t>(count) : keyCount);
        p.insert(p.end(), keys.begin(), keys.end());
        return Op(type, p);
    }
    BinWriter& CameraFov(int32_t camera, const std::vector<Key1>& keys) {
        Bytes head;
        PutU32(head, static_cast<uint32_t>(camera));
        return KeyOp(SequenceBin::OP_CAMERA_FOV, head, static_cast<uint32_t>(keys.size()), KeyArray(keys));
    }
    // Positions and rotations (quaternion x, y, z, w) share one count.
    BinWriter& CameraTransform(int32_t camera, const std::vector<Key3>& positions, const std::vector<Key4>& rotations) {
        Bytes head;
        PutU32(head, static_cast<uint32_t>(camera));
        Bytes keys = KeyArray(positions);
        PutKeys(keys, rotations);
        return KeyOp(SequenceBin::OP_CAMERA_TRANSFORM, head, static_cast<uint32_t>(positions.size()), keys);
    }
    BinWriter& LetterBox(bool on, float seconds) {
        Bytes p;
        PutU32(p, on ? 1u : 0u);
        PutF32(p, seconds);
        return Op(SequenceBin::OP_LETTER_BOX, p);
    }
    // `out` fades to the colour, else back from it to the picture.
    BinWriter& ScreenFade(bool out, float seconds, float red, float green, float blue) {
        Bytes p;
        PutU32(p, out ? 1u : 0u);
        PutF32(p, seconds);
        for (float f : {red, green, blue, 1.0f}) PutF32(p, f);
        return Op(SequenceBin::OP_SCREEN_FADE, p);
    }
    BinWriter& ActorTranslate(GuidWords guid, const std::vector<Key3>& keys) {
        return KeyOp(SequenceBin::OP_ACTOR_TRANSLATE, Guid(guid), static_cast<uint32_t>(keys.size()),
                     KeyArray(keys));
    }
    // A sampled block after `head`: six channels of cubic segments.
    BinWriter& Sampled(uint16_t type, const Bytes& head, const std::vector<Key4> (&channels)[6]) {
        Bytes p = head;
        for (const auto& c : channels) PutU32(p, static_cast<uint32_t>(c.size()));
        for (const auto& c : channels) PutKeys(p, c);
        return Op(type, p);
    }
    BinWriter& ScriptEvent(int8_t kind, const std::string& text, int32_t storedSize = -1) {
        Bytes p;
        p.push_back(static_cast<uint8_t>(kind));
        p.push_back(static_cast<uint8_t>(text.size()));
        p.insert(p.end(), text.begin(), text.end());
        return Op(SequenceBin::OP_SCRIPT_EVENT, p, storedSize);
    }
    // A payload field of `width` bytes holding a name.
    static Bytes Name(const std::string& text, size_t width, bool terminate = true) {
        Bytes out;
        PutName(out, text, width, terminate);
        return out;
    }
    static Bytes Guid(GuidWords guid) {
        Bytes out;
        for (uint32_t w : guid.w) PutU32(out, w);
        return out;
    }

    Bytes Build() const {
        Bytes out;
        out.insert(out.end(), {0x73, 0x65, 0x71, static_cast<uint8_t>(badMagic ? 0x00 : 0x62)});
        PutU32(out, version);
        PutU32(out, id);
        for (float f : position) PutF32(out, f);
        PutU32(out, 0);
        for (float f : rotation) PutF32(out, f);
        out.push_back(stopEffectsOnEnd);
        out.insert(out.end(), 3, 0);
        PutName(out, name, SequenceBin::kNameBytes, !nameUnterminated);
        PutF32(out, duration);
        PutU32(out, firstOperationOffset >= 0 ? static_cast<uint32_t>(firstOperationOffset)
                                              : SequenceBin::kHeaderSize);
        out.insert(out.end(), mOps.begin(), mOps.end());
        if (!omitEnd && !EndsWithEnd()) {
            PutU16(out, SequenceBin::OP_END);
            PutU16(out, 4);
        }
        return out;
    }

private:
    bool EndsWithEnd() const {
        // Whether the last operation written was an `end`: walk the list.
        size_t at = 0, last = SIZE_MAX;
        while (at + 4 <= mOps.size()) {
            last = at;
            const uint16_t size = static_cast<uint16_t>(mOps[at + 2] | (mOps[at + 3] << 8));
            if (size == 0) break;
            at += size;
        }
        return last != SIZE_MAX && (mOps[last] | (mOps[last + 1] << 8)) == SequenceBin::OP_END;
    }

    Bytes mOps;
};

class MasterWriter {
public:
    // Corruptions.
    bool badMagic = false;
    int64_t count = -1;        // replaces the bin count
    int64_t tableOffset = -1;  // replaces the table's offset
    // Bytes cut off the end of the finished master.
    size_t truncate = 0;

    MasterWriter& Add(const BinWriter& bin) {
        mBins.push_back(bin.Build());
        mBinOffsets.push_back(-1);
        return *this;
    }
    // The last bin's table entry replaced.
    MasterWriter& WithBinOffset(uint32_t offset) {
        mBinOffsets.back() = offset;
        return *this;
    }

    Bytes Build() const {
        Bytes out;
        out.insert(out.end(), {0x73, 0x65, 0x71, static_cast<uint8_t>(badMagic ? 0x00 : 0x6D)});
        PutU32(out, 0);
        PutU32(out, count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(mBins.size()));
        PutU32(out, tableOffset >= 0 ? static_cast<uint32_t>(tableOffset) : SequenceMaster::kHeaderSize);
        const size_t table = out.size();
        out.resize(out.size() + 4 * mBins.size());
        for (size_t i = 0; i < mBins.size(); ++i) {
            // Bins on 16-byte boundaries, as the tool writes them.
            while (out.size() % 16 != 0) out.push_back(0);
            SetU32(out, table + 4 * i,
                   mBinOffsets[i] >= 0 ? static_cast<uint32_t>(mBinOffsets[i]) : static_cast<uint32_t>(out.size()));
            out.insert(out.end(), mBins[i].begin(), mBins[i].end());
        }
        out.resize(out.size() - std::min(truncate, out.size()));
        return out;
    }

private:
    std::vector<Bytes> mBins;
    std::vector<int64_t> mBinOffsets;
};

}  // namespace test::sequa

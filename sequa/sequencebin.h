#pragma once

// Sequence masters and the sequence bins they carry, read in place.
//
// A master is one buffer of little-endian bytes: a header, a table of bin
// offsets and the bins, each a header followed by operations of
// {u16 type, u16 size} and their payloads. The bytes are never written: the
// offsets resolve into side records (a SequenceMaster's bin views, each bin's
// header fields and first operation) held beside the image, and every field
// is read with a byte load, so a field may lie at any address.
//
// Loading, in this order: SequenceMaster::isValid, SequenceMaster::fixUp
// (which checks every bin and resolves the good ones), then
// SequenceMaster::getSequenceBin for each table entry; a bin that failed is
// null there and its siblings stay usable. After fixUp every operation of a
// good bin up to its `end` (or to an operation of size 0, where playback
// holds) lies inside the master with every payload field, key array and
// name its type carries, so playback reads them without further bounds
// checks. The image must outlive the views and every sequence that plays
// them. Failures are reported through the assertion handler's warnings and
// name the master, the bin's index and the offset. The load costs one visit
// per operation however bins share them, one side record per table entry
// (the table lies inside the image, so at most one per 4 bytes) and, while
// it runs, one byte per image byte. Main thread only.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/byteorder.h"
#include "common/guid.h"
#include "rt_math/umatflt.h"

namespace sequa_bytes {

inline float LoadF32(const uint8_t* p) {
    const uint32_t bits = LoadLE32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadLE32(p)); }

}  // namespace sequa_bytes

class SequenceBin {
public:
    // The first four bytes of every operation.
    struct Operation {
        uint16_t mType;
        uint16_t mSizeInBytes;
    };

    // Key records as stored: a time in seconds and one, three or four floats.
    struct Key1d {
        float time;
        float value;
    };
    struct Key3d {
        float time;
        float x, y, z;
    };
    // A rotation key (quaternion x, y, z, w) or a cubic segment (c3, c2, c1, c0).
    struct Key4d {
        float time;
        float v[4];
    };
    static constexpr uint32_t kKey1dSize = 8;
    static constexpr uint32_t kKey3dSize = 16;
    static constexpr uint32_t kKey4dSize = 20;

    // Bytes 32 to 39 of actorSetTargetPosition.
    struct TargetPosFlags {
        uint8_t mWalkExtended;
        uint8_t mWalkParam2;
        uint8_t mWalkParam3;
        uint8_t mArrivalExtended;
        uint8_t mArrivalParam2;
        uint8_t mArrivalParam3;
        uint8_t mGroundFollow;
        uint8_t mSettle;
    };
    static_assert(sizeof(TargetPosFlags) == 8);

    // Operation types.
    enum : uint16_t {
        OP_END = 0x100,
        OP_WAIT = 0x101,
        OP_ACTOR_WAIT = 0x102,
        OP_ACTOR_CREATE = 0x200,
        OP_ACTOR_TRANSLATE = 0x201,
        OP_ACTOR_ROTATE = 0x202,
        OP_ACTOR_SET_TARGET_POSITION = 0x203,
        OP_ACTOR_SET_TARGET_ROTATION = 0x204,
        OP_ACTOR_PLAY_ANIM = 0x205,
        OP_ACTOR_TRANSFORM = 0x206,
        OP_ACTOR_TRANSFORM_SAMPLED = 0x209,
        OP_ACTOR_HEAD_TRACK = 0x20C,
        OP_ACTOR_LIP_SYNC = 0x20D,
        OP_ACTOR_TIMED_KEYS = 0x20E,
        OP_CAMERA_CREATE = 0x300,
        OP_CAMERA_TRANSFORM = 0x301,
        OP_CAMERA_FOV = 0x302,
        OP_CAMERA_TRANSFORM_SAMPLED = 0x304,
        OP_CAMERA_FOV_SAMPLED = 0x305,
        OP_NOP_400 = 0x400,
        OP_NOP_401 = 0x401,
        OP_SCRIPT_EVENT = 0x402,
        OP_LETTER_BOX = 0x500,
        OP_SCREEN_FADE = 0x501,
        OP_SCREEN_BLUR = 0x502,
        OP_SCREEN_BLOOM = 0x503,
        OP_SCREEN_FOCUS = 0x504,
        OP_VFX_CREATE = 0x600,
        OP_VFX_TRANSFORM = 0x601,
        OP_VFX_CONTROL = 0x602,
        OP_VFX_ATTACH_TO_ACTOR = 0x603,
        OP_VFX_TRANSFORM_SAMPLED = 0x604,
        OP_VFX_ATTACH_TO_SCREEN = 0x605,
        OP_VFX_ATTACH_TO_SCREEN_INDEX = 0x606,
        OP_NOP_700 = 0x700,
        OP_NOP_701 = 0x701,
        OP_NOP_702 = 0x702,
        OP_NOP_800 = 0x800,
        OP_NOP_801 = 0x801,
        OP_CALLBACK = 0x802,
    };

    // Header layout.
    static constexpr uint32_t kVersion = 3;
    static constexpr uint32_t kNameOffset = 48;
    static constexpr uint32_t kNameBytes = 132;
    static constexpr uint32_t kDurationOffset = 180;
    static constexpr uint32_t kFirstOperationOffset = 184;
    static constexpr uint32_t kHeaderSize = 188;
    static constexpr uint32_t kOperationHeaderSize = 4;
    // Payload pieces.
    static constexpr uint32_t kGuidSize = 16;
    static constexpr uint32_t kAnimNameBytes = 64;
    static constexpr uint32_t kBoneNameBytes = 32;
    static constexpr uint32_t kSampledChannels = 6;
    static constexpr uint32_t kSampledCountsSize = 4 * kSampledChannels;
    // Key counts are 16 bits wide; larger ones are reported, their low bits used.
    static constexpr uint32_t kMaxKeys = 65536;

    // How the size of an operation type is made up. The rule of each type
    // serves the load-time walk (what a handler will read) and playback's
    // size check alike.
    enum class SizeKind : uint8_t {
        FIXED,        // `base` bytes
        KEYS,         // base + keyBytes x count, count at countOffset
        TIMED_KEYS,   // 24 for mode 1, else 28 + 16 count
        SAMPLED,      // base + the sampled block at `base`
        SCRIPT_EVENT, // 6 + the signed length byte at 5
        ANY,          // nothing read, size not checked
    };
    struct SizeRule {
        uint16_t type;
        const char* name;
        SizeKind kind;
        uint16_t base;
        uint16_t countOffset;
        uint16_t keyBytes;
        // Zero-terminated names of the payload: offset and width, up to two.
        uint16_t nameOffset[2];
        uint16_t nameBytes[2];
    };

    // The rule of a type, null for a type the format does not know (skipped
    // by its stored size).
    static const SizeRule* findSizeRule(uint16_t type);
    // Size the rule gives for the operation at `op`, which playback compares
    // with the stored size; the payload fields the rule reads (counts, mode,
    // length byte) must be readable, as they are in a bin that passed the
    // load. ANY and unknown types give the stored size. A scriptEvent with a
    // negative length byte gives less than 6.
    static int64_t sizeRule(const uint8_t* op);
    // Bytes of the payload that handlers read, from the start of the
    // operation, or 0 when a field it reads lies beyond `available` bytes.
    // The key counts' low 16 bits count, as playback uses them.
    static uint64_t payloadExtent(const uint8_t* op, size_t available);

    // The operation at an address (after the load, inside a good bin).
    static Operation readOperation(const uint8_t* op) {
        return {LoadLE16(op), LoadLE16(op + 2)};
    }
    static const uint8_t* nextOperation(const uint8_t* op) { return op + LoadLE16(op + 2); }

    // Payload readers; `offset` counts from the start of the operation.
    static uint32_t readU32(const uint8_t* op, uint32_t offset) { return LoadLE32(op + offset); }
    static int32_t readI32(const uint8_t* op, uint32_t offset) { return sequa_bytes::LoadI32(op + offset); }
    static float readF32(const uint8_t* op, uint32_t offset) { return sequa_bytes::LoadF32(op + offset); }
    static int8_t readI8(const uint8_t* op, uint32_t offset) { return static_cast<int8_t>(op[offset]); }
    static Guid readGuid(const uint8_t* op, uint32_t offset) {
        return Guid(LoadLE32(op + offset), LoadLE32(op + offset + 4), LoadLE32(op + offset + 8),
                    LoadLE32(op + offset + 12));
    }
    static vec3flt readVec3(const uint8_t* op, uint32_t offset) {
        return {readF32(op, offset), readF32(op, offset + 4), readF32(op, offset + 8)};
    }
    static TargetPosFlags readTargetPosFlags(const uint8_t* op, uint32_t offset) {
        TargetPosFlags flags;
        std::memcpy(&flags, op + offset, sizeof flags);
        return flags;
    }
    // A name of the payload, terminated within its width after the load.
    static const char* readName(const uint8_t* op, uint32_t offset) {
        return reinterpret_cast<const char*>(op + offset);
    }

    // Key readers: key `index` of the array that starts at `keys`.
    static Key1d readKey1d(const uint8_t* keys, uint32_t index) {
        const uint8_t* k = keys + size_t{index} * kKey1dSize;
        return {sequa_bytes::LoadF32(k), sequa_bytes::LoadF32(k + 4)};
    }
    static Key3d readKey3d(const uint8_t* keys, uint32_t index) {
        const uint8_t* k = keys + size_t{index} * kKey3dSize;
        return {sequa_bytes::LoadF32(k), sequa_bytes::LoadF32(k + 4), sequa_bytes::LoadF32(k + 8),
                sequa_bytes::LoadF32(k + 12)};
    }
    static Key4d readKey4d(const uint8_t* keys, uint32_t index) {
        const uint8_t* k = keys + size_t{index} * kKey4dSize;
        return {sequa_bytes::LoadF32(k),
                {sequa_bytes::LoadF32(k + 4), sequa_bytes::LoadF32(k + 8), sequa_bytes::LoadF32(k + 12),
                 sequa_bytes::LoadF32(k + 16)}};
    }
    // The start of each of the six Key4d arrays of the sampled block at `block`.
    static void sampledChannels(const uint8_t* block, uint32_t counts[kSampledChannels],
                                const uint8_t* keys[kSampledChannels]);

    SequenceBin() = default;
    // A view of the bin whose header starts at `bin`, inside a master of
    // which `masterEnd` is one past the last byte; the header must lie inside.
    SequenceBin(const uint8_t* bin, const uint8_t* masterEnd) : mpBin(bin), mpMasterEnd(masterEnd) {}

    // Magic "seqb" and version 3; otherwise "Error: Sequence binary data
    // invalid" and false.
    bool isValid() const;
    // Resolves the header fields and the first operation (inside the master
    // after a load, else null).
    void fixUp();
    // Walks from the first operation: false at `end` or an operation of
    // size 0, true at a cameraCreate.
    bool hasCameraCreate() const;

    const uint8_t* getFirstOperation() const { return mpFirstOperation; }
    const uint8_t* getBytes() const { return mpBin; }
    const uint8_t* getMasterEnd() const { return mpMasterEnd; }

    // Header fields, resolved by fixUp.
    uint32_t mId = 0;
    vec3flt mPosition = {0.0f, 0.0f, 0.0f};
    vec4flt mRotation = {{0.0f, 0.0f, 0.0f}, 1.0f};
    bool mStopEffectsOnEnd = false;
    const char* mName = "";
    float mDuration = 0.0f;

private:
    const uint8_t* mpBin = nullptr;
    const uint8_t* mpMasterEnd = nullptr;
    const uint8_t* mpFirstOperation = nullptr;
};

class SequenceMaster {
public:
    static constexpr uint32_t kHeaderSize = 16;

    // A view of the master image of `size` bytes; `name` names it in reports.
    SequenceMaster(const uint8_t* image, size_t size, const char* name);

    // Magic "seqm", and the bin table inside the image; otherwise reported
    // ("Error: Sequence master binary data invalid" for the magic) and false.
    // Nothing past the header is read before the table is known to fit.
    bool isValid() const;
    // Resolves the table: each bin whose header lies in the image, passes
    // SequenceBin::isValid and whose walk stays in the image is fixed up;
    // the others are reported with their index and offset and left null.
    // After a successful isValid; a master that fails it gets no bins.
    void fixUp();

    uint32_t getNumSequenceBins() const { return static_cast<uint32_t>(mBins.size()); }
    // The resolved bin of table entry `index`; null when it was refused or
    // the index is out of range.
    SequenceBin* getSequenceBin(uint32_t index);
    const uint8_t* getImage() const { return mpImage; }
    const char* getName() const { return mName.c_str(); }

private:
    bool walkBin(uint32_t index, const SequenceBin& bin, std::vector<uint8_t>& checked) const;

    const uint8_t* mpImage;
    size_t mSize;
    std::string mName;
    std::vector<SequenceBin> mBins;
    std::vector<uint8_t> mAccepted;
};

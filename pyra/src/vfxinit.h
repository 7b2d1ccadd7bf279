#pragma once

// Effect inits: one self-contained block (a 48-byte header, the event
// records, then the effect inits the events point at) used where it lies.
// Patching validates the block against its size, then writes only scalars
// into it (size, minDetail, flags, type patches); the addresses the stored
// offsets and type ids resolve to live in this record's side table, never
// in the block. Main thread only.

#include <cstdint>
#include <cstring>

#include "pyra/shared/vfxguid.h"
#include "pyra/src/teffect.h"

namespace VFXInitLayout {
constexpr uint32_t kGuid = 0;
constexpr uint32_t kVersion = 16;
constexpr uint32_t kFlags = 20;
constexpr uint32_t kDuration = 24;
constexpr uint32_t kNumEvents = 28;
constexpr uint32_t kSize = 32;
constexpr uint32_t kLayer = 36;
constexpr uint32_t kRestartDistance = 40;
constexpr uint32_t kMinDetail = 44;
constexpr uint32_t kHeaderSize = 48;

constexpr uint32_t kEventSize = 16;
constexpr uint32_t kEventEffectInit = 0;
constexpr uint32_t kEventFlags = 4;
constexpr uint32_t kEventTime = 8;

constexpr uint32_t kEffectType = 0;
constexpr uint32_t kEffectVersion = 4;
constexpr uint32_t kEffectFlags = 12;
constexpr uint32_t kEffectHeaderSize = 16;

constexpr uint32_t kVersionCurrent = 3;
constexpr uint32_t kBlockAlignment = 64;
}  // namespace VFXInitLayout

// Init flags.
enum : uint32_t {
    kVFXInitFlag_Follow = 1u << 0,
    kVFXInitFlag_Loop = 1u << 1,
    kVFXInitFlag_AlwaysUpdate = 1u << 2,
    kVFXInitFlag_OnePerAttachment = 1u << 3,
    kVFXInitFlag_LateStart = 1u << 5,
    kVFXInitFlag_FollowWorld = 1u << 7,
    kVFXInitFlag_Bit9 = 1u << 9,
    kVFXInitFlag_RestartNear = 1u << 21,
    kVFXInitFlag_Owned = 1u << 28,
    kVFXInitFlag_Endless = 1u << 29,
    kVFXInitFlag_NeedsBones = 1u << 30,
    kVFXInitFlag_Reloaded = 1u << 31,
};

// Event flags (stored, and the running sequencer's copy).
enum : uint32_t {
    kVFXEventFlag_Follow = 1u << 0,
    kVFXEventFlag_Leader = 1u << 4,
    kVFXEventFlag_Follower = 1u << 5,
    kVFXEventFlag_PositionOnly = 1u << 6,
    kVFXEventFlag_FollowWorld = 1u << 7,
    kVFXEventFlag_Loops = 1u << 26,
    kVFXEventFlag_DetailDropped = 1u << 27,
    kVFXEventFlag_Done = 1u << 29,
    kVFXEventFlag_Stopped = 1u << 30,
    kVFXEventFlag_Idle = 1u << 31,
};

// Effect init header flags.
enum : uint32_t {
    kVFXEffectInitFlag_Loops = 1u << 0,
    kVFXEffectInitFlag_NeedsBones = 1u << 2,
    kVFXEffectInitFlag_AlwaysUpdate = 1u << 4,
};

// The display-list layer of a layer selector (below 0 counts as 0, above 5 as 5).
int32_t VFXInitDisplayLayer(int32_t selector);

class VFXInit {
public:
    // Wraps a delivered block of `blockSize` bytes; nothing is read yet.
    VFXInit(uint8_t* block, uint32_t blockSize);
    ~VFXInit();
    VFXInit(const VFXInit&) = delete;
    VFXInit& operator=(const VFXInit&) = delete;

    uint8_t* Block() const { return m_block; }
    uint32_t BlockSize() const { return m_blockSize; }
    bool IsPatched() const { return m_patched; }

    VFXGuid Guid() const { return VFXGuidFromBytes(m_block + VFXInitLayout::kGuid); }
    uint32_t Version() const { return ReadU32(VFXInitLayout::kVersion); }
    uint32_t Flags() const { return ReadU32(VFXInitLayout::kFlags); }
    void SetFlags(uint32_t flags) { WriteU32(VFXInitLayout::kFlags, flags); }
    float Duration() const { return ReadFloat(VFXInitLayout::kDuration); }
    // The stored count; reliable once patched.
    int32_t NumEvents() const { return static_cast<int32_t>(ReadU32(VFXInitLayout::kNumEvents)); }
    float Size() const { return ReadFloat(VFXInitLayout::kSize); }
    int32_t LayerSelector() const { return static_cast<int32_t>(ReadU32(VFXInitLayout::kLayer)); }
    int32_t DisplayLayer() const { return VFXInitDisplayLayer(LayerSelector()); }
    float RestartDistance() const { return ReadFloat(VFXInitLayout::kRestartDistance); }
    float MinDetail() const { return ReadFloat(VFXInitLayout::kMinDetail); }

    // Event i of a patched init; 0 outside the validated range.
    uint32_t EventFlags(int32_t i) const;
    // Inline: the update pass asks it for every event of every sequencer.
    float EventTime(int32_t i) const {
        return i >= 0 && i < m_numEvents ? ReadFloat(EventAt(i) + VFXInitLayout::kEventTime) : 0.0f;
    }
    // The event's effect init, its type and its type data; null when the
    // event is disabled or out of range.
    const uint8_t* EventEffectInit(int32_t i) const;
    TEffect::TType* EventType(int32_t i) const;
    void* EventData(int32_t i) const;

    // Patching (TFXSequencer::PatchInit) and the sequencer read these.
    // Reads outside the block give 0 and writes there are dropped.
    uint32_t ReadU32(uint32_t at) const {
        uint32_t v = 0;
        if (!Inside(at)) return v;
        std::memcpy(&v, m_block + at, 4);
        return v;
    }
    float ReadFloat(uint32_t at) const {
        float v = 0.0f;
        if (!Inside(at)) return v;
        std::memcpy(&v, m_block + at, 4);
        return v;
    }
    void WriteU32(uint32_t at, uint32_t v) {
        if (Inside(at)) std::memcpy(m_block + at, &v, 4);
    }
    void WriteFloat(uint32_t at, float v) {
        if (Inside(at)) std::memcpy(m_block + at, &v, 4);
    }
    bool Inside(uint32_t at) const { return at < m_readEnd; }

private:
    friend class TFXSequencer;
    struct EventLink {
        uint32_t offset;  // the stored offset, validated
        TEffect::TType* type;  // null: disabled
    };
    static uint32_t EventAt(int32_t i) { return VFXInitLayout::kHeaderSize + static_cast<uint32_t>(i) * VFXInitLayout::kEventSize; }

    uint8_t* m_block;
    uint32_t m_blockSize;
    // Offsets below this start a whole 4-byte field inside the block (0 for
    // no block): one comparison per read, as the passes read the header of
    // every sequencer's init every frame.
    uint32_t m_readEnd;
    int32_t m_numEvents = 0;  // validated count, 0 until patched
    EventLink* m_links = nullptr;
    bool m_patched = false;
};

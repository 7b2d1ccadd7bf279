#pragma once

// Writes effect init blocks for the sample data, tests, fuzz seeds and
// benchmarks: the header, the event records, then the effect inits in the
// order they were added, in a 64-byte aligned block.

#include <cstdint>
#include <cstring>
#include <vector>

#include "pyra/shared/vfxguid.h"
#include "pyra/src/vfxinit.h"

namespace test {

struct InitBlock {
    std::vector<uint8_t> storage;
    uint8_t* data = nullptr;
    uint32_t size = 0;

    InitBlock() = default;
    InitBlock(const uint8_t* bytes, uint32_t n) { Assign(bytes, n); }
    InitBlock(const InitBlock& o) { Assign(o.data, o.size); }
    InitBlock& operator=(const InitBlock& o) {
        if (this != &o) Assign(o.data, o.size);
        return *this;
    }
    void Assign(const uint8_t* bytes, uint32_t n) {
        storage.assign(n + VFXInitLayout::kBlockAlignment, 0);
        const uintptr_t base = reinterpret_cast<uintptr_t>(storage.data());
        data = storage.data() + (VFXInitLayout::kBlockAlignment - base % VFXInitLayout::kBlockAlignment) %
                                    VFXInitLayout::kBlockAlignment;
        size = n;
        if (n != 0) std::memcpy(data, bytes, n);
    }
    void PutU32(uint32_t at, uint32_t v) { std::memcpy(data + at, &v, 4); }
    void PutFloat(uint32_t at, float v) { std::memcpy(data + at, &v, 4); }
    uint32_t U32(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, data + at, 4);
        return v;
    }
    float Float(uint32_t at) const {
        float v;
        std::memcpy(&v, data + at, 4);
        return v;
    }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(data, data + size); }
};

class InitWriter {
public:
    InitWriter& Name(const char* name) { m_guid = VFXName::FromText(name); return *this; }
    InitWriter& Version(uint32_t v) { m_version = v; return *this; }
    InitWriter& Flags(uint32_t f) { m_flags = f; return *this; }
    InitWriter& Duration(float d) { m_duration = d; return *this; }
    InitWriter& Size(float s) { m_size = s; return *this; }
    InitWriter& Layer(int32_t l) { m_layer = l; return *this; }
    InitWriter& RestartDistance(float r) { m_restart = r; return *this; }

    // An effect init of `dataSize` bytes of type data (filled from `data`
    // when given); answers its index for Event.
    int Effect(uint32_t typeId, uint32_t version, uint32_t flags, uint32_t dataSize, const void* data = nullptr) {
        EffectRecord r{typeId, version, flags, std::vector<uint8_t>(dataSize, 0)};
        if (data != nullptr && dataSize != 0) std::memcpy(r.data.data(), data, dataSize);
        m_effects.push_back(r);
        return static_cast<int>(m_effects.size() - 1);
    }
    InitWriter& Event(int effect, uint32_t flags, float time) {
        m_events.push_back({effect, flags, time});
        return *this;
    }

    InitBlock Build() const {
        using namespace VFXInitLayout;
        std::vector<uint32_t> offsets;
        uint32_t at = kHeaderSize + static_cast<uint32_t>(m_events.size()) * kEventSize;
        for (const EffectRecord& e : m_effects) {
            offsets.push_back(at);
            at += kEffectHeaderSize + ((static_cast<uint32_t>(e.data.size()) + 3) & ~3u);
        }
        std::vector<uint8_t> bytes(at, 0);
        InitBlock block(bytes.data(), at);
        std::memcpy(block.data + kGuid, m_guid.u.ui8, 16);
        block.PutU32(kVersion, m_version);
        block.PutU32(kFlags, m_flags);
        block.PutFloat(kDuration, m_duration);
        block.PutU32(kNumEvents, static_cast<uint32_t>(m_events.size()));
        block.PutFloat(kSize, m_size);
        block.PutU32(kLayer, static_cast<uint32_t>(m_layer));
        block.PutFloat(kRestartDistance, m_restart);
        for (size_t i = 0; i < m_events.size(); ++i) {
            const uint32_t ev = kHeaderSize + static_cast<uint32_t>(i) * kEventSize;
            block.PutU32(ev + kEventEffectInit, offsets[static_cast<size_t>(m_events[i].effect)]);
            block.PutU32(ev + kEventFlags, m_events[i].flags);
            block.PutFloat(ev + kEventTime, m_events[i].time);
        }
        for (size_t i = 0; i < m_effects.size(); ++i) {
            const EffectRecord& e = m_effects[i];
            block.PutU32(offsets[i] + kEffectType, e.type);
            block.PutU32(offsets[i] + kEffectVersion, e.version);
            block.PutU32(offsets[i] + kEffectFlags, e.flags);
            if (!e.data.empty()) std::memcpy(block.data + offsets[i] + kEffectHeaderSize, e.data.data(), e.data.size());
        }
        return block;
    }

private:
    struct EffectRecord {
        uint32_t type, version, flags;
        std::vector<uint8_t> data;
    };
    struct EventRecord {
        int effect;
        uint32_t flags;
        float time;
    };
    VFXGuid m_guid{};
    uint32_t m_version = VFXInitLayout::kVersionCurrent;
    uint32_t m_flags = 0;
    float m_duration = 0.0f;
    float m_size = 1.0f;
    int32_t m_layer = 0;
    float m_restart = 0.0f;
    std::vector<EffectRecord> m_effects;
    std::vector<EventRecord> m_events;
};

}  // namespace test

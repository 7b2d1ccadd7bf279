/*
 * The type is both the settings and the notebook: a test sets its public fields, lets the library
 * create effects from it, then reads the counters and the log. Instances keep a plain pointer to
 * their type and append to its log, so the type must outlive them. Log entries stand in call order
 * across the type and all its instances, with the instance's argument telling them apart.
 */
#pragma once

// A configurable effect type for the library's tests: sizes, detail
// threshold, flags and version as set, and instances that record what they
// were asked to do into the type.

#include <cstdint>
#include <string>
#include <vector>

#include "pyra/src/teffect.h"

namespace test {

class TestEffectType : public TEffect::TType {
public:
    explicit TestEffectType(uint32_t id, uint32_t version = 0, uint32_t flags = 0)
        : TType("Test", id, flags, version) {}
    uint32_t GetInitSize() override { return initSize; }
    uint32_t GetExtraSize(uint32_t* alignment) override {
        *alignment = extraAlignment;
        return extraSize;
    }
    uint32_t GetInstanceSize(const void*, uint32_t* alignment) override;
    TEffect* CreateInstance(TEffect::CreateParams* params, void* memory) override;
    // Ends the instance's lifetime but leaves its memory to the caller, which supplied it to
    // CreateInstance.
    void DestroyInstance(TEffect* instance) override;
    void PatchInit(void*) override { ++patched; }
    float GetDetailThreshold(const void*) override { return threshold; }
    void Open() override { log.push_back("open"); }
    void Close() override { log.push_back("close"); }
    void Tick(float) override { log.push_back("tick"); }
    void BindInitParams(VFXInit*, void*) override { ++bound; }
    bool ProvidesParam(const VFXGuid& name, const void*) override { return name == provides; }

    uint32_t initSize = 4;
    uint32_t extraSize = 0;
    uint32_t extraAlignment = 16;
    uint32_t instanceAlignment = 16;
    // Makes GetInstanceSize answer 0 bytes; the alignment is still reported.
    bool noInstanceBytes = false;
    // Makes CreateInstance flag the new instance as discarded and leave it out of live.
    bool discard = false;
    float threshold = 0.05f;
    float param = 0.0f;
    VFXGuid provides{};
    int patched = 0;
    int bound = 0;
    // Rises for instances kept and falls in DestroyInstance, so 0 at the end means each kept one
    // was destroyed.
    int live = 0;
    // Counts calls, including those given null memory that yield no instance.
    int created = 0;
    int destroyed = 0;
    uint32_t lastSize = 0;
    void* lastMemory = nullptr;
    std::vector<std::string> log;
};

class TestEffect : public TEffect {
public:
    TestEffect(TestEffectType* type, const CreateParams* params) : TEffect(params), m_type(type) {}
    TType* GetType() override { return m_type; }
    void Render() override { m_type->log.push_back("render " + std::to_string(argument)); }
    void Update(float) override { ++updates; }
    void Stop() override { m_type->log.push_back("stop " + std::to_string(argument)); }
    void Restart() override { m_type->log.push_back("restart " + std::to_string(argument)); }
    void GetParam(uintptr_t, float* out) override { *out = m_type->param; }
    // Event i accepts request i and answers query i with 100 + i.
    bool OnChainedRequest(uintptr_t request) override {
        // Logged before the match, so refused requests show up too.
        m_type->log.push_back("request " + std::to_string(argument));
        return request == argument;
    }
    void OnChainedByte(uint8_t value) override {
        m_type->log.push_back("byte " + std::to_string(argument) + "=" + std::to_string(value));
    }
    uintptr_t OnChainedQuery(uintptr_t id) override {
        m_type->log.push_back("query " + std::to_string(argument));
        // The added 100 keeps event 0's answer apart from the 0 that means no match.
        return id == argument ? 100 + argument : 0;
    }
    void SetIntensity(float) override { m_type->log.push_back("intensity " + std::to_string(argument)); }

    // Kept in the instance, not the type, so read it before the instance is destroyed.
    int updates = 0;

private:
    TestEffectType* m_type;
};

}  // namespace test

#pragma once

// The type record of an effect type whose instances are one class built from
// the create parameters and the event's init data: the class gives its init
// size (kInitSize) and is placed with alignment 16.

#include <new>

#include "pyra/src/teffect.h"
#include "pyra/src/tfxsequencer.h"

template <class Instance>
class VFXInstanceType : public TEffect::TType {
public:
    VFXInstanceType(const char* name, uint32_t id, uint32_t flags, uint32_t version)
        : TType(name, id, flags, version) {}
    uint32_t GetInitSize() override { return Instance::kInitSize; }
    uint32_t GetInstanceSize(const void*, uint32_t* alignment) override {
        *alignment = 16;
        return static_cast<uint32_t>(sizeof(Instance));
    }
    TEffect* CreateInstance(TEffect::CreateParams* params, void* memory) override {
        if (memory == nullptr || params->pEvent == nullptr || params->pEvent->pEffectInit == nullptr) return nullptr;
        return new (memory) Instance(params, params->pEvent->pEffectInit);
    }
    void DestroyInstance(TEffect* instance) override { instance->~TEffect(); }
};

// The recording effect type.
#include "tests/support/pyra/testeffect.h"

#include <new>

namespace test {

uint32_t TestEffectType::GetInstanceSize(const void*, uint32_t* alignment) {
    *alignment = instanceAlignment;
    return noInstanceBytes ? 0 : static_cast<uint32_t>(sizeof(TestEffect));
}

TEffect* TestEffectType::CreateInstance(TEffect::CreateParams* params, void* memory) {
    lastMemory = memory;
    ++created;
    if (memory == nullptr) return nullptr;
    // A discarded instance is freed without being destroyed.
    if (discard)
        params->discard = 1;
    else
        ++live;
    return new (memory) TestEffect(this, params);
}

void TestEffectType::DestroyInstance(TEffect* instance) {
    ++destroyed;
    --live;
    instance->~TEffect();
}

}  // namespace test

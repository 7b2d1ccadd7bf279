// Native function values.
#include "lumo/lumonativefunction.h"

namespace {
// Serials stand in for callback addresses in texts; 0 is never given.
uint32_t sNextSerial = 1;
}  // namespace

LumoNativeFunction::LumoNativeFunction(LumoNativeCallback callback)
    : LumoObject(LumoVFT_NativeFunction), mpCallback(callback), mnSerial(sNextSerial++) {
    // After serial 0xFFFFFFFF the counter wraps to 0 and restarts at 1, so serials can repeat from
    // then on.
    if (sNextSerial == 0) sNextSerial = 1;
}

LumoValue* LumoNativeFunction::Call(LumoValue* pThis, int32_t nArgs) {
    if (!mpCallback) return gpUndefinedValue;
    return mpCallback(pThis, nArgs);
}

// The callback counts only while the slot is empty; a filled slot returns its value unchanged.
LumoNativeFunction* LumoCachedMethod(LumoNativeFunction*& slot, LumoNativeCallback callback) {
    if (!slot) {
        slot = new LumoNativeFunction(callback);
        slot->SetGCRoot(1);
        slot->AddRef();
    }
    return slot;
}

void LumoReleaseCachedMethods(LumoNativeFunction** slots, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        LumoNativeFunction* value = slots[i];
        if (!value) continue;
        // Emptied before the release, so the slot never holds a freed value; a later
        // LumoCachedMethod call makes a new function with another serial.
        slots[i] = nullptr;
        value->SetGCRoot(0);
        value->Release();
    }
}

// Native function values.
#include "lumo/lumonativefunction.h"

namespace {
// Serials stand in for callback addresses in texts; 0 is never given.
uint32_t sNextSerial = 1;
}  // namespace

LumoNativeFunction::LumoNativeFunction(LumoNativeCallback callback)
    : LumoObject(LumoVFT_NativeFunction), mpCallback(callback), mnSerial(sNextSerial++) {
    if (sNextSerial == 0) sNextSerial = 1;
}

LumoValue* LumoNativeFunction::Call(LumoValue* pThis, int32_t nArgs) {
    if (!mpCallback) return gpUndefinedValue;
    return mpCallback(pThis, nArgs);
}

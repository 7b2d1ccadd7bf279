#pragma once

// Native function values: a script-callable value around a host callback.
// The callback receives the object it is called on and the argument count,
// reads the arguments from the interpreter's value stack (argument 0 on top)
// and returns one value, gpUndefinedValue when it has no result. Each
// function carries a 32-bit serial that its text shows in place of an address.
// Like other objects it has a member table: a class function keeps its
// `prototype` and `__proto__` links there.

#include <cstdint>

#include "lumo/lumoobject.h"

using LumoNativeCallback = LumoValue* (*)(LumoValue* pThis, int32_t nArgs);

class LumoNativeFunction : public LumoObject {
public:
    explicit LumoNativeFunction(LumoNativeCallback callback);
    // Native functions answer no native members of their own.
    LumoValue* GetNativeMember(LumoValue*, const ZuString*) override { return nullptr; }

    LumoNativeCallback GetCallback() const { return mpCallback; }
    void SetCallback(LumoNativeCallback callback) { mpCallback = callback; }
    uint32_t GetSerial() const { return mnSerial; }
    // Runs the callback; gpUndefinedValue without one.
    LumoValue* Call(LumoValue* pThis, int32_t nArgs);

private:
    LumoNativeCallback mpCallback;
    uint32_t mnSerial;
};

// A built-in class's method value in its cache slot, made on first use:
// rooted and held once, so the collector never takes it.
LumoNativeFunction* LumoCachedMethod(LumoNativeFunction*& slot, LumoNativeCallback callback);
// Drops every filled slot's hold and empties the slots.
void LumoReleaseCachedMethods(LumoNativeFunction** slots, int32_t count);
